// The multi-line push graph.
#include "views/pushgraph.h"

#include "platform/messages.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kv::views {

namespace {
constexpr skin::ColorRef kCursorColour = 0x7D7D7D; // RGB 125, 125, 125

QFont defaultFont() {
    // Arial of height 15: 15 pixels from the top of the highest glyph to the bottom of the lowest.
    QFont font(QStringLiteral("Arial"));
    int px = 15;
    font.setPixelSize(px);
    while (px > 8 && QFontMetrics(font).height() > 15)
        font.setPixelSize(--px);
    return font;
}
} // namespace

C2DPushGraph::C2DPushGraph(QWidget* parent) : QWidget(parent), font_(defaultFont()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

C2DPushGraph::~C2DPushGraph() = default;

bool C2DPushGraph::AddLine(int id, skin::ColorRef colour) {
    auto line = std::make_unique<PushGraphLine>();
    line->id = id;
    line->colour = colour;
    lines_.push_back(std::move(line));
    return true;
}

void C2DPushGraph::RemoveLine(int id) {
    for (size_t i = lines_.size(); i-- > 0;)
        if (lines_[i]->id == id) lines_.erase(lines_.begin() + std::ptrdiff_t(i));
}

const PushGraphLine* C2DPushGraph::Line(int id) const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if ((*it)->id == id) return it->get();
    return nullptr;
}

bool C2DPushGraph::PushValue(int value, int id) {
    auto* line = const_cast<PushGraphLine*>(Line(id));
    if (!line) return false;
    value = std::clamp(value, minimum_, std::max(minimum_, maximum_));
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
    if (showLabels_) DrawLabels(p);
    if (showGrid_) DrawGrid(p);
    // The marks lie under the curves: a mark stands at a jolt, and over it would hide the peak.
    DrawMarks(p);
    DrawCurves(p);
    DrawCursor(p);
    if (!message_.isEmpty()) {
        QFont font = font_;
        font.setPixelSize(std::max(10, plot_.height() / 8));
        p.setFont(font);
        p.setPen(QColor(0xDE, 0xDE, 0xDE));
        p.drawText(plot_, Qt::AlignCenter | Qt::TextWordWrap, message_);
    }
}

void C2DPushGraph::DrawLabels(QPainter& p) {
    const QFontMetrics fm(p.font());
    const int column =
        std::max(fm.horizontalAdvance(topLabel_), fm.horizontalAdvance(bottomLabel_)) + 6;
    const int h = plot_.height();
    const int bottomH = fm.height();
    p.setPen(skin::toQColor(labelColour_));
    const int topW = fm.horizontalAdvance(topLabel_);
    p.drawText(QRect((column - topW) / 2, 2, topW, fm.height()), Qt::AlignLeft | Qt::AlignTop,
               topLabel_);
    for (int k = 1; k <= 3; ++k)
        p.drawText(QRect((column - topW) / 2, (h - bottomH) * k / 4 - 2, column, fm.height()),
                   Qt::AlignLeft | Qt::AlignTop, middleLabels_[size_t(k - 1)]);
    const int bottomW = fm.horizontalAdvance(bottomLabel_);
    p.drawText(QRect((column - bottomW) / 2, h - bottomH - 2, bottomW, fm.height()),
               Qt::AlignLeft | Qt::AlignTop, bottomLabel_);
    const int axis = column + 6;
    p.setPen(QPen(skin::toQColor(gridColour_), 2));
    p.drawLine(axis, 0, axis, h);
    plot_.setLeft(axis);
}

void C2DPushGraph::DrawGrid(QPainter& p) {
    const int h = plot_.height();
    p.setPen(QPen(skin::toQColor(gridColour_), 1));
    const int right = plot_.left() + plot_.width();
    for (int y = h - 1; y >= 0; y -= gridSize_)
        p.drawLine(plot_.left(), y, right, y);
    for (int x = plot_.left() + gridOffset_; x < right; x += gridSize_)
        p.drawLine(x, 0, x, h);
}

int C2DPushGraph::ValueY(int v) const {
    const std::int64_t bottom = plot_.top() + plot_.height();
    const std::int64_t range = std::int64_t(maximum_) - minimum_;
    if (range <= 0) return int(bottom);
    return int(bottom - std::int64_t(plot_.height()) * v / range);
}

void C2DPushGraph::DrawCurves(QPainter& p) {
    size_t n = 0;
    for (const auto& line : lines_)
        n = std::max(n, line->values.size());
    if (n == 0) return;
    // Every line is drawn at the same length: short ones are held at their last value.
    for (auto& line : lines_) {
        if (line->values.empty()) line->values.push_back(minimum_);
        line->values.resize(n, line->values.back());
    }
    const int left = plot_.left();
    const std::int64_t width = plot_.width();
    for (const auto& line : lines_) {
        const QColor colour = skin::toQColor(line->colour);
        if (line->bars) {
            for (size_t i = 0; i < n; ++i) {
                const QRect bar(QPoint(left + int(i) * barStep_ + 1, ValueY(line->values[i])),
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
        const std::vector<int>& values = line->values;
        QPoint at(left, ValueY(values[0]));
        for (size_t i = 0; i < n;) {
            const std::int64_t x = width * std::int64_t(i) / std::int64_t(n);
            size_t end = i + 1;
            while (end < n && width * std::int64_t(end) / std::int64_t(n) == x)
                ++end;
            const auto [low, high] = std::minmax_element(values.begin() + std::ptrdiff_t(i),
                                                         values.begin() + std::ptrdiff_t(end));
            const int column = left + int(x);
            p.drawLine(at, QPoint(column, ValueY(values[i])));
            if (*low != *high) p.drawLine(column, ValueY(*high), column, ValueY(*low));
            at = QPoint(column, ValueY(values[end - 1]));
            i = end;
        }
    }
}

void C2DPushGraph::DrawMarks(QPainter& p) {
    if (marks_.empty()) return;
    QColor band = markColour_;
    band.setAlpha(70);
    const int top = plot_.top(), bottom = plot_.top() + plot_.height();
    for (double m : marks_) {
        const int x = plot_.left() + int(double(plot_.width()) * std::clamp(m, 0.0, 1.0));
        p.fillRect(QRect(x - 3, top, 7, plot_.height()), band);
        p.setPen(QPen(markColour_, 2));
        p.drawLine(x, top, x, bottom);
    }
}

void C2DPushGraph::DrawCursor(QPainter& p) {
    const int x = plot_.left() + int(std::int64_t(plot_.width()) * cursorPos_ / 100);
    p.setPen(QPen(skin::toQColor(kCursorColour), 1));
    p.drawLine(x, plot_.top(), x, plot_.top() + plot_.height());
    for (size_t i = 0; i < 3; ++i) {
        const QString text = QString::asprintf("%.2f", double(cursorValues_[i]));
        // A value wider than its rectangle is drawn smaller rather than cut off.
        QFont font = font_;
        const int width = QFontMetrics(font).horizontalAdvance(text);
        if (width > valueRects_[i].width() && valueRects_[i].width() > 0) {
            const double scale = double(valueRects_[i].width()) / width;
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
        const auto place = std::int64_t(at.x() - plot_.left()) * 10000 / plot_.width();
        platform::sendGraphSeek(platform::mainViewWindow, int(place));
    }
    QWidget::mousePressEvent(event);
}

} // namespace kv::views
