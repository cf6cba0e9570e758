// Recordings cut short, as a power cut during recording leaves them, changed under the player or
// damaged: the end of the data is the end of the channel, the other channel plays on alone, and
// the main view sees the end. Reads that fail (a bad card, a card pulled out) are told instead.
#include "harness.h"

#include <QCoreApplication>

#include <cerrno>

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

constexpr int kFrontFrames = 120; // the front recordings below: 4 s at 30 fps

// Where the front's pictures stop.
enum class FrontEnd {
    Unchecked,
    Early,            // before its last picture: the data ends or turns to junk on the way
    AtItsLastPicture, // the whole recording: the open file plays on, decoding recovers
};

enum class Action {
    None,
    TruncateWhilePlaying, // the file is cut to half after the first pictures
    SeekPastTheData,      // a seek to seekFraction lands where no data is left
    RemoveWhilePlaying,   // the file is unlinked after the first pictures
    ZeroWhilePlaying,     // the second half of the file is overwritten with zeros
};

struct CutCase {
    const char* label;
    RecordingOptions front;
    Action action = Action::None;
    double seekFraction = 0;
    // false: the front is opened without its sound, so it reads no further ahead than its
    // pictures and a change to the file meets reads still to come.
    bool frontHeard = true;
    FrontEnd frontEnd = FrontEnd::Unchecked;
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.label;
}

class CutShort : public PlayerFixture, public testing::WithParamInterface<CutCase> {};

// Turns the second half of the file to zeros in place (cut, then grown back to its size): the
// open descriptor reads the zeros.
void zeroSecondHalf(const std::string& path) {
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size / 2);
    std::filesystem::resize_file(path, size);
}

// The front ends on its own while the rear still plays; the rear is not held and shows every
// picture to its end; then the front's position is -1, which is what moves the main view on.
// None of it is a read error.
TEST_P(CutShort, FrontEndsAndTheRearPlaysOnAlone) {
    const CutCase& c = GetParam();
    MainView view;
    const std::string frontPath = makeRecording(c.front);
    ASSERT_FALSE(frontPath.empty());
    std::string path = frontPath;
    const bool changesTheFile = c.action == Action::TruncateWhilePlaying ||
                                c.action == Action::RemoveWhilePlaying ||
                                c.action == Action::ZeroWhilePlaying;
    if (changesTheFile) {
        // A copy of our own to change: the cached fixture stays whole.
        path = (fixtureDir() / ("cut-" + std::to_string(getpid()) + ".mp4")).string();
        std::filesystem::copy_file(frontPath, path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    auto* f = open(path, 0, c.frontHeard ? 0 : 1);
    auto* r = open(intactRear(), 1, 1);
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 3; }));
    if (c.action == Action::TruncateWhilePlaying)
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    if (c.action == Action::RemoveWhilePlaying) std::filesystem::remove(path);
    if (c.action == Action::ZeroWhilePlaying) zeroSecondHalf(path);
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
    if (c.frontEnd != FrontEnd::Unchecked) {
        const int last = distinctIndices(front.shown()).back();
        if (c.frontEnd == FrontEnd::Early)
            EXPECT_LT(last, kFrontFrames - 1) << "the change came after the last read";
        else
            EXPECT_EQ(last, kFrontFrames - 1);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.stops.empty()) << "posted " << view.stops.size() << " stops";
    if (changesTheFile) std::filesystem::remove(path);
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
                            1.0},
                    CutCase{.label = "IndexAtTheBackTruncatedWhileReading",
                            .front = {.name = "front.mp4", .seconds = 4},
                            .action = Action::TruncateWhilePlaying,
                            .frontHeard = false,
                            .frontEnd = FrontEnd::Early},
                    CutCase{.label = "RemovedWhilePlaying",
                            .front = {.name = "front.mp4", .seconds = 4},
                            .action = Action::RemoveWhilePlaying,
                            .frontHeard = false,
                            .frontEnd = FrontEnd::AtItsLastPicture},
                    CutCase{.label = "OverwrittenWithZerosWhilePlaying",
                            .front = {.name = "front.mp4", .seconds = 4},
                            .action = Action::ZeroWhilePlaying,
                            .frontHeard = false,
                            .frontEnd = FrontEnd::Early},
                    CutCase{.label = "DamagedHalfWay",
                            .front = {.name = "front-damaged.mp4", .seconds = 4, .damaged = true},
                            .frontEnd = FrontEnd::AtItsLastPicture},
                    CutCase{.label = "HevcDamagedHalfWay",
                            .front = {.name = "front-hevc-damaged.mp4",
                                      .seconds = 4,
                                      .hevc = true,
                                      .damaged = true},
                            .frontEnd = FrontEnd::AtItsLastPicture}),
    [](const testing::TestParamInfo<CutCase>& row) { return std::string(row.param.label); });

