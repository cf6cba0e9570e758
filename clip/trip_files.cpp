// The files of a trip's recordings, from the catalogue that built the trip.
#include "clip/trip_files.h"

#include "catalogue/data_dir.h"

namespace kv::clip {

std::vector<TripFile> tripFiles(const Trip& trip, const DataDirStruct& catalogue) {
    std::vector<TripFile> files;
    for (const TripRecording& r : trip.recordings) {
        const auto front = catalogue.path(r.key, kFrontChannel);
        if (!front) continue;
        files.push_back({.front = *front,
                         .rear = catalogue.path(r.key, kRearChannel).value_or(std::string()),
                         .offset = double(r.start - trip.start),
                         .duration = r.duration,
                         .repeat = r.repeat});
    }
    return files;
}

} // namespace kv::clip
