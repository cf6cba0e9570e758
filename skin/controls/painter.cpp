// Bitmap operations of the skinned controls.
#include "skin/controls/painter.h"

#include "platform/hls.h"

#include <QFontMetrics>

#include <functional>

namespace kv::skin {

namespace {

// Draws bitmaps and text onto an off-screen image and recolours bitmaps in place. The drawing
// operations first clip the source rectangle to the bitmap, and the transparent and tiling ones
// also turn magenta into transparency, so plain blending leaves the surface visible there. Tint
// and AdjustLuminance share one pixel loop and differ only in the conversion they hand to it. A
// CPainter holds an open QPainter on the surface from construction to destruction, so the surface
// must outlive it.
constexpr QRgb kMagentaRgb = 0xFFFF00FF;

// A source that lies wholly outside the bitmap gives an empty rectangle, which callers have to
// expect.
QRect sourceOf(const QImage& bitmap, QRect source) {
    return source.isEmpty() ? bitmap.rect() : source.intersected(bitmap.rect());
}

// Bitmaps applied by the controls are keyed already; raw skin bitmaps are keyed here, per call.
const QImage& keyed(const QImage& bitmap, QImage& scratch) {
    // An alpha channel is taken as proof of keying, so magenta in such a bitmap is drawn. The
    // result refers either to the argument or to scratch, and both must outlive its use.
    if (bitmap.hasAlphaChannel()) return bitmap;
    scratch = MagentaToAlpha(bitmap);
    return scratch;
}

// Matches keyed pixels by their zero alpha and raw ones by colour, whatever their alpha.
// Recoloured magenta would no longer match the key and would show up as a visible colour.
bool skipped(QRgb p) {
    return qAlpha(p) == 0 || (p | 0xFF000000) == kMagentaRgb;
}

// Runs a colour conversion over every drawn pixel, reusing the last result for runs of equal
// pixels.
void recolour(QImage& bitmap, const std::function<QRgb(QRgb)>& convert) {
    // Happens in normal use: a button recolours all its state images, including those it has no
    // bitmap for.
    if (bitmap.isNull()) return;
    // The loop needs 32-bit pixels with plain, not premultiplied, colour; premultiplied values
    // would make half-transparent pixels look darker to the conversion. The caller's image keeps
    // the new format.
    if (bitmap.format() != QImage::Format_ARGB32 && bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                 : QImage::Format_RGB32);
    bool haveLast = false;
    QRgb last = 0, lastResult = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            const QRgb p = line[x];
            if (skipped(p)) continue;
            if (!haveLast || p != last) {
                last = p;
                // The conversions return opaque colours, so the pixel's own alpha is put back:
                // 0x80FF0000 converted to blue becomes 0x800000FF.
                lastResult = (convert(p) & 0x00FFFFFF) | (p & 0xFF000000);
                haveLast = true;
            }
            line[x] = lastResult;
        }
    }
}

} // namespace

CPainter::CPainter(QImage& surface) : painter_(&surface) {}

CPainter::~CPainter() = default;

void CPainter::DrawOpaque(const QImage& bitmap, int x, int y, QRect source) {
    if (bitmap.isNull()) return;
    const QRect src = sourceOf(bitmap, source);
    painter_.drawImage(QPoint(x, y), bitmap, src);
}

void CPainter::DrawTransparent(const QImage& bitmap, ColorRef colour, QRect source,
                               QRect destination) {
    if (bitmap.isNull() || destination.isEmpty()) return;
    const QRect src = sourceOf(bitmap, source);
    if (src.isEmpty()) return;
    if (colour == kMagenta) {
        QImage scratch;
        painter_.drawImage(destination, keyed(bitmap, scratch), src);
        return;
    }
    // Another key colour: cut it out of a copy of the source.
    QImage part = bitmap.copy(src).convertToFormat(QImage::Format_ARGB32);
    // The two layouts order the bytes differently: a key of 0x0000FF, red in the low byte, becomes
    // 0xFFFF0000 here.
    const QRgb key = toQColor(colour).rgb();
    for (int y = 0; y < part.height(); ++y) {
        // The comparison below forces alpha to opaque, so a pixel of the key colour is cut out
        // whatever its alpha.
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            if ((line[x] | 0xFF000000) == key) line[x] = 0;
    }
    painter_.drawImage(destination, part);
}

