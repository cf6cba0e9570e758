// GPS sentence records, $GPRMC decoding, samples, the moment-to-index mapping and speed.
#include "boxes.h"

#include "metadata/recording.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace kv {
namespace {

using namespace kv::test;

TEST(DecodeSentence, FieldsByPosition) {
    struct Case {
        const char* text;
        char status, latH, lonH;
        int isRmc;
        double lat, lon, speed, course;
    };
    const Case cases[] = {
        {"$GPRMC,101530,A,5130.1200,N,00007.5000,E,12.5,90.0,180326,,,A*6C", 'A', 'N', 'E', 1,
         51 + 30.12 / 60, 7.5 / 60, 12.5, 90.0},
        // Southern and western hemispheres are negative.
        {"$GPRMC,101530,A,3352.4800,S,15112.6000,W,0.0,270.5,180326,,,A", 'A', 'S', 'W', 1,
         -(33 + 52.48 / 60), -(151 + 12.6 / 60), 0.0, 270.5},
        // Void fix with empty position fields: the date is not taken for any of them.
        {"$GPRMC,101530,V,,,,,,,180326,,,N*53", 'V', 0, 0, 1, 0, 0, 0, 0},
        // Empty course field: course 0, speed still read.
        {"$GPRMC,101530,A,4807.0380,N,01131.0000,E,22.4,,230394,003.1,W*6A", 'A', 'N', 'E', 1,
         48 + 7.038 / 60, 11 + 31.0 / 60, 22.4, 0},
        // Other sentence types decode by the same positions but are not RMC.
        {"$GPGGA,101530,A,5130.1200,N,00007.5000,E,3.0", 'A', 'N', 'E', 0, 51 + 30.12 / 60,
         7.5 / 60, 3.0, 0},
        // Fields too short to hold minutes; a field without a leading number reads as 0.
        {"$GPRMC,1,A,51,N,7,E,fast,1e1", 'A', 'N', 'E', 1, 0, 0, 0, 10},
        {"", 0, 0, 0, 0, 0, 0, 0, 0},
        {"$GPRMC", 0, 0, 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TrackPoint p = decodeSentence(c.text);
        EXPECT_EQ(p.status, std::uint8_t(c.status));
        EXPECT_EQ(p.isRmc, c.isRmc);
        EXPECT_EQ(p.latHemisphere, std::uint8_t(c.latH));
        EXPECT_EQ(p.lonHemisphere, std::uint8_t(c.lonH));
        EXPECT_NEAR(p.latitude, c.lat, 1e-9);
        EXPECT_NEAR(p.longitude, c.lon, 1e-9);
        EXPECT_DOUBLE_EQ(p.speedKnots, c.speed);
        EXPECT_DOUBLE_EQ(p.course, c.course);
    }
    EXPECT_TRUE(decodeSentence(cases[0].text).isValidFix());
    EXPECT_FALSE(decodeSentence(cases[2].text).isValidFix());
    EXPECT_FALSE(decodeSentence(cases[4].text).isValidFix());
}

TEST(DecodeSentence, NumbersDoNotDependOnTheHostLocale) {
    // A decimal-comma locale (the GUI adopts the user's) must not turn 12.5 knots into 12.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        const std::string dir = ::testing::TempDir() + "/kv-locales";
        const std::string make = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                 "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(make.c_str()) == 0) {
            setenv("LOCPATH", dir.c_str(), 1);
        }
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            GTEST_SKIP() << "no decimal-comma locale available";
    }
    const TrackPoint p = decodeSentence("$GPRMC,1,A,5130.12,N,00007.5,E,12.5,90.25");
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(p.speedKnots, 12.5);
    EXPECT_DOUBLE_EQ(p.course, 90.25);
}

