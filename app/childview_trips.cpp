// Trips in the main view: at the end of a recording of a trip its next recording plays on; the
// map shows the trip's whole route and opens the recording under a click, and the graph can
// show the whole trip.
#include "app/childview.h"
#include "app/childview_state.h"

#include "app/trackdata.h"
#include "settings/preferences.h"
#include "skin/controls/sliderctrlex.h"

#include <algorithm>
#include <cmath>

namespace kv::app {

// Lists the keys that would play after this one, in the trip's order. An empty key, or one its
// trip does not hold, gives an empty list.
std::vector<std::u16string> CChildView::restOfTrip(const std::u16string& key) const {
    std::vector<std::u16string> rest;
    if (key.empty()) return rest;
    const Trip trip = d_->catalogue.tripOf(key, readTripGap());
    const int at = trip.indexOf(key);
    if (at < 0) return rest;
    // The recordings that are not repeats of a stretch played already, while they are listed.
    for (std::size_t i = std::size_t(at) + 1; i < trip.recordings.size(); ++i) {
        // A repeat is stepped over, while a recording missing from the list ends the walk. From A
        // in the trip A, B (repeat), C, D (not listed), E the result is C alone: E is not reached
        // across the gap.
        if (trip.recordings[i].repeat) continue;
        if (rowOfKey(trip.recordings[i].key) < 0) break;
        rest.push_back(trip.recordings[i].key);
    }
    return rest;
}

// Opens the first recording that restOfTrip gives. False means nothing was opened, so the caller
// can go on with what it does at the end of a recording.
bool CChildView::playNextOfTrip(const std::u16string& key) {
    const std::vector<std::u16string> rest = restOfTrip(key);
    const int row = rest.empty() ? -1 : rowOfKey(rest.front());
    if (row < 0) return false;
    openNeighbour(row);
    return true;
}

// Prepares the map's path text for the recording or its whole trip, and records which key each
// stretch number means. It uses the loaded track points and GPS times, so those must already be
// the ones of this key.
void CChildView::loadTripRoute(const std::u16string& key) {
    d_->routeKeys.clear();
    d_->routeStretch = -1;
    const std::vector<QString> ownTimes = trackClockTexts();
    const Trip trip = d_->catalogue.tripOf(key, readTripGap());
    // The trip's stretches as it plays through: repeats left out, save the recording shown.
    std::vector<std::u16string> keys;
    for (const TripRecording& r : trip.recordings)
        if (!r.repeat || r.key == key) keys.push_back(r.key);
    // With a single stretch the path is the recording's own track. routeKeys stays empty, which
    // tells openRoutePoint and loadTripGraph that there is no trip to act on.
    if (keys.size() < 2) {
        d_->pendingPath = trackPathText(d_->trackPoints, ownTimes);
        return;
    }
    std::vector<RouteStretch> stretches;
    stretches.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The recording shown uses the track already loaded and is the one stretch that carries
        // clock texts; the others get an empty list.
        if (keys[i] == key) {
            d_->routeStretch = int(i);
            stretches.push_back({d_->trackPoints, ownTimes});
            continue;
        }
        // Another recording's track is walked when it was not yet.
        const CatalogueEntry* e = d_->catalogue.entry(keys[i]);
        // Both sizes at zero are taken as metadata not read yet. The reading comes before
        // trackPoints is asked, or that stretch would be drawn from nothing.
        if (e && e->front.gpsDataSize == 0 && e->front.sensorDataSize == 0)
            d_->catalogue.readMetadata(keys[i]);
        stretches.push_back({d_->catalogue.trackPoints(keys[i]), {}});
    }
    // Stored in the order the stretches were built, so a stretch number coming back from the map
    // indexes this list.
    d_->routeKeys = std::move(keys);
    d_->pendingPath = routePathText(stretches);
}

// Goes to a point of the route, opening its recording first if it is not the one shown. The bounds
// check also covers a route without stretches, where routeKeys is empty.
void CChildView::openRoutePoint(int stretch, int index) {
    if (stretch < 0 || std::size_t(stretch) >= d_->routeKeys.size() || index < 0) return;
    if (stretch != d_->routeStretch) {
        const int row = rowOfKey(d_->routeKeys[std::size_t(stretch)]);
        // When the recording is no longer listed or does not open, the seek is dropped; the index
        // would otherwise be applied to the recording still shown.
        if (row < 0 || !openRow(row)) return;
    }
    seekTo(index);
}

