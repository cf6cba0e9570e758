// Track export: fix times from the sentence fields, merging, GPX/KML/CSV writers.
#include "metadata/track_export.h"

#include "metadata/recording.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace kv {

namespace {

// Turns the sentences of a recording's payload into export points, joins the points of several
// recordings into one time-ordered list, and writes such a list as GPX, KML or CSV text.
// exportPoints splits and decodes the payload, mergeTracks sorts the lists and thins out repeats,
// and writeTrack picks the writer, which builds its document in one string. Times travel as UTC
// milliseconds since 1970 and become text only in isoTime; parseIsoTime goes the other way and
// serves the importer. Nothing here keeps state between calls.
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;
constexpr double kKmhPerKnot = 1.852;

// The n-th comma-separated field of a sentence, empty when there is none.
std::string_view field(std::string_view text, int n) {
    // Steps over n commas, so field 0 is the text before the first one. In "a,b,,d" field 2 is
    // empty, which looks the same as a field that does not exist. The view points into text.
    std::size_t begin = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t comma = text.find(',', begin);
        if (comma == std::string_view::npos) return {};
        begin = comma + 1;
    }
    const std::size_t end = text.find(',', begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// Exactly `count` decimal digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    if (text.size() < at + count) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of a year that starts on March 1, so that a leap day comes last. (153 * month + 2) / 5
    // gives the days before a month counted from March = 0: January is month 10, and 1532 / 5 =
    // 306.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 Gregorian years, and 719468 moves day 0 from 0000-03-01
    // to 1970-01-01. For 1970-01-01 the era is 4 and doe is 135080: 584388 + 135080 - 719468 = 0.
    return std::int64_t(era) * 146097 + doe - 719468;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// UTC time of "hhmmss[.fff]" and "ddmmyy"; two-digit years are 1980-2079.
bool fixTime(std::string_view time, std::string_view date, std::int64_t& ms) {
    // An unreadable part comes back as -1 and fails the range checks below. ms is written only at
    // the end, so a refused time leaves the caller's value as it was.
    const int hh = digits(time, 0, 2), mi = digits(time, 2, 2), ss = digits(time, 4, 2);
    const int dd = digits(date, 0, 2), mo = digits(date, 2, 2), yy = digits(date, 4, 2);
    // Second 60 is let through for leap seconds; the sum at the end carries it into the next
    // minute.
    if (hh < 0 || hh > 23 || mi < 0 || mi > 59 || ss < 0 || ss > 60 || date.size() != 6)
        return false;
    if (mo < 1 || mo > 12 || dd < 1 || yy < 0) return false;
    const int year = yy < 80 ? 2000 + yy : 1900 + yy;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (dd > kDays[mo - 1] + (mo == 2 && isLeap(year))) return false;
    int millis = 0;
    if (time.size() > 6) {
        if (time[6] != '.') return false;
        // Each digit counts a tenth of the one before: ".25" gives 200 + 50 = 250. From the fourth
        // digit on scale is 0, so the time is cut to milliseconds, not rounded.
        int scale = 100;
        for (std::size_t i = 7; i < time.size(); ++i, scale /= 10) {
            if (time[i] < '0' || time[i] > '9') return false;
            millis += (time[i] - '0') * scale;
        }
    }
    ms = ((daysFromCivil(year, mo, dd) * 24 + hh) * 60 + mi) * 60'000 + std::int64_t(ss) * 1000 +
         millis;
    return true;
}

void appendFixed(std::string& out, double value, int precision) {
    char buf[64];
    // std::to_chars ignores the locale, so the decimal point stays a dot. A decimal comma would
    // split a CSV field or a KML coordinate in two.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    out.append(buf, r.ptr);
}

// Text for an XML element or attribute: markup characters escaped, control characters and
// bytes that are not UTF-8 replaced by U+FFFD.
std::string xmlText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // How many continuation bytes the lead byte announces: none for ASCII, 1 for 110xxxxx, 2
        // for 1110xxxx, 3 for 11110xxx. 9 marks a byte that cannot begin a character.
        const std::size_t extra = c < 0x80         ? 0
                                  : (c >> 5) == 6  ? 1
                                  : (c >> 4) == 14 ? 2
                                  : (c >> 3) == 30 ? 3
                                                   : 9;
        bool ok = extra != 9 && i + extra < text.size() + (extra == 0);
        for (std::size_t k = 1; ok && k <= extra; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
        // Only one byte is given up, so a broken lead byte does not swallow the good character
        // after it. Line breaks count as control characters here and are replaced too; a tab
        // stays.
        if (!ok || (c < 0x20 && c != '\t')) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.append(text.substr(i, extra + 1));
        }
        i += extra + 1;
    }
    return out;
}

