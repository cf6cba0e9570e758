// Trips in the main view: at the end of a recording of a trip its next recording plays on; the
// map shows the trip's whole route and opens the recording under a click.
#include "app/childview.h"
#include "app/childview_state.h"

#include "app/trackdata.h"
#include "settings/preferences.h"

namespace kv::app {

bool CChildView::playNextOfTrip(const std::u16string& key) {
    if (key.empty()) return false;
    const Trip trip = d_->catalogue.tripOf(key, readTripGap());
    const int at = trip.indexOf(key);
    if (at < 0) return false;
    // The next recording that is not a repeat of a stretch played already, when it is listed.
    for (std::size_t i = std::size_t(at) + 1; i < trip.recordings.size(); ++i) {
        if (trip.recordings[i].repeat) continue;
        const int row = rowOfKey(trip.recordings[i].key);
        if (row < 0) return false;
        openNeighbour(row);
        return true;
    }
    return false;
}

void CChildView::loadTripRoute(const std::u16string& key) {
    d_->routeKeys.clear();
    d_->routeStretch = -1;
    const std::vector<QString> ownTimes = trackClockTexts();
    const Trip trip = d_->catalogue.tripOf(key, readTripGap());
    // The trip's stretches as it plays through: repeats left out, save the recording shown.
    std::vector<std::u16string> keys;
    for (const TripRecording& r : trip.recordings)
        if (!r.repeat || r.key == key) keys.push_back(r.key);
    if (keys.size() < 2) {
        d_->pendingPath = trackPathText(d_->trackPoints, ownTimes);
        return;
    }
    std::vector<RouteStretch> stretches;
    stretches.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            d_->routeStretch = int(i);
            stretches.push_back({d_->trackPoints, ownTimes});
            continue;
        }
        // Another recording's track is walked when it was not yet.
        const CatalogueEntry* e = d_->catalogue.entry(keys[i]);
        if (e && e->front.gpsDataSize == 0 && e->front.sensorDataSize == 0)
            d_->catalogue.readMetadata(keys[i]);
        stretches.push_back({d_->catalogue.trackPoints(keys[i]), {}});
    }
    d_->routeKeys = std::move(keys);
    d_->pendingPath = routePathText(stretches);
}

void CChildView::openRoutePoint(int stretch, int index) {
    if (stretch < 0 || std::size_t(stretch) >= d_->routeKeys.size() || index < 0) return;
    if (stretch != d_->routeStretch) {
        const int row = rowOfKey(d_->routeKeys[std::size_t(stretch)]);
        if (row < 0 || !openRow(row)) return;
    }
    seekTo(index);
}

void CChildView::toggleTripView() {
    const bool on = !d_->playlist->showsTrips();
    d_->playlist->showTrips(on);
    // A preference that cannot be written leaves the list as chosen for this run.
    writePlaylistByTrip(on);
}

} // namespace kv::app
