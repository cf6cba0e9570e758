// Tracks imported for recordings (a phone's GPX, KML or CSV), kept beside the viewer's
// preferences per recording, never on the card; and a recording's track as everything that
// shows or exports one takes it: the camera's own fixes with the kept import laid over them.
#pragma once

#include "catalogue/clock.h"
#include "catalogue/track_align.h"
#include "metadata/recording.h"
#include "metadata/track_export.h"

#include <optional>
#include <string>
#include <vector>

namespace kv {

// Where the imported track of the recording with this front file is kept: a file of its own
// in the folder "tracks" beside the preferences, named after the recording's path.
std::string importedTrackPath(const std::string& frontPath);

// The recording's UTC span from its name, length and its card's time zone; none for a file not
// named as a recording or of no known length.
std::optional<UtcSpan> recordingSpanOf(const std::string& frontPath);

// Keeps points (already moved onto the recording's clock) as the recording's import;
// preferImport: they win over the camera's own fixes too. False when it could not be written.
bool keepImportedTrack(const std::string& frontPath, const std::vector<ExportPoint>& points,
                       bool preferImport);
// Whether a track was imported for the recording, whether it was chosen over the camera's own
// fixes, and forgetting it (true when none is kept any more).
bool hasImportedTrack(const std::string& frontPath);
bool importPreferred(const std::string& frontPath);
bool removeImportedTrack(const std::string& frontPath);

// The kept import laid over the recording; none when there is none or it reaches no frame.
std::optional<AlignedTrack> alignedImport(const std::string& frontPath,
                                          const RecordingMetadata& front);

// A recording's track: one point per front frame, the camera's own valid fixes and, on the
// frames the kept import reaches (all of them where it is preferred), the import. The camera's
// own points alone when no import reaches a frame; source says which it is.
std::vector<TrackPoint> recordingTrack(const std::string& frontPath, const RecordingMetadata& front,
                                       TrackSource* source = nullptr);

// What a trip's figures take of one of its recordings: its track as above and its event marks
// at thresholdG.
void readRecordingFigures(const std::string& frontPath, const RecordingMetadata& front,
                          double thresholdG, std::vector<TrackPoint>& track,
                          std::vector<int>& marks);

// The same as points for the track export: the frames that have a position, timed; the
// camera's points as exportPoints gives them where no import reaches a frame.
std::vector<ExportPoint> recordingExportPoints(const std::string& frontPath,
                                               const RecordingMetadata& front);

} // namespace kv
