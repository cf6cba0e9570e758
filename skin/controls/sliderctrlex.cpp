// The skinned horizontal slider.
#include "skin/controls/sliderctrlex.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kv::skin {

namespace {
// Maps a whole-number position to a thumb on a horizontal track and back, and paints marks, gaps
// and pointers on the same scale. Mouse presses, moves and releases go through positionAt to set
// pos_, and moves and the release report it to the notify window through SendScroll. Painting goes
// the other way, from pos_ through thumbRect and from fractions between 0 and 1 through
// xAtFraction. Both directions share halfThumb and usableLength, so a change to either moves the
// drawing and the hit test together.
const QColor kGapShade(0, 0, 0, 150);
const QColor kJoinLine(200, 200, 210, 200);
} // namespace

CSliderCtrlEx::CSliderCtrlEx(QWidget* parent, unsigned style, int controlId)
    : CBaseWnd(parent, style | basestyle::TrackHover, controlId) {
    setCursor(Qt::PointingHandCursor);
}

CSliderCtrlEx::~CSliderCtrlEx() = default;

// A null normal image means the five bitmaps are loaded from resourceIds_ and the other arguments
// are ignored. An empty id clears its slot, and a failed load is traced.
void CSliderCtrlEx::SetImages(const QImage& thumbNormal, const QImage& thumbHover,
                              const QImage& thumbPress, const QImage& thumbDisable,
                              const QImage& blank) {
    if (!thumbNormal.isNull()) {
        images_ = {MagentaToAlpha(thumbNormal), MagentaToAlpha(thumbHover),
                   MagentaToAlpha(thumbPress), MagentaToAlpha(thumbDisable), MagentaToAlpha(blank)};
    } else {
        for (size_t i = 0; i < 5; ++i) {
            images_[i] = {};
            if (resourceIds_[i].isEmpty()) continue;
            const QImage loaded(resourceIds_[i]);
            if (loaded.isNull())
                KV_SKIN_TRACE(QStringLiteral("Fail LoadImage:%1").arg(resourceIds_[i]));
            images_[i] = MagentaToAlpha(loaded);
        }
    }
    update();
}

// The range starts again at 0, a negative maximum counts as 0, and the position is pulled inside.
// Neither this nor SetPos notifies the notify window; scroll messages come from the mouse
// handlers.
void CSliderCtrlEx::SetRange(int max) {
    min_ = 0;
    max_ = std::max(max, 0);
    pos_ = std::clamp(pos_, min_, max_);
    update();
}

void CSliderCtrlEx::SetPos(int pos) {
    pos_ = std::clamp(pos, min_, max_);
    update();
}

void CSliderCtrlEx::SetMetrics(int il, int it, int ir, int ib, int ml, int mt, int mr, int mb) {
    inset_[0] = il, inset_[1] = it, inset_[2] = ir, inset_[3] = ib;
    margin_[0] = ml, margin_[1] = mt, margin_[2] = mr, margin_[3] = mb;
    update();
}

// Half of the drawn thumb's width, rounded down: with zero insets, widths of 20 and 21 both give
// 10.
int CSliderCtrlEx::halfThumb() const {
    const int tw = images_[0].isNull() ? 0 : images_[0].width();
    return (inset_[0] + tw - inset_[2]) / 2;
}

// The distance the thumb's centre can travel. A width of 220 with side margins of 10 and a half
// thumb of 10 gives 200 - 20 = 180. It can be zero or negative in a narrow control.
int CSliderCtrlEx::usableLength() const {
    const int hw = halfThumb();
    return (width() - margin_[2] - hw) - (margin_[0] + hw);
}

QRect CSliderCtrlEx::thumbRect() const {
    const int hw = halfThumb();
    const int u = usableLength();
    int left = margin_[0];
    // With that length of 180, position 50 of 0 to 100 puts the left edge at 10 + 90 = 100 and the
    // centre at 110. The product is formed in long long because a large range times the length
    // could overflow an int.
    if (max_ != min_) left += int((long long)(pos_ - min_) * u / (max_ - min_));
    const int th = images_[0].isNull() ? 0 : images_[0].height();
    // This QRect constructor takes inclusive corners, hence the -1 on both.
    return QRect(QPoint(left, 0), QPoint(left + 2 * hw - 1, th - 1));
}

// The inverse of thumbRect, measured from the thumb's centre: x 110 gives 100 * (110 - 20) / 180 =
// 50. Points outside the track clamp to the ends, and an empty range or track returns min_ before
// the division.
int CSliderCtrlEx::positionAt(int x) const {
    const int u = usableLength();
    if (max_ == min_ || u <= 0) return min_;
    const long long p = (long long)(max_ - min_) * (x - (margin_[0] + halfThumb())) / u + min_;
    return int(std::clamp<long long>(p, min_, max_));
}

// Gives the same x as the thumb's centre at that share of the range, so marks line up with the
// thumb. Fractions outside 0 to 1 land on the ends.
int CSliderCtrlEx::xAtFraction(double fraction) const {
    return margin_[0] + halfThumb() + int(std::clamp(fraction, 0.0, 1.0) * usableLength());
}

// A negative value hides its mark. The two may come in either order, as Draw sorts them for the
// band, which needs both.
void CSliderCtrlEx::SetMarks(double first, double second) {
    marks_[0] = first;
    marks_[1] = second;
    update();
}

void CSliderCtrlEx::setMarkColour(const QColor& colour) {
    markColour_ = colour;
    update();
}

void CSliderCtrlEx::setEventMarks(std::vector<double> fractions) {
    eventMarks_ = std::move(fractions);
    update();
}

