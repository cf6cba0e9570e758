// Track import from the playlist: the open dialog, the kept copy and the aligned track.
#include "app/trackimport.h"

#include "app/msgbox.h"
#include "catalogue/clock.h"
#include "catalogue/data_dir.h"
#include "catalogue/track_align.h"
#include "metadata/duration.h"
#include "metadata/file_io.h"
#include "metadata/track_import.h"
#include "platform/registry.h"
#include "platform/utf8.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv::app {

namespace {

// Import points kept beyond a recording's span, so the frames at its ends interpolate.
constexpr std::int64_t kMarginMs = 60'000;

TrackOpenChooser& openChooser() {
    static TrackOpenChooser chooser;
    return chooser;
}

QString chooseFile(QWidget* parent, const QString& title) {
    if (openChooser()) return openChooser()(parent, title);
    return QFileDialog::getOpenFileName(parent, title, QDir::homePath(),
                                        QStringLiteral("GPX, KML, CSV (*.gpx *.kml *.csv);;* (*)"));
}

TrackOffsetChooser& offsetChooser() {
    static TrackOffsetChooser chooser;
    return chooser;
}

// The slider's reach (seconds either way); the box beside it takes up to a day.
constexpr int kSliderSeconds = 3600, kMostSeconds = 86'400;

std::optional<int> chooseOffset(QWidget* parent, const OffsetQuestion& question,
                                const std::function<QString(unsigned)>& text) {
    if (offsetChooser()) return offsetChooser()(parent, question);
    QDialog dialog(parent);
    dialog.setWindowTitle(text(importtext::DialogTitle));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QFileInfo(question.file).fileName() +
                                 QStringLiteral(" (%1)").arg(question.points)));
    if (question.systemZone) {
        auto* zone = new QLabel(text(importtext::SystemZone));
        zone->setWordWrap(true);
        layout->addWidget(zone);
    }
    if (question.measuredOffsetMs) {
        auto* measured = new QLabel(text(importtext::MeasuredOffset)
                                        .arg(double(*question.measuredOffsetMs) / 1000, 0, 'f', 1));
        measured->setWordWrap(true);
        layout->addWidget(measured);
    }
    layout->addWidget(new QLabel(text(importtext::OffsetLabel)));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(-kSliderSeconds, kSliderSeconds);
    auto* seconds = new QSpinBox;
    seconds->setRange(-kMostSeconds, kMostSeconds);
    QObject::connect(slider, &QSlider::valueChanged, seconds, &QSpinBox::setValue);
    QObject::connect(seconds, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    layout->addWidget(slider);
    layout->addWidget(seconds);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return seconds->value();
}

// The recording's UTC span from its name, length and its card's time zone; none for a file not
// named as a recording or of no known length.
std::optional<UtcSpan> spanOf(const std::string& frontPath) {
    const std::size_t slash = frontPath.rfind('/');
    const auto name = parseRecordingName(
        fromFileName(slash == std::string::npos ? frontPath : frontPath.substr(slash + 1)));
    const double seconds = readDuration(frontPath);
    if (!name || seconds <= 0) return std::nullopt;
    return recordingUtcSpan(*name, seconds, cardUtcOffset(frontPath));
}

} // namespace

void setTrackOpenChooser(TrackOpenChooser chooser) {
    openChooser() = std::move(chooser);
}

void setTrackOffsetChooser(TrackOffsetChooser chooser) {
    offsetChooser() = std::move(chooser);
}

bool isTrackFileName(const QByteArray& path) {
    const QByteArray lower = path.toLower();
    return lower.endsWith(".gpx") || lower.endsWith(".kml") || lower.endsWith(".csv");
}

std::string importedTrackPath(const std::string& frontPath) {
    const QString folder =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(platform::registryFile())))
            .absolutePath() +
        QStringLiteral("/tracks");
    const QByteArray id =
        QCryptographicHash::hash(QByteArray::fromStdString(frontPath), QCryptographicHash::Sha1)
            .toHex();
    return QFile::encodeName(folder).toStdString() + "/" + id.toStdString() + ".csv";
}