void CPainter::TileHorizontal(const QImage& raw, QRect destination, QRect source) {
    if (raw.isNull() || destination.isEmpty()) return;
    QImage scratch;
    const QImage& bitmap = keyed(raw, scratch);
    const QRect src = sourceOf(bitmap, source);
    // With a width of zero the loop below would never advance.
    if (src.width() <= 0) return;
    for (int x = destination.left(); x <= destination.right(); x += src.width()) {
        // right() is the last column inside, hence the + 1. A destination of 25 columns from 0
        // with a 10-wide source gets copies at 0, 10 and 20, the last one min(10, 24 + 1 - 20) = 5
        // wide.
        const int w = std::min(src.width(), destination.right() + 1 - x);
        // Copies are not stretched: a 10-row source in a 16-row destination leaves the lower 6
        // rows as they were.
        const int h = std::min(src.height(), destination.height()); // rows the bitmap has
        painter_.drawImage(QPoint(x, destination.top()), bitmap,
                           QRect(src.left(), src.top(), w, h));
    }
}

void CPainter::TileVertical(const QImage& raw, QRect destination, QRect source) {
    if (raw.isNull() || destination.isEmpty()) return;
    QImage scratch;
    const QImage& bitmap = keyed(raw, scratch);
    const QRect src = sourceOf(bitmap, source);
    if (src.height() <= 0) return;
    for (int y = destination.top(); y <= destination.bottom(); y += src.height()) {
        // With top 5, height 30 and a 12-row source, the copies start at 5, 17 and 29, and the
        // last has 34 + 1 - 29 = 6 rows.
        const int h = std::min(src.height(), destination.bottom() + 1 - y);
        const int w = std::min(src.width(), destination.width()); // columns the bitmap has
        painter_.drawImage(QPoint(destination.left(), y), bitmap,
                           QRect(src.left(), src.top(), w, h));
    }
}

void CPainter::DrawText(const QString& text, QRect rect, unsigned format, const QFont& font,
                        QColor colour) {
    if (text.isEmpty() || rect.isEmpty()) return;
    // Center wins when both Center and Right are set.
    int align = (format & textformat::Center)  ? Qt::AlignHCenter
                : (format & textformat::Right) ? Qt::AlignRight
                                               : Qt::AlignLeft;
    const bool single = format & textformat::SingleLine;
    // The vertical flags count only for a single line; other text starts at the top and wraps at
    // words.
    if (single)
        align |= (format & textformat::VCenter)  ? Qt::AlignVCenter
                 : (format & textformat::Bottom) ? Qt::AlignBottom
                                                 : Qt::AlignTop;
    else
        align |= Qt::AlignTop | Qt::TextWordWrap;
    QString shown = text;
    if (!(format & textformat::NoPrefix)) {
        // A lone '&' marks a mnemonic and is not shown; "&&" shows one ampersand.
        QString out;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // Steps onto the character after the '&', which is then added even if it is an '&'
            // itself: "&File" gives "File" and "A&&B" gives "A&B". A '&' at the very end is
            // dropped.
            if (shown[i] == u'&' && i + 1 < shown.size())
                ++i;
            else if (shown[i] == u'&')
                continue;
            out += shown[i];
        }
        shown = out;
    }
    // Keeps text with line breaks on one line, as the alignment above assumes.
    if (single) shown.replace(u'\n', u' ');
    painter_.setFont(font);
    // Shortened only after the '&' marks are gone and with the font used for drawing, so the
    // measured width is that of the text shown.
    if ((format & textformat::EndEllipsis) && single)
        shown = QFontMetrics(font).elidedText(shown, Qt::ElideRight, rect.width());
    painter_.setPen(colour);
    painter_.drawText(rect, align, shown);
}

void CPainter::Tint(QImage& bitmap, int hue) {
    recolour(bitmap, [hue](QRgb p) {
        const platform::Hls hls = platform::rgbToHls(qRed(p), qGreen(p), qBlue(p));
        const platform::Rgb rgb = platform::hlsToRgb(hue, hls.l, hls.s);
        return qRgb(rgb.r, rgb.g, rgb.b);
    });
}

void CPainter::AdjustLuminance(QImage& bitmap, int delta) {
    recolour(bitmap, [delta](QRgb p) {
        const platform::Hls hls = platform::rgbToHls(qRed(p), qGreen(p), qBlue(p));
        // Luminance 230 moved by +20 stops at 239, and 10 moved by -20 stops at 0. A clamped step
        // cannot be undone by the opposite one: 239 - 20 gives 219, not 230.
        const int l = std::clamp(hls.l + delta, 0, platform::kHlsMax - 1);
        const platform::Rgb rgb = platform::hlsToRgb(hls.h, l, hls.s);
        return qRgb(rgb.r, rgb.g, rgb.b);
    });
}

} // namespace kv::skin
