// The GPS track of recordings written for map programs: GPX 1.1, KML and CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// One valid fix as exported. Times are UTC, as the sentence gives them.
struct ExportPoint {
    double latitude = 0;     // degrees, negative south
    double longitude = 0;    // degrees, negative west
    double speedKnots = 0;   // speed over ground
    double course = 0;       // degrees
    std::int64_t timeMs = 0; // milliseconds since 1970-01-01 UTC; meaningful when hasTime
    bool hasTime = false;    // the sentence's time and date fields were readable
    std::int32_t index = -1; // its record in the recording's payload (the front frame); -1 when
                             // it came from elsewhere (an imported track)
};

enum class TrackFormat { Gpx, Kml, Csv };

// The valid fixes of one "GPSR" payload in record order; void fixes are left out.
std::vector<ExportPoint> exportPoints(const std::uint8_t* payload, std::size_t size);

// Several recordings' points merged in time order with repeated points (same time and
// position, as when the front and rear files carry the same fixes) kept once. A point
// without a time stays after the point that preceded it in its own recording.
std::vector<ExportPoint> mergeTracks(const std::vector<std::vector<ExportPoint>>& tracks);

// The document in the given format; name labels the track in GPX and KML (any bytes: what
// is not UTF-8 is replaced). localOffsetSeconds: the camera's time zone (ahead of UTC) where it
// is known; CSV then writes it beside each UTC time as a local_offset column ("+01:00"), while
// GPX and KML stay in UTC.
std::string writeTrack(const std::vector<ExportPoint>& points, TrackFormat format,
                       const std::string& name,
                       std::optional<int> localOffsetSeconds = std::nullopt);

// An offset from UTC as ISO 8601 writes it: "+01:00", "-05:30", "+00:00".
std::string utcOffsetText(int seconds);

// "2026-03-18T10:00:00.500Z".
std::string isoTime(std::int64_t timeMs);

// The UTC time of an ISO 8601 date and time as GPX and KML write them: "2026-03-18T10:00:00Z",
// a fraction of any length, a zone "Z", "+02:00" or "-0530", none taken as UTC; spaces around
// are allowed. False for anything else, a date alone and a time before 1970 included.
bool parseIsoTime(std::string_view text, std::int64_t& timeMs);

} // namespace kv
