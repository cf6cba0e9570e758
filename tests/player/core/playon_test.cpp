// Playing on into the next recording of a trip within the same players: every picture of both
// recordings shown once and in order, both channels switching on the same picture.
#include "harness.h"

#include <algorithm>
#include <numeric>

using namespace kv::player;
using namespace kvtest;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

bool ended(VideoState* is) {
    return PlayerGetPosition(is) == -1;
}

// The frame codes 0..first-1 then 0..second-1.
std::vector<int> twoRecordings(int first, int second) {
    std::vector<int> out(first);
    std::iota(out.begin(), out.end(), 0);
    for (int i = 0; i < second; ++i)
        out.push_back(i);
    return out;
}

// Over the presents of both channels in their order, each picture counted on through the switch
// (a code that falls starts the second recording at `first`): the largest distance between the
// two channels' pictures while both are within `around` pictures of the switch.
int switchDistance(const std::vector<ImageSink::Shown>& f, const std::vector<ImageSink::Shown>& r,
                   int first, int around) {
    std::vector<std::pair<long, std::pair<int, int>>> merged; // sequence, (channel, code)
    for (const auto& s : f)
        merged.push_back({s.sequence, {0, s.index}});
    for (const auto& s : r)
        merged.push_back({s.sequence, {1, s.index}});
    std::sort(merged.begin(), merged.end());
    int at[2] = {-1, -1}, raw[2] = {-1, -1}, base[2] = {0, 0};
    int worst = 0;
    for (const auto& [seq, ev] : merged) {
        const int c = ev.first;
        if (ev.second < raw[c]) base[c] = first;
        raw[c] = ev.second;
        at[c] = base[c] + ev.second;
        if (std::abs(at[0] - first) <= around && std::abs(at[1] - first) <= around)
            worst = std::max(worst, std::abs(at[0] - at[1]));
    }
    return worst;
}

using PlayOn = PlayerFixture;

// At 1x and 4x, the next recording placed on the time line or following on: the second
// recording follows the first in both channels, each picture once and in order, the channels as
// close across the switch as the lock-step holds them; afterwards the players report the second
// recording (its duration, start and position).
TEST_F(PlayOn, NextRecordingFollowsWithEveryPictureInBothChannels) {
    // The first recording outlasts the pacing steps after an open that run before the
    // lock-step holds the channels together, so it holds them across the switch.
    const std::string frontA = makeRecording({.name = "playon-front-3.5s.mp4", .seconds = 3.5});
    const std::string frontB = makeRecording({.name = "playon-front-b.mp4", .seconds = 1.5});
    const std::string rearA = makeRecording(
        {.name = "playon-rear-3.5s.mp4", .seconds = 3.5, .toneHz = 660, .front = false});
    const std::string rearB =
        makeRecording({.name = "playon-rear-b.mp4", .seconds = 1.5, .toneHz = 660, .front = false});
    const struct {
        int speed;
        std::int64_t queuedStart;
    } cases[] = {{1, 3500000}, {4, 3500000}, {1, kFollowOn}, {4, kFollowOn}};
    for (const auto& c : cases) {
        const int speed = c.speed;
        SCOPED_TRACE(testing::Message() << speed << "x, start " << c.queuedStart);
        PlayerResetPictureState();
        front.clear();
        rear.clear();
        auto* f = open(frontA, 0, 0);
        auto* r = open(rearA, 1, 1);
        ASSERT_TRUE(f && r);
        // Queued before the first recording can have been read to its end: its 105 pictures
        // at 30 fps end at 3.5 s, as the player says once its streams are read.
        const std::int64_t start = 3500000;
        EXPECT_EQ(PlayerQueueNext(f, frontB, c.queuedStart), 1);
        EXPECT_EQ(PlayerQueueNext(r, rearB, c.queuedStart), 1);
        PlayerSetSpeed(1, f, speed);
        PlayerSetSpeed(1, r, speed);
        ASSERT_TRUE(front.waitShown([](int) { return true; }));
        EXPECT_EQ(PlayerGetPictureEnd(f), start);
        ASSERT_TRUE(
            waitUntil([&] { return PlayerInputsShown(f) == 1 && PlayerInputsShown(r) == 1; },
                      std::chrono::seconds(40)));
        EXPECT_EQ(PlayerInputStart(f), start);
        EXPECT_EQ(PlayerShownPath(f), frontB);
        EXPECT_EQ(PlayerShownPath(r), rearB);
        EXPECT_NEAR(double(PlayerGetDuration(f)), 1.5e6, 0.1e6);
        // The position is on the second recording's own time, where its picture on screen
        // stands in it (taken for the screen, a picture counts a moment before the sink has
        // it), however late this looks; unless it has played to its end meanwhile.
        ASSERT_TRUE(front.waitShown([](int i) { return i < 100; }));
        const int shownBefore = front.lastIndex();
        const double position = PlayerGetPosition(f);
        const int shownAfter = front.lastIndex();
        if (position >= 0) {
            const double picture = position * double(PlayerGetDuration(f)) * 30 / 1e6;
            EXPECT_GE(picture, shownBefore - 0.5);
            EXPECT_LE(picture, shownAfter + 1.5);
        }
        ASSERT_TRUE(waitUntil([&] { return ended(f) && ended(r); }, std::chrono::seconds(40)));
        EXPECT_EQ(distinctIndices(front.shown()), twoRecordings(105, 45));
        EXPECT_EQ(distinctIndices(rear.shown()), twoRecordings(105, 45));
        // The lock-step lets a channel run 50 ms ahead; at 4x the channels present 8 ms
        // apart, and the order of the presents over both sinks may see one picture more.
        EXPECT_LE(switchDistance(front.shown(), rear.shown(), 105, 3), speed == 1 ? 1 : 2);
        PlayerClose(f);
        PlayerClose(r);
        players[0] = players[1] = nullptr;
    }
}

