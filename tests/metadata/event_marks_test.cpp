// Event marks found in acceleration sample series.
#include "metadata/event_marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kv {
namespace {

// A car at rest (gravity on z) with a little sensor noise, 300 samples.
std::vector<AccelSample> quietSeries(double noise, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-float(noise), float(noise));
    std::vector<AccelSample> s(300);
    for (AccelSample& a : s)
        a = {d(rng), d(rng), 1.0f + d(rng)};
    return s;
}

// An impact as cameras record it: a jump of `size` g that rings down by half each sample.
void addImpact(std::vector<AccelSample>& s, int at, float size) {
    for (int k = 0; k < 6 && at + k < int(s.size()); ++k) {
        const float decay = std::pow(0.5f, float(k));
        s[size_t(at + k)].x += 0.45f * size * decay;
        s[size_t(at + k)].y -= 0.8f * size * decay;
        s[size_t(at + k)].z += 0.4f * size * decay;
    }
}

TEST(EventMarks, SeriesTable) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> impacts; // sample, size in g
        double noise;
        std::vector<int> marks;
    };
    const Case cases[] = {
        {"one spike marks its peak sample", {{120, 3.0f}}, 0.02, {120}},
        {"two spikes within the gap are one event at the larger",
         {{100, 2.0f}, {110, 3.5f}},
         0.02,
         {110}},
        {"two spikes a gap apart are two events", {{100, 3.0f}, {200, 3.0f}}, 0.02, {100, 200}},
        {"a spike in the last sample", {{299, 3.0f}}, 0.02, {299}},
        {"noise under the threshold marks nothing", {}, 0.3, {}},
        {"a jolt just under the threshold marks nothing", {{150, 1.3f}}, 0.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<AccelSample> s = quietSeries(c.noise);
        for (auto [at, size] : c.impacts)
            addImpact(s, at, size);
        EXPECT_EQ(findEventMarks(s), c.marks);
    }
}

TEST(EventMarks, ThresholdAndDamagedSamples) {
    std::vector<AccelSample> s = quietSeries(0.02);
    addImpact(s, 80, 1.2f);
    EXPECT_TRUE(findEventMarks(s).empty());
    EXPECT_EQ(findEventMarks(s, 0.8), std::vector<int>{80}); // a more sensitive preference
    EXPECT_TRUE(findEventMarks(s, 0).empty());
    EXPECT_TRUE(findEventMarks(s, std::numeric_limits<double>::quiet_NaN()).empty());
    EXPECT_TRUE(findEventMarks({}).empty());

    // A sample that is not a number is passed over: neither a jolt of its own nor one after it.
    std::vector<AccelSample> damaged = quietSeries(0.02);
    damaged[40].y = std::numeric_limits<float>::quiet_NaN();
    damaged[41].x = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(findEventMarks(damaged).empty());
    addImpact(damaged, 42, 3.0f);
    EXPECT_EQ(findEventMarks(damaged), std::vector<int>{42});
}

} // namespace
} // namespace kv