using Closing = PlayerFixture;

// A close that lands inside the read following a seek makes that read fail with FFmpeg's exit
// code: our own abort, no read error of the recording. It happens now and then, so many times.
TEST_F(Closing, ClosesRightAfterSeeksPostNoReadError) {
    MainView view;
    const std::string path = frontRecording();
    for (int i = 0; i < 200 && view.stops.empty(); ++i) {
        auto* f = openFile(path, 0, 1);
        ASSERT_TRUE(f);
        PlayerSeekFraction(0.25 + 0.5 * (i % 2), f);
        while (f->seekRequest)
            std::this_thread::yield();
        PlayerClose(f);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.stops.empty()) << "posted " << view.stops.size();
}

// Storage that fails under the players, through the player's read fault seam.
struct FailCase {
    const char* label;
    int error;
    // Reads of the front inside the middle third of its bytes fail, as on a bad stretch of a
    // card; else every read of either file fails once the pictures have started, as when the
    // card is pulled out.
    bool badStretch;
};

void PrintTo(const FailCase& c, std::ostream* out) {
    *out << c.label;
}

class ReadFails : public PlayerFixture, public testing::WithParamInterface<FailCase> {
protected:
    void TearDown() override {
        PlayerSetReadFault({});
        PlayerFixture::TearDown();
    }
};

// A read that fails is told to the main view as a read error, once per player and naming it,
// and nothing hangs: both players close, and the next recording opens and plays on the same
// module.
TEST_P(ReadFails, ReadErrorIsToldAndTheNextRecordingPlays) {
    const FailCase& c = GetParam();
    MainView view;
    const std::string frontPath = frontRecording();
    const std::string rearPath = intactRear();
    const auto size = std::int64_t(std::filesystem::file_size(frontPath));
    std::atomic<bool> pulled{false};
    PlayerSetReadFault([&](const std::string& path, std::int64_t offset) {
        if (c.badStretch)
            return path == frontPath && offset >= size / 3 && offset < size * 2 / 3 ? c.error : 0;
        return pulled ? c.error : 0;
    });
    ASSERT_TRUE(open(frontPath, 0, 0) && open(rearPath, 1, 1));
    ASSERT_TRUE(rear.waitShown([](int i) { return i >= 3; }));
    const std::uint64_t ids[2] = {PlayerId(players[0]), PlayerId(players[1])};
    ASSERT_NE(ids[0], ids[1]);
    pulled = true;
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !view.stops.empty();
    })) << "no read error told";
    for (auto*& p : players) {
        PlayerClose(p);
        p = nullptr;
    }
    QCoreApplication::processEvents();
    EXPECT_GE(view.stops.size(), 1u);
    EXPECT_LE(view.stops.size(), 2u);
    for (const int wParam : view.stops)
        EXPECT_TRUE(kv::platform::stopForReadError(wParam));
    for (const std::uint64_t from : view.stopSenders)
        EXPECT_TRUE(from == ids[0] || from == ids[1]) << from;
    // A bad stretch of the front fails the front's reads only.
    if (c.badStretch) {
        EXPECT_EQ(view.stopSenders, std::vector<std::uint64_t>{ids[0]});
    }

    PlayerSetReadFault({});
    front.clear();
    rear.clear();
    ASSERT_TRUE(open(frontPath, 0, 0) && open(rearPath, 1, 1));
    EXPECT_TRUE(front.waitShown([](int i) { return i >= 10; }));
    EXPECT_TRUE(rear.waitShown([](int i) { return i >= 10; }));
}

INSTANTIATE_TEST_SUITE_P(Storage, ReadFails,
                         testing::Values(FailCase{"BadStretchInTheFront", EIO, true},
                                         FailCase{"CardPulledOut", ENODEV, false}),
                         [](const testing::TestParamInfo<FailCase>& row) {
                             return std::string(row.param.label);
                         });

} // namespace
