// The skinned report list, its header and its scrollbars.
#include "skin/controls/skinlistctrl.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kv::skin {

namespace {

// Draws a report list, its column header and a pair of scrollbars with the skin's bitmaps and
// colours, while Qt's own views keep the items, the selection and the scroll ranges. The list's
// hidden native scrollbars hold the real scroll position; each skinned bar reads range and value
// from them to place its thumb, and turns arrow clicks, track clicks and drags into scrollBy or
// scrollLines calls on the list. A change of the native value or range comes back through
// updateBars, which moves the thumbs. Init has to run before SetImages, because bars that don't
// exist yet are passed over when the bitmaps are handed out.
QFont listFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    return font;
}

// Paints each cell itself, so the style's own selection highlight never shows: selected rows
// in the selected colours, the owner's marked row in the marked colours.
class RowDelegate : public QStyledItemDelegate {
public:
    // The list is also the QObject parent, so it owns the delegate and list_ stays valid for the
    // delegate's lifetime.
    explicit RowDelegate(CSkinListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    // Only the DisplayRole text is drawn, with no icon, check box or BackgroundRole colour. Font
    // and metrics come from the option as passed in, so a font set on a single item has no effect
    // here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QColor back, text;
        bool fill = true;
        // Selection is tested first, so a row that is both selected and marked shows the selected
        // colours.
        if (option.state & QStyle::State_Selected) {
            back = toQColor(listcolour::SelectedBack);
            text = toQColor(listcolour::SelectedText);
        } else if (list_->IsMarked(index)) {
            back = toQColor(listcolour::MarkedBack);
            text = toQColor(listcolour::MarkedText);
        } else {
            // An ordinary row is not filled, which leaves the view's background showing. Its text
            // takes the item's ForegroundRole brush if there is one, else the palette's text
            // colour.
            fill = false;
            const QVariant fg = index.data(Qt::ForegroundRole);
            text = fg.canConvert<QBrush>() ? fg.value<QBrush>().color()
                                           : option.palette.color(QPalette::Text);
        }
        painter->save();
        if (fill) painter->fillRect(option.rect, back);
        const QVariant alignData = index.data(Qt::TextAlignmentRole);
        const int align =
            alignData.isValid() ? alignData.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
        // The 3 pixel margin on both sides also limits the elided text: a cell 100 pixels wide
        // leaves 94 for it.
        const QRect r = option.rect.adjusted(3, 0, -3, 0);
        painter->setFont(option.font);
        painter->setPen(text);
        const QString s = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, r.width());
        painter->drawText(r, align | Qt::AlignVCenter, s);
        if (list_->extendedStyle() & liststyle::GridLines) {
            // Along each cell's bottom and right edge, so rows and columns are ruled off.
            painter->setPen(toQColor(listcolour::GridLine));
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        }
        painter->restore();
    }

private:
    CSkinListCtrl* list_;
};

} // namespace

// ---- header ----

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsMovable(false);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setFont(listFont());
}

// The magenta key is turned into alpha once here, not at each paint. A header view paints on its
// viewport, so that is the widget to update.
void CSkinHeaderCtrl::SetImages(const QImage& start, const QImage& span, const QImage& end) {
    start_ = MagentaToAlpha(start);
    span_ = MagentaToAlpha(span);
    end_ = MagentaToAlpha(end);
    viewport()->update();
}

