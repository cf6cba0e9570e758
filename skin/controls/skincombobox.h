// The skinned drop-down list box with its owner-drawn items.
#pragma once

#include "skin/controls/painter.h"

#include <QComboBox>
#include <QListView>

#include <array>

namespace kv::skin {

class CSkinComboBox;

// The drop-down part: one solid colour with the skin's list border bitmaps.
class CSkinListBox : public QListView {
public:
    explicit CSkinListBox(CSkinComboBox* combo);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CSkinComboBox* combo_;
};

class CSkinComboBox : public QComboBox {
public:
    explicit CSkinComboBox(QWidget* parent = nullptr, int controlId = 0);
    ~CSkinComboBox() override;

    // combo_left, combo_center, combo_right, list_top, list_left, list_right, list_bottom.
    void SetImages(const std::array<QImage, 7>& images);
    // The bitmaps of a "combobox" skin item.
    void SetImages(const SkinImageSet& set) {
        std::array<QImage, 7> images;
        for (int i = 0; i < 7; ++i)
            images[size_t(i)] = imageOf(set[i]);
        SetImages(images);
    }
    void setHighlightColours(ColorRef background, ColorRef foreground);
    void setNormalColours(ColorRef background, ColorRef foreground);

    ColorRef highlightBackground() const { return highlightBg_; }
    ColorRef highlightForeground() const { return highlightFg_; }
    ColorRef normalBackground() const { return normalBg_; }
    ColorRef normalForeground() const { return normalFg_; }
    const QImage& Image(size_t i) const { return images_[i]; }
    int ControlId() const { return controlId_; }
    CSkinListBox* listBox() const { return listBox_; }
    // Left inset of the text of the field and of every item (list_left width + 5, or combo_left's
    // for the field).
    int itemTextInset() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::array<QImage, 7> images_;
    ColorRef highlightBg_ = 0, highlightFg_ = 0xFFFFFF, normalBg_ = 0xFFFFFF, normalFg_ = 0;
    int controlId_;
    CSkinListBox* listBox_;
};

} // namespace kv::skin
