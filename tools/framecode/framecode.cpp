// Frame-index strip: drawing and reading.
#include "tools/framecode/framecode.h"

#include <algorithm>
#include <cstdlib>

namespace kv::framecode {
namespace {

// Cell layout across the full width: a bright and a dark start cell, 16 data bits (most
// significant first), an even-parity bit and a bright end cell.
constexpr int kDataBits = 16;
constexpr int kCells = kDataBits + 4;
constexpr int kParityCell = kDataBits + 2;

// Whether cell `c` is bright for `index`.
bool cellBright(int c, unsigned index) {
    if (c == 0 || c == kCells - 1) return true;
    if (c == 1) return false;
    if (c == kParityCell) return __builtin_popcount(index & 0xFFFFu) & 1;
    return (index >> (kDataBits - 1 - (c - 2))) & 1u;
}

int cellLeft(int c, int width) {
    return static_cast<int>(static_cast<long long>(c) * width / kCells);
}

// Mean of a plane's central part of cell `c` in the band; `sample` reads one pixel.
template <typename Sample> int cellMean(int c, int width, int height, Sample sample) {
    const int band = bandHeight(height);
    const int x0 = cellLeft(c, width), x1 = cellLeft(c + 1, width);
    const int w = x1 - x0;
    const int sx0 = x0 + w / 4, sx1 = std::max(sx0 + 1, x1 - w / 4);
    const int sy0 = band / 4, sy1 = std::max(sy0 + 1, band - band / 4);
    long sum = 0, n = 0;
    for (int y = sy0; y < sy1; ++y)
        for (int x = sx0; x < sx1; ++x) {
            sum += sample(x, y);
            ++n;
        }
    return n ? static_cast<int>(sum / n) : 0;
}

template <typename Sample> int decode(int width, int height, Sample sample) {
    if (width < kCells * 2 || height < 16) return -1;
    int means[kCells];
    for (int c = 0; c < kCells; ++c)
        means[c] = cellMean(c, width, height, sample);
    const int bright = std::min(means[0], means[kCells - 1]);
    const int dark = means[1];
    const int contrast = bright - dark;
    if (contrast < 60) return -1;
    const int threshold = (bright + dark) / 2;
    // A cell too close to the threshold means a blended or damaged picture: refuse to guess.
    const int margin = contrast / 5;
    unsigned index = 0;
    int parity = 0;
    for (int c = 2; c <= kParityCell; ++c) {
        if (std::abs(means[c] - threshold) < margin) return -1;
        const unsigned bit = means[c] > threshold;
        if (c < kParityCell) index = (index << 1) | bit;
        parity ^= bit;
    }
    if (parity != 0) return -1;
    return static_cast<int>(index);
}

// The picture inside black borders (letterboxing or pillarboxing by a window that keeps the
// aspect ratio): trims rows and columns that are black from edge to edge. The strip keeps the
// picture's own edges from being trimmed: its first and last cells are bright.
template <typename Sample>
bool contentRect(int width, int height, Sample sample, int& x0, int& y0, int& x1, int& y1) {
    constexpr int kBlack = 24;
    auto rowBlack = [&](int y) {
        for (int x = 0; x < width; ++x)
            if (sample(x, y) > kBlack) return false;
        return true;
    };
    auto columnBlack = [&](int x, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            if (sample(x, y) > kBlack) return false;
        return true;
    };
    y0 = 0;
    y1 = height;
    while (y0 < y1 && rowBlack(y0))
        ++y0;
    while (y1 > y0 && rowBlack(y1 - 1))
        --y1;
    x0 = 0;
    x1 = width;
    while (x0 < x1 && columnBlack(x0, y0, y1))
        ++x0;
    while (x1 > x0 && columnBlack(x1 - 1, y0, y1))
        --x1;
    return (x0 > 0 || y0 > 0 || x1 < width || y1 < height) && x1 > x0 && y1 > y0;
}

template <typename Sample> int decodeAnywhere(int width, int height, Sample sample) {
    const int index = decode(width, height, sample);
    if (index >= 0) return index;
    int x0, y0, x1, y1;
    if (!contentRect(width, height, sample, x0, y0, x1, y1)) return -1;
    return decode(x1 - x0, y1 - y0, [&](int x, int y) { return sample(x + x0, y + y0); });
}

} // namespace

int bandHeight(int height) {
    return std::max(4, height / 10) & ~1;
}

void encodeFrameIndex(uint8_t* bgra, int width, int height, int stride, int index) {
    const int band = std::min(height, bandHeight(height));
    const unsigned value = static_cast<unsigned>(index) & 0xFFFFu;
    for (int c = 0; c < kCells; ++c) {
        const uint8_t level = cellBright(c, value) ? 255 : 0;
        const int x0 = cellLeft(c, width), x1 = cellLeft(c + 1, width);
        for (int y = 0; y < band; ++y) {
            uint8_t* p = bgra + static_cast<long>(y) * stride + x0 * 4;
            for (int x = x0; x < x1; ++x, p += 4) {
                p[0] = p[1] = p[2] = level;
                p[3] = 255;
            }
        }
    }
}

void encodeFrameIndexYuv420(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                            int vStride, int width, int height, int index) {
    const int band = std::min(height, bandHeight(height));
    const unsigned value = static_cast<unsigned>(index) & 0xFFFFu;
    for (int c = 0; c < kCells; ++c) {
        const uint8_t level = cellBright(c, value) ? 235 : 16;
        const int x0 = cellLeft(c, width), x1 = cellLeft(c + 1, width);
        for (int row = 0; row < band; ++row)
            std::fill(y + static_cast<long>(row) * yStride + x0,
                      y + static_cast<long>(row) * yStride + x1, level);
    }
    for (int row = 0; row < (band + 1) / 2; ++row) {
        std::fill(u + static_cast<long>(row) * uStride,
                  u + static_cast<long>(row) * uStride + (width + 1) / 2, 128);
        std::fill(v + static_cast<long>(row) * vStride,
                  v + static_cast<long>(row) * vStride + (width + 1) / 2, 128);
    }
}

int decodeFrameIndex(const uint8_t* bgra, int width, int height, int stride) {
    if (!bgra) return -1;
    return decodeAnywhere(width, height, [&](int x, int y) {
        const uint8_t* p = bgra + static_cast<long>(y) * stride + x * 4;
        return (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8;
    });
}

int decodeFrameIndexLuma(const uint8_t* luma, int width, int height, int stride) {
    if (!luma) return -1;
    return decodeAnywhere(width, height, [&](int x, int y) {
        return static_cast<int>(luma[static_cast<long>(y) * stride + x]);
    });
}

} // namespace kv::framecode
