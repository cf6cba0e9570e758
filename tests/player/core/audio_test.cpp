// Sound output through SDL's disk driver: what the loudspeaker would have received.
#include "harness.h"

#include "tools/sample-recording/sample_recording.h"

#include <cmath>
#include <fstream>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>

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
    // Plays to the end, closes the player and the sound output it left and returns the samples
    // written.
    std::vector<int16_t> playToEnd(VideoState* is) {
        EXPECT_TRUE(
            waitUntil([&] { return PlayerGetPosition(is) == -1; }, std::chrono::seconds(40)));
        const int channel = is->channel;
        PlayerClose(is);
        players[channel] = nullptr;
        closeSpareSound();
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

// RMS and zero crossings of consecutive 100 ms windows of mono at rate.
std::vector<Window> windows(const std::vector<int16_t>& samples, int rate = 48000) {
    const size_t n = size_t(rate / 10);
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

// The 100 ms windows of sound wholly inside a tone, by its pitch (sign changes per window are
// a fifth of the pitch), in order: 'a' for 440 Hz, 'k' for 1 kHz.
std::string tonesOf(const std::vector<int16_t>& samples, int rate = 48000) {
    std::string tones;
    for (const Window& w : windows(samples, rate)) {
        if (w.rms < 1000) continue;
        if (std::abs(w.crossings - 88) <= 4) tones += 'a';
        if (std::abs(w.crossings - 200) <= 6) tones += 'k';
    }
    return tones;
}

std::string thousandHertz() {
    return makeRecording({.name = "front-1khz.mp4", .seconds = 2, .toneHz = 1000});
}

// A closed player leaves its sound output to the next one (closing a device waits out its
// buffers, which held up a switch of recording), and from the close on none of its sound is
// played: once the next recording's tone is heard, the closed one's is not any more. Also
// when players are opened and closed at once, before or while their sound starts.
TEST_F(Sound, TheNextRecordingTakesTheOutputAndNoneOfTheClosedOnesSoundFollows) {
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "opened and closed at once" : "closed while playing");
        audioVolume = 50; // as the view sets it at each open: the end of the one before muted it
        SDL_AudioDeviceID device = 0;
        for (int k = 0; k < (atOnce ? 4 : 1); ++k) {
            auto* closing = open(frontRecording(), 0, 0);
            ASSERT_TRUE(closing);
            if (!atOnce) {
                ASSERT_TRUE(waitUntil([&] { return closing->audioOpen == 1; }));
                ASSERT_TRUE(front.waitShown([](int i) { return i >= 30; }));
                device = closing->audioDevice;
            }
            PlayerClose(closing);
            players[0] = nullptr;
        }
        auto* next = open(thousandHertz(), 0, 0);
        ASSERT_TRUE(next);
        ASSERT_TRUE(waitUntil([&] { return next->audioOpen == 1; }));
        if (device) {
            EXPECT_EQ(next->audioDevice, device);
        }
        const std::string tones = tonesOf(playToEnd(next));
        const size_t first = tones.find('k');
        ASSERT_NE(first, std::string::npos) << tones;
        EXPECT_EQ(tones.find('a', first), std::string::npos) << tones;
        EXPECT_GE(std::count(tones.begin(), tones.end(), 'k'), 15) << tones; // most of the 2 s
        if (!atOnce) {
            EXPECT_GE(std::count(tones.begin(), tones.end(), 'a'), 5) << tones;
        }
        std::filesystem::remove(output_);
    }
}

// A recording of another sound format gets an output of its own format: the one left by the
// recording before is closed first, so its file holds the new recording's sound alone.
TEST_F(Sound, AnotherFormatOpensAnOutputOfItsOwn) {
    auto* closing = open(frontRecording(), 0, 0);
    ASSERT_TRUE(closing);
    ASSERT_TRUE(waitUntil([&] { return closing->audioOpen == 1; }));
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 30; }));
    PlayerClose(closing);
    players[0] = nullptr;
    auto* next =
        open(makeRecording(
                 {.name = "front-1khz-22k.mp4", .seconds = 2, .toneHz = 1000, .sampleRate = 22050}),
             0, 0);
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitUntil([&] { return next->audioOpen == 1; }));
    EXPECT_EQ(next->audioTgtFreq, 22050);
    const std::string tones = tonesOf(playToEnd(next), 22050);
    EXPECT_EQ(tones.find('a'), std::string::npos) << tones;
    EXPECT_GE(std::count(tones.begin(), tones.end(), 'k'), 15) << tones;
}

