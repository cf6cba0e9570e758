// The video windows.
#include "app/moviewnd.h"

#include "app/display.h"
#include "platform/queued.h"
#include "player/player.h"
#include "skin/controls/basewnd.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace kv::app {

// Shows composed pictures in a channel's window and turns mouse gestures into zooming and
// enlarging. present() stores the picture under lock_ and queues one repaint, which event() runs
// and paintEvent() draws. With two channels shown, a left drag goes through press, move and
// release to pick a region, zoom this channel and turn the other's display off; a mere click or a
// right press goes to endZoom(), which undoes both. The mouse handlers do nothing until setOwner()
// has given them an owner.
Q_LOGGING_CATEGORY(videoWndLog, "kv.app.video", QtWarningMsg)

namespace {
// The cursor shown while a region is dragged out for the zoom: a magnifier-like cross.
QCursor makeDragCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3));
    p.drawEllipse(QPoint(13, 13), 8, 8);
    p.drawLine(19, 19, 28, 28);
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(QPoint(13, 13), 8, 8);
    p.drawLine(13, 9, 13, 17);
    p.drawLine(9, 13, 17, 13);
    p.end();
    // The hot spot is the centre of the circle, so the point under the small cross is the one the
    // mouse events report.
    return QCursor(pm, 13, 13);
}
} // namespace

MovieWndDlg::MovieWndDlg(QWidget* parent) : QWidget(parent), dragCursor_(makeDragCursor()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt sends moves only while a button is down; the drag cursor and the bottom
    // band that brings up the control panel need them without one.
    setMouseTracking(true);
}

MovieWndDlg::~MovieWndDlg() {
    alive_ = false;
}

player::VideoState* MovieWndDlg::ownPlayer() const {
    return owner_ ? owner_->channelPlayer(channel_) : nullptr;
}
player::VideoState* MovieWndDlg::otherPlayer() const {
    return owner_ ? owner_->channelPlayer(1 - channel_) : nullptr;
}

QImage MovieWndDlg::lastPicture() const {
    std::lock_guard guard(lock_);
    return picture_;
}

void MovieWndDlg::clearPicture() {
    {
        std::lock_guard guard(lock_);
        picture_ = QImage();
    }
    update();
}

void MovieWndDlg::present(const QImage& composed) {
    {
        std::lock_guard guard(lock_);
        picture_ = composed;
    }
    // One queued repaint at a time; the paint takes whatever picture is newest by then.
    if (!repaintQueued_.exchange(true))
        platform::postCall(this, [this] {
            // Cleared before update(), so a picture that arrives from here on queues a repaint of
            // its own instead of counting on this one.
            repaintQueued_ = false;
            update();
        });
}

QSize MovieWndDlg::windowSize() const {
    std::lock_guard guard(lock_);
    return size_;
}

bool MovieWndDlg::event(QEvent* e) {
    return platform::runPostedCall(e) || QWidget::event(e);
}

void MovieWndDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The picture may come from this channel's renderer or, while zoomed, from the other
    // channel's; the view clears it when the players close.
    const QImage picture = lastPicture();
    if (picture.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    if (picture.size() == size()) {
        p.drawImage(0, 0, picture);
    } else {
        // The renderer has not caught up with a resize yet.
        p.fillRect(rect(), Qt::black);
        p.drawImage(rect(), picture);
    }
}

void MovieWndDlg::resizeEvent(QResizeEvent* event) {
    {
        std::lock_guard guard(lock_);
        // A copy of the widget's size: windowSize() answers from it under the same lock, so player
        // threads need not ask the widget.
        size_ = size();
    }
    QWidget::resizeEvent(event);
    if (player::VideoState* p = ownPlayer()) player::PlayerRedraw(p, 1);
}

void MovieWndDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !owner_) return;
    player::VideoState* p = ownPlayer();
    // The second half lets an enlarged window return to normal when its recording is gone and no
    // player has its display on; the first half alone would leave it stuck enlarged.
    if ((p && player::PlayerGetDisplayOn(p)) || (enlarged_ && !owner_->recordingLoaded())) {
        enlarged_ = !enlarged_;
        owner_->setEnlarged(enlarged_, channel_);
    }
}

