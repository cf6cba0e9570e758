// Playing a trip on within the same players: the rest of the trip is queued in the front and
// rear players as soon as a recording opens, and once the next one's first picture is shown the
// view makes it current without opening anything again. A recording of the trip without a rear
// file plays the front alone; the rear is opened again, placed where the next recording starts,
// and waits for the front there. A recording the players cannot play on in (another picture
// size or codec) is passed over by them: the view then opens it as it opens a row.
#include "app/childview.h"
#include "app/childview_state.h"

#include "metadata/byte_source.h"
#include "player/player.h"
#include "settings/preferences.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace kv::app {

namespace {
// The file of a channel of a recording, when it is a regular file we may read.
std::optional<std::string> playableFile(const DataDirStruct& catalogue, const std::u16string& key,
                                        int channel) {
    const auto path = catalogue.path(key, channel);
    if (!path || !isReadableRegularFile(*path)) return std::nullopt;
    return path;
}
} // namespace

std::vector<std::pair<std::u16string, std::string>> CChildView::playableRest() {
    // What cannot play is left to the end of the one before, which opens it and says why.
    std::vector<std::pair<std::u16string, std::string>> rest;
    for (const std::u16string& next : restOfTrip(d_->currentKey)) {
        const auto front = playableFile(d_->catalogue, next, kFrontChannel);
        if (!front) break;
        d_->catalogue.readMetadata(next);
        if (d_->catalogue.frameCount(next, kFrontChannel) <= 0) break;
        rest.emplace_back(next, *front);
    }
    return rest;
}

std::vector<std::string> CChildView::rearsAfter(const std::u16string& key) {
    const PlayOnState& on = d_->playOn;
    std::vector<std::string> rears;
    if (d_->channelCount != 2) return rears;
    auto from = std::find(on.queued.begin(), on.queued.end(), key);
    if (from == on.queued.end() && key != d_->currentKey) return rears;
    from = from == on.queued.end() ? on.queued.begin() : from + 1;
    for (auto it = from; it != on.queued.end(); ++it) {
        const auto rear = playableFile(d_->catalogue, *it, kRearChannel);
        if (!rear) break;
        rears.push_back(*rear);
    }
    return rears;
}

void CChildView::startPlayOn() {
    d_->playOn = {};
    if (d_->rearPlayer) d_->playOn.rearKeys.push_back(d_->currentKey);
    queuePlayOn();
}

void CChildView::queueRears() {
    PlayOnState& on = d_->playOn;
    if (!d_->rearPlayer || on.rearKeys.empty()) return;
    // The rears that follow on from the last one the rear player has, while there are.
    const std::vector<std::string> rears = rearsAfter(on.rearKeys.back());
    auto key = std::find(on.queued.begin(), on.queued.end(), on.rearKeys.back());
    key = key == on.queued.end() ? on.queued.begin() : key + 1;
    for (const std::string& rear : rears) {
        if (!player::PlayerQueueNext(d_->rearPlayer, rear, player::kFollowOn)) return;
        on.rearKeys.push_back(*key++);
    }
}

void CChildView::queuePlayOn() {
    PlayOnState& on = d_->playOn;
    if (!d_->frontPlayer || d_->currentKey.empty()) return;
    if (!on.tripQueued) {
        on.tripQueued = true;
        // All of it at once: a short recording is read to its end before it shows.
        for (const auto& [next, front] : playableRest()) {
            if (!player::PlayerQueueNext(d_->frontPlayer, front, player::kFollowOn)) break;
            on.queued.push_back(next);
        }
        queueRears();
    }
    // No rear for the recording playing: the next one's rear waits where that one starts, once
    // the front knows where its pictures end.
    if (d_->rearPlayer || d_->channelCount != 2 || on.queued.empty()) return;
    const auto rear = playableFile(d_->catalogue, on.queued.front(), kRearChannel);
    const std::int64_t end = player::PlayerGetPictureEnd(d_->frontPlayer);
    if (!rear || end <= 0) return;
    player::RearSyncOffset = kv::readRearOffset();
    d_->rearPlayer =
        player::PlayerOpenPathAt(*rear, 1, player::PlayerInputStart(d_->frontPlayer) + end);
    if (!d_->rearPlayer) return;
    player::PlayerSetDisplayOn(d_->rearPlayer, 1);
    on.rearKeys = {on.queued.front()};
    on.rearPlaced = true;
    queueRears();
    // It plays as the front does.
    if (d_->stopped) {
        player::PlayerPause(d_->rearPlayer);
    } else if (d_->speedCode != 1) {
        player::PlayerSetSpeed(d_->speedCode > 0 ? 1 : 0, d_->rearPlayer, std::abs(d_->speedCode));
    }
}

