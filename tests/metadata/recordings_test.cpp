// Real recordings from the sample generator: frame count as the demuxer sees it, and signatures.
#include "run.h"

#include "metadata/integrity.h"
#include "metadata/recording.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kv {
namespace {

using namespace kv::test;

// Video packets of the first video stream, counted by FFmpeg's demuxer.
int demuxedVideoFrames(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return -1;
    int frames = -1;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            frames = 0;
            AVPacket* pkt = av_packet_alloc();
            while (av_read_frame(ctx, pkt) >= 0) {
                if (pkt->stream_index == video) ++frames;
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
        }
    }
    avformat_close_input(&ctx);
    return frames;
}

TEST(GeneratedRecordings, FrameCountMatchesTheDemuxerAndTheSignatureHolds) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* file;
    };
    const Case cases[] = {
        {"mp4, boxes at top level",
         {"--format", "mp4", "--boxes", "top", "--seconds", "2"},
         "top.mp4"},
        {"mp4, boxes in moov/udta",
         {"--format", "mp4", "--boxes", "udta", "--seconds", "2", "--fps", "25"},
         "udta.mp4"},
        {"mov, boxes at top level",
         {"--format", "mov", "--boxes", "top", "--seconds", "3"},
         "top.mov"},
        {"mov, boxes in moov/udta",
         {"--format", "mov", "--boxes", "udta", "--seconds", "2", "--south", "--west"},
         "udta.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ::testing::TempDir() + "/generated-" + c.file;
        std::vector<std::string> args = c.args;
        args.push_back(path);
        ASSERT_EQ(run("korvane-sample-recording", args).status, 0);

        RecordingMetadata m;
        m.read(path);
        EXPECT_GT(m.frameCount, 0);
        EXPECT_EQ(m.frameCount, demuxedVideoFrames(path));
        // One sentence and one sample per front frame.
        EXPECT_EQ(m.trackPointCount, std::uint32_t(m.frameCount));
        EXPECT_EQ(m.sampleCount(), m.frameCount);
        EXPECT_EQ(verifyFile(path), 1);
    }
}

TEST(GeneratedRecordings, BrokenRecordingsReadAsUnplayableAndNotIntact) {
    for (const char* kind : {"no-moov", "truncated"}) {
        SCOPED_TRACE(kind);
        const std::string path = ::testing::TempDir() + "/generated-broken-" + kind + ".mp4";
        ASSERT_EQ(
            run("korvane-sample-recording", {"--seconds", "2", "--broken", kind, path}).status, 0);
        RecordingMetadata m;
        m.read(path);
        EXPECT_EQ(m.frameCount, 0);
        EXPECT_EQ(verifyFile(path), 0);
    }
}

} // namespace
} // namespace kv
