// Tracks from outside (a phone's GPX, KML or CSV) for playlist rows: read, laid over the
// recordings by time, kept beside the viewer's preferences (never on the card) and given to
// the map and the speed box in place of the frames the camera has no fix for.
#pragma once

#include "metadata/recording.h"
#include "metadata/track_export.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kv::app {

// Language texts of the import.
namespace importtext {
inline constexpr unsigned MenuItem = 450, DialogTitle = 451, NoCover = 452, Failed = 453,
                          RemoveItem = 454, OffsetLabel = 455, SystemZone = 456,
                          MeasuredOffset = 457;
}

// Tests answer the open dialog with their own (an empty answer is a cancel); an empty chooser
// brings the dialog back.
using TrackOpenChooser = std::function<QString(QWidget* parent, const QString& title)>;
void setTrackOpenChooser(TrackOpenChooser chooser);

// Whether a path names a track file by its extension (.gpx, .kml, .csv in any case).
bool isTrackFileName(const QByteArray& path);

// What the offset dialog is told, and answers: the seconds the camera clock was slow (negative:
// fast) or none for a cancel.
struct OffsetQuestion {
    QString file;            // the track file chosen
    std::size_t points = 0;  // its points with a time and a position
    bool systemZone = false; // a recording's camera time zone is not known
    // How far GPS time is ahead of the camera clock by the first recording's own fixes; added
    // by itself, before the offset chosen.
    std::optional<std::int64_t> measuredOffsetMs = {};
};
using TrackOffsetChooser =
    std::function<std::optional<int>(QWidget* parent, const OffsetQuestion& question)>;
// Tests answer the offset dialog with their own; an empty chooser brings the dialog back.
void setTrackOffsetChooser(TrackOffsetChooser chooser);

// Where the imported track of the recording with this front file is kept: a file of its own
// in the folder "tracks" beside the preferences, named after the recording's path.
std::string importedTrackPath(const std::string& frontPath);

// Asks for a track file (file, when given, is taken without asking) and the camera clock's offset,
// and keeps the track for each of the recordings (front files) whose time it covers, its times
// moved by the offset. What goes wrong, or that it covers none, is told
// in a message box over parent; text(number) gives the language texts. Answers how many
// recordings now have it.
int importTrack(QWidget* parent, const std::vector<std::string>& fronts,
                const std::function<QString(unsigned)>& text, const QString& file = {});

// Whether a track was imported for the recording, and forgetting it (true when none is kept
// any more).
bool hasImportedTrack(const std::string& frontPath);
bool removeImportedTrack(const std::string& frontPath);

// The recording's track for the map and the speed box: one point per front frame, the camera's
// own valid fixes and, on the other frames, the imported track. None when no track was imported
// for it or it has no frames.
std::optional<std::vector<TrackPoint>> importedTrack(const std::string& frontPath,
                                                     const RecordingMetadata& front);

// The same as points for the track export: the frames that have a position, timed.
std::optional<std::vector<ExportPoint>> importedExportPoints(const std::string& frontPath,
                                                             const RecordingMetadata& front);

} // namespace kv::app