void CSliderCtrlEx::setStretches(std::vector<std::pair<double, double>> stretches) {
    stretches_ = std::move(stretches);
    update();
}

void CSliderCtrlEx::drawStretches(CPainter& painter) {
    QPainter& p = painter.painter();
    const int h = height() / 3;
    // Works on neighbouring pairs, so fewer than two stretches draw nothing. They have to be in
    // ascending order, since a gap runs from the end of one to the start of the next; a gap of a
    // pixel or less is reduced to a single join line.
    for (std::size_t i = 1; i < stretches_.size(); ++i) {
        const int end = xAtFraction(stretches_[i - 1].second);
        const int start = xAtFraction(stretches_[i].first);
        // The gap: the track darkened where no recording is.
        if (start - end > 1) p.fillRect(QRect(end, h, start - end, height() - 2 * h), kGapShade);
        p.fillRect(QRect(start, h / 2, 1, height() - h), kJoinLine);
        if (start - end > 1) p.fillRect(QRect(end, h / 2, 1, height() - h), kJoinLine);
    }
}

// The paint order decides what covers what: the track up to the thumb's middle, the band, the
// gaps, the thumb, then the event pointers and finally the two mark lines.
void CSliderCtrlEx::Draw(QImage& surface) {
    CPainter painter(surface);
    const QRect thumb = thumbRect();
    if (thumb.left() != 0)
        painter.TileHorizontal(images_[4], QRect(0, 0, thumb.left() + halfThumb(), height()));
    // The stretch between the marks under the thumb, the marks themselves over it.
    if (marks_[0] >= 0 && marks_[1] >= 0) {
        QColor band = markColour_;
        band.setAlpha(90);
        const int a = xAtFraction(std::min(marks_[0], marks_[1]));
        const int b = xAtFraction(std::max(marks_[0], marks_[1]));
        const int h = height() / 3;
        painter.painter().fillRect(QRect(a, h, b - a + 1, height() - 2 * h), band);
    }
    drawStretches(painter);
    drawThumb(painter, thumb);
    // Event marks: a pointer from each edge towards the track, the thumb left uncovered between.
    const int tip = std::max(4, height() * 2 / 5);
    const QColor pointerColour = markColour_.lighter(150);
    for (double m : eventMarks_) {
        const int x = xAtFraction(m);
        for (const int edge : {0, height()}) {
            const int toward = edge == 0 ? tip : height() - tip;
            const QPointF pointer[3] = {QPointF(x - tip * 0.8, edge), QPointF(x + tip * 0.8, edge),
                                        QPointF(x, toward)};
            painter.painter().setPen(Qt::NoPen);
            painter.painter().setBrush(pointerColour);
            painter.painter().drawPolygon(pointer, 3);
        }
    }
    for (double m : marks_)
        if (m >= 0)
            painter.painter().fillRect(QRect(xAtFraction(m) - 1, 0, 2, height()), markColour_);
}

void CSliderCtrlEx::drawThumb(CPainter& painter, const QRect& thumb) {
    const QImage* image = &images_[0];
    if (pressed_)
        image = &images_[2];
    else if (overThumb_)
        image = &images_[1];
    else if (!isEnabled())
        image = &images_[3];
    if (image->isNull()) return;
    // The normal bitmap's size is used for each state, so the other thumb bitmaps need the same
    // dimensions.
    const int tw = images_[0].width(), th = images_[0].height();
    const QRect source(QPoint(inset_[0], inset_[1]),
                       QPoint(inset_[0] + tw - inset_[2] - 1, inset_[1] + th - inset_[3] - 1));
    painter.DrawTransparent(*image, kMagenta, source,
                            QRect(thumb.left(), thumb.top(), 2 * halfThumb(), th));
}

// Sends pos_ as it is now, so callers must update it first. Without a live notify window nothing
// is sent.
void CSliderCtrlEx::SendScroll(unsigned code) {
    if (platform::MessageTarget* target = liveNotifyWindow())
        platform::sendScroll(target, {code, ControlId(), pos_});
}

// The cursor in client coordinates, from its screen position: under X11 a release that follows
// a drag can carry the press point as its local position, which would snap the thumb back.
QPoint CSliderCtrlEx::localPos(const QMouseEvent* event) const {
    return mapFromGlobal(event->globalPosition().toPoint());
}

void CSliderCtrlEx::mousePressEvent(QMouseEvent* event) {
    // The thumb jumps to the click anywhere on the control, and the position is already set when
    // the base handler runs.
    if (event->button() == Qt::LeftButton) pos_ = positionAt(localPos(event).x());
    CBaseWnd::mousePressEvent(event);
}

void CSliderCtrlEx::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = localPos(event);
    const bool over = thumbRect().contains(at);
    // Repaints for hover only when the cursor enters or leaves the thumb, not on each move.
    if (over != overThumb_) {
        overThumb_ = over;
        update();
    }
    if (pressed_) {
        pos_ = positionAt(at.x());
        update();
        SendScroll(scrollcode::ThumbTrack);
    }
    CBaseWnd::mouseMoveEvent(event);
}

void CSliderCtrlEx::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        pos_ = positionAt(localPos(event).x());
        update();
        // The notify window sees the slider released when it handles the end.
        pressed_ = false;
        SendScroll(scrollcode::EndScroll);
    }
    CBaseWnd::mouseReleaseEvent(event);
}

void CSliderCtrlEx::OnLeave() {
    // Once the pointer has left the control no move event would clear the hover state, so it is
    // reset here.
    overThumb_ = false;
    CBaseWnd::OnLeave();
}

} // namespace kv::skin
