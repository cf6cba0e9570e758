// korvane-probe --trip: the trip of one recording, from its card or its folder.
#include "boxes.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kv {
namespace {

using namespace kv::test;
namespace fs = std::filesystem;

// A recording as the camera lays it out, with its length in the movie header and one fix a
// sentence: lat is minutes past 47 degrees north.
Bytes recording(double seconds, std::initializer_list<std::pair<double, double>> fixes) {
    Bytes mvhd(12, 0);
    putBe32(mvhd, 1000);
    putBe32(mvhd, std::uint32_t(seconds * 1000));
    mvhd.insert(mvhd.end(), 80, 0);
    std::vector<std::string> texts;
    for (const auto& [minutes, knots] : fixes) {
        char s[96];
        std::snprintf(s, sizeof s, "$GPRMC,093000.000,A,47%07.4f,N,00832.0000,E,%.1f,90.0,150126",
                      minutes, knots);
        texts.emplace_back(s);
    }
    Bytes gps;
    for (const std::string& t : texts)
        append(gps, sentenceRecord(t));
    return concat({box("ftyp", Bytes(8, 0)), box("mdat", Bytes(64, 1)),
                   box("moov", concat({box("mvhd", mvhd), trak("", "vide", 2)})),
                   box("GPSR", gps)});
}

class ProbeTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests run side by side: each has a card of its own.
        root = fs::path(::testing::TempDir()) /
               (std::string("probe-trip-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        for (const char* f : {"Blackbox", "Event", "Parking"})
            fs::create_directories(root / f);
        // 0.06 minutes of latitude are 111.2 m.
        a = put("Blackbox", "2026_01_15_09h_30m_00s", "norm",
                recording(60, {{21.00, 20}, {21.06, 30}}));
        b = put("Blackbox", "2026_01_15_09h_31m_00s", "norm", recording(60, {{21.12, 25}}));
        copy = put("Event", "2026_01_15_09h_31m_00s", "even", recording(20, {{0, 200}}));
        c = put("Blackbox", "2026_01_15_09h_32m_05s", "norm", recording(60, {{21.18, 10}}));
        put("Parking", "2026_01_15_09h_33m_05s", "park", recording(60, {{21.18, 0}}));
        later = put("Blackbox", "2026_01_15_09h_40m_00s", "norm", recording(60, {{22, 5}}));
    }
    std::string put(const char* folder, const char* time, const char* mode, const Bytes& bytes) {
        std::string front;
        for (char channel : {'R', 'F'}) {
            const fs::path p =
                root / folder / (std::string(time) + "_" + channel + "_" + mode + ".mp4");
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            front = p.string();
        }
        return front;
    }
    fs::path root;
    std::string a, b, copy, c, later;
};

// The trip's recordings in time order, the copied event among them, nothing of the parking or
// of the next drive; any recording of the trip, rear files too, gives the same trip.
TEST_F(ProbeTrip, ListsTheRecordingsOfTheTrip) {
    for (const std::string& from : {a, c, copy.substr(0, copy.size() - 10) + "R_even.mp4"}) {
        SCOPED_TRACE(from);
        const RunResult r = run("korvane-probe", {"--trip", from});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("driving trip 2026-01-15 09:30:00 - 2026-01-15 09:33:05, 185 s, "
                             "4 recordings, 1 gaps\n"),
                  0u)
            << r.out;
        std::size_t at = 0;
        for (const std::string& in : {a, b, copy, c}) {
            at = r.out.find(in, at);
            EXPECT_NE(at, std::string::npos) << in << "\n" << r.out;
        }
        EXPECT_EQ(r.out.find(later), std::string::npos);
        EXPECT_EQ(r.out.find("park"), std::string::npos);
    }
}

// Start, end, gaps, distance along the fixes across the joins, top speed; the copy's far-off
// fix and speed count for nothing.
TEST_F(ProbeTrip, JsonHasTheTripsFigures) {
    const RunResult r = run("korvane-probe", {"--trip", "--json", b});
    EXPECT_EQ(r.status, 0);
    for (const char* expected :
         {"\"kind\": \"driving\", \"start\": \"2026-01-15T09:30:00\", \"end\": "
          "\"2026-01-15T09:33:05\", \"duration\": 185,",
          "\"topSpeedKnots\": 30,", "\"gaps\": [{\"after\": 2, \"seconds\": 5}]",
          "\"repeat\": true, \"start\": \"2026-01-15T09:31:00\", \"duration\": 20}"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    const std::size_t d = r.out.find("\"distanceMetres\": ");
    ASSERT_NE(d, std::string::npos) << r.out;
    EXPECT_NEAR(std::atof(r.out.c_str() + d + 18), 3 * 111.195, 0.5) << r.out;
}

// The merged track holds the fixes of the trip's own recordings: four, not the copy's.
TEST_F(ProbeTrip, TrackOfTheWholeTrip) {
    const RunResult r = run("korvane-probe", {"--trip", "--csv", c});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_EQ(r.out.find("47.0000000"), std::string::npos) << r.out;
    const RunResult gpx = run("korvane-probe", {"--trip", "--gpx", c});
    EXPECT_EQ(gpx.status, 0);
    EXPECT_NE(gpx.out.find("<trkpt"), std::string::npos);
}

// A recording on no card takes the recordings of its folder.
TEST_F(ProbeTrip, FolderOffACard) {
    const fs::path folder = root / "copied";
    fs::create_directories(folder);
    for (const std::string& f : {a, b, later})
        fs::copy_file(f, folder / fs::path(f).filename());
    const RunResult r =
        run("korvane-probe", {"--trip", (folder / fs::path(b).filename()).string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("120 s, 2 recordings, 0 gaps"), std::string::npos) << r.out;
}

TEST_F(ProbeTrip, UsageAndFilesThatAreNoRecording) {
    const std::string notes = (root / "Blackbox" / "notes.mp4").string();
    std::ofstream(notes) << "x";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--trip", a, b}, 2},
        {{"--trip"}, 2},
        {{"--trip", "--verify", a}, 2},
        {{"--trip", "--json", "--gpx", a}, 2},
        {{"--trip", notes}, 1},
        {{"--trip", (root / "Blackbox" / "missing_F_norm.mp4").string()}, 1},
        {{"--trip", root.string()}, 1},
    };
    for (const auto& t : cases) {
        const RunResult r = run("korvane-probe", t.args);
        EXPECT_EQ(r.status, t.status) << t.args.back();
        EXPECT_EQ(r.out, "") << t.args.back();
    }
}

} // namespace
} // namespace kv
