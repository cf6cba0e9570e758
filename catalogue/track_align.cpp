// Interpolating an imported track at each frame's moment.
#include "catalogue/track_align.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusMetres = 6'371'008.8;
constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;

double radians(double degrees) {
    return degrees * kPi / 180;
}

// Great-circle distance and initial bearing from a to b.
void distanceAndBearing(const ExportPoint& a, const ExportPoint& b, double& metres,
                        double& bearing) {
    const double p1 = radians(a.latitude), p2 = radians(b.latitude);
    const double dl = radians(b.longitude - a.longitude);
    const double h = std::sin((p2 - p1) / 2) * std::sin((p2 - p1) / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    metres = 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, h)));
    bearing = std::fmod(
        std::atan2(std::sin(dl) * std::cos(p2),
                   std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)) *
                180 / kPi +
            360,
        360);
}

// The import at moment t: between its two neighbours, or none outside the track or across a
// gap. Speed and course from the file where it gives a speed, else from the two points.
bool interpolate(const std::vector<ExportPoint>& track, std::int64_t t, std::int64_t maxGapMs,
                 ExportPoint& out) {
    const auto after =
        std::lower_bound(track.begin(), track.end(), t,
                         [](const ExportPoint& p, std::int64_t time) { return p.timeMs < time; });
    if (after == track.end()) return false;
    if (after == track.begin() && after->timeMs != t) return false;
    // The pair around t; a point exactly at t pairs with its neighbour for speed and course.
    const auto second = after == track.begin() ? after + 1 : after;
    if (second == track.end()) {
        out = *after;
    } else {
        const ExportPoint& a = *(second - 1);
        const ExportPoint& b = *second;
        if (b.timeMs - a.timeMs > maxGapMs && a.timeMs != t && b.timeMs != t) return false;
        const double f =
            b.timeMs == a.timeMs ? 0 : double(t - a.timeMs) / double(b.timeMs - a.timeMs);
        double dLon = b.longitude - a.longitude; // the short way across the date line
        if (dLon > 180) dLon -= 360;
        if (dLon < -180) dLon += 360;
        out = ExportPoint{};
        out.latitude = a.latitude + (b.latitude - a.latitude) * f;
        out.longitude = a.longitude + dLon * f;
        if (out.longitude > 180) out.longitude -= 360;
        if (out.longitude < -180) out.longitude += 360;
        double metres = 0, bearing = 0;
        distanceAndBearing(a, b, metres, bearing);
        const bool far = b.timeMs - a.timeMs > maxGapMs || b.timeMs == a.timeMs;
        if (a.speedKnots > 0 || b.speedKnots > 0 || far) {
            out.speedKnots = a.speedKnots + (b.speedKnots - a.speedKnots) * f;
        } else {
            out.speedKnots =
                metres / (double(b.timeMs - a.timeMs) / 1000) * kKnotsPerMetrePerSecond;
        }
        out.course = metres > 0 && !far ? bearing : a.course;
    }
    out.timeMs = t;
    out.hasTime = true;
    return true;
}

} // namespace

std::int64_t frameUtcMs(const UtcSpan& span, int frameCount, int frame, std::int64_t offsetMs) {
    const double msPerFrame = frameCount > 0 ? double(span.endMs - span.startMs) / frameCount : 0;
    return span.startMs + offsetMs + std::llround(frame * msPerFrame);
}

bool trackCovers(const std::vector<ExportPoint>& imported, const UtcSpan& span,
                 std::int64_t offsetMs) {
    if (imported.empty()) return false;
    return imported.front().timeMs <= span.endMs + offsetMs &&
           imported.back().timeMs >= span.startMs + offsetMs;
}

AlignedTrack alignTrack(const UtcSpan& span, int frameCount,
                        const std::vector<ExportPoint>& cameraFixes,
                        const std::vector<ExportPoint>& imported, const AlignOptions& options) {
    AlignedTrack out;
    if (frameCount <= 0) return out;
    out.measuredOffsetMs = clockOffsetMs(span, frameCount, cameraFixes);
    const std::int64_t offset = out.measuredOffsetMs.value_or(0) + options.offsetMs;
    std::vector<const ExportPoint*> camera(std::size_t(frameCount), nullptr);
    for (const ExportPoint& fix : cameraFixes)
        if (fix.index >= 0 && fix.index < frameCount) camera[std::size_t(fix.index)] = &fix;
    out.frames.resize(std::size_t(frameCount));
    for (int i = 0; i < frameCount; ++i) {
        AlignedPoint& f = out.frames[std::size_t(i)];
        const ExportPoint* own = camera[std::size_t(i)];
        // The import fills the frames the camera has no fix for, and all when it is preferred;
        // a frame it does not reach keeps the camera's fix either way.
        if ((!own || options.preferImport) &&
            interpolate(imported, frameUtcMs(span, frameCount, i, offset), options.maxGapMs,
                        f.point)) {
            f.point.index = i;
            f.source = TrackSource::Imported;
            ++out.fromImport;
        } else if (own) {
            f.point = *own;
            f.source = TrackSource::Camera;
            ++out.fromCamera;
        }
    }
    return out;
}

std::vector<ExportPoint> alignedPoints(const AlignedTrack& track) {
    std::vector<ExportPoint> points;
    for (const AlignedPoint& f : track.frames)
        if (f.source != TrackSource::None) points.push_back(f.point);
    return points;
}

} // namespace kv
