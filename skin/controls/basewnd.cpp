// The skinned window base: off-screen paint, background requests, hover, press, drops.
#include "skin/controls/basewnd.h"

#include "platform/hls.h"
#include "platform/registry.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <sys/stat.h>

namespace kv::skin {

// Paints a skinned control into an off-screen image and copies the result to its window, so that a
// control with transparent parts can show what lies behind it. During a paint, AskBackground sends
// a request to the background source, and a source with BackBuffer answers from the image of its
// own last paint. The mouse and hide handlers keep the hover and press flags that derived controls
// draw by, and dropped paths go to the main view window rather than to the notify window.
Q_LOGGING_CATEGORY(skinTrace, "kv.skin.trace", QtWarningMsg)

void Trace(const char* file, int line, const QString& message) {
    // The limit of 255 covers this prefix too, so a long file path leaves less room for the
    // message.
    QString text = QString::asprintf("$$@@%s(%d)$$@@%d$$@@", file, line, 4096) + message;
    text.truncate(255);
    qCDebug(skinTrace).noquote() << text;
}

ColorRef baseColour() {
    static const ColorRef colour = [] {
        if (auto text = platform::readProfileString("Settings\\SystemColor", "clrBase"))
            return ColorRef(platform::leadingInteger(*text)) & 0xFFFFFF;
        return ColorRef(platform::hlsToColorRef(217, 105, 200));
    }();
    return colour;
}

int baseHue() {
    return platform::colorRefToHls(baseColour()).h;
}

void answerBackgroundRequest(QWidget* self, const QImage& backBuffer,
                             const BackgroundRequest& request) {
    QWidget* from = request.requester;
    if (!self || !from || !request.surface || backBuffer.isNull()) return;
    // Through global coordinates, so any two windows work, not only parent and child.
    const QPoint origin = self->mapFromGlobal(from->mapToGlobal(request.rect.topLeft()));
    QPainter p(request.surface);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // For a child at (30, 40) in self asking for (0, 0, 50, 20), origin is (30, 40), and that 50
    // by 20 part of the buffer lands at the top left of the child's surface.
    p.drawImage(request.rect.topLeft(), backBuffer, QRect(origin, request.rect.size()));
}

void requestBackground(QWidget* requester, QWidget* source, QImage& surface, QRect rect) {
    if (!source) source = requester->parentWidget();
    auto* target = dynamic_cast<platform::MessageTarget*>(source);
    if (!target) return;
    // The request lives on the stack and points at the caller's surface, so it has to be answered
    // before this returns.
    BackgroundRequest request{requester, &surface, rect};
    platform::sendBackgroundRequest(target, request);
}

int announceDroppedPaths(const QMimeData* data) {
    if (!data || !data->hasUrls()) return 0;
    int announced = 0;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        // The path as the file system's bytes: a name that is not UTF-8 arrives percent-encoded
        // byte by byte, which the URL's text would turn into replacement characters. Long paths
        // are announced whole: a cut path would name another file.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        struct stat st {};
        // An encoded %00 decodes to a zero byte, where a C string ends, so stat would look at a
        // shorter path than the one dropped.
        if (path.isEmpty() || path.contains('\0') || ::stat(path.constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            platform::sendOpenFolder(platform::mainViewWindow, path);
        else if (S_ISREG(st.st_mode))
            platform::sendOpenFile(platform::mainViewWindow, path);
        else
            continue;
        ++announced;
    }
    return announced;
}

void acceptPathDrag(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void dropPaths(QDropEvent* event) {
    announceDroppedPaths(event->mimeData());
    event->acceptProposedAction();
}

CBaseWnd::CBaseWnd(QWidget* parent, unsigned style, int controlId)
    : QWidget(parent), style_(style), controlId_(controlId) {
    // Every pixel is ours: nothing is erased before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setAcceptDrops(true);
}

CBaseWnd::~CBaseWnd() = default;

platform::MessageTarget* CBaseWnd::notifyWindow() const {
    if (notify_) return notify_;
    return dynamic_cast<platform::MessageTarget*>(parentWidget());
}

platform::MessageTarget* CBaseWnd::liveNotifyWindow() const {
    platform::MessageTarget* target = notifyWindow();
    // notify_ is a plain pointer that does not turn null when its window goes, so it is checked
    // before use.
    return target && platform::isAlive(target) ? target : nullptr;
}

void CBaseWnd::Refresh() {
    update();
}

bool CBaseWnd::SetZOrder(QWidget* const* windows, int n) {
    bool ok = true;
    for (int i = 1; i < n; ++i) {
        if (!windows[i] || !windows[i - 1] ||
            windows[i]->parentWidget() != windows[i - 1]->parentWidget()) {
            ok = false;
            continue;
        }
        // For {a, b, c}, b goes under a and then c under b, so the array runs from front to back.
        windows[i]->stackUnder(windows[i - 1]);
    }
    if (!ok) KV_SKIN_TRACE(QStringLiteral("CBaseWnd::SetZOrder fail"));
    return ok;
}

// An override that does not pass messages on to this one stops the control from answering
// background requests.
platform::LResult CBaseWnd::onMessage(unsigned message, platform::WParam wParam,
                                      platform::LParam lParam) {
    (void)wParam;
    if (const BackgroundRequest* request = platform::backgroundRequestOf(message, lParam))
        OnBackgroundRequest(*request);
    return 0;
}

void CBaseWnd::Draw(QImage&) {}

void CBaseWnd::OnBackgroundRequest(const BackgroundRequest& request) {
    // The buffer outlives a removal of the flag by SetStyle or modifyStyle; this test keeps that
    // old picture from being handed out.
    if (!(style_ & basestyle::BackBuffer)) return;
    answerBackgroundRequest(this, backBuffer_, request);
}

void CBaseWnd::OnHover() {
    hovering_ = true;
    update();
}

void CBaseWnd::OnLeave() {
    hovering_ = false;
    update();
}

void CBaseWnd::paintEvent(QPaintEvent*) {
    const QSize size = this->size();
    if (size.isEmpty()) return;
    QImage temporary;
    QImage* surface = &temporary;
    if (style_ & basestyle::BackBuffer) {
        // While the size stays the same the buffer is not cleared, so a control without
        // AskBackground draws over its previous picture and must itself cover whatever has
        // changed.
        if (backBuffer_.size() != size) {
            backBuffer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
            backBuffer_.fill(Qt::black);
        }
        surface = &backBuffer_;
    } else {
        temporary = QImage(size, QImage::Format_ARGB32_Premultiplied);
        temporary.fill(Qt::black);
    }
    // The background has to be in place before Draw, which paints over it and leaves it visible
    // through transparent pixels.
    if (style_ & basestyle::AskBackground)
        requestBackground(this, backgroundSource_, *surface, rect());
    Draw(*surface);
    QPainter window(this);
    window.setCompositionMode(QPainter::CompositionMode_Source);
    window.drawImage(0, 0, *surface);
}

void CBaseWnd::mouseMoveEvent(QMouseEvent* event) {
    // Covers a control that was given TrackHover after the mouse had already entered it.
    if ((style_ & basestyle::TrackHover) && !hovering_) OnHover();
    QWidget::mouseMoveEvent(event);
    // QWidget's handler ignores the event, which would pass it to the parent, so it is accepted
    // after that call.
    event->accept();
}

void CBaseWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    QWidget::mousePressEvent(event);
    // A press on a control is the control's: passed on, it would reach a parent label that
    // drags the whole window along with a slider's thumb.
    event->accept();
}

void CBaseWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A derived handler that needs to know whether this release ends a press must read
        // pressed_ before calling the base.
        pressed_ = false;
        update();
    }
    QWidget::mouseReleaseEvent(event);
    event->accept();
}

void CBaseWnd::enterEvent(QEnterEvent* event) {
    // The mouse may come to rest on the control without moving over it (a window raised under it).
    if ((style_ & basestyle::TrackHover) && !hovering_) OnHover();
    QWidget::enterEvent(event);
}

void CBaseWnd::leaveEvent(QEvent* event) {
    if ((style_ & basestyle::TrackHover) && hovering_) OnLeave();
    QWidget::leaveEvent(event);
}

void CBaseWnd::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The release may never reach a hidden window. The virtual call also lets derived controls
    // stop what the press had started.
    if (pressed_) cancelMode();
}

void CBaseWnd::cancelMode() {
    pressed_ = false;
    update();
}

void CBaseWnd::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape stop here, so a dialog holding the control does not close.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CBaseWnd::dragEnterEvent(QDragEnterEvent* event) {
    acceptPathDrag(event);
}
void CBaseWnd::dragMoveEvent(QDragMoveEvent* event) {
    acceptPathDrag(event);
}
void CBaseWnd::dropEvent(QDropEvent* event) {
    dropPaths(event);
}

} // namespace kv::skin