// Puts the samples of all the trip's stretches into one graph when that view is chosen. It relies
// on routeKeys and routeStretch, so loadTripRoute has to come first.
void CChildView::loadTripGraph() {
    d_->graphStarts.clear();
    d_->graphTotal = 0;
    const bool offered = !d_->routeKeys.empty();
    // The graph is told in either case, so the choice also goes away when the recording has no
    // trip.
    d_->graph->setTripChoice(offered, d_->graphWholeTrip, [this](bool on) { chooseTripGraph(on); });
    // graphStarts is left empty here, and graphPercent and graphSeekInTrip read that as a graph of
    // one recording.
    if (!offered || !d_->graphWholeTrip) return;
    // The recording shown gives its loaded samples, the others those of their catalogue entry. A
    // key without an entry gives none, and its stretch then has no width.
    const auto samplesOf = [&](std::size_t s) -> std::vector<AccelSample> {
        if (int(s) == d_->routeStretch) return d_->accelSamples;
        std::vector<AccelSample> out;
        if (const CatalogueEntry* e = d_->catalogue.entry(d_->routeKeys[s]))
            for (int i = 0; i < e->front.sampleCount(); ++i)
                out.push_back(e->front.sample(i));
        return out;
    };
    std::vector<std::vector<AccelSample>> stretches;
    std::vector<int> starts;
    int total = 0;
    for (std::size_t s = 0; s < d_->routeKeys.size(); ++s) {
        stretches.push_back(samplesOf(s));
        // Each start is the count of samples before it: stretches of 300, 200 and 400 samples
        // start at 0, 300 and 500, with a total of 900.
        starts.push_back(total);
        total += int(stretches.back().size());
    }
    // With no samples at all the graph is left as it was; this also keeps the divisions by total
    // below from dividing by zero.
    if (total == 0) return;
    d_->graph->clear();
    for (const std::vector<AccelSample>& samples : stretches)
        for (const AccelSample& a : samples)
            d_->graph->push(accelGraphValue(a.x), accelGraphValue(a.y), accelGraphValue(a.z));
    std::vector<double> joins, marks;
    // Joins are fractions of the graph's width, here 300/900 and 500/900. The first start is left
    // out, being the left edge.
    for (std::size_t s = 1; s < starts.size(); ++s)
        joins.push_back(double(starts[s]) / total);
    // Event marks count samples from the start of the recording shown, so its own start is added:
    // mark 30 in the stretch from 300 stands at 330/900.
    const int own = starts[std::size_t(d_->routeStretch)];
    for (int m : d_->eventMarks)
        marks.push_back(double(own + m) / total);
    d_->graph->setBoundaries(joins);
    d_->graph->setMarks(marks);
    // Set together at the end, after the early returns, so a filled graphStarts comes with a total
    // above zero.
    d_->graphStarts = std::move(starts);
    d_->graphTotal = total;
    d_->accelShown = true;
    d_->graph->redrawAt(graphPercent(0));
}

// Turns a fraction of the recording shown into a whole percent of the graph. For a recording alone
// 0.5 gives 50. In a trip of 900 samples whose present stretch runs from 300 to 500, it gives
// sample 400 and so 44.
int CChildView::graphPercent(double f) const {
    if (d_->graphStarts.empty()) return truncToInt(f * 100);
    const std::size_t s = std::size_t(d_->routeStretch);
    // The last stretch has no next start, so it ends at the total.
    const int end = s + 1 < d_->graphStarts.size() ? d_->graphStarts[s + 1] : d_->graphTotal;
    const double sample = d_->graphStarts[s] + f * (end - d_->graphStarts[s]);
    return truncToInt(sample * 100 / d_->graphTotal);
}

// Takes a place in ten-thousandths of the graph's width and seeks there across recordings. False
// means the graph shows one recording and the caller has to seek itself.
bool CChildView::graphSeekInTrip(int place) {
    if (d_->graphStarts.empty()) return false;
    // A place of 5000 in 900 samples is sample 450. The right edge, 10000, would give 900, one
    // past the end, and is held to 899.
    const int sample = std::clamp(int(double(place) / 10000.0 * d_->graphTotal), 0,
                                  std::max(0, d_->graphTotal - 1));
    // The stretch is the last one starting at or before the sample: with starts 0, 300 and 500,
    // sample 450 gives stretch 1, point 150. Where an empty stretch shares its start with the
    // next, this picks the later one, which has the samples.
    const auto after = std::upper_bound(d_->graphStarts.begin(), d_->graphStarts.end(), sample);
    const int stretch = int(after - d_->graphStarts.begin()) - 1;
    openRoutePoint(stretch, sample - d_->graphStarts[std::size_t(stretch)]);
    return true;
}

