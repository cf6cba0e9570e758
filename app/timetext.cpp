// Playing time and the texts of the recording's clocks.
#include "app/timetext.h"

#include <cmath>
#include <vector>

namespace kv::app {

// Turns seconds, GPS sentence fields and date-times into the texts shown beside the slider. Plain
// durations go through clockText, which playingTimeText calls for both of its halves. sentenceTime
// reports bad input as an invalid QDateTime, and both clock texts answer an invalid time with an
// empty string, so a failed parse ends as no label. The wording comes from the caller's text
// function, whose strings take the time as their %1.
QString clockText(double seconds, bool withHours) {
    // Converting NaN or infinity to an integer is undefined, so finiteness is tested before the
    // cast.
    const long long s = std::isfinite(seconds) && seconds > 0 ? (long long)seconds : 0;
    if (withHours)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    // Minutes run on past 59 here: 3725 seconds give "62:05", with hours "1:02:05".
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString playingTimeText(double elapsedSeconds, double totalSeconds) {
    // The total alone decides, so both halves have the same form: "0:01:05 / 1:00:00".
    const bool hours = std::isfinite(totalSeconds) && totalSeconds >= 3600;
    return clockText(elapsedSeconds, hours) + QStringLiteral(" / ") +
           clockText(totalSeconds, hours);
}

namespace {
// The digits of text[from, from + n) as a number; -1 when any is not a digit.
int digits(std::string_view text, std::size_t from, std::size_t n) {
    // A field too short for its digits counts as unreadable instead of being read past its end.
    if (from + n > text.size()) return -1;
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}
} // namespace

QDateTime sentenceTime(std::string_view sentence) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Splitting stops after field 9. When no comma follows the date, a checksum stays attached to
    // it and the length test below refuses the sentence.
    while (fields.size() < 10) {
        const std::size_t comma = sentence.find(',', start);
        fields.push_back(sentence.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 10) return {};
    const std::string_view time = fields[1], date = fields[9];
    // Just the first six characters count, so "123519.00" gives 12, 35 and 19.
    const int h = digits(time, 0, 2), m = digits(time, 2, 2), s = digits(time, 4, 2);
    const int d = digits(date, 0, 2), mo = digits(date, 2, 2), y = digits(date, 4, 2);
    if (h < 0 || m < 0 || s < 0 || d < 0 || mo < 0 || y < 0 || date.size() != 6) return {};
    // The two-digit year is taken as 2000 to 2099.
    const QDate day(2000 + y, mo, d);
    const QTime clock(h, m, s);
    // Six digits can still name no real moment, such as 31 February or hour 25.
    if (!day.isValid() || !clock.isValid()) return {};
    return QDateTime(day, clock, Qt::UTC);
}

namespace {
const QString kDayAndTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kTime = QStringLiteral("HH:mm:ss");
} // namespace

QTimeZone userTimeZone(const std::string& ianaName) {
    if (!ianaName.empty()) {
        // A name the system does not know gives an invalid zone, which falls through to the
        // system's own.
        const QTimeZone named(QByteArray::fromStdString(ianaName));
        if (named.isValid()) return named;
    }
    return QTimeZone::systemTimeZone();
}

QString cameraClockText(const QDateTime& reading, bool zoneKnown, bool withDate,
                        const TextOf& text) {
    if (!reading.isValid()) return {};
    QString clock = reading.toString(withDate ? kDayAndTime : kTime);
    if (!zoneKnown) clock += QLatin1Char(' ') + text(clocktext::ZoneUnknown);
    return text(clocktext::Camera).arg(clock);
}

QString gpsClockText(const QDateTime& utc, const QTimeZone& zone, bool withDate,
                     const TextOf& text) {
    if (!utc.isValid()) return {};
    // The abbreviation below is asked for this very moment, so one zone can give CET in January
    // and CEST in July.
    const QDateTime there = utc.toTimeZone(zone);
    return text(clocktext::Gps)
        .arg(there.toString(withDate ? kDayAndTime : kTime) + QLatin1Char(' ') +
             zone.abbreviation(utc));
}

} // namespace kv::app
