// The skinned drop-down list box.
#include "skin/controls/skincombobox.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace kv::skin {

namespace {

// Paints a drop-down box and its list from seven bitmaps: the first three make up the closed box,
// the other four frame the list. The combo holds the bitmaps and colours; its list box and item
// delegate keep a pointer to it and read them at paint time, so they need no copies of their own.
// In the open list the delegate fills the rows first and the list box then lays the frame over
// them. The order of these names is the order SetImages expects.
enum : size_t { ComboLeft, ComboCenter, ComboRight, ListTop, ListLeft, ListRight, ListBottom };

QFont comboFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    return font;
}

// Used for the text of the closed box; the delegate passes Qt's own alignment flags for the rows.
constexpr unsigned kItemFormat = textformat::VCenter | textformat::SingleLine;

// Items in the combo's colours: the selected one in the highlight colours.
class ItemDelegate : public QStyledItemDelegate {
public:
    explicit ItemDelegate(CSkinComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        const QColor back =
            toQColor(selected ? combo_->highlightBackground() : combo_->normalBackground());
        const QColor text =
            toQColor(selected ? combo_->highlightForeground() : combo_->normalForeground());
        painter->save();
        painter->fillRect(option.rect, back);
        painter->setFont(comboFont());
        painter->setPen(text);
        const QRect r = option.rect.adjusted(combo_->itemTextInset(), 0, 0, 0);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 18));
        return s;
    }

private:
    CSkinComboBox* combo_;
};

} // namespace

CSkinListBox::CSkinListBox(CSkinComboBox* combo) : combo_(combo) {
    setFrameShape(QFrame::NoFrame);
    setFont(comboFont());
}

void CSkinListBox::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before QListView opens its own on the same viewport, hence the
        // block. The fill also colours the area below the last row.
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), toQColor(combo_->normalBackground()));
    }
    QListView::paintEvent(event); // the items, by the combo's delegate
    QPainter p(viewport());
    const QRect r = viewport()->rect();
    const QImage& left = combo_->Image(ListLeft);
    const QImage& right = combo_->Image(ListRight);
    const QImage& top = combo_->Image(ListTop);
    const QImage& bottom = combo_->Image(ListBottom);
    if (!left.isNull()) p.drawImage(QRect(0, 0, left.width(), r.height()), left);
    if (!right.isNull())
        p.drawImage(QRect(r.width() - right.width(), 0, right.width(), r.height()), right);
    // Top and bottom are drawn after the sides, so they cover the corners.
    if (!top.isNull()) p.drawImage(QRect(0, 0, r.width(), top.height()), top);
    if (!bottom.isNull())
        p.drawImage(QRect(0, r.height() - bottom.height(), r.width(), bottom.height()), bottom);
}

CSkinComboBox::CSkinComboBox(QWidget* parent, int controlId)
    : QComboBox(parent), controlId_(controlId) {
    setEditable(false);
    setFont(comboFont());
    listBox_ = new CSkinListBox(this);
    setView(listBox_);
    // QComboBox hands the delegate to its current view, so this has to follow setView.
    setItemDelegate(new ItemDelegate(this));
}

CSkinComboBox::~CSkinComboBox() = default;

void CSkinComboBox::SetImages(const std::array<QImage, 7>& images) {
    // Keyed once here, so that the paints do not have to key the bitmaps on every call.
    for (size_t i = 0; i < images.size(); ++i)
        images_[i] = MagentaToAlpha(images[i]);
    update();
}

void CSkinComboBox::setHighlightColours(ColorRef background, ColorRef foreground) {
    highlightBg_ = background;
    highlightFg_ = foreground;
    update();
}

void CSkinComboBox::setNormalColours(ColorRef background, ColorRef foreground) {
    normalBg_ = background;
    normalFg_ = foreground;
    update();
}

int CSkinComboBox::itemTextInset() const {
    // Clears the left frame, which is painted over the rows: a frame 4 wide gives 9, no frame
    // gives 5.
    return (images_[ListLeft].isNull() ? 0 : images_[ListLeft].width()) + 5;
}

void CSkinComboBox::paintEvent(QPaintEvent*) {
    if (size().isEmpty()) return;
    QImage surface(size(), QImage::Format_ARGB32_Premultiplied);
    // Pixels that the bitmaps and the text area leave uncovered stay transparent and show what is
    // behind the box.
    surface.fill(Qt::transparent);
    {
        CPainter p(surface);
        const QImage& left = images_[ComboLeft];
        const QImage& center = images_[ComboCenter];
        const QImage& right = images_[ComboRight];
        const int lw = left.isNull() ? 0 : left.width();
        const int rw = right.isNull() ? 0 : right.width();
        p.DrawOpaque(left, 0, 0);
        p.DrawOpaque(right, width() - rw, 0);
        // The centre is stretched across the gap between the ends: with a width of 120, a left end
        // of 6 and a right end of 20, it starts at 6 and is 94 wide.
        if (!center.isNull())
            p.DrawTransparent(center, kMagenta, {},
                              QRect(lw, 0, width() - lw - rw, center.height()));
        // Both corner points belong to the rectangle, hence the extra -1. At a height of 26 it
        // covers rows 3 to 17, leaving 8 rows below for the frame in the bitmaps.
        const QRect textArea(QPoint(lw, 3), QPoint(width() - rw - 1, height() - 8 - 1));
        p.painter().fillRect(textArea, toQColor(normalBg_));
        // Centred on the whole height: the filled area is shorter than a line of text.
        p.DrawText(currentText(), QRect(QPoint(lw + 5, 0), QPoint(width() - rw - 1, height() - 1)),
                   kItemFormat, font(), toQColor(normalFg_));
    }
    QPainter window(this);
    // Drawn in the default blending mode, unlike CBaseWnd's paint, because this surface can hold
    // transparent pixels.
    window.drawImage(0, 0, surface);
}

void CSkinComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    update();
}

void CSkinComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    update();
}

void CSkinComboBox::showPopup() {
    QComboBox::showPopup();
    update();
}

} // namespace kv::skin