// Sound against picture: the sound output goes into a pipe read as it is written, so every
// stretch of sound has the time it was played. The disk driver writes each buffer as it is
// filled and then waits while it lasts, through a 4 KiB stdio buffer that goes out when the
// next buffer does not fit: what arrives ends with a buffer that has just played out. The
// tone's peak rises with its time (--tone-ramp), so a stretch of sound tells its recording
// time; the frame code tells the picture's.
class SoundSync : public PlayerFixture {
protected:
    void SetUp() override {
        pipe_ = fixtureDir() / ("sync-" + std::to_string(getpid()) + ".pipe");
        std::filesystem::remove(pipe_);
        ASSERT_EQ(mkfifo(pipe_.c_str(), 0600), 0);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", pipe_.c_str(), 1);
        reader_ = std::thread([this] {
            const int fd = ::open(pipe_.c_str(), O_RDONLY);
            if (fd < 0) return;
            std::vector<int16_t> chunk(16384);
            for (;;) {
                const ssize_t n = ::read(fd, chunk.data(), chunk.size() * sizeof(int16_t));
                if (n <= 0) break;
                std::lock_guard guard(lock_);
                samples_.insert(samples_.end(), chunk.begin(), chunk.begin() + n / 2);
                marks_.push_back({Clock::now(), samples_.size()});
            }
            ::close(fd);
        });
        PlayerFixture::SetUp();
        audioVolume = 128; // the samples as decoded, also when a seek restores the volume
        module.savedVolume = 128;
    }
    void TearDown() override {
        PlayerFixture::TearDown();
        // A reader still waiting for the sound output to open is let go.
        const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        reader_.join();
        std::filesystem::remove(pipe_);
    }
    // Opens a ramped recording on the front channel and learns its sound output's rate.
    VideoState* openRamped(const std::string& path, double seconds) {
        seconds_ = seconds;
        auto* f = open(path, 0, 0);
        if (!f || !waitUntil([&] { return f->audioOpen == 1; })) return nullptr;
        rate_ = f->audioTgtFreq;
        return f;
    }

    // The sound read last before `at`: when the middle of its last 50 ms was played and its
    // recording time, from the level of those 50 ms (50 periods of the 1 kHz tone, so neither
    // the sampling phase nor the resampler's small changes of pitch move it). False when there
    // is none yet.
    bool soundAt(Clock::time_point at, Clock::time_point* played, double* time) {
        std::lock_guard guard(lock_);
        size_t end = 0;
        Clock::time_point written;
        for (const auto& [when, count] : marks_) {
            if (when > at) break;
            end = count;
            written = when;
        }
        const size_t n = size_t(rate_ / 20);
        if (end < n || rate_ <= 0) return false;
        double energy = 0;
        for (size_t i = end - n; i < end; ++i)
            energy += double(samples_[i]) * samples_[i];
        const double peak = std::sqrt(2 * energy / double(n)) / 32768.0;
        *played = written - std::chrono::milliseconds(25);
        // toneRampPeak inverted: the level of the window is the one of its middle.
        *time = (peak - kv::samplerec::toneRampPeak(0)) /
                (kv::samplerec::toneRampPeak(1) - kv::samplerec::toneRampPeak(0)) * seconds_;
        return true;
    }
    // How much later than its own pace the sound output was writing at `at`, against the
    // second before: the disk driver sleeps each buffer's length after writing it, so on a busy
    // machine it oversleeps and falls behind the clock, as a sound card never does. The player
    // then pulls the sound back at its bounded rate; until it can have, a window says nothing
    // about the sync.
    static constexpr double kOutputSlipLimit = 0.025; // an idle machine stays within 15 ms
    double outputSlip(Clock::time_point at) {
        std::lock_guard guard(lock_);
        if (marks_.empty() || rate_ <= 0) return 0;
        const Clock::time_point origin = marks_.front().first;
        double last = 0, earliest = 1e9;
        for (const auto& [when, count] : marks_) {
            if (when > at) break;
            const double lag =
                std::chrono::duration<double>(when - origin).count() - double(count) / rate_;
            last = lag;
            if (when >= at - std::chrono::seconds(1)) earliest = std::min(earliest, lag);
        }
        return earliest > 1e8 ? 0 : last - earliest;
    }
    // Recording time of the picture on screen at `at`; -1 when that picture is overdue (a
    // machine too busy to present in time says nothing about the sound).
    double pictureTime(Clock::time_point at) {
        double time = -1;
        for (const auto& s : front.shown()) {
            if (s.at > at || s.index < 0) continue;
            const double since = std::chrono::duration<double>(at - s.at).count();
            time = since > 2 / 30.0 ? -1 : s.index / 30.0 + std::min(since, 1 / 30.0);
        }
        return time;
    }
    // Median of sound time minus picture time over at least 11 samples 20 ms apart from
    // `from`; seen_ gets every gap in milliseconds for the failure message.
    double medianGap(Clock::time_point from) {
        std::vector<double> gaps;
        seen_.clear();
        bool outputBehind = false;
        for (int ms = 0; ms <= 2000 && gaps.size() < 11; ms += 20) {
            const auto at = from + std::chrono::milliseconds(ms);
            std::this_thread::sleep_until(at + std::chrono::milliseconds(30));
            Clock::time_point played;
            double sound = 0;
            if (!soundAt(at, &played, &sound)) continue;
            const double picture = pictureTime(played);
            if (picture < 0) continue;
            if (const double slip = outputSlip(at); slip > kOutputSlipLimit) {
                seen_ += " (output " + std::to_string(int(std::lround(slip * 1000))) + " late)";
                outputBehind = true;
                continue;
            }
            gaps.push_back(sound - picture);
            seen_ += " " + std::to_string(int(std::lround((sound - picture) * 1000)));
        }
        outputTooSlow_ = gaps.empty() && outputBehind;
        if (gaps.empty()) return 1e9;
        std::sort(gaps.begin(), gaps.end());
        return gaps[gaps.size() / 2];
    }

