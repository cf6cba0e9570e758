// Clip export: both channels cut from the key picture at or before the start, with exactly the
// track points and samples of the copied pictures; cancel and failures leave nothing behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "clip/clip.h"
#include "clip/picture.h"
#include "enhance/privacy.h"
#include "metadata/recording.h"
#include "tests/tools/media_helpers.h"
#include "tests/tools/moving_pattern.h"
#include "tools/framecode/framecode.h"
#include "tools/sample-recording/sample_recording.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using kv::clip::Request;
using kv::clip::Result;
using kv::clip::Status;
using kv::testing::filesIn;
using namespace kv::samplerec;

namespace {

// Picture n starts at n / kFps seconds, so the 4 s sources hold pictures 0 to 119, with key
// pictures at 0, 30, 60 and 90. The expected indexes in the tests follow from this.
constexpr int kFps = 30; // a key picture every 30 pictures, as the camera writes them

Request stretch(std::vector<kv::clip::Channel> channels, double start, double end) {
    Request r;
    r.channels = std::move(channels);
    r.start = start;
    r.end = end;
    return r;
}

class Clip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = kv::testing::scratchFolder("kv-clip");
        av_log_set_level(AV_LOG_QUIET);
        // A front recording in the ISO flavour with the boxes at the top level, and its rear twin
        // in the QuickTime flavour with the boxes in moov/udta.
        Options o;
        o.seconds = 4;
        o.fps = kFps;
        o.width = 320;
        o.height = 180;
        std::string error;
        ASSERT_TRUE(generateRecording(front(), o, nullptr, &error)) << error;
        o.front = false;
        o.format = Container::Mov;
        o.boxes = BoxPlacement::Udta;
        ASSERT_TRUE(generateRecording(rear(), o, nullptr, &error)) << error;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string front() { return (dir_ / "2026_01_15_09h_30m_00s_F_norm.mp4").string(); }
    static std::string rear() { return (dir_ / "2026_01_15_09h_30m_00s_R_norm.mov").string(); }
    static Request request(const fs::path& folder, double start, double end) {
        return stretch({{front(), (folder / kv::clip::clipFileName(front(), 0)).string()},
                        {rear(), (folder / kv::clip::clipFileName(rear(), 1)).string()}},
                       start, end);
    }
    static fs::path freshFolder(const std::string& name) {
        const fs::path folder = dir_ / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
    static fs::path dir_;
};
fs::path Clip::dir_;

// The sentence records first..last of a track, as bytes.
std::vector<std::string_view> textsOf(const kv::RecordingMetadata& m) {
    // The views own no bytes, so the metadata has to outlive the result and keep its gpsData
    // unchanged.
    return kv::sentenceTexts(m.gpsData.data(), m.gpsData.size());
}

} // namespace

