// The main view's handling of one loaded recording: opening a row, the display tick, seeking,
// the speed label.
#include "app/childview.h"
#include "app/childview_state.h"

#include "app/msgbox.h"
#include "app/trackdata.h"
#include "app/trackimport.h"
#include "player/player.h"
#include "settings/preferences.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::app {

namespace {
// Opening a row closes what was loaded, fills the slider range, graph and map state from the
// catalogue, then starts the players and, last, the display timer. Each tick turns the playing
// position into a frame index and uses it to move the sliders, map marker, speed and graph.
// Seeking works the other way, from slider to players, and holds the next tick back through a
// counter. All of this shares the view state, where an empty current key means that no open has
// completed.
constexpr int kMaxFileNameBytes = 1023;

// What a channel's file is when its row is opened, asked once: not there at all, there but no
// file we may read (a folder, a FIFO, no permission), or a file to play.
enum class ChannelFile { Missing, Unreadable, Readable };
ChannelFile channelFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ChannelFile::Missing;
    return S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0
               ? ChannelFile::Readable
               : ChannelFile::Unreadable;
}

// Opens one channel's readable file by its path as the catalogue holds it. Null when the player
// does not start.
player::VideoState* openChannel(const std::string& path, int channel, int audioDisabled) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameBytes =
        slash == std::string::npos ? path.size() : path.size() - slash - 1;
    if (nameBytes > kMaxFileNameBytes) return nullptr; // would not name this file any more
    return player::PlayerOpenPath(path, channel, audioDisabled);
}

// The acceleration samples of the recording, as its front file's metadata decodes them, into
// the graph; without any the graph says so (noData).
void loadGraph(ViewState& d, const std::u16string& key, const QString& noData) {
    d.accelSamples.clear();
    if (const CatalogueEntry* entry = d.catalogue.entry(key)) {
        const int count = entry->front.sampleCount();
        d.accelSamples.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            d.accelSamples.push_back(entry->front.sample(i));
    }
    d.graph->clear();
    d.accelShown = false;
    if (!d.accelSamples.empty()) {
        for (const AccelSample& s : d.accelSamples)
            d.graph->push(accelGraphValue(s.x), accelGraphValue(s.y), accelGraphValue(s.z));
        d.graph->redrawAt(0);
        d.graph->showCurrent(0, 0, 0);
        d.accelShown = true;
    } else {
        d.graph->setMessage(noData);
    }
}

// The recording's track for the map: its points, and the markers the display tick sends once
// the page is ready (the track line is the view's, which knows the clock texts).
void loadTrack(ViewState& d, const std::u16string& key) {
    const std::span<const TrackPoint> track = d.catalogue.trackPoints(key);
    d.trackPoints.assign(track.begin(), track.end());
    d.pendingPath.clear();
    d.pendingMarkers.clear();
    if (!d.trackPoints.empty()) d.pendingMarkers = trackMarkersText(d.trackPoints);
}

// Front channel, heard; rear channel, silent, only when two channels are shown. Answers the
// rear file when there is one, opened or not; empty when none.
QString openPlayers(ViewState& d, const std::u16string& key, const std::string& frontPath) {
    d.frontPlayer = openChannel(frontPath, 0, 0);
    if (d.frontPlayer) player::PlayerSetDisplayOn(d.frontPlayer, 1);
    if (d.channelCount != 2) return {};
    const auto rearPath = d.catalogue.path(key, kRearChannel);
    if (!rearPath) return {};
    const ChannelFile rear = channelFile(*rearPath);
    if (rear == ChannelFile::Missing) return {};
    if (rear == ChannelFile::Readable) d.rearPlayer = openChannel(*rearPath, 1, 1);
    if (d.rearPlayer) player::PlayerSetDisplayOn(d.rearPlayer, 1);
    return QFile::decodeName(QByteArray::fromStdString(*rearPath));
}

} // namespace

