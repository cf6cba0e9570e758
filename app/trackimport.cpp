// Track import from the playlist: the open dialog, the kept copy and the aligned track.
#include "app/trackimport.h"

#include "app/msgbox.h"
#include "clip/facts.h"
#include "metadata/track_import.h"
#include "views/mapdlg.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::app {

namespace {

// Import points kept beyond a recording's span, so the frames at its ends interpolate.
constexpr std::int64_t kMarginMs = 60'000;

// Holds the one chooser that setTrackOpenChooser assigns through this reference and chooseFile
// asks first. Until one is set the function is empty and tests false, so the file dialog appears.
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
// The preview's size, and the colour and width of the matched stretch over the route.
constexpr int kPreviewSide = 260;
// The bytes are alpha, red, green and blue; the leading ff makes the colour opaque.
constexpr QRgb kMatchColour = 0xffe8590c;

// Runs the offset dialog to its end and reads the answer out of its widgets. They are found by
// object name, so the names here must match those makeOffsetDialog sets. Cancelling gives no
// answer, which is different from an offset of 0.
std::optional<OffsetAnswer> chooseOffset(QWidget* parent, const OffsetQuestion& question,
                                         const std::function<QString(unsigned)>& text) {
    if (offsetChooser()) return offsetChooser()(parent, question);
    // Owned here even when it has a parent: deleting a child takes it off its parent's list, so it
    // is not deleted twice.
    std::unique_ptr<QDialog> dialog(makeOffsetDialog(parent, question, text));
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const auto* prefer = dialog->findChild<QCheckBox*>(QStringLiteral("preferImport"));
    // The checkbox exists only when a recording has fixes of its own; a missing one counts as not
    // preferring the import.
    return OffsetAnswer{dialog->findChild<QSpinBox*>(QStringLiteral("seconds"))->value(),
                        prefer && prefer->isChecked()};
}

// Dresses an imported point as a recorded fix, since the mini-map is built from TrackPoints.
// Status 'A' is the mark of a valid fix in an RMC sentence.
TrackPoint fixOf(const ExportPoint& p) {
    TrackPoint t;
    t.status = 'A';
    t.isRmc = 1;
    t.latitude = p.latitude;
    t.longitude = p.longitude;
    return t;
}

} // namespace

QString trackSourceText(TrackSource source, const std::function<QString(unsigned)>& text) {
    switch (source) {
    case TrackSource::Camera:
        return text(importtext::SourceCamera);
    case TrackSource::Imported:
        return text(importtext::SourceImported);
    case TrackSource::None:
        break;
    }
    // Reached for None and for a value outside the enumeration, so some text is returned in either
    // case.
    return text(importtext::SourceNone);
}

TrackSource trackSourceOf(const DataDirStruct& catalogue, const std::u16string& key) {
    const CatalogueEntry* e = catalogue.entry(key);
    if (!e || e->frontPath.empty()) return TrackSource::None;
    TrackSource source = TrackSource::None;
    // With a frame count the catalogue entry answers by itself and the recording is not opened. An
    // imported track outranks the camera's own fixes, and a track without one valid fix counts as
    // none.
    if (e->front.frameCount > 0) {
        if (e->trackImported) return TrackSource::Imported;
        return std::any_of(e->track.begin(), e->track.end(),
                           [](const TrackPoint& p) { return p.isValidFix(); })
                   ? TrackSource::Camera
                   : TrackSource::None;
    }
    // The entry has no frames yet, so the recording is read from disk. recordingTrack is called
    // just for the source it reports; the track it returns is dropped.
    RecordingMetadata walked;
    walked.read(e->frontPath);
    recordingTrack(e->frontPath, walked, &source);
    return source;
}

// --- the preview
// --------------------------------------------------------------------------------

// The mini-map made for the preview's size.
struct ImportPreview::Map {
    // The size the map was built for; paintEvent builds a new one when the widget's size differs.
    QSize size;
    std::unique_ptr<clip::MiniMap> map;
};

// The Map starts without a mini-map, which is built at the first paint, when the widget has its
// size.
ImportPreview::ImportPreview(const OffsetQuestion& question, const QString& tiles, QWidget* parent)
    : QWidget(parent), track_(question.track), recordings_(question.recordings), tiles_(tiles),
      map_(std::make_unique<Map>()) {
    setMinimumSize(kPreviewSide, kPreviewSide);
}

// Defaulted after Map's definition, because destroying what a unique_ptr holds needs the complete
// type.
ImportPreview::~ImportPreview() = default;

void ImportPreview::setOffset(int seconds) {
    offsetMs_ = std::int64_t(seconds) * 1000;
    // Schedules a repaint instead of painting at once, so a quick run of slider steps can share
    // one.
    update();
}

