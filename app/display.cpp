// Process-wide display values.
#include "app/display.h"

#include <QGuiApplication>
#include <QScreen>

namespace kv::app {

// Holds the screen and monitor sizes as plain globals, which initDisplayValues fills once a
// QGuiApplication exists.
int screenWidth = 0;
int screenHeight = 0;
int displayLeft = 0;
int displayWidth = 0;
int displayHeight = 0;

void initDisplayValues() {
    // With no primary screen the sizes stay as they were, 0 at start.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screenWidth = screen->geometry().width();
        screenHeight = screen->geometry().height();
    }
    displayLeft = 0;
    displayWidth = screenWidth;
    displayHeight = screenHeight;
}

} // namespace kv::app
