// The defog filter: its scales, its edge cases, the fast form against the straightforward one,
// and the bitmap conversions.
#include "enhance/defog.h"
#include "tests/enhance/defog_plain.h"
#include "tests/enhance/scene_frame.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <array>
#include <functional>

namespace {

using kv::enhance::BitmapToImage;
using kv::enhance::DefogImage;
using kv::enhance::DefogImageReference;
using kv::enhance::ImageToBitmap;

using Filter = std::function<cv::Mat(const cv::Mat&, double)>;
const std::pair<const char*, Filter> kForms[] = {{"reference", DefogImageReference},
                                                 {"fast", DefogImage}};

// The levels the panel shows of a result.
cv::Mat levels(const cv::Mat& result) {
    return BitmapToImage(ImageToBitmap(result));
}

TEST(DefogScale, FollowsTheWidth) {
    struct Case {
        int width;
        std::array<int, 3> k;
    };
    const Case cases[] = {{100, {0, 3, 8}},
                          {640, {2, 16, 48}},
                          {1280, {3, 32, 96}},
                          {1920, {5, 48, 144}},
                          {1, {0, 0, 0}}}; // k never negative
    for (const Case& c : cases)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(kv::enhance::defogScale(c.width, kv::enhance::kDefogFractions[s]), c.k[s])
                << "width " << c.width << " scale " << s;
}

// Flat pictures have a known answer: grey 127 is 0.5 everywhere (gamma 1, reflectance 1) and
// shows as 128; white has m = 1, where ln 0.5 / ln m is infinite, and must stay white rather
// than turn black or grey.
TEST(DefogImage, FlatPictures) {
    struct Case {
        int value, channels;
        double strength;
        int expected;
    };
    const Case cases[] = {
        {127, 3, 1, 128}, {127, 4, 7, 128}, {127, 4, 15, 128}, {255, 4, 1, 255}, {255, 3, 15, 255}};
    for (const auto& [name, filter] : kForms)
        for (const Case& c : cases) {
            const cv::Mat flat(37, 100, CV_8UC(c.channels), cv::Scalar::all(c.value));
            const cv::Mat out = filter(flat, c.strength);
            ASSERT_EQ(out.type(), CV_32FC3) << name;
            ASSERT_EQ(out.size(), flat.size()) << name;
            double lo = 0, hi = 0;
            cv::minMaxLoc(levels(out).reshape(1), &lo, &hi);
            EXPECT_EQ(lo, c.expected) << name << " value " << c.value << " strength " << c.strength;
            EXPECT_EQ(hi, c.expected) << name << " value " << c.value << " strength " << c.strength;
        }
}

// Strength 15 pushes a pixel brighter than its surroundings to white and a darker one towards
// black; strength 1 keeps them close to what they were.
TEST(DefogImage, StrengthAmplifiesLocalContrast) {
    cv::Mat picture(60, 200, CV_8UC4, cv::Scalar::all(120));
    picture.at<cv::Vec4b>(30, 50) = cv::Vec4b(160, 160, 160, 0);
    picture.at<cv::Vec4b>(30, 150) = cv::Vec4b(80, 80, 80, 0);
    for (const auto& [name, filter] : kForms) {
        const cv::Mat strong = levels(filter(picture, 15));
        EXPECT_EQ(strong.at<cv::Vec3b>(30, 50)[1], 255) << name;
        EXPECT_LT(strong.at<cv::Vec3b>(30, 150)[1], 5) << name;
        const cv::Mat mild = levels(filter(picture, 1));
        EXPECT_GT(mild.at<cv::Vec3b>(30, 50)[1], mild.at<cv::Vec3b>(0, 0)[1]) << name;
        EXPECT_LT(mild.at<cv::Vec3b>(30, 50)[1], 255) << name;
    }
}

TEST(DefogImage, AlphaIsIgnored) {
    cv::Mat a = kvtest::sceneFrame(200, 120);
    cv::Mat b = a.clone();
    cv::randu(b.reshape(1, b.rows * b.cols).col(3), 0, 256);
    for (const auto& [name, filter] : kForms) {
        const cv::Mat ra = filter(a, 7), rb = filter(b, 7);
        EXPECT_EQ(cv::norm(ra, rb, cv::NORM_INF), 0) << name;
    }
}

// The fast form may differ from the straightforward one by rounding only: at most one level
// anywhere, on pictures of the generator, on a picture narrower than its largest blur and on
// one with fewer rows than the blur radius (mirrored more than once).
TEST(DefogImage, FastMatchesReferenceWithinOneLevel) {
    struct Case {
        const char* what;
        cv::Mat picture;
    };
    cv::Mat rear3;
    cv::cvtColor(kvtest::sceneFrame(1280, 720, false, 90), rear3, cv::COLOR_BGRA2BGR);
    const Case cases[] = {{"front 640x360", kvtest::sceneFrame(640, 360)},
                          {"rear 1280x720, 3 channels", rear3},
                          {"100x6", kvtest::sceneFrame(100, 6)},
                          {"2x2", kvtest::sceneFrame(2, 2)}};
    for (const Case& c : cases)
        for (double p : {1.0, 7.0, 15.0}) {
            const cv::Mat ref = levels(DefogImageReference(c.picture, p));
            const cv::Mat fast = levels(DefogImage(c.picture, p));
            EXPECT_LE(cv::norm(ref, fast, cv::NORM_INF), 1) << c.what << " strength " << p;
        }
}

// What the panel shows, against the filter written out plainly, on a road scene with white
// overlay text on a dark strip: at strength 15 the text's samples reach 10^12 and more, which
// once came out as 0 instead of 255 (the 8-bit conversion overflowed an int before it
// saturated), drawing the white letters with black and magenta outlines.
TEST(DefogImage, ShownLevelsMatchThePlainFormWithSaturatedWhites) {
    cv::Mat picture = kvtest::sceneFrame(320, 180);
    cv::rectangle(picture, cv::Rect(8, 140, 300, 32), cv::Scalar(20, 20, 20, 255), cv::FILLED);
    cv::putText(picture, "2027/01/03 09:40:00 58 km/h", cv::Point(12, 163),
                cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar(255, 255, 255, 255), 1);
    cv::rectangle(picture, cv::Rect(250, 10, 40, 20), cv::Scalar(255, 255, 255, 255), cv::FILLED);
    for (double p : {1.0, 8.0, 15.0}) {
        const cv::Mat plain = kvtest::defogLevelsPlain(picture, p);
        const cv::Mat shown = BitmapToImage(ImageToBitmap(DefogImage(picture, p)));
        ASSERT_EQ(shown.type(), CV_8UC3);
        cv::Mat diff;
        cv::absdiff(shown, plain, diff);
        double worst = 0;
        cv::Point at;
        cv::minMaxLoc(diff.reshape(1), nullptr, &worst, nullptr, &at);
        EXPECT_LE(worst, 1) << "strength " << p << ": " << worst << " levels apart at sample "
                            << at.x << " of row " << at.y << " (" << at.x / 3 << ", " << at.y
                            << ") channel " << at.x % 3;
    }
}

TEST(DefogBitmaps, BitmapToImageKeepsTheBytes) {
    QImage bitmap(3, 2, QImage::Format_RGB32);
    bitmap.fill(qRgb(30, 20, 10));
    bitmap.setPixel(2, 1, qRgb(1, 2, 3));
    const cv::Mat image = BitmapToImage(bitmap);
    ASSERT_EQ(image.type(), CV_8UC4);
    ASSERT_EQ(image.size(), cv::Size(3, 2));
    EXPECT_EQ(image.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 255));
    EXPECT_EQ(image.at<cv::Vec4b>(1, 2), cv::Vec4b(3, 2, 1, 255));

