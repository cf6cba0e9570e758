// Whole-module playback on generated recordings, presented into image sinks.
#include "harness.h"

#include "platform/messages.h"

#include <QCoreApplication>

#include <algorithm>
#include <future>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kv::player;
using namespace kvtest;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kFrames = 120; // 4 s at 30 fps

bool ended(VideoState* is) {
    return PlayerGetPosition(is) == -1;
}

// Wait until both players judged enough pictures for the lock-step, then return where each
// sink's log stands.
std::pair<size_t, size_t> waitLockStep(VideoState* a, VideoState* b, ImageSink& sa, ImageSink& sb) {
    EXPECT_TRUE(waitUntil([&] { return a->picturesJudged > 95 && b->picturesJudged > 95; }));
    return {sa.count(), sb.count()};
}

// For every present from the first one of each channel after the lock-step engaged (a held
// channel presents again only once released), compared with the other channel's picture last
// shown: returns the largest |front - rear - expectedLead|.
int largestGap(const std::vector<ImageSink::Shown>& f, const std::vector<ImageSink::Shown>& r,
               size_t fromF, size_t fromR, int expectedLead) {
    std::vector<std::pair<long, std::pair<int, int>>> merged; // sequence, (channel, index)
    for (size_t i = 0; i < f.size(); ++i)
        merged.push_back({f[i].sequence, {0, f[i].index}});
    for (size_t i = 0; i < r.size(); ++i)
        merged.push_back({r[i].sequence, {1, r[i].index}});
    std::sort(merged.begin(), merged.end());
    const long start = std::max(fromF < f.size() ? f[fromF].sequence : 0,
                                fromR < r.size() ? r[fromR].sequence : 0);
    int last[2] = {-1, -1};
    int worst = 0;
    for (const auto& [seq, ev] : merged) {
        last[ev.first] = ev.second;
        // Compare only while both are playing (before either reached its last picture).
        if (seq >= start && last[0] >= 0 && last[1] >= 0 && last[0] < kFrames - 1 &&
            last[1] < kFrames - 1)
            worst = std::max(worst, std::abs(last[0] - last[1] - expectedLead));
    }
    return worst;
}

using Playback = PlayerFixture;

// Every picture of both channels reaches its window once, in order, and the end of both
// channels makes the position -1.
TEST_F(Playback, PairPlaysEveryFrameInOrderToTheEnd) {
    auto* f = open(frontRecording(), 0, 0);
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(waitUntil([&] { return ended(f) && ended(r); }, std::chrono::seconds(40)));
    std::vector<int> expected(kFrames);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(distinctIndices(front.shown()), expected);
    EXPECT_EQ(distinctIndices(rear.shown()), expected);
    EXPECT_EQ(module.channelFinished[0], 1);
    EXPECT_EQ(module.channelFinished[1], 1);
}

// Newer cameras record HEVC ("hvc1"); FFmpeg decodes it like H.264.
TEST_F(Playback, HevcRecordingPlaysEveryFrameInOrder) {
    auto* f = open(makeRecording({.name = "hevc.mp4", .seconds = 2, .hevc = true}), 0, 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE(waitUntil([&] { return ended(f); }, std::chrono::seconds(40)));
    std::vector<int> expected(60);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(distinctIndices(front.shown()), expected);
}

// A rear channel opened late is caught up with: the front waits for it once the lock-step
// engages.
TEST_F(Playback, LockStepHoldsTheChannelThatIsAhead) {
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 20; }));
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(r);
    const auto [fromF, fromR] = waitLockStep(f, r, front, rear);
    ASSERT_TRUE(waitUntil([&] { return ended(f) && ended(r); }, std::chrono::seconds(40)));
    // Neither channel more than 0.05 s (one picture at 30 fps) ahead of the other.
    EXPECT_LE(largestGap(front.shown(), rear.shown(), fromF, fromR, 0), 1);
}

// With the rear timeline shifted by 1 s the rear shows the picture from 30 frames earlier.
TEST_F(Playback, RearSyncOffsetShiftsTheRearTimeline) {
    RearSyncOffset = 1.0;
    auto* f = open(frontRecording(), 0, 0);
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(f && r);
    const auto [fromF, fromR] = waitLockStep(f, r, front, rear);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 90; }));
    EXPECT_LE(largestGap(front.shown(), rear.shown(), fromF, fromR, 30), 1);
}

