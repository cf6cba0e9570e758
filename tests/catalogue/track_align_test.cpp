// An imported track laid over recordings by time: interpolated per frame, the camera's own fixes
// first, the clock offset they measure applied, gaps left empty.
#include "catalogue/track_align.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

constexpr std::int64_t kT0 = 1'773'828'000'000; // 2026-03-18T10:00:00Z
constexpr int kFrames = 20;                     // 10 a second over 2 s

// A phone's track: one point a second for 10 s going north 0.001 degrees a second, then one
// more after a long gap. No speeds: they come from the positions.
std::vector<ExportPoint> phoneTrack() {
    std::vector<ExportPoint> track;
    for (int s = 0; s <= 10; ++s) {
        ExportPoint p;
        p.latitude = 10 + 0.001 * s;
        p.longitude = 20;
        p.timeMs = kT0 + s * 1000;
        p.hasTime = true;
        track.push_back(p);
    }
    track.push_back(track.back());
    track.back().timeMs = kT0 + 200'000;
    return track;
}

UtcSpan spanFrom(std::int64_t startMs) {
    return {.startMs = startMs, .endMs = startMs + 2000, .zone = ClockZone::Camera};
}

// The camera's valid fixes at frames first..last, far from the phone's track, timed as the
// frame's moment plus clockAheadMs.
std::vector<ExportPoint> cameraFixes(const UtcSpan& span, int first, int last,
                                     std::int64_t clockAheadMs = 0) {
    std::vector<ExportPoint> fixes;
    for (int i = first; i <= last; ++i) {
        ExportPoint p;
        p.latitude = 50;
        p.longitude = 8;
        p.timeMs = span.startMs + i * 100 + clockAheadMs;
        p.hasTime = true;
        p.index = i;
        fixes.push_back(p);
    }
    return fixes;
}

double phoneLatitudeAt(std::int64_t t) {
    return 10 + 0.001 * double(t - kT0) / 1000;
}

// Each frame's source, and the position expected where it is the import's.
void expectFrames(const AlignedTrack& a, const UtcSpan& span, std::int64_t offsetMs,
                  const std::vector<TrackSource>& sources) {
    ASSERT_EQ(a.frames.size(), sources.size());
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const AlignedPoint& f = a.frames[std::size_t(i)];
        EXPECT_EQ(f.source, sources[std::size_t(i)]);
        if (f.source == TrackSource::Imported) {
            const std::int64_t t = span.startMs + offsetMs + i * 100;
            EXPECT_EQ(f.point.timeMs, t);
            EXPECT_EQ(f.point.index, i);
            EXPECT_NEAR(f.point.latitude, phoneLatitudeAt(t), 1e-9);
            EXPECT_NEAR(f.point.longitude, 20, 1e-9);
            EXPECT_NEAR(f.point.speedKnots, 111.195 * 3600 / 1852, 0.1); // 0.001 degrees a second
            EXPECT_NEAR(f.point.course, 0, 1e-6);
        } else if (f.source == TrackSource::Camera) {
            EXPECT_EQ(f.point.latitude, 50);
        }
    }
}

std::vector<TrackSource> sources(int cameraFirst, int cameraLast, int importedUntil = kFrames) {
    std::vector<TrackSource> s(kFrames, TrackSource::None);
    for (int i = 0; i < kFrames; ++i)
        s[std::size_t(i)] = i >= cameraFirst && i <= cameraLast ? TrackSource::Camera
                            : i < importedUntil                 ? TrackSource::Imported
                                                                : TrackSource::None;
    return s;
}

TEST(TrackAlign, ATrackCoveringTwoRecordingsGivesEachFrameItsPosition) {
    const auto phone = phoneTrack();
    const UtcSpan first = spanFrom(kT0 + 1000), second = spanFrom(kT0 + 5000);
    EXPECT_TRUE(trackCovers(phone, first, 0) && trackCovers(phone, second, 0));
    EXPECT_FALSE(trackCovers(phone, spanFrom(kT0 - 10'000), 0));

    // A recording without GPS: every frame from the import.
    const AlignedTrack a = alignTrack(first, kFrames, {}, phone, {});
    expectFrames(a, first, 0, sources(-1, -1));
    EXPECT_EQ(a.fromImport, std::size_t(kFrames));
    EXPECT_EQ(alignedPoints(a).size(), std::size_t(kFrames));

    // One with a few fixes of its own: they win, the import fills the rest...
    const auto fixes = cameraFixes(second, 4, 7);
    const AlignedTrack b = alignTrack(second, kFrames, fixes, phone, {});
    expectFrames(b, second, 0, sources(4, 7));
    EXPECT_EQ(b.fromCamera, 4u);
    EXPECT_EQ(b.measuredOffsetMs, 0);
    // ...unless the import is chosen.
    expectFrames(alignTrack(second, kFrames, fixes, phone, {.preferImport = true}), second, 0,
                 sources(-1, -1));
}

TEST(TrackAlign, TheOffsetsMoveTheFramesAlongTheTrack) {
    const auto phone = phoneTrack();
    // The user's offset: the camera clock was 2 s slow.
    const UtcSpan span = spanFrom(kT0 + 1000);
    expectFrames(alignTrack(span, kFrames, {}, phone, {.offsetMs = 2000}), span, 2000,
                 sources(-1, -1));
    // A camera clock 37 s slow, told by its own fixes: the import is read 37 s later.
    const UtcSpan slow = spanFrom(kT0 + 1000 - 37'000);
    const AlignedTrack a = alignTrack(slow, kFrames, cameraFixes(slow, 0, 1, 37'000), phone, {});
    EXPECT_EQ(a.measuredOffsetMs, 37'000);
    expectFrames(a, slow, 37'000, sources(0, 1));
}

TEST(TrackAlign, FramesBeyondTheTrackOrAcrossAGapHaveNoPosition) {
    const auto phone = phoneTrack();
    // From 10:00:09: frames up to the point at 10:00:10, then a gap of over three minutes.
    const UtcSpan span = spanFrom(kT0 + 9000);
    expectFrames(alignTrack(span, kFrames, {}, phone, {}), span, 0, sources(-1, -1, 11));
    // The gap bridged when the caller allows it.
    EXPECT_EQ(alignTrack(span, kFrames, {}, phone, {.maxGapMs = 200'000}).fromImport,
              std::size_t(kFrames));
    EXPECT_TRUE(alignTrack(span, 0, {}, phone, {}).frames.empty());
    EXPECT_EQ(alignTrack(span, kFrames, {}, {}, {}).fromImport, 0u);
}

// A track that crosses the date line goes the short way, not round the world.
TEST(TrackAlign, InterpolationCrossesTheDateLineTheShortWay) {
    std::vector<ExportPoint> track(2);
    track[0] = {.latitude = 0, .longitude = 179.9, .timeMs = kT0, .hasTime = true};
    track[1] = {.latitude = 0, .longitude = -179.9, .timeMs = kT0 + 2000, .hasTime = true};
    const AlignedTrack a = alignTrack(spanFrom(kT0), kFrames, {}, track, {});
    ASSERT_EQ(a.fromImport, std::size_t(kFrames));
    EXPECT_NEAR(a.frames[5].point.longitude, 179.95, 1e-9);
    EXPECT_NEAR(a.frames[15].point.longitude, -179.95, 1e-9);
    EXPECT_NEAR(a.frames[5].point.course, 90, 0.01);
}

} // namespace
} // namespace kv
