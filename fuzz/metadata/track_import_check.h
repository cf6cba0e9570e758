// What every track reader's fuzz target checks of one answer beyond "no crash".
#pragma once

#include "metadata/track_import.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kv::fuzz {

// A kept track is finite, on the globe, timed and in time order, and our GPX of it reads back
// to the same points; a refused one keeps nothing and says why.
inline void checkImport(std::string_view bytes, TrackFormat format) {
    const ImportResult r = parseTrack(bytes, format);
    if (r.status != ImportStatus::Ok) {
        if (!r.points.empty() || r.message.empty()) std::abort();
        return;
    }
    if (r.points.empty() || r.points.size() > kMaxImportPoints) std::abort();
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        const ExportPoint& p = r.points[i];
        if (!p.hasTime || !(std::fabs(p.latitude) <= 90) || !(std::fabs(p.longitude) <= 180) ||
            !std::isfinite(p.speedKnots) || !std::isfinite(p.course) ||
            (i && p.timeMs < r.points[i - 1].timeMs))
            std::abort();
    }
    const ImportResult back = parseTrack(writeTrack(r.points, TrackFormat::Gpx, "fuzz"));
    if (back.status != ImportStatus::Ok || back.points.size() != r.points.size()) std::abort();
    for (std::size_t i = 0; i < r.points.size(); ++i)
        if (back.points[i].timeMs != r.points[i].timeMs ||
            std::fabs(back.points[i].latitude - r.points[i].latitude) > 1e-7 ||
            std::fabs(back.points[i].longitude - r.points[i].longitude) > 1e-7)
            std::abort();
}

} // namespace kv::fuzz
