// Tracks from outside (a phone's GPX, KML or CSV) for playlist rows: read, laid over the
// recordings by time, kept beside the viewer's preferences (never on the card) and given to
// the map and the speed box in place of the frames the camera has no fix for.
#pragma once

#include "metadata/recording.h"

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
                          RemoveItem = 454;
}

// Tests answer the open dialog with their own (an empty answer is a cancel); an empty chooser
// brings the dialog back.
using TrackOpenChooser = std::function<QString(QWidget* parent, const QString& title)>;
void setTrackOpenChooser(TrackOpenChooser chooser);

// Whether a path names a track file by its extension (.gpx, .kml, .csv in any case).
bool isTrackFileName(const QByteArray& path);

// Where the imported track of the recording with this front file is kept: a file of its own
// in the folder "tracks" beside the preferences, named after the recording's path.
std::string importedTrackPath(const std::string& frontPath);

// Asks for a track file (file, when given, is taken without asking) and keeps it for each of the
// recordings (front files) whose time it covers. What goes wrong, or that it covers none, is told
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

} // namespace kv::app