TEST(SentenceRecords, CountStopsAtTheFirstRecordThatDoesNotFit) {
    const Bytes two = gpsPayload({"$GPRMC,1,A", "$GPRMC,2,V"});
    Bytes cut = two;
    append(cut, sentenceRecord("$GPRMC,3,A,5130.12"));
    cut.resize(cut.size() - 3);
    Bytes negative = two;
    append(negative, Bytes{0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 'x'});
    Bytes huge = two; // 8 + n must not overflow
    append(huge, Bytes{0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'x'});
    Bytes shortHeader = two; // too few bytes left for a length field
    append(shortHeader, Bytes{0, 0, 0, 0, 5});
    const Bytes empty = gpsPayload({"", "", ""});

    struct Case {
        const char* name;
        const Bytes& payload;
        std::uint32_t count;
    };
    const Case cases[] = {{"whole", two, 2},
                          {"last cut short", cut, 2},
                          {"negative length", negative, 2},
                          {"length near 2^31", huge, 2},
                          {"partial header", shortHeader, 2},
                          {"empty sentences", empty, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countRecords(c.payload.data(), c.payload.size()), c.count);
        EXPECT_EQ(decodeTrack(c.payload.data(), c.payload.size()).size(), c.count);
    }
    EXPECT_EQ(countRecords(nullptr, 0), 0u);
}

TEST(SentenceRecords, DecodeTrackKeepsRecordOrderAndStopsTextAtAZeroByte) {
    Bytes payload = gpsPayload({"$GPRMC,1,A,5130.12,N,00007.5,E,1.0"});
    Bytes withZero = sentenceRecord(std::string_view("$GPRMC,2,A\0,9,N,9,E,77.0", 25));
    append(payload, withZero);
    const auto points = decodeTrack(payload.data(), payload.size());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].speedKnots, 1.0);
    EXPECT_EQ(points[1].status, 'A');
    EXPECT_EQ(points[1].latHemisphere, 0); // nothing after the zero byte is read
    EXPECT_DOUBLE_EQ(points[1].speedKnots, 0.0);
}

// Junk a damaged or crafted "GPSR" box may hold: the point keeps its slot, but an impossible
// position or a speed or course that is not finite is no valid fix.
TEST(DecodeSentence, ImpossibleValuesAreNoValidFix) {
    const std::pair<const char*, bool> cases[] = {
        {"$GPRMC,1,A,9000.0000,S,18000.0000,W,0,0", true}, // the very edges are on the globe
        {"$GPRMC,1,A,9999.9999,N,00007.5,E,1,1", false},   // latitude 100.67
        {"$GPRMC,1,A,5130.12,N,18100.0,E,1,1", false},     // longitude 181
        {"$GPRMC,1,A,1e400,N,00007.5,E,1,1", false},       // infinite latitude
        {"$GPRMC,1,A,5130.12,N,1e400,W,1,1", false},       // infinite longitude
        {"$GPRMC,1,A,5130.12,N,00007.5,E,1e400,1", false}, // infinite speed
        {"$GPRMC,1,A,5130.12,N,00007.5,E,1,1e400", false}, // infinite course
    };
    Bytes payload;
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(decodeSentence(text).isValidFix(), valid) << text;
        append(payload, sentenceRecord(text));
    }
    EXPECT_EQ(decodeTrack(payload.data(), payload.size()).size(), std::size(cases));
}

