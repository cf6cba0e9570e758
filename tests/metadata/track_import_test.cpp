// Track import: GPX, KML and CSV shapes as case tables, our own exports and a gpsbabel GPX read
// back, and hostile files refused or mended.
#include "metadata/track_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

// Feeds small hand-built GPX, KML and CSV documents to the track importer and compares the status,
// the kept points and the notes with what each case expects. The builders here produce the
// document text, parseTrack() turns it into an ImportResult, and check() flattens that result into
// strings so that one table row describes a whole outcome. Later tests go through writeTrack() and
// back, or through real files and readTrackFile(). The tests share no mutable state, but those
// that use files share fixed names in the temporary folder, so each creates or replaces its own
// files before reading them.
std::string gpx(const std::string& body, const std::string& version = "1.1") {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"" + version +
           "\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + body + "</gpx>";
}

// Both namespaces are declared at the root, so a body can use plain elements such as Placemark
// beside gx:Track and gx:coord without declaring anything itself.
std::string kml(const std::string& body) {
    return "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\" "
           "xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Document>" +
           body + "</Document></kml>";
}

// Coordinates and time are taken as text, not numbers, so that a case can pass values such as
// "nan", "inf" or "yesterday" that a valid point could not hold.
std::string trkpt(const std::string& lat, const std::string& lon, const std::string& time,
                  const std::string& extra = "") {
    std::string s = "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\">";
    // An empty time leaves the element out altogether, which is how the cases build a point
    // without any time.
    if (!time.empty()) s += "<time>" + time + "</time>";
    return s + extra + "</trkpt>";
}

// The points as "lat lon time" lines, to compare whole tracks at a glance.
std::string summary(const ImportResult& r) {
    std::string out;
    // The longest line for a position on the globe is 44 characters (9 and 10 with their blanks,
    // 24 for the time, 1 for the line end), so nothing kept by the importer is cut.
    char buf[96];
    for (const ExportPoint& p : r.points) {
        // Four decimals are enough for the tables, whose coordinates have no more; a difference
        // below about 0.00005 degrees does not show here.
        std::snprintf(buf, sizeof buf, "%.4f %.4f %s\n", p.latitude, p.longitude,
                      isoTime(p.timeMs).c_str());
        out += buf;
    }
    return out;
}

// Each note ends with a line break, so one expected string can span two neighbouring notes and pin
// their order, as "1 route was ignored\n2 waypoints were ignored" does.
std::string joined(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& n : notes)
        out += n + "\n";
    return out;
}

// One row of a table: a document and everything checked about its import. On a failure points is
// empty, since nothing may be kept then.
struct Case {
    const char* what;
    std::string document;
    ImportStatus status;
    std::string points;  // summary() of what is kept
    std::string noteHas; // a piece of the notes (or of the message on a failure)
};

// Uses only EXPECT checks, so a failing row does not keep the rows after it from running; the
// trace names the row.
void check(const Case& c) {
    SCOPED_TRACE(c.what);
    const ImportResult r = parseTrack(c.document);
    EXPECT_EQ(r.status, c.status) << r.message;
    EXPECT_EQ(summary(r), c.points);
    // Notes and message are searched as one text because a refused document may explain itself in
    // either: the case with only waypoints finds its words whichever of the two holds them.
    const std::string said = joined(r.notes) + r.message;
    // An empty noteHas is found at position 0 in any text, so such a row demands nothing of the
    // notes.
    EXPECT_NE(said.find(c.noteHas), std::string::npos) << said;
    if (r.status != ImportStatus::Ok) {
        EXPECT_FALSE(r.message.empty());
    }
}

// Three moments one second apart, which makes order and spacing easy to read in the expected
// lines.
const std::string kT0 = "2026-03-18T10:00:00Z", kT1 = "2026-03-18T10:00:01Z",
                  kT2 = "2026-03-18T10:00:02Z";

