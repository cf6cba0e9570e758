// The GPS track of playlist rows written to a file the user chooses, as GPX 1.1, KML or CSV:
// the rows' recordings merged in time order, the file replaced whole or not at all.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kv::app {

// Language texts of the export.
namespace tracktext {
inline constexpr unsigned MenuItem = 264, DialogTitle = 265, NoTrack = 266, WriteFailed = 267;
}

// The save dialog's answer: the chosen file and the index of the chosen filter among those
// offered (GPX, KML, CSV); an empty path when the user cancelled.
struct TrackSaveChoice {
    QString path;
    int filter = 0;
};
using TrackSaveChooser = std::function<TrackSaveChoice(
    QWidget* parent, const QString& title, const QStringList& filters, const QString& name)>;
// Tests answer the save dialog with their own; an empty chooser brings the dialog back.
void setTrackSaveChooser(TrackSaveChooser chooser);

// Exports the track of the recordings (their front files, as the file system names them; a
// rear file stands in for a front file without a track). Asks where to save; the file's
// extension, or else the chosen filter, gives the format. What goes wrong is told in a message
// box over parent; text(number) gives the language texts.
void exportTrack(QWidget* parent, const std::vector<std::string>& fronts,
                 const std::vector<std::string>& rears,
                 const std::function<QString(unsigned)>& text);

} // namespace kv::app
