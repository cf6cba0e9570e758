// Seeks of a paused pair: each channel comes to stand on exactly the picture at its target (the
// first at or after it), shows nothing past it, and steps and plays on from there.
#include "harness.h"

#include <algorithm>
#include <set>

using namespace kv::player;
using namespace kvtest;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kFrames = 120;        // 4 s at 30 fps, a key frame every 30 pictures
constexpr int kRearOffsetPics = 15; // RearSyncOffset of 0.5 s in rear pictures

// What a case does once the pair is paused: seek both channels to a front picture, as the main
// view seeks (the front by fraction, the rear by the time that gives), or step both.
struct Op {
    enum Kind { Seek, Step } kind;
    int picture = 0; // Seek: the front picture aimed at
};

struct SeekCase {
    const char* label;
    // The pair is paused once the front showed this picture; -1: right after the open, before
    // any picture, and the seeks follow at once (a recording opened to be shown at a place).
    int pauseFrom;
    std::vector<Op> ops;
    int landing; // the front picture it comes to stand on
};

std::ostream& operator<<(std::ostream& out, const SeekCase& c) {
    return out << c.label;
}

int rearPicture(int front) {
    return std::max(0, front - kRearOffsetPics);
}

using PlayingSeek = PlayerFixture;

class PausedSeek : public PlayerFixture, public testing::WithParamInterface<SeekCase> {
protected:
    void seekBoth(int picture) {
        const double fraction = double(picture) / kFrames;
        PlayerSeekFraction(fraction, players[0]);
        PlayerSeekTime(players[1], std::int64_t(fraction * double(PlayerGetDuration(players[0]))));
    }
    // Both channels wait out the pause, every seek and step done.
    testing::AssertionResult bothSettled() {
        return waitUntil([&] { return settled(players[0]) && settled(players[1]); });
    }
};

