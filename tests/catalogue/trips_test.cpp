// Trips: recordings of one kind that follow each other, built from names and the lengths their
// files give.
#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#include "metadata/duration.h"

#include "tests/catalogue/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace kv {
namespace {

using test::TempFolder;
using Bytes = std::string;

void putBe32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(char(v >> s));
}

Bytes box(const char* type, const Bytes& payload) {
    Bytes b;
    putBe32(b, std::uint32_t(payload.size() + 8));
    b += type;
    return b + payload;
}

// A recording's outline as the camera writes it: ftyp, media data, then the movie box with its
// header. No movie box when seconds is negative: a file whose length cannot be read.
Bytes recording(double seconds) {
    Bytes out = box("ftyp", "isom" + Bytes(4, '\0') + "isom") + box("mdat", Bytes(64, 'x'));
    if (seconds < 0) return out;
    Bytes mvhd(12, '\0'); // version, flags, creation and modification times
    putBe32(mvhd, 1000);  // time scale
    putBe32(mvhd, std::uint32_t(seconds * 1000 + 0.5));
    mvhd += Bytes(80, '\0');
    return out + box("moov", box("mvhd", mvhd));
}

struct File {
    const char* folder;
    const char* time; // the name's first 22 characters
    const char* mode;
    double seconds; // negative: no movie header
    bool rear = true;
};

struct Expected {
    std::vector<int> files;     // indices into the case's files, in trip order
    std::vector<double> gaps{}; // seconds
    std::vector<int> repeats{}; // indices into the trip of the recordings that repeat
};

struct Case {
    const char* what;
    std::vector<File> files;
    std::vector<Expected> trips;
};

const Case kCases[] = {
    {"back to back",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 60},
      {"Blackbox", "2026_01_15_09h_31m_00s", "norm", 60},
      {"Blackbox", "2026_01_15_09h_32m_00s", "norm", 59.97}},
     {{{0, 1, 2}}}},
    {"a gap under the threshold is kept inside the trip",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 57},
      {"Blackbox", "2026_01_15_09h_31m_00s", "norm", 60}},
     {{{0, 1}, {3}}}},
    {"a gap over the threshold starts a trip",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 54},
      {"Blackbox", "2026_01_15_09h_31m_00s", "norm", 60}},
     {{{0}}, {{1}}}},
    {"a missing rear in the middle",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 60},
      {"Blackbox", "2026_01_15_09h_31m_00s", "norm", 60, false},
      {"Blackbox", "2026_01_15_09h_32m_00s", "norm", 60}},
     {{{0, 1, 2}}}},
    {"an event file inside a drive, and the event the camera copied out of it",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 60},
      {"Event", "2026_01_15_09h_31m_00s", "even", 20},
      {"Blackbox", "2026_01_15_09h_31m_20s", "norm", 40},
      {"Event", "2026_01_15_09h_31m_20s", "even", 40}},
     {{{0, 1, 2, 3}, {}, {3}}}},
    // The copy repeats the tail of one recording and the head of the next: the next one is
    // still played, not taken for a repeat because the copy ran on past its start.
    {"an event copy straddling two recordings of a drive",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 60},
      {"Event", "2026_01_15_09h_30m_30s", "even", 60},
      {"Blackbox", "2026_01_15_09h_31m_00s", "norm", 60},
      {"Blackbox", "2026_01_15_09h_32m_00s", "norm", 60}},
     {{{0, 1, 2, 3}, {}, {1}}}},
    {"a parking recording between drives belongs to neither",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 60},
      {"Parking", "2026_01_15_09h_31m_00s", "park", 60},
      {"ParkingEvent", "2026_01_15_09h_32m_00s", "even", 30},
      {"Parking", "2026_01_15_09h_32m_30s", "moti", 30},
      {"Blackbox", "2026_01_15_09h_33m_00s", "norm", 60}},
     {{{0}}, {{1, 2, 3}}, {{4}}}},
    {"names whose separators sort them out of time order",
     {{"Blackbox", "2026-01-15-09h-31m-00s", "norm", 60},
      {"Blackbox", "2026_01_15_09h_30m_00s", "norm", 60}},
     {{{1, 0}}}},
    {"a recording whose length cannot be read ends its trip",
     {{"Blackbox", "2026_01_15_09h_30m_00s", "norm", 60},
      {"Blackbox", "2026_01_15_09h_31m_00s", "norm", -1},
      {"Blackbox", "2026_01_15_09h_32m_00s", "norm", 60}},
     {{{0, 1}}, {{2}}}},
    {"across midnight at the end of a month",
     {{"Blackbox", "2026_01_31_23h_59m_00s", "norm", 60},
      {"Blackbox", "2026_02_01_00h_00m_00s", "norm", 60}},
     {{{0, 1}}}},
};

std::string nameOf(const File& f, char channel) {
    char name[96];
    std::snprintf(name, sizeof name, "%s_%c_%s.mp4", f.time, channel, f.mode);
    return name;
}

