// Event marks: the moments of a recording where the G-sensor shows a jolt, found from its
// acceleration samples the way a camera decides to keep an event recording.
#pragma once

#include "metadata/recording.h"

#include <span>
#include <vector>

namespace kv {

// A jolt: the acceleration vector changes by at least this many g from one sample to the next.
// Cameras trigger their own event recordings between about 1 g (most sensitive) and 2.5 g
// (least); the middle of that range marks collisions, kerbs and potholes taken hard, and stays
// clear of braking, cornering and road noise (a few tenths of a g).
inline constexpr double kDefaultEventThresholdG = 1.5;
// Jolts closer than this many samples (one second of front frames at 30 frames a second) are
// one event: an impact rings on for a few samples.
inline constexpr int kEventMarkGapSamples = 30;

// The sample index of each event's peak, in order: the sample of the event that lies farthest
// from the last quiet sample before it. A change is measured between consecutive finite samples;
// a sample with a component that is not finite is passed over. A threshold that is not positive
// (or not finite) finds no marks.
std::vector<int> findEventMarks(std::span<const AccelSample> samples,
                                double thresholdG = kDefaultEventThresholdG,
                                int minGapSamples = kEventMarkGapSamples);

} // namespace kv