// Pause holds the picture; a step shows exactly the next one and stays paused; a seek while
// paused lands on the target picture; capture returns the picture on screen.
TEST_F(Playback, PauseStepSeekAndCapture) {
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    std::vector<uint8_t> buffer(1280 * 720 * 4);
    int w = 0, h = 0, stride = 0;
    // Nothing to capture before the first picture (which may already have come: the open
    // does not wait for it).
    const int early = PlayerCaptureFrame(f, buffer.data(), buffer.size(), &w, &h, &stride);
    EXPECT_TRUE(early == 1 || front.waitShown([](int) { return true; })) << early;

    ASSERT_TRUE(front.waitShown([](int i) { return i >= 10; }));
    PlayerPause(f);
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    const int held = front.lastIndex();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(front.lastIndex(), held);

    for (int n = 1; n <= 2; ++n) {
        PlayerStep(f);
        ASSERT_TRUE(front.waitShown([&](int i) { return i != held + n - 1; }));
        ASSERT_TRUE(waitUntil([&] { return settled(f); }));
        EXPECT_EQ(front.lastIndex(), held + n);
        EXPECT_EQ(f->paused, 1);
    }

    ASSERT_EQ(PlayerCaptureFrame(f, buffer.data(), buffer.size(), &w, &h, &stride), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(stride, 1280 * 4);
    EXPECT_EQ(kv::framecode::decodeFrameIndex(buffer.data(), w, h, stride), held + 2);
    EXPECT_EQ(PlayerCaptureFrame(f, buffer.data(), 100, &w, &h, &stride), 1); // too small a buffer

    for (int target : {75, 33}) { // forward past a key frame, and back
        PlayerSeekTime(f, std::int64_t(target) * 1000000 / 30);
        ASSERT_TRUE(front.waitShown([&](int i) { return i == target; }));
        ASSERT_TRUE(waitUntil([&] { return settled(f); }));
        EXPECT_EQ(front.lastIndex(), target);
        EXPECT_EQ(f->paused, 1);
    }

    PlayerPlay(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 40; }));
}

// A pause before the first picture still shows that picture (the window would stay black until
// play) and holds it; play goes on from the next.
TEST_F(Playback, PauseBeforeTheFirstPictureShowsItAndHoldsIt) {
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    PlayerPause(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i == 0; }));
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    EXPECT_EQ(front.lastIndex(), 0);
    EXPECT_EQ(distinctIndices(front.shown()), std::vector<int>{0});

    PlayerPlay(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 10; }));
    EXPECT_EQ(distinctIndices(front.shown())[1], 1);
}

// A fast speed shows every picture too, with the caption; back to 1x removes it.
TEST_F(Playback, DoubleSpeedShowsEveryPictureWithCaption) {
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    PlayerSetSpeed(1, f, 2);
    EXPECT_TRUE(module.primary[0]->overlays().Contains(3));
    EXPECT_TRUE(module.primary[0]->overlays().Contains(5));
    EXPECT_DOUBLE_EQ(f->speed, 2.0);
    ASSERT_TRUE(waitUntil([&] { return ended(f); }, std::chrono::seconds(40)));
    const auto shown = distinctIndices(front.shown());
    ASSERT_FALSE(shown.empty());
    // Pictures before the speed change may have gone at 1x; none is dropped.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], shown[i - 1] + 1) << "at " << i;
    EXPECT_EQ(shown.back(), kFrames - 1);
    PlayerSetSpeed(1, f, 1);
    EXPECT_FALSE(module.primary[0]->overlays().Contains(3));
    EXPECT_FALSE(module.primary[0]->overlays().Contains(5));
}

// At every speed both channels show every picture once and in order (the picture queue holds
// several pictures ahead; none is dropped, repeated out of order or shown twice).
TEST_F(Playback, EverySpeedShowsEveryPictureOnceInOrder) {
    const std::string frontFile = makeRecording({.name = "front-1s.mp4", .seconds = 1});
    const std::string rearFile =
        makeRecording({.name = "rear-1s.mp4", .seconds = 1, .toneHz = 660, .front = false});
    struct Speed {
        int faster, n;
    } speeds[] = {{0, 4}, {0, 2}, {1, 1}, {1, 2}, {1, 4}};
    std::vector<int> expected(30);
    std::iota(expected.begin(), expected.end(), 0);
    for (const Speed s : speeds) {
        SCOPED_TRACE(testing::Message() << (s.faster ? "" : "1/") << s.n << "x");
        PlayerResetPictureState(); // as the main view does before it opens a recording
        front.clear();
        rear.clear();
        auto* f = open(frontFile, 0, 0);
        auto* r = open(rearFile, 1, 1);
        ASSERT_TRUE(f && r);
        PlayerSetSpeed(s.faster, f, s.n);
        PlayerSetSpeed(s.faster, r, s.n);
        ASSERT_TRUE(waitUntil([&] { return ended(f) && ended(r); }, std::chrono::seconds(60)));
        for (const ImageSink* sink : {&front, &rear}) {
            const auto shown = sink->shown();
            EXPECT_EQ(distinctIndices(shown), expected);
            // Repaints repeat the picture on screen; no picture comes back after its successor.
            for (size_t i = 1; i < shown.size(); ++i)
                EXPECT_GE(shown[i].index, shown[i - 1].index) << "at " << i;
        }
        PlayerClose(f);
        PlayerClose(r);
        players[0] = players[1] = nullptr;
    }
}

