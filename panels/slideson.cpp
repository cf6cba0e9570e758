// The docked panel base.
#include "panels/slideson.h"

#include "platform/messages.h"
#include "skin/controls/staticex.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace kv::app {

namespace {
// Hangs frameless panels under a master window and lets go of one the user drags away. placeAt
// attaches a panel and tucks it behind the master, slideIn brings it out below, reposition follows
// the master, and stackDocked lays out several panels and leaves each one's height offset for the
// other two. They all move through placeTo, whose noted position lets moveEvent tell a drag from
// our own move. Mouse messages from labels drive the press flag and the rubber band. The cursor
// source is shared by all panels.
CSlideSon::CursorSource& cursorSource() {
    static CSlideSon::CursorSource source;
    return source;
}
} // namespace

CSlideSon::CSlideSon(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint),
      master_(parent && parent->parentWidget() ? parent->parentWidget() : parent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
}

CSlideSon::~CSlideSon() = default;

void CSlideSon::setCursorSource(CursorSource source) {
    cursorSource() = std::move(source);
}

QPoint CSlideSon::cursorPos() {
    // An empty source counts as none, so setting one brings back the real cursor.
    return cursorSource() ? cursorSource()() : QCursor::pos();
}

int CSlideSon::alignedX(int alignment, const QRect& m, int w) {
    switch (alignment) {
    case kAlignCentre:
        // A panel wider than the master sticks out equally on both sides: master at 100, 400 wide,
        // panel 600 wide gives x 0.
        return m.left() + (m.width() - w) / 2;
    case kAlignRight:
        return m.left() + m.width() - w;
    default:
        return m.left();
    }
}

QRect CSlideSon::masterRect() const {
    return master_ ? master_->frameGeometry() : QRect();
}

void CSlideSon::placeTo(QPoint topLeft) {
    // Move events may come later than the move; they are told apart by where they end up.
    placedPos_ = topLeft;
    // The position has to be noted before this call, since moveEvent can run inside move() and
    // would otherwise compare with the previous place.
    move(topLeft);
}

void CSlideSon::showWithoutActivation() {
    if (!isVisible()) show();
}

void CSlideSon::placeAt(int left, int top, int right, int bottom) {
    attached_ = true;
    const QRect m = masterRect();
    const QSize size(right - left, bottom - top);
    resize(size);
    // Tucked behind the master's lower edge until it slides in.
    tucked_ = true;
    // The lower edges of panel and master coincide: with the master at y 100, 600 high, a panel
    // 200 high goes to y 500, and slideIn later takes it to 700 plus dockOffset_.
    placeTo(QPoint(alignedX(alignment_, m, size.width()), m.top() + m.height() - size.height()));
    showWithoutActivation();
}

void CSlideSon::slideIn() {
    tucked_ = false;
    const QRect m = masterRect();
    placeTo(QPoint(alignedX(alignment_, m, frameGeometry().width()),
                   m.top() + m.height() + dockOffset_));
    showWithoutActivation();
}

void CSlideSon::reposition() {
    if (!attached_) return;
    tucked_ = false;
    const QRect m = masterRect();
    const QSize size = frameGeometry().size();
    QPoint at(alignedX(alignment_, m, size.width()), m.top() + m.height() + dockOffset_);
    // Kept on the screen: a panel partly off it is moved in, as little as it takes.
    const QRect area = availableArea(m);
    if (!area.isEmpty()) {
        // right() is the last pixel inside, hence the + 1: on an area of 0 to 1919 a panel 500
        // wide wanted at 1600 goes to 1420. max comes last, so a panel too large for the area
        // keeps its left and top edges on it.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    }
    placeTo(at);
    showWithoutActivation();
    raise();
}

QRect CSlideSon::availableArea(const QRect& master) {
    QScreen* best = nullptr;
    long long bestShare = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(master);
        // Widened before multiplying, so the product cannot overflow an int.
        const long long share = common.isEmpty() ? 0 : (long long)common.width() * common.height();
        if (share > bestShare) {
            best = screen;
            bestShare = share;
        }
    }
    // A master on no screen at all keeps to the screen nearest its centre.
    if (bestShare <= 0) {
        if (QScreen* at = QGuiApplication::screenAt(master.center()))
            best = at;
        else
            best = QGuiApplication::primaryScreen();
    }
    // Null when there is no screen; callers take an empty area as no bound.
    return best ? best->availableGeometry() : QRect();
}

