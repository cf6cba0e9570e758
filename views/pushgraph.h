// The multi-line push graph: value series pushed one at a time and drawn double-buffered over
// the whole plot width, with a cursor line and three values printed at the cursor.
#pragma once

#include "skin/controls/painter.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv::views {

// One curve of the graph.
struct PushGraphLine {
    skin::ColorRef colour = 0;
    int id = 0;
    std::uint8_t bars = 0;   // 1: drawn as bars (never used by the viewer)
    std::vector<int> values; // pushed values, already shifted by offset − minimum
};

class C2DPushGraph : public QWidget {
public:
    explicit C2DPushGraph(QWidget* parent = nullptr);
    ~C2DPushGraph() override;

    bool AddLine(int id, skin::ColorRef colour);
    // Removes every line with that id.
    void RemoveLine(int id);
    // Clamps value into [minimum, maximum] and appends value + offset − minimum to the last line
    // with that id; false when no line has it.
    bool PushValue(int value, int id);
    // Repaints at once.
    void UpdateGraph();

    // The lines in the order added (for tests and the sensor panel).
    const std::vector<std::unique_ptr<PushGraphLine>>& Lines() const { return lines_; }
    const PushGraphLine* Line(int id) const;

    void setLabelTexts(const QString& top, const QString& bottom) {
        topLabel_ = top;
        bottomLabel_ = bottom;
    }
    void setMiddleLabels(const QString& quarter, const QString& half, const QString& threeQuarter) {
        middleLabels_ = {quarter, half, threeQuarter};
    }
    void setLabelColor(skin::ColorRef c) { labelColour_ = c; }
    void setBGColor(skin::ColorRef c) { bgColour_ = c; }
    void setGridColor(skin::ColorRef c) { gridColour_ = c; }
    void SetGridSize(int pixels) { gridSize_ = pixels > 0 ? pixels : 1; }
    void setGridOffset(int pixels) { gridOffset_ = pixels; }
    void setBarsStep(int pixels) { barStep_ = pixels; }
    void setMaxPeek(int maximum) { maximum_ = maximum; }
    void setMinPeek(int minimum) { minimum_ = minimum; }
    void setPeekOffset(int offset) { offset_ = offset; }
    void showLabels(bool on) { showLabels_ = on; }
    void showGrid(bool on) { showGrid_ = on; }
    void setBGImage(const QImage& image) { bgImage_ = image; }
    void setTextFont(const QFont& font) { font_ = font; }
    void setPlotRect(const QRect& r) { plot_ = r; }
    void setCursorPos(int percent) { cursorPos_ = percent; }
    void setCursorValues(float a, float b, float c) { cursorValues_ = {a, b, c}; }
    // Event marks as fractions 0..1 of the plot width, drawn as lines across the plot.
    void SetMarks(std::vector<double> fractions, const QColor& colour) {
        marks_ = std::move(fractions);
        markColour_ = colour;
    }
    const std::vector<double>& Marks() const { return marks_; }
    // Where one recording ends and the next begins, as fractions 0..1 of the plot width, drawn
    // as thin dashed lines across the plot.
    void SetBoundaries(std::vector<double> fractions) { boundaries_ = std::move(fractions); }
    const std::vector<double>& Boundaries() const { return boundaries_; }
    // A light scale: a line at the value `zero` and the two texts at the top and bottom of the
    // plot (the range's ends in the values' unit). No scale while the texts are empty.
    void setScale(int zero, const QString& top, const QString& bottom) {
        scaleZero_ = zero;
        scaleTop_ = top;
        scaleBottom_ = bottom;
    }
    // The part of the series the plot shows, as fractions 0..1 of it; the whole by default.
    // The wheel zooms it around the pointer, a double click shows the whole again.
    void SetView(double from, double to);
    double viewFrom() const { return viewFrom_; }
    double viewTo() const { return viewTo_; }
    // The fraction of the series shown at plot column x, and the column of a fraction.
    double fractionAtX(int x) const;
    int xAtFraction(double fraction) const;

    // A text drawn in the middle of the plot (a graph without samples says why); empty: none.
    void SetMessage(const QString& text) { message_ = text; }
    const QString& Message() const { return message_; }
    // Where value `index` (0..2) is printed: at the left, centred vertically.
    void setValueRect(int index, const QRect& r) {
        if (index >= 0 && index < 3) valueRects_[size_t(index)] = r;
    }
    void setValueColor(int index, skin::ColorRef c) {
        if (index >= 0 && index < 3) valueColours_[size_t(index)] = c;
    }

    int maxPeek() const { return maximum_; }
    int minPeek() const { return minimum_; }
    int CursorPos() const { return cursorPos_; }
    std::array<float, 3> cursorValues() const { return cursorValues_; }
    QRect plotRect() const { return plot_; }

    // Paints the whole graph onto target at the client size: what a paint copies to the
    // window. Lines are padded to equal length here.
    void Render(QPaintDevice* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void drawLabels(QPainter& p);
    void drawGrid(QPainter& p);
    void drawCurves(QPainter& p);
    void drawScale(QPainter& p);
    void drawMarks(QPainter& p);
    void drawBoundaries(QPainter& p);
    void drawCursor(QPainter& p);
    int valueY(int v) const;

    std::vector<std::unique_ptr<PushGraphLine>> lines_;
    QImage bgImage_;
    QString topLabel_ = QStringLiteral("100%"), bottomLabel_ = QStringLiteral("0%");
    std::array<QString, 3> middleLabels_;
    skin::ColorRef labelColour_ = 0x00FFFF; // RGB 255, 255, 0
    skin::ColorRef bgColour_ = 0x000000;
    skin::ColorRef gridColour_ = 0x009600; // RGB 0, 150, 0
    int gridSize_ = 15;
    int gridOffset_ = 0;
    int barStep_ = 2;
    int maximum_ = 100, minimum_ = 0;
    int offset_ = 0;
    bool showLabels_ = true, showGrid_ = true;
    QFont font_;
    QRect plot_;
    int cursorPos_ = 0; // percent of the plot width
    std::array<float, 3> cursorValues_{};
    std::array<QRect, 3> valueRects_;
    std::array<skin::ColorRef, 3> valueColours_ = {0x00FF00, 0x0000FF,
                                                   0xFF0000}; // green, red, blue
    std::vector<double> marks_;
    std::vector<double> boundaries_;
    QString message_;
    int scaleZero_ = 0;
    QString scaleTop_, scaleBottom_;
    double viewFrom_ = 0, viewTo_ = 1; // the shown part of the series
    QColor markColour_;
};

} // namespace kv::views