TEST_F(Clip, BothChannelsHoldTheirStretchFromTheKeyPictureWithItsTrackAndSamples) {
    struct Case {
        double start, end;
        // Both are indexes in the source, and lastFrame is itself part of the clip.
        int firstFrame, lastFrame;
    };
    const auto sourceBytes = kv::testing::readFile(front());
    kv::RecordingMetadata sourceMeta[2];
    sourceMeta[0].read(front());
    sourceMeta[1].read(rear());
    // 4 s at 30 pictures a second gives 120, one point and one sample for each picture. The checks
    // below rely on this when they use a picture index as a point or sample index.
    ASSERT_EQ(sourceMeta[0].trackPointCount, 120u);
    ASSERT_EQ(sourceMeta[1].sampleCount(), 120);
    // In the first range 1.5 s is picture 45, which goes back to key picture 30, and 2.5 s is
    // picture 75, which is included. In the last, 4.0 s would be picture 120, so the clip ends at
    // 119.
    for (const Case& c : {Case{1.5, 2.5, 30, 75},              // starts between key pictures
                          Case{2.0, 2.0 + 1.0 / kFps, 60, 61}, // starts on one
                          Case{0, 4.0, 0, 119}}) {             // the whole recording
        SCOPED_TRACE(testing::Message() << c.start << " s to " << c.end << " s");
        const fs::path folder = freshFolder("out");
        std::vector<double> progress;
        const Request req = request(folder, c.start, c.end);
        // The same request is planned and then exported, so the planned indexes can be held
        // against the exported ones. The folder is checked in between, while nothing but planning
        // has run.
        const Result planned = kv::clip::planClip(req);
        ASSERT_EQ(planned.status, Status::Ok) << planned.error;
        EXPECT_TRUE(filesIn(folder).empty()) << "planning wrote something";
        const Result r = kv::clip::exportClip(req, [&](double f) {
            progress.push_back(f);
            return true;
        });
        ASSERT_EQ(r.status, Status::Ok) << r.error;
        ASSERT_EQ(r.channels.size(), 2u);
        EXPECT_EQ(filesIn(folder),
                  (std::vector<std::string>{"2026_01_15_09h_30m_00s_F_norm-CH1.mp4",
                                            "2026_01_15_09h_30m_00s_R_norm-CH2.mp4"}));
        ASSERT_FALSE(progress.empty());
        // Equal neighbours pass: progress may stand still but not go back, and it has to end at
        // exactly 1.0.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
        // Both ends count, so 30 to 75 makes 46 pictures.
        const int frames = c.lastFrame - c.firstFrame + 1;
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch == 0 ? "front" : "rear");
            const std::string out = req.channels[ch].output;
            EXPECT_EQ(r.channels[ch].firstFrame, c.firstFrame);
            EXPECT_EQ(planned.channels[ch].firstFrame, c.firstFrame);
            EXPECT_EQ(planned.channels[ch].lastFrame, c.lastFrame);
            EXPECT_EQ(r.channels[ch].lastFrame, c.lastFrame);
            // This is the time of the key picture, not the requested start: 1.0 s for the range
            // that asks for 1.5 s.
            EXPECT_NEAR(r.channels[ch].firstFrameSeconds, double(c.firstFrame) / kFps, 1e-6);

            // Every picture of the stretch, in order, each showing its index in the source.
            int expected = c.firstFrame;
            const int decoded = kv::testing::forEachScaledFrame(
                out, {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
                    const int index = kv::framecode::decodeFrameIndex(bgra, w, h, stride);
                    if (index != expected)
                        ADD_FAILURE() << "picture " << expected << " shows " << index;
                    // The count moves on after a mismatch too, so one wrong picture is told once,
                    // while a dropped picture shows up in all that follow it.
                    ++expected;
                });
            // The callback cannot notice pictures missing at the end, so the number decoded is
            // checked as well.
            EXPECT_EQ(decoded, frames);

            // The camera's reader finds the frames, and exactly the points and samples of the
            // copied pictures, byte for byte.
            kv::RecordingMetadata clip;
            clip.read(out);
            EXPECT_EQ(clip.frameCount, frames);
            // A fatal check, because the loop below reads kept[i] for each picture.
            ASSERT_EQ(clip.trackPointCount, unsigned(frames));
            EXPECT_EQ(r.channels[ch].trackPoints, frames);
            const auto all = textsOf(sourceMeta[ch]), kept = textsOf(clip);
            for (int i = 0; i < frames; ++i)
                EXPECT_EQ(kept[i], all[c.firstFrame + i]) << "point " << i;
            ASSERT_EQ(clip.sampleCount(), frames);
            EXPECT_EQ(r.channels[ch].samples, frames);
            // This form of std::equal reads as many source bytes as the clip holds, so the sample
            // count has to be right first. For a clip from picture 30 the comparison starts 30
            // samples into the source.
            EXPECT_TRUE(std::equal(clip.sensorData.begin(), clip.sensorData.end(),
                                   sourceMeta[ch].sensorData.begin() +
                                       std::ptrdiff_t(c.firstFrame) * kv::kAccelSampleSize));

            // The sound runs as long as the pictures.
            int rate = 0;
            const std::vector<float> pcm = kv::testing::decodeAudio(out, &rate);
            ASSERT_EQ(rate, 48000);
            // 46 pictures last about 1.533 s. The tolerance of 0.05 s is one and a half pictures.
            EXPECT_NEAR(double(pcm.size()) / rate, double(frames) / kFps, 0.05);

            // The other camera boxes come along; the signature does not (it vouched for the
            // source's bytes).
            const auto top = kv::testing::types(kv::testing::boxTree(kv::testing::readFile(out)));
            // Counting to exactly one catches a box written twice as well as a lost one. The rear
            // clip must pass the same check although its source keeps the boxes in moov/udta.
            for (const char* type : {"GPSR", "SENS", "TIME", "GPSI", "FWVR", "ENCY", "PICT"})
                EXPECT_EQ(std::count(top.begin(), top.end(), type), 1) << type;
            EXPECT_EQ(std::count(top.begin(), top.end(), "MD5J"), 0);
        }
    }
    EXPECT_EQ(kv::testing::readFile(front()), sourceBytes) << "the source was changed";
}

