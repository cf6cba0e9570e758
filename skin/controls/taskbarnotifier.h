// The card notifier: a small top-most pop-up that slides out of the taskbar's edge of the
// screen, stays a while and slides back; a click asks its parent to open the announced card.
// Where windows cannot place themselves (Wayland) the desktop's notification service shows the
// notice instead, with an "Open" action that does what the click does.
#pragma once

#include "platform/messages.h"
#include "platform/timers.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace kv::skin {

class DesktopNotice;

class CTaskbarNotifier : public QWidget {
public:
    // Timers of the window.
    static constexpr unsigned kTimerAppear = 1, kTimerStay = 2, kTimerDisappear = 3;
    static constexpr int kTimeToShowMs = 500, kTimeToStayMs = 15000, kTimeToHideMs = 500;
    static constexpr int kStep = 2; // pixels per animation tick
    // States and slide directions.
    enum State { Hidden = 0, Appearing = 1, Showing = 2, Disappearing = 3 };
    enum Direction { FromTop = 1, FromLeft = 2, FromRight = 3, FromBottom = 4 };

    // The screen and its work area (the screen without the taskbar), as the slide needs them.
    struct ScreenAreas {
        QRect screen, workArea;
    };
    // How the notice reaches the user.
    enum class Backend { Window, DesktopNotification };

    explicit CTaskbarNotifier(QWidget* owner = nullptr);
    ~CTaskbarNotifier() override;

    // Makes the hidden pop-up (size 0 at (0, 0)); clicks go to parent as message 0x047B. The
    // backend is the desktop's notification service on Wayland, the sliding window elsewhere.
    void Create(platform::MessageTarget* parent);
    void Create(platform::MessageTarget* parent, Backend backend);
    // The plain and underlined text fonts: Arial at 9 points.
    void SetFonts();
    void setTextColours(QColor normal, QColor hover);
    // Bitmap 314 of the program's pictures; false when it cannot be loaded (nothing slides).
    bool LoadPicture();
    // The same with a picture of the caller's.
    bool SetPicture(const QImage& picture);
    void SetTextRect(const QRect& rect) { textRect_ = rect; }
    void Show(const QString& text);
    void Hide();

    // Where the screen areas come from; by default the owner's screen (or the primary one).
    void setScreenAreas(std::function<ScreenAreas()> areas) { areas_ = std::move(areas); }

    // --- readable state ----------------------------------------------------------------------
    State state() const { return state_; }
    Direction direction() const { return direction_; }
    QPoint startPosition() const { return start_; }
    QPoint position() const { return pos_; }
    int showDelay() const { return showDelay_; }
    int hideDelay() const { return hideDelay_; }
    const QString& text() const { return text_; }
    QSize pictureSize() const { return picture_.size(); }
    bool hovering() const { return hovering_; }
    Backend backend() const { return backend_; }
    // The notification service's id of the shown notice; 0 while none is known.
    unsigned desktopNoticeId() const;
    platform::IdTimers& timers() { return timers_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onTimer(unsigned id);
    void place();
    ScreenAreas currentAreas() const;
    void clicked();

    platform::MessageTarget* parent_ = nullptr;
    Backend backend_ = Backend::Window;
    std::unique_ptr<DesktopNotice> desktop_;
    platform::IdTimers timers_;
    std::function<ScreenAreas()> areas_;
    QImage picture_;
    QString text_;
    QRect textRect_;
    QFont normalFont_, hoverFont_;
    QColor normalColour_{133, 146, 181}, hoverColour_{10, 36, 106};
    bool hovering_ = false;
    State state_ = Hidden;
    Direction direction_ = FromBottom;
    int timeToShow_ = kTimeToShowMs, timeToStay_ = kTimeToStayMs, timeToHide_ = kTimeToHideMs;
    int showDelay_ = 0, hideDelay_ = 0;
    QPoint start_, pos_;
};

} // namespace kv::skin
