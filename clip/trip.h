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

// A clip per channel joined across the parts of a trip.
struct TripClipRequest {
    std::vector<TripPart> parts; // in order, as tripParts gives them
    std::string frontOutput;     // bytes
    std::string rearOutput;      // empty: the front channel alone
};

// What exportTripClip would write, found without writing anything.
struct TripClipPlan {
    // Per channel as exportClip's: the first picture (in the first part's source, the key
    // picture at or before its start) and the last (in the last part's), the counts 0; or the
    // error exportTripClip would give before it writes.
    Result result;
    // Whether the pictures are copied: every part's video has the first part's coding, size
    // and parameter sets. Otherwise they are decoded and encoded again (H.264), each part's
    // pictures scaled to the first's size.
    bool copy = true;
    std::string difference; // what made it encode again, for the user; empty on copy
    // Whether the sound is copied: every part's has the first's coding, rate and channels
    // (soundSame), the clip (MP4) holds that coding, and its packets join without a hole
    // (sample by sample, not AAC's or MP3's overlapping frames). Otherwise it is decoded and
    // encoded again (AAC) as one, brought to the first's rate and channels.
    bool soundCopy = true;
    bool soundSame = true;
    std::vector<std::size_t> silent; // parts without sound (the first having some): silent
    std::vector<std::size_t> noRear; // parts without a rear (with rearOutput set)
    double seconds = 0;              // the front clip's length
};
TripClipPlan planTripClip(const TripClipRequest& request);

// Writes the front clip and, when rearOutput is set, the rear one: each part's pictures follow
// the last picture of the part before, the time between two recordings left out as playing the
// trip through does, and the sound of each part beside its pictures (copied, or decoded and
// encoded again as one when the parts' sound differs). A part without a rear leaves
// the rear clip without pictures for its stretch, so the rear keeps in step with the front. The
// GPS and G-sensor records of the copied pictures are joined in order, renumbered from 0 across
// the joins, a part without them holding empty records so each stays with its picture. Written
// to temporary files and renamed into place together; on failure or cancel nothing is left.
Result exportTripClip(const TripClipRequest& request, const Progress& progress = {});

// A joined clip's file name: the first front recording's name without its extension, then
// "-trip-CH1.mp4" for the front (channel 0) or, with the channel letter made the rear's,
// "-trip-CH2.mp4", so the viewer pairs the two as it pairs a recording's files.
std::string tripClipFileName(const std::string& firstFront, int channel);

} // namespace kv::clip