// Sound of many small packets (ADPCM: 3,000 of 34 bytes in 4 s, more than the sound queue's
// minimum) and the other sounds play at 4x with every picture in order, and the read thread
// waits only for room a decoder made, never once per packet.
TEST_F(Playback, EverySoundPlaysAtFourTimesWithoutAWaitPerPacket) {
    const struct {
        const char* sound;
        int packets; // sound packets of 4 s at 48 kHz
    } kinds[] = {{"adpcm", 3000}, {"pcm", 188}, {"mp3", 168}, {"aac", 188}};
    std::vector<int> expected(kFrames);
    std::iota(expected.begin(), expected.end(), 0);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.sound);
        PlayerResetPictureState();
        front.clear();
        auto* f = open(makeRecording({.name = std::string("front-") + kind.sound + ".mp4",
                                      .seconds = 4,
                                      .sound = kind.sound}),
                       0, 0);
        ASSERT_TRUE(f);
        PlayerSetSpeed(1, f, 4);
        ASSERT_TRUE(waitUntil([&] { return ended(f); }, std::chrono::seconds(60)));
        EXPECT_EQ(distinctIndices(front.shown()), expected);
        EXPECT_LT(f->readWaits.load(), (kind.packets + kFrames) / 10);
        PlayerClose(f);
        players[0] = nullptr;
    }
}

// A rear file whose read thread gives up (no playable stream) shows nothing and does not hold
// the front, which plays to its end.
TEST_F(Playback, FailedRearChannelDoesNotHoldTheFront) {
    const std::string audioOnly =
        makeRecording({.name = "audio-only.mp4", .seconds = 2, .videoTrack = false});
    auto* f = open(frontRecording(), 0, 0);
    auto* r = open(audioOnly, 1, 1); // audio disabled: nothing to decode
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(waitUntil([&] { return r->failed == 1; }));
    EXPECT_EQ(PlayerGetPosition(r), 0); // the front still plays
    ASSERT_TRUE(waitUntil([&] { return ended(f); }, std::chrono::seconds(40)));
    EXPECT_EQ(distinctIndices(front.shown()).back(), kFrames - 1);
    EXPECT_EQ(rear.count(), 0u);
    EXPECT_EQ(PlayerGetPosition(r), -1);
}

TEST_F(Playback, OpenFailsCleanlyOnMissingOrBrokenFiles) {
    EXPECT_EQ(openFile((fixtureDir() / "missing.mp4").string(), 0, 0), nullptr);
    const auto junk = fixtureDir() / "junk.mp4";
    {
        FILE* file = std::fopen(junk.c_str(), "wb");
        std::fputs("not a recording at all", file);
        std::fclose(file);
    }
    EXPECT_EQ(openFile(junk.string(), 0, 0), nullptr);
    EXPECT_EQ(module.channelEnded[0], 1);
    EXPECT_EQ(PlayerGetPosition(nullptr), -1);
}

// A FIFO (or a folder) where the recording was, as when the file is swapped after the
// catalogue checked it: the open refuses it at once, naming it, instead of waiting for a
// writer. The test never hangs: should the open block, a writer comes after a generous bound
// and lets it go.
TEST_F(Playback, OpenRefusesAFifoOrFolderInTheRecordingsPlaceAtOnce) {
    const auto fifo = fixtureDir() / ("swapped-" + std::to_string(getpid()) + ".mp4");
    const auto folder = fixtureDir() / ("folder-" + std::to_string(getpid()) + ".mp4");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    for (const auto& path : {fifo, folder}) {
        SCOPED_TRACE(path.string());
        std::promise<VideoState*> opened;
        std::future<VideoState*> result = opened.get_future();
        testing::internal::CaptureStderr();
        std::thread opener([&] { opened.set_value(openFile(path.string(), 0, 0)); });
        const bool atOnce = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!atOnce) { // a blocked open by name: a writer lets it go
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        opener.join();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(atOnce);
        VideoState* is = result.get();
        EXPECT_EQ(is, nullptr);
        if (is) PlayerClose(is);
        EXPECT_NE(said.find(path.string() + ": not a regular file"), std::string::npos) << said;
    }
    std::filesystem::remove(fifo);
    std::filesystem::remove(folder);
}

