// The borderless main frame.
#include "app/mainframe.h"
#include "app/keys.h"

#include "app/childview.h"
#include "app/msgbox.h"
#include "app/screensaver.h"
#include "platform/messages.h"
#include "platform/queued.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>

namespace kv::app {

Q_LOGGING_CATEGORY(frameLog, "kv.app.frame", QtWarningMsg)

CMainFrame::CMainFrame()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      screenSaver_(new ScreenSaverBlock(this)) {
    setWindowTitle(QStringLiteral("Korvane Viewer"));
    setMinimumSize(kMinWidth, kMinHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    qApp->installEventFilter(this);
}

CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
    if (platform::mainViewWindow == view_.get()) platform::mainViewWindow = nullptr;
    view_.reset();
}

bool CMainFrame::create(const ViewOptions& options) {
    view_ = std::make_unique<CChildView>(this);
    view_->setGeometry(rect());
    view_->show();
    if (!view_->create(options)) {
        view_.reset();
        return false;
    }
    platform::mainViewWindow = view_.get();
    return true;
}

QRegion CMainFrame::roundedRegion(int W, int H) {
    QRegion region(0, 0, W, H);
    static constexpr int kCut[5] = {5, 3, 2, 1, 1};
    for (int i = 0; i < 5; ++i) {
        const int c = kCut[i];
        region -= QRegion(0, i, c, 1);
        region -= QRegion(W - c, i, c, 1);
        region -= QRegion(0, H - 1 - i, c, 1);
        region -= QRegion(W - c, H - 1 - i, c, 1);
    }
    return region;
}

void CMainFrame::updateShape() {
    // Square while maximised or while a channel fills the monitor.
    if (isMaximized() || !view_ || view_->channelEnlarged()) {
        clearMask();
        return;
    }
    setMask(roundedRegion(width(), height()));
}

char CMainFrame::driveLetterOfUnitMask(std::uint32_t mask) {
    for (int bit = 0; bit < 26; ++bit)
        if (mask & (1u << bit)) return char('A' + bit);
    return '?';
}

bool CMainFrame::onDeviceChange(unsigned event, unsigned deviceType, std::uint32_t unitMask) {
    if ((event == kDeviceArrival || event == kDeviceRemoveComplete) &&
        deviceType == kDeviceTypeVolume) {
        const char drive = driveLetterOfUnitMask(unitMask);
        if (event == kDeviceArrival)
            platform::sendVolumeArrived(platform::mainViewWindow, drive);
        else
            platform::sendVolumeRemoved(platform::mainViewWindow, drive);
    }
    return true;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events posted by the players' threads before their receivers do.
    platform::markDelivered();
    if (event->type() == QEvent::KeyPress && view_ &&
        handleKey(watched, *static_cast<QKeyEvent*>(event)))
        return true;
    // The space key toggles playback anywhere in the frame, once, when it is released.
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Key events reach the focus widget and then its parents; act on the first delivery only.
        QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat() && widget == first &&
            widget->window() == this) {
            if (platform::mainViewWindow) platform::sendTogglePlay(platform::mainViewWindow);
            qCDebug(frameLog, "VK_SPACE!!!!!!!!!!!!!!!!");
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CMainFrame::handleKey(QObject* watched, const QKeyEvent& key) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Never text being typed, nor while a box or dialog waits for an answer (the start-up
    // password prompt keeps the frame disabled instead of being modal). A key that acts is taken
    // at its first delivery (the focus widget's), so it never reaches a parent as well.
    if (!widget || keyTypedIntoField(QApplication::focusWidget()) ||
        QApplication::activeModalWidget() || QApplication::activePopupWidget() || !isEnabled())
        return false;
    // The frame and the panels and windows it owns, not another program window.
    QWidget* top = widget->window();
    while (top && top != this)
        top = top->parentWidget() ? top->parentWidget()->window() : nullptr;
    if (!top) return false;
    const KeyBinding* binding = keyBindingFor(key);
    // Space keeps acting on its release (below); the panels that take it do so themselves.
    if (!binding || key.key() == Qt::Key_Space) return false;
    view_->keyAction(*binding, QCursor::pos());
    return true;
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShape();
    if (view_) {
        view_->noteFrameGeometry();
        view_->setGeometry(rect());
        view_->repositionPanels();
    }
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (view_) view_->noteFrameGeometry();
    if (view_) view_->repositionPanels();
}

void CMainFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) updateShape();
    if (event->type() == QEvent::ActivationChange) screenSaver_->setBlocked(isActiveWindow());
}

void CMainFrame::focusInEvent(QFocusEvent*) {
    if (view_) view_->setFocus();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    event->accept();
    if (view_) view_->storeWindowPlace();
    // Players and panels go with the view, before the application leaves its loop.
    if (platform::mainViewWindow == view_.get()) platform::mainViewWindow = nullptr;
    releaseView();
}

bool CMainFrame::closeNestedWindows() {
    // The application may have closed a box's window already; its loop still runs until the box's
    // call returns.
    bool open = openMessageBoxes() > 0;
    closeMessageBoxes();
    for (QDialog* box : findChildren<QDialog*>()) {
        if (!box->isVisible()) continue;
        box->reject();
        open = true;
    }
    for (QMenu* menu : findChildren<QMenu*>()) {
        if (!menu->isVisible()) continue;
        menu->close();
        open = true;
    }
    return open;
}

void CMainFrame::releaseView() {
    // A message box or menu of the view may be open: its event loop runs inside a call of the
    // view (the box itself may live on that call's stack), so the view must outlive the call.
    // The boxes and menus are closed, and the view goes on a later pass of the event loop when
    // none is open any more (or with the frame, when the application leaves its loop first).
    if (!closeNestedWindows()) {
        view_.reset();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) releaseView();
    });
}

} // namespace kv::app
