// Shared pieces of the player tests: generated recordings, an image-sink window, waiting.
#pragma once

#include "platform/messages.h"
#include "player/player.h"
#include "player/renderer.h"
#include "player/videostate.h"
#include "tools/framecode/framecode.h"

#include "tests/player/qtenvironment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace kvtest {

using Clock = std::chrono::steady_clock;

// What a generated recording holds. Every picture carries its index in the frame-index strip.
struct RecordingOptions {
    std::string name; // file name under the fixture folder
    int width = 320;
    int height = 180;
    int fps = 30;
    double seconds = 3;
    int toneHz = 440; // 0: no sound track
    bool videoTrack = true;
    bool front = true;         // the generator's front or rear look
    double soundSeconds = 0;   // length of the sound; 0: as long as the video
    bool toneRamp = false;     // the tone's peak tells its time (kvtest::toneTime)
    bool indexAtFront = false; // moov before the media data, as a camera writes while recording
    double keepFraction = 1;   // below 1: the file cut after that fraction of its bytes
    bool hevc = false;         // HEVC video in place of H.264
    bool damaged = false;      // junk over the middle of the media data (decoding errors there)
    std::string sound = "aac"; // the generator's --sound (pcm and adpcm are written as MOV)
    int sampleRate = 48000;
};

inline std::filesystem::path fixtureDir() {
    const char* dir = std::getenv("KV_FIXTURE_DIR");
    std::filesystem::path path = dir ? dir : std::filesystem::temp_directory_path() / "kv-fixtures";
    path /= "player-core";
    std::filesystem::create_directories(path);
    return path;
}

inline std::string toolPath(const char* name) {
    const char* dir = std::getenv("KV_BIN_DIR");
    return dir ? (std::filesystem::path(dir) / name).string() : std::string();
}

// Runs a command; true when it exits with 0.
inline bool run(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0;
}

// True when the cached file at out is missing or older than the program that makes it, so a
// build dir never keeps recordings of an earlier generator.
inline bool needsRegenerating(const std::filesystem::path& out, const std::string& generator) {
    std::error_code error;
    const auto made = std::filesystem::last_write_time(out, error);
    if (error) return true;
    const auto built = std::filesystem::last_write_time(generator, error);
    return !error && built > made;
}

// Makes (once per generator build) a recording whose picture i shows frame index i and whose
// sound is a sine of toneHz. Written under a temporary name and renamed, so test processes
// running side by side never read a half-written file. Recordings with video come from the
// project's sample generator; a sound-only file (which the generator does not make) from the
// ffmpeg program.
inline std::string makeRecording(const RecordingOptions& options) {
    const std::filesystem::path out = fixtureDir() / options.name;
    const std::string generator = toolPath("korvane-sample-recording");
    if (!needsRegenerating(out, options.videoTrack ? generator : std::string()))
        return out.string();
    const std::filesystem::path tmp =
        fixtureDir() / (options.name + ".tmp" + std::to_string(getpid()) + ".mp4");
    std::string cmd;
    if (options.videoTrack) {
        cmd = generator + " --width " + std::to_string(options.width) + " --height " +
              std::to_string(options.height) + " --fps " + std::to_string(options.fps) +
              " --seconds " + std::to_string(options.seconds) + " --channel " +
              (options.front ? "front" : "rear") + " --tone " + std::to_string(options.toneHz) +
              (options.toneRamp ? " --tone-ramp" : "") + (options.hevc ? " --codec hevc" : "") +
              (options.damaged ? " --broken damaged" : "") + " --sound " + options.sound +
              (options.sound == "pcm" || options.sound == "adpcm" ? " --format mov" : "") +
              " --sample-rate " + std::to_string(options.sampleRate) +
              (options.soundSeconds > 0 ? " --sound-seconds " + std::to_string(options.soundSeconds)
                                        : std::string()) +
              " " + tmp.string();
    } else {
        cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=" +
              std::to_string(options.toneHz) +
              ":sample_rate=48000:duration=" + std::to_string(options.seconds) +
              " -c:a aac -f mp4 " + tmp.string();
    }
    if (!run(cmd)) return {};
    if (options.indexAtFront) {
        // The same streams with the index moved in front of the media data.
        const std::filesystem::path moved = tmp.string() + ".front.mp4";
        if (!run("ffmpeg -nostdin -y -loglevel error -i " + tmp.string() +
                 " -map 0 -c copy -movflags +faststart " + moved.string()))
            return {};
        std::filesystem::rename(moved, tmp);
    }
    if (options.keepFraction < 1)
        std::filesystem::resize_file(
            tmp, std::uintmax_t(double(std::filesystem::file_size(tmp)) * options.keepFraction));
    std::filesystem::rename(tmp, out);
    return out.string();
}

