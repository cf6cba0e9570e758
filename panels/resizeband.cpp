// The rubber band of an edge resize.
#include "panels/resizeband.h"

#include "skin/controls/staticex.h"

#include <QRubberBand>

namespace kv::app {

using namespace skin::hit;

// Works out the rectangle an edge drag gives a window and shows it as a rubber band, leaving the
// window itself alone. Each move starts again from the window's own rectangle and replaces only
// the edges the hit code names. A release hides the band and hands its rectangle out once.
bool movesLeftEdge(int code) {
    return code == Left || code == TopLeft || code == BottomLeft;
}
bool movesRightEdge(int code) {
    return code == Right || code == TopRight || code == BottomRight;
}
bool movesTopEdge(int code) {
    return code == Top || code == TopLeft || code == TopRight;
}
bool movesBottomEdge(int code) {
    return code == Bottom || code == BottomLeft || code == BottomRight;
}

ResizeBand::ResizeBand() = default;
ResizeBand::~ResizeBand() = default;

void ResizeBand::move(const QRect& window, int code, QPoint cursor) {
    int left = window.left(), top = window.top();
    // right and bottom lie one past the last pixel, so plain differences give the size: a window
    // at x 100, 300 wide, whose right edge is dragged to 450 becomes 350 wide.
    int right = left + window.width(), bottom = top + window.height();
    if (movesLeftEdge(code)) left = cursor.x();
    if (movesRightEdge(code)) right = cursor.x();
    if (movesTopEdge(code)) top = cursor.y();
    if (movesBottomEdge(code)) bottom = cursor.y();
    if (right < left) right = left;
    if (bottom < top) bottom = top;
    band_ = QRect(left, top, right - left, bottom - top);
    kept_ = true;
    if (!widget_) widget_ = std::make_unique<QRubberBand>(QRubberBand::Rectangle);
    // A band of no width still shows as a line.
    widget_->setGeometry(band_.isEmpty() ? QRect(band_.topLeft(), QSize(1, 1)) : band_);
    widget_->show();
}

std::optional<QRect> ResizeBand::release() {
    if (!kept_) return std::nullopt;
    kept_ = false;
    if (widget_) widget_->hide();
    return band_;
}

} // namespace kv::app