// Folder names outside any 8-bit code page open; the working directory is left alone.
TEST_F(Playback, OpensThroughFolderWithWideCharacters) {
    const auto folder = fixtureDir() / "블랙박스 録画";
    std::filesystem::create_directories(folder);
    const auto copy = folder / "front.mp4";
    std::filesystem::copy_file(frontRecording(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    const auto cwd = std::filesystem::current_path();
    auto* f = PlayerOpen(QString::fromStdString(folder.string()), 0, "front.mp4", 0);
    players[0] = f;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    PlayerSetDisplayOn(f, 1);
    EXPECT_TRUE(front.waitShown([](int i) { return i >= 3; }));
}

// Seek targets: the rear subtracts the offset and never goes below 0.
TEST_F(Playback, RearSeekTargetsSubtractTheOffset) {
    RearSyncOffset = 2.0;
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(r);
    PlayerSeekFraction(0.375, r); // 1.5 s of 4 s
    EXPECT_EQ(r->seekTarget, 0);
    EXPECT_EQ(r->picturesJudged, 0);
    ASSERT_TRUE(waitUntil([&] { return r->seekRequest == 0; }));
    PlayerSeekTime(r, 3000000);
    EXPECT_EQ(r->seekTarget, 1000000);
}

TEST_F(Playback, FullViewWordAndEnlargedChannel) {
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(enlargedChannel(), -1);
    PlayerSetFullView(r, 1);
    EXPECT_EQ(fullViewWord(), 0x00010001u);
    EXPECT_EQ(enlargedChannel(), 1);
    PlayerSetFullView(r, 0);
    EXPECT_EQ(fullViewWord(), 0xFFFF0000u);
    EXPECT_EQ(enlargedChannel(), -1);
}

} // namespace

namespace {

// A front window that goes away suspends rendering of both channels and tells the main view;
// after the rebuild the pictures come again.
TEST_F(Playback, LostWindowIsReportedAndRenderersAreRebuilt) {
    MainView view;
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 3; }));
    front.setAlive(false);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !view.received.empty();
    }));
    EXPECT_EQ(view.received.front(), kv::platform::msg::DeviceLost);
    EXPECT_EQ(module.renderSuspended[0], 1);
    EXPECT_EQ(module.renderSuspended[1], 1);

    front.setAlive(true);
    PlayerResetDevices();
    EXPECT_EQ(module.renderSuspended[0], 0);
    EXPECT_EQ(module.renderSuspended[1], 0);
    const int before = front.lastIndex();
    EXPECT_TRUE(front.waitShown([&](int i) { return i > before; }));
}

// Rebuilding the renderers while both channels play: pictures being uploaded hold their
// renderers, so the rebuild neither waits for the players nor frees a renderer in use (the
// sanitizer build sees any use after free), and pictures keep coming after each rebuild.
TEST_F(Playback, RenderersRebuiltWhileBothChannelsPlay) {
    auto* f = open(frontRecording(), 0, 0);
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 3; }));
    for (int n = 0; n < 8; ++n) {
        PlayerResetDevices();
        ASSERT_EQ(module.renderSuspended[0], 0);
        const int frontBefore = front.lastIndex(), rearBefore = rear.lastIndex();
        ASSERT_TRUE(front.waitShown([&](int i) { return i > frontBefore; })) << "rebuild " << n;
        ASSERT_TRUE(rear.waitShown([&](int i) { return i > rearBefore; })) << "rebuild " << n;
    }
    for (const ImageSink* sink : {&front, &rear}) {
        const auto shown = distinctIndices(sink->shown());
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    }
}

} // namespace

