// The privacy blur: zones that follow a moving object, the pixels left alone outside them,
// faces found in a real photograph, and a found face held past the pictures that miss it.
#include "enhance/privacy.h"
#include "tests/tools/moving_pattern.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace kv::enhance;
using kv::testing::MovingPattern;

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double both = (a & b).area();
    return both / (a.area() + b.area() - both);
}

// Whether two pictures are byte-equal outside the given regions (ellipses taken as drawn).
bool sameOutside(const cv::Mat& a, const cv::Mat& b, const std::vector<BlurredRegion>& regions) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    std::vector<cv::Mat> planes;
    cv::split(diff, planes);
    cv::Mat changed = cv::Mat::zeros(a.size(), CV_8U);
    for (const cv::Mat& p : planes)
        changed |= p;
    for (const BlurredRegion& r : regions)
        changed(r.box).setTo(0);
    return cv::countNonZero(changed) == 0;
}

ZoneKey key(int frame, cv::Rect box, ZoneShape shape = ZoneShape::Rectangle) {
    ZoneKey k;
    k.frame = frame;
    k.box = box;
    k.shape = shape;
    return k;
}

// Options with one zone of these keys.
PrivacyOptions oneZone(std::vector<ZoneKey> keys) {
    PrivacyOptions o;
    o.zones.push_back(Zone{std::move(keys)});
    return o;
}

PrivacyOptions detecting(int holdFrames = 8) {
    PrivacyOptions o;
    o.faces = true;
    o.holdFrames = holdFrames;
    return o;
}

std::string astronautPath() {
    const char* path = std::getenv("KV_ASTRONAUT");
    return path ? path : "";
}

cv::Mat astronaut() {
    const cv::Mat picture = cv::imread(astronautPath(), cv::IMREAD_COLOR);
    EXPECT_FALSE(picture.empty()) << "no astronaut picture at '" << astronautPath()
                                  << "': install python3-skimage";
    return picture;
}

// The astronaut's face, as a person marks it on the 512 x 512 photograph.
const cv::Rect kFace(180, 60, 100, 120);

TEST(PrivacyBlur, ZoneFollowsAMovingObjectAndLeavesEverythingElse) {
    struct Case {
        int side;
        cv::Size size;
        int channels;
    };
    for (const Case c :
         {Case{64, {640, 360}, 3}, Case{64, {640, 360}, 4}, Case{240, {1280, 720}, 4}}) {
        const MovingPattern scene(c.side, c.size);
        const int channels = c.channels;
        PrivacyBlur blur(oneZone({key(0, scene.box(0))}));
        for (int f = 0; f < 60; ++f) {
            const cv::Mat original = scene.picture(f, channels);
            cv::Mat picture = original.clone();
            const auto regions = blur.blurPicture(picture, f);
            ASSERT_EQ(regions.size(), 1u) << "picture " << f;
            EXPECT_GE(overlap(regions[0].box, scene.box(f)), 0.7)
                << "picture " << f << " zone " << regions[0].box << " object " << scene.box(f);
            EXPECT_TRUE(sameOutside(original, picture, regions)) << "picture " << f;
            EXPECT_GT(cv::norm(original(regions[0].box), picture(regions[0].box), cv::NORM_L1), 0)
                << "picture " << f;
            if (channels == 4) {
                cv::Mat alphaBefore, alphaAfter;
                cv::extractChannel(original, alphaBefore, 3);
                cv::extractChannel(picture, alphaAfter, 3);
                EXPECT_EQ(cv::norm(alphaBefore, alphaAfter, cv::NORM_INF), 0);
            }
        }
    }
}

// A zone edited at a later picture starts again from the new box there; a removal ends it.
TEST(PrivacyBlur, ZoneKeysReplaceTheZoneFromTheirPictureOn) {
    const MovingPattern scene;
    const cv::Rect moved(400, 20, 50, 40);
    ZoneKey removal = key(30, {});
    removal.removed = true;
    PrivacyBlur blur(oneZone({key(5, scene.box(5)), key(20, moved, ZoneShape::Ellipse), removal}));
    for (int f = 0; f < 35; ++f) {
        cv::Mat picture = scene.picture(f);
        const auto regions = blur.blurPicture(picture, f);
        if (f < 5 || f >= 30) {
            EXPECT_TRUE(regions.empty()) << "picture " << f;
            continue;
        }
        if (f < 20) {
            ASSERT_EQ(regions.size(), 1u);
            EXPECT_GE(overlap(regions[0].box, scene.box(f)), 0.7) << "picture " << f;
        } else {
            ASSERT_EQ(regions.size(), 1u);
            EXPECT_EQ(regions[0].shape, ZoneShape::Ellipse);
            if (f == 20) {
                EXPECT_EQ(regions[0].box, moved);
            }
        }
    }
    // Placed while running: from picture 40 on a new zone, and the tracking goes on from there.
    blur.placeZone(1, key(40, scene.box(40)));
    cv::Mat picture = scene.picture(40);
    EXPECT_EQ(blur.blurPicture(picture, 40).size(), 1u);
}

