// Packet queue and clock semantics, without threads of the player.
#include "player/videostate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace kv::player;

namespace {

// Checks the packet queue's accounting, copying, blocking, abort and flush, then the pause and
// master clock arithmetic on a bare VideoState. The fixture initialises a fresh queue before each
// test and destroys it afterwards. Initialising already queues a flush marker, so a test must take
// that out first before it can see its own packet or an empty queue.
struct QueueTest : testing::Test {
    void SetUp() override { packetQueueInit(&q); }
    void TearDown() override { packetQueueDestroy(&q); }

    // A packet whose payload belongs to the caller (no buffer reference).
    static AVPacket borrowed(uint8_t* data, int size) {
        // Zeroing leaves the buffer reference null, so the queue has to copy the bytes to keep
        // them.
        AVPacket p{};
        p.data = data;
        p.size = size;
        p.pts = p.dts = 7;
        return p;
    }

    StreamPacketQueue q;
    AVPacket* out = av_packet_alloc();
    ~QueueTest() override { av_packet_free(&out); }
};

TEST_F(QueueTest, FreshQueueHoldsOnlyTheFlushMarker) {
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.byteSize, kPacketOverhead);
    EXPECT_EQ(q.kind, -1);
    ASSERT_EQ(packetQueueGet(&q, out), 1);
    EXPECT_TRUE(isFlushPacket(out));
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.byteSize, 0);
}

TEST_F(QueueTest, MarkerIsKnownByIdentityNotContent) {
    static uint8_t lookalike[] = "FLUSH";
    AVPacket p = borrowed(lookalike, 5);
    ASSERT_EQ(packetQueuePut(&q, &p), 0);
    // Packets come out in the order they went in, so the marker queued at initialisation precedes
    // the lookalike.
    ASSERT_EQ(packetQueueGet(&q, out), 1); // the queue's own marker
    ASSERT_EQ(packetQueueGet(&q, out), 1);
    EXPECT_FALSE(isFlushPacket(out));
    av_packet_unref(out);
}

TEST_F(QueueTest, PutCopiesThePayloadAndCountsItsSize) {
    uint8_t data[100];
    std::memset(data, 0xAB, sizeof data);
    AVPacket p = borrowed(data, sizeof data);
    ASSERT_EQ(packetQueuePut(&q, &p), 0);
    EXPECT_EQ(q.count, 2);
    // Each entry costs 80 bytes on top of its payload: the empty marker adds 80 and this packet
    // 100 + 80, giving 260.
    EXPECT_EQ(q.byteSize, 80 + 100 + 80);
    std::memset(data, 0, sizeof data); // the caller reuses its buffer
    ASSERT_EQ(packetQueueGet(&q, out), 1);
    ASSERT_EQ(packetQueueGet(&q, out), 1);
    ASSERT_EQ(out->size, 100);
    EXPECT_NE(out->data, data);
    EXPECT_EQ(out->data[0], 0xAB);
    EXPECT_EQ(out->data[99], 0xAB);
    EXPECT_EQ(out->pts, 7);
    EXPECT_EQ(q.byteSize, 0);
    av_packet_unref(out);
}

TEST_F(QueueTest, FailedCopyLeavesQueueUnchanged) {
    uint8_t data[4] = {};
    AVPacket p = borrowed(data, -1); // a size no buffer can hold
    EXPECT_EQ(packetQueuePut(&q, &p), -1);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.byteSize, kPacketOverhead);
}