TEST_F(Clip, BurnedInPicturesCarryTheOverlayAndStillTheirOwnFrames) {
    // The overlay paints a white block low on the left, as the time and speed text sits.
    const fs::path folder = freshFolder("burn");
    Request req = request(folder, 1.5, 2.5);
    std::vector<std::pair<int, int>> drawn; // channel, source picture
    req.burnIn = [&](uint8_t* bgra, int w, int h, int stride, int channel, int frame) {
        drawn.emplace_back(channel, frame);
        // At 320 by 180 the block covers rows 140 to 169 and columns 10 to 109. The stride is in
        // bytes and a pixel takes four, hence the 4 * x.
        for (int y = h - 40; y < h - 10; ++y)
            for (int x = 10; x < std::min(w, 110); ++x)
                std::fill_n(bgra + y * stride + 4 * x, 4, uint8_t(255));
    };
    const Result r = kv::clip::exportClip(req);
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    ASSERT_EQ(drawn.size(), 2u * 46);
    // The list is in call order, so this also requires all of channel 0 to be drawn before channel
    // 1 begins. The frame passed in is the source index, not the position in the clip.
    for (int i = 0; i < 46; ++i) {
        EXPECT_EQ(drawn[i], std::make_pair(0, 30 + i));
        EXPECT_EQ(drawn[46 + i], std::make_pair(1, 30 + i));
    }
    const std::string out = req.channels[0].output;
    int expected = 30;
    kv::testing::forEachScaledFrame(
        out, {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
            EXPECT_EQ(kv::framecode::decodeFrameIndex(bgra, w, h, stride), expected);
            // Row 155, column 60 lies well inside the block, away from edges that lossy coding may
            // blur. The limit of 230 a colour byte, on average, leaves room for coding loss.
            const uint8_t* inside = bgra + (h - 25) * stride + 4 * 60;
            EXPECT_GT(inside[0] + inside[1] + inside[2], 3 * 230) << "picture " << expected;
            ++expected;
        });
    // One past picture 75, which shows that all 46 pictures were decoded.
    EXPECT_EQ(expected, 76);
    kv::RecordingMetadata clip;
    clip.read(out);
    EXPECT_EQ(clip.frameCount, 46);
    EXPECT_EQ(clip.trackPointCount, 46u);
}

// The privacy blur in clips encoded again: the rear's zone stays on the moving pattern and blurs
// it, while the front (no zone) and everything outside the zone are as clips encoded again without
// the blur hold them. A stream copy refuses the blur and writes nothing.
TEST_F(Clip, BlurFollowsItsZoneOnlyInPicturesEncodedAgain) {
    const fs::path folder = freshFolder("blur");
    const kv::testing::MovingPattern pattern;
    const std::string moving = (folder / "pattern.mp4").string();
    ASSERT_TRUE(kv::testing::writePatternRecording(moving, pattern, 60, kFps));
    auto clips = [&](const std::string& name) {
        return std::vector<kv::clip::Channel>{{moving, (folder / (name + "-front.mp4")).string()},
                                              {moving, (folder / (name + "-rear.mp4")).string()}};
    };
    Request plain = stretch(clips("plain"), 1.0, 1.97);
    plain.encode = true;
    kv::enhance::PrivacyOptions zone;
    zone.zones.push_back(
        {{kv::enhance::ZoneKey{30, kv::enhance::ZoneShape::Rectangle, pattern.box(30), false}}});
    kv::enhance::PrivacyBlur blur(zone);
    std::map<int, cv::Rect> tracked; // the rear's, by picture
    Request zoned = stretch(clips("zoned"), 1.0, 1.97);
    zoned.blur = [&](uint8_t* bgra, int w, int h, int stride, int channel, int frame) {
        if (channel != 1) return;
        cv::Mat picture(h, w, CV_8UC4, bgra, std::size_t(stride));
        for (const auto& region : blur.blurPicture(picture, frame))
            tracked[frame] = region.box;
    };
    Result r = kv::clip::exportClip(zoned);
    EXPECT_EQ(r.status, Status::BadRequest);
    EXPECT_NE(r.error.find("encoded again"), std::string::npos) << r.error;
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"pattern.mp4"});
    zoned.encode = true;
    for (const Request* req : {&plain, &zoned}) {
        r = kv::clip::exportClip(*req);
        ASSERT_EQ(r.status, Status::Ok) << r.error;
    }
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const std::vector<cv::Mat> before =
            kv::testing::greyPictures(plain.channels[channel].output, 640, 360);
        const std::vector<cv::Mat> after =
            kv::testing::greyPictures(zoned.channels[channel].output, 640, 360);
        ASSERT_EQ(before.size(), 30u);
        ASSERT_EQ(after.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            const int frame = 30 + i;
            SCOPED_TRACE("picture " + std::to_string(frame));
            cv::Mat diff;
            cv::absdiff(before[std::size_t(i)], after[std::size_t(i)], diff);
            cv::Mat outside(diff.size(), CV_8U, cv::Scalar(255));
            const cv::Rect truth = pattern.box(frame);
            const cv::Rect inner(truth.x + 6, truth.y + 6, truth.width - 12, truth.height - 12);
            if (channel == 1) {
                ASSERT_EQ(tracked.count(frame), 1u);
                const cv::Rect box = tracked[frame];
                const double both = (box & truth).area();
                EXPECT_GE(both / (box.area() + truth.area() - both), 0.7);
                outside(cv::Rect(box.x - 6, box.y - 6, box.width + 12, box.height + 12) &
                        cv::Rect(0, 0, diff.cols, diff.rows))
                    .setTo(0);
                EXPECT_GT(cv::mean(diff(inner))[0], 12) << "the pattern is not blurred";
            } else {
                EXPECT_LT(cv::mean(diff(inner))[0], 1.5) << "a channel without zones changed";
            }
            EXPECT_LT(cv::mean(diff, outside)[0], 1.5) << "pixels outside the zone changed";
        }
    }
}

