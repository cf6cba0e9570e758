// The averaged multi-scale Gaussian blur: one vertical sweep feeds all three scales, then one
// horizontal sweep per row sums the three, two 8-float vectors (one cache line) at a time.
// Compiled for AVX2 with FMA where the machine has them, for the baseline otherwise.
#include "enhance/blur.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>

namespace kv::enhance::detail {

namespace {

// The sweeps are written once and compiled twice: for AVX2 with FMA, and for the baseline.
#define KV_BLUR_INLINE inline __attribute__((always_inline))

typedef float Vec8 __attribute__((vector_size(32), aligned(4)));

KV_BLUR_INLINE Vec8 load(const float* p) {
    Vec8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
KV_BLUR_INLINE void store(float* p, Vec8 v) {
    std::memcpy(p, &v, sizeof v);
}

// Rows per block: the vertical sweep's strip of (block + 2 k) rows stays in the core's cache.
constexpr int kBlockRows = 64;
// Floats per strip of the vertical sweep.
constexpr int kStripCols = 128;

KV_BLUR_INLINE void verticalSweep(const std::vector<const float*>& rows, int y0, int y1, int cols,
                                  const BlurKernels& k, float* const out[3], int outStride,
                                  int outOffset) {
    const int k1 = k.radius[0], k2 = k.radius[1], k3 = k.radius[2];
    const float* h1 = k.taps[0].data();
    const float* h2 = k.taps[1].data();
    const float* h3 = k.taps[2].data();
    for (int xs = 0; xs < cols; xs += kStripCols) {
        const int xe = std::min(cols, xs + kStripCols);
        for (int y = y0; y < y1; ++y) {
            const float* const* r = rows.data() + y + k3; // r[j]: row y + j, mirrored
            const std::size_t o = std::size_t(y - y0) * outStride + outOffset;
            for (int x = xs; x < xe; x += 16) {
                Vec8 c0 = load(r[0] + x), c1 = load(r[0] + x + 8);
                Vec8 a10 = h1[0] * c0, a11 = h1[0] * c1;
                Vec8 a20 = h2[0] * c0, a21 = h2[0] * c1;
                Vec8 a30 = h3[0] * c0, a31 = h3[0] * c1;
                int j = 1;
                for (; j <= k1; ++j) {
                    const Vec8 s0 = load(r[-j] + x) + load(r[j] + x);
                    const Vec8 s1 = load(r[-j] + x + 8) + load(r[j] + x + 8);
                    a10 += h1[j] * s0, a11 += h1[j] * s1;
                    a20 += h2[j] * s0, a21 += h2[j] * s1;
                    a30 += h3[j] * s0, a31 += h3[j] * s1;
                }
                for (; j <= k2; ++j) {
                    const Vec8 s0 = load(r[-j] + x) + load(r[j] + x);
                    const Vec8 s1 = load(r[-j] + x + 8) + load(r[j] + x + 8);
                    a20 += h2[j] * s0, a21 += h2[j] * s1;
                    a30 += h3[j] * s0, a31 += h3[j] * s1;
                }
                for (; j <= k3; ++j) {
                    const Vec8 s0 = load(r[-j] + x) + load(r[j] + x);
                    const Vec8 s1 = load(r[-j] + x + 8) + load(r[j] + x + 8);
                    a30 += h3[j] * s0, a31 += h3[j] * s1;
                }
                store(out[0] + o + x, a10), store(out[0] + o + x + 8, a11);
                store(out[1] + o + x, a20), store(out[1] + o + x + 8, a21);
                store(out[2] + o + x, a30), store(out[2] + o + x + 8, a31);
            }
        }
    }
}

// One scale's horizontal pass added to acc: acc[x] += sum_j h[j] (v[x - j] + v[x + j]).
KV_BLUR_INLINE void horizontalPass(const float* v, int cols, int radius, const float* h, float* acc,
                                   bool first) {
    for (int x = 0; x < cols; x += 16) {
        Vec8 a0 = h[0] * load(v + x), a1 = h[0] * load(v + x + 8);
        for (int j = 1; j <= radius; ++j) {
            a0 += h[j] * (load(v + x - j) + load(v + x + j));
            a1 += h[j] * (load(v + x + 8 - j) + load(v + x + 8 + j));
        }
        if (!first) {
            a0 += load(acc + x);
            a1 += load(acc + x + 8);
        }
        store(acc + x, a0);
        store(acc + x + 8, a1);
    }
}

struct Sweeps {
    void (*vertical)(const std::vector<const float*>&, int, int, int, const BlurKernels&,
                     float* const[3], int, int);
    void (*horizontal)(const float*, int, int, const float*, float*, bool);
};

__attribute__((target("avx2,fma"))) void verticalAvx2(const std::vector<const float*>& rows, int y0,
                                                      int y1, int cols, const BlurKernels& k,
                                                      float* const out[3], int stride, int offset) {
    verticalSweep(rows, y0, y1, cols, k, out, stride, offset);
}
__attribute__((target("avx2,fma"))) void horizontalAvx2(const float* v, int cols, int radius,
                                                        const float* h, float* acc, bool first) {
    horizontalPass(v, cols, radius, h, acc, first);
}
void verticalBase(const std::vector<const float*>& rows, int y0, int y1, int cols,
                  const BlurKernels& k, float* const out[3], int stride, int offset) {
    verticalSweep(rows, y0, y1, cols, k, out, stride, offset);
}
void horizontalBase(const float* v, int cols, int radius, const float* h, float* acc, bool first) {
    horizontalPass(v, cols, radius, h, acc, first);
}

const Sweeps& sweeps() {
    static const Sweeps chosen = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                                     ? Sweeps{verticalAvx2, horizontalAvx2}
                                     : Sweeps{verticalBase, horizontalBase};
    return chosen;
}

} // namespace

void averagedBlurRows(const cv::Mat& src, cv::Mat& dst, const BlurKernels& k, const BlurKernels& hk,
                      int y0, int y1) {
    const int rowsTotal = src.rows, cols = src.cols, k3 = k.radius[2];
    const int lanes = paddedCols(cols);
    // Row y + j of the picture for y + j outside it: mirrored without repeating the edge.
    std::vector<const float*> rows(std::size_t(rowsTotal) + 2 * k3);
    for (int i = 0; i < rowsTotal + 2 * k3; ++i)
        rows[i] = src.ptr<float>(cv::borderInterpolate(i - k3, rowsTotal, cv::BORDER_REFLECT_101));

    // Vertical results with room for the horizontal border on both sides.
    const int stride = lanes + 2 * k3 + kBlurLanes;
    // Kept per thread; zeroed when it grows, and the sweeps only ever store finite values in it, so
    // the columns a sweep reads but does not write hold no NaN.
    thread_local std::vector<float> buffer;
    const std::size_t plane = std::size_t(std::min(kBlockRows, y1 - y0)) * stride;
    if (buffer.size() < 3 * plane) buffer.assign(3 * plane, 0.0f);
    for (int b0 = y0; b0 < y1; b0 += kBlockRows) {
        const int b1 = std::min(y1, b0 + kBlockRows);
        float* const out[3] = {buffer.data(), buffer.data() + plane, buffer.data() + 2 * plane};
        sweeps().vertical(rows, b0, b1, lanes, k, out, stride, k3);

        for (int y = b0; y < b1; ++y) {
            float* acc = dst.ptr<float>(y);
            for (int s = 0; s < 3; ++s) {
                float* v = out[s] + std::size_t(y - b0) * stride + k3;
                for (int i = 1; i <= k.radius[s]; ++i) {
                    v[-i] = v[cv::borderInterpolate(-i, cols, cv::BORDER_REFLECT_101)];
                    v[cols - 1 + i] =
                        v[cv::borderInterpolate(cols - 1 + i, cols, cv::BORDER_REFLECT_101)];
                }
                sweeps().horizontal(v, lanes, k.radius[s], hk.taps[s].data(), acc, s == 0);
            }
        }
    }
}

} // namespace kv::enhance::detail
