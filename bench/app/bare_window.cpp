// The peer of startup_bench: a bare Qt Widgets program showing a window of the viewer's size,
// reporting its first painted window the same way the viewer does.
#include "app/firstpaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1000, 540);
    window.show();
    kv::app::reportFirstPaint(&window);
    return app.exec();
}