namespace {

// Whether an imported point at that time falls within one of the recordings, the camera clock
// slow by offsetMs.
bool matches(const std::vector<UtcSpan>& recordings, std::int64_t timeMs, std::int64_t offsetMs) {
    return std::any_of(recordings.begin(), recordings.end(), [&](const UtcSpan& r) {
        // Both ends of a span count as inside. With an offset of 30 000, a point at 130 000 is
        // compared as 100 000 and so matches a span that starts there.
        return timeMs - offsetMs >= r.startMs && timeMs - offsetMs <= r.endMs;
    });
}

} // namespace

// Counts at the offset last given to setOffset, testing each point against the recordings until
// one matches.
std::size_t ImportPreview::matchedCount() const {
    return std::size_t(std::count_if(track_.begin(), track_.end(), [&](const ExportPoint& p) {
        return matches(recordings_, p.timeMs, offsetMs_);
    }));
}

void ImportPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = rect();
    // The route and its tiles are prepared again only after a change of size; a new offset just
    // redraws the stretch over the same map.
    if (!map_->map || map_->size != box.size()) {
        std::vector<TrackPoint> route;
        route.reserve(track_.size());
        for (const ExportPoint& p : track_)
            route.push_back(fixOf(p));
        map_->map = std::make_unique<clip::MiniMap>(route, box, tiles_);
        map_->size = box.size();
    }
    map_->map->draw(painter, -1);
    // The matched stretch: each run of consecutive matched points as one line over the route,
    // cased in white so it stands out from the tiles' roads.
    painter.setRenderHint(QPainter::Antialiasing);
    // The line grows with the widget: 260 pixels give 6.5, and below 120 pixels it stays at 3. The
    // casing is 3 wider, which leaves 1.5 of white on each side.
    const double width = std::max(3.0, box.width() / 40.0);
    const QPen casing(Qt::white, width + 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen line(QColor::fromRgba(kMatchColour), width, Qt::SolidLine, Qt::RoundCap,
                    Qt::RoundJoin);
    std::vector<QPointF> run;
    // Draws the collected run and empties it for the next. The casing goes first so that the
    // coloured line lies on top. A run of one point needs drawPoint, as a polyline needs two, and
    // its round cap makes it a dot. An empty run draws nothing, so calling this for each unmatched
    // point in a row does no harm.
    auto flush = [&] {
        for (const QPen& pen : {casing, line}) {
            painter.setPen(pen);
            if (run.size() == 1) painter.drawPoint(run.front());
            if (run.size() > 1) painter.drawPolyline(run.data(), int(run.size()));
        }
        run.clear();
    };
    for (const ExportPoint& p : track_) {
        // The pixel comes from the same map that was just drawn, so the line lies on the route. An
        // unmatched point ends the run, which keeps separate recordings from being joined by a
        // straight line.
        if (matches(recordings_, p.timeMs, offsetMs_))
            run.push_back(map_->map->pixel(p.latitude, p.longitude));
        else
            flush();
    }
    // A run that reaches the track's last point has no unmatched point after it to draw it.
    flush();
}

