// The skinned push button: four state bitmaps, a mask shape, toggle and auto-repeat.
#pragma once

#include "platform/timers.h"
#include "skin/controls/basewnd.h"

#include <array>

namespace kv::skin {

namespace buttonstyle {
inline constexpr unsigned Tint = 0x20000; // recolour the state bitmaps with the base colour's hue
inline constexpr unsigned MaskShape =
    0x40000;                                // the window takes the mask's shape (magenta cut out)
inline constexpr unsigned Toggle = 0x80000; // each click inverts checked; checked draws pressed
inline constexpr unsigned Luminance = 0x100000;  // hover 20 steps lighter, press 20 steps darker
inline constexpr unsigned AutoRepeat = 0x200000; // repeat the command while held
} // namespace buttonstyle

class CButtonEx : public CBaseWnd {
public:
    enum State { Normal = 1, Hover = 2, Press = 3, Disable = 4 };
    static constexpr unsigned kRepeatTimer = 2;
    static constexpr int kRepeatDelayMs = 600;
    static constexpr int kRepeatIntervalMs = 500;

    // Flags 0x2 and 0x4 are always set.
    explicit CButtonEx(QWidget* parent = nullptr, unsigned style = 0, int controlId = 0);
    ~CButtonEx() override;

    // Takes the bitmaps (null images stay none) and applies them: recolouring by the style
    // flags on the button's own copies (the store's bitmaps are never changed), sizing to the
    // source rectangle or the normal bitmap, and the mask shape. Always true.
    bool SetImages(const QImage& normal, const QImage& hover, const QImage& press,
                   const QImage& disable, const QImage& mask, QRect source = {});
    // The bitmaps of a "button" skin item.
    bool SetImages(const SkinImageSet& set, QRect source = {}) {
        return SetImages(imageOf(set[0]), imageOf(set[1]), imageOf(set[2]), imageOf(set[3]),
                         imageOf(set[4]), source);
    }
    // Resource paths used by Refresh when no normal bitmap was given (Qt resources or files).
    void setResourceIds(const std::array<QString, 5>& ids) { resourceIds_ = ids; }
    void Refresh() override;

    void SetChecked(bool on);
    bool Checked() const { return checked_; }

    // The state drawn now.
    State currentState() const;
    // The bitmap drawn in a state, as applied (recoloured and keyed).
    const QImage& stateImage(State state) const { return images_[size_t(state) - 1]; }

protected:
    void Draw(QImage& surface) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void cancelMode() override;

private:
    void Apply();
    void OnTimer(unsigned id);

    std::array<QImage, 5> given_;  // as handed over: normal, hover, press, disable, mask
    std::array<QImage, 5> images_; // as drawn
    std::array<QString, 5> resourceIds_;
    QRect source_;
    bool checked_ = false;
    platform::IdTimers timers_;
};

} // namespace kv::skin
