// Small bitmaps built in code for the control tests.
#pragma once

#include <QFile>
#include <QImage>
#include <QWidget>

#include "platform/messages.h"

#include <vector>

namespace kvtest {

// A solid bitmap; when magentaColumn >= 0 that column is magenta (the transparent colour).
inline QImage solid(int w, int h, QRgb colour, int magentaColumn = -1) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    if (magentaColumn >= 0)
        for (int y = 0; y < h; ++y)
            image.setPixel(magentaColumn, y, qRgb(255, 0, 255));
    return image;
}

// The pixel the widget shows at (x, y).
inline QRgb shown(QWidget& w, int x, int y) {
    return w.grab().toImage().pixel(x, y) | 0xFF000000;
}

struct Message {
    unsigned message;
    kv::platform::WParam wParam;
    kv::platform::LParam lParam;
    QString text;    // for messages carrying a const QString* (or a path, as text)
    QByteArray path; // for messages carrying a path
};

// The messages a window received, in order.
struct MessageLog {
    int count(unsigned m) const {
        int n = 0;
        for (const Message& g : got)
            n += g.message == m;
        return n;
    }
    std::vector<Message> got;
};

// A parent window that records what its controls tell it.
class Recorder : public QWidget, public kv::platform::MessageTarget, public MessageLog {
public:
    explicit Recorder(bool textMessages = false) : textMessages_(textMessages) {}
    kv::platform::LResult onMessage(unsigned m, kv::platform::WParam w,
                                    kv::platform::LParam l) override {
        Message rec{m, w, l, {}, {}};
        if (const QString* text = kv::platform::messageText(m, l); textMessages_ && text)
            rec.text = *text;
        if (const QByteArray* path = kv::platform::messagePath(m, l); textMessages_ && path) {
            rec.text = QFile::decodeName(*path);
            rec.path = *path;
        }
        got.push_back(rec);
        return 0;
    }

private:
    bool textMessages_;
};

} // namespace kvtest

#include "skin/controls/basewnd.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace kvtest {

// A panel that keeps a back buffer, a picture whose red follows x so a misplaced background
// shows, and records the notifications of its children.
class Panel : public kv::skin::CBaseWnd, public MessageLog {
public:
    Panel() : CBaseWnd(nullptr, kv::skin::basestyle::BackBuffer) { resize(200, 100); }
    static QRgb colourAt(int x, int y) { return qRgb(x % 256, 90, 140 + y % 100); }
    kv::platform::LResult onMessage(unsigned m, kv::platform::WParam w,
                                    kv::platform::LParam l) override {
        if (m == kv::platform::msg::BackgroundRequest) return CBaseWnd::onMessage(m, w, l);
        got.push_back({m, w, l, {}, {}});
        return 0;
    }

protected:
    void Draw(QImage& surface) override {
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x)
                surface.setPixel(x, y, colourAt(x, y));
    }
};

// Mouse input delivered straight to a widget, so tests do not depend on window focus or grabs.
inline void mouse(QWidget* w, QEvent::Type type, QPoint at,
                  Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton
        : type == QEvent::MouseMove
            ? Qt::MouseButtons(button == Qt::NoButton ? Qt::NoButton : button)
            : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

inline void click(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

} // namespace kvtest