// Composes the whole header in an off-screen image and copies it to the viewport in one step, so
// half-drawn columns are not seen.
void CSkinHeaderCtrl::paintEvent(QPaintEvent*) {
    QWidget* vp = viewport();
    // An empty size would give a null image, on which no painter can work.
    if (vp->size().isEmpty()) return;
    QImage surface(vp->size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(toQColor(listcolour::Background));
    {
        // The inner block ends this painter before the finished surface is drawn to the window.
        CPainter p(surface);
        const int startW = start_.isNull() ? 0 : start_.width();
        const int endW = end_.isNull() ? 0 : end_.width();
        if (!span_.isNull())
            p.DrawTransparent(span_, kMagenta, {}, QRect(startW, 0, vp->width(), span_.height()));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(15);
        for (int visual = 0; visual < count(); ++visual) {
            // Walks the columns in display order, since the first one shown is drawn differently.
            // sectionViewportPosition takes the header's scroll offset into account, so the
            // bitmaps follow horizontal scrolling.
            const int logical = logicalIndex(visual);
            if (isSectionHidden(logical)) continue;
            const int left = sectionViewportPosition(logical);
            const int w = sectionSize(logical);
            const QRect col(left, 0, w, vp->height());
            if (visual == 0) {
                p.DrawOpaque(start_, left, 0);
            } else {
                p.DrawOpaque(start_, left - 1, 0); // divider between columns
                p.DrawOpaque(span_, left + 1, 0);
            }
            if (!span_.isNull() && w > 4)
                p.DrawTransparent(span_, kMagenta, {}, QRect(left + startW, 0, w - 4, 1));
            // The end bitmap is aligned to the column's right edge: a column at 100 that is 80
            // wide, with an end 6 wide, puts it at 174.
            p.DrawOpaque(end_, left + w - endW, 0);
            const QString text =
                model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
            p.DrawText(text, col.adjusted(2, 2, -2, -2),
                       textformat::EndEllipsis | textformat::NoPrefix | textformat::SingleLine |
                           textformat::Center | textformat::VCenter,
                       font, toQColor(listcolour::HeaderText));
        }
    }
    QPainter window(vp);
    window.drawImage(0, 0, surface);
}

// The click is posted to the main view window first, then passed to the base class whichever
// button it was.
void CSkinHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        platform::postHeaderClick(platform::mainViewWindow);
    } else if (event->button() == Qt::RightButton) {
        platform::postHeaderRightClick(platform::mainViewWindow, event->globalPosition().toPoint());
    }
    QHeaderView::mousePressEvent(event);
}

// ---- scrollbars ----

CSkinScrollbar::CSkinScrollbar(Qt::Orientation orientation, QWidget* parent)
    : CBaseWnd(parent, 0, 0xFFFF), orientation_(orientation),
      timers_([this](unsigned id) { OnTimer(id); }) {}

CSkinScrollbar::~CSkinScrollbar() = default;

void CSkinScrollbar::setList(CSkinListCtrl* list) {
    list_ = list;
    updateBar();
}

// Keeps the bitmaps in the order of the Image enum, which Size() and Draw() use as indexes. Their
// sizes also set the arrow areas and the thumb's travel, so the thumb is recomputed.
void CSkinScrollbar::SetImages(const QImage& startCap, const QImage& firstArrow, const QImage& span,
                               const QImage& secondArrow, const QImage& endCap,
                               const QImage& thumb) {
    images_ = {MagentaToAlpha(startCap),    MagentaToAlpha(firstArrow), MagentaToAlpha(span),
               MagentaToAlpha(secondArrow), MagentaToAlpha(endCap),     MagentaToAlpha(thumb)};
    updateBar();
}

// Returns 0 while no bitmap is set, in which case RepositionBars takes no room from the list for
// this bar.
int CSkinScrollbar::thickness() const {
    int t = 0;
    for (const QImage& image : images_)
        if (!image.isNull())
            t = std::max(t, orientation_ == Qt::Vertical ? image.width() : image.height());
    return t;
}

// Turns a start and length along the bar into a rectangle over its full breadth, so the hit tests
// need no case for each orientation.
QRect CSkinScrollbar::alongRect(int start, int length) const {
    return orientation_ == Qt::Vertical ? QRect(0, start, width(), length)
                                        : QRect(start, 0, length, height());
}

QRect CSkinScrollbar::firstArrowRect() const {
    return alongRect(Size(StartCap), Size(FirstArrow));
}

QRect CSkinScrollbar::secondArrowRect() const {
    return alongRect(Length() - Size(EndCap) - Size(SecondArrow), Size(SecondArrow));
}

// With nothing to scroll the rectangle is null and contains no point, so a press cannot start a
// drag.
QRect CSkinScrollbar::thumbRect() const {
    if (thumbStart() < 0) return {};
    return alongRect(thumbStart_, Size(Thumb));
}

// Number of steps the list can scroll: rows for the vertical bar, which scrolls per item, and
// pixels for the horizontal one.
int CSkinScrollbar::Limit() const {
    if (!list_) return 0;
    const QScrollBar* bar =
        orientation_ == Qt::Vertical ? list_->verticalScrollBar() : list_->horizontalScrollBar();
    return std::max(0, bar->maximum() - bar->minimum());
}

int CSkinScrollbar::Position() const {
    if (!list_) return 0;
    const QScrollBar* bar =
        orientation_ == Qt::Vertical ? list_->verticalScrollBar() : list_->horizontalScrollBar();
    return bar->value() - bar->minimum();
}

