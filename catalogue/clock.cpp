// Camera clock to UTC, and the camera clock measured against its GPS fixes.
#include "catalogue/clock.h"

#include "catalogue/trips.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace kv {

namespace {

constexpr int kZoneKeyUtc = 12; // "Time zone" value of UTC; each step is one hour
constexpr int kZoneKeyMax = 24;

} // namespace

// The value is hours plus 12, so "21" gives (21 - 12) * 3600 = 32400 seconds, nine hours ahead of
// UTC.
std::optional<int> cameraUtcOffset(const IniRecords& settings) {
    const std::string value = ini::getValue("Time zone", "", settings);
    int zone = -1;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), zone);
    // from_chars skips no leading space or plus sign, so such a value is refused, while text after
    // the digits is ignored. A minus sign parses and falls to the range check.
    if (r.ec != std::errc() || r.ptr == value.data() || zone < 0 || zone > kZoneKeyMax)
        return std::nullopt;
    return (zone - kZoneKeyUtc) * 3600;
}

std::optional<int> cardUtcOffset(const std::string& recordingPath) {
    const std::string root = cardRootOf(recordingPath);
    IniRecords settings;
    // The empty root is tested first because cardSettingsPath would turn it into a file directly
    // under "/".
    if (root.empty() || !ini::load(cardSettingsPath(root), settings)) return std::nullopt;
    return cameraUtcOffset(settings);
}

std::optional<int> commonCardUtcOffset(const std::vector<std::string>& recordingPaths) {
    std::optional<int> common;
    for (const std::string& path : recordingPaths) {
        const std::optional<int> zone = cardUtcOffset(path);
        // The first path has nothing to compare with and sets the common offset; from then on one
        // differing or unknown offset ends the loop.
        if (!zone || (common && *common != *zone)) return std::nullopt;
        common = zone;
    }
    return common;
}

std::int64_t cameraClockToUtcMs(std::int64_t clockSeconds, std::optional<int> utcOffsetSeconds) {
    if (utcOffsetSeconds) return (clockSeconds - *utcOffsetSeconds) * 1000;
    // The count is the clock's fields as if UTC: break it down so, and let mktime read the
    // fields in the system's zone.
    const std::time_t asUtc = std::time_t(clockSeconds);
    std::tm fields{};
    if (!gmtime_r(&asUtc, &fields)) return clockSeconds * 1000;
    // gmtime_r leaves this at 0, which would make mktime read a summer date as standard time; -1
    // lets it look up the rule for that date.
    fields.tm_isdst = -1;
    const std::time_t utc = std::mktime(&fields);
    return utc == std::time_t(-1) ? clockSeconds * 1000 : std::int64_t(utc) * 1000;
}

UtcSpan recordingUtcSpan(const RecordingName& name, double durationSeconds,
                         std::optional<int> utcOffsetSeconds) {
    UtcSpan span;
    span.zone = utcOffsetSeconds ? ClockZone::Camera : ClockZone::System;
    span.startMs = cameraClockToUtcMs(
        recordingStart(name.year, name.month, name.day, name.hour, name.minute, name.second),
        utcOffsetSeconds);
    // A NaN, infinite or negative length becomes 0, and the cap keeps the conversion to an integer
    // in range.
    const double lengthMs = std::isfinite(durationSeconds) && durationSeconds > 0
                                ? std::min(durationSeconds * 1000, 1e12)
                                : 0;
    span.endMs = span.startMs + std::int64_t(lengthMs);
    return span;
}

std::optional<std::int64_t> clockOffsetMs(const UtcSpan& span, int frameCount,
                                          const std::vector<ExportPoint>& fixes) {
    if (frameCount <= 0) return std::nullopt;
    // A span of 60000 ms over 1800 frames puts frame 900 at 30000 ms. A span of no length puts
    // every fix at the start.
    const double msPerFrame = double(span.endMs - span.startMs) / frameCount;
    std::vector<std::int64_t> offsets;
    for (const ExportPoint& p : fixes)
        if (p.hasTime && p.index >= 0)
            offsets.push_back(p.timeMs - span.startMs - std::llround(p.index * msPerFrame));
    if (offsets.empty()) return std::nullopt;
    // With an even count this is the upper of the two middle values: of 100, 200, 300 and 5000 it
    // gives 300, so one stray fix hardly matters.
    const auto middle = offsets.begin() + std::ptrdiff_t(offsets.size() / 2);
    std::nth_element(offsets.begin(), middle, offsets.end());
    return *middle;
}

} // namespace kv
