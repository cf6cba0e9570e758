// Track import: GPX and KML through tinyxml2, our CSV by its header, and the mending every
// reader shares (bad positions and missing times left out, points put in time order).
#include "metadata/track_import.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "metadata/file_io.h"

namespace kv {

namespace {

using tinyxml2::XMLElement;

// Reads a GPX, KML or CSV track into export points in time order, with notes on what was left out
// or changed. readTrackFile loads the bytes, importFormatOf picks the format from how they begin,
// and parseTrack checks the limits and hands them to one reader. The readers collect raw points
// and notes in a Reading; finish then applies the checks they share, sorts by time and sets the
// status. Speeds become knots on the way in, from metres per second in GPX and from km/h in CSV.
// Failures come back as a status and a message in the ImportResult.
constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;
constexpr double kKnotsPerKmh = 1 / 1.852;
// Speeds beyond this (knots) are a fault of the file, not a car's: they are left at 0.
constexpr double kMaxKnots = 10'000;

// A point as a reader found it, before the shared checks.
struct RawPoint {
    // NaN marks a position that was not read; finish leaves such a point out and counts it.
    double latitude = NAN;
    double longitude = NAN;
    double speedKnots = 0;
    double course = 0;
    bool hasTime = false;
    std::int64_t timeMs = 0;
};

struct Reading {
    std::vector<RawPoint> points;
    std::vector<std::string> notes;
    bool tooMany = false; // stopped at kMaxImportPoints
    void add(const RawPoint& p) {
        // Set only when a point beyond the limit arrives, so a track of exactly kMaxImportPoints
        // passes. Once it is set, finish discards the points already collected.
        if (points.size() >= kMaxImportPoints)
            tooMany = true;
        else
            points.push_back(p);
    }
};

// The speed and course kept from a file's values: finite and in range, or none.
void setMotion(RawPoint& p, double knots, double course) {
    // A value that fails its test leaves the field as it was. Callers rely on this and pass NAN
    // for the one they do not have.
    if (std::isfinite(knots) && knots >= 0 && knots <= kMaxKnots) p.speedKnots = knots;
    if (std::isfinite(course) && course >= 0 && course <= 360) p.course = course;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.front()))
        s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back()))
        s.remove_suffix(1);
    return s;
}