namespace {

// Drags are given in window pixels (480 x 270 here) and land in the 1280 x 720 scene with odd
// values made even; the zoom shows that part of the front picture in the rear window, and a
// selection dragged either way draws the same rectangle.
TEST_F(Playback, ZoomAndSelectionUseSceneCoordinates) {
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 5; }));
    PlayerPause(f);
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));

    std::vector<uint8_t> plain(480 * 270 * 4), a(plain.size()), b(plain.size());
    int w = 0, h = 0, stride = 0;
    ASSERT_EQ(module.primary[0]->GrabWindowImage(plain.data(), plain.size(), &w, &h, &stride),
              kRenderOk);
    PlayerDrawSelection(f, 101, 51, 300, 200);
    ASSERT_EQ(module.primary[0]->GrabWindowImage(a.data(), a.size(), &w, &h, &stride), kRenderOk);
    PlayerDrawSelection(f, 300, 200, 101, 51);
    ASSERT_EQ(module.primary[0]->GrabWindowImage(b.data(), b.size(), &w, &h, &stride), kRenderOk);
    EXPECT_TRUE(module.primary[0]->overlays().Contains(1));
    EXPECT_NE(a, plain); // the rectangle was drawn
    EXPECT_EQ(a, b);

    const size_t rearBefore = rear.count();
    PlayerSetZoom(1, f, 240, 135, 101, 51);
    // 101 * 1280 / 480 = 269 -> 270; 51 * 720 / 270 = 136; 240 -> 640; 135 -> 360.
    EXPECT_EQ(module.secondary[0]->SourceRect(), QRect(270, 136, 640 - 270, 360 - 136));
    EXPECT_EQ(f->secondaryDisplayOn, 1);
    EXPECT_GT(rear.count(), rearBefore); // the zoom view went to the rear window

    PlayerSetZoom(0, f);
    EXPECT_EQ(f->secondaryDisplayOn, 0);
    EXPECT_FALSE(module.primary[0]->overlays().Contains(1));
    const size_t rearAfter = rear.count();
    PlayerStep(f);
    ASSERT_TRUE(front.waitShown([&](int i) { return i > 5; }));
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    EXPECT_EQ(rear.count(), rearAfter);
}

} // namespace

namespace {

// At 1/4x a repaint during playback is left to the pacing, which presents the picture on
// screen again while the next one is not yet due.
TEST_F(Playback, SlowSpeedRepaintIsServedByThePacing) {
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    PlayerSetSpeed(0, f, 4);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 3; }));
    const size_t before = front.count();
    const int shownNow = front.lastIndex();
    PlayerRedraw(f, 0);
    ASSERT_TRUE(waitUntil([&] { return f->redisplayPending == 0; }));
    const auto shown = front.shown();
    ASSERT_GT(shown.size(), before);
    // Either the repaint came before the next picture (the same index again), or the next
    // picture was due first and repainted anyway.
    EXPECT_TRUE(shown[before].index == shownNow || shown[before].index == shownNow + 1);
    const auto distinct = distinctIndices(shown);
    EXPECT_LT(distinct.size(), shown.size()); // one picture was presented twice
}

} // namespace

namespace {

// The channel that ends first marks itself ended and waits (the front also mutes its sound);
// playback ends when the other one reaches its end too.
TEST_F(Playback, FirstChannelToEndWaitsForTheOther) {
    const std::string shortFront = makeRecording({.name = "front-2s.mp4", .seconds = 2});
    audioVolume = 70;
    auto* f = open(shortFront, 0, 0);
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(waitUntil([&] { return module.channelEnded[0] == 1; }, std::chrono::seconds(20)));
    EXPECT_LT(rear.lastIndex(), kFrames - 1);
    EXPECT_GE(PlayerGetPosition(f), 0); // still open and waiting
    EXPECT_EQ(audioVolume, 0);
    EXPECT_EQ(module.savedVolume, 70);
    ASSERT_TRUE(waitUntil([&] { return ended(f) && ended(r); }, std::chrono::seconds(40)));
    EXPECT_EQ(distinctIndices(rear.shown()).back(), kFrames - 1);
    EXPECT_EQ(distinctIndices(front.shown()).back(), 59);
}

// An end-of-recording notice of a player that was closed before the event thread handled it
// must not mark the next recording opened on the channel as finished (the main view would skip
// it at once).
TEST_F(Playback, EndNoticeOfAClosedPlayerLeavesTheNextOneOpen) {
    const std::string shortFront = makeRecording({.name = "front-2s.mp4", .seconds = 2});
    auto* first = open(shortFront, 0, 0);
    ASSERT_TRUE(first);
    const std::uint64_t firstSerial = first->serial;
    PlayerClose(first);
    players[0] = nullptr;
    auto* next = open(shortFront, 0, 0);
    ASSERT_TRUE(next);
    pushEvent(kEvChannelEnded, first,
              firstSerial); // the notice as the first player's read thread sends it
    ASSERT_TRUE(waitUntil([] { return queuedEvents(kEvChannelEnded) == 0; }));
    { std::lock_guard handled(module.eventLock); } // the event thread is done with it
    EXPECT_EQ(module.channelFinished[0], 0);
    EXPECT_GE(PlayerGetPosition(next), 0);
}

} // namespace