// Builds the dialog without showing it; the caller owns the result. Widgets made without a parent
// get the dialog as theirs once its layout takes them, so they are deleted with it. The object
// names are what chooseOffset looks the widgets up by, so a renamed one must be changed there too.
QDialog* makeOffsetDialog(QWidget* parent, const OffsetQuestion& question,
                          const std::function<QString(unsigned)>& text) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(text(importtext::DialogTitle));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QFileInfo(question.file).fileName() +
                                 QStringLiteral(" (%1)").arg(question.points)));
    auto note = [&](const QString& line) {
        auto* label = new QLabel(line);
        label->setWordWrap(true);
        layout->addWidget(label);
    };
    if (question.systemZone) note(text(importtext::SystemZone));
    // Shown in seconds to a tenth: 2500 ms reads "2.5". It is information for the user; the box
    // still starts at 0.
    if (question.measuredOffsetMs)
        note(text(importtext::MeasuredOffset)
                 .arg(double(*question.measuredOffsetMs) / 1000, 0, 'f', 1));
    auto* preview =
        new ImportPreview(question, views::TileSource::fromPreferences().mbtilesPath, dialog);
    preview->setObjectName(QStringLiteral("preview"));
    layout->addWidget(preview, 1);
    auto* caption = new QLabel;
    caption->setObjectName(QStringLiteral("caption"));
    caption->setWordWrap(true);
    layout->addWidget(caption);
    layout->addWidget(new QLabel(text(importtext::OffsetLabel)));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("offset"));
    slider->setRange(-kSliderSeconds, kSliderSeconds);
    auto* seconds = new QSpinBox;
    seconds->setObjectName(QStringLiteral("seconds"));
    seconds->setRange(-kMostSeconds, kMostSeconds);
    // The preview and its caption follow the box, which the slider moves and which reaches
    // further than the slider.
    auto follow = [preview, caption, text](int value) {
        // The offset is set before matchedCount is asked, otherwise the caption would describe the
        // previous one. The lambda holds its own copy of text, because it still runs after this
        // function has returned.
        preview->setOffset(value);
        caption->setText(text(preview->matchedCount() > 0 ? importtext::PreviewCaption
                                                          : importtext::PreviewNoMatch));
    };
    QObject::connect(slider, &QSlider::valueChanged, seconds, &QSpinBox::setValue);
    QObject::connect(seconds, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    QObject::connect(seconds, &QSpinBox::valueChanged, preview, follow);
    // The box already stands at 0 and so sends no signal for it; this call fills in the caption
    // the dialog opens with.
    follow(0);
    layout->addWidget(slider);
    layout->addWidget(seconds);
    if (question.cameraFixes) {
        auto* prefer = new QCheckBox(text(importtext::PreferImport));
        prefer->setObjectName(QStringLiteral("preferImport"));
        layout->addWidget(prefer);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

void setTrackOpenChooser(TrackOpenChooser chooser) {
    openChooser() = std::move(chooser);
}

void setTrackOffsetChooser(TrackOffsetChooser chooser) {
    offsetChooser() = std::move(chooser);
}

// Judges by the ending alone, in either case, so "ride.GPX" passes; the content is not looked at.
bool isTrackFileName(const QByteArray& path) {
    const QByteArray lower = path.toLower();
    return lower.endsWith(".gpx") || lower.endsWith(".kml") || lower.endsWith(".csv");
}

// Reads one track file and keeps a copy of the fitting part for each recording it covers. A first
// pass over the recordings gathers their spans, what their own fixes say of their clocks, and the
// facts for the dialog. The user then gives one offset for all of them, and a second pass cuts and
// stores the points. The result is the number of recordings that got a track; 0 also stands for a
// cancelled dialog or an unreadable file.
int importTrack(QWidget* parent, const std::vector<std::string>& fronts,
                const std::function<QString(unsigned)>& text, const QString& file) {
    // A file given by the caller skips the open dialog, but the offset is still asked for.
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
    OffsetQuestion question{.file = chosen,
                            .points = imported.points.size(),
                            .track = imported.points,
                            .recordings = {}};
    for (const std::string& front : fronts) {
        // Both lists get an entry even for a recording without a span, so that the index i of the
        // second pass fits them and fronts alike.
        spans.push_back(recordingSpanOf(front));
        measured.push_back(0);
        if (!spans.back()) continue;
        // One recording that relies on the system's zone is enough to bring up the note.
        question.systemZone |= spans.back()->zone == ClockZone::System;
        RecordingMetadata m;
        m.read(front);
        const std::vector<ExportPoint> own = exportPoints(m.gpsData.data(), m.gpsData.size());
        question.cameraFixes |= !own.empty();
        // Without a measurement the entry stays 0, and the recording's clock is corrected by the
        // user's offset alone.
        if (const auto ahead = clockOffsetMs(*spans.back(), m.frameCount, own)) {
            measured.back() = *ahead;
            // The dialog shows the first measurement found, while each recording is still matched
            // with its own.
            if (!question.measuredOffsetMs) question.measuredOffsetMs = *ahead;
        }
        // The spans are moved by the measured error here because the preview knows only the user's
        // offset. With a span starting at 100 000, 2 000 measured and an offset of 5 000, the
        // preview compares a point at 107 000 as 102 000 with a start of 102 000; the second pass
        // compares it as 100 000 with 100 000. Both find it at the start.
        question.recordings.push_back({.startMs = spans.back()->startMs + measured.back(),
                                       .endMs = spans.back()->endMs + measured.back(),
                                       .zone = spans.back()->zone});
    }
    const std::optional<OffsetAnswer> answer = chooseOffset(parent, question, text);
    if (!answer) return 0;
    const std::int64_t offsetMs = std::int64_t(answer->seconds) * 1000;
    int kept = 0;
    bool failed = false;
    for (std::size_t i = 0; i < fronts.size(); ++i) {
        const auto& span = spans[i];
        // A recording without a span or not covered by the track is passed over and does not count
        // as a failure.
        if (!span || !trackCovers(imported.points, *span, offsetMs + measured[i])) continue;
        // Kept with its times moved, so the recording's own clock (as its fixes correct it)
        // finds its places.
        std::vector<ExportPoint> near;
        // Each point is a copy, so the shift below leaves the imported points as they were for the
        // next recording.
        for (ExportPoint p : imported.points) {
            p.timeMs -= offsetMs;
            // Only the user's offset goes into the kept time. The measured part is taken off just
            // for this comparison with the span, which is in the recording's own clock.
            const std::int64_t own = p.timeMs - measured[i];
            if (own >= span->startMs - kMarginMs && own <= span->endMs + kMarginMs && p.timeMs >= 0)
                near.push_back(p);
        }
        // A failure for one recording does not stop the others, and the tracks already kept stay.
        if (keepImportedTrack(fronts[i], near, answer->preferImport))
            ++kept;
        else
            failed = true;
    }
    // A failure outranks missing cover and is told even when other recordings got their track; the
    // returned count still includes those.
    if (failed || kept == 0)
        messageBox(text(failed ? importtext::Failed : importtext::NoCover),
                   failed ? MessageKind::Error : MessageKind::Information, parent);
    return kept;
}

} // namespace kv::app
