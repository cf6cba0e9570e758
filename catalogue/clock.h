// The two clocks of a recording: the camera's, which names the file in its own time zone, and
// GPS time (UTC) in its fixes. Turns the first into UTC and measures it against the second.
#pragma once

#include "catalogue/data_dir.h"
#include "catalogue/ini.h"
#include "metadata/track_export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// Which time zone turned a camera-clock time into UTC.
enum class ClockZone {
    Camera, // the camera's own setting, from its card's settings file
    System, // none known (a lone file, a card without the setting): the system's (TZ)
};

// The camera's offset from UTC in seconds from its settings ("Time zone": hours + 12, 0-24);
// none when the key is missing, not a number or out of range.
std::optional<int> cameraUtcOffset(const IniRecords& settings);
// The same read from the settings file of the card the recording at path lies on; none for a
// file on no card or a card whose settings do not say.
std::optional<int> cardUtcOffset(const std::string& recordingPath);
// The one time zone of several recordings' cameras: none when one of them does not say or two
// differ (or there are none).
std::optional<int> commonCardUtcOffset(const std::vector<std::string>& recordingPaths);

// A recording's stretch of time in UTC.
struct UtcSpan {
    std::int64_t startMs = 0; // milliseconds since 1970-01-01 UTC
    std::int64_t endMs = 0;
    ClockZone zone = ClockZone::System;
};

// The UTC time (ms) of a camera-clock time given as seconds on the plain count recordingStart
// makes: less the camera's offset when known, else read in the system's time zone (its rules
// for that date, summer time included; a time a change skips or repeats as mktime takes it).
std::int64_t cameraClockToUtcMs(std::int64_t clockSeconds, std::optional<int> utcOffsetSeconds);

// The UTC span of a recording from its name's camera-clock time and its length.
UtcSpan recordingUtcSpan(const RecordingName& name, double durationSeconds,
                         std::optional<int> utcOffsetSeconds);

// How far GPS time is ahead of the camera clock, in milliseconds: each timed fix's time against
// the span's start plus its front frame's moment (index * duration / frameCount), the median
// of those. None without a timed fix from the recording or without frames. Add it to a time
// from the camera clock to get the true UTC.
std::optional<std::int64_t> clockOffsetMs(const UtcSpan& span, int frameCount,
                                          const std::vector<ExportPoint>& fixes);

} // namespace kv
