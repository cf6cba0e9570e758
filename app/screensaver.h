// Keeps the desktop's screen saver from starting while the viewer's window has the input.
#pragma once

#include <QObject>

namespace kv::app {

// Asks the session's org.freedesktop.ScreenSaver service to hold off; does nothing where the
// session has no such service (or no session bus at all).
class ScreenSaverBlock : public QObject {
public:
    explicit ScreenSaverBlock(QObject* parent = nullptr);
    ~ScreenSaverBlock() override;

    void setBlocked(bool blocked);
    bool blocked() const { return wanted_; }

private:
    void release();

    bool wanted_ = false;
    bool pending_ = false; // an inhibit request is under way
    quint32 cookie_ = 0;   // the service's handle of our request; 0 none
};

} // namespace kv::app