    QImage mono(9, 2, QImage::Format_Mono); // one bit per pixel: widened, never over-read
    mono.fill(1);
    EXPECT_EQ(BitmapToImage(mono).type(), CV_8UC1);
    EXPECT_EQ(BitmapToImage(mono).size(), cv::Size(9, 2));
    EXPECT_TRUE(BitmapToImage(QImage()).empty());
}

TEST(DefogBitmaps, ImageToBitmapScalesAndSaturatesFloats) {
    cv::Mat result(1, 3, CV_32FC3);
    result.at<cv::Vec3f>(0, 0) = cv::Vec3f(-0.5f, 0.5f, 2.0f);
    result.at<cv::Vec3f>(0, 1) = cv::Vec3f(1.0f, 0.0f, 0.2f);
    result.at<cv::Vec3f>(0, 2) = cv::Vec3f(0.0f, 0.0f, 0.0f);
    const QImage bitmap = ImageToBitmap(result);
    ASSERT_EQ(bitmap.size(), QSize(3, 1));
    EXPECT_EQ(bitmap.pixel(0, 0), qRgb(255, 128, 0)); // B, G, R order, rounded, saturated
    EXPECT_EQ(bitmap.pixel(1, 0), qRgb(51, 0, 255));

    cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(77));
    const QImage g = ImageToBitmap(grey);
    EXPECT_EQ(g.format(), QImage::Format_Indexed8);
    EXPECT_EQ(g.pixel(1, 1), qRgb(77, 77, 77));
    EXPECT_TRUE(ImageToBitmap(cv::Mat()).isNull());
}

} // namespace
