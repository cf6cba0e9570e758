// The skinned report list with its header and its own vertical and horizontal scrollbars.
#pragma once

#include "platform/timers.h"
#include "skin/controls/basewnd.h"

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>

#include <array>
#include <functional>

namespace kv::skin {

class CSkinListCtrl;

// Row and background colours of the list.
namespace listcolour {
inline constexpr ColorRef Background = 0x2C2630;   // RGB (48, 38, 44)
inline constexpr ColorRef SelectedText = 0xE5E5E5; // RGB (229, 229, 229)
inline constexpr ColorRef SelectedBack = 0xA57B73; // RGB (115, 123, 165)
inline constexpr ColorRef MarkedText = 0x000000;
inline constexpr ColorRef MarkedBack = 0xEAD999;    // RGB (153, 217, 234)
inline constexpr ColorRef HeaderText = 0xC3C3C3;    // RGB (195, 195, 195)
inline constexpr ColorRef VerticalBar = 0x6B524A;   // RGB (74, 82, 107)
inline constexpr ColorRef HorizontalBar = 0x76554C; // RGB (76, 85, 118)
inline constexpr ColorRef GridLine = 0x6B524A;      // the vertical bar's colour
} // namespace listcolour

// Extended list styles: grid lines between rows and columns, header drag and drop, full-row
// selection (rows are always selected whole).
namespace liststyle {
inline constexpr unsigned GridLines = 0x1, HeaderDragDrop = 0x10, FullRowSelect = 0x20;
}

// The list's header: skinned columns; a left press posts msg::HeaderClick, a right press
// msg::HeaderRightClick (the screen point) to mainViewWindow. Columns cannot be
// resized or moved by the user.
class CSkinHeaderCtrl : public QHeaderView {
public:
    explicit CSkinHeaderCtrl(QWidget* parent = nullptr);
    void SetImages(const QImage& start, const QImage& span, const QImage& end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage start_, span_, end_;
};

// One skinned scrollbar of the list; the two orientations share the behaviour and differ in
// bitmaps and colour. Arrows held repeat after 250 ms every 50 ms; a click on the track pages;
// the thumb can be dragged.
class CSkinScrollbar : public CBaseWnd {
public:
    static constexpr unsigned kDelayTimer = 1;  // 250 ms after an arrow press
    static constexpr unsigned kRepeatTimer = 2; // 50 ms while the arrow is held
    static constexpr unsigned kDragTimer = 3;   // zero delay: scroll after the mouse message
    static constexpr int kDelayMs = 250;
    static constexpr int kRepeatMs = 50;

    CSkinScrollbar(Qt::Orientation orientation, QWidget* parent);
    ~CSkinScrollbar() override;

    void setList(CSkinListCtrl* list);
    // Bitmaps along the bar: the cap before the first arrow (vertical top), the first arrow
    // (up / left), the span, the second arrow (down / right), the end cap (vertical bottom) and the
    // thumb.
    void SetImages(const QImage& startCap, const QImage& firstArrow, const QImage& span,
                   const QImage& secondArrow, const QImage& endCap, const QImage& thumb);
    // Recomputes the thumb from the list's scroll position and repaints.
    void updateBar();

    Qt::Orientation orientation() const { return orientation_; }
    // Across-size the bar wants (the widest of its bitmaps).
    int thickness() const;
    // Thumb start along the bar, in client coordinates; -1 when the list cannot scroll.
    int thumbStart() const;
    QRect thumbRect() const;
    QRect firstArrowRect() const;
    QRect secondArrowRect() const;

protected:
    void Draw(QImage& surface) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void cancelMode() override;

private:
    int Along(QPoint p) const { return orientation_ == Qt::Vertical ? p.y() : p.x(); }
    int Length() const { return orientation_ == Qt::Vertical ? height() : width(); }
    static int alongSize(Qt::Orientation o, const QImage& image) {
        return image.isNull() ? 0 : (o == Qt::Vertical ? image.height() : image.width());
    }
    int Size(size_t i) const { return alongSize(orientation_, images_[i]); }
    QRect alongRect(int start, int length) const;
    int Limit() const;
    int Position() const;
    double Ratio() const;
    void OnTimer(unsigned id);
    void Step(unsigned code);