bool parseDouble(std::string_view s, double& value) {
    s = trim(s);
    // std::from_chars takes no leading plus sign, so it is removed. The whole text must be used
    // up: "12.5x" fails, though value may have been changed by then, so callers must look at the
    // result first. "nan" and "inf" do parse and are turned away later by setMotion and finish.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// An element's name without its namespace prefix: "gx:Track" is "Track".
std::string_view localName(const XMLElement* e) {
    const std::string_view name = e->Name() ? e->Name() : "";
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const XMLElement* child(const XMLElement* e, std::string_view name) {
    // Looks at direct children only and gives the first match. Unlike textOf, it needs an element
    // that is not null.
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        if (localName(c) == name) return c;
    return nullptr;
}

std::string_view textOf(const XMLElement* e) {
    // Accepts null, so textOf(child(...)) needs no check in between. A missing element reads as
    // empty text, which parseDouble and parseIsoTime refuse.
    return e && e->GetText() ? std::string_view(e->GetText()) : std::string_view();
}

// Every element below root (in document order) whose local name is name. The walk keeps its
// own stack: the parser already refuses documents nested deeper than it allows.
template <typename Visit> void forEach(const XMLElement* root, std::string_view name, Visit visit) {
    std::vector<const XMLElement*> stack{root};
    while (!stack.empty()) {
        const XMLElement* e = stack.back();
        stack.pop_back();
        if (localName(e) == name) {
            visit(e);
            // A match is not searched further, so an element of the same name inside it is not
            // visited on its own.
            continue;
        }
        std::size_t mark = stack.size();
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            stack.push_back(c);
        // The stack is emptied from its end, so the children just pushed are turned round: a, b, c
        // become c, b, a, and a is taken first. Without this the points would be read backwards.
        std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
    }
}

std::size_t countOf(const XMLElement* root, std::string_view name) {
    std::size_t n = 0;
    forEach(root, name, [&](const XMLElement*) { ++n; });
    return n;
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The speed and course of a GPX point: GPX 1.0's own elements, or (1.1) any extension of those
// local names, as our export writes them.
void gpxMotion(const XMLElement* pt, RawPoint& p) {
    double value = 0;
    const XMLElement* extensions = child(pt, "extensions");
    // The point's own elements come first and the extensions second, so a usable value in the
    // extensions replaces the other. Speeds are taken as metres per second: 5.144 gives about 10
    // knots.
    for (const XMLElement* in : {pt, extensions}) {
        if (!in) continue;
        if (parseDouble(textOf(child(in, "speed")), value))
            setMotion(p, value * kKnotsPerMetrePerSecond, NAN);
        if (parseDouble(textOf(child(in, "course")), value)) setMotion(p, NAN, value);
    }
}

void readGpx(const XMLElement* root, Reading& r) {
    forEach(root, "trkpt", [&](const XMLElement* pt) {
        RawPoint p;
        // If either attribute is missing or not a number both become NaN, since the other may
        // already have been filled in. The point is still added, so that finish can count it.
        if (pt->QueryDoubleAttribute("lat", &p.latitude) != tinyxml2::XML_SUCCESS ||
            pt->QueryDoubleAttribute("lon", &p.longitude) != tinyxml2::XML_SUCCESS)
            p.latitude = p.longitude = NAN;
        p.hasTime = parseIsoTime(textOf(child(pt, "time")), p.timeMs);
        gpxMotion(pt, p);
        r.add(p);
    });
    const std::size_t routes = countOf(root, "rte"), waypoints = countOf(root, "wpt");
    if (routes) r.notes.push_back(counted(routes, "route was", "routes were") + " ignored");
    if (waypoints)
        r.notes.push_back(counted(waypoints, "waypoint was", "waypoints were") + " ignored");
}

// "lon,lat[,alt]" tuples separated by white space (KML coordinates), or one "lon lat [alt]"
// (a gx:coord).
bool lonLat(std::string_view text, char separator, RawPoint& p) {
    // Longitude comes first. In "8.5,47.25,400" a is 3 and b is 9, so the height after b is not
    // looked at. On failure p may already hold a longitude, which is why the callers then set the
    // latitude to NaN.
    text = trim(text);
    const std::size_t a = text.find(separator);
    if (a == std::string_view::npos) return false;
    const std::size_t b = text.find(separator, a + 1);
    return parseDouble(text.substr(0, a), p.longitude) &&
           parseDouble(text.substr(a + 1, b == std::string_view::npos ? b : b - a - 1), p.latitude);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::strchr(" \t\r\n", text[i]))
            ++i;
        const std::size_t begin = i;
        while (i < text.size() && !std::strchr(" \t\r\n", text[i]))
            ++i;
        if (i > begin) out.push_back(text.substr(begin, i - begin));
    }
    return out;
}

void readKml(const XMLElement* root, Reading& r) {
    std::size_t unpaired = 0, untimed = 0, spread = 0;
    forEach(root, "Track", [&](const XMLElement* track) {
        std::vector<const XMLElement*> whens, coords;
        for (const XMLElement* c = track->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (localName(c) == "when") whens.push_back(c);
            if (localName(c) == "coord") coords.push_back(c);
        }
        // The i-th time belongs to the i-th position, however the two kinds of element are
        // interleaved. With 5 times and 3 positions n is 3 and unpaired grows by 2.
        const std::size_t n = std::min(whens.size(), coords.size());
        unpaired += std::max(whens.size(), coords.size()) - n;
        for (std::size_t i = 0; i < n; ++i) {
            RawPoint p;
            if (!lonLat(textOf(coords[i]), ' ', p)) p.latitude = NAN;
            p.hasTime = parseIsoTime(textOf(whens[i]), p.timeMs);
            r.add(p);
        }
    });
    // Placemarks: a Point at a TimeStamp is one point; a LineString over a TimeSpan (as our
    // export writes it) has its times spread evenly from begin to end.
    forEach(root, "Placemark", [&](const XMLElement* mark) {
        const XMLElement* stamp = child(mark, "TimeStamp");
        const XMLElement* span = child(mark, "TimeSpan");
        if (const XMLElement* point = child(mark, "Point")) {
            RawPoint p;
            if (!lonLat(textOf(child(point, "coordinates")), ',', p)) p.latitude = NAN;
            // A Point without a readable TimeStamp is still added, untimed, and left out by
            // finish.
            p.hasTime = stamp && parseIsoTime(textOf(child(stamp, "when")), p.timeMs);
            r.add(p);
        }
        const XMLElement* line = child(mark, "LineString");
        if (!line) return;
        const auto tuples = words(textOf(child(line, "coordinates")));
        std::int64_t begin = 0, end = 0;
        // Both ends must be readable and in order. A span of no length is accepted and gives all
        // the points of the line the same time.
        const bool timed = span && parseIsoTime(textOf(child(span, "begin")), begin) &&
                           parseIsoTime(textOf(child(span, "end")), end) && end >= begin;
        if (!timed) {
            // These points never reach the Reading, so finish does not count them again among the
            // points without a time.
            untimed += tuples.size();
            return;
        }
        spread += tuples.size();
        for (std::size_t i = 0; i < tuples.size(); ++i) {
            RawPoint p;
            if (!lonLat(tuples[i], ',', p)) p.latitude = NAN;
            p.hasTime = true;
            // The first point gets begin and the last one end: 5 points over 10 seconds fall at 0,
            // 2.5, 5, 7.5 and 10 seconds. A single point is handled apart because the division
            // would be by zero.
            p.timeMs = tuples.size() == 1 ? begin
                                          : begin + std::int64_t(double(end - begin) * double(i) /
                                                                 double(tuples.size() - 1));
            r.add(p);
        }
    });
    if (unpaired)
        r.notes.push_back(counted(unpaired, "time or position without its pair was",
                                  "times or positions without their pairs were") +
                          " left out");
    if (untimed)
        r.notes.push_back(counted(untimed, "line point without a time span was",
                                  "line points without a time span were") +
                          " left out");
    if (spread)
        r.notes.push_back(counted(spread, "line point was", "line points were") +
                          " given times spread evenly over its placemark's time span");
}

std::vector<std::string_view> csvFields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = line.find(',', begin);
        out.push_back(
            trim(line.substr(begin, comma == std::string_view::npos ? comma : comma - begin)));
        // Returning only after the push means a trailing comma yields a last, empty field.
        if (comma == std::string_view::npos) return out;
        begin = comma + 1;
    }
}

