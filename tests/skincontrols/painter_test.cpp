// Bitmap operations: magenta keying, tiling and recolouring.
#include "skin/controls/painter.h"

#include "fixtures.h"
#include "platform/hls.h"

#include <gtest/gtest.h>

using namespace kv::skin;
using kvtest::solid;

namespace {
// Opaque black canvas: a pixel that still reads qRgb(0, 0, 0) afterwards was left untouched by the
// drawing, which is how the tests below detect skipped or clipped areas.
QImage surface(int w, int h) {
    QImage s(w, h, QImage::Format_ARGB32_Premultiplied);
    s.fill(Qt::black);
    return s;
}
} // namespace

TEST(Painter, MagentaIsNeverDrawn) {
    const QImage bitmap = MagentaToAlpha(solid(4, 4, qRgb(10, 200, 30), 2));
    QImage s = surface(8, 4);
    {
        // The painter lives only in this block, so it is destroyed before the surface's pixels are
        // read.
        CPainter p(s);
        p.DrawOpaque(bitmap, 0, 0);
        p.DrawTransparent(bitmap, kMagenta, {}, QRect(4, 0, 4, 4));
    }
    // Column 2 is the keyed one: it lands at x = 2 in the first copy and at 4 + 2 = 6 in the
    // second.
    for (int x : {2, 6})
        EXPECT_EQ(s.pixel(x, 1), qRgb(0, 0, 0)) << x;
    for (int x : {1, 3, 5, 7})
        EXPECT_EQ(s.pixel(x, 1), qRgb(10, 200, 30)) << x;

    // A raw skin bitmap, magenta still in its pixels, is keyed by the transparent operations.
    const QImage raw = solid(4, 4, qRgb(10, 200, 30), 1);
    QImage r = surface(12, 4);
    {
        CPainter p(r);
        p.DrawTransparent(raw, kMagenta, {}, QRect(0, 0, 4, 4));
        p.TileHorizontal(raw, QRect(4, 0, 8, 4));
    }
    // The keyed column is now 1. The single copy puts it at x = 1, and the two tiles starting at x
    // = 4 and x = 8 put it at 5 and 9.
    for (int x : {1, 5, 9})
        EXPECT_EQ(r.pixel(x, 2), qRgb(0, 0, 0)) << x;
    EXPECT_EQ(r.pixel(0, 2), qRgb(10, 200, 30));
}

TEST(Painter, TilingCutsTheLastCopy) {
    // Three columns: red, green, blue; tiled over 7 pixels -> R G B R G B R.
    QImage bitmap(3, 2, QImage::Format_RGB32);
    const QRgb cols[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            bitmap.setPixel(x, y, cols[x]);
    QImage s = surface(10, 6);
    {
        CPainter p(s);
        p.TileHorizontal(bitmap, QRect(1, 0, 7, 2));
    }
    // The destination starts at x = 1, hence the offset. At x = 6 the colour index is 6 % 3 = 0,
    // so the third copy contributes only its red column.
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(s.pixel(1 + x, 0), cols[x % 3]) << x;
    EXPECT_EQ(s.pixel(8, 0), qRgb(0, 0, 0)); // nothing beyond the destination

    QImage v = surface(3, 7);
    {
        CPainter p(v);
        // The quarter turn makes the 3x2 bitmap 2x3, so the colour columns become rows and the
        // repeat shows along y.
        p.TileVertical(bitmap.transformed(QTransform().rotate(90)), QRect(0, 0, 2, 5));
    }
    EXPECT_EQ(v.pixel(0, 4), v.pixel(0, 1)); // 5 rows from a 3-row bitmap: rows 0 1 2 0 1
    EXPECT_EQ(v.pixel(0, 6), qRgb(0, 0, 0));
}

TEST(Painter, AdjustLuminanceStopsAt239AndSkipsMagenta) {
    // Grey 250 has luminance 235; +20 is held at 239, which is grey 253 (not white).
    QImage image = solid(2, 1, qRgb(250, 250, 250));
    image.setPixel(1, 0, qRgb(255, 0, 255));
    ASSERT_EQ(kv::platform::rgbToHls(250, 250, 250).l, 235);
    CPainter::AdjustLuminance(image, +20);
    // Setting the alpha byte on the result makes this a comparison of colour alone.
    EXPECT_EQ(image.pixel(0, 0) | 0xFF000000, qRgb(253, 253, 253));
    EXPECT_EQ(image.pixel(1, 0) | 0xFF000000, qRgb(255, 0, 255));

    QImage dark = solid(1, 1, qRgb(20, 40, 200));
    const int before = kv::platform::rgbToHls(20, 40, 200).l;
    CPainter::AdjustLuminance(dark, -20);
    const QRgb p = dark.pixel(0, 0);
    // The result is stored as 8-bit RGB and converted back, so the luminance may be off by one
    // from rounding.
    EXPECT_NEAR(kv::platform::rgbToHls(qRed(p), qGreen(p), qBlue(p)).l, before - 20, 1);
    // Black already has the lowest luminance, so lowering it must stop at 0 and not wrap round to
    // a bright value.
    QImage black = solid(1, 1, qRgb(0, 0, 0));
    CPainter::AdjustLuminance(black, -20);
    EXPECT_EQ(black.pixel(0, 0) | 0xFF000000, qRgb(0, 0, 0));
}

TEST(Painter, TintReplacesHueKeepsLuminanceAndSkipsTransparent) {
    QImage image = MagentaToAlpha(solid(3, 1, qRgb(200, 60, 60), 1)); // reddish, middle pixel keyed
    image.setPixel(2, 0, qRgb(200, 60, 60));
    CPainter::Tint(image, 160); // blue
    const QRgb p = image.pixel(0, 0);
    const kv::platform::Hls before = kv::platform::rgbToHls(200, 60, 60);
    const kv::platform::Hls after = kv::platform::rgbToHls(qRed(p), qGreen(p), qBlue(p));
    // Only the hue should change; the tolerances absorb the rounding of a trip through 8-bit RGB.
    EXPECT_NEAR(after.h, 160, 1);
    EXPECT_NEAR(after.l, before.l, 1);
    EXPECT_NEAR(after.s, before.s, 2);
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
    EXPECT_EQ(image.pixel(2, 0), p); // equal pixels, equal result
}

TEST(Painter, TextGetsAnEndEllipsisWhenTooLong) {
    QImage wide = surface(400, 20), narrow = surface(40, 20);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    const unsigned format = textformat::SingleLine | textformat::VCenter | textformat::EndEllipsis;
    {
        CPainter p(wide);
        p.DrawText(QStringLiteral("A long caption that cannot fit"), wide.rect(), format, font,
                   Qt::white);
        CPainter q(narrow);
        q.DrawText(QStringLiteral("A long caption that cannot fit"), narrow.rect(), format, font,
                   Qt::white);
    }
    // Returns the rightmost column holding a pixel brighter than grey 60, or -1 if there is none.
    // Columns are scanned left to right, so the last hit wins, and the threshold ignores faint
    // antialiased edges.
    auto lit = [](const QImage& s) {
        int right = -1;
        for (int x = 0; x < s.width(); ++x)
            for (int y = 0; y < s.height(); ++y)
                if (qGray(s.pixel(x, y)) > 60) right = x;
        return right;
    };
    // Shows that the full caption needs more than the narrow surface's 40 pixels, so the second
    // drawing really has to shorten it.
    EXPECT_GT(lit(wide), 100);
    EXPECT_LT(lit(narrow), 40); // cut inside the rectangle
    EXPECT_GT(lit(narrow), 10);
}