std::string gpx(const std::vector<ExportPoint>& points, const std::string& name) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"Korvane Viewer\"\n"
                      "     xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                      "     xmlns:kv=\"urn:korvane:gpx:track:1\">\n"
                      "  <trk>\n    <name>" +
                      xmlText(name) + "</name>\n    <trkseg>\n";
    for (const ExportPoint& p : points) {
        out += "      <trkpt lat=\"";
        appendFixed(out, p.latitude, 7);
        out += "\" lon=\"";
        appendFixed(out, p.longitude, 7);
        out += "\">";
        if (p.hasTime) out += "<time>" + isoTime(p.timeMs) + "</time>";
        // GPX 1.1 has no speed or course element of its own; they go into extensions.
        out += "<extensions><kv:speed>";
        // Metres per second, 10 knots becoming 5.144, because gpxMotion in the importer reads a
        // speed element in that unit.
        appendFixed(out, p.speedKnots * kMetresPerSecondPerKnot, 3);
        out += "</kv:speed><kv:course>";
        appendFixed(out, p.course, 2);
        out += "</kv:course></extensions></trkpt>\n";
    }
    out += "    </trkseg>\n  </trk>\n</gpx>\n";
    return out;
}

std::string kml(const std::vector<ExportPoint>& points, const std::string& name) {
    const std::string title = xmlText(name);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n    <name>" +
                      title + "</name>\n    <Placemark>\n      <name>" + title + "</name>\n";
    // The coordinates carry no times, so this span is all the file says about time, and readKml
    // spreads the points evenly over it. It takes the points to be in time order and is left out
    // when the first or last has no time.
    if (!points.empty() && points.front().hasTime && points.back().hasTime)
        out += "      <TimeSpan><begin>" + isoTime(points.front().timeMs) + "</begin><end>" +
               isoTime(points.back().timeMs) + "</end></TimeSpan>\n";
    out += "      <LineString>\n        <tessellate>1</tessellate>\n        <coordinates>\n";
    for (const ExportPoint& p : points) {
        out += "          ";
        // KML puts longitude before latitude, the reverse of the GPX and CSV writers.
        appendFixed(out, p.longitude, 7);
        out += ',';
        appendFixed(out, p.latitude, 7);
        out += ",0\n";
    }
    out += "        </coordinates>\n      </LineString>\n    </Placemark>\n  </Document>\n</kml>\n";
    return out;
}

std::string csv(const std::vector<ExportPoint>& points, std::optional<int> localOffsetSeconds) {
    const std::string offset = localOffsetSeconds ? utcOffsetText(*localOffsetSeconds) : "";
    std::string out = localOffsetSeconds
                          ? "time_utc,local_offset,latitude,longitude,speed_kmh,course\n"
                          : "time_utc,latitude,longitude,speed_kmh,course\n";
    for (const ExportPoint& p : points) {
        if (p.hasTime) out += isoTime(p.timeMs);
        // The comma is written even when the value is missing, so each row has as many fields as
        // the header. An untimed row with an offset column starts with two commas.
        out += ',';
        if (localOffsetSeconds) {
            if (p.hasTime) out += offset;
            out += ',';
        }
        appendFixed(out, p.latitude, 7);
        out += ',';
        appendFixed(out, p.longitude, 7);
        out += ',';
        appendFixed(out, p.speedKnots * kKmhPerKnot, 2);
        out += ',';
        appendFixed(out, p.course, 2);
        out += '\n';
    }
    return out;
}

} // namespace

std::vector<ExportPoint> exportPoints(const std::uint8_t* payload, std::size_t size) {
    std::vector<ExportPoint> points;
    std::int32_t index = -1;
    for (std::string_view text : sentenceTexts(payload, size)) {
        // Counted before void fixes are dropped, so index stays the position in the payload: if
        // the first of three sentences is void, the points get 1 and 2.
        ++index;
        const TrackPoint t = decodeSentence(text);
        if (!t.isValidFix()) continue;
        ExportPoint p;
        p.index = index;
        p.latitude = t.latitude;
        p.longitude = t.longitude;
        p.speedKnots = t.speedKnots;
        p.course = t.course;
        p.hasTime = fixTime(field(text, 1), field(text, 9), p.timeMs);
        points.push_back(p);
    }
    return points;
}

