// For start-up benchmarks: with KV_FIRST_PAINT_FD set to a descriptor, one byte is written to it
// once the given window has been exposed and painted, so a benchmark starting the program as a
// process can tell when a user first sees its window. Header only: a bare Qt program measured
// the same way includes it without linking anything of ours.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

#include <unistd.h>

namespace kv::app {

inline void reportFirstPaint(QWidget* window) {
    const char* fdText = std::getenv("KV_FIRST_PAINT_FD");
    if (!fdText || !*fdText || !window || !window->windowHandle()) return;
    const int fd = std::atoi(fdText);
    struct Watch : QObject {
        int fd;
        explicit Watch(int descriptor, QObject* parent) : QObject(parent), fd(descriptor) {}
        void report() {
            // After the events already queued: the expose's painting and flush.
            QTimer::singleShot(0, this, [this] {
                const char byte = 1;
                [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
                ::close(fd);
                deleteLater();
            });
            parent()->removeEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
                report();
            return false;
        }
    };
    QWindow* handle = window->windowHandle();
    auto* watch = new Watch(fd, handle);
    if (handle->isExposed())
        watch->report();
    else
        handle->installEventFilter(watch);
}

} // namespace kv::app
