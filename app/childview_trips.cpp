// Trips in the main view: at the end of a recording of a trip its next recording plays on.
#include "app/childview.h"
#include "app/childview_state.h"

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

void CChildView::toggleTripView() {
    const bool on = !d_->playlist->showsTrips();
    d_->playlist->showTrips(on);
    // A preference that cannot be written leaves the list as chosen for this run.
    writePlaylistByTrip(on);
}

} // namespace kv::app