bool readCsv(std::string_view text, Reading& r, std::string& message) {
    std::size_t at = 0;
    auto nextLine = [&](std::string_view& line) {
        if (at >= text.size()) return false;
        // A line ends at a line feed or at the end of the text, so a last line without one is read
        // too. A carriage return before the line feed is dropped.
        const std::size_t nl = text.find('\n', at);
        line = text.substr(at, nl == std::string_view::npos ? nl : nl - at);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    };
    std::string_view line;
    if (!nextLine(line)) {
        message = "The file is empty.";
        return false;
    }
    // A byte order mark would otherwise stick to the first column's name and keep it from
    // matching.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    int time = -1, lat = -1, lon = -1, speed = -1, course = -1;
    const auto header = csvFields(line);
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::pair<std::string_view, int*> columns[] = {{"time_utc", &time},
                                                             {"latitude", &lat},
                                                             {"longitude", &lon},
                                                             {"speed_kmh", &speed},
                                                             {"course", &course}};
        // Columns are found by name, so they may stand in any order, and others such as
        // local_offset are passed over. When a name occurs twice the first column counts.
        for (const auto& [name, slot] : columns)
            if (header[i] == name && *slot < 0) *slot = int(i);
    }
    if (time < 0 || lat < 0 || lon < 0) {
        message = "The CSV file has no time_utc, latitude and longitude columns.";
        return false;
    }
    std::size_t skipped = 0;
    while (!r.tooMany && nextLine(line)) {
        if (trim(line).empty()) continue;
        const auto f = csvFields(line);
        const auto get = [&](int column) {
            // A row may be shorter than the header, and speed and course may have no column at
            // all. Both cases give empty text, which fails to parse and leaves the value at 0.
            return column >= 0 && std::size_t(column) < f.size() ? f[std::size_t(column)]
                                                                 : std::string_view();
        };
        RawPoint p;
        // Only text that is not a number is dropped here; numbers outside the globe are left to
        // finish and appear in a separate note.
        if (!parseDouble(get(lat), p.latitude) || !parseDouble(get(lon), p.longitude)) {
            ++skipped;
            continue;
        }
        p.hasTime = parseIsoTime(get(time), p.timeMs);
        double value = 0;
        if (parseDouble(get(speed), value)) setMotion(p, value * kKnotsPerKmh, NAN);
        if (parseDouble(get(course), value)) setMotion(p, NAN, value);
        r.add(p);
    }
    if (skipped)
        r.notes.push_back(counted(skipped, "line without a readable position was",
                                  "lines without a readable position were") +
                          " left out");
    return true;
}