// A seek after the read went on into the next recording, but before its first picture was shown,
// lands in the recording on screen; the next one then follows it again.
TEST_F(PlayOn, SeekBeforeTheSwitchWasShownStaysInTheShownRecording) {
    const std::string frontA = makeRecording({.name = "playon-front-a.mp4", .seconds = 1});
    const std::string frontB = makeRecording({.name = "playon-front-b.mp4", .seconds = 1.5});
    auto* f = open(frontA, 0, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(PlayerQueueNext(f, frontB, 1000000), 1);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 5; }));
    PlayerPause(f);
    // The whole short recording is read while paused: the read is in the next one.
    ASSERT_TRUE(waitUntil([&] { return f->pendingStartUs >= 0; }));
    ASSERT_LT(front.lastIndex(), 15);
    PlayerSeekTime(f, 500000);
    ASSERT_TRUE(front.waitShown([](int i) { return i == 15; }));
    EXPECT_EQ(PlayerInputsShown(f), 0);
    EXPECT_NEAR(PlayerGetPosition(f), 0.5, 0.05);
    const size_t fromSeek = front.count() - 1;
    PlayerPlay(f);
    ASSERT_TRUE(waitUntil([&] { return ended(f); }, std::chrono::seconds(40)));
    const auto shown = front.shown();
    const std::vector<ImageSink::Shown> after(shown.begin() + long(fromSeek), shown.end());
    std::vector<int> expected = twoRecordings(30, 45);
    expected.erase(expected.begin(), expected.begin() + 15);
    EXPECT_EQ(distinctIndices(after), expected);
    EXPECT_EQ(PlayerInputsShown(f), 1);
}

// The queue cancelled (the user opened another way through the recordings), before the read
// reached the end of the first recording or after it went on into the next one, unshown: the
// channel shows the first recording to its end once each and ends there, as without a queue;
// or, given what to queue instead, plays on into that.
TEST_F(PlayOn, CancelledQueueEndsWithTheShownRecording) {
    const std::string frontA = makeRecording({.name = "playon-front-a.mp4", .seconds = 1});
    const std::string frontB = makeRecording({.name = "playon-front-b.mp4", .seconds = 1.5});
    const std::string frontC = makeRecording({.name = "playon-front-c.mp4", .seconds = 0.5});
    const struct {
        bool readOn;
        bool instead;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto [readOn, instead] : cases) {
        SCOPED_TRACE(testing::Message() << (readOn ? "after" : "before") << " the read went on"
                                        << (instead ? ", another queued instead" : ""));
        PlayerResetPictureState();
        front.clear();
        auto* f = open(frontA, 0, 0);
        ASSERT_TRUE(f);
        EXPECT_EQ(PlayerQueueNext(f, frontB, kFollowOn), 1);
        if (readOn) {
            ASSERT_TRUE(front.waitShown([](int i) { return i >= 5; }));
            PlayerPause(f);
            ASSERT_TRUE(waitUntil([&] { return f->pendingStartUs >= 0; }));
            ASSERT_LT(front.lastIndex(), 15);
        }
        const size_t before = front.count();
        const int last = front.lastIndex();
        EXPECT_EQ(PlayerCancelQueued(f, instead ? std::vector{frontC} : std::vector<std::string>{}),
                  1);
        PlayerPlay(f);
        ASSERT_TRUE(waitUntil([&] { return ended(f); }, std::chrono::seconds(40)));
        const auto shown = front.shown();
        std::vector<int> after = distinctIndices({shown.begin() + long(before), shown.end()});
        // Read again from the picture on screen, as a seek there lands (a few pictures before;
        // the pictures on their way when paused may show first), then on to the end once each.
        ASSERT_FALSE(after.empty());
        if (instead) {
            // The last picture of the first, then the one queued instead, whole.
            ASSERT_GE(after.size(), 15u);
            const std::vector<int> tail(after.end() - 16, after.end());
            std::vector<int> wanted{29};
            for (int i = 0; i < 15; ++i)
                wanted.push_back(i);
            EXPECT_EQ(tail, wanted);
            EXPECT_EQ(PlayerShownPath(f), frontC);
            after.erase(after.end() - 15, after.end());
        }
        size_t run = after.size() - 1;
        while (run > 0 && after[run - 1] < after[run])
            --run;
        EXPECT_GE(after[run], readOn ? last - 5 : 0);
        EXPECT_LE(after[run], std::max(last, 0) + 2);
        std::vector<int> expected(size_t(30 - after[run]));
        std::iota(expected.begin(), expected.end(), after[run]);
        EXPECT_EQ(std::vector<int>(after.begin() + long(run), after.end()), expected);
        EXPECT_EQ(PlayerInputsShown(f), instead ? 1 : 0);
        EXPECT_EQ(PlayerCancelQueued(f), 0);
        PlayerClose(f);
        players[0] = nullptr;
    }
}

