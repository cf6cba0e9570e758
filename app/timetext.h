// Times the view shows beside the position slider: the playing time and the recording's two
// clocks, the camera's from its name and GPS time from its sentences, each saying whose it is.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::app {

// "m:ss", or "h:mm:ss" when withHours; seconds are truncated, a negative or non-finite
// value counts as 0.
QString clockText(double seconds, bool withHours);
// "elapsed / total", both with hours once the total reaches an hour.
QString playingTimeText(double elapsedSeconds, double totalSeconds);
// The UTC moment of a $GPRMC sentence (time hhmmss[.ss] in field 1, date ddmmyy in field 9);
// invalid when either is missing or not a real date and time.
QDateTime sentenceTime(std::string_view sentence);

// Texts that say whose clock a time is.
namespace clocktext {
inline constexpr unsigned Camera = 520, Gps = 521, ZoneUnknown = 522;
}
using TextOf = std::function<QString(unsigned)>;

// The zone GPS times are shown in: the IANA zone named when the system knows it, else the
// system's own.
QTimeZone userTimeZone(const std::string& ianaName);
// The camera clock's reading (its fields carried as UTC) labelled as the camera's, and as
// "zone unknown" when its card does not say the camera's time zone (the system's is then taken
// for it): "Camera 2026-01-15 09:30:12". withDate false leaves the date out.
QString cameraClockText(const QDateTime& reading, bool zoneKnown, bool withDate,
                        const TextOf& text);
// A fix's UTC time in the user's zone, labelled as GPS time with the zone's abbreviation:
// "GPS 08:30:12 CET".
QString gpsClockText(const QDateTime& utc, const QTimeZone& zone, bool withDate,
                     const TextOf& text);

} // namespace kv::app