bool CChildView::openRow(int row) {
    const std::u16string key = d_->playlist->rowKey(row);
    if (key.empty()) {
        alert(text(text::CannotPlay));
        return false;
    }

    d_->currentKey.clear();
    setSpeed(3, false);
    closePlayers(false);
    // The speed box shows no speed until the recording opened tells its own.
    showSpeed(-1);
    player::PlayerResetPictureState();

    const auto frontPath = d_->catalogue.path(key, kFrontChannel);
    const ChannelFile front = frontPath ? channelFile(*frontPath) : ChannelFile::Missing;
    if (front == ChannelFile::Missing) {
        alert(text(text::FrontMissing));
        return false;
    }

    d_->catalogue.readMetadata(key);
    const int frames = d_->catalogue.frameCount(key, kFrontChannel);
    // A front file that can no longer be read (its mode changed, a folder or FIFO took its place)
    // keeps the metadata of its last read; it cannot be played any more than one without frames.
    const bool readable = front == ChannelFile::Readable;
    if (frames <= 0 || !readable) {
        restoreEnlarged();
        d_->currentRow = d_->markedRow = -1;
        d_->playlist->setMarkedRow(-1);
        d_->playlist->repaintList();
        alert(text(text::CannotPlay));
        // Repair is offered where the repair worker is part of the build and can read the file.
        if (readable && d_->repairStarter && alert(text(text::AskRepair), 1) == kAnswerYes) {
            d_->repairKey = key;
            if (!d_->repairStarter(d_->repairKey))
                alert(QString::fromLatin1(kRepairThreadErrorText));
        }
        return false;
    }

    showRecording(key, frames);

    const QString rearOpened = openPlayers(*d_, key, *frontPath);
    if (!d_->frontPlayer && !d_->rearPlayer) {
        alert(text(text::CannotPlay));
        return false;
    }
    // The repair references: the files of the last playable recording.
    d_->frontReference = QFile::decodeName(QByteArray::fromStdString(*frontPath));
    d_->rearReference = rearOpened;

    player::RearSyncOffset = d_->frontPlayer && d_->rearPlayer ? kv::readRearOffset() : 0.0;

    if (d_->enlargedView != -1 && !channelPlayer(d_->enlargedView))
        setEnlarged(false, d_->enlargedView);

    player::audioVolume = d_->volumeSlider ? d_->volumeSlider->getPos() : 50;
    d_->stopped = false;
    recordingBecameCurrent(key, row);
    startPlayOn();

    d_->timers.setTimer(timer::Display, timer::kDisplayIntervalMs);
    setPlayButtons(true);
    d_->playlist->repaintList();
    return true;
}

void CChildView::showRecording(const std::u16string& key, int frames) {
    setPositionRange(frames);
    setPositionSliders(0);

    loadGraph(*d_, key, text(text::NoSensorData));
    showEventMarks(key);

    loadRecordingClock(key);
    loadTrack(*d_, key);
    const QString source = text(importtext::SourceTip)
                               .arg(trackSourceText(trackSourceOf(d_->catalogue, key),
                                                    [this](unsigned n) { return text(n); }));
    d_->map->setTrackSourceText(source);
    if (d_->speedValue) d_->speedValue->setToolTip(source);
    loadTripRoute(key);
    loadTripGraph();
    // What the map's notice says while it covers the map: no track at all, or no fix (the whole
    // recording, or the moment shown).
    d_->map->setNoticeText(text(d_->trackPoints.empty() ? text::NoGpsData : text::NoGpsFix));
    if (d_->trackPoints.empty()) {
        d_->mapState = 0;
        d_->map->runScript(QStringLiteral("javascript:ShowNotice(true);"));
    } else {
        d_->map->setFrameCount(frames);
        d_->mapState = d_->map->pageReady();
    }
}

void CChildView::recordingBecameCurrent(const std::u16string& key, int row) {
    d_->currentRow = d_->markedRow = row;
    d_->deletedCurrentAt = -1;
    d_->playlist->selectRow(row);
    d_->playlist->setMarkedRow(row);
    d_->endTicks = 0;
    d_->currentKey = key;
    const Trip trip = d_->catalogue.tripOf(key, readTripGap());
    const int at = trip.indexOf(key);
    d_->tripOffset = at < 0 ? 0.0 : double(trip.recordings[std::size_t(at)].start - trip.start);
    loadTripTimeline(trip, key);
    updateTimeLabels(positionSliderPos());
}

