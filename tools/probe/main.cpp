// korvane-probe: shows what the viewer reads from recordings, or checks their signatures.
#include "catalogue/clock.h"
#include "catalogue/data_dir.h"
#include "catalogue/track_align.h"
#include "kv_version.h"
#include "metadata/byte_source.h"
#include "metadata/duration.h"
#include "metadata/event_marks.h"
#include "metadata/integrity.h"
#include "metadata/recording.h"
#include "metadata/track_export.h"
#include "metadata/track_import.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the command line into one mode and prints what the kv library makes of the recordings: a
// table or JSON, signature verdicts, a track or a trip. main only gathers flags and checks their
// combinations, then hands over to one mode function whose result is the exit status. The table,
// JSON and track modes read through forEachReadable, which reports a file it cannot open, goes on
// with the rest and answers 1; verify keeps to the same rule in a loop of its own. Trip and
// imported-track exports both end in exportTrack. Results go to standard output and diagnostics to
// standard error, so the output can be piped.
const char* const kUsage =
    "Usage: korvane-probe [--json] FILE...\n"
    "       korvane-probe --verify [--json] FILE...\n"
    "       korvane-probe --gpx|--kml|--csv FILE...\n"
    "       korvane-probe --trip [--json|--gpx|--kml|--csv] RECORDING\n"
    "       korvane-probe --with-track TRACK [--offset SECONDS] --gpx|--kml|--csv RECORDING...\n"
    "\n"
    "Shows what the viewer reads from dash camera recordings: the video frame count,\n"
    "the GPS track points (and how many of them are valid fixes) and the G-sensor samples.\n"
    "\n"
    "Options:\n"
    "  --json     print a JSON array with one object per file, track points and samples included\n"
    "  --verify   check each recording's signature and print \"intact\" or \"not intact\"\n"
    "  --gpx, --kml, --csv\n"
    "             write the GPS track (valid fixes, times in UTC) as GPX 1.1, KML or CSV;\n"
    "             several files are merged in time order, repeated points kept once\n"
    "  --trip     the whole trip RECORDING belongs to, built from its card (or else its\n"
    "             folder) as the viewer builds it: its recordings, or with --json its start,\n"
    "             end, gaps, distance and top speed too, or with --gpx, --kml or --csv its\n"
    "             merged track\n"
    "  --with-track TRACK\n"
    "             with a track format: the recordings' track with positions from TRACK (GPX,\n"
    "             KML or our CSV) laid over them by time, the camera's own fixes where it has\n"
    "             them; the camera clock is taken in its card's time zone (else the system's)\n"
    "             and corrected by what its own fixes measure; notes go to standard error\n"
    "  --offset SECONDS\n"
    "             with --with-track: the camera clock was this many seconds slow (negative:\n"
    "             fast)\n"
    "  -h, --help show this help\n"
    "\n"
    "Exit status: 0 on success; 1 when a file cannot be read (or, with --verify, is not\n"
    "intact); 2 on a usage error. Files that can be read are printed either way.\n";

// Opens the file the way the walk does; answers an error text when it cannot be read.
std::string unreadableReason(const std::string& path) {
    // A successful call leaves errno as it was, so a stale value would pass for this file's
    // reason. Starting from 0, a failure that sets no errno can be told apart and gets the fixed
    // text. An empty answer means the file is readable.
    errno = 0;
    kv::FileSource file(path);
    if (file.isOpen()) return {};
    return errno ? std::strerror(errno) : "not a regular file";
}

void reportUnreadable(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "korvane-probe: cannot read %s: %s\n", path.c_str(), reason.c_str());
}

// ---- JSON output ----------------------------------------------------------------------------

