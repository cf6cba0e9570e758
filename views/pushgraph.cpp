// The multi-line push graph.
#include "views/pushgraph.h"

#include "platform/messages.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <span>

namespace kv::views {

namespace {
// Keeps several integer series and paints them as curves over one plot, with a cursor, marks,
// boundaries, a scale and three printed values. PushValue stores each value as a distance above
// the minimum, and valueY turns that distance into a pixel row when Render runs. UpdateGraph
// forces a paint; pushes and setters only change state, so callers follow them with it. The shown
// part of the series, set by SetView, ties fractionAtX and xAtFraction together, and clicks, wheel
// turns, marks and the cursor go through that pair.
constexpr skin::ColorRef kCursorColour = 0x7D7D7D; // RGB 125, 125, 125

// The fewest samples the zoomed graph still shows across its plot.
constexpr double kNarrowestSamples = 20;

QFont defaultFont() {
    // Arial of height 15: 15 pixels from the top of the highest glyph to the bottom of the lowest.
    QFont font(QStringLiteral("Arial"));
    // The pixel size sets the em square, while height() counts ascent and descent and usually
    // comes out larger. The loop therefore starts at 15 and steps down until the height fits,
    // stopping at 8 even if it still does not.
    int px = 15;
    font.setPixelSize(px);
    while (px > 8 && QFontMetrics(font).height() > 15)
        font.setPixelSize(--px);
    return font;
}
} // namespace

C2DPushGraph::C2DPushGraph(QWidget* parent) : QWidget(parent), font_(defaultFont()) {
    // paintEvent copies an image of the full widget size, so Qt need not erase the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

C2DPushGraph::~C2DPushGraph() = default;

// Ids are not checked for duplicates: a second line with the same id is added too, and Line and
// PushValue then find the newer one.
bool C2DPushGraph::AddLine(int id, skin::ColorRef colour) {
    auto line = std::make_unique<PushGraphLine>();
    line->id = id;
    line->colour = colour;
    lines_.push_back(std::move(line));
    return true;
}

void C2DPushGraph::RemoveLine(int id) {
    // Walking from the back means an erase shifts only lines that were already looked at. The test
    // before the decrement also lets an empty list end at once, without the unsigned index
    // wrapping into the body.
    for (size_t i = lines_.size(); i-- > 0;)
        if (lines_[i]->id == id) lines_.erase(lines_.begin() + std::ptrdiff_t(i));
}

// The result points into the graph's own list: it stays valid when further lines are added, since
// each is held by its own unique_ptr, but not once RemoveLine drops it.
const PushGraphLine* C2DPushGraph::Line(int id) const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if ((*it)->id == id) return it->get();
    return nullptr;
}

bool C2DPushGraph::PushValue(int value, int id) {
    auto* line = const_cast<PushGraphLine*>(Line(id));
    if (!line) return false;
    // std::clamp is undefined when its upper bound lies below the lower one, so a maximum under
    // the minimum is raised to the minimum.
    value = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    // With a range of -50 to 50 and offset 0, a pushed 70 is clamped to 50 and stored as 100.
    // Values already stored are not shifted again when the minimum or offset changes later.
    line->values.push_back(value + offset_ - minimum_);
    return true;
}

void C2DPushGraph::UpdateGraph() {
    repaint();
}

void C2DPushGraph::paintEvent(QPaintEvent*) {
    // Everything is drawn into one memory image, copied to the window once.
    QImage memory(size(), QImage::Format_RGB32);
    Render(&memory);
    QPainter(this).drawImage(0, 0, memory);
}

void C2DPushGraph::Render(QPaintDevice* target) {
    QPainter p(target);
    const QRect client(QPoint(0, 0), size());
    if (!bgImage_.isNull())
        p.drawImage(QPoint(0, 0), bgImage_);
    else
        p.fillRect(client, skin::toQColor(bgColour_));
    // Labels go first because drawLabels moves the left edge of plot_, and the steps below read
    // that edge.
    if (showLabels_) drawLabels(p);
    if (showGrid_) drawGrid(p);
    // The marks lie under the curves: a mark stands at a jolt, and over it would hide the peak.
    drawScale(p);
    drawMarks(p);
    drawBoundaries(p);
    drawCurves(p);
    drawCursor(p);
    if (!message_.isEmpty()) {
        QFont font = font_;
        font.setPixelSize(std::max(10, plot_.height() / 8));
        p.setFont(font);
        p.setPen(QColor(0xDE, 0xDE, 0xDE));
        p.drawText(plot_, Qt::AlignCenter | Qt::TextWordWrap, message_);
    }
}

void C2DPushGraph::drawLabels(QPainter& p) {
    const QFontMetrics fm(p.font());
    // Top and bottom labels 30 and 18 pixels wide give a column of 36, which puts the axis at 42.
    const int column =
        std::max(fm.horizontalAdvance(topLabel_), fm.horizontalAdvance(bottomLabel_)) + 6;
    const int h = plot_.height();
    const int bottomH = fm.height();
    p.setPen(skin::toQColor(labelColour_));
    const int topW = fm.horizontalAdvance(topLabel_);
    p.drawText(QRect((column - topW) / 2, 2, topW, fm.height()), Qt::AlignLeft | Qt::AlignTop,
               topLabel_);
    // The three labels split the height left above the bottom label into quarters: a plot 215 high
    // with text 15 high puts them at 48, 98 and 148.
    for (int k = 1; k <= 3; ++k)
        p.drawText(QRect((column - topW) / 2, (h - bottomH) * k / 4 - 2, column, fm.height()),
                   Qt::AlignLeft | Qt::AlignTop, middleLabels_[size_t(k - 1)]);
    const int bottomW = fm.horizontalAdvance(bottomLabel_);
    p.drawText(QRect((column - bottomW) / 2, h - bottomH - 2, bottomW, fm.height()),
               Qt::AlignLeft | Qt::AlignTop, bottomLabel_);
    const int axis = column + 6;
    p.setPen(QPen(skin::toQColor(gridColour_), 2));
    p.drawLine(axis, 0, axis, h);
    // setLeft keeps the right edge, so the plot gets narrower, and clicks are then measured from
    // the axis too. Repeating it on the next paint gives the same edge while the labels stay the
    // same.
    plot_.setLeft(axis);
}

void C2DPushGraph::drawGrid(QPainter& p) {
    const int h = plot_.height();
    p.setPen(QPen(skin::toQColor(gridColour_), 1));
    const int right = plot_.left() + plot_.width();
    // Rows are counted up from the bottom, so a leftover part cell ends up at the top. SetGridSize
    // holds the step at 1 or more, without which this loop would not end.
    for (int y = h - 1; y >= 0; y -= gridSize_)
        p.drawLine(plot_.left(), y, right, y);
    for (int x = plot_.left() + gridOffset_; x < right; x += gridSize_)
        p.drawLine(x, 0, x, h);
}

// Takes a stored value, already counted from the minimum, not a raw one. For a plot with top 10
// and height 100 and a range of 0 to 100, 25 gives 110 - 25 = 85. The product is 64-bit because a
// height of 300 times 8000000 exceeds an int. An empty or reversed range gives the bottom row
// instead of a division by zero.
int C2DPushGraph::valueY(int v) const {
    const std::int64_t bottom = plot_.top() + plot_.height();
    const std::int64_t range = std::int64_t(maximum_) - minimum_;
    if (range <= 0) return int(bottom);
    return int(bottom - std::int64_t(plot_.height()) * v / range);
}

void C2DPushGraph::drawCurves(QPainter& p) {
    size_t n = 0;
    for (const auto& line : lines_)
        n = std::max(n, line->values.size());
    // Leaving here also keeps n - 1 below from wrapping around.
    if (n == 0) return;
    // Every line is drawn at the same length: short ones are held at their last value.
    for (auto& line : lines_) {
        // back() needs at least one element, so an empty line gets a value before it is stretched.
        if (line->values.empty()) line->values.push_back(minimum_);
        // The copies stay in the line: with lines of 5 and 3 values both hold 5 afterwards, and
        // the next push is appended behind the copies.
        line->values.resize(n, line->values.back());
    }
    const int left = plot_.left();
    const std::int64_t width = plot_.width();
    // The shown part of the series, drawn across the whole plot.
    const size_t first = std::min(n - 1, size_t(std::floor(viewFrom_ * double(n))));
    // 1000 values viewed from 0.25 to 0.5 give first 250 and count 250. The start is rounded down
    // and the end up, so samples cut by the edges are included, and SetView's from < to keeps the
    // subtraction from going negative.
    const size_t count =
        std::max<size_t>(1, std::min(n, size_t(std::ceil(viewTo_ * double(n)))) - first);
    n = count;
    for (const auto& line : lines_) {
        const QColor colour = skin::toQColor(line->colour);
        if (line->bars) {
            for (size_t i = 0; i < n; ++i) {
                const QRect bar(QPoint(left + int(i) * barStep_ + 1, valueY(line->values[i])),
                                QPoint(left + (int(i) + 1) * barStep_ - 1, plot_.height() - 1));
                p.fillRect(bar, colour);
                p.setPen(colour.lighter());
                p.drawRect(bar);
            }
            continue;
        }
        p.setPen(QPen(colour, 2, Qt::SolidLine));
        // Each pixel column draws the range of the values that fall in it, so a peak of one
        // sample among many per column is never lost; a line joins a column's first value to
        // the last value of the column before.
        const std::span<const int> values(line->values.data() + first, count);
        QPoint at(left, valueY(values[0]));
        for (size_t i = 0; i < n;) {
            // With 1000 values on 100 pixels, samples 0 to 9 share column 0; with 20 values they
            // stand 5 pixels apart.
            const std::int64_t x = width * std::int64_t(i) / std::int64_t(n);
            size_t end = i + 1;
            while (end < n && width * std::int64_t(end) / std::int64_t(n) == x)
                ++end;
            const auto [low, high] = std::minmax_element(values.begin() + std::ptrdiff_t(i),
                                                         values.begin() + std::ptrdiff_t(end));
            const int column = left + int(x);
            p.drawLine(at, QPoint(column, valueY(values[i])));
            if (*low != *high) p.drawLine(column, valueY(*high), column, valueY(*low));
            at = QPoint(column, valueY(values[end - 1]));
            // end is at least i + 1, so the loop moves on and the range searched above is not
            // empty.
            i = end;
        }
    }
}

// Leaves viewFrom_ below viewTo_, which xAtFraction needs for its division. A reversed or empty
// span such as 0.8 to 0.3 becomes the whole series, and a non-finite end falls back to 0 or 1.
// Nothing is repainted here.
void C2DPushGraph::SetView(double from, double to) {
    from = std::clamp(std::isfinite(from) ? from : 0.0, 0.0, 1.0);
    to = std::clamp(std::isfinite(to) ? to : 1.0, 0.0, 1.0);
    if (to <= from) from = 0, to = 1;
    viewFrom_ = from;
    viewTo_ = to;
}

// With a view of 0.25 to 0.75 and a plot starting at 10 and 200 wide, column 60 is a quarter
// across and gives 0.375. Columns outside the plot give the nearest end of the view.
double C2DPushGraph::fractionAtX(int x) const {
    const double w = std::max(1, plot_.width());
    return viewFrom_ + std::clamp((x - plot_.left()) / w, 0.0, 1.0) * (viewTo_ - viewFrom_);
}

// The inverse of fractionAtX, but without clamping: a fraction outside the view lands outside the
// plot, so the drawing methods test the view first.
int C2DPushGraph::xAtFraction(double fraction) const {
    return plot_.left() +
           int(std::lround((fraction - viewFrom_) / (viewTo_ - viewFrom_) * plot_.width()));
}

void C2DPushGraph::drawScale(QPainter& p) {
    if (scaleTop_.isEmpty() && scaleBottom_.isEmpty()) return;
    // Light enough that the curves stay in front.
    const QColor light(0xFF, 0xFF, 0xFF, 70);
    // scaleZero_ is a raw value, so it is shifted by the minimum as PushValue does before valueY
    // can place it.
    const int y = valueY(scaleZero_ - minimum_);
    p.setPen(QPen(light, 1, Qt::DashLine));
    p.drawLine(plot_.left(), y, plot_.left() + plot_.width(), y);
    QFont font = font_;
    font.setPixelSize(std::max(9, std::min(12, plot_.height() / 10)));
    p.setFont(font);
    p.setPen(QColor(0xFF, 0xFF, 0xFF, 130));
    const QRect inside = plot_.adjusted(3, 1, -3, -1);
    p.drawText(inside, Qt::AlignLeft | Qt::AlignTop, scaleTop_);
    p.drawText(inside, Qt::AlignLeft | Qt::AlignBottom, scaleBottom_);
    p.drawText(QRect(inside.left(), y - 14, inside.width(), 13), Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("0"));
}

void C2DPushGraph::drawMarks(QPainter& p) {
    if (marks_.empty()) return;
    QColor band = markColour_;
    band.setAlpha(70);
    const int top = plot_.top(), bottom = plot_.top() + plot_.height();
    for (double m : marks_) {
        // A mark beyond the series is moved to its end, so 1.2 is drawn at 1.0; only marks outside
        // the current view are skipped.
        m = std::clamp(m, 0.0, 1.0);
        if (m < viewFrom_ || m > viewTo_) continue;
        const int x = xAtFraction(m);
        p.fillRect(QRect(x - 3, top, 7, plot_.height()), band);
        p.setPen(QPen(markColour_, 2));
        p.drawLine(x, top, x, bottom);
    }
}

void C2DPushGraph::drawBoundaries(QPainter& p) {
    const int top = plot_.top(), bottom = plot_.top() + plot_.height();
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1, Qt::DashLine));
    for (double b : boundaries_) {
        b = std::clamp(b, 0.0, 1.0);
        if (b < viewFrom_ || b > viewTo_) continue;
        const int x = xAtFraction(b);
        p.drawLine(x, top, x, bottom);
    }
}