void CChildView::chooseTripGraph(bool wholeTrip) {
    d_->graphWholeTrip = wholeTrip;
    if (!recordingLoaded()) return;
    loadGraph(*d_, d_->currentKey, text(text::NoSensorData));
    showEventMarks(d_->currentKey);
    loadTripGraph();
    const int max = positionSliderMax();
    d_->graph->redrawAt(graphPercent(max > 0 ? double(positionSliderPos()) / max : 0.0));
}

void CChildView::displayTick() {
    if (!followPlayOn()) queuePlayOn();
    if (d_->refreshCounter > 2) {
        --d_->refreshCounter;
        return;
    }
    if (d_->stopped && d_->refreshCounter <= 0) return;
    player::VideoState* playing = d_->frontPlayer ? d_->frontPlayer : d_->rearPlayer;
    if (!playing) return;
    const double f = player::PlayerGetPosition(playing);

    if (f >= 0) {
        d_->positionIndex = truncToInt(f * positionSliderMax());
        setPositionSliders(d_->positionIndex);
        if (playing != d_->frontPlayer) return;

        if (d_->trackPoints.empty()) {
            d_->map->runScript(QStringLiteral("javascript:ShowNotice(true);"));
        } else if (d_->positionIndex < int(d_->trackPoints.size())) {
            const TrackPoint& p = d_->trackPoints[size_t(d_->positionIndex)];
            if (d_->mapState == -1) {
                d_->mapState = d_->map->pageReady();
            } else {
                if (d_->mapState == 1 &&
                    d_->map->sendTrack(d_->pendingPath, d_->pendingMarkers, d_->routeStretch))
                    d_->mapState = 0;
                if (p.isValidFix()) {
                    if (d_->map->moveMarker(p.latitude, p.longitude))
                        d_->map->runScript(QStringLiteral("javascript:ShowNotice(false);"));
                } else {
                    d_->map->runScript(QStringLiteral("javascript:ShowNotice(true);"));
                }
            }
            // The speed box does not wait for the map page, which may never come up.
            showSpeed(p.speedKnots);
        }

        const int percent = graphPercent(f);
        if (d_->accelShown && percent > 0) {
            d_->graph->redrawAt(percent);
            if (d_->positionIndex < int(d_->accelSamples.size())) {
                const AccelSample& s = d_->accelSamples[size_t(d_->positionIndex)];
                d_->graph->showCurrent(accelShownValue(s.x), accelShownValue(s.y),
                                       accelShownValue(s.z));
            } else {
                d_->graph->showCurrent(0, 0, 0);
            }
        }
        return;
    }

    // The channel has ended: show the end on one tick, go on to the next row on the next.
    if (d_->endTicks == 0) {
        setPositionSliders(positionSliderMax());
        ++d_->endTicks;
        return;
    }
    const std::u16string ended = d_->currentKey; // the stop forgets it
    stop(true);
    if (!playNextOfTrip(ended)) next();
}

void CChildView::seekTo(int pos) {
    if (!recordingLoaded()) {
        setPositionSliders(0);
        d_->graph->redrawAt(0);
        return;
    }
    const int max = positionSliderMax();
    // Past either end of a recording of a trip: on into the recording there.
    if ((pos < 0 || pos > max) && seekInTrip(tripSecondsOf(pos))) return;
    pos = std::clamp(pos, 0, max);
    setPositionSliders(pos);
    const double x = max > 0 ? double(pos) / max : 0.0;
    d_->graph->redrawAt(int(x * 100));
    if (d_->frontPlayer) player::PlayerSeekFraction(x, d_->frontPlayer);
    // A rear placed for the next recording waits for the front there.
    if (d_->rearPlayer && !d_->playOn.rearPlaced) {
        const std::int64_t t =
            d_->frontPlayer ? std::int64_t(x * double(player::PlayerGetDuration(d_->frontPlayer)))
                            : 0;
        player::PlayerSeekTime(d_->rearPlayer, t);
    }
    d_->refreshCounter = 3;
}

void CChildView::showSpeed(double knots) {
    const QString t = speedText(knots, d_->speedUnit);
    if (d_->speedValue) d_->speedValue->SetText(t);
    d_->control->setSpeedText(t);
}

} // namespace kv::app