TEST_F(QueueTest, VideoGetBlocksUntilPutAndAbortWins) {
    // With kind 0, a get on an empty queue waits; kind 1 returns at once, as AudioGetNeverWaits
    // shows.
    q.kind = 0;
    ASSERT_EQ(packetQueueGet(&q, out), 1); // the marker
    auto waiting = std::async(std::launch::async, [&] {
        // The worker uses its own packet, so it never shares the fixture's with the test thread.
        AVPacket* got = av_packet_alloc();
        const int r = packetQueueGet(&q, got);
        const int size = got->size;
        av_packet_free(&got);
        return std::make_pair(r, size);
    });
    // A timeout here shows that the get is still waiting, not that it returned early with nothing.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    uint8_t data[3] = {1, 2, 3};
    AVPacket p = borrowed(data, 3);
    ASSERT_EQ(packetQueuePut(&q, &p), 0);
    EXPECT_EQ(waiting.get(), std::make_pair(1, 3));

    // An abort wakes a waiting get, and packets still queued are not handed out.
    auto aborted = std::async(std::launch::async, [&] {
        AVPacket* got = av_packet_alloc();
        const int r = packetQueueGet(&q, got);
        av_packet_free(&got);
        return r;
    });
    // The abort may land before or after the worker starts waiting; the get returns -1 either way.
    packetQueueAbort(&q);
    EXPECT_EQ(aborted.get(), -1);
    // A put still succeeds after the abort, but the next get reports -1 although a packet is
    // queued.
    ASSERT_EQ(packetQueuePut(&q, &p), 0);
    EXPECT_EQ(packetQueueGet(&q, out), -1);
}

TEST_F(QueueTest, AudioGetNeverWaits) {
    std::atomic<int> frontEnded{0};
    q.kind = 1;
    q.frontEnded = &frontEnded;
    ASSERT_EQ(packetQueueGet(&q, out), 1);
    // Empty gives 0 while the flag is clear, and -1 once it is set.
    EXPECT_EQ(packetQueueGet(&q, out), 0);
    frontEnded = 1;
    EXPECT_EQ(packetQueueGet(&q, out), -1);
}

TEST_F(QueueTest, FlushEmptiesButKeepsAbortAndKind) {
    uint8_t data[10] = {};
    AVPacket p = borrowed(data, 10);
    packetQueuePut(&q, &p);
    q.kind = 0;
    packetQueueAbort(&q);
    packetQueueFlush(&q);
    // The flush removes the marker too and queues no new one.
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.byteSize, 0);
    EXPECT_TRUE(q.abort);
    EXPECT_EQ(q.kind, 0);
    EXPECT_EQ(packetQueueGet(&q, out), -1);
}

// Resuming after 5 s of pause moves the frame timer on by those 5 s, so the next picture is
// not judged overdue.
TEST(ClockTest, ResumeShiftsFrameTimerByThePause) {
    VideoState is;
    const double pts = 12.0;
    const double pausedAt = wallClock() - 5.0;
    is.paused = 1;
    is.videoCurrentPts = pts;
    // The drift is pts minus wall time at the pause, so on resuming, now + drift - pts is the
    // pause length: 5 s, taking the timer from 100 to 105.
    is.videoPtsDrift = pts - pausedAt;
    is.frameTimer = 100.0;
    togglePause(&is);
    EXPECT_EQ(is.paused, 0);
    EXPECT_NEAR(is.frameTimer, 105.0, 0.5);
    EXPECT_NEAR(getVideoClock(&is), pts + 5.0, 0.5); // the clock runs on from the resume
    togglePause(&is);
    EXPECT_EQ(is.paused, 1);
}

TEST(ClockTest, MasterClockIsVideoUnlessThereIsNoVideo) {
    AVFormatContext* ic = avformat_alloc_context();
    AVStream* video = avformat_new_stream(ic, nullptr);
    AVStream* audio = avformat_new_stream(ic, nullptr);
    VideoState is;
    is.paused = 1; // clocks then stand at their current pts
    is.audioCurrentPts = 3.0;
    is.videoCurrentPts = 7.0;
    is.audioStream = audio;
    EXPECT_DOUBLE_EQ(getMasterClock(&is), 3.0);
    // A video stream counts once it is open (the stream itself changes as a trip plays on).
    is.videoStream = video;
    is.videoOpen = 1;
    EXPECT_DOUBLE_EQ(getMasterClock(&is), 7.0);
    avformat_free_context(ic);
}

} // namespace