// Lays the trip out on the sliders, or returns them to a recording alone when the time line is not
// active. The position is taken at the start and set again at the end, since the range changes in
// between.
void CChildView::loadTripTimeline(const Trip& trip, const std::u16string& key) {
    const int pos = positionSliderPos(); // in frames of the recording, laid out as before
    // The test passed along tells which recordings the list still shows.
    d_->timeline =
        tripTimeline(trip, key, [this](const std::u16string& k) { return rowOfKey(k) >= 0; });
    std::vector<std::pair<double, double>> stretches;
    const TripTimeline& line = d_->timeline;
    // Each stretch becomes a pair of fractions of the trip: one from 60 lasting 60 seconds of 240
    // spans 0.25 to 0.5. Without a trip the list stays empty, which clears earlier stretches from
    // the sliders.
    if (line.active())
        for (const TimelineStretch& s : line.stretches)
            stretches.emplace_back(s.from / line.total, (s.from + s.seconds) / line.total);
    setPositionRange(d_->frameMax);
    const std::vector<double> marks = sliderEventMarks();
    if (d_->positionSlider) {
        d_->positionSlider->setStretches(stretches);
        d_->positionSlider->setEventMarks(marks);
        // The clip marks are placed anew, because the same moment lies at another fraction once
        // the slider covers the trip.
        d_->positionSlider->SetMarks(clipMarkOnSlider(0), clipMarkOnSlider(1));
    }
    // The control panel's slider shows the trip the same way; a recording alone as before.
    d_->control->setPositionStretches(stretches, line.active() ? marks : std::vector<double>{});
    setPositionSliders(pos);
}

// Turns a frame of the recording shown into seconds of the trip: frame 900 of 1800 in a stretch
// from 120 lasting 60 gives 150. The frame is not clamped here. Without frames the result is the
// stretch's start, and outside a trip it is 0.
double CChildView::tripSecondsOf(int frame) const {
    const TripTimeline& line = d_->timeline;
    if (!line.active()) return 0;
    const TimelineStretch& s = line.stretches[std::size_t(line.current)];
    const int max = d_->frameMax;
    return s.from + (max > 0 ? double(frame) / max * s.seconds : 0.0);
}

// The slider's step for a frame: the frame itself for a recording alone, otherwise the trip's time
// in steps. seekToStep goes the other way, so both must use the same steps per second.
int CChildView::sliderStepOf(int frame) const {
    if (!d_->timeline.active()) return frame;
    return int(
        std::lround(tripSecondsOf(std::clamp(frame, 0, d_->frameMax)) * kTimelineStepsPerSecond));
}

// Places a fraction of the recording shown on the slider: 0.5 in a stretch from 60 lasting 60 of
// 240 seconds becomes 0.375. A negative value means unset and passes through unchanged, so an
// unset mark does not turn into a place in the trip.
double CChildView::sliderFraction(double recordingFraction) const {
    const TripTimeline& line = d_->timeline;
    if (!line.active() || recordingFraction < 0) return recordingFraction;
    const TimelineStretch& s = line.stretches[std::size_t(line.current)];
    return (s.from + recordingFraction * s.seconds) / line.total;
}

// Outside a trip seekInTrip declines and the step is a frame number already.
void CChildView::seekToStep(int step) {
    if (!seekInTrip(double(step) / kTimelineStepsPerSecond)) seekTo(step);
}

// Seeks to a second of the trip, opening another recording when the time falls there. False is
// returned just where there is no trip; a failed opening still returns true, so that seekToStep
// does not take the trip's step for a frame.
bool CChildView::seekInTrip(double seconds) {
    if (!d_->timeline.active()) return false;
    const auto [stretch, into] = d_->timeline.locate(seconds);
    // Copied: opening another recording lays the time line out again.
    const TimelineStretch target = d_->timeline.stretches[std::size_t(stretch)];
    if (stretch != d_->timeline.current) {
        // The recording there plays as this one did: paused, or at its speed.
        const bool paused = d_->stopped;
        const int speed = d_->speedSlider ? d_->speedSlider->getPos() : -1;
        const int row = rowOfKey(target.key);
        if (row < 0 || !openRow(row)) return true;
        // The speed is set only where it differs after opening; a paused recording is paused again
        // instead.
        if (paused)
            pause();
        else if (d_->speedSlider && speed != d_->speedSlider->getPos())
            setSpeed(speed, true);
    }
    // Read after the opening, so it is the range of the recording now shown. 30 seconds into a
    // stretch of 60 with a maximum of 1800 seeks to 900, and the clamp keeps rounding within the
    // range.
    const int max = positionSliderMax();
    seekTo(std::clamp(int(std::lround(into / target.seconds * max)), 0, max));
    return true;
}

// The new state is derived from what the list shows, not from the stored preference, so it flips
// correctly even if an earlier write failed.
void CChildView::toggleTripView() {
    const bool on = !d_->playlist->showsTrips();
    d_->playlist->showTrips(on);
    // A preference that cannot be written leaves the list as chosen for this run.
    writePlaylistByTrip(on);
}

} // namespace kv::app
