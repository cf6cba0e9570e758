// Common base of the skinned controls: off-screen painting, borrowed backgrounds, hover and
// press tracking, and the drop target that announces dropped folders and files.
#pragma once

#include "platform/messages.h"
#include "skin/controls/painter.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace kv::skin {

// Style flags of the base; bits from 0x10000 up belong to each derived control.
namespace basestyle {
inline constexpr unsigned BackBuffer = 0x1; // keep a back buffer; can answer background requests
inline constexpr unsigned AskBackground =
    0x2; // before drawing, ask the background source for the picture behind
inline constexpr unsigned TrackHover =
    0x4; // learn when the mouse rests on the control and leaves it
} // namespace basestyle

// Scroll codes of msg::HScroll notifications and of list scrolling (0/1 line, 2/3 page,
// 5 thumb track, 8 end scroll).
namespace scrollcode {
inline constexpr unsigned LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3;
inline constexpr unsigned ThumbTrack = 5, EndScroll = 8;
} // namespace scrollcode

// What msg::BackgroundRequest asks for.
using platform::BackgroundRequest;

// Copies the part of backBuffer (self's last paint) that lies under the requester into its
// surface. Windows that are not CBaseWnd but keep a back buffer answer requests with this.
void answerBackgroundRequest(QWidget* self, const QImage& backBuffer,
                             const BackgroundRequest& request);

// Sends msg::BackgroundRequest for rect of requester's surface to source (requester's parent when
// null); the surface keeps what it held when nothing answers.
void requestBackground(QWidget* requester, QWidget* source, QImage& surface, QRect rect);

// Announces each dropped local path to mainViewWindow, in drop order: a folder by
// msg::OpenFolder, a regular file by msg::OpenFile.
// Paths whose status cannot be read and other kinds are skipped.
// Answers how many were announced.
int announceDroppedPaths(const QMimeData* data);
// The drag and drop handling of every skinned window: a drag carrying paths is accepted, and
// its drop announced with AnnounceDroppedPaths.
void acceptPathDrag(QDragMoveEvent* event);
void dropPaths(QDropEvent* event);

// The skin's base colour: the profile value "clrBase" of "Settings\SystemColor", else the colour
// of hue 217, luminance 105, saturation 200. Read once per process.
ColorRef baseColour();
int baseHue();

// Diagnostic trace of the skinned controls (logging category kv.skin.trace, off by default):
// "$$@@file(line)$$@@4096$$@@message", at most 255 characters.
void Trace(const char* file, int line, const QString& message);
#define KV_SKIN_TRACE(message) ::kv::skin::Trace(__FILE__, __LINE__, (message))

class CBaseWnd : public QWidget, public platform::MessageTarget {
public:
    explicit CBaseWnd(QWidget* parent = nullptr, unsigned style = 0, int controlId = 0);
    ~CBaseWnd() override;

    unsigned Style() const { return style_; }
    void SetStyle(unsigned style) { style_ = style; }
    void modifyStyle(unsigned remove, unsigned add) { style_ = (style_ & ~remove) | add; }
    int ControlId() const { return controlId_; }
    void setControlId(int id) { controlId_ = id; }

    // Receives notifications; the parent (when it is a message target) unless set.
    void setNotifyWindow(platform::MessageTarget* target) { notify_ = target; }
    platform::MessageTarget* notifyWindow() const;
    // The window that supplies the picture behind the control; null means the parent.
    void setBackgroundSource(QWidget* source) { backgroundSource_ = source; }

    bool Hovering() const { return hovering_; }
    bool Pressed() const { return pressed_; }
    // The last paint, while flag 0x1 is set.
    const QImage& BackBuffer() const { return backBuffer_; }

    // Re-applies the control's bitmaps and repaints; the base repaints only.
    virtual void Refresh();

    // Puts windows[i] directly behind windows[i-1] for i = 1..n-1; true when n < 2 or every
    // step worked (the windows must be siblings).
    static bool SetZOrder(QWidget* const* windows, int n);

    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

protected:
    // Draws the content on the off-screen surface (client size); the base draws nothing.
    virtual void Draw(QImage& surface);
    virtual void OnBackgroundRequest(const BackgroundRequest& request);
    virtual void OnHover();
    virtual void OnLeave();

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Ends a press without a release (the window is hidden or loses the mouse).
    virtual void cancelMode();

    // The notify window while it exists, for sending it a notification; null otherwise.
    platform::MessageTarget* liveNotifyWindow() const;

    bool hovering_ = false;
    bool pressed_ = false;

private:
    unsigned style_;
    int controlId_;
    platform::MessageTarget* notify_ = nullptr;
    QPointer<QWidget> backgroundSource_;
    QImage backBuffer_;
};

} // namespace kv::skin
