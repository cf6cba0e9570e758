// The averaged multi-scale Gaussian blur of the fast defog form (private to the filter).
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace kv::enhance::detail {

// Three symmetric Gaussian kernels, by their half: taps[s][j] is the weight at distance j.
struct BlurKernels {
    std::array<int, 3> radius;              // k of each scale, ascending
    std::array<std::vector<float>, 3> taps; // radius + 1 weights each
};

// Rows [y0, y1) of the sum of three separable blurs of src into dst: the vertical kernels, then the
// horizontal ones of the same radii, with mirrored borders (reflect 101). src and dst are float
// planes of the same size whose rows have at least roundUp(cols, kBlurLanes) readable and writable
// floats.
void averagedBlurRows(const cv::Mat& src, cv::Mat& dst, const BlurKernels& vertical,
                      const BlurKernels& horizontal, int y0, int y1);

// Columns a plane handed to averagedBlurRows must have room for, beyond its width.
inline constexpr int kBlurLanes = 16;
inline int paddedCols(int cols) {
    return (cols + kBlurLanes - 1) / kBlurLanes * kBlurLanes;
}

} // namespace kv::enhance::detail
