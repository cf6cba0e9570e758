// Exports of a trip: the recordings and stretches a range on the trip's clock takes.
#include <gtest/gtest.h>

#include "clip/trip.h"

using kv::clip::TripFile;
using kv::clip::tripParts;

namespace {

// Three recordings of a minute (the second a frame long, the third starting after a 2 s gap)
// and an event copied out of the first: a repeat.
std::vector<TripFile> files() {
    return {{.front = "a", .rear = "ar", .offset = 0, .duration = 60.03},
            {.front = "ev", .rear = "evr", .offset = 30, .duration = 20, .repeat = true},
            {.front = "b", .rear = "", .offset = 60, .duration = 60.03},
            {.front = "c", .rear = "cr", .offset = 122, .duration = -1}};
}

struct Want {
    std::size_t file;
    double start, end;
};

} // namespace

TEST(TripParts, TakeEachRecordingOnceFromTheStartToTheEnd) {
    struct Case {
        const char* what;
        double from, to;
        std::vector<Want> parts;
    };
    const Case cases[] = {
        {"inside one recording", 10, 20, {{0, 10, 20}}},
        {"across the join, the repeat left out", 50, 70, {{0, 50, -1}, {2, 0, 10}}},
        {"the whole trip", 0, 200, {{0, 0, -1}, {2, 0, -1}, {3, 0, -1}}},
        {"the overlap of a frame belongs to the later one", 60.01, 61, {{2, 0.01, 1}}},
        {"from a gap: the next one from its start", 120.5, 130, {{3, 0, -1}}},
        {"to a gap: the one before to its end", 100, 121, {{2, 40, -1}}},
        {"ending where a recording starts leaves it out", 50, 60, {{0, 50, 60}}},
        {"before the first picture", -5, 5, {{0, 0, 5}}},
        {"empty", 20, 20, {}},
        {"backwards", 30, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parts = tripParts(files(), c.from, c.to);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].file, c.parts[i].file) << i;
            EXPECT_NEAR(parts[i].start, c.parts[i].start, 1e-9) << i;
            EXPECT_NEAR(parts[i].end, c.parts[i].end, 1e-9) << i;
            EXPECT_EQ(parts[i].front, files()[c.parts[i].file].front);
            EXPECT_EQ(parts[i].rear, files()[c.parts[i].file].rear);
        }
    }
    EXPECT_TRUE(tripParts({}, 0, 10).empty());
}