    std::filesystem::path pipe_;
    std::thread reader_;
    std::mutex lock_;
    std::vector<int16_t> samples_;
    std::vector<std::pair<Clock::time_point, size_t>> marks_;
    std::string seen_;
    // No window could be judged: the sound output was behind its pace throughout.
    bool outputTooSlow_ = false;
    double seconds_ = 0;
    int rate_ = 0;
};

constexpr const char* kOutputTooSlow =
    "the machine is too busy for the sound output to keep time, nothing to judge:";

std::string rampedFront() {
    return makeRecording(
        {.name = "front-ramp-8s.mp4", .seconds = 8, .toneHz = 1000, .toneRamp = true});
}

// Sound queued before a change of speed is not played after it: one second after returning to
// 1x the sound is with the picture.
TEST_F(SoundSync, SoundIsWithThePictureAfterASpeedChange) {
    auto* f = openRamped(rampedFront(), 8);
    ASSERT_TRUE(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 20; }));
    const double before = medianGap(Clock::now());
    if (outputTooSlow_) GTEST_SKIP() << kOutputTooSlow << seen_;
    EXPECT_LT(std::fabs(before), 0.05) << "steady playback, gaps (ms):" << seen_;
    PlayerSetSpeed(1, f, 2);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 110; }));
    PlayerSetSpeed(1, f, 1);
    const double after = medianGap(Clock::now() + std::chrono::seconds(1));
    if (outputTooSlow_) GTEST_SKIP() << kOutputTooSlow << seen_;
    EXPECT_LT(std::fabs(after), 0.05) << "gaps (ms):" << seen_;
}

// After a seek between key frames the sound starts at the picture of the target, not at the
// key frame before it.
TEST_F(SoundSync, SoundIsWithThePictureAfterASeek) {
    auto* f = openRamped(rampedFront(), 8);
    ASSERT_TRUE(f);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 20; }));
    PlayerSeekTime(f, 4500000); // key frames every second
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 133 && i < 150; }));
    const double after = medianGap(Clock::now() + std::chrono::seconds(1));
    if (outputTooSlow_) GTEST_SKIP() << kOutputTooSlow << seen_;
    EXPECT_LT(std::fabs(after), 0.05) << "gaps (ms):" << seen_;
}

// At every sample rate the sound keeps within 25 ms of the picture, from the start and after
// seeks: it starts with the first picture at the target (not within half a frame of it, 64 ms
// of AAC at 8 kHz), and when the pictures slip on a busy machine the compensation pulls it
// back once it is 10 ms out, whatever a sample lasts.
class SoundSyncAtRate : public SoundSync, public testing::WithParamInterface<int> {};

TEST_P(SoundSyncAtRate, SoundIsWithThePicture) {
    const int rate = GetParam();
    auto* f = openRamped(makeRecording({.name = "front-ramp-5s-" + std::to_string(rate) + ".mp4",
                                        .seconds = 5,
                                        .toneHz = 1000,
                                        .toneRamp = true,
                                        .sampleRate = rate}),
                         5);
    ASSERT_TRUE(f);
    ASSERT_EQ(rate_, rate);
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 30; }));
    const double start = medianGap(Clock::now());
    if (outputTooSlow_) GTEST_SKIP() << kOutputTooSlow << seen_;
    EXPECT_LT(std::fabs(start), 0.025) << rate << " Hz from the start, gaps (ms):" << seen_;
    for (const int64_t target : {1'570'000, 3'030'000}) {
        PlayerSeekTime(f, target);
        const int first = int(target * 30 / 1'000'000);
        ASSERT_TRUE(front.waitShown([&](int i) { return i >= first + 2 && i < first + 20; }));
        const double gap = medianGap(Clock::now() + std::chrono::seconds(1));
        if (outputTooSlow_) GTEST_SKIP() << kOutputTooSlow << seen_;
        EXPECT_LT(std::fabs(gap), 0.025)
            << rate << " Hz after a seek to " << target << " us, gaps (ms):" << seen_;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundSyncAtRate,
                         testing::Values(8000, 11025, 16000, 22050, 44100, 48000));

} // namespace
