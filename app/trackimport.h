// Tracks from outside (a phone's GPX, KML or CSV) for playlist rows: read, laid over the
// recordings by time, kept beside the viewer's preferences (never on the card) and given to
// the map and the speed box in place of the frames the camera has no fix for.
#pragma once

#include "catalogue/clock.h"
#include "catalogue/imported_track.h"
#include "metadata/track_export.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;

namespace kv::app {

// Language texts of the import.
namespace importtext {
inline constexpr unsigned MenuItem = 450, DialogTitle = 451, NoCover = 452, Failed = 453,
                          RemoveItem = 454, OffsetLabel = 455, SystemZone = 456,
                          MeasuredOffset = 457;
// The track source (playlist column and its heading; the tooltip of the speed box and the
// map), the choice of the import over the camera's fixes and the preview's captions.
inline constexpr unsigned SourceHeading = 490, SourceCamera = 491, SourceImported = 492,
                          SourceNone = 493, SourceTip = 494, PreferImport = 495,
                          PreviewCaption = 496, PreviewNoMatch = 497;
} // namespace importtext

// The text naming a recording's track source (camera, imported, none).
QString trackSourceText(TrackSource source, const std::function<QString(unsigned)>& text);
// Where the track of the catalogue's recording comes from: from its metadata when read, else
// from a walk of its front file that is not kept.
TrackSource trackSourceOf(const DataDirStruct& catalogue, const std::u16string& key);

// Tests answer the open dialog with their own (an empty answer is a cancel); an empty chooser
// brings the dialog back.
using TrackOpenChooser = std::function<QString(QWidget* parent, const QString& title)>;
void setTrackOpenChooser(TrackOpenChooser chooser);

// Whether a path names a track file by its extension (.gpx, .kml, .csv in any case).
bool isTrackFileName(const QByteArray& path);

// What the offset dialog is told, and answers: the seconds the camera clock was slow (negative:
// fast) and whether the import wins over the camera's own fixes, or none for a cancel.
struct OffsetQuestion {
    QString file;            // the track file chosen
    std::size_t points = 0;  // its points with a time and a position
    bool systemZone = false; // a recording's camera time zone is not known
    // How far GPS time is ahead of the camera clock by the first recording's own fixes; added
    // by itself, before the offset chosen.
    std::optional<std::int64_t> measuredOffsetMs = {};
    bool cameraFixes = false;             // a recording has fixes of its own (the import may win)
    std::vector<ExportPoint> track = {};  // the imported points, for the preview
    std::vector<UtcSpan> recordings = {}; // each recording's span, its measured offset added
};
struct OffsetAnswer {
    int seconds = 0;
    bool preferImport = false;
};
using TrackOffsetChooser =
    std::function<std::optional<OffsetAnswer>(QWidget* parent, const OffsetQuestion& question)>;
// Tests answer the offset dialog with their own; an empty chooser brings the dialog back.
void setTrackOffsetChooser(TrackOffsetChooser chooser);

// The small map of the offset dialog: the imported track over the offline tiles (as the
// composed export draws its mini-map), the stretch that falls within the recordings at the
// offset chosen drawn over it in the highlight colour.
class ImportPreview : public QWidget {
public:
    ImportPreview(const OffsetQuestion& question, const QString& tiles, QWidget* parent = nullptr);
    ~ImportPreview() override;
    // The offset (seconds the camera clock was slow) the match is shown for.
    void setOffset(int seconds);
    // How many of the imported points fall within a recording at that offset.
    std::size_t matchedCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Map;
    std::vector<ExportPoint> track_;
    std::vector<UtcSpan> recordings_;
    std::int64_t offsetMs_ = 0;
    QString tiles_;
    std::unique_ptr<Map> map_;
};

// The offset dialog as importTrack shows it (not yet run): the file, the zone and measured
// offset notes, the preview, the slider (objectName "offset") and its box, the choice of the
// import over the camera's fixes ("preferImport", where a recording has fixes of its own).
QDialog* makeOffsetDialog(QWidget* parent, const OffsetQuestion& question,
                          const std::function<QString(unsigned)>& text);

// Asks for a track file (file, when given, is taken without asking) and the camera clock's offset,
// and keeps the track for each of the recordings (front files) whose time it covers, its times
// moved by the offset. What goes wrong, or that it covers none, is told
// in a message box over parent; text(number) gives the language texts. Answers how many
// recordings now have it.
int importTrack(QWidget* parent, const std::vector<std::string>& fronts,
                const std::function<QString(unsigned)>& text, const QString& file = {});

} // namespace kv::app
