// The skinned horizontal slider (position, volume, speed, settings values).
#pragma once

#include "skin/controls/basewnd.h"

#include <array>
#include <utility>
#include <vector>

namespace kv::skin {

class CSliderCtrlEx : public CBaseWnd {
public:
    explicit CSliderCtrlEx(QWidget* parent = nullptr, unsigned style = 0, int controlId = 0);
    ~CSliderCtrlEx() override;

    // Thumb normal, hover, press, disable and the blank track; when thumb normal is null the
    // five are loaded from the resource paths instead.
    void SetImages(const QImage& thumbNormal, const QImage& thumbHover, const QImage& thumbPress,
                   const QImage& thumbDisable, const QImage& blank);
    // The bitmaps of a "slider" skin item.
    void SetImages(const SkinImageSet& set) {
        SetImages(imageOf(set[0]), imageOf(set[1]), imageOf(set[2]), imageOf(set[3]),
                  imageOf(set[4]));
    }
    void setResourceIds(const std::array<QString, 5>& ids) { resourceIds_ = ids; }

    // Minimum 0, maximum max(max, 0); the position is pulled into the range.
    void SetRange(int max);
    int rangeMin() const { return min_; }
    int rangeMax() const { return max_; }
    // Sets the position within the range and repaints; sends nothing.
    void SetPos(int pos);
    int getPos() const { return pos_; }
    // Thumb insets into its bitmap and track margins, each left, top, right, bottom.
    void SetMetrics(int insetLeft, int insetTop, int insetRight, int insetBottom, int marginLeft,
                    int marginTop, int marginRight, int marginBottom);

    // Two marks along the track, as fractions 0..1 of the range (negative: no mark), drawn as
    // lines in the mark colour with the stretch between two marks tinted by it.
    void SetMarks(double first, double second);
    double firstMark() const { return marks_[0]; }
    double secondMark() const { return marks_[1]; }
    void setMarkColour(const QColor& colour);
    // Event marks along the track, as fractions 0..1 of the range, drawn as small pointers in
    // the mark colour above and below the thumb's path.
    void setEventMarks(std::vector<double> fractions);
    const std::vector<double>& EventMarks() const { return eventMarks_; }
    // The recordings a span of several holds, each as its start and end fractions 0..1 of the
    // range, in order: a line is drawn at each join and the gaps between them are shaded. Empty
    // (the default) for a span of one recording.
    void setStretches(std::vector<std::pair<double, double>> stretches);
    const std::vector<std::pair<double, double>>& Stretches() const { return stretches_; }

    // Geometry, in client coordinates.
    QRect thumbRect() const;
    int positionAt(int x) const;
    // Where the thumb's centre stands at a fraction 0..1 of the range.
    int xAtFraction(double fraction) const;
    bool overThumb() const { return overThumb_; }

protected:
    void Draw(QImage& surface) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void OnLeave() override;

private:
    void drawThumb(CPainter& painter, const QRect& thumb);
    void drawStretches(CPainter& painter);
    int halfThumb() const;
    int usableLength() const;
    void SendScroll(unsigned code);
    QPoint localPos(const QMouseEvent* event) const;

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    std::array<QImage, 5> images_; // thumb normal, hover, press, disable, blank
    std::array<QString, 5> resourceIds_;
    int inset_[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int margin_[4] = {0, 0, 0, 0}; // left, top, right, bottom
    bool overThumb_ = false;
    double marks_[2] = {-1, -1};
    std::vector<double> eventMarks_;
    std::vector<std::pair<double, double>> stretches_;
    QColor markColour_{255, 255, 255};
};

} // namespace kv::skin