std::vector<ExportPoint> mergeTracks(const std::vector<std::vector<ExportPoint>>& tracks) {
    struct Keyed {
        std::int64_t key; // the point's time, or the last time before it in its recording
        ExportPoint point;
    };
    std::vector<Keyed> all;
    for (const std::vector<ExportPoint>& track : tracks) {
        // Points before the first timed one of a track keep this smallest key and so come first in
        // the merged list.
        std::int64_t key = INT64_MIN;
        for (const ExportPoint& p : track) {
            if (p.hasTime) key = p.timeMs;
            all.push_back({key, p});
        }
    }
    // Equal keys must keep their order: an untimed point stays behind the one whose time it
    // borrowed, and of two copies the one from the earlier track comes first.
    std::stable_sort(all.begin(), all.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<ExportPoint> merged;
    merged.reserve(all.size());
    for (const Keyed& k : all) {
        const ExportPoint& p = k.point;
        // Repeats of one moment sit together after the sort; look back over that moment only.
        bool repeated = false;
        for (auto it = merged.rbegin();
             p.hasTime && it != merged.rend() && it->hasTime && it->timeMs == p.timeMs && !repeated;
             ++it)
            repeated = it->latitude == p.latitude && it->longitude == p.longitude &&
                       it->speedKnots == p.speedKnots && it->course == p.course;
        // A repeat has to match exactly in speed and course as well as position. A point without a
        // time skips the search and is kept.
        if (!repeated) merged.push_back(p);
    }
    return merged;
}

std::string writeTrack(const std::vector<ExportPoint>& points, TrackFormat format,
                       const std::string& name, std::optional<int> localOffsetSeconds) {
    switch (format) {
    case TrackFormat::Gpx:
        return gpx(points, name);
    case TrackFormat::Kml:
        return kml(points, name);
    case TrackFormat::Csv:
        break;
    }
    return csv(points, localOffsetSeconds);
}

std::string utcOffsetText(int seconds) {
    // Widened first, since negating the smallest int would overflow. For -19800 the hours are 5
    // and the minutes 330 % 60 = 30, so the text is "-05:30".
    const long long magnitude = seconds < 0 ? -(long long)seconds : seconds;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", seconds < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
    return text;
}

std::string isoTime(std::int64_t timeMs) {
    // Rounds down for times before 1970 as well, so that inDay is never negative: -1 gives day -1
    // and inDay 86399999, which is 23:59:59.999 on 1969-12-31.
    std::int64_t days = timeMs >= 0 ? timeMs / 86'400'000 : (timeMs - 86'399'999) / 86'400'000;
    const std::int64_t inDay = timeMs - days * 86'400'000;
    // Civil date from days since 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Reverses daysFromCivil. The leap days are taken out before the division by 365; for
    // 1970-01-01 doe is 135080 and (135080 - 92 + 3 - 0) / 365 = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March = 0. Day 306 gives 1532 / 153 = 10, which becomes January, and the
    // day is 306 - 306 + 1 = 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(y), m, d, int(inDay / 3'600'000), int(inDay / 60'000 % 60),
                  int(inDay / 1000 % 60), int(inDay % 1000));
    return buf;
}

bool parseIsoTime(std::string_view text, std::int64_t& timeMs) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    // The length test comes first because the positions after it are read without a check of their
    // own.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
        return false;
    const int year = digits(text, 0, 4), mo = digits(text, 5, 2), dd = digits(text, 8, 2);
    const int hh = digits(text, 11, 2), mi = digits(text, 14, 2), ss = digits(text, 17, 2);
    if (year < 0 || mo < 1 || mo > 12 || dd < 1 || hh < 0 || hh > 23 || mi < 0 || mi > 59 ||
        ss < 0 || ss > 60)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (dd > kDays[mo - 1] + (mo == 2 && isLeap(year))) return false;
    std::size_t at = 19;
    int millis = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        const std::size_t first = ++at;
        for (int scale = 100; at < text.size() && text[at] >= '0' && text[at] <= '9';
             ++at, scale /= 10)
            millis += (text[at] - '0') * scale;
        if (at == first) return false;
    }
    int zoneMinutes = 0;
    if (at < text.size()) {
        const std::string_view zone = text.substr(at);
        if (zone == "Z" || zone == "z") {
            at = text.size();
        } else if (zone[0] == '+' || zone[0] == '-') {
            const bool colon = zone.size() == 6 && zone[3] == ':';
            if (zone.size() != (colon ? 6u : 5u)) return false;
            const int zh = digits(zone, 1, 2), zm = digits(zone, colon ? 4 : 3, 2);
            if (zh < 0 || zh > 14 || zm < 0 || zm > 59) return false;
            // "+02:00" gives 120 and "-0530" gives -330. The value is subtracted below, as a clock
            // ahead of UTC shows a later hour: 10:00 at +02:00 is 600 - 120 = 480 minutes, 08:00
            // UTC.
            zoneMinutes = (zone[0] == '-' ? -1 : 1) * (zh * 60 + zm);
        } else {
            return false;
        }
    }
    timeMs = ((daysFromCivil(year, mo, dd) * 24 + hh) * 60 + mi - zoneMinutes) * 60'000 +
             std::int64_t(ss) * 1000 + millis;
    return timeMs >= 0;
}

} // namespace kv
