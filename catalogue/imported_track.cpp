// The kept imports: where they lie, writing and forgetting them, and a recording's track with
// its import laid over it.
#include "catalogue/imported_track.h"

#include "metadata/duration.h"
#include "metadata/event_marks.h"
#include "metadata/file_io.h"
#include "metadata/track_import.h"
#include "platform/registry.h"
#include "platform/utf8.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kv {

namespace {

// Paths travel through this code as raw bytes; QFile::decodeName turns them into Qt's form, and
// importedTrackPath goes back with encodeName.
QString qPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The mark beside a kept import that says it wins over the camera's own fixes.
std::string preferredMarkPath(const std::string& frontPath) {
    std::string path = importedTrackPath(frontPath);
    // The 4 is the length of ".csv", so "<hash>.csv" becomes "<hash>.preferred"; this holds only
    // as long as importedTrackPath ends its names that way.
    path.replace(path.size() - 4, 4, ".preferred");
    return path;
}

} // namespace

std::string importedTrackPath(const std::string& frontPath) {
    const QString folder =
        QFileInfo(qPath(platform::registryFile())).absolutePath() + QStringLiteral("/tracks");
    // Hashing gives 40 hex digits whatever the path holds, so its slashes can't turn into
    // subfolders. The exact bytes count: the same recording reached by another path has another
    // name here, and its import is not found.
    const QByteArray id =
        QCryptographicHash::hash(QByteArray::fromStdString(frontPath), QCryptographicHash::Sha1)
            .toHex();
    return QFile::encodeName(folder).toStdString() + "/" + id.toStdString() + ".csv";
}

std::optional<UtcSpan> recordingSpanOf(const std::string& frontPath) {
    const std::size_t slash = frontPath.rfind('/');
    const auto name = parseRecordingName(
        fromFileName(slash == std::string::npos ? frontPath : frontPath.substr(slash + 1)));
    const double seconds = readDuration(frontPath);
    // A length of zero or less counts as unknown, since no span can be built from it.
    if (!name || seconds <= 0) return std::nullopt;
    return recordingUtcSpan(*name, seconds, cardUtcOffset(frontPath));
}

bool keepImportedTrack(const std::string& frontPath, const std::vector<ExportPoint>& points,
                       bool preferImport) {
    const std::string path = importedTrackPath(frontPath);
    QDir().mkpath(QFileInfo(qPath(path)).absolutePath());
    const QString mark = qPath(preferredMarkPath(frontPath));
    // The mark goes first and comes last, so a failure never leaves another choice than asked.
    if (!preferImport && QFileInfo::exists(mark) && !QFile::remove(mark)) return false;
    if (!replaceFile(path, writeTrack(points, TrackFormat::Csv, std::string()))) return false;
    return !preferImport || replaceFile(preferredMarkPath(frontPath), "1\n");
}

bool hasImportedTrack(const std::string& frontPath) {
    return QFileInfo::exists(qPath(importedTrackPath(frontPath)));
}

// The mark's existence is the whole answer; what it contains is not read.
bool importPreferred(const std::string& frontPath) {
    return QFileInfo::exists(qPath(preferredMarkPath(frontPath)));
}

bool removeImportedTrack(const std::string& frontPath) {
    const QString kept = qPath(importedTrackPath(frontPath));
    const QString mark = qPath(preferredMarkPath(frontPath));
    // QFile::remove also returns false for a file that isn't there, so the existence check makes
    // forgetting a missing import a success.
    const bool gone = QFile::remove(kept) || !QFileInfo::exists(kept);
    // The mark's removal stands left of the && so that it is tried even when the track itself
    // could not be removed.
    return (QFile::remove(mark) || !QFileInfo::exists(mark)) && gone;
}

std::optional<AlignedTrack> alignedImport(const std::string& frontPath,
                                          const RecordingMetadata& front) {
    if (front.frameCount <= 0 || !hasImportedTrack(frontPath)) return std::nullopt;
    const ImportResult imported = readTrackFile(importedTrackPath(frontPath));
    const auto span = recordingSpanOf(frontPath);
    if (imported.status != ImportStatus::Ok || !span) return std::nullopt;
    AlignedTrack aligned = alignTrack(
        *span, front.frameCount, exportPoints(front.gpsData.data(), front.gpsData.size()),
        imported.points, {.preferImport = importPreferred(frontPath)});
    // An import that supplies no frame is treated as no import, which sends recordingTrack and
    // recordingExportPoints back to the camera's points.
    if (aligned.fromImport == 0) return std::nullopt;
    return aligned;
}

std::vector<TrackPoint> recordingTrack(const std::string& frontPath, const RecordingMetadata& front,
                                       TrackSource* source) {
    const std::vector<TrackPoint>& own = front.trackPoints();
    const auto found = alignedImport(frontPath, front);
    if (!found) {
        if (source)
            *source = std::any_of(own.begin(), own.end(),
                                  [](const TrackPoint& p) { return p.isValidFix(); })
                          ? TrackSource::Camera
                          : TrackSource::None;
        return own;
    }
    if (source) *source = TrackSource::Imported;
    // The result has exactly frameCount points, however many the camera logged. With 1800 frames
    // and 1790 camera points, frames 1790 to 1799 start out blank; camera points beyond frameCount
    // are dropped.
    std::vector<TrackPoint> track(std::size_t(front.frameCount));
    for (std::size_t i = 0; i < track.size(); ++i) {
        const AlignedPoint& f = found->frames[i];
        // The camera's point is copied first, so an imported frame keeps its values in the fields
        // not overwritten below.
        if (i < own.size()) track[i] = own[i];
        if (f.source != TrackSource::Imported) {
            // A frame with neither a camera point nor an import is marked 'V', the void status of
            // an NMEA RMC sentence, so it doesn't pass for a position.
            if (i >= own.size()) track[i].isRmc = 1, track[i].status = 'V';
            continue;
        }
        TrackPoint& t = track[i];
        t.status = 'A';
        t.isRmc = 1;
        t.latitude = f.point.latitude;
        t.longitude = f.point.longitude;
        // The hemisphere follows the sign, and the signed value stays in latitude: -33.9 is stored
        // as -33.9 with 'S', while 0 gives 'N'.
        t.latHemisphere = f.point.latitude < 0 ? 'S' : 'N';
        t.lonHemisphere = f.point.longitude < 0 ? 'W' : 'E';
        t.speedKnots = f.point.speedKnots;
        t.course = f.point.course;
    }
    return track;
}

void readRecordingFigures(const std::string& frontPath, const RecordingMetadata& front,
                          double thresholdG, std::vector<TrackPoint>& track,
                          std::vector<int>& marks) {
    track = recordingTrack(frontPath, front);
    std::vector<AccelSample> samples;
    samples.reserve(std::size_t(front.sampleCount()));
    for (int s = 0; s < front.sampleCount(); ++s)
        samples.push_back(front.sample(s));
    // The marks come from the recording's own acceleration samples, so an import changes the track
    // but not them.
    marks = findEventMarks(samples, thresholdG);
}

std::vector<ExportPoint> recordingExportPoints(const std::string& frontPath,
                                               const RecordingMetadata& front) {
    if (const auto aligned = alignedImport(frontPath, front)) return alignedPoints(*aligned);
    return exportPoints(front.gpsData.data(), front.gpsData.size());
}

} // namespace kv
