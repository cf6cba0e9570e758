// The trip's time line on the position slider.
#include "app/triptimeline.h"

#include <algorithm>

namespace kv::app {

// The first stretch that ends after the clamped time decides. With stretches 0-60 and 90-120, 75
// lies in the gap and gives {1, 0}, while 100 gives {1, 10}.
std::pair<int, double> TripTimeline::locate(double at) const {
    if (stretches.empty()) return {-1, 0};
    at = std::clamp(at, 0.0, total);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const TimelineStretch& s = stretches[i];
        if (at < s.from) return {int(i), 0};
        if (at < s.from + s.seconds) return {int(i), at - s.from};
    }
    // Only the very end gets here, as a stretch excludes its own end: 120 gives {1, 30}.
    return {int(stretches.size()) - 1, stretches.back().seconds};
}

TripTimeline tripTimeline(const Trip& trip, const std::u16string& key,
                          const std::function<bool(const std::u16string&)>& listed) {
    TripTimeline line;
    double origin = 0, end = 0;
    for (const TripRecording& r : trip.recordings) {
        const bool own = r.key == key;
        // The negated test also drops a NaN length.
        if (r.repeat || !(r.duration > 0) || !listed(r.key)) {
            if (own) return {};
            continue;
        }
        if (line.stretches.empty()) origin = double(r.start);
        // A start 60 s in, after a recording of 60.04 s, moves to 60.04, so stretches never
        // overlap.
        const double from = std::max(end, double(r.start) - origin);
        if (own) line.current = int(line.stretches.size());
        line.stretches.push_back({r.key, from, r.duration});
        end = from + r.duration;
    }
    if (line.current < 0 || line.stretches.size() < 2) return {};
    line.total = end;
    return line;
}

} // namespace kv::app