// A seek while paused used to let the three pictures after the first near the target through
// (so it landed past it, and a seek to 0 from picture 2 did not move), and a seek cleared the
// pause's hold on the pictures decoded ahead.
TEST_P(PausedSeek, LandsOnThePictureAtTheTargetInBothChannels) {
    const SeekCase& c = GetParam();
    RearSyncOffset = kRearOffsetPics / 30.0;
    auto* f = open(frontRecording(), 0, 0);
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(f && r);
    if (c.pauseFrom >= 0) {
        ASSERT_TRUE(front.waitShown([&](int i) { return i >= c.pauseFrom; }));
    }
    PlayerPause(f);
    PlayerPause(r);
    if (c.pauseFrom >= 0) {
        ASSERT_TRUE(bothSettled());
    }

    // What either window may show from here: the pictures on screen (the first of the recording
    // when nothing was yet), a stepped one, the picture of each seek. Nothing past a landing.
    std::set<int> frontMay{std::max(0, front.lastIndex())}, rearMay{std::max(0, rear.lastIndex())};
    const size_t frontFrom = front.count(), rearFrom = rear.count();
    for (const Op& op : c.ops) {
        if (op.kind == Op::Step) {
            frontMay.insert(front.lastIndex() + 1);
            rearMay.insert(rear.lastIndex() + 1);
            PlayerStep(f);
            PlayerStep(r);
        } else {
            frontMay.insert(op.picture);
            rearMay.insert(rearPicture(op.picture));
            seekBoth(op.picture);
        }
    }
    ASSERT_TRUE(front.waitShown([&](int i) { return i == c.landing; }));
    ASSERT_TRUE(rear.waitShown([&](int i) { return i == rearPicture(c.landing); }));
    ASSERT_TRUE(bothSettled());
    EXPECT_EQ(front.lastIndex(), c.landing);
    EXPECT_EQ(rear.lastIndex(), rearPicture(c.landing));
    EXPECT_EQ(f->paused, 1);
    EXPECT_EQ(r->paused, 1);
    const auto frontShown = front.shown(), rearShown = rear.shown();
    for (size_t i = frontFrom; i < frontShown.size(); ++i)
        EXPECT_TRUE(frontMay.count(frontShown[i].index)) << "front showed " << frontShown[i].index;
    for (size_t i = rearFrom; i < rearShown.size(); ++i)
        EXPECT_TRUE(rearMay.count(rearShown[i].index)) << "rear showed " << rearShown[i].index;

    // A step shows the next picture; play goes on from there, every picture in order.
    PlayerStep(f);
    PlayerStep(r);
    ASSERT_TRUE(front.waitShown([&](int i) { return i == c.landing + 1; }));
    ASSERT_TRUE(rear.waitShown([&](int i) { return i == rearPicture(c.landing) + 1; }));
    ASSERT_TRUE(bothSettled());
    EXPECT_EQ(front.lastIndex(), c.landing + 1);
    const size_t frontPlay = front.count() - 1, rearPlay = rear.count() - 1;
    PlayerPlay(f);
    PlayerPlay(r);
    const int until = std::min(kFrames - 1, c.landing + 6);
    ASSERT_TRUE(front.waitShown([&](int i) { return i >= until; }));
    ASSERT_TRUE(rear.waitShown([&](int i) { return i >= rearPicture(until); }));
    auto from = [](const std::vector<ImageSink::Shown>& shown, size_t at) {
        return distinctIndices({shown.begin() + long(at), shown.end()});
    };
    const std::vector<int> played = from(front.shown(), frontPlay);
    const std::vector<int> rearPlayed = from(rear.shown(), rearPlay);
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_EQ(played[i], played[0] + int(i)) << "front, after " << played[0];
    for (size_t i = 1; i < rearPlayed.size(); ++i)
        EXPECT_EQ(rearPlayed[i], rearPlayed[0] + int(i)) << "rear, after " << rearPlayed[0];
    EXPECT_EQ(played.front(), c.landing + 1);
    EXPECT_EQ(rearPlayed.front(), rearPicture(c.landing) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PausedSeek,
    testing::Values(SeekCase{"RightAfterTheOpen", -1, {{Op::Seek, 64}}, 64},
                    SeekCase{"NearTheStart", 20, {{Op::Seek, 4}}, 4},
                    SeekCase{"ToZeroFromNearTheStart", 2, {{Op::Seek, 0}}, 0},
                    SeekCase{"MiddleOfAKeyFrameInterval", 10, {{Op::Seek, 64}}, 64},
                    SeekCase{"OntoAKeyFrame", 10, {{Op::Seek, 60}}, 60},
                    SeekCase{"BackWithinTheInterval", 40, {{Op::Seek, 33}}, 33},
                    SeekCase{"NearTheEnd", 10, {{Op::Seek, 117}}, 117},
                    SeekCase{"TwoBeforeTheFirstShows", 10, {{Op::Seek, 90}, {Op::Seek, 45}}, 45},
                    SeekCase{"WhileStepping", 10, {{Op::Step}, {Op::Seek, 80}}, 80}),
    [](const testing::TestParamInfo<SeekCase>& param) { return std::string(param.param.label); });

// Playing, a seek goes on from exactly the picture at its target in both channels: the first
// picture near the target is the target's, and every picture after it follows in order.
TEST_F(PlayingSeek, PlaysOnFromThePictureAtTheTarget) {
    RearSyncOffset = kRearOffsetPics / 30.0;
    auto* f = open(frontRecording(), 0, 0);
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 5; }));
    ASSERT_TRUE(rear.waitShown([](int i) { return i >= 5; }));
    // Far from the pictures shown before the seek is done (a few after 5).
    const int target = 95;
    const double fraction = double(target) / kFrames;
    PlayerSeekFraction(fraction, f);
    PlayerSeekTime(r, std::int64_t(fraction * double(PlayerGetDuration(f))));
    ASSERT_TRUE(front.waitShown([&](int i) { return i >= target + 5; }));
    ASSERT_TRUE(rear.waitShown([&](int i) { return i >= rearPicture(target) + 5; }));
    // The pictures from the first within 30 of the target on.
    auto fromTarget = [](const std::vector<ImageSink::Shown>& shown, int at) {
        std::vector<int> out;
        for (int i : distinctIndices(shown))
            if (i >= at - 30 || !out.empty()) out.push_back(i);
        return out;
    };
    const std::vector<int> played = fromTarget(front.shown(), target);
    const std::vector<int> rearPlayed = fromTarget(rear.shown(), rearPicture(target));
    ASSERT_FALSE(played.empty());
    ASSERT_FALSE(rearPlayed.empty());
    EXPECT_EQ(played.front(), target);
    EXPECT_EQ(rearPlayed.front(), rearPicture(target));
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_EQ(played[i], target + int(i));
    for (size_t i = 1; i < rearPlayed.size(); ++i)
        EXPECT_EQ(rearPlayed[i], rearPicture(target) + int(i));
}

} // namespace
