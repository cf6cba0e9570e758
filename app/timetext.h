// Times the view shows beside the position slider: the playing time and the recording's own
// clock, from its name or from its GPS sentences.
#pragma once

#include <QDateTime>
#include <QString>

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

} // namespace kv::app
