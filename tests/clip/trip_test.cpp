// Exports of a trip: the recordings and stretches a range on the trip's clock takes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "clip/trip.h"
#include "metadata/recording.h"
#include "tests/tools/media_helpers.h"
#include "tools/framecode/framecode.h"
#include "tools/sample-recording/sample_recording.h"

extern "C" {
#include <libavutil/log.h>
}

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

// --- the clip joined across recordings --------------------------------------------------------

namespace {

namespace fs = std::filesystem;
using kv::clip::Result;
using kv::clip::Status;
using kv::clip::TripClipRequest;
using kv::testing::filesIn;
using kv::testing::shellOutput;
using namespace kv::samplerec;

constexpr int kFps = 30;            // a key picture every 30 pictures, as the camera writes them
constexpr int kSecondOffset = 1000; // the second recording's pictures show 1000 on

// Two recordings of 2 s back to back, front and rear, and a third front of another coding.
class TripClip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = kv::testing::scratchFolder("kv-tripclip");
        av_log_set_level(AV_LOG_QUIET);
        Options o;
        o.width = 320;
        o.height = 180;
        o.fps = kFps;
        o.seconds = 2;
        std::string error;
        // The third of another picture coding, the fourth of another sound rate.
        for (int i = 0; i < 4; ++i) {
            o.start.second = 2 * i;
            o.frameCodeOffset = i * kSecondOffset;
            o.codec = i == 2 ? Codec::Hevc : Codec::H264;
            o.sampleRate = i == 3 ? 44100 : 48000;
            o.front = true;
            ASSERT_TRUE(generateRecording(path(i, 'F'), o, nullptr, &error)) << error;
            o.front = false;
            if (i != 2) {
                ASSERT_TRUE(generateRecording(path(i, 'R'), o, nullptr, &error)) << error;
            }
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string path(int i, char channel) {
        return (dir_ /
                ("2026_01_15_09h_30m_0" + std::to_string(2 * i) + "s_" + channel + "_norm.mp4"))
            .string();
    }
    static std::vector<TripFile> files(int third, bool rearOfSecond = true) {
        return {{.front = path(0, 'F'), .rear = path(0, 'R'), .offset = 0, .duration = 2},
                {.front = path(third, 'F'),
                 .rear = rearOfSecond ? path(third, 'R') : "",
                 .offset = 2,
                 .duration = 2}};
    }
    static fs::path freshFolder(const std::string& name) {
        const fs::path folder = dir_ / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
    static TripClipRequest request(const fs::path& folder, int third, bool rearOfSecond,
                                   double from, double to) {
        return {.parts = tripParts(files(third, rearOfSecond), from, to),
                .frontOutput = (folder / kv::clip::tripClipFileName(path(0, 'F'), 0)).string(),
                .rearOutput = (folder / kv::clip::tripClipFileName(path(0, 'F'), 1)).string()};
    }
    static fs::path dir_;
};
fs::path TripClip::dir_;

std::vector<std::string> textsOf(const std::string& file) {
    kv::RecordingMetadata m;
    m.read(file);
    std::vector<std::string> texts;
    for (std::string_view t : kv::sentenceTexts(m.gpsData.data(), m.gpsData.size()))
        texts.emplace_back(t);
    return texts;
}

// The axes of each sample (its first 12 bytes) and its running number.
std::vector<std::pair<std::string, std::uint32_t>> samplesOf(const std::string& file) {
    kv::RecordingMetadata m;
    m.read(file);
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (int i = 0; i < m.sampleCount(); ++i) {
        const std::uint8_t* s = m.sensorData.data() + std::size_t(i) * kv::kAccelSampleSize;
        out.emplace_back(std::string(reinterpret_cast<const char*>(s), 12),
                         std::uint32_t(s[12]) | std::uint32_t(s[13]) << 8 |
                             std::uint32_t(s[14]) << 16 | std::uint32_t(s[15]) << 24);
    }
    return out;
}

} // namespace

// The range 1.5 s .. 3.2 s of the trip: the first recording from its key picture at 1.0 s to its
// end, the second from its start to its picture at 1.2 s; none lost or doubled at the join.
TEST_F(TripClip, JoinsThePicturesTrackAndSamplesOfTheRangeByStreamCopy) {
    for (const bool rearOfSecond : {true, false}) {
        SCOPED_TRACE(rearOfSecond ? "both rears" : "no rear in the second recording");
        const fs::path folder = freshFolder("join");
        const TripClipRequest req = request(folder, 1, rearOfSecond, 1.5, 3.2);
        const kv::clip::TripClipPlan plan = kv::clip::planTripClip(req);
        ASSERT_EQ(plan.result.status, Status::Ok) << plan.result.error;
        EXPECT_TRUE(plan.copy) << plan.difference;
        EXPECT_TRUE(plan.silent.empty());
        EXPECT_EQ(plan.noRear,
                  rearOfSecond ? std::vector<std::size_t>{} : std::vector<std::size_t>{1});
        EXPECT_NEAR(plan.seconds, 67.0 / kFps, 1e-3);
        EXPECT_TRUE(filesIn(folder).empty()) << "planning wrote something";
        const Result r = kv::clip::exportTripClip(req);
        ASSERT_EQ(r.status, Status::Ok) << r.error;
        EXPECT_EQ(filesIn(folder),
                  (std::vector<std::string>{"2026_01_15_09h_30m_00s_F_norm-trip-CH1.mp4",
                                            "2026_01_15_09h_30m_00s_R_norm-trip-CH2.mp4"}));
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch == 0 ? "front" : "rear");
            const std::string out = ch == 0 ? req.frontOutput : req.rearOutput;
            const char letter = ch == 0 ? 'F' : 'R';
            std::vector<int> want;
            for (int i = 30; i < 60; ++i)
                want.push_back(i);
            if (ch == 0 || rearOfSecond)
                for (int i = 0; i <= 36; ++i)
                    want.push_back(kSecondOffset + i);
            std::vector<int> shown;
            kv::testing::forEachScaledFrame(
                out, {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
                    shown.push_back(kv::framecode::decodeFrameIndex(bgra, w, h, stride));
                });
            EXPECT_EQ(shown, want);

            const auto first = textsOf(path(0, letter)), second = textsOf(path(1, letter));
            std::vector<std::string> track(first.begin() + 30, first.end());
            const auto firstSamples = samplesOf(path(0, letter));
            const auto secondSamples = samplesOf(path(1, letter));
            std::vector<std::pair<std::string, std::uint32_t>> samples(firstSamples.begin() + 30,
                                                                       firstSamples.end());
            if (ch == 0 || rearOfSecond) {
                track.insert(track.end(), second.begin(), second.begin() + 37);
                samples.insert(samples.end(), secondSamples.begin(), secondSamples.begin() + 37);
            }
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i].second = std::uint32_t(i); // numbered across the join
            EXPECT_EQ(textsOf(out), track);
            EXPECT_EQ(samplesOf(out), samples);
            EXPECT_EQ(r.channels[ch].trackPoints, int(track.size()));
            EXPECT_EQ(r.channels[ch].samples, int(samples.size()));

