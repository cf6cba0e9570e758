// The position slider's span while a recording of a trip of several plays: the trip's
// recordings one after another on the trip's own time, with the gaps between them.
#pragma once

#include "catalogue/trips.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kv::app {

// Slider steps a second of trip time makes (the slider's unit while it spans a trip).
inline constexpr int kTimelineStepsPerSecond = 1000;

// One recording on the trip's time line.
struct TimelineStretch {
    std::u16string key;
    double from = 0;    // seconds from the start of the time line
    double seconds = 0; // its length, above 0
};

struct TripTimeline {
    std::vector<TimelineStretch> stretches; // in time order; empty while a recording plays alone
    int current = -1;                       // the stretch of the recording shown; -1 alone
    double total = 0; // seconds from the first stretch's start to the last one's end

    bool active() const { return current >= 0; }
    // The stretch a second of the time line falls in and the seconds into it, the second pulled
    // into the time line first; a second in a gap goes to the start of the stretch after it.
    std::pair<int, double> locate(double at) const;
};

// The time line of the trip of the recording of key: the trip's recordings that are not repeats
// (the camera's copies of a stretch already there), have a known length and are listed, each at
// its start's distance from the first one's start, but never before the end of the one before
// (lengths are a frame or so off the names' seconds). Inactive when the recording is a repeat,
// of unknown length, or the only one left.
TripTimeline tripTimeline(const Trip& trip, const std::u16string& key,
                          const std::function<bool(const std::u16string&)>& listed);

} // namespace kv::app