// Whether text is well-formed UTF-8 (file names usually are; JSON must be).
bool isUtf8(std::string_view text) {
    // There is no step in the loop header because the length of each sequence is known only after
    // its first byte; the last line of the body moves on by that byte and its continuation bytes.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        // The top bits of the first byte give the number of bytes that follow: 0xC3 >> 5 is 6, so
        // one follows. A continuation byte such as 0x80 in this place matches no case and gives
        // -1.
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        // A multi-byte sequence must end inside the text: a lone 0xC3 has i + extra = 1, not below
        // the size of 1, and fails. For a single byte the limit is one higher, so the test cannot
        // fail there. This keeps the indexing below within bounds.
        if (extra < 0 || i + std::size_t(extra) >= text.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + std::size_t(k)]) >> 6) != 2) return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

// Columns a name takes in a terminal: one per character, not per byte.
int displayWidth(std::string_view text) {
    // Counts the bytes that are not continuation bytes (top bits 10). "é" is 0xC3 0xA9; 0xA9 >> 6
    // is 2 and is passed over, so the two bytes count as one column.
    return int(std::count_if(text.begin(), text.end(),
                             [](char c) { return (static_cast<unsigned char>(c) >> 6) != 2; }));
}

void appendEscaped(std::string& out, std::string_view text) {
    // A name that is not UTF-8 is given byte by byte, each byte as its code point.
    const bool utf8 = isUtf8(text);
    out += '"';
    // The bytes are taken as unsigned: where char is signed, those from 0x80 up would be negative
    // and pass the test for control characters below 0x20.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || (c >= 0x80 && !utf8)) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// A character field as a one-character string, "" when unset. Bytes outside ASCII are
// given by code point so that the output stays valid JSON whatever the file holds.
void appendChar(std::string& out, std::uint8_t c) {
    if (c == 0) {
        out += "\"\"";
    } else if (c >= 0x80) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\"\\u%04x\"", c);
        out += buf;
    } else {
        appendEscaped(out, std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
}

template <typename T> void appendNumber(std::string& out, T value) {
    if (!std::isfinite(value)) {
        out += "null"; // JSON has no NaN or infinity
        return;
    }
    char buf[32];
    // Without a precision, to_chars gives the shortest digits that read back as the same value,
    // and ignores the locale, so a decimal comma can never get into the JSON. It writes no
    // terminator, hence the append by range.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Writes text to standard output; false (after telling why) when it cannot be written.
bool writeOut(const std::string& text) {
    // Success here means only that stdio took the bytes, which may still sit in its buffer. A full
    // disk can show up as late as the flush, so a mode must also call finishOut, or fflush itself,
    // before it answers 0.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
    std::fprintf(stderr, "korvane-probe: cannot write the output: %s\n", std::strerror(errno));
    return false;
}

// Flushes standard output; false (after telling why) when what was written did not arrive.
bool finishOut() {
    if (std::fflush(stdout) == 0) return true;
    std::fprintf(stderr, "korvane-probe: cannot write the output: %s\n", std::strerror(errno));
    return false;
}

// Text gathered for output goes out once it passes this size, so a file of a million track
// points never holds its whole object.
constexpr std::size_t kOutputChunk = 1 << 20;

// Empties out whether or not the write worked, so on false the text is gone and the caller has to
// stop. What is kept in out between calls is only the part not yet handed to stdio.
bool flushIfLarge(std::string& out) {
    if (out.size() < kOutputChunk) return true;
    const bool ok = writeOut(out);
    out.clear();
    return ok;
}

// Writes one file's object after prefix; false when the output cannot be written.
bool writeJsonObject(const std::string& prefix, const std::string& path,
                     const kv::RecordingMetadata& m) {
    std::string out = prefix + "  {\"file\": ";
    appendEscaped(out, path);
    out += ", \"frameCount\": " + std::to_string(m.frameCount);
    out += ", \"trackPointCount\": " + std::to_string(m.trackPointCount);
    out += ",\n   \"trackPoints\": [";
    // Separators here and in the samples loop come from the index, not from whether out is empty,
    // because flushIfLarge may clear out between two items.
    for (std::size_t i = 0; i < m.trackPoints().size(); ++i) {
        const kv::TrackPoint& p = m.trackPoints()[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"status\": ";
        appendChar(out, p.status);
        out += ", \"isRmc\": " + std::to_string(p.isRmc);
        out += ", \"latHemisphere\": ";
        appendChar(out, p.latHemisphere);
        out += ", \"lonHemisphere\": ";
        appendChar(out, p.lonHemisphere);
        out += ", \"latitude\": ";
        appendNumber(out, p.latitude);
        out += ", \"longitude\": ";
        appendNumber(out, p.longitude);
        out += ", \"speedKnots\": ";
        appendNumber(out, p.speedKnots);
        out += ", \"course\": ";
        appendNumber(out, p.course);
        out += '}';
        if (!flushIfLarge(out)) return false;
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket goes on a line of its
    // own below the last point.
    out += m.trackPoints().empty() ? "]" : "\n   ]";
    out += ",\n   \"sampleCount\": " + std::to_string(m.sampleCount());
    out += ", \"samples\": [";
    for (int i = 0; i < m.sampleCount(); ++i) {
        const kv::AccelSample s = m.sample(i);
        out += i ? ", [" : "[";
        appendNumber(out, s.x);
        out += ", ";
        appendNumber(out, s.y);
        out += ", ";
        appendNumber(out, s.z);
        out += ']';
        if (!flushIfLarge(out)) return false;
    }
    out += "]}";
    return writeOut(out);
}

// ---- modes ----------------------------------------------------------------------------------

// Reads each file the walk can open and hands it to visit; the others are reported. Answers
// the exit status: 1 when any file could not be read.
template <typename Visit> int forEachReadable(const std::vector<std::string>& files, Visit visit) {
    int status = 0;
    for (const std::string& path : files) {
        const std::string reason = unreadableReason(path);
        if (!reason.empty()) {
            reportUnreadable(path, reason);
            status = 1;
            continue;
        }
        // The record is made anew for each file, so nothing carries over from the one before. It
        // is gone when the round ends, so visit must copy whatever it wants to keep.
        kv::RecordingMetadata m;
        m.read(path);
        visit(path, m);
    }
    return status;
}

int probe(const std::vector<std::string>& files, bool json) {
    struct Row {
        std::string file;
        long frames, points, valid, samples;
    };
    // The table cannot be printed while reading, because the width of its first column depends on
    // the longest name. One small row per file is kept instead of the whole record.
    std::vector<Row> rows;
    // JSON goes out as each file is read, in pieces of at most about kOutputChunk, so memory
    // stays that of one file's record whatever the number of files and points.
    bool first = true, written = true;
    if (json) written = writeOut("[");
    const int status =
        forEachReadable(files, [&](const std::string& path, const kv::RecordingMetadata& m) {
            if (json) {
                // After a failed write, written stays false and nothing more is sent, though the
                // remaining files are still read and the unreadable ones reported. first changes
                // either way; it chooses both the separator and the closing bracket, so a run with
                // no readable file gives "[]".
                if (written) written = writeJsonObject(first ? "\n" : ",\n", path, m);
                first = false;
                return;
            }
            const long valid =
                std::count_if(m.trackPoints().begin(), m.trackPoints().end(),
                              [](const kv::TrackPoint& p) { return p.isValidFix(); });
            rows.push_back({path, m.frameCount, long(m.trackPointCount), valid, m.sampleCount()});
        });
    if (json) {
        if (written) written = writeOut(first ? "]\n" : "\n]\n");
        // The status of the files counts only once all output has arrived; a failed write or flush
        // gives 1 even when every file was readable.
        return written && finishOut() ? status : 1;
    }
    if (rows.empty()) return status;
    // 4 is the width of the heading "FILE", the least this column can have.
    int width = 4;
    for (const Row& r : rows)
        width = std::max(width, displayWidth(r.file));
    std::printf("%-*s  %8s  %12s  %11s  %8s\n", width, "FILE", "FRAMES", "TRACK POINTS",
                "VALID FIXES", "SAMPLES");
    // A printf field width counts bytes, which would misalign names with multi-byte characters.
    // The name is therefore printed bare, and an empty string in a field of the missing columns
    // pads it: a width of 10 and a name of 6 give 4 blanks.
    for (const Row& r : rows)
        std::printf("%s%*s  %8ld  %12ld  %11ld  %8ld\n", r.file.c_str(),
                    width - displayWidth(r.file), "", r.frames, r.points, r.valid, r.samples);
    return status;
}

int verify(const std::vector<std::string>& files, bool json) {
    int status = 0;
    std::string out = json ? "[" : "";
    bool first = true;
    // The width includes the colon after the name. For "a.mp4" and "long.mp4" it is 9, so the
    // first gets 9 - 5 - 1 = 3 blanks and the second none.
    int width = 0;
    for (const std::string& path : files)
        width = std::max(width, displayWidth(path) + 1);
    for (const std::string& path : files) {
        const std::string reason = unreadableReason(path);
        // A file that fails the open check is never passed to verifyFile and gets -1, the same
        // path as a negative answer from verifyFile itself. Of the other answers, 1 is intact and
        // the rest are not.
        const int result = reason.empty() ? kv::verifyFile(path) : -1;
        if (result < 0) {
            reportUnreadable(path, reason.empty() ? "cannot be opened" : reason);
            status = 1;
            continue;
        }
        // A recording that is not intact sets the status but is still listed; only those that
        // cannot be read are left out of the output.
        if (result != 1) status = 1;
        if (json) {
            out += first ? "\n  {\"file\": " : ",\n  {\"file\": ";
            appendEscaped(out, path);
            out += result == 1 ? ", \"intact\": true}" : ", \"intact\": false}";
        } else {
            out += path + ":" + std::string(std::size_t(width - displayWidth(path) - 1), ' ');
            out += result == 1 ? "  intact\n" : "  not intact\n";
        }
        first = false;
        if (!flushIfLarge(out)) return 1;
    }
    if (json) out += first ? "]\n" : "\n]\n";
    return writeOut(out) && finishOut() ? status : 1;
}

// A recording's points for the export: its own valid fixes unless told otherwise.
using PointsOf =
    std::function<std::vector<kv::ExportPoint>(const std::string&, const kv::RecordingMetadata&)>;

// files must not be empty, since the track takes its name from the first path. pointsOf runs once
// for each readable file, in the order given, before anything is written.
int exportTrack(const std::vector<std::string>& files, kv::TrackFormat format,
                const PointsOf& pointsOf = {}) {
    std::vector<std::vector<kv::ExportPoint>> tracks;
    const int status =
        forEachReadable(files, [&](const std::string& path, const kv::RecordingMetadata& m) {
            // A default-constructed std::function tests as false, so callers that pass no pointsOf
            // get the recording's own fixes.
            tracks.push_back(pointsOf ? pointsOf(path, m)
                                      : kv::exportPoints(m.gpsData.data(), m.gpsData.size()));
        });
    // One file's track is named after the file; a merged one after the first file.
    const std::string& first = files.front();
    // Without a slash find_last_of answers npos, and npos + 1 wraps to 0, so the whole path is the
    // name. The count added below is of the files asked for, readable or not: three give "a.mp4
    // and 2 more".
    std::string name = first.substr(first.find_last_of('/') + 1);
    if (files.size() > 1) name += " and " + std::to_string(files.size() - 1) + " more";
    // CSV also gives the cameras' local offset where their cards say their time zone.
    const std::string out =
        kv::writeTrack(tracks.size() == 1 ? tracks.front() : kv::mergeTracks(tracks), format, name,
                       kv::commonCardUtcOffset(files));
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "korvane-probe: cannot write the track: %s\n", std::strerror(errno));
        return 1;
    }
    // A track is written even when some recordings could not be read, or none; the status of 1 is
    // then the sign that it lacks their points.
    return status;
}

// The recordings' track with an imported one laid over them by time.
int exportAlignedTrack(const std::vector<std::string>& files, kv::TrackFormat format,
                       const std::string& trackPath, double offsetSeconds) {
    // The imported track is read once and before any recording, so when it is unusable the run
    // ends with nothing on standard output.
    const kv::ImportResult imported = kv::readTrackFile(trackPath);
    if (imported.status != kv::ImportStatus::Ok) {
        std::fprintf(stderr, "korvane-probe: %s: %s\n", trackPath.c_str(),
                     imported.message.c_str());
        return 1;
    }
    for (const std::string& note : imported.notes)
        std::fprintf(stderr, "korvane-probe: %s: %s\n", trackPath.c_str(), note.c_str());
    // Captures by reference, which holds because exportTrack calls it only while this function is
    // still running.
    const auto pointsOf = [&](const std::string& path, const kv::RecordingMetadata& m) {
        auto own = kv::exportPoints(m.gpsData.data(), m.gpsData.size());
        const std::size_t slash = path.rfind('/');
        const auto name = kv::parseRecordingName(
            kv::fromFileName(slash == std::string::npos ? path : path.substr(slash + 1)));
        const double seconds = kv::readDuration(path);
        // Placing a recording in time takes its start from the name, a length and a frame count.
        // When one is missing, the recording still adds its own fixes to the export instead of
        // being dropped.
        if (!name || seconds <= 0 || m.frameCount <= 0) {
            std::fprintf(stderr,
                         "korvane-probe: %s: no camera time (name) or length: its own fixes only\n",
                         path.c_str());
            return own;
        }
        const std::optional<int> zone = kv::cardUtcOffset(path);
        if (!zone)
            std::fprintf(stderr,
                         "korvane-probe: %s: no camera time zone known: read in the system's\n",
                         path.c_str());
        // The offset is rounded to whole milliseconds, not cut: 0.0016 s is 1.6 and becomes 2. An
        // unknown zone is passed on empty, for recordingUtcSpan to settle.
        const kv::AlignedTrack aligned =
            kv::alignTrack(kv::recordingUtcSpan(*name, seconds, zone), m.frameCount, own,
                           imported.points, {.offsetMs = std::llround(offsetSeconds * 1000)});
        if (aligned.measuredOffsetMs)
            std::fprintf(stderr,
                         "korvane-probe: %s: GPS time is %.3f s ahead of the camera clock\n",
                         path.c_str(), double(*aligned.measuredOffsetMs) / 1000);
        std::fprintf(stderr, "korvane-probe: %s: %zu frames from the camera, %zu from %s\n",
                     path.c_str(), aligned.fromCamera, aligned.fromImport, trackPath.c_str());
        return kv::alignedPoints(aligned);
    };
    return exportTrack(files, format, pointsOf);
}

// ---- trips ----------------------------------------------------------------------------------

// A trip time (seconds on the catalogue's count of the names' date and time) as
// "YYYY-MM-DD HH:MM:SS"; json gives the ISO form with a "T".
std::string tripTime(double seconds, bool json) {
    // Rounds down, where a plain cast would go towards zero: 12.9 gives 12 either way, but -0.5
    // must give -1 to stay in the second it belongs to.
    const std::time_t t = std::time_t(std::floor(seconds));
    std::tm tm{};
    char buf[40] = "?";
    // gmtime_r applies no time zone, so the date and time come out just as the names count them.
    // If the conversion fails, buf keeps its "?".
    if (::gmtime_r(&t, &tm))
        std::strftime(buf, sizeof buf, json ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

const char* kindName(kv::TripKind kind) {
    return kind == kv::TripKind::Parking ? "parking" : "driving";
}

// Expects a trip that has been through readStats, as probeTrip does just before. It writes but
// does not flush; that is left to the caller.
bool writeTripJson(const kv::Trip& trip, const kv::DataDirStruct& catalogue) {
    std::string out = "{\"kind\": \"";
    out += kindName(trip.kind);
    out += "\", \"start\": \"" + tripTime(double(trip.start), true);
    out += "\", \"end\": \"" + tripTime(trip.end, true) + "\", \"duration\": ";
    appendNumber(out, trip.duration());
    out += ", \"distanceMetres\": ";
    appendNumber(out, trip.distanceMetres);
    out += ", \"topSpeedKnots\": ";
    appendNumber(out, trip.topSpeedKnots);
    out += ",\n \"gaps\": [";
    for (std::size_t g = 0; g < trip.gaps.size(); ++g) {
        out += g ? ", {\"after\": " : "{\"after\": ";
        out += std::to_string(trip.gaps[g].after) + ", \"seconds\": ";
        appendNumber(out, trip.gaps[g].seconds);
        out += '}';
    }
    out += "],\n \"marks\": [";
    for (std::size_t m = 0; m < trip.marks.size(); ++m) {
        out += m ? ", {\"recording\": " : "{\"recording\": ";
        out += std::to_string(trip.marks[m].recording) +
               ", \"frame\": " + std::to_string(trip.marks[m].sample) + '}';
    }
    out += "],\n \"recordings\": [";
    for (std::size_t i = 0; i < trip.recordings.size(); ++i) {
        const kv::TripRecording& r = trip.recordings[i];
        // A key with no catalogue entry still gets an object, with an empty front and a null rear,
        // so positions in this array match those in trip.recordings. printTrip, which has no such
        // positions to keep, skips it.
        const kv::CatalogueEntry* e = catalogue.entry(r.key);
        out += i ? ",\n  {\"front\": " : "\n  {\"front\": ";
        appendEscaped(out, e ? e->frontPath : std::string());
        out += ", \"rear\": ";
        if (e && e->rearPath && !e->rearPath->empty())
            appendEscaped(out, *e->rearPath);
        else
            out += "null";
        out += r.repeat ? ", \"repeat\": true" : ", \"repeat\": false";
        out += ", \"start\": \"" + tripTime(double(r.start), true) + "\", \"duration\": ";
        // A negative duration means the length is not known: null here, "?" in the printed list.
        // Zero counts as a length.
        if (r.duration >= 0)
            appendNumber(out, r.duration);
        else
            out += "null";
        out += '}';
    }
    out += "\n ]}\n";
    return writeOut(out);
}

void printTrip(const kv::Trip& trip, const kv::DataDirStruct& catalogue) {
    std::printf("%s trip %s - %s, %.0f s, %zu recordings, %zu gaps\n", kindName(trip.kind),
                tripTime(double(trip.start), false).c_str(), tripTime(trip.end, false).c_str(),
                trip.duration(), trip.recordings.size(), trip.gaps.size());
    for (const kv::TripRecording& r : trip.recordings) {
        const kv::CatalogueEntry* e = catalogue.entry(r.key);
        if (!e) continue;
        char length[32] = "?";
        if (r.duration >= 0) std::snprintf(length, sizeof length, "%.1f s", r.duration);
        std::printf("%s  %8s  %s  %s\n", tripTime(double(r.start), false).c_str(), length,
                    e->frontPath.c_str(),
                    e->rearPath && !e->rearPath->empty() ? e->rearPath->c_str() : "-");
    }
}

// The trip of one recording, from its card when it lies on one, else from the recordings of its
// folder; exportFormat a kv::TrackFormat or -1.
int probeTrip(const std::string& recording, bool json, int exportFormat) {
    const std::string reason = unreadableReason(recording);
    if (!reason.empty()) {
        reportUnreadable(recording, reason);
        return 1;
    }
    const std::size_t slash = recording.rfind('/');
    const std::string name = slash == std::string::npos ? recording : recording.substr(slash + 1);
    // Only the last part of the path is tested, and before the catalogue is built, so a file with
    // another name is turned down without looking through a card or folder.
    if (!kv::parseRecordingName(kv::fromFileName(name))) {
        std::fprintf(stderr, "korvane-probe: %s is not named as a camera recording\n",
                     recording.c_str());
        return 1;
    }
    kv::DataDirStruct catalogue;
    kv::Trip trip = catalogue.tripOfFile(recording);
    if (trip.recordings.empty()) {
        std::fprintf(stderr, "korvane-probe: %s has no front recording to make a trip of\n",
                     recording.c_str());
        return 1;
    }
    // The trip serves only to choose the files here: exportTrack opens each front recording again
    // and merges their fixes, under the name of the first.
    if (exportFormat >= 0) {
        std::vector<std::string> fronts;
        for (const kv::TripRecording& r : trip.recordings) // a repeat's stretch is there already
            if (const kv::CatalogueEntry* e = catalogue.entry(r.key); e && !r.repeat)
                fronts.push_back(e->frontPath);
        return exportTrack(fronts, kv::TrackFormat(exportFormat));
    }
    if (!json) {
        printTrip(trip, catalogue);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Run only for JSON, the one form that prints distance, top speed and marks; the plain list
    // has returned by now and an export needs none of them.
    catalogue.readStats(trip, kv::kDefaultEventThresholdG);
    return writeTripJson(trip, catalogue) && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-probe")) return 0;
    bool json = false;
    bool verifyMode = false;
    bool tripMode = false;
    bool optionsDone = false;
    int exportFormat = -1;           // a kv::TrackFormat when exporting
    const char* withTrack = nullptr; // the imported track, with --with-track
    const char* offsetText = nullptr;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // From a bare "--" on, every argument is a file, so names that begin with a dash can be
        // given.
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && (arg == "-h" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!optionsDone && arg == "--json") {
            json = true;
        } else if (!optionsDone && arg == "--verify") {
            verifyMode = true;
        } else if (!optionsDone && arg == "--trip") {
            tripMode = true;
        } else if (!optionsDone && (arg == "--gpx" || arg == "--kml" || arg == "--csv")) {
            exportFormat = int(arg == "--gpx"   ? kv::TrackFormat::Gpx
                               : arg == "--kml" ? kv::TrackFormat::Kml
                                                : kv::TrackFormat::Csv);
        } else if (!optionsDone && (arg == "--with-track" || arg == "--offset")) {
            // The next argument is taken as the value whatever it looks like, which is what lets
            // "--offset -3" through.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "korvane-probe: %s takes a value\n\n%s", argv[i], kUsage);
                return 2;
            }
            (arg == "--with-track" ? withTrack : offsetText) = argv[++i];
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "korvane-probe: unknown option %s\n\n%s", argv[i], kUsage);
            return 2;
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "korvane-probe: no files given\n\n%s", kUsage);
        return 2;
    }
    // Either option alone leads here, so that --offset without --with-track is refused, not
    // silently ignored.
    if (withTrack || offsetText) {
        double offset = 0;
        const std::string_view o = offsetText ? offsetText : "0";
        // from_chars accepts a leading minus but no plus, so a plus is stepped over: the bool adds
        // 1 to the start, and "+2.5" is read from the 2.
        const auto r = std::from_chars(o.data() + (!o.empty() && o.front() == '+'),
                                       o.data() + o.size(), offset);
        // The number must use up the whole text, so "5s" is refused. The range test is written as
        // a negated <= because every comparison with NaN is false: "nan", which from_chars reads,
        // is thereby refused too.
        if (!withTrack || tripMode || verifyMode || json || exportFormat < 0 ||
            r.ec != std::errc() || r.ptr != o.data() + o.size() || !(std::fabs(offset) <= 86400)) {
            std::fprintf(stderr,
                         "korvane-probe: --with-track takes a track, one track format and an "
                         "--offset of at most a day in seconds\n\n%s",
                         kUsage);
            return 2;
        }
        return exportAlignedTrack(files, kv::TrackFormat(exportFormat), withTrack, offset);
    }
    if (tripMode) {
        if (files.size() != 1 || verifyMode || (json && exportFormat >= 0)) {
            std::fprintf(stderr,
                         "korvane-probe: --trip takes one recording, and --json or one "
                         "track format\n\n%s",
                         kUsage);
            return 2;
        }
        return probeTrip(files.front(), json, exportFormat);
    }
    if (exportFormat >= 0) return exportTrack(files, kv::TrackFormat(exportFormat));
    return verifyMode ? verify(files, json) : probe(files, json);
}