// Pixels of thumb travel for one scroll step. A bar 200 long with caps of 5, arrows of 15 and a
// thumb of 40 leaves 120 pixels; with a limit of 60 the ratio is 2. A zero limit returns 0 and
// avoids the division.
double CSkinScrollbar::Ratio() const {
    const int limit = Limit();
    if (limit <= 0) return 0;
    const int track = Length() - Size(Thumb) - Size(SecondArrow) - Size(EndCap) - Size(StartCap) -
                      Size(FirstArrow);
    return double(track) / limit;
}

// thumbStart_ holds a valid offset even when the list cannot scroll, so callers that need to know
// whether there is a thumb must ask here.
int CSkinScrollbar::thumbStart() const {
    return Limit() > 0 ? thumbStart_ : -1;
}

// With the bar measured in Ratio() and position 30, the thumb starts at 20 + 2 * 30 = 80, within
// the limits 20 and 140. The lower limit is applied last, so on a bar too short for its bitmaps
// the thumb stays just after the first arrow.
void CSkinScrollbar::updateBar() {
    // During a drag the mouse decides where the thumb is. The list's own scrolling calls back into
    // this method and would otherwise pull the thumb to the nearest whole step.
    if (!dragging_) {
        const int lowest = Size(StartCap) + Size(FirstArrow);
        const int highest = Length() - Size(Thumb) - Size(EndCap) - Size(SecondArrow);
        const int start = lowest + int(std::trunc(Ratio() * Position()));
        thumbStart_ = std::max(lowest, std::min(start, highest));
    }
    update();
}

void CSkinScrollbar::Draw(QImage& surface) {
    surface.fill(toQColor(orientation_ == Qt::Vertical ? listcolour::VerticalBar
                                                       : listcolour::HorizontalBar));
    CPainter p(surface);
    const bool vertical = orientation_ == Qt::Vertical;
    auto at = [&](int along) { return vertical ? QPoint(0, along) : QPoint(along, 0); };
    const int len = Length();
    const int spanFrom = Size(StartCap) + Size(FirstArrow);
    p.DrawOpaque(images_[StartCap], 0, 0);
    p.DrawOpaque(images_[FirstArrow], at(Size(StartCap)).x(), at(Size(StartCap)).y());
    if (!images_[Span].isNull()) {
        // The span runs from the first arrow to the far end of the bar; the second arrow and the
        // end cap are painted over it afterwards, so this order matters.
        const QRect dest = vertical ? QRect(0, spanFrom, images_[Span].width(), len - spanFrom)
                                    : QRect(spanFrom, 0, len - spanFrom, images_[Span].height());
        p.DrawTransparent(images_[Span], kMagenta, {}, dest);
    }
    const QPoint second = at(len - Size(EndCap) - Size(SecondArrow));
    p.DrawOpaque(images_[SecondArrow], second.x(), second.y());
    const QPoint end = at(len - Size(EndCap));
    p.DrawOpaque(images_[EndCap], end.x(), end.y());
    if (thumbStart() >= 0) {
        const QPoint thumb = at(thumbStart_);
        p.DrawOpaque(images_[Thumb], thumb.x(), thumb.y());
    }
}

void CSkinScrollbar::Step(unsigned code) {
    if (list_) list_->scrollBy(orientation_, code);
    updateBar();
}

// A press on an arrow doesn't scroll yet: the step comes from the repeat timer or from the
// release. A press on the bare track sets no flag, which is how the release recognises it.
void CSkinScrollbar::mousePressEvent(QMouseEvent* event) {
    CBaseWnd::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (thumbRect().contains(at)) {
        dragging_ = true;
    } else if (secondArrowRect().contains(at) && Size(SecondArrow) > 0) {
        secondPressed_ = true;
        timers_.setTimer(kDelayTimer, kDelayMs);
    } else if (firstArrowRect().contains(at) && Size(FirstArrow) > 0) {
        firstPressed_ = true;
        timers_.setTimer(kDelayTimer, kDelayMs);
    }
}

// Holding an arrow runs the delay timer once, then the repeat timer. The first repeat comes about
// 300 ms after the press (250 + 50), and a release over the arrow adds one more step.
void CSkinScrollbar::OnTimer(unsigned id) {
    if (id == kDelayTimer) {
        timers_.killTimer(kDelayTimer);
        timers_.setTimer(kRepeatTimer, kRepeatMs);
    } else if (id == kRepeatTimer) {
        if (firstPressed_) Step(scrollcode::LineUp);
        if (secondPressed_) Step(scrollcode::LineDown);
    } else if (id == kDragTimer) {
        timers_.killTimer(kDragTimer);
        // Scrolls by the difference to the current position, so a late call still lands on the
        // latest target that the drag has stored.
        if (list_) list_->scrollLines(orientation_, dragTarget_ - Position());
        update();
    }
}