void MovieWndDlg::mousePressEvent(QMouseEvent* event) {
    if (!owner_) return;
    const bool twoChannels = owner_->shownChannels() == 2;
    if (event->button() == Qt::LeftButton) {
        player::VideoState* p = ownPlayer();
        // A region can be dragged only with both channels shown, none enlarged and this channel's
        // own picture on display.
        if (twoChannels && player::enlargedChannel() == -1 && p && player::PlayerGetDisplayOn(p)) {
            setCursor(dragCursor_);
            dragging_ = true;
            dragStart_ = event->position().toPoint();
            // The grab keeps moves and the release coming here when the pointer leaves the window;
            // mouseReleaseEvent() ends it.
            grabMouse();
        }
    } else if (event->button() == Qt::RightButton && twoChannels) {
        endZoom();
    }
}

// Uses owner_ untested, so callers check it first. Runs without a zoom in force too, since a plain
// click also ends here.
void MovieWndDlg::endZoom() {
    player::VideoState* p = ownPlayer();
    if (p && player::PlayerGetDisplayOn(p)) player::PlayerSetZoom(0, p);
    dragging_ = false;
    if (MovieWndDlg* other = owner_->videoWindow(1 - channel_)) {
        // A window without a player of its own kept only the zoom: it goes black again.
        if (!otherPlayer())
            other->clearPicture();
        else
            other->update();
    }
    if (player::VideoState* o = otherPlayer()) {
        player::PlayerSetDisplayOn(o, 1);
        // While paused no new picture comes: the other channel shows its own picture again now.
        player::PlayerRedraw(o, 0);
    }
}

void MovieWndDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!owner_) return;
    const QPoint at = event->position().toPoint();
    if (enlarged_ && player::enlargedChannel() == channel_) {
        // With a display 1080 high, the panel comes up from y = 1010 downwards.
        if (at.y() >= displayHeight - 70) owner_->showControlPanelOver(this);
        return;
    }
    if (owner_->shownChannels() != 2) return;
    setCursor(dragCursor_);
    if (dragging_)
        if (player::VideoState* p = ownPlayer())
            player::PlayerDrawSelection(p, dragStart_.x(), dragStart_.y(), at.x(), at.y());
}

void MovieWndDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !owner_) return;
    if (owner_->shownChannels() == 2 && dragging_) {
        setCursor(dragCursor_);
        const QPoint at = event->position().toPoint();
        player::VideoState* p = ownPlayer();
        // A region needs more than one pixel each way and an end inside the window. From (100,
        // 80), a release at (300, 81) has a height of 1 and counts as a click, while (300, 200)
        // zooms. A missing player counts as a click too, so p is not null in the zoom branch.
        const bool click = !p || std::abs(at.x() - dragStart_.x()) <= 1 ||
                           std::abs(at.y() - dragStart_.y()) <= 1 || !rect().contains(at) ||
                           at.x() <= 0 || at.y() <= 0;
        if (click) {
            endZoom();
        } else {
            if (player::VideoState* o = otherPlayer()) player::PlayerSetDisplayOn(o, 0);
            player::PlayerSetZoom(1, p, dragStart_.x(), dragStart_.y(), at.x(), at.y());
        }
        dragging_ = false;
    }
    // Outside the drag test, so the grab also ends when the number of shown channels changed
    // during the drag.
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

void MovieWndDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter)
        return;
    QWidget::keyPressEvent(event);
}

void MovieWndDlg::keyReleaseEvent(QKeyEvent* event) {
    // Escape acts on release, and the repeats of a held key are left out, so one press leaves the
    // enlarged view once. The channel comes from the player, so it works whichever window has the
    // focus.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        qCDebug(videoWndLog, "VK_ESCAPE!!!!!!!!!!!!!!!!");
        if (owner_ && player::enlargedChannel() != -1)
            owner_->setEnlarged(false, player::enlargedChannel());
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void MovieWndDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MovieWndDlg::dropEvent(QDropEvent* event) {
    if (skin::announceDroppedPaths(event->mimeData()) > 0) event->acceptProposedAction();
}

} // namespace kv::app