TEST(TrackImport, GpxShapes) {
    // Some expected values are worked out: 20:00:00.25 at +10:00 is 10:00:00.250 UTC. The order
    // kT2, kT0, kT1 steps back in time once, so the note counts one point although all three
    // change places. The position row drops five points (nan, inf, 90.5, -180.01 and a missing
    // latitude) but keeps -90 and 180, as the limits themselves are valid. The 90 characters of
    // the last row end inside the trkseg tag, just after "<trk><t".
    const Case cases[] = {
        {"1.1, two segments of two tracks",
         gpx("<trk><trkseg>" + trkpt("1", "2", kT0) + "</trkseg><trkseg>" + trkpt("1.5", "2", kT1) +
             "</trkseg></trk><trk><trkseg>" + trkpt("2", "2", kT2) + "</trkseg></trk>"),
         ImportStatus::Ok,
         "1.0000 2.0000 2026-03-18T10:00:00.000Z\n1.5000 2.0000 2026-03-18T10:00:01.000Z\n"
         "2.0000 2.0000 2026-03-18T10:00:02.000Z\n",
         ""},
        {"1.0 with a zone offset and a fraction",
         gpx("<trk><trkseg>" + trkpt("-33.5", "151.25", "2026-03-18T20:00:00.25+10:00") +
                 "</trkseg></trk>",
             "1.0"),
         ImportStatus::Ok, "-33.5000 151.2500 2026-03-18T10:00:00.250Z\n", ""},
        {"a prefixed namespace",
         "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg><g:trkpt lat=\"1\" "
         "lon=\"2\"><g:time>" +
             kT0 + "</g:time></g:trkpt></g:trkseg></g:trk></g:gpx>",
         ImportStatus::Ok, "1.0000 2.0000 2026-03-18T10:00:00.000Z\n", ""},
        {"routes and waypoints are ignored with a note",
         gpx("<wpt lat=\"5\" lon=\"5\"><time>" + kT0 + "</time></wpt><wpt lat=\"6\" lon=\"6\"/>" +
             "<rte><rtept lat=\"7\" lon=\"7\"/></rte><trk><trkseg>" + trkpt("1", "2", kT0) +
             "</trkseg></trk>"),
         ImportStatus::Ok, "1.0000 2.0000 2026-03-18T10:00:00.000Z\n",
         "1 route was ignored\n2 waypoints were ignored"},
        {"points without a time are left out",
         gpx("<trk><trkseg>" + trkpt("1", "2", "") + trkpt("1", "3", "yesterday") +
             trkpt("1", "4", "2026-03-18") + trkpt("1", "5", kT1) + "</trkseg></trk>"),
         ImportStatus::Ok, "1.0000 5.0000 2026-03-18T10:00:01.000Z\n",
         "3 points without a time were left out"},
        {"times out of order are put in order",
         gpx("<trk><trkseg>" + trkpt("2", "2", kT2) + trkpt("0", "0", kT0) + trkpt("1", "1", kT1) +
             "</trkseg></trk>"),
         ImportStatus::Ok,
         "0.0000 0.0000 2026-03-18T10:00:00.000Z\n1.0000 1.0000 2026-03-18T10:00:01.000Z\n"
         "2.0000 2.0000 2026-03-18T10:00:02.000Z\n",
         "1 point was out of time order"},
        {"NaN, infinite, out of range and missing coordinates are left out",
         gpx("<trk><trkseg>" + trkpt("nan", "2", kT0) + trkpt("1", "inf", kT0) +
             trkpt("90.5", "2", kT0) + trkpt("1", "-180.01", kT0) + "<trkpt lon=\"2\"><time>" +
             kT0 + "</time></trkpt>" + trkpt("-90", "180", kT1) + "</trkseg></trk>"),
         ImportStatus::Ok, "-90.0000 180.0000 2026-03-18T10:00:01.000Z\n",
         "5 points with invalid positions were left out"},
        {"no usable point", gpx("<trk><trkseg>" + trkpt("1", "2", "") + "</trkseg></trk>"),
         ImportStatus::NoTrack, "", "no point with a time"},
        {"only waypoints", gpx("<wpt lat=\"5\" lon=\"5\"><time>" + kT0 + "</time></wpt>"),
         ImportStatus::NoTrack, "", "1 waypoint was ignored"},
        {"XML that is not GPX", "<svg><trkpt lat=\"1\" lon=\"1\"/></svg>", ImportStatus::Malformed,
         "", "not GPX"},
        {"cut short", gpx("<trk><trkseg>" + trkpt("1", "2", kT0)).substr(0, 90),
         ImportStatus::Malformed, "", "not well-formed"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(TrackImport, KmlShapes) {
    // KML puts longitude first, so "2 1 100" means latitude 1, longitude 2. A gx:coord separates
    // its numbers with blanks and coordinates with commas, which is why "2,1" in a gx:coord is an
    // invalid position. Over a TimeSpan the first and last points take its ends: three points over
    // two seconds lie 2 / (3 - 1) = 1 second apart. Without a span a line has no times to give, so
    // its points are dropped and no track remains.
    const Case cases[] = {
        {"gx:Track pairs when and gx:coord in order",
         kml("<Placemark><gx:Track><when>" + kT0 + "</when><when>" + kT1 +
             "</when><gx:coord>2 1 100</gx:coord><gx:coord>2.5 1.5 100</gx:coord></gx:Track>"
             "</Placemark>"),
         ImportStatus::Ok,
         "1.0000 2.0000 2026-03-18T10:00:00.000Z\n1.5000 2.5000 2026-03-18T10:00:01.000Z\n", ""},
        {"a when without its coord is left out",
         kml("<gx:Track><when>" + kT0 + "</when><when>" + kT1 +
             "</when><gx:coord>2 1</gx:coord></gx:Track>"),
         ImportStatus::Ok, "1.0000 2.0000 2026-03-18T10:00:00.000Z\n",
         "1 time or position without its pair was left out"},
        {"Points at TimeStamps",
         kml("<Placemark><TimeStamp><when>" + kT1 +
             "</when></TimeStamp><Point><coordinates>4,3,0</coordinates></Point></Placemark>"
             "<Placemark><TimeStamp><when>" +
             kT0 +
             "</when></TimeStamp><Point><coordinates> 2,1 </coordinates></Point></Placemark>"),
         ImportStatus::Ok,
         "1.0000 2.0000 2026-03-18T10:00:00.000Z\n3.0000 4.0000 2026-03-18T10:00:01.000Z\n",
         "out of time order"},
        {"a LineString over a TimeSpan",
         kml("<Placemark><TimeSpan><begin>" + kT0 + "</begin><end>" + kT2 +
             "</end></TimeSpan><LineString><coordinates>2,1,0 2,2,0\n 2,3,0</coordinates>"
             "</LineString></Placemark>"),
         ImportStatus::Ok,
         "1.0000 2.0000 2026-03-18T10:00:00.000Z\n2.0000 2.0000 2026-03-18T10:00:01.000Z\n"
         "3.0000 2.0000 2026-03-18T10:00:02.000Z\n",
         "spread evenly"},
        {"a LineString without times",
         kml("<Placemark><LineString><coordinates>2,1 2,2</coordinates></LineString></Placemark>"),
         ImportStatus::NoTrack, "", "2 line points without a time span were left out"},
        {"bad coordinates",
         kml("<gx:Track><when>" + kT0 + "</when><gx:coord>2,1</gx:coord></gx:Track>"),
         ImportStatus::NoTrack, "", "invalid position"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(TrackImport, CsvShapes) {
    // Columns are found by their names in the header, so their order is free and an unknown one
    // such as "extra" does no harm. A line cut off inside its time has no position fields left; it
    // is counted in a note while the lines before it stay. An empty document is Malformed, not
    // NoTrack, because there is no header to recognise.
    const Case cases[] = {
        {"our header, columns in any order, CRLF and a blank line",
         "longitude,time_utc,latitude,extra\r\n2," + kT1 + ",1,x\r\n\r\n3," + kT0 + ",1\r\n",
         ImportStatus::Ok,
         "1.0000 3.0000 2026-03-18T10:00:00.000Z\n1.0000 2.0000 2026-03-18T10:00:01.000Z\n",
         "out of time order"},
        {"lines without a readable position",
         "time_utc,latitude,longitude\n" + kT0 + ",north,2\n" + kT0 + ",1\n" + kT1 + ",1,2\n",
         ImportStatus::Ok, "1.0000 2.0000 2026-03-18T10:00:01.000Z\n",
         "2 lines without a readable position were left out"},
        {"a line cut short keeps what was whole",
         "time_utc,latitude,longitude\n" + kT0 + ",1,2\n2026-03-18T10:0", ImportStatus::Ok,
         "1.0000 2.0000 2026-03-18T10:00:00.000Z\n", "1 line without a readable position"},
        {"no header we know", "a,b,c\n1,2,3\n", ImportStatus::Malformed, "", "no time_utc"},
        {"empty", "", ImportStatus::Malformed, "", "empty"},
    };
    for (const Case& c : cases)
        check(c);
}

// Every field changes from point to point, so a swapped, repeated or shifted point shows up in the
// comparison.
std::vector<ExportPoint> sample() {
    std::vector<ExportPoint> points;
    for (int i = 0; i < 4; ++i) {
        ExportPoint p;
        p.latitude = -33.8688 + i * 0.0001;
        p.longitude = 151.2093 - i * 0.0002;
        p.speedKnots = 10 + i;
        p.course = 90.5 + i;
        // The times lie 0, 1000, 2500 and 3000 ms after the start. The half second on the third
        // point shows whether fractions of a second survive, and makes the spacing uneven.
        p.timeMs = 1'773'828'000'000 + i * 1000 + (i == 2 ? 500 : 0);
        p.hasTime = true;
        points.push_back(p);
    }
    return points;
}

// Our own exports read back to the points written (KML keeps positions and the span only); a
// CSV with the camera's local offset beside its UTC times too.
TEST(TrackImport, OurExportsReadBackToTheirPoints) {
    const auto points = sample();
    // The offset is in seconds, 9 * 3600 = 32400 for nine hours. With it the expected times stay
    // the same UTC values, so a reader that took the local column instead would be nine hours off.
    const std::pair<TrackFormat, std::optional<int>> kinds[] = {{TrackFormat::Gpx, std::nullopt},
                                                                {TrackFormat::Csv, std::nullopt},
                                                                {TrackFormat::Csv, 9 * 3600},
                                                                {TrackFormat::Kml, std::nullopt}};
    for (const auto& [f, offset] : kinds) {
        SCOPED_TRACE(int(f));
        // The ampersand in the name must be escaped in the XML formats; written raw, it would make
        // the document not well-formed and the import below would fail.
        const std::string doc = writeTrack(points, f, "A & B", offset);
        // The format is recognised from the text alone, as no file name is passed.
        EXPECT_EQ(importFormatOf(doc), f);
        const ImportResult r = parseTrack(doc);
        ASSERT_EQ(r.status, ImportStatus::Ok) << r.message;
        EXPECT_EQ(r.format, f);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(r.points.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // 1e-7 degrees of latitude is about one centimetre on the ground.
            EXPECT_NEAR(r.points[i].latitude, points[i].latitude, 1e-7);
            EXPECT_NEAR(r.points[i].longitude, points[i].longitude, 1e-7);
            // Times spread evenly over the span would put the third point at 2000 ms, not at its
            // real 2500, so only positions can be compared for KML.
            if (f == TrackFormat::Kml) continue;
            EXPECT_EQ(r.points[i].timeMs, points[i].timeMs);
            EXPECT_NEAR(r.points[i].speedKnots, points[i].speedKnots, 0.01);
            EXPECT_NEAR(r.points[i].course, points[i].course, 0.01);
        }
    }
}

// The name is the same on every run, so a file left by an earlier run can still be there.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "/track-import-" + name;
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller reads it. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A GPX 1.0 that another program writes from a CSV (speed in metres per second).
TEST(TrackImport, ReadsWhatGpsbabelWritesFromACsv) {
    // The shell's "command -v" ends with 0 only if the program is found; otherwise the test is
    // skipped, not failed.
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gpsbabel is not installed (scripts/setup.sh installs it)";
    const std::string in = tempPath("babel.csv"), out = tempPath("babel.gpx");
    writeFile(in, "lat,lon,utc_d,utc_t,speed\n-33.87,151.21,2026/03/18,10:00:00,5\n"
                  "-33.8701,151.2102,2026/03/18,10:00:01,6\n");
    // The CSV rows are read as waypoints, so the transform filter turns them into a track and
    // deletes the waypoints; without it the importer would find nothing but waypoints and report
    // no track. utc=0 keeps the times from being taken as local ones.
    const std::string command = "gpsbabel -t -i unicsv,utc=0 -f '" + in +
                                "' -x transform,trk=wpt,del -o gpx -F '" + out + "'";
    // Stops here on a failure, since the next line could otherwise read an output left by an
    // earlier run.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const ImportResult r = readTrackFile(out);
    ASSERT_EQ(r.status, ImportStatus::Ok) << r.message;
    EXPECT_EQ(summary(r), "-33.8700 151.2100 2026-03-18T10:00:00.000Z\n"
                          "-33.8701 151.2102 2026-03-18T10:00:01.000Z\n");
    // The second row's 6 metres per second become knots: 6 * 3600 / 1852 is about 11.66.
    EXPECT_NEAR(r.points[1].speedKnots, 6 * 3600.0 / 1852, 1e-6);
}

TEST(TrackImport, HostileDocumentsAreRefusedOrHarmless) {
    // Nested deeper than the parser allows.
    std::string deep;
    for (int i = 0; i < 10'000; ++i)
        deep += "<a>";
    EXPECT_EQ(parseTrack(gpx(deep)).status, ImportStatus::Malformed);
    // A DOCTYPE's entities are never expanded: the bomb stays a few bytes of text.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<gpx version=\"1.1\"><trk><name>&c;</name><trkseg>" +
        trkpt("1", "2", kT0) + "</trkseg></trk></gpx>";
    const ImportResult b = parseTrack(bomb);
    // Either answer will do, as a parser may refuse the DOCTYPE or leave the entity as text. Full
    // expansion of c would give 10 * 10 * 10 = 1000 letters.
    EXPECT_TRUE(b.status == ImportStatus::Ok || b.status == ImportStatus::Malformed) << b.message;
    EXPECT_LE(b.points.size(), 1u);
    // More tags than the bound: refused before the parser holds them.
    EXPECT_EQ(parseTrack(gpx(std::string(kMaxImportMarkup + 1, '<'))).status,
              ImportStatus::TooLarge);
    // More points than the bound: refused whole, not cut.
    std::string many = "time_utc,latitude,longitude\n";
    // Each line ",0,0\n" is 5 bytes long, so the text is built without growing again.
    many.reserve(many.size() + (kMaxImportPoints + 1) * 5);
    // The <= is meant: it adds one line more than the bound. The time field is empty in all of
    // them, and the bound must hold even so.
    for (std::size_t i = 0; i <= kMaxImportPoints; ++i)
        many += ",0,0\n";
    const ImportResult m = parseTrack(many);
    EXPECT_EQ(m.status, ImportStatus::TooLarge);
    EXPECT_TRUE(m.points.empty());
}

TEST(TrackImport, FilesThatAreNotTracksAreRefused) {
    const std::string dir = tempPath("dir"), fifo = tempPath("fifo"), big = tempPath("big.gpx"),
                      good = tempPath("good.gpx");
    ::mkdir(dir.c_str(), 0700);
    ::unlink(fifo.c_str());
    // mkfifo() fails if the name exists, hence the unlink before it. Nobody opens this FIFO for
    // writing, so a reader that opened it in the ordinary blocking way would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // One byte over the bound is the smallest size that must be refused.
        ASSERT_EQ(::ftruncate(fd, off_t(kMaxImportBytes) + 1), 0); // sparse: nothing is written
        ::close(fd);
    }
    struct FileCase {
        std::string path;
        ImportStatus status;
        // A piece of the message; "No such file" is the system's own error text for a missing
        // path.
        const char* says;
    };
    const FileCase cases[] = {
        {dir, ImportStatus::Unreadable, "not a regular file"},
        {fifo, ImportStatus::Unreadable, "not a regular file"},
        {tempPath("missing.gpx"), ImportStatus::Unreadable, "No such file"},
        {big, ImportStatus::TooLarge, "larger than 64 MiB"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.path);
        const ImportResult r = readTrackFile(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    }
    // The counterpart to the refusals: an ordinary file from the same folder must be read, with
    // all four points of sample().
    writeFile(good, writeTrack(sample(), TrackFormat::Gpx, "trip"));
    EXPECT_EQ(readTrackFile(good).points.size(), 4u);
    ::unlink(fifo.c_str());
    ::unlink(big.c_str());
}

TEST(TrackImport, IsoTimes) {
    struct TimeCase {
        const char* text;
        const char* utc; // nullptr: refused
    };
    // A time without a zone is read as UTC, and blanks around the text are accepted. Offsets can
    // cross a day or a year: 20:00 at -0530 is 20:00 + 5:30, so 01:30 on the next day, here in the
    // next year. Digits past the milliseconds are dropped. 29 February passes in 2024 and is
    // refused in 2026, which is no leap year.
    const TimeCase cases[] = {
        {"2026-03-18T10:00:00Z", "2026-03-18T10:00:00.000Z"},
        {" 2026-03-18T10:00:00.1234Z\n", "2026-03-18T10:00:00.123Z"},
        {"2026-03-18T10:00:00", "2026-03-18T10:00:00.000Z"},
        {"2026-03-18T01:00:00+02:00", "2026-03-17T23:00:00.000Z"},
        {"2026-12-31T20:00:00-0530", "2027-01-01T01:30:00.000Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
        {"2026-02-29T00:00:00Z", nullptr},
        {"2026-03-18", nullptr},
        {"2026-03-18T10:00:00.Z", nullptr},
        {"2026-03-18T10:00:00+2", nullptr},
        {"2026-03-18T24:00:00Z", nullptr},
        {"2026-03-18 10:00:00Z", nullptr},
        {"2026-03-18T10:00:00Zjunk", nullptr},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t ms = 0;
        EXPECT_EQ(parseIsoTime(c.text, ms), c.utc != nullptr);
        // ms is looked at only after a success; for refused text the test makes no demand on its
        // value.
        if (c.utc) {
            EXPECT_EQ(isoTime(ms), c.utc);
        }
    }
}

} // namespace
} // namespace kv
