// Exports of a trip: which stretch of which recordings a range on the trip's clock takes
// (tripParts, for every export of several recordings, the composed one too), and the clip per
// channel joined across them (exportTripClip). Plain C++ only: no Qt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "clip/clip.h"

namespace kv::clip {

// One recording of a trip as its exports take it.
struct TripFile {
    std::string front, rear; // paths (bytes); rear empty when the recording has none
    double offset = 0;       // seconds from the trip's start to the recording's
    double duration = -1;    // seconds of the front; negative when not known
    bool repeat = false;     // a stretch the recordings before it hold already: left out
};

// One recording's stretch in an export of several.
struct TripPart {
    std::size_t file = 0;    // index into the files it was planned from
    std::string front, rear; // as the file's
    double start = 0;        // seconds from the front's first picture
    double end = -1;         // after start; negative: to the recording's end
};

// The parts of the stretch from..to on the trip's clock: the recordings it touches in order,
// repeats left out, each whole but the first from `from` and the last to `to` (a recording of
// unknown length is taken whole). The recordings follow each other as they are, so a cut between
// two never doubles or loses a picture through the names' rounding to the second. Empty when
// the stretch touches no recording.
std::vector<TripPart> tripParts(const std::vector<TripFile>& files, double from, double to);

} // namespace kv::clip
