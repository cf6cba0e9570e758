// Bitmap operations every skinned control paints with, and the skin's colour conventions.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include "skin/resstorage.h"

namespace kv::skin {

// Colours as the skin and the callers give them: 0x00BBGGRR, red in the low byte.
using ColorRef = unsigned;
inline constexpr ColorRef kMagenta = 0xFF00FF; // the transparent colour of every skin bitmap

inline QColor toQColor(ColorRef c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline ColorRef toColorRef(QColor c) {
    return ColorRef(c.red()) | (ColorRef(c.green()) << 8) | (ColorRef(c.blue()) << 16);
}

// A skin handle as an image (null for none).
inline QImage imageOf(SkinBitmap bitmap) {
    return bitmap ? *bitmap : QImage();
}

// Text format flags as callers pass them (left 0, centre 0x1, right 0x2, top 0, vertical
// centre 0x4, bottom 0x8, single line 0x20, no prefix 0x800, end ellipsis 0x8000).
namespace textformat {
inline constexpr unsigned Center = 0x1;
inline constexpr unsigned Right = 0x2;
inline constexpr unsigned VCenter = 0x4;
inline constexpr unsigned Bottom = 0x8;
inline constexpr unsigned SingleLine = 0x20;
inline constexpr unsigned NoPrefix = 0x800;
inline constexpr unsigned EndEllipsis = 0x8000;
} // namespace textformat

// Paints on one off-screen surface for the length of one paint; owns nothing. "source" is a
// rectangle of the bitmap, the whole bitmap when empty. Keyed (transparent) pixels are never
// drawn. The transparent and tiling operations also leave out the magenta of a bitmap that is
// not keyed yet, at the cost of keying it on every call; DrawOpaque copies such a bitmap as it is.
class CPainter {
public:
    explicit CPainter(QImage& surface);
    virtual ~CPainter();
    CPainter(const CPainter&) = delete;
    CPainter& operator=(const CPainter&) = delete;

    QPainter& painter() { return painter_; }

    // Copies the source to (x, y) at its own size.
    void DrawOpaque(const QImage& bitmap, int x, int y, QRect source = {});
    // Stretches the source onto the destination, leaving out pixels of the colour (callers pass
    // magenta, which keyed bitmaps already hold as transparency).
    void DrawTransparent(const QImage& bitmap, ColorRef colour, QRect source, QRect destination);
    // Copies of the source side by side from the destination's left, each as wide as the source
    // and as tall as the destination, the last cut at the destination's right.
    void TileHorizontal(const QImage& bitmap, QRect destination, QRect source = {});
    // The same downwards: each copy as tall as the source and as wide as the destination.
    void TileVertical(const QImage& bitmap, QRect destination, QRect source = {});
    // Text in the rectangle by the format flags; the end ellipsis flag cuts a long single line.
    void DrawText(const QString& text, QRect rect, unsigned format, const QFont& font,
                  QColor colour);

    // Recolouring in place, skipping magenta and transparent pixels. Tint replaces the hue
    // (0-240) and keeps luminance and saturation; AdjustLuminance moves luminance by delta,
    // kept within 0..239.
    static void Tint(QImage& bitmap, int hue);
    static void AdjustLuminance(QImage& bitmap, int delta);

private:
    QPainter painter_;
};

} // namespace kv::skin
