// korvane-probe --with-track: recordings' tracks from an imported one, laid over them by time.
#include "run.h"

#include "metadata/track_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kv {
namespace {

using namespace kv::test;
namespace fs = std::filesystem;

class ProbeTrack : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) /
               (std::string("probe-track-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "Blackbox");
        fs::create_directories(root / "Event");
        fs::create_directories(root / "lone");
        // A phone's track from 09:29:58 to 09:30:05 UTC, 0.001 degrees north a second.
        std::string csv = "time_utc,latitude,longitude\n";
        for (int s = 58; s <= 65; ++s) {
            char line[96];
            std::snprintf(line, sizeof line, "2026-01-15T09:%02d:%02dZ,%.4f,8.5\n", 29 + s / 60,
                          s % 60, 47 + 0.001 * (s - 60));
            csv += line;
        }
        track = (root / "phone.csv").string();
        std::ofstream(track) << csv;
    }
    void TearDown() override { fs::remove_all(root); }

    // A 2 s recording at 10 frames a second without GPS of its own.
    std::string recordingAt(const fs::path& path) {
        const std::string command = quoted(binDir() + "/korvane-sample-recording") +
                                    " --seconds 2 --fps 10 --width 64 --height 64 --tone 0 "
                                    "--no-camera-boxes " +
                                    quoted(path.string()) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path.string();
    }

    fs::path root;
    std::string track;
};

// The card says UTC+9 ("Time zone" 21), so a name at 18:30 local is 09:30 UTC; a lone file is
// read in the system's zone (UTC here); an offset moves the frames along the track.
TEST_F(ProbeTrack, PrintsTheImportedPositionsAtEachFramesMoment) {
    std::ofstream(root / "default_r4.ini") << "Time zone=21\r\n";
    const std::string onCard = recordingAt(root / "Blackbox/2026_01_15_18h_30m_00s_F_norm.mp4");
    const std::string lone = recordingAt(root / "lone/2026_01_15_09h_30m_00s_F_norm.mp4");
    ::setenv("TZ", "UTC", 1);
    struct Case {
        std::string file;
        const char* offset;
        const char* firstTime;
        double firstLatitude;
        const char* says;
        const char* header; // the CSV's: the card's zone beside UTC, none for a lone file
    };
    const Case cases[] = {
        {onCard, "0", "2026-01-15T09:30:00.000Z", 47, "20 from", "time_utc,local_offset,latitude"},
        {onCard, "+1.5", "2026-01-15T09:30:01.500Z", 47.0015, "20 from",
         "time_utc,local_offset,latitude"},
        {lone, "-1", "2026-01-15T09:29:59.000Z", 46.999, "no camera time zone known",
         "time_utc,latitude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.offset);
        const std::string err = (root / "err.txt").string();
        const RunResult r = run(
            "korvane-probe", {"--with-track", track, "--offset", c.offset, "--csv", c.file}, err);
        EXPECT_EQ(r.status, 0);
        const ImportResult back = parseTrack(r.out);
        ASSERT_EQ(back.status, ImportStatus::Ok) << r.out;
        ASSERT_EQ(back.points.size(), 20u);
        EXPECT_EQ(isoTime(back.points[0].timeMs), c.firstTime);
        EXPECT_EQ(r.out.rfind(c.header, 0), 0u) << r.out.substr(0, 80);
        EXPECT_EQ(r.out.find("Z,+09:00,") != std::string::npos, c.file == onCard);
        EXPECT_NEAR(back.points[0].latitude, c.firstLatitude, 1e-7);
        EXPECT_NEAR(back.points[19].latitude, c.firstLatitude + 0.0019, 1e-7);
        std::ifstream in(err);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    ::unsetenv("TZ");
}

TEST_F(ProbeTrack, ABadTrackOrUsageIsTold) {
    const std::string file = recordingAt(root / "lone/2026_01_15_09h_30m_00s_F_norm.mp4");
    const std::string err = (root / "err.txt").string();
    EXPECT_EQ(run("korvane-probe", {"--with-track", root.string(), "--gpx", file}, err).status, 1);
    std::ifstream in(err);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    const std::vector<std::vector<std::string>> usage = {
        {"--with-track", track, file},                              // no format
        {"--with-track", track, "--offset", "soon", "--gpx", file}, // not a number
        {"--with-track", track, "--offset", "1e9", "--gpx", file},  // more than a day
        {"--offset", "3", "--gpx", file},                           // no track
        {"--with-track", track, "--json", file},
        {"--gpx", file, "--with-track"}, // no value
    };
    for (const auto& args : usage)
        EXPECT_EQ(run("korvane-probe", args).status, 2) << args.front() << " " << args.back();
    EXPECT_NE(run("korvane-probe", {"--help"}).out.find("--with-track TRACK"), std::string::npos);
}

} // namespace
} // namespace kv
