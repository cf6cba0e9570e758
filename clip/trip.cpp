// Which recordings, and how much of each, a stretch of a trip takes.
#include "clip/trip.h"

namespace kv::clip {

std::vector<TripPart> tripParts(const std::vector<TripFile>& files, double from, double to) {
    std::vector<std::size_t> taken; // the recordings played through, in order
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].repeat) taken.push_back(i);
    if (taken.empty() || !(to > from)) return {};
    // The recording the stretch starts in is the last to start at or before it; one it starts
    // after the end of (in a gap) is taken from the next one's start.
    std::size_t first = 0, last = 0;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        if (files[taken[k]].offset <= from) first = k;
        if (files[taken[k]].offset < to) last = k;
    }
    std::vector<TripPart> parts;
    for (std::size_t k = first; k <= last; ++k) {
        const TripFile& f = files[taken[k]];
        const bool known = f.duration > 0;
        TripPart p{.file = taken[k], .front = f.front, .rear = f.rear, .start = 0, .end = -1};
        if (k == first && from > f.offset) {
            p.start = from - f.offset;
            if (known && p.start >= f.duration) continue; // in the gap after it
        }
        if (k == last && known && to - f.offset < f.duration) p.end = to - f.offset;
        if (p.end >= 0 && p.end <= p.start) continue;
        parts.push_back(std::move(p));
    }
    return parts;
}

} // namespace kv::clip
