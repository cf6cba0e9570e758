// Track export on byte fixtures: fix times, merging, and the three documents read back.
#include "boxes.h"

#include "metadata/track_export.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <iterator>
#include <sstream>

namespace kv {
namespace {

using namespace kv::test;

// The payload is kept in a local because exportPoints gets only a pointer and a length, so the
// bytes have to live until it returns.
std::vector<ExportPoint> pointsOf(std::initializer_list<std::string_view> sentences) {
    const Bytes payload = gpsPayload(sentences);
    return exportPoints(payload.data(), payload.size());
}

// The default position is 33 degrees 52.48 minutes south, 151 degrees 12.6 minutes east, which is
// -33.8746667, 151.21. The checksum is 00 whatever the fields are, so the points read from these
// sentences do not depend on a matching one.
std::string rmc(std::string_view time, std::string_view date, std::string_view lat = "3352.48") {
    return "$GPRMC," + std::string(time) + ",A," + std::string(lat) + ",S,15112.6,E,10.5,90.25," +
           std::string(date) + ",,,A*00";
}

TEST(TrackExport, VoidFixesAreLeftOutAndTimesComeFromTheTimeAndDateFields) {
    const auto points =
        pointsOf({"$GPRMC,093000.000,V,,,,,,,150126,,,N", rmc("093000.500", "150126"),
                  "$GPGGA,093001,A,3352.48,S,15112.6,E", rmc("235959.25", "291299")});
    // Four sentences give two points: the first has status V, and the GGA sentence yields no point
    // although it holds a position.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points[0].hasTime);
    // The time is hhmmss with an optional fraction and the date is ddmmyy, so 093000.500 and
    // 150126 give half a second past 09:30 on 15 January 2026.
    EXPECT_EQ(isoTime(points[0].timeMs), "2026-01-15T09:30:00.500Z");
    EXPECT_NEAR(points[0].latitude, -(33 + 52.48 / 60), 1e-9);
    EXPECT_DOUBLE_EQ(points[0].speedKnots, 10.5);
    EXPECT_DOUBLE_EQ(points[0].course, 90.25);
    // Two-digit years before 80 are this century's, the others the last one's.
    EXPECT_EQ(isoTime(points[1].timeMs), "1999-12-29T23:59:59.250Z");
}

TEST(TrackExport, AnUnreadableTimeOrDateKeepsThePointWithoutATime) {
    struct Case {
        const char* time;
        const char* date;
        bool readable;
    };
    // Calendar and clock limits are both covered: 29 February exists in 2024 but not in 2023,
    // April has no 31st, and hour 24, minute 60 and month 13 are out of range. The rest have too
    // few digits or a character that is no digit.
    const Case cases[] = {
        {"120000", "290224", true},    {"120000", "290223", false}, {"120000", "310426", false},
        {"240000", "150126", false},   {"126000", "150126", false}, {"1200", "150126", false},
        {"120000", "15012", false},    {"120000", "", false},       {"12:000", "150126", false},
        {"120000.x", "150126", false}, {"120000", "001326", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.date);
        const auto points = pointsOf({rmc(c.time, c.date)});
        // The point itself must survive in every case; only hasTime depends on the fields.
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].hasTime, c.readable);
    }
}

TEST(TrackExport, MergeIsInTimeOrderAndKeepsRepeatedPointsOnce) {
    // Front and rear files of one moment carry the same fixes; a later file follows; a fix
    // without a time stays behind its predecessor.
    const auto front = pointsOf({rmc("100002", "150126"), rmc("100003", "150126")});
    // The middle fix has an unreadable time and a latitude of its own, so its place after the
    // merge can be recognised.
    const auto later = pointsOf(
        {rmc("100010", "150126"), rmc("xx", "150126", "3353.00"), rmc("100011", "150126")});
    // The first two fixes equal the front file's. The third shares the time 10:00:03 but lies
    // elsewhere, so it is no repeat and has to stay.
    const auto rear = pointsOf(
        {rmc("100002", "150126"), rmc("100003", "150126"), rmc("100003", "150126", "3352.50")});
    // The latest track is passed first, so the expected order can only come from the times.
    const auto merged = mergeTracks({later, front, rear});
    std::vector<std::string> seen;
    // Each point is shortened to its time of day and eight characters of latitude. That cuts
    // rather than rounds: -33.874667 becomes -33.8746.
    for (const ExportPoint& p : merged)
        seen.push_back((p.hasTime ? isoTime(p.timeMs).substr(11, 8) : "--") + " " +
                       std::to_string(p.latitude).substr(0, 8));
    // Eight points go in and six come out, the two repeats from the rear file being dropped.
    EXPECT_EQ(seen, (std::vector<std::string>{"10:00:02 -33.8746", "10:00:03 -33.8746",
                                              "10:00:03 -33.8750", "10:00:10 -33.8746",
                                              "-- -33.8833", "10:00:11 -33.8746"}));
}