const char* formatName(TrackFormat f) {
    return f == TrackFormat::Gpx ? "GPX" : f == TrackFormat::Kml ? "KML" : "CSV";
}

// The checks every reader shares: positions inside the globe, a time on every point, time order.
ImportResult finish(Reading&& r, TrackFormat format) {
    ImportResult out;
    out.format = format;
    // Comes before everything else, so a track over the limit returns neither points nor notes,
    // not even its first part.
    if (r.tooMany) {
        out.status = ImportStatus::TooLarge;
        out.message = "The track has more than " + std::to_string(kMaxImportPoints) +
                      " points; nothing was imported.";
        return out;
    }
    std::size_t badPosition = 0, noTime = 0;
    for (const RawPoint& p : r.points) {
        // Comparisons with NaN are false, so the range tests alone would let it through. Exactly
        // 90 and 180 degrees are accepted. A point lacking both position and time is counted here
        // only.
        if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) ||
            std::fabs(p.latitude) > 90 || std::fabs(p.longitude) > 180) {
            ++badPosition;
            continue;
        }
        if (!p.hasTime) {
            ++noTime;
            continue;
        }
        ExportPoint e;
        e.latitude = p.latitude;
        e.longitude = p.longitude;
        e.speedKnots = p.speedKnots;
        e.course = p.course;
        e.timeMs = p.timeMs;
        e.hasTime = true;
        out.points.push_back(e);
    }
    out.notes = std::move(r.notes);
    if (badPosition)
        out.notes.push_back(counted(badPosition, "point with an invalid position was",
                                    "points with invalid positions were") +
                            " left out");
    if (noTime)
        out.notes.push_back(
            counted(noTime, "point without a time was", "points without a time were") +
            " left out");
    const auto earlier = [](const ExportPoint& a, const ExportPoint& b) {
        return a.timeMs < b.timeMs;
    };
    std::size_t outOfOrder = 0;
    // Counts the places where the time steps back from one kept point to the next: 10, 40, 20, 30
    // gives one.
    for (std::size_t i = 1; i < out.points.size(); ++i)
        outOfOrder += out.points[i].timeMs < out.points[i - 1].timeMs;
    if (outOfOrder) {
        // Stable, so points with the same time stay in the order of the file.
        std::stable_sort(out.points.begin(), out.points.end(), earlier);
        out.notes.push_back(counted(outOfOrder, "point was", "points were") +
                            " out of time order and put in order");
    }
    if (out.points.empty()) {
        // The notes are already in the result at this point, so the caller can still see why the
        // points were dropped.
        out.status = ImportStatus::NoTrack;
        out.message = std::string("The ") + formatName(format) +
                      " file holds no point with a time and a valid position.";
        return out;
    }
    out.status = ImportStatus::Ok;
    return out;
}

ImportResult failure(ImportStatus status, std::string message, TrackFormat format) {
    ImportResult out;
    out.status = status;
    out.message = std::move(message);
    out.format = format;
    return out;
}

std::string_view withoutBom(std::string_view bytes) {
    return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes;
}

// The first element name of an XML document, looked for in its first few kilobytes: past the
// declaration, comments and a DOCTYPE.
std::string_view rootName(std::string_view bytes) {
    // Only the first 4096 bytes are searched, however long the file is. A name not found there
    // gives an empty result, which importFormatOf treats as GPX.
    bytes = trim(withoutBom(bytes.substr(0, 4096)));
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] == '<') {
        const char next = at + 1 < bytes.size() ? bytes[at + 1] : 0;
        if (next == '?' || next == '!') {
            const std::size_t end = bytes.find('>', at);
            if (end == std::string_view::npos) return {};
            at = end + 1;
            while (at < bytes.size() && std::strchr(" \t\r\n", bytes[at]))
                ++at;
            continue;
        }
        std::size_t end = at + 1;
        // The name ends at white space, a slash or '>', and a prefix is cut off as in localName:
        // "<x:kml>" gives "kml".
        while (end < bytes.size() && !std::strchr(" \t\r\n/>", bytes[end]))
            ++end;
        std::string_view name = bytes.substr(at + 1, end - at - 1);
        const std::size_t colon = name.rfind(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    return {};
}

} // namespace