// The table through the whole catalogue: files on a card, the scan, lengths read from them.
TEST(Trips, BuiltFromNamesAndLengthsOnACard) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        dir.write("card/Blackbox/.keep");
        dir.write("card/Event/.keep");
        std::vector<std::u16string> keys;
        for (const File& f : c.files) {
            const std::string front = dir.write(
                std::string("card/") + f.folder + "/" + nameOf(f, 'F'), recording(f.seconds));
            if (f.rear)
                dir.write(std::string("card/") + f.folder + "/" + nameOf(f, 'R'),
                          recording(f.seconds));
            keys.push_back(catalogueKey(fromUtf8(front)));
        }
        DataDirStruct catalogue;
        ASSERT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
        const std::vector<Trip> trips = catalogue.trips();
        ASSERT_EQ(trips.size(), c.trips.size());
        for (std::size_t t = 0; t < trips.size(); ++t) {
            SCOPED_TRACE(t);
            const Trip& trip = trips[t];
            const Expected& want = c.trips[t];
            ASSERT_EQ(trip.recordings.size(), want.files.size());
            double end = 0;
            std::vector<int> repeats;
            for (std::size_t i = 0; i < want.files.size(); ++i) {
                if (trip.recordings[i].repeat) repeats.push_back(int(i));
                const File& f = c.files[std::size_t(want.files[i])];
                EXPECT_EQ(trip.recordings[i].key, keys[std::size_t(want.files[i])]) << i;
                EXPECT_EQ(trip.recordings[i].rear, f.rear);
                if (!trip.recordings[i].repeat)
                    end =
                        std::max(end, double(trip.recordings[i].start) + std::max(f.seconds, 0.0));
            }
            EXPECT_EQ(repeats, want.repeats);
            EXPECT_DOUBLE_EQ(trip.end, end);
            EXPECT_EQ(trip.start, trip.recordings.front().start);
            ASSERT_EQ(trip.gaps.size(), want.gaps.size());
            for (std::size_t g = 0; g < want.gaps.size(); ++g)
                EXPECT_NEAR(trip.gaps[g].seconds, want.gaps[g], 1e-9);
            // The trip of any of its recordings, found on its own, is the same.
            for (const TripRecording& r : trip.recordings) {
                const Trip alone = catalogue.tripOf(r.key);
                ASSERT_EQ(alone.recordings.size(), trip.recordings.size());
                for (std::size_t i = 0; i < alone.recordings.size(); ++i)
                    EXPECT_EQ(alone.recordings[i].key, trip.recordings[i].key);
            }
        }
    }
}

// The trip of one recording is found from the recordings near it alone, whole however long the
// drive: a day later's recordings are not read.
TEST(Trips, OneRecordingsTripReadsOnlyTheLengthsNearIt) {
    TempFolder dir;
    dir.write("card/Event/.keep");
    std::vector<std::u16string> keys;
    for (int i = 0; i < 200; ++i) { // 3 h 20 min of one-minute files, back to back
        char time[32];
        std::snprintf(time, sizeof time, "2026_01_15_%02dh_%02dm_00s", 8 + i / 60, i % 60);
        keys.push_back(catalogueKey(fromUtf8(
            dir.write(std::string("card/Blackbox/") + nameOf({"Blackbox", time, "norm", 60}, 'F'),
                      recording(60)))));
    }
    const std::u16string later = catalogueKey(fromUtf8(dir.write(
        "card/Blackbox/" + nameOf({"Blackbox", "2026_01_16_09h_00m_00s", "norm", 60}, 'F'),
        recording(60))));
    DataDirStruct catalogue;
    ASSERT_EQ(catalogue.scanCard(dir.str() + "/card"), 1);
    for (const std::u16string& from : {keys[150], keys.front(), keys.back()}) {
        const Trip trip = catalogue.tripOf(from);
        ASSERT_EQ(trip.recordings.size(), keys.size());
        EXPECT_EQ(trip.recordings.front().key, keys.front());
        EXPECT_DOUBLE_EQ(trip.duration(), 200 * 60);
    }
    EXPECT_EQ(catalogue.entry(later)->duration, kDurationUnread);
    EXPECT_EQ(catalogue.tripOf(later).recordings.size(), 1u);
    EXPECT_TRUE(catalogue.tripOf(u"no such key").recordings.empty());
}