void CChildView::closeRearPlayer() {
    if (!d_->rearPlayer) return;
    player::PlayerClose(d_->rearPlayer);
    d_->rearPlayer = nullptr;
    d_->video[1].clearPicture();
    d_->playOn.rearKeys.clear();
    d_->playOn.rearPlaced = false;
    d_->rearReference.clear();
    if (d_->enlargedView == 1) setEnlarged(false, 1);
}

bool CChildView::rearLost() const {
    const PlayOnState& on = d_->playOn;
    if (!d_->rearPlayer || on.rearPlaced || !d_->frontPlayer) return false;
    // Ended while the front plays on (the rear's next file could not follow, or there is none).
    if (player::PlayerGetPosition(d_->rearPlayer) < 0 &&
        player::PlayerGetPosition(d_->frontPlayer) >= 0)
        return true;
    // Playing a recording ahead of the front's (beyond the next one, which the rear may show a
    // picture earlier at the join): it passed one over.
    const std::string shown = player::PlayerShownPath(d_->rearPlayer);
    return on.queued.size() > 1 &&
           std::any_of(on.queued.begin() + 1, on.queued.end(), [&](const std::u16string& key) {
               return d_->catalogue.path(key, kRearChannel) == shown;
           });
}

bool CChildView::followPlayOn() {
    const bool switched = switchPlayOn();
    if (rearLost()) {
        closeRearPlayer(); // the front alone; the next recording picks it up again
        queuePlayOn();
    }
    return switched;
}

bool CChildView::switchPlayOn() {
    PlayOnState& on = d_->playOn;
    if (!d_->frontPlayer || on.queued.empty()) return false;
    const int shown = player::PlayerInputsShown(d_->frontPlayer);
    if (shown <= on.frontShown) return false;
    // More than one may have shown since the last tick (recordings shorter than a tick).
    const std::size_t switches = std::size_t(shown - on.frontShown);
    on.frontShown = shown;
    const std::string path = player::PlayerShownPath(d_->frontPlayer);
    const auto at = std::find_if(on.queued.begin(), on.queued.end(), [&](const std::u16string& k) {
        return d_->catalogue.path(k, kFrontChannel) == path;
    });
    if (at == on.queued.end()) return false;
    const std::size_t index = std::size_t(at - on.queued.begin());
    if (index >= switches) {
        // The players passed the one before it over: that one opens as a row does, and the trip
        // goes on from it.
        const int row = rowOfKey(on.queued[index - 1]);
        stop(true);
        openNeighbour(row);
        return true;
    }
    const std::u16string key = *at;
    on.queued.erase(on.queued.begin(), at + 1);
    if (const auto r = std::find(on.rearKeys.begin(), on.rearKeys.end(), key);
        d_->rearPlayer && r != on.rearKeys.end()) {
        on.rearKeys.erase(on.rearKeys.begin(), r); // it switches with the front by itself
        on.rearPlaced = false;
    } else {
        closeRearPlayer(); // no rear for this stretch
    }

    showSpeed(-1);
    clearClipMarks(true); // as when another recording of the trip opens
    showRecording(key, d_->catalogue.frameCount(key, kFrontChannel));
    if (const auto front = d_->catalogue.path(key, kFrontChannel))
        d_->frontReference = QFile::decodeName(QByteArray::fromStdString(*front));
    if (d_->rearPlayer)
        if (const auto rear = d_->catalogue.path(key, kRearChannel))
            d_->rearReference = QFile::decodeName(QByteArray::fromStdString(*rear));
    recordingBecameCurrent(key, rowOfKey(key));
    d_->playlist->repaintList();
    queuePlayOn();
    return true;
}

void CChildView::checkPlayOn() {
    PlayOnState& on = d_->playOn;
    if (on.queued.empty() || !d_->frontPlayer) return;
    const auto rest = playableRest();
    if (rest.size() == on.queued.size() &&
        std::equal(rest.begin(), rest.end(), on.queued.begin(),
                   [](const auto& r, const std::u16string& key) { return r.first == key; }))
        return;
    // The list no longer holds what was queued: the trip as it now stands takes its place, in
    // one step; a rear placed for the next one goes.
    std::vector<std::string> fronts;
    on.queued.clear();
    for (const auto& [key, front] : rest) {
        fronts.push_back(front);
        on.queued.push_back(key);
    }
    player::PlayerCancelQueued(d_->frontPlayer, fronts);
    if (on.rearPlaced) {
        closeRearPlayer();
    } else if (d_->rearPlayer) {
        const std::vector<std::string> rears = rearsAfter(d_->currentKey);
        player::PlayerCancelQueued(d_->rearPlayer, rears);
        on.rearKeys = {d_->currentKey};
        on.rearKeys.insert(on.rearKeys.end(), on.queued.begin(),
                           on.queued.begin() + long(rears.size()));
    }
    queuePlayOn();
}

} // namespace kv::app