void CSkinScrollbar::mouseMoveEvent(QMouseEvent* event) {
    CBaseWnd::mouseMoveEvent(event);
    if (!dragging_) return;
    const int lowest = Size(StartCap) + Size(FirstArrow);
    const int highest = Length() - Size(Thumb) - Size(EndCap) - Size(SecondArrow);
    // Centres the thumb on the cursor within its travel: with a thumb of 40, a cursor at 100 asks
    // for a start of 80.
    thumbStart_ =
        std::max(lowest, std::min(Along(event->position().toPoint()) - Size(Thumb) / 2, highest));
    const double ratio = Ratio();
    // The reverse of the calculation in updateBar: 60 pixels past the lowest start at a ratio of 2
    // is position 30. A ratio of zero or less has no usable travel and gives position 0.
    dragTarget_ = ratio > 0 ? int((thumbStart_ - lowest) / ratio) : 0;
    if (orientation_ == Qt::Vertical) {
        timers_.setTimer(kDragTimer, 0); // the list scrolls after this mouse message
    } else if (list_) {
        list_->scrollLines(orientation_, dragTarget_ - Position());
    }
    update();
}

// The drag timer is not stopped here, so a vertical scroll still waiting for it is carried out
// after the button is up.
void CSkinScrollbar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        timers_.killTimer(kDelayTimer);
        timers_.killTimer(kRepeatTimer);
        const QPoint at = event->position().toPoint();
        // The release must be over the same arrow that was pressed; sliding off it before letting
        // go drops this last step.
        if (firstPressed_ && firstArrowRect().contains(at)) {
            Step(scrollcode::LineUp);
        } else if (secondPressed_ && secondArrowRect().contains(at)) {
            Step(scrollcode::LineDown);
        } else if (!firstPressed_ && !secondPressed_ && !dragging_ && pressed_) {
            // A click on the track pages towards it.
            const bool beyond = Along(at) > thumbStart_;
            Step(beyond ? scrollcode::PageDown : scrollcode::PageUp);
        }
        // The flags are cleared before updateBar, which leaves the thumb alone while dragging_ is
        // set. The thumb then settles on the offset that matches the list's real position.
        firstPressed_ = secondPressed_ = dragging_ = false;
        updateBar();
    }
    CBaseWnd::mouseReleaseEvent(event);
}

// Ends a press without the final step or paging that a normal release would cause.
void CSkinScrollbar::cancelMode() {
    timers_.killTimer(kDelayTimer);
    timers_.killTimer(kRepeatTimer);
    firstPressed_ = secondPressed_ = dragging_ = false;
    CBaseWnd::cancelMode();
}

// ---- list ----

CSkinListCtrl::CSkinListCtrl(QWidget* parent, int controlId)
    : QTreeWidget(parent), controlId_(controlId), header_(new CSkinHeaderCtrl(this)) {
    setHeader(header_);
    setRootIsDecorated(false);
    // Lets the tree measure one row and use that height for the rest, so rows of differing heights
    // must not be added.
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Vertical positions count rows and horizontal ones pixels; scrollLines and the thumb drag
    // pass their amounts in these units.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The native bars are hidden but stay in use: they hold the range and position that the
    // skinned bars read and change.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RowDelegate(this));
    setFont(listFont());
    QPalette pal = palette();
    // Setting the three groups alike keeps the colours the same when the window loses focus or the
    // list is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, toQColor(listcolour::Background));
        pal.setColor(group, QPalette::Window, toQColor(listcolour::Background));
        pal.setColor(group, QPalette::Highlight, toQColor(listcolour::SelectedBack));
        pal.setColor(group, QPalette::HighlightedText, toQColor(listcolour::SelectedText));
    }
    setPalette(pal);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);

    auto update = [this] { updateBars(); };
    // The value signals cover scrolling from any source, and the range signals cover rows or
    // columns added, removed or resized.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, update);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, update);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, update);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, update);
}

// The bars are held by QPointer, so if the parent has already destroyed them the pointers are null
// and the deletes do nothing.
CSkinListCtrl::~CSkinListCtrl() {
    // The bars live in the list's parent; they go with the list.
    delete vbar_.data();
    delete hbar_.data();
}

