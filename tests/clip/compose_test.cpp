// Composed export: each channel's pictures where the layout puts them (read back by their frame
// codes), the rear mirrored when asked, the front's sound and stretch, a file any reader takes;
// cancel and failures leave nothing behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "clip/compose.h"
#include "enhance/privacy.h"
#include "tests/tools/media_helpers.h"
#include "tests/tools/moving_pattern.h"
#include "tools/framecode/framecode.h"
#include "tools/sample-recording/sample_recording.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using kv::clip::ComposeRequest;
using kv::clip::Corner;
using kv::clip::Layout;
using kv::clip::OutputSize;
using kv::clip::Rect;
using kv::clip::Result;
using kv::clip::Status;
using kv::testing::shellOutput;

namespace {

// Turns seconds into picture numbers throughout: 1.2 s is picture 36 and 1.6 s is picture 48.
// Changing it shifts the literal picture numbers and counts written into the tests.
constexpr int kFps = 30;
// Front codes run from 0 to 89 here and up to 159 in the trip test, well under 1000, so a picture
// taken from the wrong channel cannot pass for the right one.
constexpr int kRearCodes = 1000; // the rear's frame codes start here, to tell it from the front

// The fixture makes one 3 s front and rear pair, 90 pictures each, and shares it between the
// tests. Tests read the pair and write into folders of their own from freshFolder, so their order
// does not matter.
class Compose : public ::testing::Test {
protected:
    // gtest runs this once, before the first test of the suite. It must set dir_ before anything
    // else, because front() and rear() build their paths from it.
    static void SetUpTestSuite() {
        dir_ = kv::testing::scratchFolder("kv-compose");
        // The level is global to the process. It keeps libav quiet while the failure cases below
        // open files that are missing or cannot be written.
        av_log_set_level(AV_LOG_QUIET);
        kv::samplerec::Options o;
        o.seconds = 3;
        o.fps = kFps;
        o.width = 640;
        o.height = 360;
        std::string error;
        ASSERT_TRUE(kv::samplerec::generateRecording(front(), o, nullptr, &error)) << error;
        // The same options go on to the rear, so it matches the front in length, rate and size;
        // picture n of the front carries code n and picture n of the rear 1000 + n.
        o.front = false;
        o.frameCodeOffset = kRearCodes;
        ASSERT_TRUE(kv::samplerec::generateRecording(rear(), o, nullptr, &error)) << error;
    }
    static void TearDownTestSuite() {
        // The error_code overload does not throw, so a folder that cannot be removed does not turn
        // into an exception during teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Front and rear names differ in one letter, F or R. The command test hands over just this
    // path and expects the rear to be found from it.
    static std::string front() { return (dir_ / "2026_01_15_09h_30m_00s_F_norm.mp4").string(); }
    static std::string rear() { return (dir_ / "2026_01_15_09h_30m_00s_R_norm.mp4").string(); }
    // Emptying the folder first matters to the tests that list it or expect it empty afterwards:
    // leftovers would look like files the export left behind.
    static fs::path freshFolder(const std::string& name) {
        const fs::path folder = dir_ / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
    static fs::path dir_;
};
fs::path Compose::dir_;

// The frame code inside one rectangle of a picture, read as it stands or flipped back.
int codeIn(const uint8_t* bgra, int stride, const Rect& r, bool mirrored) {
    // One 32-bit element holds one BGRA pixel, so flipping moves whole pixels and leaves the byte
    // order inside them alone. In a 640-wide rectangle, column 0 goes to 639 and column 639 to 0.
    std::vector<uint32_t> copy(std::size_t(r.width) * r.height);
    for (int y = 0; y < r.height; ++y) {
        // The stride counts bytes and may exceed the picture's width, so the row is found on the
        // byte pointer first; r.x counts pixels and is added after the cast.
        const auto* row =
            reinterpret_cast<const uint32_t*>(bgra + std::ptrdiff_t(r.y + y) * stride) + r.x;
        for (int x = 0; x < r.width; ++x)
            copy[std::size_t(y) * r.width + (mirrored ? r.width - 1 - x : x)] = row[x];
    }
    // The copy has no padding between rows, so its stride is the rectangle's width times 4 and not
    // the picture's stride.
    return kv::framecode::decodeFrameIndex(reinterpret_cast<const uint8_t*>(copy.data()), r.width,
                                           r.height, r.width * 4);
}

// Fields not set here keep the defaults of ComposeRequest. The tests lean on these: with no layout
// or size given they expect the two channels side by side at 1280x720.
ComposeRequest request(const std::string& front, const std::string& rear, const std::string& out,
                       double start, double end) {
    ComposeRequest r;
    r.front = front;
    r.rear = rear;
    r.output = out;
    r.start = start;
    r.end = end;
    return r;
}

// Compared through EXPECT_TRUE(a == b): gtest's own templates would not find an operator declared
// in this unnamed namespace, so EXPECT_EQ on two Rects would not pick it up.
bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

// Each case is checked twice, first as the rectangles composeGeometry computes and then by reading
// the frame codes at those rectangles in the written file, so the plan and the export have to
// agree.
TEST_F(Compose, EachChannelShowsWhereTheLayoutPutsIt) {
    struct Case {
        const char* name;
        Layout layout;
        OutputSize size;
        Corner corner;
        bool mirror;
        int width, height;
        Rect front, rear;
        bool frontCodeVisible; // an inset in a top corner covers part of the front's code
    };
    // The cells follow from the 16:9 sources. Side at 720p halves the width to 640, which gives
    // 360 lines, centred at (720 - 360) / 2 = 180. Stack at 1080p gives each channel 540 lines, so
    // 960 columns, centred at (1920 - 960) / 2 = 480. The inset takes 30 % of the width: 384 of
    // 1280, 576 of 1920.
    const Case cases[] = {
        {"side 720p",
         Layout::Side,
         OutputSize::P720,
         Corner::BottomRight,
         false,
         1280,
         720,
         {0, 180, 640, 360},
         {640, 180, 640, 360},
         true},
        {"stack 1080p",
         Layout::Stack,
         OutputSize::P1080,
         Corner::BottomRight,
         false,
         1920,
         1080,
         {480, 0, 960, 540},
         {480, 540, 960, 540},
         true},
        {"source side, mirrored",
         Layout::Side,
         OutputSize::Source,
         Corner::BottomRight,
         true,
         640,
         360,
         {0, 90, 320, 180},
         {320, 90, 320, 180},
         true},
        {"pip 720p top left, mirrored",
         Layout::Pip,
         OutputSize::P720,
         Corner::TopLeft,
         true,
         1280,
         720,
         {0, 0, 1280, 720},
         {18, 18, 384, 216},
         false},
        {"pip 1080p bottom right",
         Layout::Pip,
         OutputSize::P1080,
         Corner::BottomRight,
         false,
         1920,
         1080,
         {0, 0, 1920, 1080},
         {1316, 728, 576, 324},
         true},
    };
    const fs::path folder = freshFolder("layouts");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one output name, so from the second case on the export has to replace a
        // file that is already there.
        ComposeRequest req = request(front(), rear(), (folder / "out.mp4").string(), 1.2, 1.6);
        req.layout = c.layout;
        req.corner = c.corner;
        req.mirror = c.mirror;
        req.size = c.size;
        // The four numbers are the sizes of the generated front and rear, as set in
        // SetUpTestSuite; they have to change together.
        const kv::clip::Geometry g = kv::clip::composeGeometry(req, 640, 360, 640, 360);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_TRUE(g.front == c.front)
            << g.front.x << "," << g.front.y << " " << g.front.width << "x" << g.front.height;
        EXPECT_TRUE(g.rear == c.rear)
            << g.rear.x << "," << g.rear.y << " " << g.rear.width << "x" << g.rear.height;
        const Result r = kv::clip::composeClip(req);
        ASSERT_EQ(r.status, Status::Ok) << r.error;
        ASSERT_EQ(r.channels.size(), 2u);
        EXPECT_EQ(r.channels[0].firstFrame, 30); // the key picture before 1.2 s
        // The end is inclusive: 1.6 s x 30 is picture 48, and 48 - 30 + 1 gives the 19 pictures
        // counted below.
        EXPECT_EQ(r.channels[0].lastFrame, 48);
        // Moves on by one for each decoded picture, so a dropped, doubled or swapped picture shows
        // as a mismatch between the code read and the code due.
        int expected = r.channels[0].firstFrame;
        std::vector<std::array<int, 3>> wrong; // picture, front code, rear code
        const int decoded = kv::testing::forEachScaledFrame(
            req.output, {{c.width, c.height}}, [&](int, int, int, const uint8_t* bgra, int stride) {
                // Where the inset hides the front's code, the expected value stands in for it and
                // the comparison rests on the rear alone.
                const int f = c.frontCodeVisible ? codeIn(bgra, stride, c.front, false) : expected;
                const int b = codeIn(bgra, stride, c.rear, c.mirror);
                if (f != expected || b != kRearCodes + expected) wrong.push_back({expected, f, b});
                ++expected;
            });
        EXPECT_EQ(decoded, 19);
        // gtest evaluates the streamed message only when the check fails, so wrong[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(wrong.empty())
            << "picture " << wrong[0][0] << ": front " << wrong[0][1] << ", rear " << wrong[0][2];
        if (c.mirror) {
            // Unflipped, the mirrored rear's code does not read: the flip is real.
            kv::testing::forEachScaledFrame(req.output, {{c.width, c.height}},
                                            [&](int n, int, int, const uint8_t* bgra, int stride) {
                                                // The first picture is enough here; its rear code
                                                // would be 1000 + 30 if the export had left the rear
                                                // unflipped.
                                                if (n == 0) {
                                                    EXPECT_NE(codeIn(bgra, stride, c.rear, false),
                                                              kRearCodes + 30);
                                                }
                                            });
        }
    }
}

// The file is judged by ffprobe and ffmpeg, run through the shell, and not by the project's own
// reader. Both programs must be on the path.
TEST_F(Compose, AnyReaderTakesTheFileWithItsLengthSizeCodecAndSound) {
    struct Case {
        kv::clip::VideoCodec codec;
        const char* name;
    };
    const fs::path folder = freshFolder("probe");
    for (const Case& c :
         {Case{kv::clip::VideoCodec::H264, "h264"}, Case{kv::clip::VideoCodec::Hevc, "hevc"}}) {
        SCOPED_TRACE(c.name);
        const std::string out = (folder / "export.mp4").string();
        ComposeRequest req = request(front(), rear(), out, 1.0, 2.5);
        req.codec = c.codec;
        // A coarse quality is enough, as this test checks the streams and the decoding and
        // compares no picture content.
        req.crf = 30;
        const Result r = kv::clip::composeClip(req);
        ASSERT_EQ(r.status, Status::Ok) << r.error;
        const std::string probe = shellOutput(
            "ffprobe -v error -show_entries stream=codec_name,width,height,duration,nb_frames "
            "-of default=nw=1 '" +
            out + "'");
        // 46 pictures from the key picture at 1.0 s to the one shown at 2.5 s, and the sound.
        EXPECT_NE(probe.find(std::string("codec_name=") + c.name), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=1280\nheight=720"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_frames=46"), std::string::npos) << probe;
        // Takes the first duration printed, which is the video's as long as the video is the
        // file's first stream. The 9 used below is the length of "duration=".
        const std::size_t at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        // 46 / 30 is 1.533 s. The tolerance of 2 ms is far below the 33 ms of one picture, so a
        // length one picture off fails.
        EXPECT_NEAR(std::stod(probe.substr(at + 9)), 46.0 / kFps, 0.002) << probe;
        EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
        // Decodes the whole file and throws the result away. With -v error ffmpeg prints nothing
        // but errors, and 2>&1 brings them into the captured text, so empty output means a
        // complete decode without complaint.
        EXPECT_EQ(shellOutput("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"export.mp4"}) << "a temporary file stayed";
        // The next codec must start from an empty folder, or the listing above could not tell a
        // new file from an old one.
        fs::remove(out);
    }
}

TEST_F(Compose, CancelAndFailuresLeaveNothing) {
    const fs::path folder = freshFolder("cancel");
    const std::string out = (folder / "export.mp4").string();
    // The callback lets the first report pass (1 < 2) and refuses the second (2 < 2 is false), so
    // the cancel comes once the export is under way.
    int calls = 0;
    Result r = kv::clip::composeClip(request(front(), rear(), out, 0, 2),
                                     [&](double) { return ++calls < 2; });
    EXPECT_EQ(r.status, Status::Cancelled);
    EXPECT_TRUE(fs::is_empty(folder));

    // The recordings last 3 s, so a stretch ending at 9 s runs past the end and is refused as a
    // range, not cut short.
    r = kv::clip::composeClip(request(front(), "", out, 2, 9));
    EXPECT_EQ(r.status, Status::BadRange) << r.error;
    r = kv::clip::composeClip(request((folder / "missing.mp4").string(), "", out, 0, 1));
    EXPECT_EQ(r.status, Status::ReadFailed) << r.error;
    // The output names one of the inputs. This has to be refused before anything is written; the
    // last check of the test sees that the rear is still there.
    r = kv::clip::composeClip(request(front(), rear(), rear(), 0, 1));
    EXPECT_EQ(r.status, Status::WriteFailed) << r.error;
    // The parent folders do not exist, and the export must not create them: the empty-folder check
    // below would also catch a stray "no" folder.
    r = kv::clip::composeClip(request(front(), "", (folder / "no/such/x.mp4").string(), 0, 1));
    EXPECT_EQ(r.status, Status::WriteFailed) << r.error;
    // The failed exports share this folder, so one look covers what each of them might have left
    // in it.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(rear()));
}

// Zones drawn on each channel stay on the moving pattern through the composed export (the front's
// drawn at the first picture, the rear's at a later one, before which the rear stays sharp):
// the tracked box covers the pattern, its pixels are blurred in the written file, and everything
// outside the zones is as an export without zones writes it, within the encoder's noise.
TEST_F(Compose, DrawnZonesFollowTheirObjectInEachChannel) {
    using kv::enhance::PrivacyBlur;
    const fs::path folder = freshFolder("zones");
    const kv::testing::MovingPattern pattern;
    const std::string moving = (folder / "pattern.mp4").string();
    ASSERT_TRUE(kv::testing::writePatternRecording(moving, pattern, 60, kFps));
    constexpr int kFirst = 30, kRearKey = 40; // the stretch is pictures 30..59
    // Makes options with a single rectangular zone keyed at one picture, exactly where the pattern
    // is then. In later pictures the box has to come from tracking, since no other key says where
    // it went.
    auto zoneAt = [&](int frame) {
        kv::enhance::PrivacyOptions o;
        o.zones.push_back({{kv::enhance::ZoneKey{frame, kv::enhance::ZoneShape::Rectangle,
                                                 pattern.box(frame), false}}});
        return o;
    };
    // Index 0 is the front and 1 the rear. Each has its own object because their zones begin at
    // different pictures, 30 and 40.
    PrivacyBlur blurs[2] = {PrivacyBlur(zoneAt(kFirst)), PrivacyBlur(zoneAt(kRearKey))};
    std::map<std::pair<int, int>, cv::Rect> tracked; // by channel and picture
    // The same recording serves as front and rear, so both cells show the same movement and differ
    // just in when their zone starts. The end, 1.97 x 30 = 59.1, falls on picture 59.
    ComposeRequest plain = request(moving, moving, (folder / "plain.mp4").string(), 1.0, 1.97);
    ComposeRequest zoned = plain;
    zoned.output = (folder / "zoned.mp4").string();
    zoned.channelPictures = [&](uint8_t* bgra, int w, int h, int stride, int channel, int frame) {
        ASSERT_EQ(tracked.count({channel, frame}), 0u) << "picture " << frame << " passed twice";
        // The Mat wraps the composer's buffer without copying it, so the blur lands in the picture
        // that is about to be composed.
        cv::Mat picture(h, w, CV_8UC4, bgra, std::size_t(stride));
        // An empty box is stored first, so that a picture which passed without a zone can be told
        // from one that never reached the hook.
        tracked[{channel, frame}] = {};
        for (const auto& region : blurs[channel].blurPicture(picture, frame))
            tracked[{channel, frame}] = region.box;
    };
    // The two requests differ in the hook and the output name alone, so what differs between the
    // files comes from the blur and from encoding it.
    for (const ComposeRequest* r : {&plain, &zoned}) {
        const Result result = kv::clip::composeClip(*r);
        ASSERT_EQ(result.status, Status::Ok) << result.error;
    }
    const std::vector<cv::Mat> before = kv::testing::greyPictures(plain.output, 1280, 720),
                               after = kv::testing::greyPictures(zoned.output, 1280, 720);
    ASSERT_EQ(before.size(), 30u);
    ASSERT_EQ(after.size(), 30u);
    const kv::clip::Geometry g = kv::clip::composeGeometry(plain, 640, 360, 640, 360);
    for (int i = 0; i < 30; ++i) {
        const int frame = kFirst + i;
        SCOPED_TRACE("picture " + std::to_string(frame));
        cv::Mat diff;
        cv::absdiff(before[std::size_t(i)], after[std::size_t(i)], diff);
        // Mask of the pixels that should be unchanged: it starts full, and the loop over the
        // channels clears the area around each active zone.
        cv::Mat outside(diff.size(), CV_8U, cv::Scalar(255));
        for (int channel = 0; channel < 2; ++channel) {
            ASSERT_EQ(tracked.count({channel, frame}), 1u) << "channel " << channel;
            const Rect& cell = channel ? g.rear : g.front;
            const double sx = cell.width / 640.0, sy = cell.height / 360.0;
            // Maps a box from the recording's 640x360 pixels into its cell of the export. With the
            // rear cell at (640, 180) and a scale of 1, a box at (100, 50) lands at (740, 230). A
            // positive margin grows the box on each side and a negative one shrinks it.
            auto inFile = [&](const cv::Rect& r, int margin) {
                return cv::Rect(int(cell.x + r.x * sx) - margin, int(cell.y + r.y * sy) - margin,
                                int(r.width * sx) + 2 * margin, int(r.height * sy) + 2 * margin);
            };
            const cv::Rect box = tracked[{channel, frame}];
            // The front's zone is active from the first picture of the stretch, the rear's from
            // picture 40; for pictures 30 to 39 the rear must have no box and stay sharp.
            const bool zone = channel == 0 || frame >= kRearKey;
            EXPECT_EQ(!box.empty(), zone) << "channel " << channel;
            if (zone) {
                const double both = (box & pattern.box(frame)).area();
                // Overlap divided by union. For a 64x64 box that is 8 pixels off sideways, 3584 /
                // (8192 - 3584) is 0.78 and passes; 12 pixels off gives 0.68 and fails.
                EXPECT_GE(both / (box.area() + pattern.box(frame).area() - both), 0.7)
                    << "channel " << channel;
                // The 6 extra pixels keep the zone's border, where encoding can spread the change,
                // out of the comparison of the untouched area.
                outside(inFile(box, 6)).setTo(0);
            }
            // Measured 6 pixels inside the pattern, so a tracked box that is slightly off does not
            // mix its sharp edge into the mean.
            const double changed = cv::mean(diff(inFile(pattern.box(frame), -6)))[0];
            if (zone)
                EXPECT_GT(changed, 12) << "channel " << channel << ": the pattern is not blurred";
            else
                EXPECT_LT(changed, 3) << "channel " << channel << ": blurred before its key";
        }
        EXPECT_LT(cv::mean(diff, outside)[0], 1.5) << "pixels outside the zones changed";
    }
}

// korvane-export finds the rear twin as the catalogue pairs it and answers with the exit status
// of each outcome.
TEST_F(Compose, TheCommandFindsTheRearAndTellsEachOutcome) {
    const char* binDir = std::getenv("KV_BIN_DIR");
    const std::string program = std::string(binDir ? binDir : ".") + "/korvane-export";
    const fs::path folder = freshFolder("command");
    const std::string out = (folder / "out.mp4").string();
    // std::system returns a wait status, not the exit code, so it is unpacked here. A program
    // ended by a signal gives -1, which matches no expected outcome, and one the shell cannot find
    // gives 127.
    auto status = [&](const std::string& args) {
        const int rc = std::system((program + " --quiet " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    // Paths are wrapped in single quotes for the shell, so the scratch folder's path must not
    // contain one.
    ASSERT_EQ(status("--from 1.2 --to 1.6 --burn time,speed '" + front() + "' '" + out + "'"), 0);
    int checked = 0;
    kv::testing::forEachScaledFrame(
        out, {{1280, 720}}, [&](int n, int, int, const uint8_t* bgra, int stride) {
            if (n) return;
            ++checked;
            // Code 1030 in the right-hand cell shows both that the rear was found from the front's
            // name and that the stretch starts at picture 30.
            EXPECT_EQ(codeIn(bgra, stride, {640, 180, 640, 360}, false), kRearCodes + 30);
        });
    // Without this count the test would pass on a file from which no picture could be read.
    EXPECT_EQ(checked, 1);
    // Runs where both detectors are available; elsewhere this step is passed over and the rest of
    // the test still counts.
    if (kv::enhance::facesAvailable().available && kv::enhance::platesAvailable().available) {
        EXPECT_EQ(status("--blur faces,plates --pixelate --from 1.2 --to 1.3 '" + front() + "' '" +
                         out + "'"),
                  0);
    }
    // A zone reads channel:picture:x,y,width,height with an optional shape at the end. Pictures 30
    // and 31 both lie inside the stretch exported here.
    EXPECT_EQ(status("--zone front:30:100,80,64,64:ellipse --zone rear:31:0,0,50,40 --from 1.2 "
                     "--to 1.3 '" +
                     front() + "' '" + out + "'"),
              0);
    // The refused commands below must not create the output, which the final check can tell only
    // if the earlier export is gone.
    fs::remove(out);
    // Arguments that make no sense, a missing output or a stretch beyond the recording end with 2;
    // a recording that cannot be read ends with 1.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"--zone side:0:1,2,3,4 '" + front() + "' '" + out + "'", 2},
        {"--zone front:0:1,2,0,4 '" + front() + "' '" + out + "'", 2},
        {"--zone rear:0:1,2,3,4:star '" + front() + "' '" + out + "'", 2},
        {"--from 2 --to 9 '" + front() + "' '" + out + "'", 2},
        {"--layout round '" + front() + "' '" + out + "'", 2},
        {"--blur eyes '" + front() + "' '" + out + "'", 2},
        {"'" + front() + "'", 2},
        {"'" + (folder / "missing.mp4").string() + "' '" + out + "'", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status(c.args), c.status) << c.args;
    EXPECT_TRUE(fs::is_empty(folder));
}

// Two recordings of a trip, 3 s apart, composed across their join: every picture of both
// channels once and in order, the time between them left out, the sound running on, the
// overlay's frames counting on; a rear missing from the second leaves its place black.
TEST_F(Compose, ATripIsComposedAcrossTheJoinOfItsRecordings) {
    const fs::path folder = freshFolder("trip");
    // The exports get a folder apart from the recordings, so the listings and the empty checks
    // below see nothing but what the export wrote.
    const fs::path out = folder / "out";
    fs::create_directories(out);
    kv::samplerec::Options o;
    o.seconds = 2;
    o.fps = kFps;
    std::string error;
    struct File {
        const char* name;
        bool front;
        int codes;
    };
    // The second recording's codes start at 100 although its first picture continues the trip as
    // frame 60. A code therefore names the file it came from, and a picture repeated or run on
    // across the join cannot pass.
    for (const File& f : {File{"2026_01_15_09h_30m_00s_F_norm.mp4", true, 0},
                          File{"2026_01_15_09h_30m_00s_R_norm.mp4", false, kRearCodes},
                          File{"2026_01_15_09h_30m_05s_F_norm.mp4", true, 100},
                          File{"2026_01_15_09h_30m_05s_R_norm.mp4", false, kRearCodes + 100}}) {
        o.front = f.front;
        o.frameCodeOffset = f.codes;
        ASSERT_TRUE(
            kv::samplerec::generateRecording((folder / f.name).string(), o, nullptr, &error))
            << error;
    }
    const std::string a = (folder / "2026_01_15_09h_30m_00s_F_norm.mp4").string();
    const std::string ar = (folder / "2026_01_15_09h_30m_00s_R_norm.mp4").string();
    const std::string b = (folder / "2026_01_15_09h_30m_05s_F_norm.mp4").string();
    const std::string br = (folder / "2026_01_15_09h_30m_05s_R_norm.mp4").string();

    for (const bool secondRear : {true, false}) {
        SCOPED_TRACE(secondRear ? "both rears" : "no rear in the second");
        ComposeRequest req;
        req.output = (out / "trip.mp4").string();
        // From 1 s into the first to 1 s into the second, on the trip's clock.
        req.parts = kv::clip::tripParts({{a, ar, 0, 2}, {b, secondRear ? br : "", 5, 2}}, 1, 6);
        std::vector<int> frames, channelFrames[2];
        req.overlay = [&](uint8_t*, int, int, int, int, int frame) { frames.push_back(frame); };
        req.channelPictures = [&](uint8_t*, int, int, int, int channel, int frame) {
            channelFrames[channel == 1].push_back(frame);
        };
        std::vector<double> fractions;
        const Result r = kv::clip::composeClip(req, [&](double f) {
            fractions.push_back(f);
            return true;
        });
        ASSERT_EQ(r.status, Status::Ok) << r.error;
        ASSERT_EQ(r.channels.size(), 2u);
        // Here the two entries stand for the two recordings, not for front and rear: the first
        // from 1 s to its end, pictures 30 to 59, and the second up to 1 s, pictures 0 to 30. That
        // makes 30 + 31 = 61 pictures.
        EXPECT_EQ(r.channels[0].firstFrame, 30);
        EXPECT_EQ(r.channels[0].lastFrame, 59);
        EXPECT_EQ(r.channels[1].firstFrame, 0);
        EXPECT_EQ(r.channels[1].lastFrame, 30);
        // The overlay's frames run on across the join: the second's picture 0 is frame 60.
        std::vector<int> expectedFrames;
        for (int i = 30; i <= 90; ++i)
            expectedFrames.push_back(i);
        EXPECT_EQ(frames, expectedFrames);
        const kv::clip::ComposePlan plan = kv::clip::planCompose(req);
        // The second's base is the first's full length, 2 s x 30 = 60 pictures, not the 30 that
        // were taken from it.
        EXPECT_EQ(plan.frameBases, (std::vector<int>{0, 60}));
        EXPECT_EQ(kv::clip::frameBaseOf(req, plan, b), 60);
        // The path of a rear gets no base and is answered with -1.
        EXPECT_EQ(kv::clip::frameBaseOf(req, plan, ar), -1);
        // Each channel's own pictures, numbered alike, pass the channel hook once each.
        EXPECT_EQ(channelFrames[0], expectedFrames);
        // With no rear in the second recording, the rear's hook stops after the first's 30
        // pictures, numbered 30 to 59.
        const std::vector<int> rearFrames(expectedFrames.begin(),
                                          expectedFrames.begin() + (secondRear ? 61 : 30));
        EXPECT_EQ(channelFrames[1], rearFrames);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        ASSERT_FALSE(fractions.empty());
        EXPECT_GT(fractions[fractions.size() - 2], 0.8); // told over both, not each
        EXPECT_EQ(fractions.back(), 1.0);

        // Side by side at 720p: the front's cell on the left, the rear's on the right.
        std::vector<std::array<int, 3>> wrong; // picture, front code, rear code
        int n = 0;
        const int decoded = kv::testing::forEachScaledFrame(
            req.output, {{1280, 720}}, [&](int, int, int, const uint8_t* bgra, int stride) {
                // The code due in the n-th picture of the video: 59 for n = 29, then 100 for n =
                // 30, up to 130 for n = 60.
                const int code = n < 30 ? 30 + n : 100 + n - 30;
                const int f = codeIn(bgra, stride, {0, 180, 640, 360}, false);
                int rear = codeIn(bgra, stride, {640, 180, 640, 360}, false);
                if (!secondRear && n >= 30) {
                    // No rear: its cell stays black.
                    int bright = 0;
                    // Samples the green byte of each seventh pixel both ways and keeps the
                    // brightest.
                    for (int y = 180; y < 540; y += 7)
                        for (int x = 640; x < 1280; x += 7)
                            bright =
                                std::max<int>(bright, bgra[std::ptrdiff_t(y) * stride + x * 4 + 1]);
                    // A dark cell is turned into the code due, so the shared comparison below
                    // accepts it. A brighter one becomes a negative number, which matches no code
                    // and shows the brightness in the message. The limit of 24 leaves room for
                    // encoding noise.
                    rear = bright < 24 ? kRearCodes + code : -bright;
                }
                if (f != code || rear != kRearCodes + code) wrong.push_back({n, f, rear});
                ++n;
            });
        EXPECT_EQ(decoded, 61);
        EXPECT_TRUE(wrong.empty())
            << "picture " << wrong[0][0] << ": front " << wrong[0][1] << ", rear " << wrong[0][2];

        // 61 pictures, the 3 s between the recordings left out, the sound as long and with no
        // hole at the join; the file decodes clean.
        const std::string probe =
            shellOutput("ffprobe -v error -show_entries stream=codec_name,duration,nb_frames "
                        "-of default=nw=1 '" +
                        req.output + "'");
        EXPECT_NE(probe.find("nb_frames=61"), std::string::npos) << probe;
        const std::size_t at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        EXPECT_NEAR(std::stod(probe.substr(at + 9)), 61.0 / kFps, 0.002) << probe;
        const std::size_t audio = probe.find("codec_name=aac");
        ASSERT_NE(audio, std::string::npos) << probe;
        // The search starts at the audio's codec name, so it finds the sound's duration and not
        // the video's. The tolerance is wider than for pictures because AAC comes in blocks of
        // 1024 samples, about 21 ms at 48 kHz.
        EXPECT_NEAR(std::stod(probe.substr(probe.find("duration=", audio) + 9)), 61.0 / kFps, 0.05)
            << probe;
        const std::string packets = shellOutput(
            "ffprobe -v error -select_streams a -show_entries packet=pts_time,duration_time "
            "-of csv=p=0 '" +
            req.output + "'");
        // An end of -1 means no packet has been seen yet, so the first packet's start is not
        // counted as a gap.
        double end = -1, widest = 0;
        for (std::size_t line = 0; line < packets.size();) {
            const std::size_t next = packets.find('\n', line);
            const std::string row = packets.substr(line, next - line);
            // A last row without a line break ends the loop here; adding 1 to npos would wrap to 0
            // and start over.
            line = next == std::string::npos ? packets.size() : next + 1;
            const std::size_t comma = row.find(',');
            if (comma == std::string::npos) continue;
            const double pts = std::stod(row), duration = std::stod(row.substr(comma + 1));
            if (end >= 0) widest = std::max(widest, pts - end);
            end = pts + duration;
        }
        EXPECT_LT(widest, 0.005) << "a hole in the sound";
        // Nor does it fall silent at the join: each file's tone is steady.
        int rate = 0;
        const std::vector<float> sound = kv::testing::decodeAudio(req.output, &rate);
        ASSERT_GT(rate, 0);
        float peak = 0;
        for (const float v : sound)
            peak = std::max(peak, std::abs(v));
        // Windows of 5 ms, 240 samples at 48 kHz, slide over the sound. The first and last 50 ms
        // are left out, so a soft start or end does not count as silence.
        const std::size_t window = std::size_t(rate) / 200, edge = std::size_t(rate) / 20;
        double silent = -1;
        // Stops at the first window whose loudest sample is under a quarter of the peak and keeps
        // its time for the message; -1 means none was found.
        for (std::size_t from = edge; silent < 0 && from + window + edge < sound.size();
             from += window) {
            float loudest = 0;
            for (std::size_t i = from; i < from + window; ++i)
                loudest = std::max(loudest, std::abs(sound[i]));
            if (loudest < peak / 4) silent = double(from) / rate;
        }
        EXPECT_LT(silent, 0) << "the sound falls silent at " << silent << " s";
        EXPECT_EQ(shellOutput("ffmpeg -v error -i '" + req.output + "' -f null - 2>&1"), "");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"trip.mp4"}) << "a temporary file stayed";
        // The next round and the cancel check after the loop both need the output folder empty.
        fs::remove(req.output);
    }

    // A cancel in the second recording leaves nothing.
    ComposeRequest req;
    req.output = (out / "trip.mp4").string();
    req.parts = kv::clip::tripParts({{a, ar, 0, 2}, {b, br, 5, 2}}, 1, 6);
    int calls = 0;
    // Goes on until the fraction reaches 0.6. The first recording holds 30 of the 61 pictures,
    // about 0.49, so the cancel falls in the second.
    const Result r = kv::clip::composeClip(req, [&](double f) { return ++calls < 2 || f < 0.6; });
    EXPECT_EQ(r.status, Status::Cancelled);
    EXPECT_TRUE(fs::is_empty(out));

    // korvane-export --trip, given the second recording, takes the whole trip from its card,
    // but for the event the camera copied out of the first: its stretch is there already.
    const fs::path card = folder / "card";
    fs::create_directories(card / "Blackbox");
    fs::create_directories(card / "Event");
    for (const std::string& f : {a, ar, b, br})
        fs::copy_file(f, card / "Blackbox" / fs::path(f).filename());
    // The loop above ended on a rear, so the flag has to be set back. The event starts at the same
    // second as the first recording and is as long.
    o.front = true;
    o.frameCodeOffset = 500;
    ASSERT_TRUE(kv::samplerec::generateRecording(
        (card / "Event" / "2026_01_15_09h_30m_00s_F_even.mp4").string(), o, nullptr, &error))
        << error;
    const char* binDir = std::getenv("KV_BIN_DIR");
    const std::string command = std::string(binDir ? binDir : ".") + "/korvane-export --quiet ";
    const std::string onCard = (card / "Blackbox" / fs::path(b).filename()).string();
    EXPECT_EQ(std::system((command + "--trip '" + onCard + "' '" + req.output + "'").c_str()), 0);
    // Two whole recordings of 2 s make 2 x 60 = 120 pictures. Had the event been taken as well,
    // there would be 180.
    EXPECT_EQ(kv::testing::countVideoPackets(req.output), 120);
    // The trip ends at 5 + 2 = 7 s on its own clock, so a start at 9 s has nothing to export and
    // the command must not report success.
    EXPECT_NE(std::system((command + "--trip --from 9 '" + b + "' '" + req.output + "'").c_str()),
              0);
}