            EXPECT_EQ(shellOutput("ffprobe -v error -i '" + out + "' 2>&1"), "");
            const double seconds = std::stod(
                shellOutput("ffprobe -v error -select_streams v -show_entries stream=duration -of "
                            "csv=p=0 '" +
                            out + "'"));
            // The rear without its second part still ends where the first part did.
            EXPECT_NEAR(seconds, (ch == 0 || rearOfSecond ? 67.0 : 30.0) / kFps, 0.02);
        }
        // The sound goes on across the join, as long as the pictures.
        int rate = 0;
        const std::vector<float> pcm = kv::testing::decodeAudio(req.frontOutput, &rate);
        ASSERT_GT(rate, 0);
        EXPECT_NEAR(double(pcm.size()) / rate, 67.0 / kFps, 0.05);
    }
}

// A recording without a rear between two with one: the rear clip has no pictures for its
// stretch, so its later pictures stay in step with the front's, and it still reads clean.
TEST_F(TripClip, ARearMissingInTheMiddleLeavesAHoleInStep) {
    const fs::path folder = freshFolder("hole");
    std::vector<TripFile> three = files(1);
    three.push_back({.front = path(0, 'F'), .rear = path(0, 'R'), .offset = 4, .duration = 2});
    three[1].rear.clear();
    TripClipRequest req = request(folder, 1, true, 0, 6);
    req.parts = tripParts(three, 0, 6);
    ASSERT_EQ(req.parts.size(), 3u);
    const Result r = kv::clip::exportTripClip(req);
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    std::vector<int> first;
    for (int i = 0; i < 60; ++i)
        first.push_back(i);
    std::vector<int> rear = first;
    rear.insert(rear.end(), first.begin(), first.end());
    std::vector<int> shown;
    kv::testing::forEachScaledFrame(
        req.rearOutput, {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
            shown.push_back(kv::framecode::decodeFrameIndex(bgra, w, h, stride));
        });
    EXPECT_EQ(shown, rear);
    EXPECT_EQ(shellOutput("ffprobe -v error -i '" + req.rearOutput + "' 2>&1"), "");
    // The rear's 61st picture is shown where the front's 121st is: at 4 s.
    const std::string pts = shellOutput(
        "ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
        req.rearOutput + "'");
    std::vector<double> at;
    for (std::size_t from = 0, to; (to = pts.find('\n', from)) != std::string::npos; from = to + 1)
        at.push_back(std::stod(pts.substr(from, to - from)));
    ASSERT_EQ(at.size(), 120u);
    EXPECT_NEAR(at[60], 4.0, 1e-3);
    EXPECT_EQ(r.channels[1].trackPoints, 120);
}