// An ellipse leaves its box's corners alone; pixelation and Gaussian both change what is inside.
TEST(PrivacyBlur, StillBlursEachShapeAndKindInsideItsZoneOnly) {
    const MovingPattern scene;
    const cv::Rect box = scene.box(0);
    for (const ZoneShape shape : {ZoneShape::Rectangle, ZoneShape::Ellipse}) {
        for (const BlurKind kind : {BlurKind::Gaussian, BlurKind::Pixelate}) {
            const cv::Mat original = scene.picture(0);
            cv::Mat picture = original.clone();
            PrivacyOptions options = oneZone({key(0, box, shape)});
            options.kind = kind;
            const auto regions = blurStill(picture, 3, options);
            ASSERT_EQ(regions.size(), 1u);
            EXPECT_TRUE(sameOutside(original, picture, regions));
            const cv::Rect corner(box.x, box.y, 6, 6);
            EXPECT_EQ(cv::norm(original(corner), picture(corner), cv::NORM_INF) == 0,
                      shape == ZoneShape::Ellipse);
            const cv::Rect middle(box.x + 16, box.y + 16, 32, 32);
            EXPECT_GT(cv::norm(original(middle), picture(middle), cv::NORM_L1), 1000);
        }
    }
}

// Faces in a real photograph, placed in a 1080p picture as the export hands them over.
TEST(PrivacyBlur, FindsAndBlursTheFaceInAPhotograph) {
    ASSERT_TRUE(facesAvailable().available) << facesAvailable().reason;
    const cv::Mat photo = astronaut();
    ASSERT_FALSE(photo.empty());
    const cv::Point at(700, 300);
    const cv::Mat original(1080, 1920, CV_8UC3, cv::Scalar(90, 90, 90));
    photo.copyTo(original(cv::Rect(at, photo.size())));
    cv::Mat picture = original.clone();
    PrivacyOptions options = detecting();
    options.plates = true;
    PrivacyBlur blur(options);
    EXPECT_EQ(blur.error(), "");
    const auto regions = blur.blurPicture(picture, 0);
    const cv::Rect face = kFace + at;
    ASSERT_FALSE(regions.empty());
    double best = 0;
    for (const BlurredRegion& r : regions)
        best = std::max(best, overlap(r.box, face));
    EXPECT_GE(best, 0.5) << "face " << face << " first region " << regions[0].box;
    EXPECT_TRUE(sameOutside(original, picture, regions));
    // Blurred: the fine detail (the Laplacian's spread) of the face is mostly gone.
    const auto detail = [](const cv::Mat& m) {
        cv::Mat lap;
        cv::Laplacian(m, lap, CV_32F);
        cv::Scalar mean, dev;
        cv::meanStdDev(lap, mean, dev);
        return dev[0];
    };
    EXPECT_LT(detail(picture(face)), detail(original(face)) / 3);
}

// A face found once stays blurred for holdFrames pictures that miss it, then is let go; a seek
// lets it go at once.
TEST(PrivacyBlur, FoundFaceIsHeldPastThePicturesThatMissIt) {
    const cv::Mat photo = astronaut();
    ASSERT_FALSE(photo.empty());
    const cv::Mat empty(photo.size(), photo.type(), cv::Scalar(90, 90, 90));
    for (const int hold : {0, 3}) {
        PrivacyBlur blur(detecting(hold));
        cv::Mat picture = photo.clone();
        const auto found = blur.blurPicture(picture, 10);
        ASSERT_FALSE(found.empty());
        for (int f = 11; f <= 11 + hold; ++f) {
            cv::Mat blank = empty.clone();
            const auto regions = blur.blurPicture(blank, f);
            if (f - 10 <= hold) {
                ASSERT_EQ(regions.size(), found.size()) << "picture " << f << " hold " << hold;
                EXPECT_EQ(regions[0].box, found[0].box);
                EXPECT_TRUE(regions[0].detected);
            } else {
                EXPECT_TRUE(regions.empty()) << "picture " << f << " hold " << hold;
            }
        }
        picture = photo.clone();
        blur.blurPicture(picture, 100);
        cv::Mat blank = empty.clone();
        EXPECT_EQ(blur.blurPicture(blank, 50).empty(), true) << "after a seek, hold " << hold;
    }
}

// Without the cascade files detection says why, and the zones are blurred all the same.
TEST(PrivacyBlur, MissingOrBrokenDetectorDataIsToldAndZonesStillWork) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::path(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp") /
        "privacy-cascades";
    fs::remove_all(root);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"none", [](const fs::path&) {}, "missing"},
        {"directory", [](const fs::path& d) { fs::create_directories(d / kFaceCascade); },
         "missing"},
        {"garbage",
         [](const fs::path& d) { std::ofstream(d / kFaceCascade) << "<opencv_storage><cascade>"; },
         "cannot be read"},
    };
    const MovingPattern scene;
    for (const Case& c : cases) {
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        c.make(dir);
        const Availability a = facesAvailable(dir.string());
        EXPECT_FALSE(a.available) << c.name;
        EXPECT_NE(a.reason.find(c.reason), std::string::npos) << c.name << ": " << a.reason;
        PrivacyOptions options = oneZone({key(0, scene.box(0))});
        options.faces = true;
        options.cascadeFolder = dir.string();
        PrivacyBlur blur(options);
        EXPECT_NE(blur.error().find(c.reason), std::string::npos) << c.name << ": " << blur.error();
        cv::Mat picture = scene.picture(0);
        EXPECT_EQ(blur.blurPicture(picture, 0).size(), 1u) << c.name;
    }
    fs::remove_all(root);
}

} // namespace