// The same recordings in any order give the same trips; kinds at the same time never mix.
TEST(Trips, OrderOfTheRecordingsDoesNotMatter) {
    std::vector<TripRecording> in;
    for (int i = 0; i < 20; ++i) // a 10-second recording at i = 9 leaves a 50 s gap after it
        in.push_back({.key = u"d" + fromUtf8(std::to_string(100 + i)),
                      .start = 1000 + 60 * i,
                      .duration = i == 9 ? 10.0 : 60.0});
    for (int i = 0; i < 10; ++i)
        in.push_back({.key = u"p" + fromUtf8(std::to_string(100 + i)),
                      .kind = TripKind::Parking,
                      .start = 1000 + 60 * i,
                      .duration = 60});
    const std::vector<Trip> sorted = buildTrips(in);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].kind, TripKind::Driving);
    EXPECT_EQ(sorted[1].kind, TripKind::Parking);
    EXPECT_EQ(sorted[2].start, 1600);
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(in.begin(), in.end(), random);
        const std::vector<Trip> shuffled = buildTrips(in);
        ASSERT_EQ(shuffled.size(), sorted.size());
        for (std::size_t t = 0; t < sorted.size(); ++t) {
            ASSERT_EQ(shuffled[t].recordings.size(), 10u);
            for (std::size_t i = 0; i < sorted[t].recordings.size(); ++i) {
                EXPECT_EQ(shuffled[t].recordings[i].key, sorted[t].recordings[i].key);
                EXPECT_EQ(shuffled[t].recordings[i].kind, sorted[t].kind);
            }
        }
    }
}

TrackPoint fix(double lat, double lon, double knots, char status = 'A') {
    TrackPoint p;
    p.status = std::uint8_t(status);
    p.isRmc = 1;
    p.latitude = lat;
    p.longitude = lon;
    p.speedKnots = knots;
    return p;
}

// Distance runs along the valid fixes and on across the join of two recordings; void fixes
// count for neither distance nor speed; a recording that cannot be read, or that repeats a
// stretch, is left out; marks keep the recording they belong to.
TEST(Trips, StatsFromTheTracksAndMarksOfTheRecordings) {
    Trip trip = buildTrips({{.key = u"a", .start = 0, .duration = 60},
                            {.key = u"b", .start = 60, .duration = 60},
                            {.key = u"c", .start = 120, .duration = 60},
                            {.key = u"d", .start = 130, .duration = 10}})
                    .front();
    ASSERT_EQ(trip.recordings.size(), 4u);
    EXPECT_TRUE(trip.recordings[3].repeat);
    // 0.001 degree of latitude is about 111.2 m.
    const std::vector<std::vector<TrackPoint>> tracks = {
        {fix(50.000, 8, 20), fix(50.001, 8, 30), fix(60, 8, 99, 'V')},
        {},
        {fix(50.002, 8, 25), fix(50.003, 8, 10)},
        {fix(10, 8, 200)}};
    readTripStats(trip,
                  [&](std::size_t i, std::vector<TrackPoint>& track, std::vector<int>& marks) {
                      if (i == 1) return false;
                      track = tracks[i];
                      marks = {int(i) * 10, int(i) * 10 + 5};
                      return true;
                  });
    EXPECT_TRUE(trip.statsRead);
    EXPECT_NEAR(trip.distanceMetres, 3 * 111.195, 0.5);
    EXPECT_DOUBLE_EQ(trip.topSpeedKnots, 30);
    ASSERT_EQ(trip.marks.size(), 4u);
    EXPECT_EQ(trip.marks[2].recording, 2u);
    EXPECT_EQ(trip.marks[2].sample, 20);
    EXPECT_DOUBLE_EQ(trip.duration(), 180);
}

// The movie header's length in every form the walk meets, and the files that give none.
TEST(Trips, LengthFromTheMovieHeader) {
    auto mvhd = [](int version, std::uint32_t scale, std::uint64_t duration) {
        Bytes p(1, char(version));
        p += Bytes(version == 1 ? 19 : 11, '\0');
        putBe32(p, scale);
        if (version == 1) putBe32(p, std::uint32_t(duration >> 32));
        putBe32(p, std::uint32_t(duration));
        return box("mvhd", p + Bytes(80, '\0'));
    };
    const Bytes head = box("ftyp", Bytes(8, '\0')) + box("mdat", Bytes(16, '\0'));
    Bytes mehd(4, '\0');
    putBe32(mehd, 90000 * 61);
    const struct {
        const char* what;
        Bytes file;
        double seconds;
    } cases[] = {
        {"version 0", head + box("moov", mvhd(0, 600, 36000)), 60},
        {"version 1", head + box("moov", mvhd(1, 90000, 90000ull * 65)), 65},
        {"after a track", head + box("moov", box("trak", Bytes(40, '\0')) + mvhd(0, 10, 25)), 2.5},
        {"fragmented, from the fragment header",
         head + box("moov", mvhd(0, 90000, 0) + box("mvex", box("mehd", mehd))), 61},
        {"a time scale of 0", head + box("moov", mvhd(0, 0, 100)), kDurationUnknown},
        {"the unknown length", head + box("moov", mvhd(0, 1000, 0xFFFFFFFFu)), kDurationUnknown},
        {"no movie box", head, kDurationUnknown},
        {"a header cut short", head + box("moov", box("mvhd", Bytes(10, '\0'))), kDurationUnknown},
        {"an empty file", Bytes(), kDurationUnknown},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(readDuration(dir.write("f.mp4", c.file)), c.seconds);
    }
    EXPECT_DOUBLE_EQ(readDuration(dir.str()), kDurationUnknown); // a folder
}

} // namespace
} // namespace kv