TrackFormat importFormatOf(std::string_view bytes) {
    // What does not begin with '<', after a byte order mark and white space, is taken for CSV. An
    // empty file lands there as well and gets its message from readCsv.
    if (trim(withoutBom(bytes.substr(0, 4096))).substr(0, 1) != "<") return TrackFormat::Csv;
    // Any root other than kml counts as GPX here. parseTrack compares the root once more after
    // parsing, so some other XML file is refused there.
    return rootName(bytes) == "kml" ? TrackFormat::Kml : TrackFormat::Gpx;
}

ImportResult parseTrack(std::string_view bytes) {
    return parseTrack(bytes, importFormatOf(bytes));
}

ImportResult parseTrack(std::string_view bytes, TrackFormat format) {
    // Tested here as well as in readTrackFile, because a caller may pass bytes that never were a
    // file. The shift by 20 turns bytes into MiB.
    if (bytes.size() > kMaxImportBytes)
        return failure(ImportStatus::TooLarge,
                       "The track file is larger than " + std::to_string(kMaxImportBytes >> 20) +
                           " MiB; nothing was imported.",
                       format);
    Reading r;
    if (format == TrackFormat::Csv) {
        std::string message;
        if (!readCsv(bytes, r, message)) return failure(ImportStatus::Malformed, message, format);
        return finish(std::move(r), format);
    }
    // The parser keeps every node in memory: bound the tags before it sees them.
    if (std::size_t(std::count(bytes.begin(), bytes.end(), '<')) > kMaxImportMarkup)
        return failure(ImportStatus::TooLarge,
                       "The track file has more than " + std::to_string(kMaxImportMarkup) +
                           " tags; nothing was imported.",
                       format);
    // Only the five predefined entities are ever expanded; a DOCTYPE's own are left as text.
    tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        return failure(ImportStatus::Malformed,
                       std::string("The ") + formatName(format) + " file is not well-formed XML (" +
                           (doc.ErrorStr() ? doc.ErrorStr() : "unknown error") + ").",
                       format);
    const XMLElement* root = doc.RootElement();
    const std::string_view expected = format == TrackFormat::Kml ? "kml" : "gpx";
    // The format may have been chosen by the caller, not by importFormatOf, so a KML document
    // passed as GPX is refused here before a reader sees it.
    if (!root || localName(root) != expected)
        return failure(ImportStatus::Malformed,
                       std::string("The file is XML but not ") + formatName(format) + ".", format);
    if (format == TrackFormat::Kml)
        readKml(root, r);
    else
        readGpx(root, r);
    return finish(std::move(r), format);
}

ImportResult readTrackFile(const std::string& path) {
    const auto unreadable = [&](std::string why) {
        // The content has not been looked at yet, so failures in this function carry Gpx whatever
        // the file holds.
        return failure(ImportStatus::Unreadable, "Cannot read the track file: " + why + ".",
                       TrackFormat::Gpx);
    };
    // Not blocking, so a FIFO at the path opens at once and is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return unreadable(std::strerror(errno));
    // Closes the descriptor on each way out, the early returns included. It must be set up right
    // after the open has succeeded.
    struct Closer {
        int fd;
        ~Closer() { fileCalls().close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the checks and the read concern the same
    // file even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return unreadable(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return unreadable("it is not a regular file");
    if (std::uint64_t(st.st_size) > kMaxImportBytes)
        return failure(ImportStatus::TooLarge,
                       "The track file is larger than " + std::to_string(kMaxImportBytes >> 20) +
                           " MiB; nothing was imported.",
                       TrackFormat::Gpx);
    // One byte more than the bound, so a file that grew since fstat is still caught.
    std::string bytes(std::size_t(st.st_size) + 1, '\0');
    // Cleared because a short count alone does not tell a read error from a file that has shrunk.
    // With errno still 0 the bytes that did arrive are parsed.
    errno = 0;
    const std::size_t got = readFullyAt(fd, bytes.data(), bytes.size(), 0);
    if (got < std::size_t(st.st_size) && errno != 0) return unreadable(std::strerror(errno));
    bytes.resize(got);
    return parseTrack(bytes);
}

} // namespace kv