// A recording of a trip without a rear file, then one with: the rear opened placed where the
// next recording starts waits, its window empty, until the front gets there, then plays it
// whole in step with the front, which went on through both without a break.
TEST_F(PlayOn, ChannelPlacedAheadWaitsForTheOtherChannel) {
    const std::string frontA = makeRecording({.name = "playon-front-a.mp4", .seconds = 1});
    const std::string frontB = makeRecording({.name = "playon-front-b.mp4", .seconds = 1.5});
    const std::string rearB =
        makeRecording({.name = "playon-rear-b.mp4", .seconds = 1.5, .toneHz = 660, .front = false});
    auto* f = open(frontA, 0, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(PlayerQueueNext(f, frontB, kFollowOn), 1);
    ASSERT_TRUE(front.waitShown([](int) { return true; }));
    ASSERT_EQ(PlayerGetPictureEnd(f), 1000000);
    auto* r = PlayerOpenPathAt(rearB, 1, PlayerInputStart(f) + PlayerGetPictureEnd(f));
    players[1] = r;
    ASSERT_TRUE(r);
    PlayerSetDisplayOn(r, 1);
    EXPECT_EQ(PlayerGetPosition(r), 0);
    ASSERT_TRUE(waitUntil([&] { return ended(f) && ended(r); }, std::chrono::seconds(40)));
    EXPECT_EQ(distinctIndices(front.shown()), twoRecordings(30, 45));
    std::vector<int> rearExpected(45);
    std::iota(rearExpected.begin(), rearExpected.end(), 0);
    EXPECT_EQ(distinctIndices(rear.shown()), rearExpected);
    // Its first picture came as the front reached the join (the lock-step lets a channel run
    // 50 ms ahead), not before.
    const auto shownFront = front.shown();
    const auto shownRear = rear.shown();
    ASSERT_FALSE(shownRear.empty());
    int frontAtRearStart = -1;
    for (const auto& s : shownFront)
        if (s.sequence < shownRear.front().sequence) frontAtRearStart = s.index;
    EXPECT_GE(frontAtRearStart, 27);
    // In step from there: the rear's codes counted on from the front's 30 pictures before.
    std::vector<ImageSink::Shown> rearOn = shownRear;
    for (auto& s : rearOn)
        s.index += 30;
    EXPECT_LE(switchDistance(shownFront, rearOn, 30, 3), 1);
}

// A queued recording that cannot follow in the same decoders (another picture size) or cannot
// be opened is passed over: the channel ends with its own recording, as without a queue.
TEST_F(PlayOn, RecordingThatCannotFollowIsPassedOver) {
    const std::string frontA = makeRecording({.name = "playon-front-a.mp4", .seconds = 1});
    const std::string small =
        makeRecording({.name = "playon-small.mp4", .width = 160, .height = 90, .seconds = 1});
    auto* f = open(frontA, 0, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(PlayerQueueNext(f, small, 1000000), 1);
    EXPECT_EQ(PlayerQueueNext(f, (fixtureDir() / "playon-missing.mp4").string(), 1000000), 1);
    EXPECT_EQ(PlayerQueueNext(f, frontA, -2), 0);
    ASSERT_TRUE(waitUntil([&] { return ended(f); }, std::chrono::seconds(40)));
    std::vector<int> expected(30);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(distinctIndices(front.shown()), expected);
    EXPECT_EQ(PlayerInputsShown(f), 0);
    EXPECT_EQ(PlayerShownPath(f), frontA);
}

} // namespace