TEST(TrackExport, KmlAndGpxParseBackWithNameAndCoordinates) {
    const auto points = pointsOf({rmc("100002", "150126"), rmc("100003", "150126", "3353.00")});
    // A name that is not UTF-8 and holds markup must still give well-formed XML.
    const std::string name = "clip<&>\"\xff\x01.mp4";
    {
        tinyxml2::XMLDocument doc;
        const std::string kml = writeTrack(points, TrackFormat::Kml, name);
        ASSERT_EQ(doc.Parse(kml.c_str()), tinyxml2::XML_SUCCESS) << kml;
        const auto* placemark = doc.FirstChildElement("kml")
                                    ->FirstChildElement("Document")
                                    ->FirstChildElement("Placemark");
        ASSERT_NE(placemark, nullptr);
        // The parser undoes the escaping of the markup. The byte FF is not valid UTF-8 and the
        // control character 01 is not allowed in XML 1.0, so each one comes back as the
        // replacement character U+FFFD.
        EXPECT_STREQ(placemark->FirstChildElement("name")->GetText(),
                     "clip<&>\"\xEF\xBF\xBD\xEF\xBF\xBD.mp4");
        // Coordinate tuples are separated by white space, so reading strings from the stream
        // yields one tuple per point. KML puts longitude before latitude.
        std::istringstream coords(placemark->FirstChildElement("LineString")
                                      ->FirstChildElement("coordinates")
                                      ->GetText());
        std::vector<std::string> tuples{std::istream_iterator<std::string>(coords), {}};
        EXPECT_EQ(tuples, (std::vector<std::string>{"151.2100000,-33.8746667,0",
                                                    "151.2100000,-33.8833333,0"}));
        EXPECT_STREQ(placemark->FirstChildElement("TimeSpan")->FirstChildElement("end")->GetText(),
                     "2026-01-15T10:00:03.000Z");
    }
    {
        tinyxml2::XMLDocument doc;
        const std::string gpx = writeTrack(points, TrackFormat::Gpx, name);
        ASSERT_EQ(doc.Parse(gpx.c_str()), tinyxml2::XML_SUCCESS) << gpx;
        const auto* pt = doc.FirstChildElement("gpx")
                             ->FirstChildElement("trk")
                             ->FirstChildElement("trkseg")
                             ->FirstChildElement("trkpt");
        ASSERT_NE(pt, nullptr);
        // Seven decimals are written, so 33 + 52.48 / 60 appears as 33.8746667, negative for
        // south.
        EXPECT_STREQ(pt->Attribute("lat"), "-33.8746667");
        EXPECT_STREQ(pt->FirstChildElement("time")->GetText(), "2026-01-15T10:00:02.000Z");
        // 10.5 knots in metres per second.
        EXPECT_STREQ(pt->FirstChildElement("extensions")->FirstChildElement("kv:speed")->GetText(),
                     "5.402");
    }
}

TEST(TrackExport, CsvHasItsHeaderAndOneRowPerFix) {
    const auto points = pointsOf({rmc("100002", "150126"), rmc("bad", "150126")});
    // A fix without a time keeps its row with an empty first column. Speed is converted from
    // knots: 10.5 times 1.852 is 19.446, written as 19.45. The name has no place in a CSV.
    EXPECT_EQ(writeTrack(points, TrackFormat::Csv, "ignored"),
              "time_utc,latitude,longitude,speed_kmh,course\n"
              "2026-01-15T10:00:02.000Z,-33.8746667,151.2100000,19.45,90.25\n"
              ",-33.8746667,151.2100000,19.45,90.25\n");
    // No points still give the heading, so the result is never an empty document.
    EXPECT_EQ(writeTrack({}, TrackFormat::Csv, ""),
              "time_utc,latitude,longitude,speed_kmh,course\n");
    // Where the camera's zone is known, its offset goes beside each UTC time; GPX and KML keep
    // to UTC alone.
    EXPECT_EQ(writeTrack(points, TrackFormat::Csv, "", -(5 * 3600 + 30 * 60)),
              "time_utc,local_offset,latitude,longitude,speed_kmh,course\n"
              "2026-01-15T10:00:02.000Z,-05:30,-33.8746667,151.2100000,19.45,90.25\n"
              ",,-33.8746667,151.2100000,19.45,90.25\n");
    EXPECT_EQ(writeTrack(points, TrackFormat::Gpx, "t", 3600),
              writeTrack(points, TrackFormat::Gpx, "t"));
    EXPECT_EQ(writeTrack(points, TrackFormat::Kml, "t", 3600),
              writeTrack(points, TrackFormat::Kml, "t"));
    // Zero is written with a plus sign, and hours always take two digits. The argument is in
    // seconds, so the -19800 used above reads -05:30.
    EXPECT_EQ(utcOffsetText(0), "+00:00");
    EXPECT_EQ(utcOffsetText(12 * 3600), "+12:00");
}

} // namespace
} // namespace kv
