// The defog filter, its straightforward form and the fast form the panel runs.
#include "enhance/defog.h"

#include "enhance/blur.h"

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kv::enhance {

namespace {

// Samples become (v + 1) / 256: in [1/256, 1], never 0, so the reflectance division is defined.
constexpr double kSampleScale = 0.00390625;

// Mean illumination the automatic gamma brings the green channel to.
constexpr double kTargetMean = 0.5;

std::array<int, 3> scalesFor(int width) {
    return {defogScale(width, kDefogFractions[0]), defogScale(width, kDefogFractions[1]),
            defogScale(width, kDefogFractions[2])};
}

void checkInput(const cv::Mat& image) {
    CV_Assert(image.depth() == CV_8U && (image.channels() == 3 || image.channels() == 4));
}

// ln 0.5 / ln m. A green channel white everywhere has m = 1 (up to the blur's float rounding),
// where the quotient is infinite and would turn every other level into 0 or NaN; its
// illumination is 1 and stays 1 under any exponent, so the gamma is 1 there.
double gammaFor(double mean) {
    if (mean >= 1.0 - 1e-6) return 1.0;
    return std::log(kTargetMean) / std::log(mean);
}

} // namespace

int defogScale(int width, double fraction) {
    const double k = std::ceil((width * fraction - 1.0) * 0.25);
    return k > 0 ? static_cast<int>(k) : 0;
}

cv::Mat DefogImageReference(const cv::Mat& image, double strength) {
    checkInput(image);
    const std::array<int, 3> k = scalesFor(image.cols);

    std::vector<cv::Mat> planes;
    cv::split(image, planes);

    cv::Mat c[3], l[3];
    for (int i = 0; i < 3; ++i) {
        planes[i].convertTo(c[i], CV_32F);
        cv::add(c[i], cv::Scalar(1.0), c[i]);
        cv::multiply(c[i], cv::Scalar(kSampleScale), c[i]);
    }
    for (int i = 0; i < 3; ++i) {
        cv::Mat sum, blurred;
        for (int s = 0; s < 3; ++s) {
            const int size = 2 * k[s] + 1;
            cv::GaussianBlur(c[i], blurred, cv::Size(size, size), k[s], k[s],
                             cv::BORDER_REFLECT_101);
            if (s == 0)
                sum = blurred.clone();
            else
                cv::add(sum, blurred, sum);
        }
        cv::divide(sum, cv::Scalar(3.0), l[i]);
    }
    const double gamma = gammaFor(cv::mean(l[1])[0]);

    cv::Mat out[3];
    for (int i = 0; i < 3; ++i) {
        cv::Mat r;
        cv::divide(c[i], l[i], r);
        cv::pow(r, strength, r);
        cv::pow(l[i], gamma, l[i]);
        cv::multiply(l[i], r, out[i]);
    }
    cv::Mat result;
    cv::merge(out, 3, result);
    return result;
}

// --- fast form ---------------------------------------------------------------------------------
//
// The three blurs of a channel are summed, so one vertical sweep over the rows feeds all three
// scales and one horizontal sweep sums them (detail::averagedBlurRows); the work is split into
// blocks of rows of all three channels, so every thread has a share whatever the count.
//
// The recombination L^g x (C / L)^p is exp((g - p) ln L + p ln C) in one pass over the pixels,
// with ln C from a table of the 256 sample values.

namespace {

detail::BlurKernels kernelsFor(int width) {
    detail::BlurKernels k;
    k.radius = scalesFor(width);
    for (int s = 0; s < 3; ++s) {
        // The blurs' own single-precision weights; the average's 1/3 rides on the vertical pass.
        const cv::Mat taps = cv::getGaussianKernel(2 * k.radius[s] + 1, k.radius[s], CV_32F);
        k.taps[s].resize(k.radius[s] + 1);
        for (int j = 0; j <= k.radius[s]; ++j)
            k.taps[s][j] = taps.at<float>(k.radius[s] + j);
    }
    return k;
}

constexpr int kTaskRows = 64; // rows of one channel per parallel task

} // namespace

cv::Mat DefogImage(const cv::Mat& image, double strength) {
    checkInput(image);
    const int h = image.rows, w = image.cols, cn = image.channels();
    cv::Mat result(h, w, CV_32FC3);
    if (image.empty()) return result;

    detail::BlurKernels vertical = kernelsFor(w);
    detail::BlurKernels horizontal = vertical;
    for (auto& taps : vertical.taps)
        for (float& t : taps)
            t /= 3.0f;

    // Channels as (v + 1) / 256, and their illumination, in planes with room for whole vectors.
    const int lanes = detail::paddedCols(w);
    cv::Mat c[3], l[3];
    for (int i = 0; i < 3; ++i) {
        cv::Mat channel(h, lanes, CV_32F), light(h, lanes, CV_32F);
        channel.colRange(w, lanes).setTo(0); // read by the sweeps' last vectors
        c[i] = channel.colRange(0, w);
        l[i] = light.colRange(0, w); // written whole by the sweeps
    }
    std::array<float, 256> sample;
    for (int v = 0; v < 256; ++v)
        sample[v] = static_cast<float>((v + 1) * kSampleScale);
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const std::uint8_t* src = image.ptr<std::uint8_t>(y);
            float* dst[3] = {c[0].ptr<float>(y), c[1].ptr<float>(y), c[2].ptr<float>(y)};
            for (int x = 0; x < w; ++x)
                for (int i = 0; i < 3; ++i)
                    dst[i][x] = sample[src[x * cn + i]];
        }
    });

    const int blocks = (h + kTaskRows - 1) / kTaskRows;
    cv::parallel_for_(cv::Range(0, 3 * blocks), [&](const cv::Range& r) {
        for (int t = r.start; t < r.end; ++t) {
            const int i = t / blocks, y0 = (t % blocks) * kTaskRows;
            detail::averagedBlurRows(c[i], l[i], vertical, horizontal, y0,
                                     std::min(h, y0 + kTaskRows));
        }
    });

    const double gamma = gammaFor(cv::mean(l[1])[0]);
    const float lightWeight = static_cast<float>(gamma - strength);
    std::array<float, 256> logSample; // p ln C for every sample value
    for (int v = 0; v < 256; ++v)
        logSample[v] = static_cast<float>(strength * std::log((v + 1) * kSampleScale));

    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
        std::vector<float> t(w), e(w);
        for (int y = r.start; y < r.end; ++y) {
            const std::uint8_t* src = image.ptr<std::uint8_t>(y);
            float* out = result.ptr<float>(y);
            for (int i = 0; i < 3; ++i) {
                cv::hal::log32f(l[i].ptr<float>(y), t.data(), w);
                for (int x = 0; x < w; ++x)
                    t[x] = lightWeight * t[x] + logSample[src[x * cn + i]];
                cv::hal::exp32f(t.data(), e.data(), w);
                for (int x = 0; x < w; ++x)
                    out[x * 3 + i] = e[x];
            }
        }
    });
    return result;
}

