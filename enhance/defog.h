// The defog filter: a multi-scale illumination / reflectance split of a still picture, recombined
// with the user's strength and an automatic gamma, and the conversions to and from bitmaps.
#pragma once

#include <QImage>

#include <opencv2/core.hpp>

namespace kv::enhance {

// Blur scale of one of the three illumination estimates for a picture `width` pixels wide:
// ceil((width x fraction - 1) / 4), never below 0 (0: no blur).
int defogScale(int width, double fraction);
// The three fractions of the width the scales come from, smallest first.
inline constexpr double kDefogFractions[3] = {0.01, 0.1, 0.3};

// Defogs an 8-bit picture of 3 or 4 interleaved channels (blue, green, red, alpha; alpha is not
// used) with strength p (1..15). Answers a 3-channel float picture of the same size, nominally
// 0..1. Uses every thread OpenCV is allowed (cv::setNumThreads). OpenCV errors surface as
// cv::Exception.
cv::Mat DefogImage(const cv::Mat& image, double strength);

// The same filter computed the straightforward way: nine Gaussian blurs and whole-picture
// operations. DefogImage stays within one 8-bit level of it; tests and the benchmark compare
// the two.
cv::Mat DefogImageReference(const cv::Mat& image, double strength);

// A bitmap's pixels as an 8-bit image: 32-bit bitmaps give 4 channels (B, G, R, A), 24-bit ones
// 3 channels (B, G, R), 8-bit and 1-bit ones 1 channel. Rows are copied as they are; a null
// bitmap gives an empty image.
cv::Mat BitmapToImage(const QImage& bitmap);

// An image as a bitmap: 8-bit or float (scaled by 255, saturated to 0..255) samples, 1 channel
// (grey palette), 3 channels (24-bit B, G, R) or 4 channels (32-bit). Empty image: null bitmap.
QImage ImageToBitmap(const cv::Mat& image);

} // namespace kv::enhance
