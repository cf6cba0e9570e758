// Where the main window was: its place on each screen, its maximised state and its open panels,
// kept between runs and brought back where they fit.
#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace kv::app {

struct WindowPlace {
    QRect geometry; // the normal (not maximised) geometry, relative to its screen's available area
    bool maximised = false;
    bool playlistOpen = true;
    bool mapOpen = false;
    bool sensorOpen = false;
};

// The text a place is stored as, and back; none for a text that is not one.
QString encodeWindowPlace(const WindowPlace& place);
std::optional<WindowPlace> decodeWindowPlace(const QString& text);

// The rectangle nearest to `wanted` that lies wholly inside `available`: moved in, and made
// smaller where it is larger, but never below `minimum` (then it starts at the area's corner).
QRect fitInside(QRect wanted, QRect available, QSize minimum);

// The stored place of the window on the screen of that name, or of the screen it was last on.
std::optional<WindowPlace> storedWindowPlace(const QString& screenName);
// The name of the screen the window was last on; empty when none is stored.
QString lastWindowScreen();
// Stores the place for the screen of that name and makes it the last; false when the store
// cannot be written.
bool storeWindowPlace(const QString& screenName, const WindowPlace& place);

} // namespace kv::app