void C2DPushGraph::drawCursor(QPainter& p) {
    // The percentage refers to the whole series, so a zoomed view can leave the cursor line out
    // while the three values are still printed.
    const double at = cursorPos_ / 100.0;
    if (at >= viewFrom_ && at <= viewTo_) {
        const int x = xAtFraction(at);
        p.setPen(QPen(skin::toQColor(kCursorColour), 1));
        p.drawLine(x, plot_.top(), x, plot_.top() + plot_.height());
    }
    for (size_t i = 0; i < 3; ++i) {
        const QString text = QString::asprintf("%.2f", double(cursorValues_[i]));
        // A value wider than its rectangle is drawn smaller rather than cut off.
        QFont font = font_;
        const int width = QFontMetrics(font).horizontalAdvance(text);
        if (width > valueRects_[i].width() && valueRects_[i].width() > 0) {
            // Text 60 pixels wide in a box of 40 turns a 15 pixel font into 10 pixels.
            const double scale = double(valueRects_[i].width()) / width;
            // pixelSize() is -1 for a font sized in points, so such a font is scaled through its
            // point size.
            if (font.pixelSize() > 0)
                font.setPixelSize(std::max(6, int(font.pixelSize() * scale)));
            else
                font.setPointSizeF(std::max(4.0, font.pointSizeF() * scale));
        }
        p.setFont(font);
        p.setPen(skin::toQColor(valueColours_[i]));
        p.drawText(valueRects_[i], Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void C2DPushGraph::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && plot_.contains(at) && plot_.width() > 0) {
        // The position is sent in ten-thousandths of the whole series, zoomed or not: the middle
        // of a view from 0 to 0.5 gives 2500.
        const auto place = std::int64_t(fractionAtX(at.x()) * 10000);
        platform::sendGraphSeek(platform::mainViewWindow, int(place));
    }
    QWidget::mousePressEvent(event);
}

// The first press of the double click has already sent its seek by the time this runs.
void C2DPushGraph::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetView(0, 1);
        UpdateGraph();
    }
}

