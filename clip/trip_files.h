// A trip of the catalogue as the exports of several recordings take it.
#pragma once

#include <vector>

#include "clip/trip.h"

namespace kv {
class DataDirStruct;
struct Trip;
} // namespace kv

namespace kv::clip {

// The trip's recordings in order, each with its files, its place on the trip's clock and
// whether it repeats a stretch the ones before it hold (tripParts leaves those out).
std::vector<TripFile> tripFiles(const Trip& trip, const DataDirStruct& catalogue);

} // namespace kv::clip
