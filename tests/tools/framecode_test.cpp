// Frame-index strip: round trips, damaged pictures and the YUV variant.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "tools/framecode/framecode.h"

using kv::framecode::decodeFrameIndex;
using kv::framecode::decodeFrameIndexLuma;
using kv::framecode::encodeFrameIndex;

namespace {

// Checks that a frame index written into the top band of a picture can be read back, and that the
// reader answers -1 where no index can be trusted. A typical test fills a Bgra picture with grey,
// lets the encoder write into its buffer, disturbs the pixels by noise, scaling, borders or
// averaging, and decodes the result. Pictures are plain byte buffers, so size and stride travel
// with each call. The last test uses separate YUV planes and reads back from luma alone.
struct Bgra {
    int width, height;
    std::vector<uint8_t> px;
    // The grey value fills all four bytes of a pixel, alpha included.
    Bgra(int w, int h, uint8_t grey = 128) : width(w), height(h), px(size_t(w) * h * 4, grey) {}
    int stride() const { return width * 4; }
};

// Mean-of-box downscale, as a window scaler would do.
Bgra shrink(const Bgra& in, int w, int h) {
    Bgra out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Source columns x0 up to but not including x1 feed target column x. From 1920 to
            // 1280, x = 1 covers columns 1 and 2, while x = 0 covers column 0 alone. The max keeps
            // at least one column when enlarging, so the division below never meets an empty box.
            const int x0 = x * in.width / w, x1 = std::max(x0 + 1, (x + 1) * in.width / w);
            const int y0 = y * in.height / h, y1 = std::max(y0 + 1, (y + 1) * in.height / h);
            for (int c = 0; c < 4; ++c) {
                long sum = 0;
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx)
                        sum += in.px[(size_t(yy) * in.width + xx) * 4 + c];
                out.px[(size_t(y) * w + x) * 4 + c] = uint8_t(sum / ((x1 - x0) * (y1 - y0)));
            }
        }
    return out;
}

} // namespace

TEST(FrameCode, RoundTripsAcrossSizesAndIndices) {
    const int sizes[][2] = {{320, 180}, {640, 360}, {1280, 720}, {1920, 1080}, {333, 187}};
    // 0 and 65535 clear and set all 16 bits; 0x5555 and 0xAAAA alternate them, so neighbouring
    // bits differ.
    const int indices[] = {0, 1, 2, 0x5555, 0xAAAA, 12345, 65535};
    for (auto& s : sizes)
        for (int index : indices) {
            Bgra pic(s[0], s[1]);
            encodeFrameIndex(pic.px.data(), pic.width, pic.height, pic.stride(), index);
            EXPECT_EQ(decodeFrameIndex(pic.px.data(), pic.width, pic.height, pic.stride()), index)
                << s[0] << "x" << s[1] << " index " << index;
        }
}

TEST(FrameCode, SurvivesDownscalingAndNoise) {
    // The fixed seed gives the same noise on every run.
    std::mt19937 rng(7);
    Bgra pic(1920, 1080);
    encodeFrameIndex(pic.px.data(), pic.width, pic.height, pic.stride(), 4321);
    // Adds -30 to 30 to each byte. Clamping comes before the cast, because 250 + 30 would
    // otherwise wrap to 24.
    for (auto& b : pic.px)
        b = uint8_t(std::clamp(int(b) + int(rng() % 61) - 30, 0, 255));
    for (auto [w, h] : {std::pair{1280, 720}, {640, 360}, {320, 180}}) {
        const Bgra small = shrink(pic, w, h);
        EXPECT_EQ(decodeFrameIndex(small.px.data(), w, h, small.stride()), 4321) << w << "x" << h;
    }
}

// A window that keeps the aspect ratio shows the picture between black bars.
TEST(FrameCode, FindsThePictureInsideBlackBorders) {
    Bgra pic(640, 360);
    encodeFrameIndex(pic.px.data(), 640, 360, pic.stride(), 2024);
    const Bgra small = shrink(pic, 320, 180);
    // The offsets centre the 320x180 picture: (240 - 180) / 2 = 30 rows above, (400 - 320) / 2 =
    // 40 columns to the left, then 20 on all sides.
    for (auto [w, h, x0, y0] :
         {std::tuple{320, 240, 0, 30}, {400, 180, 40, 0}, {360, 220, 20, 20}}) {
        Bgra window(w, h, 0);
        for (int y = 0; y < 180; ++y)
            std::copy_n(&small.px[size_t(y) * small.stride()], small.stride(),
                        &window.px[(size_t(y + y0) * w + x0) * 4]);
        EXPECT_EQ(decodeFrameIndex(window.px.data(), w, h, window.stride()), 2024) << w << "x" << h;
    }
}

