// The docked panel base.
#include "app/slideson.h"

#include "platform/messages.h"
#include "skin/controls/staticex.h"

#include <QCursor>
#include <QMouseEvent>

#include <vector>

namespace kv::app {

namespace {
// Hangs a frameless panel at the master's bottom edge and tells the panel's own moves from a drag
// by the user. Placing goes through placeTo, which notes the target, and moveEvent compares
// against it before it clears attached_. stackDocked works out an offset for each panel and lets
// reposition apply it. Mouse messages from labels drive the press flag and the rubber band, whose
// release a derived panel turns into a new size.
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
    return cursorSource() ? cursorSource()() : QCursor::pos();
}

// With a master at left 100 of width 800 and a panel of width 300, centre gives 350 and right
// gives 600; an unknown alignment counts as left.
int CSlideSon::alignedX(int alignment, const QRect& m, int w) {
    switch (alignment) {
    case kAlignCentre:
        return m.left() + (m.width() - w) / 2;
    case kAlignRight:
        return m.left() + m.width() - w;
    default:
        return m.left();
    }
}

QRect CSlideSon::masterRect() const {
    // master_ is a QPointer and turns null when the master is destroyed, which gives an empty
    // rectangle here.
    return master_ ? master_->frameGeometry() : QRect();
}

void CSlideSon::placeTo(QPoint topLeft) {
    // Move events may come later than the move; they are told apart by where they end up.
    placedPos_ = topLeft;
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
    placeTo(QPoint(alignedX(alignment_, m, size.width()), m.top() + m.height() - size.height()));
    showWithoutActivation();
}

void CSlideSon::slideIn() {
    const QRect m = masterRect();
    placeTo(QPoint(alignedX(alignment_, m, frameGeometry().width()),
                   m.top() + m.height() + dockOffset_));
    showWithoutActivation();
}

void CSlideSon::reposition() {
    if (!attached_) return;
    const QRect m = masterRect();
    placeTo(QPoint(alignedX(alignment_, m, frameGeometry().width()),
                   m.top() + m.height() + dockOffset_));
    showWithoutActivation();
    raise();
}

void CSlideSon::stackDocked(std::initializer_list<CSlideSon*> panels) {
    std::vector<QRect> placed; // relative to the master's bottom-left corner
    for (CSlideSon* panel : panels) {
        if (!panel || !panel->attached_ || !panel->isVisible()) continue;
        const QRect m = panel->masterRect();
        const QSize size = panel->frameGeometry().size();
        // Top 0 stands for the master's bottom edge, so the final top is the dock offset itself.
        QRect r(alignedX(panel->alignment_, m, size.width()) - m.left(), 0, size.width(),
                size.height());
        // Each move goes below a panel it met, so this ends after at most one step per panel.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRect& other : placed)
                if (r.intersects(other)) {
                    // bottom() is the last row inside, hence the 1: below a panel of height 200 at
                    // offset 0 the next one starts at 200. The step only goes down, so a panel
                    // already passed is not met again.
                    r.moveTop(other.bottom() + 1);
                    moved = true;
                }
        }
        placed.push_back(r);
        // Set before reposition, which reads it to place the panel.
        panel->dockOffset_ = r.top();
        panel->reposition();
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
    // All three must hold: a position other than the last one placed, a left press that began
    // inside, and the cursor over the panel. A move by the window manager alone leaves the panel
    // attached.
    if (pos() != placedPos_ && pressedInside_ && frameGeometry().contains(cursorPos()))
        attached_ = false;
}

void CSlideSon::rubberBandMove(int code, QPoint cursor) {
    band_.move(frameGeometry(), code, cursor);
}

bool CSlideSon::onLabelMouse(unsigned message) {
    switch (message) {
    case skin::mousemsg::LButtonDown:
        notePressInside();
        return true;
    case skin::mousemsg::Move: {
        const int code = skin::CStaticEx::LastHitCode();
        // The range test relies on the edge codes being consecutive, from Left to BottomRight.
        if (code >= skin::hit::Left && code <= skin::hit::BottomRight)
            rubberBandMove(code, cursorPos());
        return true;
    }
    case skin::mousemsg::LButtonUp:
        // A band is kept only if an edge was dragged since the press; otherwise this was a plain
        // click and just the press flag is cleared.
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
