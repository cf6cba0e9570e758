// The main view's handling of one loaded recording: opening a row, the display tick, seeking,
// the speed label.
#include "app/childview.h"

#include "app/msgbox.h"
#include "app/trackdata.h"
#include "metadata/byte_source.h"
#include "platform/registry.h"
#include "player/player.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/stat.h>

namespace kv::app {

namespace {
constexpr int kMaxFileNameBytes = 1023;

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

double readRearOffset() {
    const auto value = platform::RegistryKey().readString("RearCamSync");
    if (!value) return 0.0;
    bool ok = false;
    const double v = QString::fromStdString(*value).trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// Opens one channel's file by its path as the catalogue holds it. Null when the file cannot be
// read or the player does not start.
player::VideoState* openChannel(const std::string& path, int channel, int audioDisabled) {
    if (!isReadableRegularFile(path)) return nullptr;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameBytes =
        slash == std::string::npos ? path.size() : path.size() - slash - 1;
    if (nameBytes > kMaxFileNameBytes) return nullptr; // would not name this file any more
    return player::PlayerOpenPath(path, channel, audioDisabled);
}

} // namespace

bool CChildView::openRow(int row) {
    const std::u16string key = playlist_->rowKey(row);
    if (key.empty()) {
        alert(text(text::CannotPlay));
        return false;
    }

    currentKey_.clear();
    setSpeed(3, false);
    closePlayers(false);
    player::PlayerResetPictureState();

    const auto frontPath = catalogue_.path(key, kFrontChannel);
    if (!frontPath || !pathExists(*frontPath)) {
        alert(text(text::FrontMissing));
        return false;
    }

    catalogue_.readMetadata(key);
    const int frames = catalogue_.frameCount(key, kFrontChannel);
    if (frames <= 0) {
        restoreEnlarged();
        currentRow_ = markedRow_ = -1;
        playlist_->setMarkedRow(-1);
        playlist_->repaintList();
        alert(text(text::CannotPlay));
        // Repair is offered only where the repair worker is part of the build.
        if (repairStarter_ && alert(text(text::AskRepair), 1) == kAnswerYes) {
            repairKey_ = key;
            if (!repairStarter_(repairKey_)) alert(QString::fromLatin1(kRepairThreadErrorText));
        }
        return false;
    }

    setPositionRange(frames);
    setPositionSliders(0);

    // Acceleration samples into the graph.
    accelSamples_.clear();
    const std::span<const std::uint8_t> raw = catalogue_.sensorSamples(key);
    const size_t count = raw.size() / kAccelSampleSize;
    accelSamples_.resize(count);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&accelSamples_[i], raw.data() + i * kAccelSampleSize, sizeof(AccelSample));
    graph_->clear();
    accelShown_ = false;
    if (!accelSamples_.empty()) {
        for (const AccelSample& s : accelSamples_)
            graph_->push(accelGraphValue(s.x), accelGraphValue(s.y), accelGraphValue(s.z));
        graph_->redrawAt(0);
        graph_->showCurrent(0, 0, 0);
        accelShown_ = true;
    }

    // Track texts, sent by the display tick once the page is ready.
    const std::span<const TrackPoint> track = catalogue_.trackPoints(key);
    trackPoints_.assign(track.begin(), track.end());
    pendingPath_.clear();
    pendingMarkers_.clear();
    if (trackPoints_.empty()) {
        mapState_ = 0;
        map_->runScript(QStringLiteral("javascript:ShowNotice(true);"));
    } else {
        pendingPath_ = trackPathText(trackPoints_);
        pendingMarkers_ = trackMarkersText(trackPoints_);
        map_->setFrameCount(frames);
        mapState_ = map_->pageReady();
    }

    // Front channel, heard; rear channel, silent, only when two channels are shown.
    // A front file that exists but cannot be read ends the open without a message.
    if (!isReadableRegularFile(*frontPath)) return false;
    frontPlayer_ = openChannel(*frontPath, 0, 0);
    if (frontPlayer_) player::PlayerSetDisplayOn(frontPlayer_, 1);
    QString rearOpened;
    if (channelCount_ == 2) {
        if (const auto rearPath = catalogue_.path(key, kRearChannel)) {
            if (pathExists(*rearPath)) {
                rearPlayer_ = openChannel(*rearPath, 1, 1);
                if (rearPlayer_) player::PlayerSetDisplayOn(rearPlayer_, 1);
                rearOpened = QFile::decodeName(QByteArray::fromStdString(*rearPath));
            }
        }
    }
    if (!frontPlayer_ && !rearPlayer_) {
        alert(text(text::CannotPlay));
        return false;
    }
    // The repair references: the files of the last playable recording.
    frontReference_ = QFile::decodeName(QByteArray::fromStdString(*frontPath));
    rearReference_ = rearOpened;

