// Trip building: recordings grouped by kind and by the breaks between them.
#include "catalogue/trips.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv {

int Trip::indexOf(const std::u16string& key) const {
    for (std::size_t i = 0; i < recordings.size(); ++i)
        if (recordings[i].key == key) return int(i);
    return -1;
}

std::int64_t recordingStart(int year, int month, int day, int hour, int minute, int second) {
    // Days from the civil date (proleptic Gregorian), the usual era-based count.
    const int m = std::clamp(month, 1, 12);
    const std::int64_t d = std::max(day, 1);
    const std::int64_t y = std::int64_t(year) - (m <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 + second;
}

TripKind tripKindOf(int mode, std::string_view folderName) {
    if (folderName == "Parking" || folderName == "ParkingEvent") return TripKind::Parking;
    if (folderName == "Blackbox" || folderName == "Event") return TripKind::Driving;
    return mode == 5 || mode == 6 ? TripKind::Parking : TripKind::Driving;
}

std::vector<Trip> buildTrips(std::vector<TripRecording> recordings, double maxGapSeconds) {
    std::sort(recordings.begin(), recordings.end(),
              [](const TripRecording& a, const TripRecording& b) {
                  return a.start != b.start ? a.start < b.start : a.key < b.key;
              });
    std::vector<Trip> trips;
    // The trip of each kind that a recording may still join: an index into trips, or -1.
    long open[2] = {-1, -1};
    for (TripRecording& r : recordings) {
        long& current = open[r.kind == TripKind::Driving ? 0 : 1];
        const bool known = r.duration >= 0 && std::isfinite(r.duration);
        const double end = double(r.start) + (known ? r.duration : 0);
        if (current >= 0) {
            Trip& t = trips[std::size_t(current)];
            const double gap = double(r.start) - t.end;
            if (gap <= maxGapSeconds) {
                r.repeat = gap < -kTripOverlapSlackSeconds || r.start == t.recordings.back().start;
                // A repeat's stretch is already covered: it moves nothing on, so an event copy
                // that runs on past the start of the next recording does not make that a repeat.
                if (!r.repeat) {
                    if (gap > 0) t.gaps.push_back({t.recordings.size() - 1, gap});
                    t.end = std::max(t.end, end);
                    if (!known) current = -1;
                }
                t.recordings.push_back(std::move(r));
                continue;
            }
        }
        Trip t;
        t.kind = r.kind;
        t.start = r.start;
        t.end = end;
        t.recordings.push_back(std::move(r));
        trips.push_back(std::move(t));
        current = known ? long(trips.size() - 1) : -1;
    }
    // Built in start order already: each trip was made at its first recording.
    return trips;
}

double distanceMetres(const TrackPoint& a, const TrackPoint& b) {
    constexpr double kEarthRadius = 6371008.8; // mean radius, metres
    constexpr double kRad = std::numbers::pi / 180.0;
    const double dLat = (b.latitude - a.latitude) * kRad;
    const double dLon = (b.longitude - a.longitude) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.latitude * kRad) * std::cos(b.latitude * kRad) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

void readTripStats(Trip& trip, const TripRecordingReader& read) {
    trip.distanceMetres = 0;
    trip.topSpeedKnots = 0;
    trip.marks.clear();
    const TrackPoint* last = nullptr;
    TrackPoint lastFix;
    std::vector<TrackPoint> track;
    std::vector<int> marks;
    for (std::size_t i = 0; i < trip.recordings.size(); ++i) {
        track.clear();
        marks.clear();
        if (trip.recordings[i].repeat || !read(i, track, marks)) continue;
        for (const TrackPoint& p : track) {
            if (!p.isValidFix()) continue;
            if (last) trip.distanceMetres += distanceMetres(*last, p);
            trip.topSpeedKnots = std::max(trip.topSpeedKnots, p.speedKnots);
            lastFix = p;
            last = &lastFix;
        }
        for (int m : marks)
            trip.marks.push_back({i, m});
    }
    trip.statsRead = true;
}

} // namespace kv
