// RGB/HLS conversion on the 0-240 scale.
#include "platform/hls.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kv::platform;

TEST(Hls, KnownColours) {
    struct Case {
        int r, g, b;
        Hls hls;
    };
    const Case cases[] = {
        {0, 0, 0, {160, 0, 0}}, // greys report the undefined hue
        {255, 255, 255, {160, 240, 0}},
        {127, 127, 127, {160, 120, 0}}, // mid grey; 128 would come back as 127
        {255, 0, 0, {0, 120, 240}},
        {0, 255, 0, {80, 120, 240}},
        {0, 0, 255, {160, 120, 240}},
        {255, 0, 255, {200, 120, 240}},
        {255, 255, 0, {40, 120, 240}},
    };
    for (const Case& c : cases) {
        const Hls got = rgbToHls(c.r, c.g, c.b);
        EXPECT_EQ(got.h, c.hls.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got.l, c.hls.l) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got.s, c.hls.s) << c.r << "," << c.g << "," << c.b;
        const Rgb back = hlsToRgb(c.hls.h, c.hls.l, c.hls.s);
        EXPECT_EQ(back.r, c.r);
        EXPECT_EQ(back.g, c.g);
        EXPECT_EQ(back.b, c.b);
    }
}

// The integer scale loses a little; every colour comes back within a step or two per channel.
TEST(Hls, RoundTripStaysClose) {
    int worst = 0;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                const Hls hls = rgbToHls(r, g, b);
                ASSERT_GE(hls.h, 0);
                ASSERT_LE(hls.h, 240);
                ASSERT_LE(hls.l, 240);
                ASSERT_LE(hls.s, 240);
                const Rgb back = hlsToRgb(hls.h, hls.l, hls.s);
                worst = std::max(
                    {worst, std::abs(back.r - r), std::abs(back.g - g), std::abs(back.b - b)});
            }
    EXPECT_LE(worst, 3);
}

TEST(Hls, OutOfRangeInputIsClamped) {
    const Rgb over = hlsToRgb(300, 300, 300);
    EXPECT_EQ(over.r, 255);
    EXPECT_EQ(over.g, 255);
    EXPECT_EQ(over.b, 255);
    const Rgb under = hlsToRgb(-5, -5, -5);
    EXPECT_EQ(under.r, 0);
    // The default base colour of the skin: hue 217, luminance 105, saturation 200.
    const Hls base = colorRefToHls(hlsToColorRef(217, 105, 200));
    EXPECT_NEAR(base.h, 217, 1);
    EXPECT_NEAR(base.l, 105, 1);
    EXPECT_NEAR(base.s, 200, 2);
}