// A picture for drawing zones on is found by its time and decoded by its index, past the key
// picture before it; a picture the recording lacks is told.
TEST_F(Clip, OnePictureIsFoundByTimeAndDecodedByIndex) {
    int count = 0;
    EXPECT_EQ(kv::clip::pictureAt(rear(), 1.51, &count), 45);
    EXPECT_EQ(count, 4 * kFps);
    EXPECT_EQ(kv::clip::pictureAt(dir_ / "missing.mp4", 1), -1);
    for (const int frame : {0, 45, 119}) {
        kv::clip::Picture p;
        std::string error;
        ASSERT_TRUE(kv::clip::decodePicture(rear(), frame, p, &error)) << error;
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(kv::framecode::decodeFrameIndex(p.bgra.data(), p.width, p.height, p.stride),
                  frame);
    }
    kv::clip::Picture p;
    std::string error;
    EXPECT_FALSE(kv::clip::decodePicture(rear(), 120, p, &error));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
}

// An HEVC recording keeps the "hvc1" form the camera writes (the writer's own choice would be
// "hev1"), and its pictures are the stretch's.
TEST_F(Clip, HevcRecordingsKeepTheirFormAndPictures) {
    const fs::path folder = freshFolder("hevc");
    Options o;
    o.seconds = 2;
    o.width = 320;
    o.height = 180;
    o.codec = Codec::Hevc;
    const std::string source = (folder / "2026_01_15_09h_30m_00s_F_norm.mp4").string();
    std::string error;
    ASSERT_TRUE(generateRecording(source, o, nullptr, &error)) << error;
    const std::string out = (folder / kv::clip::clipFileName(source, 0)).string();
    const Result r = kv::clip::exportClip(stretch({{source, out}}, 1.2, 1.9));
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    const auto data = kv::testing::readFile(out);
    const auto stsd = kv::testing::payloadOf(data, kv::testing::boxTree(data), "stsd");
    ASSERT_GE(stsd.size(), 16u);
    EXPECT_EQ(std::string(stsd.begin() + 12, stsd.begin() + 16), "hvc1");
    int expected = 30;
    kv::testing::forEachScaledFrame(
        out, {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
            EXPECT_EQ(kv::framecode::decodeFrameIndex(bgra, w, h, stride), expected++);
        });
    EXPECT_EQ(expected, 58); // pictures 30 to 57
}

TEST_F(Clip, CancelLeavesNothingAndKeepsAnEarlierFile) {
    const fs::path folder = freshFolder("cancel");
    const Request req = request(folder, 0, 4);
    std::ofstream(req.channels[0].output) << "an earlier file";
    int calls = 0;
    // The first two calls return true and the third false. A count of exactly 3 then shows that
    // progress is not reported again after the refusal.
    const Result r = kv::clip::exportClip(req, [&](double) { return ++calls < 3; });
    EXPECT_EQ(r.status, Status::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"2026_01_15_09h_30m_00s_F_norm-CH1.mp4"});
    std::ifstream in(req.channels[0].output);
    // The name alone would not reveal a file that had been overwritten, so its contents are
    // compared too.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier file");
}