TEST_F(TripClip, AnotherCodingIsEncodedAgainAndSaidSoBeforehand) {
    const fs::path folder = freshFolder("encode");
    TripClipRequest req = request(folder, 2, false, 1.5, 3.2);
    req.rearOutput.clear();
    const kv::clip::TripClipPlan plan = kv::clip::planTripClip(req);
    ASSERT_EQ(plan.result.status, Status::Ok) << plan.result.error;
    EXPECT_FALSE(plan.copy);
    EXPECT_NE(plan.difference.find("another picture coding"), std::string::npos) << plan.difference;
    const Result r = kv::clip::exportTripClip(req);
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    std::vector<int> want, shown;
    for (int i = 30; i < 60; ++i)
        want.push_back(i);
    for (int i = 0; i <= 36; ++i)
        want.push_back(2 * kSecondOffset + i);
    kv::testing::forEachScaledFrame(
        req.frontOutput, {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
            shown.push_back(kv::framecode::decodeFrameIndex(bgra, w, h, stride));
        });
    EXPECT_EQ(shown, want);
    EXPECT_EQ(
        shellOutput(
            "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 -select_streams v '" +
            req.frontOutput + "'"),
        "h264\n");
    EXPECT_EQ(shellOutput("ffprobe -v error -i '" + req.frontOutput + "' 2>&1"), "");
}

TEST_F(TripClip, AnotherSoundIsEncodedAgainAndRunsOnAcrossTheJoin) {
    const fs::path folder = freshFolder("sound");
    const TripClipRequest req = request(folder, 3, true, 1.5, 3.2);
    const kv::clip::TripClipPlan plan = kv::clip::planTripClip(req);
    ASSERT_EQ(plan.result.status, Status::Ok) << plan.result.error;
    EXPECT_TRUE(plan.copy) << plan.difference;
    EXPECT_FALSE(plan.soundCopy);
    EXPECT_TRUE(plan.silent.empty());
    const Result r = kv::clip::exportTripClip(req);
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    for (const std::string& out : {req.frontOutput, req.rearOutput}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(shellOutput("ffprobe -v error -i '" + out + "' 2>&1"), "");
        int rate = 0;
        const std::vector<float> pcm = kv::testing::decodeAudio(out, &rate);
        ASSERT_EQ(rate, 48000); // the first recording's
        EXPECT_NEAR(double(pcm.size()) / rate, 67.0 / kFps, 0.05);
        // The tone on both sides of the join at 1 s, the 44.1 kHz one brought to 48 kHz.
        const auto rms = [&](double from, double to) {
            double sum = 0;
            const std::size_t a = std::size_t(from * rate), b = std::size_t(to * rate);
            for (std::size_t i = a; i < b && i < pcm.size(); ++i)
                sum += double(pcm[i]) * pcm[i];
            return std::sqrt(sum / double(b - a));
        };
        EXPECT_GT(rms(0.2, 0.8), 0.05);
        EXPECT_GT(rms(1.2, 2.0), 0.05);
    }
}