// Tries every x with every y and keeps the cheapest free rectangle. Each placed panel adds four
// values to both lists, so two placed panels make 13 by 13, or 169, tries.
QRect CSlideSon::fitInside(const QRect& area, const QRect& master, QPoint wanted, QSize size,
                           const std::vector<QRect>& placed) {
    const int w = size.width(), h = size.height();
    // The places worth trying: against the area's edges, the master's sides and the placed
    // panels' sides, and the wanted place itself.
    std::vector<int> xs = {wanted.x(), area.left(), area.right() + 1 - w, master.left() - w,
                           master.right() + 1};
    std::vector<int> ys = {wanted.y(), area.top(), area.bottom() + 1 - h, master.top(),
                           master.bottom() + 1 - h};
    for (const QRect& p : placed) {
        xs.insert(xs.end(), {p.left() - w, p.right() + 1, p.left(), p.right() + 1 - w});
        ys.insert(ys.end(), {p.top() - h, p.bottom() + 1, p.top(), p.bottom() + 1 - h});
    }
    QRect best;
    // The -1 marks that nothing has been found yet; real costs start at 0.
    std::pair<long long, long long> bestCost{-1, 0};
    for (int x : xs)
        for (int y : ys) {
            const QRect r(x, y, w, h);
            if (!area.contains(r)) continue;
            bool free = true;
            for (const QRect& p : placed)
                free = free && !r.intersects(p);
            if (!free) continue;
            const long long dx = x - wanted.x(), dy = y - wanted.y();
            const QRect over = r.intersected(master);
            // Pairs compare by their first member, so the covered area of the master decides and
            // the squared distance only breaks ties: a far place covering nothing beats a near one
            // covering ten pixels.
            const std::pair<long long, long long> cost{
                over.isEmpty() ? 0 : (long long)over.width() * over.height(), dx * dx + dy * dy};
            if (bestCost.first < 0 || cost < bestCost) {
                best = r;
                bestCost = cost;
            }
        }
    return best;
}

// The order of panels matters: each one avoids those already in placed and is never moved for a
// later one. Null, torn-off and hidden panels take up no room.
void CSlideSon::stackDocked(std::initializer_list<CSlideSon*> panels) {
    std::vector<QRect> placed; // on the screen
    for (CSlideSon* panel : panels) {
        if (!panel || !panel->attached_ || !panel->isVisible()) continue;
        const QRect m = panel->masterRect();
        const QRect area = availableArea(m);
        QSize size = panel->frameGeometry().size();
        const QPoint wanted(alignedX(panel->alignment_, m, size.width()), m.top() + m.height());
        QRect r(wanted, size);
        // Each move goes below a panel it met, so this ends after at most one step per panel.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRect& other : placed)
                if (r.intersects(other)) {
                    // With the master ending at 700 and a panel 200 high hung there, bottom() is
                    // 899, so the next panel in its way starts at 900 and gets a dockOffset_ of
                    // 200.
                    r.moveTop(other.bottom() + 1);
                    moved = true;
                }
        }
        if (!area.isEmpty() && !area.contains(r)) {
            // A panel larger than the screen is made to fit it first.
            if (size.width() > area.width() || size.height() > area.height()) {
                size = size.boundedTo(area.size());
                panel->resize(size);
            }
            // Distance is measured from the spot directly under the master, not from where the
            // stacking had pushed the panel.
            r = fitInside(area, m, wanted, size, placed);
            // No free place left: over the lower part of the screen, as near as it comes.
            if (r.isNull())
                r = QRect(QPoint(std::max(area.left(),
                                          std::min(wanted.x(), area.right() + 1 - size.width())),
                                 area.bottom() + 1 - size.height()),
                          size);
        }
        placed.push_back(r);
        panel->dockOffset_ = r.top() - (m.top() + m.height());
        panel->tucked_ = false;
        panel->placeTo(r.topLeft());
        panel->showWithoutActivation();
        panel->raise();
    }
}

void CSlideSon::tellMasterClosed() {
    // Nothing acts on it; a master that takes messages still hears of it.
    if (auto* target = dynamic_cast<platform::MessageTarget*>(master_.data()))
        platform::postPanelClosed(target);
}

void CSlideSon::accept() {
    tellMasterClosed();
    QDialog::accept();
}

void CSlideSon::reject() {
    tellMasterClosed();
    QDialog::reject();
}

void CSlideSon::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedInside_ = true;
    QDialog::mousePressEvent(event);
}

void CSlideSon::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedInside_ = false;
    QDialog::mouseReleaseEvent(event);
}

void CSlideSon::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // Tearing off takes all three: a place other than our last one, a left press begun inside, and
    // the cursor still over the panel. After that reposition and stackDocked pass the panel by.
    if (pos() != placedPos_ && pressedInside_ && frameGeometry().contains(cursorPos()))
        attached_ = false;
}

void CSlideSon::rubberBandMove(int code, QPoint cursor) {
    // The panel keeps its geometry while the band moves, so every step is measured from the same
    // starting rectangle and errors don't add up.
    band_.move(frameGeometry(), code, cursor);
}

bool CSlideSon::onLabelMouse(unsigned message) {
    switch (message) {
    case skin::mousemsg::LButtonDown:
        notePressInside();
        return true;
    case skin::mousemsg::Move: {
        const int code = skin::CStaticEx::LastHitCode();
        // The range test relies on the edge codes being consecutive, 10 to 17; a drag with another
        // code starts no band.
        if (code >= skin::hit::Left && code <= skin::hit::BottomRight)
            rubberBandMove(code, cursorPos());
        return true;
    }
    case skin::mousemsg::LButtonUp:
        // A kept band means the press became an edge drag, which goes to the panel's override of
        // rubberBandRelease; otherwise it was a plain press and just the flag is dropped.
        if (band_.kept())
            rubberBandRelease(skin::CStaticEx::LastHitCode());
        else
            clearPressInside();
        return true;
    default:
        return false;
    }
}

} // namespace kv::app