// The fast number reading must answer exactly as the general one: random sentences of the
// characters that matter (digits, points, signs, exponents, blanks, field separators) and
// real-looking fields with long fractions, compared bit for bit.
TEST(DecodeSentence, FastDecodingMatchesTheReferenceOnRandomSentences) {
    std::mt19937 random(1234);
    const std::string alphabet = "0123456789012345678901234567890123456789..,,,,,-+eE \tAVNSWx";
    auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    for (int i = 0; i < 200000; ++i) {
        std::string text = "$GPRMC,";
        const int length = int(random() % 60);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        if (i % 2) { // a well-formed sentence with numbers of every length
            text = "$GPRMC,1,A,";
            for (int field = 0; field < 4; ++field) {
                text += std::to_string(random() % 100000) + "." + std::to_string(random()) +
                        std::to_string(random() % 1000);
                text.resize(text.size() - random() % 12);
                text += field == 0 ? ",N," : field == 1 ? ",W," : ",";
            }
        }
        auto matches = [&](const TrackPoint& fast, const TrackPoint& reference) {
            return same(fast.latitude, reference.latitude) &&
                   same(fast.longitude, reference.longitude) &&
                   same(fast.speedKnots, reference.speedKnots) &&
                   same(fast.course, reference.course) && fast.status == reference.status &&
                   fast.isRmc == reference.isRmc && fast.latHemisphere == reference.latHemisphere &&
                   fast.lonHemisphere == reference.lonHemisphere;
        };
        ASSERT_TRUE(matches(decodeSentence(text), decodeSentenceReference(text))) << text;
        // As a record of a track, where a zero byte ends the text.
        if (i % 3 == 0) text[random() % text.size()] = '\0';
        const Bytes record = sentenceRecord(text);
        const std::vector<TrackPoint> track = decodeTrack(record.data(), record.size());
        ASSERT_EQ(track.size(), 1u);
        ASSERT_TRUE(matches(track[0], decodeSentenceReference(text.substr(0, text.find('\0')))))
            << text;
    }
}

// A payload of empty records would make six times its size in points: the track stops at
// kMaxTrackPoints, and the count agrees with the points.
TEST(SentenceRecords, CraftedPayloadOfEmptyRecordsIsBounded) {
    const Bytes zeros(8 * std::size_t(kMaxTrackPoints + 1000), 0);
    EXPECT_EQ(countRecords(zeros.data(), zeros.size()), kMaxTrackPoints);
    EXPECT_EQ(decodeTrack(zeros.data(), zeros.size()).size(), kMaxTrackPoints);
}

TEST(AccelSamples, CountRoundsDownAndIgnoresATrailingPartialRecord) {
    EXPECT_EQ(sampleCountForSize(50), 2);
    EXPECT_EQ(sampleCountForSize(23), 0);
    EXPECT_EQ(sampleCountForSize(-24), 0);
    RecordingMetadata m;
    m.sensorData = concat({accelRecord(1, 2, 3), accelRecord(-4, 5.5f, 6), Bytes(2, 9)});
    m.sensorDataSize = 50;
    EXPECT_EQ(m.sampleCount(), 2);
    EXPECT_EQ(m.sample(1).y, 5.5f);
    EXPECT_EQ(m.sample(-1).x, 0.0f);
}

TEST(PlaybackMapping, IndexForPosition) {
    struct Case {
        double position, duration;
        int frameCount, index;
    };
    const Case cases[] = {
        {0, 60, 1800, 0},     // start of playback
        {60, 60, 1800, 1800}, // the end selects nothing (index == count)
        {30.0, 60, 1800, 900},
        {2.99, 3, 30, 29}, // truncated, not rounded
        {10, 0, 1800, 0},  // unknown duration
        {-5, 60, 1800, 0},
        {std::nan(""), 60, 1800, 0},
        {1e300, 1, 1800, std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexForPosition(c.position, c.duration, c.frameCount), c.index)
            << c.position << "/" << c.duration << "*" << c.frameCount;
}

TEST(PlaybackMapping, SpeedForDisplay) {
    EXPECT_EQ(speedForDisplay(10, 0), 18); // 18.52 km/h
    EXPECT_EQ(speedForDisplay(10, 1), 11); // 11.506 mph
    EXPECT_EQ(speedForDisplay(0.5, 0), 0);
    EXPECT_EQ(speedForDisplay(54, 2), 100); // any other unit is km/h
    EXPECT_EQ(speedForDisplay(std::nan(""), 0), 0);
}

TEST(PlaybackMapping, TruncToIntSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    const int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    const std::pair<double, int> cases[] = {{2.9, 2},          {-2.9, -2},         {3e9, top},
                                            {-3e9, bottom},    {inf, top},         {-inf, bottom},
                                            {std::nan(""), 0}, {2147483647.5, top}};
    for (const auto& [v, expected] : cases)
        EXPECT_EQ(truncToInt(v), expected) << v;
}

} // namespace
} // namespace kv
