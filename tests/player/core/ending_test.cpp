// Recordings cut short, as a power cut during recording leaves them: the end of the data is
// the end of the channel, the other channel plays on alone, and the main view sees the end.
#include "harness.h"

#include "platform/messages.h"

#include <QCoreApplication>

using namespace kv::player;
using namespace kvtest;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kRearFrames = 150; // the intact rear: 5 s at 30 fps

std::string intactRear() {
    return makeRecording({.name = "rear-5s.mp4", .seconds = 5, .toneHz = 660, .front = false});
}

// Index in front of the media data, as the camera keeps it while it records.
RecordingOptions frontIndexed(const char* name, double keep = 1) {
    return {.name = name, .seconds = 4, .indexAtFront = true, .keepFraction = keep};
}

enum class Action {
    None,
    TruncateWhilePlaying, // the file is cut to half after the first pictures
    SeekPastTheData,      // a seek to seekFraction lands where no data is left
};

struct CutCase {
    const char* label;
    RecordingOptions front;
    Action action = Action::None;
    double seekFraction = 0;
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.label;
}

class CutShort : public PlayerFixture, public testing::WithParamInterface<CutCase> {};

// The front ends on its own while the rear still plays; the rear is not held and shows every
// picture to its end; then the front's position is -1, which is what moves the main view on.
TEST_P(CutShort, FrontEndsAndTheRearPlaysOnAlone) {
    const CutCase& c = GetParam();
    const std::string frontPath = makeRecording(c.front);
    ASSERT_FALSE(frontPath.empty());
    std::string path = frontPath;
    if (c.action == Action::TruncateWhilePlaying) {
        // A copy of our own to cut: the cached fixture stays whole.
        path = (fixtureDir() / ("cut-" + std::to_string(getpid()) + ".mp4")).string();
        std::filesystem::copy_file(frontPath, path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    auto* f = open(path, 0, 0);
    auto* r = open(intactRear(), 1, 1);
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 3; }));
    if (c.action == Action::TruncateWhilePlaying)
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    if (c.action == Action::SeekPastTheData) PlayerSeekFraction(c.seekFraction, f);

    EXPECT_TRUE(waitUntil([&] { return module.channelEnded[0] == 1; }))
        << "front shown " << front.lastIndex() << ", position " << PlayerGetPosition(f);
    EXPECT_EQ(module.channelEnded[1], 0) << "the front ended only with the rear";
    EXPECT_TRUE(waitUntil([&] { return PlayerGetPosition(f) == -1 && PlayerGetPosition(r) == -1; },
                          std::chrono::seconds(30)))
        << "rear shown " << rear.lastIndex() << ", front position " << PlayerGetPosition(f);
    const auto rearShown = distinctIndices(rear.shown());
    ASSERT_FALSE(rearShown.empty());
    EXPECT_EQ(rearShown.back(), kRearFrames - 1);
    EXPECT_EQ(int(rearShown.size()), kRearFrames);
    EXPECT_GT(front.count(), 0u);
    if (c.action == Action::TruncateWhilePlaying) std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CutShort,
    testing::Values(CutCase{"IndexAtFrontCutInHalf", frontIndexed("front-cut-half.mp4", 0.5)},
                    CutCase{"TruncatedWhilePlaying", frontIndexed("front-indexed.mp4"),
                            Action::TruncateWhilePlaying},
                    CutCase{"SeekIntoTheMissingHalf", frontIndexed("front-cut-half.mp4", 0.5),
                            Action::SeekPastTheData, 0.8},
                    CutCase{"SoundLongerThanVideo",
                            {.name = "front-sound-longer.mp4", .seconds = 2, .soundSeconds = 3.5}},
                    CutCase{"SoundLongerThanVideoSeekToTheEnd",
                            {.name = "front-sound-longer.mp4", .seconds = 2, .soundSeconds = 3.5},
                            Action::SeekPastTheData,
                            1.0}),
    [](const testing::TestParamInfo<CutCase>& row) { return std::string(row.param.label); });

// Stands in for the main view: records the messages the player posts.
struct MainView : kv::platform::MessageTarget {
    kv::platform::LResult onMessage(unsigned message, kv::platform::WParam wParam,
                                    kv::platform::LParam) override {
        if (message == kv::platform::msg::StopPlayback) readErrors.push_back(int(wParam));
        return 0;
    }
    std::vector<int> readErrors;
};

using Closing = PlayerFixture;

// A close that lands inside the read following a seek makes that read fail with FFmpeg's exit
// code: our own abort, no read error of the recording. It happens now and then, so many times.
TEST_F(Closing, ClosesRightAfterSeeksPostNoReadError) {
    MainView view;
    kv::platform::mainViewWindow = &view;
    const std::string path = frontRecording();
    for (int i = 0; i < 200 && view.readErrors.empty(); ++i) {
        auto* f = openFile(path, 0, 1);
        ASSERT_TRUE(f);
        PlayerSeekFraction(0.25 + 0.5 * (i % 2), f);
        while (f->seekRequest)
            std::this_thread::yield();
        PlayerClose(f);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.readErrors.empty()) << "posted " << view.readErrors.size();
    kv::platform::mainViewWindow = nullptr;
}

} // namespace