// May be called again: existing bars are kept and only the marked-row function and the links are
// renewed.
void CSkinListCtrl::Init(std::function<int()> markedRow) {
    markedRow_ = std::move(markedRow);
    QWidget* host = parentWidget();
    if (!vbar_) vbar_ = new CSkinVerticleScrollbar(host);
    if (!hbar_) hbar_ = new CSkinHorizontalScrollbar(host);
    vbar_->setList(this);
    hbar_->setList(this);
    vbar_->setVisible(isVisibleTo(host));
    hbar_->setVisible(isVisibleTo(host));
}

void CSkinListCtrl::SetImages(const std::array<QImage, 13>& i) {
    header_->SetImages(i[0], i[1], i[2]);
    // These calls reach the orientation-specific overloads, whose parameters follow the order of
    // the thirteen bitmaps; they rearrange them for the base class.
    if (hbar_) hbar_->SetImages(i[3], i[4], i[5], i[6]);
    if (vbar_) vbar_->SetImages(i[7], i[8], i[9], i[10], i[11], i[12]);
    RepositionBars();
}

// The current geometry is taken as the room for list and bars together, so the list must have its
// full rectangle before each call. At 400 by 300 with bars 16 thick, the list becomes 384 by 284,
// the vertical bar is 300 high at x 384, and the horizontal bar is 385 wide below the list.
void CSkinListCtrl::RepositionBars() {
    if (!vbar_ || !hbar_) return;
    const int vw = vbar_->thickness();
    const int hh = hbar_->thickness();
    const QRect g = geometry();
    const QRect list(g.left(), g.top(), std::max(0, g.width() - vw), std::max(0, g.height() - hh));
    setGeometry(list);
    vbar_->setGeometry(list.left() + list.width(), list.top(), vw, list.height() + hh);
    hbar_->setGeometry(list.left(), list.top() + list.height(), list.width() + 1, hh);
    vbar_->raise();
    hbar_->raise();
    updateBars();
}

void CSkinListCtrl::updateBars() {
    if (vbar_) vbar_->updateBar();
    if (hbar_) hbar_->updateBar();
}

void CSkinListCtrl::scrollBy(Qt::Orientation orientation, unsigned code) {
    QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    switch (code) {
    case scrollcode::LineUp:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case scrollcode::LineDown:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case scrollcode::PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case scrollcode::PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    default:
        break;
    }
}

// The native bar clamps the value to its range, so an n that goes too far stops at the end.
void CSkinListCtrl::scrollLines(Qt::Orientation orientation, int n) {
    QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    bar->setValue(bar->value() + n);
}

void CSkinListCtrl::keyPressEvent(QKeyEvent* event) {
    updateBars();
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        // Repainting is held back while the selection changes and happens once when updates are
        // enabled again.
        setUpdatesEnabled(false);
        selectAll();
        setUpdatesEnabled(true);
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CSkinListCtrl::keyReleaseEvent(QKeyEvent* event) {
    updateBars();
    QTreeWidget::keyReleaseEvent(event);
}

void CSkinListCtrl::wheelEvent(QWheelEvent* event) {
    // The wheel moves the current row like the arrow keys, then scrolls as usual.
    const int dy = event->angleDelta().y();
    if (dy != 0) {
        // Goes straight to the base handler, bypassing this class's keyPressEvent. The row moves
        // by one per wheel event, whatever the size of the delta; a purely horizontal wheel leaves
        // it alone.
        QKeyEvent key(QEvent::KeyPress, dy < 0 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QTreeWidget::keyPressEvent(&key);
    }
    QTreeWidget::wheelEvent(event);
    updateBars();
}

// The bars are siblings of the list, not children, so Qt doesn't show or hide them with it.
void CSkinListCtrl::showEvent(QShowEvent* event) {
    QTreeWidget::showEvent(event);
    if (vbar_) vbar_->show();
    if (hbar_) hbar_->show();
}

void CSkinListCtrl::hideEvent(QHideEvent* event) {
    QTreeWidget::hideEvent(event);
    if (vbar_) vbar_->hide();
    if (hbar_) hbar_->hide();
}

// The three drag handlers replace the tree's own, which would treat a drop as item data to insert
// into the list.
void CSkinListCtrl::dragEnterEvent(QDragEnterEvent* event) {
    acceptPathDrag(event);
}
void CSkinListCtrl::dragMoveEvent(QDragMoveEvent* event) {
    acceptPathDrag(event);
}
void CSkinListCtrl::dropEvent(QDropEvent* event) {
    dropPaths(event);
}

} // namespace kv::skin
