// Trips: the camera cuts a drive (or a spell of parking) into one-minute recordings; a trip is
// the run of recordings of one kind that follow each other without a break.
#pragma once

#include "metadata/recording.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// What the camera was doing: driving (normal and event recordings) or parked (parking, motion
// and the events of parking). Recordings of different kinds never share a trip.
enum class TripKind { Driving, Parking };

// The longest break, in seconds, from one recording's end to the next one's start that still
// keeps them in one trip. The camera closes one file and opens the next within about a second;
// names are to the second and lengths a frame or two short or long, so 5 s joins every cut of a
// running camera, while a stop with the engine off (the camera off or gone to parking) lasts
// longer and starts a new trip.
inline constexpr double kDefaultTripGapSeconds = 5.0;

// One recording as trip building sees it.
struct TripRecording {
    std::u16string key;                // catalogue key
    TripKind kind = TripKind::Driving; //
    std::int64_t start = 0;            // seconds: the name's date and time (see recordingStart)
    double duration = -1;              // seconds; negative when the file gives none
    bool rear = true;                  // whether a rear file is there
    // Set by buildTrips: it starts well inside the stretch the recordings before it cover (or at
    // the same second as the one before it), as an event the camera copied out of the drive does.
    // Its stretch is already there: it is left out of the trip's figures and of playing the trip
    // through.
    bool repeat = false;
};

// How far a recording may start before the end reached so far and still follow on rather than
// repeat: names are to the second, lengths a frame or so off.
inline constexpr double kTripOverlapSlackSeconds = 2.0;

// A break inside a trip: the recordings after and after + 1 do not touch.
struct TripGap {
    std::size_t after = 0; // index into Trip::recordings
    double seconds = 0;    // from the end of one to the start of the next, above 0
};

// An event mark of a trip: a sample of one of its recordings (metadata/event_marks.h).
struct TripMark {
    std::size_t recording = 0; // index into Trip::recordings
    int sample = 0;            // front frame of that recording
};

struct Trip {
    TripKind kind = TripKind::Driving;
    std::vector<TripRecording> recordings; // by start time; never empty
    std::int64_t start = 0;                // the first recording's start
    // The latest end of its recordings that are not repeats; a recording of no length ends at
    // its start.
    double end = 0;
    std::vector<TripGap> gaps; // in order
    // Filled by readTripStats; zero and empty until then.
    bool statsRead = false;
    double distanceMetres = 0; // along the valid fixes, across the joins of its recordings
    double topSpeedKnots = 0;  // the highest speed of a valid fix
    std::vector<TripMark> marks;

    double duration() const { return end - double(start); }
    // The index of the recording with this key, or -1.
    int indexOf(const std::u16string& key) const;
};

// Seconds of a name's date and time on a plain count that ignores time zones (a month or day 0,
// which names may hold, counts as the first).
std::int64_t recordingStart(int year, int month, int day, int hour, int minute, int second);

// The kind of a recording by its folder's name ("Parking" and "ParkingEvent" on a card are
// parking) and, in any other folder, by its mode (parking and motion are parking).
TripKind tripKindOf(int mode, std::string_view folderName);

// Builds the trips of a set of recordings in any order: sorted by start (then key), each kind on
// its own, a recording joins the trip before it while it starts at most maxGapSeconds after that
// trip's end (or before it: an event the camera copied out of the drive overlaps it). A repeat
// moves neither the trip's end nor its gaps on. A recording of unknown length joins by its start
// but ends its trip, as where it ends is not known (a repeat's end does not matter). The trips
// come by start (then kind).
std::vector<Trip> buildTrips(std::vector<TripRecording> recordings,
                             double maxGapSeconds = kDefaultTripGapSeconds);

// What readTripStats asks for each recording, by index: its track and its event marks (front
// frames). Answering false leaves that recording out of the figures.
using TripRecordingReader =
    std::function<bool(std::size_t index, std::vector<TrackPoint>& track, std::vector<int>& marks)>;
// Fills the trip's distance, top speed and marks from its recordings; repeats are not read.
void readTripStats(Trip& trip, const TripRecordingReader& read);

// Metres between two fixes on the globe (haversine, mean Earth radius).
double distanceMetres(const TrackPoint& a, const TrackPoint& b);

} // namespace kv