// --- bitmaps -----------------------------------------------------------------------------------

namespace {
// Float samples as 8-bit levels: 255 x v rounded, limited to 0..255. The limit comes first: a
// strong defog gives samples of 10^12 and more, which a conversion through int would wrap to 0
// (white drawn black); not a number gives 0.
template <typename T> cv::Mat floatLevels(const cv::Mat& image) {
    cv::Mat bytes(image.size(), CV_MAKETYPE(CV_8U, image.channels()));
    const int samples = image.cols * image.channels();
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const T* in = image.ptr<T>(y);
            std::uint8_t* out = bytes.ptr<std::uint8_t>(y);
            for (int i = 0; i < samples; ++i) {
                const T v = in[i] * T(255);
                out[i] = v >= T(255) ? 255 : v > T(0) ? std::uint8_t(std::lrint(v)) : 0;
            }
        }
    });
    return bytes;
}
} // namespace

cv::Mat BitmapToImage(const QImage& bitmap) {
    if (bitmap.isNull()) return {};
    QImage bits;
    int type = CV_8UC4;
    switch (bitmap.depth()) {
    case 32:
        bits = bitmap.format() == QImage::Format_RGB32 || bitmap.format() == QImage::Format_ARGB32
                   ? bitmap
                   : bitmap.convertToFormat(QImage::Format_ARGB32);
        break;
    case 24:
        bits = bitmap.convertToFormat(QImage::Format_BGR888);
        type = CV_8UC3;
        break;
    case 8:
        // Palette bitmaps keep their indices, as the bits are copied as they are.
        bits = bitmap.format() == QImage::Format_Indexed8 ||
                       bitmap.format() == QImage::Format_Grayscale8
                   ? bitmap
                   : bitmap.convertToFormat(QImage::Format_Grayscale8);
        type = CV_8UC1;
        break;
    default:
        // A 1-bit bitmap holds one bit per pixel: it is widened to one byte per pixel rather than
        // read past its bits.
        if (bitmap.depth() == 1) {
            bits = bitmap.convertToFormat(QImage::Format_Grayscale8);
            type = CV_8UC1;
        } else {
            bits = bitmap.convertToFormat(QImage::Format_ARGB32);
        }
        break;
    }
    cv::Mat image(bits.height(), bits.width(), type);
    const std::size_t rowBytes = static_cast<std::size_t>(bits.width()) * image.elemSize();
    for (int y = 0; y < bits.height(); ++y)
        std::memcpy(image.ptr(y), bits.constScanLine(y), rowBytes);
    return image;
}

QImage ImageToBitmap(const cv::Mat& image) {
    if (image.empty()) return {};
    CV_Assert(image.channels() == 1 || image.channels() == 3 || image.channels() == 4);
    cv::Mat bytes;
    if (image.depth() == CV_8U)
        bytes = image;
    else if (image.depth() == CV_32F)
        bytes = floatLevels<float>(image);
    else if (image.depth() == CV_64F)
        bytes = floatLevels<double>(image);
    else
        image.convertTo(bytes, CV_8U);

    QImage::Format format = QImage::Format_RGB32;
    if (bytes.channels() == 1)
        format = QImage::Format_Indexed8;
    else if (bytes.channels() == 3)
        format = QImage::Format_BGR888;
    QImage bitmap(bytes.cols, bytes.rows, format);
    if (bitmap.isNull()) return {};
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i)
            grey[i] = qRgb(i, i, i);
        bitmap.setColorTable(grey);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(bytes.cols) * bytes.elemSize();
    for (int y = 0; y < bytes.rows; ++y)
        std::memcpy(bitmap.scanLine(y), bytes.ptr(y), rowBytes);
    return bitmap;
}

} // namespace kv::enhance
