// A track imported for recordings, kept beside the preferences: the catalogue's track of a
// recording and its trip's figures take it, the camera's own fixes winning unless the import
// was chosen over them, and forgetting it leaves the camera's own again.
#include "catalogue/data_dir.h"
#include "catalogue/imported_track.h"
#include "metadata/event_marks.h"
#include "metadata/track_export.h"
#include "tests/catalogue/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kv {
namespace {

using test::TempFolder;

// A recording of two seconds at 10 pictures a second; with the camera's boxes its fixes lie
// where the generator puts them, far from the imported track.
std::string makeRecording(const TempFolder& dir, const std::string& name, bool boxes) {
    const std::string path = dir.str() + "/" + name;
    const std::string command = std::string("\"") + std::getenv("KV_BIN_DIR") +
                                "/korvane-sample-recording\" --seconds 2 --fps 10 --width 64 "
                                "--height 64 --tone 0 " +
                                (boxes ? "" : "--no-camera-boxes ") + "\"" + path +
                                "\" > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

// Northward at 0.0001 degree a second (about 40 km/h) at 10 degrees east, a point a second
// from 10 s before the recording's corrected start to 10 s after its end, times moved onto its
// clock as the import keeps them.
std::vector<ExportPoint> phoneTrack(const std::string& path) {
    RecordingMetadata m;
    m.read(path);
    const UtcSpan span = *recordingSpanOf(path);
    const auto fixes = exportPoints(m.gpsData.data(), m.gpsData.size());
    const std::int64_t start = span.startMs + clockOffsetMs(span, m.frameCount, fixes).value_or(0);
    std::vector<ExportPoint> points;
    for (int s = -10; s <= 12; ++s) {
        ExportPoint p;
        p.timeMs = start + s * 1000LL;
        p.hasTime = true;
        p.latitude = 40 + 0.0001 * (s + 10);
        p.longitude = 10;
        points.push_back(p);
    }
    return points;
}

TEST(ImportedTrack, TheCatalogueAndTripFiguresTakeItAndTheCameraWinsUnlessItIsPreferred) {
    TempFolder dir;
    setenv("KV_REGISTRY_FILE", (dir.str() + "/prefs/registry.ini").c_str(), 1);
    const std::string bare = makeRecording(dir, "2026_01_15_09h_30m_00s_F_norm.mp4", false);
    const std::string own = makeRecording(dir, "2026_01_15_09h_40m_00s_F_norm.mp4", true);
    DataDirStruct catalogue;
    std::u16string bareKey, ownKey;
    ASSERT_GE(catalogue.addFile(bare, &bareKey), kModeNormal);
    ASSERT_GE(catalogue.addFile(own, &ownKey), kModeNormal);
    // The figures of the trip of the recording without GPS (the other is a trip of its own).
    auto figures = [&] {
        Trip trip = catalogue.tripOf(bareKey);
        EXPECT_EQ(trip.recordings.size(), 1u);
        catalogue.readStats(trip, kDefaultEventThresholdG);
        return trip;
    };
    const Trip before = figures();
    EXPECT_EQ(before.distanceMetres, 0);

    ASSERT_TRUE(keepImportedTrack(bare, phoneTrack(bare), false));
    EXPECT_EQ(importedTrackPath(bare).rfind(dir.str() + "/prefs/tracks/", 0), 0u);
    EXPECT_FALSE(importPreferred(bare));
    catalogue.readMetadata(bareKey);
    const auto track = catalogue.trackPoints(bareKey);
    ASSERT_EQ(track.size(), 20u);
    for (const TrackPoint& p : track)
        EXPECT_TRUE(p.isValidFix());
    EXPECT_NEAR(track[0].latitude, 40.001, 1e-7);
    EXPECT_TRUE(catalogue.entry(bareKey)->trackImported);
    // The trip's distance and top speed now count the imported stretch: about 2 s at 40 km/h.
    const Trip with = figures();
    EXPECT_NEAR(with.distanceMetres, 1.9 * 11.12, 1.0);
    EXPECT_NEAR(with.topSpeedKnots * 1.852, 40.03, 0.1);

    // On a recording with fixes of its own they win, unless the import is chosen over them.
    catalogue.readMetadata(ownKey);
    const std::vector<TrackPoint> camera(catalogue.trackPoints(ownKey).begin(),
                                         catalogue.trackPoints(ownKey).end());
    ASSERT_FALSE(camera.empty());
    for (const bool preferred : {false, true}) {
        SCOPED_TRACE(preferred);
        ASSERT_TRUE(keepImportedTrack(own, phoneTrack(own), preferred));
        EXPECT_EQ(importPreferred(own), preferred);
        catalogue.refreshTrack(ownKey);
        const auto laid = catalogue.trackPoints(ownKey);
        ASSERT_EQ(laid.size(), std::size_t(catalogue.frameCount(ownKey, kFrontChannel)));
        std::size_t fromCamera = 0, imported = 0;
        for (std::size_t i = 0; i < laid.size(); ++i) {
            if (!laid[i].isValidFix()) continue;
            const bool near = std::abs(laid[i].latitude - 40) < 1 && laid[i].longitude == 10;
            ++(near ? imported : fromCamera);
            if (!near && i < camera.size()) {
                EXPECT_EQ(laid[i].latitude, camera[i].latitude);
            }
        }
        EXPECT_GT(imported, 0u);
        EXPECT_EQ(fromCamera == 0, preferred);
    }

    // Forgotten: the camera's own track again, and the figures as before.
    EXPECT_TRUE(removeImportedTrack(bare));
    EXPECT_TRUE(removeImportedTrack(own));
    EXPECT_FALSE(hasImportedTrack(own) || importPreferred(own));
    catalogue.refreshTrack(bareKey);
    catalogue.refreshTrack(ownKey);
    EXPECT_TRUE(catalogue.trackPoints(bareKey).empty());
    EXPECT_EQ(catalogue.trackPoints(ownKey).size(), camera.size());
    EXPECT_EQ(figures().distanceMetres, 0);
}

} // namespace
} // namespace kv