    enum Image : size_t { StartCap, FirstArrow, Span, SecondArrow, EndCap, Thumb };
    Qt::Orientation orientation_;
    QPointer<CSkinListCtrl> list_;
    std::array<QImage, 6> images_;
    int thumbStart_ = 0;
    bool firstPressed_ = false;
    bool secondPressed_ = false;
    bool dragging_ = false;
    int dragTarget_ = 0; // scroll position the drag asks for
    platform::IdTimers timers_;
};

class CSkinVerticleScrollbar : public CSkinScrollbar {
public:
    explicit CSkinVerticleScrollbar(QWidget* parent = nullptr)
        : CSkinScrollbar(Qt::Vertical, parent) {}
    void SetImages(const QImage& top, const QImage& bottom, const QImage& upArrow,
                   const QImage& downArrow, const QImage& span, const QImage& thumb) {
        CSkinScrollbar::SetImages(top, upArrow, span, downArrow, bottom, thumb);
    }
};

class CSkinHorizontalScrollbar : public CSkinScrollbar {
public:
    explicit CSkinHorizontalScrollbar(QWidget* parent = nullptr)
        : CSkinScrollbar(Qt::Horizontal, parent) {}
    void SetImages(const QImage& leftArrow, const QImage& rightArrow, const QImage& thumb,
                   const QImage& span) {
        CSkinScrollbar::SetImages({}, leftArrow, span, rightArrow, {}, thumb);
    }
};

// The report list: rows drawn in the skin's colours (selected and marked rows), the native
// scrollbars replaced by skinned ones beside it, Ctrl+A selects all, dropped files announced.
class CSkinListCtrl : public QTreeWidget {
public:
    explicit CSkinListCtrl(QWidget* parent = nullptr, int controlId = 0);
    ~CSkinListCtrl() override;

    // Creates both skinned bars beside the list, in the list's parent; markedRow tells which
    // row the owner marks (-1 for none).
    void Init(std::function<int()> markedRow);
    // The thirteen "list" bitmaps: header start, span, end; horizontal left arrow, right
    // arrow, thumb, span; vertical top, bottom, up arrow, down arrow, span, thumb.
    void SetImages(const std::array<QImage, 13>& images);
    // The bitmaps of a "list" skin item.
    void SetImages(const SkinImageSet& set) {
        std::array<QImage, 13> images;
        for (int i = 0; i < 13; ++i)
            images[size_t(i)] = imageOf(set[i]);
        SetImages(images);
    }
    // Shrinks the list so the bars fit beside and under it and places them.
    void RepositionBars();

    int ControlId() const { return controlId_; }
    // liststyle flags; grid lines are drawn while GridLines is set.
    void setExtendedStyle(unsigned style) {
        extendedStyle_ = style;
        viewport()->update();
    }
    unsigned extendedStyle() const { return extendedStyle_; }
    int MarkedRow() const { return markedRow_ ? markedRow_() : -1; }
    // Whether an index lies in the marked row: by default a top-level row whose number is
    // MarkedRow(); an owner whose rows nest under headers answers it itself.
    void SetMarkedTest(std::function<bool(const QModelIndex&)> test) {
        markedTest_ = std::move(test);
    }
    bool IsMarked(const QModelIndex& index) const {
        return markedTest_ ? markedTest_(index)
                           : !index.parent().isValid() && index.row() == MarkedRow();
    }
    CSkinHeaderCtrl* Header() const { return header_; }
    CSkinVerticleScrollbar* verticalBar() const { return vbar_; }
    CSkinHorizontalScrollbar* horizontalBar() const { return hbar_; }

    // Scrolls by one of the platform's scroll codes (0/1 line, 2/3 page) or by n rows / pixels.
    void scrollBy(Qt::Orientation orientation, unsigned code);
    void scrollLines(Qt::Orientation orientation, int n);
    void updateBars();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int controlId_;
    unsigned extendedStyle_ = 0;
    std::function<int()> markedRow_;
    std::function<bool(const QModelIndex&)> markedTest_;
    CSkinHeaderCtrl* header_;
    QPointer<CSkinVerticleScrollbar> vbar_;
    QPointer<CSkinHorizontalScrollbar> hbar_;
};

} // namespace kv::skin
