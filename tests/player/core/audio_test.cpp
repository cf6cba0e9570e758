// Sound output through SDL's disk driver: what the loudspeaker would have received.
#include "harness.h"

#include <cmath>
#include <fstream>
#include <numeric>

using namespace kv::player;
using namespace kvtest;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

class Sound : public PlayerFixture {
protected:
    void SetUp() override {
        output_ = fixtureDir() / ("sound-" + std::to_string(getpid()) + ".raw");
        std::filesystem::remove(output_);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
        PlayerFixture::SetUp();
    }
    void TearDown() override {
        PlayerFixture::TearDown();
        std::filesystem::remove(output_);
    }
    // Plays to the end, closes the player (which closes the sound output) and returns the
    // samples written.
    std::vector<int16_t> playToEnd(VideoState* is) {
        EXPECT_TRUE(
            waitUntil([&] { return PlayerGetPosition(is) == -1; }, std::chrono::seconds(40)));
        const int channel = is->channel;
        PlayerClose(is);
        players[channel] = nullptr;
        std::vector<int16_t> samples;
        std::ifstream in(output_, std::ios::binary);
        int16_t s;
        while (in.read(reinterpret_cast<char*>(&s), sizeof s))
            samples.push_back(s);
        return samples;
    }
    std::filesystem::path output_;
};

struct Window {
    double rms;
    int crossings;
};

// RMS and zero crossings of consecutive 100 ms windows of 48 kHz mono.
std::vector<Window> windows(const std::vector<int16_t>& samples) {
    const size_t n = 4800;
    std::vector<Window> out;
    for (size_t start = 0; start + n <= samples.size(); start += n) {
        double sum = 0;
        int crossings = 0;
        for (size_t i = start; i < start + n; ++i) {
            sum += double(samples[i]) * samples[i];
            if (i > start && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        }
        out.push_back({std::sqrt(sum / n), crossings});
    }
    return out;
}

// The whole module with sound to a file: both channels show every picture once and in order,
// and the 440 Hz tone comes out scaled by the volume (64 of 128).
TEST_F(Sound, PairPlaysToTheEndWithTheToneAtTheSetVolume) {
    audioVolume = 64;
    auto* f = open(frontRecording(), 0, 0);
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(f && r);
    ASSERT_TRUE(waitUntil([&] { return f->audioOpen == 1; }));
    ASSERT_EQ(f->audioTgtLayout.nb_channels, 1);
    ASSERT_EQ(f->audioTgtFreq, 48000);
    const auto samples = playToEnd(f);
    EXPECT_TRUE(waitUntil([&] { return PlayerGetPosition(r) == -1; }));
    std::vector<int> expected(120); // 4 s at 30 fps
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(distinctIndices(front.shown()), expected);
    EXPECT_EQ(distinctIndices(rear.shown()), expected);

    const double expectedRms = 32768.0 * kToneAmplitude * 64 / 128 / std::sqrt(2.0);
    int toneWindows = 0;
    for (const Window& w : windows(samples)) {
        if (std::fabs(w.rms - expectedRms) <
            0.08 * expectedRms) { // a window wholly inside the tone
            ++toneWindows;
            EXPECT_NEAR(w.crossings, 88, 11); // 440 Hz: 88 sign changes per 100 ms
        }
        EXPECT_LT(w.rms, expectedRms * 1.08);
    }
    EXPECT_GE(toneWindows, 25) << "of " << samples.size() / 4800 << " windows"; // most of the 4 s
}

TEST_F(Sound, OtherSpeedsAreSilent) {
    auto* f = open(frontRecording(), 0, 0);
    ASSERT_TRUE(f);
    PlayerSetSpeed(1, f, 2);
    const auto samples = playToEnd(f);
    ASSERT_GT(samples.size(), 4800u);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
}

// The rear file has sound, but channel 1 is opened with audio disabled: no output is opened.
TEST_F(Sound, RearChannelNeverOpensSound) {
    auto* r = open(rearRecording(), 1, 1);
    ASSERT_TRUE(r);
    ASSERT_TRUE(rear.waitShown([](int i) { return i >= 5; }));
    EXPECT_EQ(r->audioStreamIndex, -1);
    EXPECT_EQ(r->audioDevice, 0u);
    playToEnd(r);
    EXPECT_FALSE(std::filesystem::exists(output_));
}

} // namespace
