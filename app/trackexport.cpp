// Track export from the playlist: the points, the save dialog and the write.
#include "app/trackexport.h"

#include "app/msgbox.h"
#include "app/trackimport.h"
#include "catalogue/clock.h"
#include "metadata/file_io.h"
#include "metadata/recording.h"
#include "metadata/track_export.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kv::app {

namespace {

// Collects the fixes of the chosen recordings, asks for a file and writes them there as one
// document. exportTrack drives it: pointsOf reads each recording, chooseFile gets the path and
// filter, and the document is built whole in memory before replaceFile is called. One format table
// serves the dialog's filters, the added extension and the recognition of a typed one. The chooser
// set through setTrackSaveChooser is state shared by the whole program and takes the place of the
// dialog while it is set.
struct Format {
    TrackFormat format;
    const char* suffix;
    const char* filter;
};
// The order matters: the filters are offered in it, and the index of the chosen one is used
// directly on this table.
constexpr std::array<Format, 3> kFormats = {{{TrackFormat::Gpx, "gpx", "GPX 1.1 (*.gpx)"},
                                             {TrackFormat::Kml, "kml", "KML (*.kml)"},
                                             {TrackFormat::Csv, "csv", "CSV (*.csv)"}}};

TrackSaveChooser& saveChooser() {
    static TrackSaveChooser chooser;
    return chooser;
}

TrackSaveChoice chooseFile(QWidget* parent, const QString& title, const QStringList& filters,
                           const QString& name) {
    if (saveChooser()) return saveChooser()(parent, title, filters, name);
    QFileDialog dialog(parent, title, QDir::homePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QString::fromLatin1(kFormats[0].suffix));
    // Keeps the extension the dialog adds in step with the filter; without this, a name typed
    // under the KML filter would still get "gpx".
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& f) {
        const auto i = filters.indexOf(f);
        if (i >= 0) dialog.setDefaultSuffix(QString::fromLatin1(kFormats[std::size_t(i)].suffix));
    });
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // indexOf gives -1 for a filter not in the list, which becomes 0, the first format.
    return {dialog.selectedFiles().constFirst(),
            int(std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())))};
}

// The recording's own fixes, or with a track imported for it the frames' aligned positions.
std::vector<ExportPoint> pointsOf(const std::string& path) {
    RecordingMetadata m;
    m.read(path);
    return recordingExportPoints(path, m);
}

std::string fileName(const std::string& path) {
    // Without a '/', find_last_of gives npos and adding 1 wraps to 0, so the whole string is the
    // name.
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

void setTrackSaveChooser(TrackSaveChooser chooser) {
    saveChooser() = std::move(chooser);
}

void exportTrack(QWidget* parent, const std::vector<std::string>& fronts,
                 const std::vector<std::string>& rears,
                 const std::function<QString(unsigned)>& text) {
    if (fronts.empty()) return;
    std::vector<std::vector<ExportPoint>> tracks;
    std::size_t count = 0;
    for (std::size_t i = 0; i < fronts.size(); ++i) {
        std::vector<ExportPoint> points = pointsOf(fronts[i]);
        // The rear file is read only when the front one gave no points; rears may be shorter than
        // fronts or hold empty names.
        if (points.empty() && i < rears.size() && !rears[i].empty()) points = pointsOf(rears[i]);
        count += points.size();
        // An empty track is added too, so one entry below means one recording chosen, not one with
        // fixes.
        tracks.push_back(std::move(points));
    }
    if (count == 0) {
        messageBox(text(tracktext::NoTrack), MessageKind::Information, parent);
        return;
    }

    // Named after the first recording, as its name is up to the time of day.
    const QString first = QFile::decodeName(QByteArray::fromStdString(fileName(fronts.front())));
    QStringList filters;
    for (const Format& f : kFormats)
        filters << QString::fromLatin1(f.filter);
    // Suggested without an extension, so the filter the user picks gives it.
    const TrackSaveChoice choice =
        chooseFile(parent, text(tracktext::DialogTitle), filters, first.left(22));
    if (choice.path.isEmpty()) return;

    // The index comes from a replaceable chooser, so it is held within the table's three entries.
    const Format* format = &kFormats[std::size_t(std::clamp(choice.filter, 0, 2))];
    QString path = choice.path;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty()) path += QLatin1Char('.') + QString::fromLatin1(format->suffix);
    // A known extension outranks the filter: "trip.KML" under the CSV filter is written as KML. An
    // unknown one, as in "trip.txt", stays in the name and the filter's format is used.
    for (const Format& f : kFormats)
        if (suffix == QLatin1String(f.suffix)) format = &f;

    std::string title = fileName(fronts.front());
    // Three recordings give the first one's name followed by " and 2 more".
    if (fronts.size() > 1) title += " and " + std::to_string(fronts.size() - 1) + " more";
    const std::string document =
        writeTrack(tracks.size() == 1 ? tracks.front() : mergeTracks(tracks), format->format, title,
                   commonCardUtcOffset(fronts));
    if (!replaceFile(QFile::encodeName(path).toStdString(), document)) {
        // errno is turned into text before the calls for the message box, as later calls may
        // overwrite it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        messageBox(text(tracktext::WriteFailed) + QStringLiteral("\n\n") + path +
                       QStringLiteral(": ") + why,
                   MessageKind::Error, parent);
    }
}

} // namespace kv::app
