// The skinned label.
#include "skin/controls/staticex.h"

#include <QMouseEvent>

namespace kv::skin {

namespace {
// Paints a label from up to three bitmaps and a caption, and lets its surface act as a grip for a
// target window. HitTest turns a point into a hit code; a left press stores that code, the cursor
// and the target's position, and later moves act on the stored values. A press in the plain client
// area moves the target directly, while one on an edge only forwards mouse messages to the notify
// window. Press handling needs a non-zero edges_, set through SetResizeTarget.
int lastHitCode = hit::Nowhere;
}

CStaticEx::CStaticEx(QWidget* parent, unsigned style, int controlId)
    : CBaseWnd(parent, style, controlId), textColour_(baseColour()) {}

CStaticEx::~CStaticEx() = default;

int CStaticEx::LastHitCode() {
    return lastHitCode;
}

void CStaticEx::SetImages(const QImage& start, const QImage& middle, const QImage& end) {
    // Bitmaps handed in are not tinted; only those loaded by Refresh are.
    images_ = {MagentaToAlpha(start), MagentaToAlpha(middle), MagentaToAlpha(end)};
    update();
}

void CStaticEx::Refresh() {
    for (size_t i = 0; i < 3; ++i) {
        images_[i] = {};
        if (resourceIds_[i].isEmpty()) continue;
        const QImage loaded(resourceIds_[i]);
        if (loaded.isNull())
            KV_SKIN_TRACE(QStringLiteral("Fail LoadImage:%1").arg(resourceIds_[i]));
        images_[i] = MagentaToAlpha(loaded);
        if (!(Style() & staticstyle::NoTint)) CPainter::Tint(images_[i], baseHue());
    }
    update();
}

void CStaticEx::SetTextStyle(int sizeTenths, ColorRef colour, unsigned format) {
    textSize_ = sizeTenths;
    textColour_ = colour;
    textFormat_ = format;
    update();
}

void CStaticEx::SetResizeTarget(QWidget* target, unsigned edges) {
    target_ = target;
    edges_ = edges;
    if (edges) modifyStyle(0, staticstyle::MovesTarget);
    setCursor(cursorFor(hit::Client));
}

QWidget* CStaticEx::Target() const {
    // target_ is a QPointer, so once the target is destroyed it reads as null and the label's own
    // top-level window takes over.
    return target_ ? target_.data() : window();
}

void CStaticEx::Draw(QImage& surface) {
    const QImage& start = images_[0];
    const QImage& middle = images_[1];
    const QImage& end = images_[2];
    CPainter painter(surface);
    const int w = width(), h = height();
    // The start bitmap is the condition for the others: without it no middle or end is drawn
    // either. ThreeSlice is tested before TileVertical and wins when both are set.
    if (!start.isNull()) {
        if (Style() & staticstyle::ThreeSlice) {
            const int endWidth = end.isNull() ? 0 : end.width();
            if (!end.isNull()) painter.TileHorizontal(end, QRect(w - endWidth, 0, endWidth, h));
            if (!middle.isNull()) {
                painter.DrawOpaque(start, 0, 0);
                // The middle fills what the two ends leave: with w 200, a start of 10 and an end
                // of 15 it begins at x = 10 and is 175 wide.
                painter.TileHorizontal(middle,
                                       QRect(start.width(), 0, w - endWidth - start.width(), h));
            } else {
                painter.TileHorizontal(start, QRect(0, 0, w, h));
            }
        } else if (Style() & staticstyle::TileVertical) {
            painter.TileVertical(start, QRect(0, 0, w, h));
        } else if (Style() & basestyle::AskBackground) {
            painter.DrawTransparent(start, kMagenta, {}, QRect(QPoint(0, 0), start.size()));
        } else {
            painter.DrawOpaque(start, 0, 0);
        }
    }
    if ((Style() & staticstyle::Caption) && !text_.isEmpty()) {
        QFont font(face_);
        // Sizes are in tenths of a point, so 105 means 10.5 points; hence the fractional setter.
        font.setPointSizeF(textSize_ / 10.0);
        painter.DrawText(text_, rect(), textFormat_ | textformat::EndEllipsis, font,
                         toQColor(textColour_));
    }
}

int CStaticEx::hitTest(QPoint client) const {
    return hitTest(client.x(), client.y(), width(), height(), edges_);
}

int CStaticEx::hitTest(int x, int y, int w, int h, unsigned e) {
    if (x < 0 || y < 0 || x >= w || y >= h) return hit::Nowhere;
    const bool L = e & edge::Left, R = e & edge::Right, T = e & edge::Top, B = e & edge::Bottom;
    const bool nearLeft = x <= 4, nearRight = x > w - 5, nearTop = y <= 4, nearBottom = y > h - 5;
    if (nearLeft && nearTop && (L || T)) return L && T ? hit::TopLeft : L ? hit::Left : hit::Top;
    if (nearRight && nearTop && (R || T)) return R && T ? hit::TopRight : R ? hit::Right : hit::Top;
    if (nearLeft && nearBottom && (L || B))
        return L && B ? hit::BottomLeft : L ? hit::Left : hit::Bottom;
    if (nearRight && nearBottom && (R || B))
        return R && B ? hit::BottomRight : R ? hit::Right : hit::Bottom;
    const bool inCentre = w <= 9 || (x >= w / 2 - 5 && x <= w / 2 + 5);
    if (inCentre && (e & edge::Centre)) return hit::Centre;
    // On a label narrower than two bands a point can be near both sides: the side that is an edge
    // wins, so a thin right-edge grip resizes over its right band instead of moving the window.
    if (nearLeft && L) return hit::Left;
    if (nearRight && R) return hit::Right;
    if (nearTop && T) return hit::Top;
    if (nearBottom && B) return hit::Bottom;
    return hit::Client;
}

Qt::CursorShape CStaticEx::cursorFor(int code) {
    switch (code) {
    case hit::Left:
    case hit::Right:
    case hit::Centre:
        return Qt::SizeHorCursor;
    case hit::Top:
    case hit::Bottom:
        return Qt::SizeVerCursor;
    case hit::TopLeft:
    case hit::BottomRight:
        return Qt::SizeFDiagCursor;
    case hit::TopRight:
    case hit::BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void CStaticEx::notifyMouse(unsigned message, QPoint at) {
    if (platform::MessageTarget* target = liveNotifyWindow())
        platform::sendMouse(target, message, at);
}

void CStaticEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && edges_) {
        const QPoint at = event->position().toPoint();
        pressCursor_ = event->globalPosition().toPoint();
        pressTargetPos_ = Target()->pos();
        pressHit_ = hitTest(at);
        lastHitCode = pressHit_;
        notifyMouse(mousemsg::LButtonDown, at);
    }
    CBaseWnd::mousePressEvent(event);
}

void CStaticEx::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (Style() & staticstyle::MovesTarget) {
        // While pressed the cursor keeps the shape of the press.
        const int code = pressed_ ? pressHit_ : hitTest(at);
        if (code != hit::Nowhere) setCursor(cursorFor(code));
    }
    if (edges_ && pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (pressHit_ == hit::Client) {
            if (Style() & staticstyle::MovesTarget)
                Target()->move(pressTargetPos_ +
                               (event->globalPosition().toPoint() - pressCursor_));
        } else {
            notifyMouse(mousemsg::Move, at);
        }
    }
    CBaseWnd::mouseMoveEvent(event);
}

void CStaticEx::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && edges_ && pressed_) {
        update();
        notifyMouse(mousemsg::LButtonUp, event->position().toPoint());
        if (edges_ & (edge::Right | edge::Bottom)) {
            QWidget* target = Target();
            target->resize(target->size().expandedTo(target->minimumSize()));
        }
    }
    CBaseWnd::mouseReleaseEvent(event);
}

} // namespace kv::skin
