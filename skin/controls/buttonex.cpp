// The skinned push button.
#include "skin/controls/buttonex.h"

#include <QBitmap>
#include <QEvent>
#include <QMouseEvent>
#include <QRegion>

namespace kv::skin {

// Draws a push button from one of four state bitmaps and reports clicks to the notify window as
// commands. SetImages or setResourceIds supplies the sources, from which Apply builds the drawn
// copies, the size and the window shape; new resource ids take effect only at the next Refresh.
// The state is worked out at each paint from the enabled, checked, pressed and hover flags. A
// click posts its command on release, while AutoRepeat also sends it from a timer during the
// press.
CButtonEx::CButtonEx(QWidget* parent, unsigned style, int controlId)
    : CBaseWnd(parent, style | basestyle::AskBackground | basestyle::TrackHover, controlId),
      timers_([this](unsigned id) { OnTimer(id); }) {}

CButtonEx::~CButtonEx() = default;

bool CButtonEx::SetImages(const QImage& normal, const QImage& hover, const QImage& press,
                          const QImage& disable, const QImage& mask, QRect source) {
    given_ = {normal, hover, press, disable, mask};
    source_ = source;
    Apply();
    return true;
}

void CButtonEx::Refresh() {
    Apply();
    update();
}

// Starts again from the untouched sources each time; adjusting images_ in place would lighten
// hover and darken press by another 20 steps at every Refresh.
void CButtonEx::Apply() {
    // The normal bitmap alone decides the source: when it is null, the other given bitmaps are
    // ignored and the resource paths are used.
    if (!given_[0].isNull()) {
        for (size_t i = 0; i < 5; ++i)
            images_[i] = MagentaToAlpha(given_[i]);
    } else {
        for (size_t i = 0; i < 5; ++i) {
            images_[i] = {};
            if (resourceIds_[i].isEmpty()) continue;
            QImage loaded(resourceIds_[i]);
            if (loaded.isNull())
                KV_SKIN_TRACE(QStringLiteral("Fail LoadImage:%1").arg(resourceIds_[i]));
            images_[i] = MagentaToAlpha(loaded);
        }
    }
    if (Style() & buttonstyle::Tint) {
        const int hue = baseHue();
        for (size_t i = 0; i < 4; ++i)
            CPainter::Tint(images_[i], hue);
    }
    if (Style() & buttonstyle::Luminance) {
        // States count from 1 and images from 0, so Hover (2) is images_[1] and Press (3) is
        // images_[2].
        CPainter::AdjustLuminance(images_[Hover - 1], +20);
        CPainter::AdjustLuminance(images_[Press - 1], -20);
    }

    if (!source_.isEmpty())
        resize(source_.size());
    else if (!images_[0].isNull())
        resize(images_[0].size());

    const QImage& mask = images_[4];
    if ((Style() & buttonstyle::MaskShape) && !mask.isNull()) {
        // The shape is cut from the same part of the mask as the states are drawn from in their
        // bitmaps.
        const QRect part = source_.isEmpty() ? mask.rect() : source_.intersected(mask.rect());
        // Opaque pixels of the mask are the button; keyed (magenta) pixels are cut out.
        const QImage alpha = mask.copy(part).createAlphaMask();
        setMask(QBitmap::fromImage(alpha));
    } else if (Style() & buttonstyle::MaskShape) {
        clearMask();
    }
    update();
}

CButtonEx::State CButtonEx::currentState() const {
    if (!isEnabled()) return Disable;
    if ((Style() & buttonstyle::Toggle) && checked_) return Press;
    if (pressed_) return Press;
    if (hovering_) return Hover;
    return Normal;
}

void CButtonEx::Draw(QImage& surface) {
    if (images_[0].isNull()) return;
    const QImage& image = images_[size_t(currentState()) - 1];
    if (image.isNull()) return; // the background shows through
    CPainter painter(surface);
    painter.DrawTransparent(image, kMagenta, source_, QRect(QPoint(0, 0), size()));
}

void CButtonEx::SetChecked(bool on) {
    if (checked_ == on) return;
    checked_ = on;
    update();
}

void CButtonEx::mousePressEvent(QMouseEvent* event) {
    CBaseWnd::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && (Style() & buttonstyle::AutoRepeat))
        timers_.setTimer(kRepeatTimer, kRepeatDelayMs);
}

void CButtonEx::OnTimer(unsigned id) {
    if (id != kRepeatTimer) return;
    // Stopped before the command is sent, so a slow command is not overtaken by the next tick.
    // With a quick one, a held button sends at about 600, 1100 and 1600 ms.
    timers_.killTimer(kRepeatTimer);
    if (platform::MessageTarget* target = liveNotifyWindow())
        platform::sendCommand(target, ControlId());
    // The command may have disabled or hidden the button; repeat only while it is still held.
    if (pressed_) timers_.setTimer(kRepeatTimer, kRepeatIntervalMs);
}

void CButtonEx::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (Style() & buttonstyle::AutoRepeat) timers_.killTimer(kRepeatTimer);
        // Only a release over the button itself (inside its shape) is a click.
        const QPoint at = event->position().toPoint();
        const bool over = rect().contains(at) && (mask().isEmpty() || mask().contains(at));
        // pressed_ is already false if the button was disabled or hidden during the press, so such
        // a release is no click.
        if (pressed_ && over && notifyWindow()) {
            // Inverted before the command is posted, so its receiver reads the new value from
            // Checked().
            if (Style() & buttonstyle::Toggle) checked_ = !checked_;
            platform::postCommand(notifyWindow(), ControlId());
        }
    }
    CBaseWnd::mouseReleaseEvent(event);
}

void CButtonEx::cancelMode() {
    timers_.killTimer(kRepeatTimer);
    CBaseWnd::cancelMode();
}

void CButtonEx::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            timers_.killTimer(kRepeatTimer);
            pressed_ = false;
        }
        update();
    }
    CBaseWnd::changeEvent(event);
}

} // namespace kv::skin
