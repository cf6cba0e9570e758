// Camera clock to UTC: the camera's zone across the date line, the system's across a change to
// summer time, and the clock offset measured from a generated recording's fixes.
#include "catalogue/clock.h"

#include "metadata/duration.h"
#include "metadata/recording.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace kv {
namespace {

using test::TempFolder;

RecordingName nameAt(int y, int mo, int d, int h, int mi, int s) {
    RecordingName n;
    n.year = y, n.month = mo, n.day = d, n.hour = h, n.minute = mi, n.second = s;
    n.front = true;
    return n;
}

// Sets TZ for one test and puts the old one back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        had_ ? ::setenv("TZ", old_.c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST(Clock, TheCameraZoneComesFromItsSetting) {
    struct Case {
        const char* file;
        std::optional<int> offset;
    };
    const Case cases[] = {
        {"Time zone=12\r\n", 0},         {"Time zone=21\r\n", 9 * 3600},
        {"Time zone=0\r\n", -12 * 3600}, {"Time zone=24\r\n", 12 * 3600},
        {"Time zone=25\r\n", {}},        {"Time zone=-1\r\n", {}},
        {"Time zone=east\r\n", {}},      {"Speaker Volume=3\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(cameraUtcOffset(ini::parse(c.file)), c.offset);
    }
}

TEST(Clock, TheCameraZoneTurnsTheNameIntoUtcAcrossTheDateLine) {
    ZoneScope zone("America/New_York"); // never used while the camera's zone is known
    struct Case {
        RecordingName name;
        int offset;
        const char* utc;
    };
    const Case cases[] = {
        {nameAt(2026, 1, 1, 5, 0, 0), 12 * 3600, "2025-12-31T17:00:00.000Z"},
        {nameAt(2025, 12, 31, 20, 0, 0), -12 * 3600, "2026-01-01T08:00:00.000Z"},
        {nameAt(2024, 3, 1, 3, 0, 0), 9 * 3600, "2024-02-29T18:00:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        const UtcSpan span = recordingUtcSpan(c.name, 60, c.offset);
        EXPECT_EQ(isoTime(span.startMs), c.utc);
        EXPECT_EQ(span.endMs - span.startMs, 60'000);
        EXPECT_EQ(span.zone, ClockZone::Camera);
    }
}

TEST(Clock, WithoutTheCameraZoneTheSystemZoneAndItsSummerTimeAreUsed) {
    ZoneScope zone("Europe/Berlin");
    struct Case {
        RecordingName name;
        const char* utc;
    };
    const Case cases[] = {
        {nameAt(2026, 3, 29, 1, 30, 0), "2026-03-29T00:30:00.000Z"}, // winter time, UTC+1
        {nameAt(2026, 3, 29, 3, 30, 0), "2026-03-29T01:30:00.000Z"}, // summer time, UTC+2
        {nameAt(2026, 10, 25, 4, 0, 0), "2026-10-25T03:00:00.000Z"}, // back to winter time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        const UtcSpan span = recordingUtcSpan(c.name, 0, std::nullopt);
        EXPECT_EQ(isoTime(span.startMs), c.utc);
        EXPECT_EQ(span.zone, ClockZone::System);
    }
}

TEST(Clock, TheCardsSettingsFileGivesTheZoneALoneFileHasNone) {
    TempFolder card;
    card.write("Event/.keep");
    const std::string onCard = card.write("Blackbox/2026_01_15_09h_30m_00s_F_norm.mp4");
    EXPECT_EQ(cardUtcOffset(onCard), std::nullopt); // a card without the settings file
    card.write("default_r4.ini", "Speaker Volume=3\r\nTime zone=21\r\n");
    EXPECT_EQ(cardUtcOffset(onCard), 9 * 3600);
    const std::string lone = card.write("elsewhere/2026_01_15_09h_30m_00s_F_norm.mp4");
    EXPECT_EQ(cardUtcOffset(lone), std::nullopt);
    // The zone the track export writes beside UTC: only one every recording shares.
    const std::string other = card.write("Event/2026_01_15_09h_40m_00s_F_even.mp4");
    EXPECT_EQ(commonCardUtcOffset({onCard, other}), 9 * 3600);
    EXPECT_EQ(commonCardUtcOffset({onCard, lone}), std::nullopt);
    EXPECT_EQ(commonCardUtcOffset({}), std::nullopt);
}

// The generator's fixes carry GPS time from its --time; a name 37 s behind it is a camera
// clock that is 37 s slow.
TEST(Clock, TheFixesMeasureTheCameraClocksOffset) {
    TempFolder dir;
    const std::string path = dir.str() + "/2026_01_15_09h_29m_23s_F_norm.mp4";
    const std::string command = std::string("\"") + std::getenv("KV_BIN_DIR") +
                                "/korvane-sample-recording\" --seconds 2 --fps 10 --width 64 "
                                "--height 64 --tone 0 --time 20260115093000 \"" +
                                path + "\" > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    RecordingMetadata m;
    m.read(path);
    const auto fixes = exportPoints(m.gpsData.data(), m.gpsData.size());
    ASSERT_GT(fixes.size(), 3u);
    EXPECT_GT(fixes.front().index, 0); // the first fixes are void: indexes keep their frames
    const UtcSpan span = recordingUtcSpan(*parseRecordingName(u"2026_01_15_09h_29m_23s_F_norm.mp4"),
                                          readDuration(path), 0);
    EXPECT_EQ(clockOffsetMs(span, m.frameCount, fixes), 37'000);
    EXPECT_EQ(clockOffsetMs(span, m.frameCount, {}), std::nullopt);
    EXPECT_EQ(clockOffsetMs(span, 0, fixes), std::nullopt);
}

} // namespace
} // namespace kv