// Peak of the generated tone as a fraction of full scale (-12 dBFS).
constexpr double kToneAmplitude = 0.25;

// The default pair: front and rear, 4 s at 30 fps, a tone on both.
inline std::string frontRecording() {
    return makeRecording({.name = "front.mp4", .seconds = 4});
}
inline std::string rearRecording() {
    return makeRecording({.name = "rear.mp4", .seconds = 4, .toneHz = 660, .front = false});
}

// A video window stand-in: reads the frame index of every presented picture.
class ImageSink : public kv::player::IPresentTarget {
public:
    struct Shown {
        int index;
        Clock::time_point at;
        long sequence; // order over both sinks of a test
    };
    explicit ImageSink(QSize size = QSize(480, 270)) : size_(size) {}

    void present(const QImage& composed) override {
        const int index =
            kv::framecode::decodeFrameIndex(composed.constBits(), composed.width(),
                                            composed.height(), int(composed.bytesPerLine()));
        {
            std::lock_guard guard(lock_);
            shown_.push_back({index, Clock::now(), sequence()++});
        }
        cond_.notify_all();
    }
    QSize windowSize() const override { return size_; }
    bool isAlive() const override { return alive_; }
    void setAlive(bool alive) { alive_ = alive; }

    std::vector<Shown> shown() const {
        std::lock_guard guard(lock_);
        return shown_;
    }
    int lastIndex() const {
        std::lock_guard guard(lock_);
        return shown_.empty() ? -2 : shown_.back().index;
    }
    size_t count() const {
        std::lock_guard guard(lock_);
        return shown_.size();
    }
    void clear() {
        std::lock_guard guard(lock_);
        shown_.clear();
    }
    // Waits until a shown picture satisfies pred; on timeout says which picture was last.
    testing::AssertionResult waitShown(const std::function<bool(int)>& pred,
                                       std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock guard(lock_);
        if (cond_.wait_for(guard, timeout,
                           [&] { return !shown_.empty() && pred(shown_.back().index); }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "not within " << timeout.count() << " s; " << shown_.size()
               << " presents, last picture " << (shown_.empty() ? -2 : shown_.back().index);
    }

    // Shared counter that orders the presents of both sinks; the sinks present from different
    // threads under different locks.
    static std::atomic<long>& sequence() {
        static std::atomic<long> value{0};
        return value;
    }

private:
    QSize size_;
    std::atomic<bool> alive_{true};
    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::vector<Shown> shown_;
};

// Polls a condition every few milliseconds. On timeout the answer says how long it waited and,
// given describe, the last state it saw.
inline testing::AssertionResult waitUntil(const std::function<bool()>& cond,
                                          std::chrono::seconds timeout = std::chrono::seconds(20),
                                          const std::function<std::string()>& describe = {}) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (cond()) return testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (cond()) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "not within " << timeout.count() << " s";
    if (describe) failure << "; last seen: " << describe();
    return failure;
}

// Collapses repeats (redisplays) of the shown indices.
inline std::vector<int> distinctIndices(const std::vector<ImageSink::Shown>& shown) {
    std::vector<int> out;
    for (const auto& s : shown)
        if (out.empty() || out.back() != s.index) out.push_back(s.index);
    return out;
}

// Opens a file on a channel by splitting its path into folder and name.
inline kv::player::VideoState* openFile(const std::string& path, int channel, int audioDisabled) {
    const std::filesystem::path p(path);
    auto* is = kv::player::PlayerOpen(QString::fromStdString(p.parent_path().string()), channel,
                                      p.filename().string().c_str(), audioDisabled);
    if (is) kv::player::PlayerSetDisplayOn(is, 1);
    return is;
}

// The decoder waits out a pause (or, the queue full of held pictures, for a free slot) and
// every decoded picture has been displayed, or is held by the pause. A picture taken for the
// screen keeps its slot until it has been presented: the event thread may still be presenting
// the last one before the pause while the queue counts full.
inline bool settled(kv::player::VideoState* is) {
    std::lock_guard guard(is->pictq.mutex);
    const bool held = is->holdPictures;
    const bool decoderWaits =
        is->decoderIdle == 1 || (held && is->pictq.count == kv::player::kPictureSlots);
    const bool presenting = is->pictq.count > 0 && is->pictq.pictures[is->pictq.readIndex].skip;
    return decoderWaits && (is->pictq.count == 0 || held) && !presenting && is->seekRequest == 0 &&
           !kv::player::seekLanding(is) && is->stepShow == 0;
}

// Stands in for the main view while it lives: records the messages the players post, and the
// wParam of each stop (1 for a read error) with the id of the player that posted it.
struct MainView : kv::platform::MessageTarget {
    MainView() { kv::platform::mainViewWindow = this; }
    ~MainView() override { kv::platform::mainViewWindow = nullptr; }
    kv::platform::LResult onMessage(unsigned message, kv::platform::WParam wParam,
                                    kv::platform::LParam lParam) override {
        received.push_back(message);
        if (message == kv::platform::msg::StopPlayback) {
            stops.push_back(int(wParam));
            stopSenders.push_back(kv::platform::stopPlayerId(lParam));
        }
        return 0;
    }
    std::vector<unsigned> received;
    std::vector<int> stops;
    std::vector<std::uint64_t> stopSenders;
};

// Module started on two sinks for one test, and everything closed afterwards.
class PlayerFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kv::player::PlayerInit(&front, &rear), 1);
        kv::player::RearSyncOffset = 0.0;
        kv::player::audioVolume = 50;
    }
    void TearDown() override {
        for (auto*& p : players)
            if (p) kv::player::PlayerClose(p);
        kv::player::PlayerShutdown();
    }
    // Waits as kvtest::waitUntil and on timeout tells what both channels did.
    testing::AssertionResult waitUntil(const std::function<bool()>& cond,
                                       std::chrono::seconds timeout = std::chrono::seconds(20)) {
        return kvtest::waitUntil(cond, timeout, [this] { return state(); });
    }
    // Pictures shown, last picture, position and end flags of each channel.
    std::string state() const {
        std::string out;
        for (int c = 0; c < 2; ++c) {
            const ImageSink& sink = c == 0 ? front : rear;
            out += std::string(c == 0 ? "front" : ", rear") + ": " + std::to_string(sink.count()) +
                   " shown, last " + std::to_string(sink.lastIndex()) + ", position " +
                   std::to_string(kv::player::PlayerGetPosition(players[c])) + ", ended " +
                   std::to_string(kv::player::module.channelEnded[c].load()) + "/" +
                   std::to_string(kv::player::module.channelFinished[c].load());
        }
        return out;
    }
    kv::player::VideoState* open(const std::string& path, int channel, int audioDisabled) {
        auto* is = openFile(path, channel, audioDisabled);
        players[channel] = is;
        return is;
    }

    ImageSink front, rear;
    kv::player::VideoState* players[2] = {nullptr, nullptr};
};

} // namespace kvtest