    player::RearSyncOffset = frontPlayer_ && rearPlayer_ ? readRearOffset() : 0.0;

    currentRow_ = markedRow_ = row;
    deletedCurrentAt_ = -1;
    playlist_->selectRow(row);
    playlist_->setMarkedRow(row);

    if (enlargedView_ != -1 && !channelPlayer(enlargedView_)) setEnlarged(false, enlargedView_);

    player::audioVolume = volumeSlider_ ? volumeSlider_->GetPos() : 50;
    endTicks_ = 0;
    stopped_ = false;
    currentKey_ = key;

    timers_.setTimer(timer::Display, timer::kDisplayIntervalMs);
    setPlayButtons(true);
    playlist_->repaintList();
    return true;
}

void CChildView::displayTick() {
    if (refreshCounter_ > 2) {
        --refreshCounter_;
        return;
    }
    if (stopped_ && refreshCounter_ <= 0) return;
    player::VideoState* playing = frontPlayer_ ? frontPlayer_ : rearPlayer_;
    if (!playing) return;
    const double f = player::PlayerGetPosition(playing);

    if (f >= 0) {
        positionIndex_ = truncToInt(f * positionSliderMax());
        setPositionSliders(positionIndex_);
        if (playing != frontPlayer_) return;

        if (trackPoints_.empty()) {
            map_->runScript(QStringLiteral("javascript:ShowNotice(true);"));
        } else if (positionIndex_ < int(trackPoints_.size())) {
            if (mapState_ == -1) {
                mapState_ = map_->pageReady();
            } else {
                if (mapState_ == 1 && map_->sendTrack(pendingPath_, pendingMarkers_)) mapState_ = 0;
                const TrackPoint& p = trackPoints_[size_t(positionIndex_)];
                if (p.isValidFix()) {
                    if (map_->moveMarker(p.latitude, p.longitude))
                        map_->runScript(QStringLiteral("javascript:ShowNotice(false);"));
                } else {
                    map_->runScript(QStringLiteral("javascript:ShowNotice(true);"));
                }
                showSpeed(p.speedKnots);
            }
        }

        const int percent = truncToInt(f * 100);
        if (accelShown_ && percent > 0) {
            graph_->redrawAt(percent);
            if (positionIndex_ < int(accelSamples_.size())) {
                const AccelSample& s = accelSamples_[size_t(positionIndex_)];
                graph_->showCurrent(s.x, s.y, s.z);
            } else {
                graph_->showCurrent(0, 0, 0);
            }
        }
        return;
    }

    // The channel has ended: show the end on one tick, go on to the next row on the next.
    if (endTicks_ == 0) {
        setPositionSliders(positionSliderMax());
        ++endTicks_;
        return;
    }
    stop(true);
    next();
}

void CChildView::seekTo(int pos) {
    if (!recordingLoaded()) {
        setPositionSliders(0);
        graph_->redrawAt(0);
        return;
    }
    const int max = positionSliderMax();
    pos = std::clamp(pos, 0, max);
    setPositionSliders(pos);
    const double x = max > 0 ? double(pos) / max : 0.0;
    graph_->redrawAt(int(x * 100));
    if (frontPlayer_) player::PlayerSeekFraction(x, frontPlayer_);
    if (rearPlayer_) {
        const std::int64_t t =
            frontPlayer_ ? std::int64_t(x * double(player::PlayerGetDuration(frontPlayer_))) : 0;
        player::PlayerSeekTime(rearPlayer_, t);
    }
    refreshCounter_ = 3;
}

void CChildView::showSpeed(double knots) {
    const QString t = speedText(knots, speedUnit_);
    if (speedValue_) speedValue_->SetText(t);
    control_->setSpeedText(t);
}

} // namespace kv::app
