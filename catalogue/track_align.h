// An imported track laid over a recording by time: one position per front frame, the
// recording's own valid fixes first unless the caller chooses the import.
#pragma once

#include "catalogue/clock.h"
#include "metadata/track_export.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

// Where a frame's position came from.
enum class TrackSource {
    None,     // no position for this frame
    Camera,   // the recording's own valid fix
    Imported, // interpolated from the imported track
};

struct AlignOptions {
    std::int64_t offsetMs = 0;      // added to the recording's times on top of the measured offset
                                    // (a camera clock that was wrong, as the user sets it)
    bool preferImport = false;      // the import's positions even where the camera has a valid fix
    std::int64_t maxGapMs = 60'000; // no interpolation between import points further apart
};

struct AlignedPoint {
    ExportPoint point; // time: the fix's own, or the frame's UTC moment; index: the frame
    TrackSource source = TrackSource::None;
};

struct AlignedTrack {
    std::vector<AlignedPoint> frames;             // one per front frame
    std::optional<std::int64_t> measuredOffsetMs; // GPS ahead of the camera clock (clockOffsetMs)
    std::size_t fromCamera = 0, fromImport = 0;   // frames of each source
};

// The UTC moment of a frame: the span's start, the measured and the caller's offsets and the
// frame's place in the span.
std::int64_t frameUtcMs(const UtcSpan& span, int frameCount, int frame, std::int64_t offsetMs);

// Whether the imported track (in time order) has points inside the recording's span moved by
// offsetMs.
bool trackCovers(const std::vector<ExportPoint>& imported, const UtcSpan& span,
                 std::int64_t offsetMs);

// The recording's frames with positions: its own valid fixes (cameraFixes as exportPoints gives
// them, by their index) and, for the other frames or all of them when preferImport, the
// imported track (in time order, as parseTrack gives it) interpolated at the frame's moment.
// The camera clock is first corrected by the offset its own timed fixes measure, if any.
AlignedTrack alignTrack(const UtcSpan& span, int frameCount,
                        const std::vector<ExportPoint>& cameraFixes,
                        const std::vector<ExportPoint>& imported, const AlignOptions& options);

// The frames that have a position, as points for the track export.
std::vector<ExportPoint> alignedPoints(const AlignedTrack& track);

} // namespace kv
