// Real recordings from the sample generator: frame count as the demuxer sees it, and signatures.
#include "run.h"

#include "metadata/integrity.h"
#include "metadata/recording.h"
#include "tests/fixtures/other_muxers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kv {
namespace {

using namespace kv::test;

// Video packets of the first video stream, counted by FFmpeg's demuxer.
int demuxedVideoFrames(const std::string& path) {
    // Starts null so that avformat_open_input allocates the context itself. When the open fails
    // there is nothing left to close, so the early return needs no cleanup.
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return -1;
    // Stays -1 until a video stream is found, so a file without one can be told from a file whose
    // video stream yields no packets, which gives 0.
    int frames = -1;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            frames = 0;
            AVPacket* pkt = av_packet_alloc();
            while (av_read_frame(ctx, pkt) >= 0) {
                // Counts packets without decoding them. Packets of other streams are read too, as
                // the demuxer returns them interleaved, and are passed over here.
                if (pkt->stream_index == video) ++frames;
                // av_read_frame hands over a new reference on every call, so each packet has to be
                // released before the next read or its buffer leaks.
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
        }
    }
    avformat_close_input(&ctx);
    return frames;
}

// Compares two independent readers on the same files: RecordingMetadata's frame count against
// FFmpeg's packet count, for both containers and both places of the camera boxes.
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
        // The file name differs in every case, so no case reads what another one wrote.
        const std::string path = ::testing::TempDir() + "/generated-" + c.file;
        std::vector<std::string> args = c.args;
        args.push_back(path);
        ASSERT_EQ(run("korvane-sample-recording", args).status, 0);

        RecordingMetadata m;
        m.read(path);
        // Checked before the comparison, because a count of 0 would also equal the demuxer's
        // answer for a video stream without packets.
        EXPECT_GT(m.frameCount, 0);
        EXPECT_EQ(m.frameCount, demuxedVideoFrames(path));
        // One sentence and one sample per front frame.
        EXPECT_EQ(m.trackPointCount, std::uint32_t(m.frameCount));
        EXPECT_EQ(m.sampleCount(), m.frameCount);
        // verifyFile answers 1 for these complete files and 0 for the broken ones in the test
        // further down.
        EXPECT_EQ(verifyFile(path), 1);
    }
}

// Files with B-frames, fragments or HEVC as hev1, from our generator and from ffmpeg: the walk
// and the probe list the frame count the command-line prober gives, and ours keep their camera
// boxes (after the fragments in a fragmented one).
TEST(OtherMuxers, WalkAndProbeListTheProbedFrameCount) {
    const auto recordings = kv::testing::otherMuxerRecordings();
    // An empty or short list would let the loops below pass without testing much, so the minimum
    // is asserted first and the message names the folder.
    ASSERT_GE(recordings.size(), 6u) << kv::testing::otherMuxersDir();
    std::vector<std::string> paths;
    for (const auto& r : recordings) {
        SCOPED_TRACE(r.path);
        // Without a positive reference count there is nothing to compare with, so the test stops
        // here.
        ASSERT_GT(r.probedFrames, 0);
        RecordingMetadata m;
        m.read(r.path);
        EXPECT_EQ(m.frameCount, r.probedFrames);
        // Sentences and samples come with our generator's camera boxes, so files made by ffmpeg
        // are held to the frame count alone.
        if (r.ours) {
            EXPECT_EQ(m.trackPointCount, std::uint32_t(r.probedFrames));
            EXPECT_EQ(m.sampleCount(), r.probedFrames);
        }
        // Collected in the order of recordings, because the rows of the table are matched to the
        // recordings by position below.
        paths.push_back(r.path);
    }
    const RunResult probe = run("korvane-probe", paths);
    ASSERT_EQ(probe.status, 0);
    std::istringstream table(probe.out);
    std::string line;
    std::getline(table, line); // the heading
    for (const auto& r : recordings) {
        // One row is taken for each recording. The stream extraction splits at white space, so
        // only the first two columns are read and the path must not contain a space.
        ASSERT_TRUE(std::getline(table, line));
        std::istringstream row(line);
        std::string file;
        int frames = -1;
        row >> file >> frames;
        EXPECT_EQ(file, r.path);
        EXPECT_EQ(frames, r.probedFrames) << r.path;
    }
}

// A file without its moov or cut short must still be readable without failing: the frame count is
// 0 and verifyFile returns 0.
TEST(GeneratedRecordings, BrokenRecordingsReadAsUnplayableAndNotIntact) {
    for (const char* kind : {"no-moov", "truncated"}) {
        SCOPED_TRACE(kind);
        const std::string path = ::testing::TempDir() + "/generated-broken-" + kind + ".mp4";
        // Status 0 is expected here too, since the generator was asked for the damage.
        ASSERT_EQ(
            run("korvane-sample-recording", {"--seconds", "2", "--broken", kind, path}).status, 0);
        RecordingMetadata m;
        m.read(path);
        EXPECT_EQ(m.frameCount, 0);
        EXPECT_EQ(verifyFile(path), 0);
    }
}

// A newline at the end of the text adds no empty last entry, so the size of the result is the
// number of rows. Empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back(); // gpsbabel ends lines CRLF
        out.push_back(line);
    }
    return out;
}

