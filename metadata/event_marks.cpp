// Event marks from the acceleration samples.
#include "metadata/event_marks.h"

#include <cmath>

namespace kv {

namespace {

bool finite(const AccelSample& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z);
}

double distance(const AccelSample& a, const AccelSample& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

std::vector<int> findEventMarks(std::span<const AccelSample> samples, double thresholdG,
                                int minGapSamples) {
    std::vector<int> marks;
    if (!(thresholdG > 0) || !std::isfinite(thresholdG)) return marks;
    int previous = -1;    // the last finite sample
    int quiet = -1;       // the last finite sample before the open event began
    int lastJolt = -1;    // the last sample of the open event that passed the threshold
    double peakAway = -1; // how far the open event's peak lies from the quiet sample
    for (int i = 0; i < int(samples.size()); ++i) {
        const AccelSample& s = samples[size_t(i)];
        if (!finite(s)) continue;
        if (previous >= 0) {
            const bool jolt = distance(s, samples[size_t(previous)]) >= thresholdG;
            if (lastJolt >= 0 && i - lastJolt > minGapSamples) lastJolt = -1; // event over
            if (jolt) {
                if (lastJolt < 0) { // a new event
                    quiet = previous;
                    peakAway = -1;
                    marks.push_back(i);
                }
                lastJolt = i;
            }
            if (lastJolt >= 0) {
                const double away = distance(s, samples[size_t(quiet)]);
                if (away > peakAway) {
                    peakAway = away;
                    marks.back() = i;
                }
            }
        }
        previous = i;
    }
    return marks;
}

} // namespace kv