// Cancel half way (and a failure, the second front not there) leaves the folder as it was: the
// file the user agreed to replace is still there, and nothing else.
TEST_F(TripClip, CancelOrFailureLeavesNothing) {
    const fs::path folder = freshFolder("cancel");
    const TripClipRequest req = request(folder, 1, true, 0, 4);
    { std::ofstream(req.frontOutput) << "earlier"; }
    int calls = 0;
    Result r = kv::clip::exportTripClip(req, [&](double) { return ++calls < 8; });
    EXPECT_EQ(r.status, Status::Cancelled);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{fs::path(req.frontOutput).filename()});
    EXPECT_EQ(kv::testing::readFile(req.frontOutput).size(), 7u);

    TripClipRequest missing = req;
    missing.parts[1].front = (folder / "gone.mp4").string();
    r = kv::clip::exportTripClip(missing);
    EXPECT_EQ(r.status, Status::ReadFailed);
    EXPECT_NE(r.error.find("gone.mp4"), std::string::npos) << r.error;
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{fs::path(req.frontOutput).filename()});
}

// --- the sound across the join ----------------------------------------------------------------

namespace {

// The first channel of a file's sound as FFmpeg's own tool decodes it (the file's coder delay
// and padding left out as its times say).
std::vector<float> soundOf(const std::string& file) {
    const std::string raw = file + ".f32";
    shellOutput("ffmpeg -v error -y -i '" + file + "' -map 0:a:0 -ac 1 -f f32le '" + raw + "'");
    const std::vector<std::uint8_t> bytes = kv::testing::readFile(raw);
    std::vector<float> pcm(bytes.size() / sizeof(float));
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * sizeof(float));
    fs::remove(raw);
    return pcm;
}

} // namespace

// Two whole recordings of a steady tone joined: the tone goes on across the join without a
// silent moment, and the clip's sound is as long as the two recordings'. Packets of overlapping
// frames (AAC, MP3) copied across the join would leave a hole of about 15 ms there, and the MP4
// clip cannot hold PCM or ADPCM: the sound is encoded again.
TEST_F(TripClip, TheToneGoesOnAcrossTheJoinWithoutAHole) {
    struct Case {
        Sound sound;
        Container format;
    };
    const Case cases[] = {{Sound::Aac, Container::Mp4},
                          {Sound::Mp3, Container::Mp4},
                          {Sound::Pcm, Container::Mov},
                          {Sound::AdpcmIma, Container::Mov}};
    for (const Case& c : cases) {
        SCOPED_TRACE(soundName(c.sound));
        const fs::path folder = freshFolder(std::string("tone-") + soundName(c.sound));
        Options o;
        o.width = 320;
        o.height = 180;
        o.fps = kFps;
        o.seconds = 2;
        o.sound = c.sound;
        o.format = c.format;
        std::vector<TripFile> files;
        for (int i = 0; i < 2; ++i) {
            o.start.second = 2 * i;
            const std::string name = "2026_01_15_09h_30m_0" + std::to_string(2 * i) + "s_F_norm" +
                                     (c.format == Container::Mov ? ".mov" : ".mp4");
            std::string error;
            ASSERT_TRUE(generateRecording((folder / name).string(), o, nullptr, &error)) << error;
            files.push_back(
                {.front = (folder / name).string(), .rear = "", .offset = 2.0 * i, .duration = 2});
        }
        const TripClipRequest req{
            .parts = tripParts(files, 0, 4),
            .frontOutput = (folder / kv::clip::tripClipFileName(files[0].front, 0)).string(),
            .rearOutput = ""};
        const kv::clip::TripClipPlan plan = kv::clip::planTripClip(req);
        ASSERT_EQ(plan.result.status, Status::Ok) << plan.result.error;
        EXPECT_FALSE(plan.soundCopy);
        EXPECT_TRUE(plan.soundSame);
        const Result r = kv::clip::exportTripClip(req);
        ASSERT_EQ(r.status, Status::Ok) << r.error;

        constexpr int kRate = 48000;
        constexpr int kPacket = 1152; // the longest frame of these codings
        const std::vector<float> clip = soundOf(req.frontOutput);
        const std::size_t sources = soundOf(files[0].front).size() + soundOf(files[1].front).size();
        EXPECT_NEAR(double(clip.size()), double(sources), kPacket);
        // Every 5 ms of the tone around the join as loud as the steady tone (0.25 peak: 0.18).
        constexpr std::size_t kWindow = kRate / 200;
        for (std::size_t at = kRate * 19 / 10; at < kRate * 21 / 10; at += kWindow) {
            ASSERT_LE(at + kWindow, clip.size());
            double sum = 0;
            for (std::size_t i = at; i < at + kWindow; ++i)
                sum += double(clip[i]) * clip[i];
            EXPECT_GT(std::sqrt(sum / kWindow), 0.15) << "at " << double(at) / kRate << " s";
        }
    }
}
