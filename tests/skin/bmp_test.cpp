// Skin BMP decoding: true-colour files decode exactly; damaged headers give no bitmap.
#include "skin/resstorage.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace kv::skin {
namespace {

using test::makeBmp;

// Red follows x and green follows y, so swapped channels, mirrored rows or shifted columns change
// the result: pixel (1, 2) is 0x28640F. Blue is constant.
std::uint32_t pattern(int x, int y) {
    return std::uint32_t(x * 40) << 16 | std::uint32_t(y * 50) << 8 | 0x0F;
}

QImage decode(const QByteArray& b) {
    return DecodeSkinBmp(b.constData(), std::size_t(b.size()));
}

TEST(SkinBmp, DecodesBottomUpTopDownAnd32Bit) {
    for (int bits : {24, 32})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, top-down " << topDown);
            // At 24 bits a row of 15 bytes is padded to 16; at 32 bits it is 20 bytes and needs no
            // padding. makeBmp marks top-down files by a negative height.
            const QImage img =
                decode(makeBmp(5, 3, bits, pattern, topDown)); // 5 * 3 bytes: rows are padded
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(img.format(), QImage::Format_RGB32);
            ASSERT_EQ(img.size(), QSize(5, 3));
            // The top byte is masked off because the colours are given as 0xRRGGBB and say nothing
            // about it.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF, pattern(x, y)) << x << "," << y;
        }
}

// Overwrites four bytes in place, lowest first as BMP headers store numbers; at + 3 must lie
// inside the array.
void put32(QByteArray& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Each damage must give a null image and never read past the buffer (run under ASan).
TEST(SkinBmp, DamagedHeadersGiveNoBitmap) {
    // Eight pixels of 3 bytes make 24-byte rows without padding, so the file is 54 + 4 * 24 = 150
    // bytes. A height of 5 would need 174, which is how one row too many runs past the end.
    const QByteArray good = makeBmp(8, 4, 24, pattern);
    const struct {
        const char* what;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"truncated pixels", [](QByteArray& b) { b.chop(5); }},
        {"only the headers", [](QByteArray& b) { b.truncate(54); }},
        {"shorter than the headers", [](QByteArray& b) { b.truncate(30); }},
        {"not BM", [](QByteArray& b) { b[0] = 'X'; }},
        {"file size beyond the buffer",
         [](QByteArray& b) { put32(b, 2, std::uint32_t(b.size() + 1)); }},
        {"pixel offset beyond the buffer", [](QByteArray& b) { put32(b, 10, 0xFFFFFFF0u); }},
        {"pixel offset inside the headers", [](QByteArray& b) { put32(b, 10, 20); }},
        {"information header too large", [](QByteArray& b) { put32(b, 14, 0x7FFFFFFFu); }},
        {"information header too small", [](QByteArray& b) { put32(b, 14, 12); }},
        {"zero width", [](QByteArray& b) { put32(b, 18, 0); }},
        {"negative width", [](QByteArray& b) { put32(b, 18, 0xFFFFFFF8u); }},
        {"huge width", [](QByteArray& b) { put32(b, 18, 0x40000000u); }},
        {"huge height", [](QByteArray& b) { put32(b, 22, 0x7FFFFFFFu); }},
        {"most negative height", [](QByteArray& b) { put32(b, 22, 0x80000000u); }},
        {"zero height", [](QByteArray& b) { put32(b, 22, 0); }},
        {"height one row too many", [](QByteArray& b) { put32(b, 22, 5); }},
        {"palette image", [](QByteArray& b) { b[28] = 8; }},
        {"compressed", [](QByteArray& b) { put32(b, 30, 1); }},
        {"two planes", [](QByteArray& b) { b[26] = 2; }},
        {"colour table announced", [](QByteArray& b) { put32(b, 46, 16); }},
        {"image size larger than the pixels", [](QByteArray& b) { put32(b, 34, 0xFFFFFF00u); }},
    };
    // The undamaged file must decode first; otherwise the null images below would prove nothing
    // about the damage.
    ASSERT_FALSE(decode(good).isNull());
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so one damage does not hide another.
        QByteArray b = good;
        c.damage(b);
        // A private copy of exactly the damaged size, so ASan sees any read beyond it.
        std::vector<char> exact(b.begin(), b.end());
        EXPECT_TRUE(DecodeSkinBmp(exact.data(), exact.size()).isNull()) << c.what;
    }
    EXPECT_TRUE(DecodeSkinBmp(nullptr, 0).isNull());
}

// The second pixel differs from the key by one step of red, which is enough to keep it opaque.
TEST(SkinBmp, MagentaBecomesTransparentOnlyWhereExact) {
    const QImage img = decode(makeBmp(3, 1, 24, [](int x, int) {
        return x == 0 ? 0xFF00FFu : x == 1 ? 0xFE00FFu : 0x102030u;
    }));
    // The keyed picture is a separate image; the source is read again at the end to show that its
    // pixels stay as they were.
    const QImage keyed = MagentaToAlpha(img);
    EXPECT_EQ(qAlpha(keyed.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(keyed.pixel(1, 0)), 255);
    // Compares all 32 bits: an ordinary pixel gets alpha 255 and keeps its colour.
    EXPECT_EQ(keyed.pixel(2, 0), 0xFF102030u);
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu) << "the store's bitmap keeps its magenta";
}

} // namespace
} // namespace kv::skin