void C2DPushGraph::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units; a smaller turn gives 0 and is left to the base class.
    const int steps = event->angleDelta().y() / 120;
    const QPoint at = event->position().toPoint();
    if (steps == 0 || !plot_.contains(at)) return QWidget::wheelEvent(event);
    // Zooms in (wheel away) or out around the moment under the pointer, which stays put.
    size_t n = 0;
    for (const auto& line : lines_)
        n = std::max(n, line->values.size());
    // 1000 samples allow a span down to 0.02; with 20 or fewer the limit is 1, so the view stays
    // whole.
    const double narrowest = n > 0 ? std::min(1.0, kNarrowestSamples / double(n)) : 1.0;
    const double pointer = fractionAtX(at.x());
    const double share =
        std::clamp(double(at.x() - plot_.left()) / std::max(1, plot_.width()), 0.0, 1.0);
    const double span = std::clamp((viewTo_ - viewFrom_) * std::pow(0.8, steps), narrowest, 1.0);
    // From the whole view with the pointer in the middle, one notch gives a span of 0.8 from 0.1
    // to 0.9, and 0.5 stays in the middle. Near an end the clamp slides the span back inside the
    // series, and the moment may then shift.
    const double from = std::clamp(pointer - share * span, 0.0, 1.0 - span);
    SetView(from, from + span);
    UpdateGraph();
    event->accept();
}

} // namespace kv::views