TEST_F(Clip, FailuresAreToldAndLeaveNothing) {
    const fs::path folder = freshFolder("fail");
    // This plain file stands in the way where one case needs a folder, and it is the one entry the
    // folder may hold after each case.
    std::ofstream(folder / "a-file") << "x";
    struct Case {
        const char* what;
        Request req;
        Status status;
        const char* told; // a part of the message
    };
    const Request good = request(folder, 1, 2);
    // Each case changes its own copy of a valid request, so it carries a single fault and the
    // status can be put down to it.
    auto with = [&](auto change) {
        Request r = good;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"folder missing",
         with([&](Request& r) { r.channels[1].output = (folder / "none/x.mp4").string(); }),
         Status::WriteFailed, "none/"},
        {"a file where the folder should be",
         with([&](Request& r) { r.channels[0].output = (folder / "a-file/x.mp4").string(); }),
         Status::WriteFailed, "a-file"},
        {"start beyond the end", with([](Request& r) { r.start = 4.5, r.end = 5; }),
         Status::BadRange, "outside"},
        {"end beyond the end", with([](Request& r) { r.end = 4.5; }), Status::BadRange, "outside"},
        {"end before the start", with([](Request& r) { r.end = 0.5; }), Status::BadRange,
         "after its start"},
        {"negative start", with([](Request& r) { r.start = -1; }), Status::BadRange,
         "after its start"},
        {"source is a folder", with([&](Request& r) { r.channels[1].source = folder.string(); }),
         Status::ReadFailed, "cannot read"},
        {"output is the source", with([&](Request& r) { r.channels[0].output = front(); }),
         Status::WriteFailed, "replace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An output that equals the source is the one write failure that planning reports too.
        // Comparing with a std::string compares the text, not the pointers.
        EXPECT_EQ(kv::clip::planClip(c.req).status,
                  c.status == Status::WriteFailed && c.what != std::string("output is the source")
                      ? Status::Ok
                      : c.status)
            << "planning finds the range and source faults, not the folder's";
        const Result r = kv::clip::exportClip(c.req);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.error.find(c.told), std::string::npos) << r.error;
        // Where just one channel is faulty, the sound channel must leave no clip either. The
        // folder is not emptied between cases, so a leftover would fail the later ones as well.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{"a-file"});
        EXPECT_TRUE(fs::exists(front()) && fs::exists(rear()));
    }
}

namespace {
// Resident memory of this process now, and the most it has held, in bytes.
std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}
std::int64_t peakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::int64_t(usage.ru_maxrss) * 1024;
}
} // namespace

// A sample table may give every picture one size and put any number of them in a chunk, so a
// few bytes can claim millions of pictures; the demuxer would write an index entry for each,
// gigabytes. Such a source is told as unreadable, at the memory of any other.
TEST_F(Clip, ASourceClaimingMillionsOfPicturesIsRefusedWithoutTheirMemory) {
    const fs::path folder = freshFolder("claims");
    const std::string source = (folder / "2026_01_15_09h_40m_00s_F_norm.mp4").string();
    Options o;
    o.seconds = 1;
    o.fps = 10;
    o.width = 64;
    o.height = 64;
    std::string error;
    ASSERT_TRUE(generateRecording(source, o, nullptr, &error)) << error;
    std::string bytes;
    {
        std::ifstream in(source, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first track's table: one size for all of 67 million pictures, all in the first chunk.
    const std::string many("\x04\x00\x00\x00", 4), one("\x00\x00\x00\x01", 4);
    const std::size_t sizes = bytes.find("stsz"), chunks = bytes.find("stsc");
    ASSERT_NE(sizes, std::string::npos);
    ASSERT_NE(chunks, std::string::npos);
    bytes.replace(sizes + 8, 4, one).replace(sizes + 12, 4, many);
    bytes.replace(chunks + 16, 4, many);
    std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;

    const std::int64_t before = residentBytes();
    Request r;
    r.channels = {{source, (folder / "clip.mp4").string()}};
    r.start = 0;
    r.end = 0.5;
    const Result plan = kv::clip::planClip(r);
    const Result clip = kv::clip::exportClip(r);
    EXPECT_LT(peakResidentBytes() - before, std::int64_t(512) << 20);
    EXPECT_EQ(plan.status, Status::ReadFailed);
    EXPECT_EQ(clip.status, Status::ReadFailed);
    EXPECT_NE(clip.error.find(source), std::string::npos) << clip.error;
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{fs::path(source).filename().string()});
}