int importTrack(QWidget* parent, const std::vector<std::string>& fronts,
                const std::function<QString(unsigned)>& text, const QString& file) {
    const QString chosen =
        file.isEmpty() ? chooseFile(parent, text(importtext::DialogTitle)) : file;
    if (chosen.isEmpty()) return 0;
    const ImportResult imported = readTrackFile(QFile::encodeName(chosen).toStdString());
    if (imported.status != ImportStatus::Ok) {
        messageBox(text(importtext::Failed) + QStringLiteral("\n\n") +
                       QString::fromStdString(imported.message),
                   MessageKind::Error, parent);
        return 0;
    }
    std::vector<std::optional<UtcSpan>> spans;
    std::vector<std::int64_t> measured; // what each recording's own fixes say of its clock
    OffsetQuestion question{.file = chosen, .points = imported.points.size()};
    for (const std::string& front : fronts) {
        spans.push_back(spanOf(front));
        measured.push_back(0);
        if (!spans.back()) continue;
        question.systemZone |= spans.back()->zone == ClockZone::System;
        RecordingMetadata m;
        m.read(front);
        if (const auto ahead = clockOffsetMs(*spans.back(), m.frameCount,
                                             exportPoints(m.gpsData.data(), m.gpsData.size()))) {
            measured.back() = *ahead;
            if (!question.measuredOffsetMs) question.measuredOffsetMs = *ahead;
        }
    }
    const std::optional<int> offset = chooseOffset(parent, question, text);
    if (!offset) return 0;
    const std::int64_t offsetMs = std::int64_t(*offset) * 1000;
    int kept = 0;
    bool failed = false;
    for (std::size_t i = 0; i < fronts.size(); ++i) {
        const auto& span = spans[i];
        if (!span || !trackCovers(imported.points, *span, offsetMs + measured[i])) continue;
        // Kept with its times moved, so the recording's own clock finds its places.
        std::vector<ExportPoint> near;
        for (ExportPoint p : imported.points) {
            p.timeMs -= offsetMs;
            if (p.timeMs >= span->startMs - kMarginMs && p.timeMs <= span->endMs + kMarginMs &&
                p.timeMs >= 0)
                near.push_back(p);
        }
        const std::string path = importedTrackPath(fronts[i]);
        QDir().mkpath(QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absolutePath());
        if (replaceFile(path, writeTrack(near, TrackFormat::Csv, std::string())))
            ++kept;
        else
            failed = true;
    }
    if (failed || kept == 0)
        messageBox(text(failed ? importtext::Failed : importtext::NoCover),
                   failed ? MessageKind::Error : MessageKind::Information, parent);
    return kept;
}

bool hasImportedTrack(const std::string& frontPath) {
    return QFileInfo::exists(
        QFile::decodeName(QByteArray::fromStdString(importedTrackPath(frontPath))));
}

bool removeImportedTrack(const std::string& frontPath) {
    const QString kept = QFile::decodeName(QByteArray::fromStdString(importedTrackPath(frontPath)));
    return QFile::remove(kept) || !QFileInfo::exists(kept);
}

namespace {

// The kept import laid over the recording; none when there is none or it reaches no frame.
std::optional<AlignedTrack> alignedImport(const std::string& frontPath,
                                          const RecordingMetadata& front) {
    if (front.frameCount <= 0 || !hasImportedTrack(frontPath)) return std::nullopt;
    const ImportResult imported = readTrackFile(importedTrackPath(frontPath));
    const auto span = spanOf(frontPath);
    if (imported.status != ImportStatus::Ok || !span) return std::nullopt;
    AlignedTrack aligned =
        alignTrack(*span, front.frameCount,
                   exportPoints(front.gpsData.data(), front.gpsData.size()), imported.points, {});
    if (aligned.fromImport == 0) return std::nullopt;
    return aligned;
}

} // namespace

std::optional<std::vector<ExportPoint>> importedExportPoints(const std::string& frontPath,
                                                             const RecordingMetadata& front) {
    const auto aligned = alignedImport(frontPath, front);
    if (!aligned) return std::nullopt;
    return alignedPoints(*aligned);
}

std::optional<std::vector<TrackPoint>> importedTrack(const std::string& frontPath,
                                                     const RecordingMetadata& front) {
    const auto found = alignedImport(frontPath, front);
    if (!found) return std::nullopt;
    const AlignedTrack& aligned = *found;
    const std::span<const TrackPoint> own = front.trackPoints();
    std::vector<TrackPoint> track(std::size_t(front.frameCount));
    for (std::size_t i = 0; i < track.size(); ++i) {
        const AlignedPoint& f = aligned.frames[i];
        if (i < own.size()) track[i] = own[i];
        if (f.source != TrackSource::Imported) {
            if (i >= own.size()) track[i].isRmc = 1, track[i].status = 'V';
            continue;
        }
        TrackPoint& t = track[i];
        t.status = 'A';
        t.isRmc = 1;
        t.latitude = f.point.latitude;
        t.longitude = f.point.longitude;
        t.latHemisphere = f.point.latitude < 0 ? 'S' : 'N';
        t.lonHemisphere = f.point.longitude < 0 ? 'W' : 'E';
        t.speedKnots = f.point.speedKnots;
        t.course = f.point.course;
    }
    return track;
}

} // namespace kv::app