// Splits at every comma and knows no quoting. Empty fields in the middle are kept, but one after a
// trailing comma is lost: "a,b," gives two fields.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');)
        out.push_back(f);
    return out;
}

// Takes args by value because the output path is appended as the last argument. Uses EXPECT, as
// ASSERT works only in functions returning void, so the path is returned even when the generator
// failed.
std::string generated(const std::string& name, std::vector<std::string> args) {
    const std::string path = ::testing::TempDir() + "/" + name;
    args.push_back(path);
    EXPECT_EQ(run("korvane-sample-recording", args).status, 0) << name;
    return path;
}

// A real map program's reader takes our GPX: gpsbabel's points are the probe's valid fixes
// with the sentences' times.
TEST(GeneratedRecordings, ExportedGpxReadsBackInGpsbabelAsTheTrack) {
    const std::string rec = generated("export-gpx.mp4", {"--seconds", "2", "--south"});
    const RunResult gpx = run("korvane-probe", {"--gpx", rec});
    ASSERT_EQ(gpx.status, 0);
    const std::string gpxPath = ::testing::TempDir() + "/export.gpx";
    std::ofstream(gpxPath) << gpx.out;
    const std::string csvPath = ::testing::TempDir() + "/export-gpsbabel.csv";
    // utc=0 asks for times at no offset from UTC, so that they can be compared with the probe's
    // time_utc column.
    ASSERT_EQ(std::system(("gpsbabel -t -i gpx -f " + quoted(gpxPath) + " -o unicsv,utc=0 -F " +
                           quoted(csvPath))
                              .c_str()),
              0)
        << "gpsbabel is needed (scripts/setup.sh installs it)";
    std::ifstream in(csvPath);
    const std::vector<std::string> babel =
        lines(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::vector<std::string> ours = lines(run("korvane-probe", {"--csv", rec}).out);

    RecordingMetadata m;
    m.read(rec);
    std::vector<TrackPoint> valid;
    for (const TrackPoint& p : m.trackPoints())
        if (p.isValidFix()) valid.push_back(p);
    ASSERT_GT(valid.size(), 10u);
    ASSERT_LT(valid.size(), m.trackPoints().size()); // the generator starts with void fixes
    // Both outputs have a heading, hence one row more than there are fixes; row i + 1 belongs to
    // valid[i].
    ASSERT_EQ(babel.size(), valid.size() + 1) << babel.front();
    ASSERT_EQ(ours.size(), valid.size() + 1);
    EXPECT_EQ(babel[0], "No,Latitude,Longitude,Date,Time");
    for (std::size_t i = 0; i < valid.size(); ++i) {
        SCOPED_TRACE(babel[i + 1]);
        const std::vector<std::string> b = fields(babel[i + 1]);
        const std::vector<std::string> o = fields(ours[i + 1]);
        ASSERT_EQ(b.size(), 5u);
        EXPECT_NEAR(std::stod(b[1]), valid[i].latitude, 1e-6);
        EXPECT_NEAR(std::stod(b[2]), valid[i].longitude, 1e-6);
        // gpsbabel drops a zero fraction of the second: 09:30:00.100 but 09:30:01.
        std::string time = o[0].substr(11, 12);
        if (time.substr(8) == ".000") time.resize(8);
        // Puts the probe's time into gpsbabel's form: 2026-01-15T09:30:01.000Z becomes 2026/01/15
        // 09:30:01.
        EXPECT_EQ(b[3] + " " + b[4], o[0].substr(0, 4) + "/" + o[0].substr(5, 2) + "/" +
                                         o[0].substr(8, 2) + " " + time);
    }
}

// Front and rear files of one moment hold the same fixes; with a later file they merge into
// one track in time order, each moment once, whatever order the files are given in.
TEST(GeneratedRecordings, MergedExportOfThreeRecordingsIsInTimeOrderWithoutRepeats) {
    const std::string front =
        generated("merge-front.mp4", {"--seconds", "1", "--time", "20260115093000"});
    const std::string rear = generated(
        "merge-rear.mp4", {"--seconds", "1", "--channel", "rear", "--time", "20260115093000"});
    const std::string later =
        generated("merge-later.mp4", {"--seconds", "1", "--time", "20260115093100"});
    // Given latest first, so the order of the rows cannot come from the order of the arguments.
    const RunResult r = run("korvane-probe", {"--csv", later, rear, front});
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "time_utc,latitude,longitude,speed_kmh,course");
    // Only front and later are counted: the rear file has the same start time and fixes as the
    // front one and must add no row.
    std::size_t expected = 0;
    for (const std::string& path : {front, later}) {
        RecordingMetadata m;
        m.read(path);
        for (const TrackPoint& p : m.trackPoints())
            expected += p.isValidFix();
    }
    EXPECT_EQ(rows.size(), expected + 1);
    // Starts at 2, as row 0 is the heading and row 1 has no predecessor. The first 24 characters
    // are the whole time, such as 2026-01-15T09:30:00.000Z, whose fixed width makes text order
    // time order. The strict comparison also rules out repeated moments.
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].substr(0, 24), rows[i].substr(0, 24)) << "row " << i;
    EXPECT_EQ(rows[1].substr(0, 16), "2026-01-15T09:30");
    EXPECT_EQ(rows.back().substr(0, 16), "2026-01-15T09:31");
}

} // namespace
} // namespace kv