TEST(FrameCode, WorksWithPaddedRows) {
    // Each row has 64 bytes after its 1280 bytes of pixels, so code that took width * 4 as the
    // stride would drift further with every row.
    const int w = 320, h = 180, stride = w * 4 + 64;
    std::vector<uint8_t> buf(size_t(stride) * h, 0);
    encodeFrameIndex(buf.data(), w, h, stride, 777);
    EXPECT_EQ(decodeFrameIndex(buf.data(), w, h, stride), 777);
}

// A picture without a strip, a damaged strip or a blend of two frames must not yield a
// plausible but wrong index.
TEST(FrameCode, RejectsPicturesWithoutAValidStrip) {
    for (uint8_t grey : {0, 128, 255}) {
        Bgra plain(640, 360, grey);
        EXPECT_EQ(decodeFrameIndex(plain.px.data(), 640, 360, plain.stride()), -1) << int(grey);
    }
    EXPECT_EQ(decodeFrameIndex(nullptr, 640, 360, 2560), -1);
    Bgra tiny(16, 8);
    // 16 pixels cannot give 20 cells a pixel each, so -1 is expected even straight after encoding.
    encodeFrameIndex(tiny.px.data(), 16, 8, tiny.stride(), 3);
    EXPECT_EQ(decodeFrameIndex(tiny.px.data(), 16, 8, tiny.stride()), -1);

    // One data cell flipped: the parity check catches it.
    Bgra flipped(640, 360);
    encodeFrameIndex(flipped.px.data(), 640, 360, flipped.stride(), 100);
    // A cell is 640 / 20 = 32 pixels wide, so the loops invert columns 160 to 191 in the top 36
    // rows and leave alpha alone.
    const int cell = 640 / 20;
    for (int y = 0; y < 36; ++y)
        for (int x = 5 * cell; x < 6 * cell; ++x)
            for (int c = 0; c < 3; ++c) {
                uint8_t& b = flipped.px[(size_t(y) * 640 + x) * 4 + c];
                b = 255 - b;
            }
    EXPECT_EQ(decodeFrameIndex(flipped.px.data(), 640, 360, flipped.stride()), -1);

    // Half of frame 1 over frame 2: the cells where they differ are grey, not a guess.
    Bgra a(640, 360), b(640, 360), mix(640, 360);
    // 1 and 2 both have a single bit set, so a plain parity bit would not tell them apart.
    encodeFrameIndex(a.px.data(), 640, 360, a.stride(), 1);
    encodeFrameIndex(b.px.data(), 640, 360, b.stride(), 2);
    for (size_t i = 0; i < mix.px.size(); ++i)
        mix.px[i] = uint8_t((a.px[i] + b.px[i]) / 2);
    EXPECT_EQ(decodeFrameIndex(mix.px.data(), 640, 360, mix.stride()), -1);
}

TEST(FrameCode, YuvStripReadsBackFromLuma) {
    const int w = 640, h = 360;
    std::vector<uint8_t> y(size_t(w) * h, 100), u(size_t(w / 2) * (h / 2), 90), v(u.size(), 200);
    kv::framecode::encodeFrameIndexYuv420(y.data(), w, u.data(), w / 2, v.data(), w / 2, w, h,
                                          31337);
    EXPECT_EQ(decodeFrameIndexLuma(y.data(), w, h, w), 31337);
    // The chroma planes started at 90 and 200, so 128, the neutral value, shows that the encoder
    // wrote to both.
    EXPECT_EQ(u[0], 128);
    EXPECT_EQ(v[0], 128);
    // Below the band the picture is untouched.
    EXPECT_EQ(y[size_t(kv::framecode::bandHeight(h)) * w], 100);
}
