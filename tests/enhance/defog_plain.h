// The defog filter written out plainly, in double precision and straight to 8-bit levels, for
// the tests and the benchmark to check the filter's shown levels against. It shares nothing with
// the filter but OpenCV's Gaussian blur: its scales, gamma and conversion are its own.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvtest {

// The shown picture of DefogImage(image, strength): 3 channels of 8-bit levels, each
// 255 x output rounded and limited to 0..255.
inline cv::Mat defogLevelsPlain(const cv::Mat& image, double strength) {
    const int w = image.cols, h = image.rows, cn = image.channels();
    cv::Mat c[3], l[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = cv::Mat(h, w, CV_64F);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                c[i].at<double>(y, x) = (image.ptr<std::uint8_t>(y)[x * cn + i] + 1) / 256.0;
        l[i] = cv::Mat::zeros(h, w, CV_64F);
        for (double fraction : {0.01, 0.1, 0.3}) {
            const int k = std::max(0, int(std::ceil((w * fraction - 1) / 4)));
            cv::Mat blurred;
            cv::GaussianBlur(c[i], blurred, cv::Size(2 * k + 1, 2 * k + 1), k, k,
                             cv::BORDER_REFLECT_101);
            l[i] += blurred / 3;
        }
    }
    const double mean = cv::mean(l[1])[0];
    // A white green channel has mean 1, where the gamma is infinite; 1 stays 1 under any power.
    const double gamma = mean >= 1 - 1e-6 ? 1 : std::log(0.5) / std::log(mean);
    cv::Mat out(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = 0; i < 3; ++i) {
                const double light = l[i].at<double>(y, x);
                const double v = 255 * std::pow(light, gamma) *
                                 std::pow(c[i].at<double>(y, x) / light, strength);
                out.at<cv::Vec3b>(y, x)[i] = v >= 255 ? 255
                                             : v > 0  ? std::uint8_t(std::lround(v))
                                                      : 0;
            }
    return out;
}

} // namespace kvtest
