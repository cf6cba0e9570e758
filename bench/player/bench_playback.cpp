// korvane-bench-playback: plays a front/rear pair headlessly through the whole player module and
// compares, in the same run, with the ffmpeg program decoding the same files to a null output.
//
//   korvane-bench-playback FRONT [REAR] --speed S [--seconds N] [--seeks K]
//                          [--next FRONT2 [--next REAR2]]
//
// With --next the pair plays on into the next pair within the same players, as a trip plays, and
// a line `switch:` tells the largest gap between consecutive pictures on screen around the
// switch in each channel, against one picture interval at the speed.
//
// The last line reads: achieved=<achieved / requested speed> drift_ms=<largest front-rear gap
// once locked> cpu_ratio=<our CPU seconds / ffmpeg's> decode_limit=<media seconds / ffmpeg's
// wall seconds decoding the pair at once>.
#include "player/player.h"
#include "player/renderer.h"
#include "player/videostate.h"
#include "tools/framecode/framecode.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QGuiApplication>
#include <QImage>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kv::player;
using Clock = std::chrono::steady_clock;

namespace {

// Opens a front file and an optional rear file in the player, with two windowless targets that
// read a frame index out of each picture they are given and log it with its time. The main thread
// polls until the wanted part has played, optionally times seeks on freshly opened players, then
// closes everything and works out speed and front-rear gap from the logs. Both targets share one
// mutex and one sequence counter, so their logs can be merged into a single order of presentation.
// The ffmpeg comparison runs last, once the player is shut down, so the two never compete for the
// processor.
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Context switches of every thread of the process so far, voluntary (waits) and not.
long contextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// User plus system time in seconds. RUSAGE_SELF covers all threads of this process;
// RUSAGE_CHILDREN covers child processes that have ended and been waited for, so a child still
// running adds nothing. Callers take the difference of two readings.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A headless video window: reads the frame index of every presented picture.
class Sink : public IPresentTarget {
public:
    // One presented picture. The sequence number is drawn from the counter shared by both sinks,
    // so it orders pictures across channels even where two timestamps are equal.
    struct Shown {
        int index;
        Clock::time_point at;
        long sequence;
    };
    // The counter and the mutex are borrowed, and must outlive the sink and any thread still
    // presenting to it. Both sinks must be given the same pair, otherwise merging their logs by
    // sequence has no meaning.
    Sink(QSize size, long* sequence, std::mutex* lock)
        : size_(size), sequence_(sequence), lock_(lock) {}
    // Decodes the index before taking the lock, so one channel's decoding does not hold up the
    // other's. Time stamp and sequence number are taken together under the lock, which keeps both
    // rising in the same order. The decoding runs in this process and so counts in its CPU time.
    void present(const QImage& image) override {
        const int index = kv::framecode::decodeFrameIndex(
            image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
        {
            std::lock_guard guard(*lock_);
            shown.push_back({index, Clock::now(), (*sequence_)++});
        }
        cond.notify_all();
    }
    QSize windowSize() const override { return size_; }
    bool isAlive() const override { return true; }
    // Index of the newest picture, or -1 before the first one. Takes the lock itself, so it must
    // not be called with the lock held.
    int last() {
        std::lock_guard guard(*lock_);
        return shown.empty() ? -1 : shown.back().index;
    }

    std::vector<Shown> shown; // under *lock_
    std::condition_variable cond;

private:
    QSize size_;
    long* sequence_;
    std::mutex* lock_;
};

// Falls back to 30 when the file cannot be opened, has no video stream or gives no usable rate.
// The result turns indexes into seconds throughout, for the rear channel as well.
double frameRate(const std::string& path) {
    AVFormatContext* ic = nullptr;
    double fps = 30;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(ic, nullptr) >= 0) {
            const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (v >= 0) {
                const AVRational r = av_guess_frame_rate(ic, ic->streams[v], nullptr);
                if (r.num > 0 && r.den > 0) fps = av_q2d(r);
            }
        }
        avformat_close_input(&ic);
    }
    return fps;
}

// Hands the player the folder and the file name separately and switches the display on. A null
// player is passed back for the caller to check.
VideoState* openPath(const std::string& path, int channel) {
    const std::filesystem::path p(path);
    VideoState* is = PlayerOpen(QString::fromStdString(p.parent_path().string()), channel,
                                p.filename().string().c_str(), channel == 1 ? 1 : 0);
    if (is) PlayerSetDisplayOn(is, 1);
    return is;
}

int usage() {
    std::fprintf(stderr,
                 "usage: korvane-bench-playback FRONT [REAR] --speed S [--seconds N] [--seeks K] "
                 "[--next FRONT2 [--next REAR2]]\n");
    return 2;
}

// The pictures of two recordings played one after the other counted on through the switch (a
// frame code that falls starts the second); the index of the first picture of the second, or
// -1 when there was no switch.
long countOnThroughSwitch(std::vector<Sink::Shown>& shown) {
    long switchAt = -1;
    int base = 0, raw = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (switchAt < 0 && shown[i].index < raw) {
            base = raw + 1;
            switchAt = long(i);
        }
        raw = shown[i].index;
        shown[i].index += base;
    }
    return switchAt;
}

// The largest time in ms from one picture's first present to the next picture's, over the
// pictures within `around` of the one at switchAt.
double switchGapMs(const std::vector<Sink::Shown>& shown, long switchAt, int around) {
    const int at = shown[size_t(switchAt)].index;
    double worst = 0;
    const Sink::Shown* previous = nullptr;
    for (const Sink::Shown& s : shown) {
        if (previous && s.index == previous->index) continue; // a repaint
        if (previous && std::abs(s.index - at) <= around)
            worst = std::max(worst, seconds(previous->at, s.at) * 1000);
        previous = &s;
    }
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    double speed = 1;
    double limit = 0; // media seconds to play; 0 the whole recording
    int seeks = 0;
    std::vector<std::string> next; // the next pair, played on into
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--next" && i + 1 < argc)
            next.push_back(argv[++i]);
        else if (arg == "--speed" && i + 1 < argc)
            speed = std::atof(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            limit = std::atof(argv[++i]);
        else if (arg == "--seeks" && i + 1 < argc)
            seeks = std::atoi(argv[++i]);
        else if (!arg.empty() && arg[0] != '-')
            files.push_back(arg);
        else
            return usage();
    }
    if (files.empty() || files.size() > 2 || !(speed > 0) || next.size() > files.size() ||
        (!next.empty() && (limit > 0 || seeks > 0)))
        return usage();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QGuiApplication app(argc, argv);

    // Each channel's own rate: a pair may mix rates (30 and 25 fps), and the two are compared in
    // time, not in pictures.
    const double fps = frameRate(files[0]);
    const double rearFps = files.size() > 1 ? frameRate(files[1]) : fps;
    std::mutex lock;
    long sequence = 0;
    Sink front(QSize(640, 360), &sequence, &lock), rear(QSize(640, 360), &sequence, &lock);
    if (!PlayerInit(&front, &rear)) {
        std::fprintf(stderr, "cannot start the player\n");
        return 1;
    }

    // Playback.
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const long switches0 = contextSwitches();
    const auto wall0 = Clock::now();
    VideoState* players[2] = {openPath(files[0], 0),
                              files.size() > 1 ? openPath(files[1], 1) : nullptr};
    if (!players[0] || (files.size() > 1 && !players[1])) {
        std::fprintf(stderr, "cannot open the recordings\n");
        return 1;
    }
    // The next pair follows on in each channel, queued at once: a recording may be read to its
    // end before its first picture is shown.
    for (size_t c = 0; c < next.size(); ++c)
        PlayerQueueNext(players[c], next[c], kFollowOn);
    const bool faster = speed >= 1;
    const int factor = int(std::lround(faster ? speed : 1 / speed));
    for (VideoState* p : players)
        if (p) PlayerSetSpeed(faster ? 1 : 0, p, factor);

    long lockedFrom = -1; // sequence number from which both channels judge against each other
    Clock::time_point engagedAt;
    const int lastWanted = limit > 0 ? int(limit * fps) - 1 : -1;
    double firstSeconds = 0;
    for (;;) {
        if (firstSeconds == 0) firstSeconds = double(PlayerGetDuration(players[0])) / 1e6;
        {
            // Woken by each front picture (the end is noticed within 100 ms), so the
            // benchmark's own thread adds no wake-ups of its own to the figures.
            std::unique_lock guard(lock);
            const size_t seen = front.shown.size();
            front.cond.wait_for(guard, std::chrono::milliseconds(100),
                                [&] { return front.shown.size() != seen; });
        }
        if (lockedFrom < 0 && players[1] && players[0]->picturesJudged > 91 &&
            players[1]->picturesJudged > 91) {
            std::lock_guard guard(lock);
            lockedFrom = sequence;
            engagedAt = Clock::now();
        }
        if (PlayerGetPosition(players[0]) == -1) break;
        if (lastWanted >= 0 && front.last() >= lastWanted) break;
    }
    const auto wall1 = Clock::now();
    const double cpuPlay = cpuSeconds(RUSAGE_SELF) - cpu0;
    const long switches = contextSwitches() - switches0;
    const double mediaSeconds =
        limit > 0 ? limit : firstSeconds + double(PlayerGetDuration(players[0])) / 1e6;

    // Seeks while playing at 1x: request to the first picture at (or just before) the target.
    std::vector<double> seekMs;
    if (seeks > 0) {
        for (VideoState*& p : players)
            if (p) {
                PlayerClose(p);
                p = nullptr;
            }
        players[0] = openPath(files[0], 0);
        players[1] = files.size() > 1 ? openPath(files[1], 1) : nullptr;
        const std::int64_t duration = PlayerGetDuration(players[0]);
        for (int k = 0; k < seeks && players[0]; ++k) {
            while (front.last() < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const double fraction = 0.2 + 0.6 * ((k * 7) % seeks) / std::max(1, seeks - 1);
            const double targetSeconds = fraction * double(duration) / 1e6;
            const auto t0 = Clock::now();
            PlayerSeekFraction(fraction, players[0]);
            if (players[1]) PlayerSeekTime(players[1], std::int64_t(fraction * double(duration)));
            // Both channels: the seek is done once each shows its picture at the target.
            auto atTarget = [&](const Sink& sink, double rate) {
                const int target = int(targetSeconds * rate);
                return std::any_of(sink.shown.begin(), sink.shown.end(), [&](const auto& s) {
                    return s.at >= t0 && s.index >= target - 3 && s.index <= target + 1;
                });
            };
            std::unique_lock guard(lock);
            bool ok = front.cond.wait_for(guard, std::chrono::seconds(10),
                                          [&] { return atTarget(front, fps); });
            if (ok && players[1])
                ok = rear.cond.wait_for(guard, std::chrono::seconds(10),
                                        [&] { return atTarget(rear, rearFps); });
            if (ok) seekMs.push_back(seconds(t0, Clock::now()) * 1000);
        }
    }
    for (VideoState* p : players)
        if (p) PlayerClose(p);
    PlayerShutdown();

    // Results of our playback.
    double achieved = 0, driftMs = 0, settleMs = 0;
    int frontPictures = 0, rearPictures = 0;
    {
        std::lock_guard guard(lock);
        std::vector<Sink::Shown> f, r;
        for (const auto& s : front.shown)
            if (s.at <= wall1) f.push_back(s);
        for (const auto& s : rear.shown)
            if (s.at <= wall1) r.push_back(s);
        if (!next.empty()) {
            // Around the switch: every picture once, and the largest gap between two.
            const long fs = countOnThroughSwitch(f);
            const long rs = countOnThroughSwitch(r);
            auto missing = [](const std::vector<Sink::Shown>& v) {
                int gaps = 0;
                for (size_t i = 1; i < v.size(); ++i)
                    if (v[i].index != v[i - 1].index && v[i].index != v[i - 1].index + 1) ++gaps;
                return gaps;
            };
            std::printf("switch: front_at=%ld rear_at=%ld front_gap_ms=%.1f rear_gap_ms=%.1f "
                        "interval_ms=%.1f limit_ms=%.1f front_jumps=%d rear_jumps=%d\n",
                        fs, rs, fs > 0 ? switchGapMs(f, fs, 10) : -1.0,
                        rs > 0 ? switchGapMs(r, rs, 10) : -1.0, 1000 / fps / speed,
                        1000 / fps / speed + 10, missing(f), missing(r));
        }
        frontPictures = int(f.size());
        rearPictures = int(r.size());
        if (f.size() > 1) {
            const double media = (f.back().index - f.front().index) / fps;
            const double wall = seconds(f.front().at, f.back().at);
            achieved = wall > 0 ? media / wall / speed : 0;
        }
        // Largest gap in time between the pictures on screen once both are locked, while both
        // play.
        std::vector<std::pair<long, std::pair<int, int>>> merged;
        for (const auto& s : f)
            merged.push_back({s.sequence, {0, s.index}});
        for (const auto& s : r)
            merged.push_back({s.sequence, {1, s.index}});
        std::sort(merged.begin(), merged.end());
        const int frontEnd = f.empty() ? 0 : f.back().index;
        const int rearEnd = r.empty() ? 0 : r.back().index;
        // Locked: both channels judge against each other and have come within the tolerance
        // (0.05 s plus the longer picture period the check looks back); settling is reported
        // apart.
        int last[2] = {-1, -1};
        bool locked = false;
        const double tolerance = 0.05 + 1.0 / std::min(fps, rearFps);
        for (const auto& [seq, ev] : merged) {
            last[ev.first] = ev.second;
            if (lockedFrom < 0 || seq < lockedFrom || last[0] < 0 || last[1] < 0 ||
                last[0] >= frontEnd || last[1] >= rearEnd)
                continue;
            const double gap = std::fabs(last[0] / fps - last[1] / rearFps);
            if (!locked && gap <= tolerance) {
                locked = true;
                for (const auto& x : ev.first == 0 ? f : r)
                    if (x.sequence == seq) settleMs = seconds(engagedAt, x.at) * 1000;
            }
            if (locked) driftMs = std::max(driftMs, gap * 1000);
        }
    }

    // The peer: one ffmpeg decoding the pictures of the same files (the same part of them) to
    // a null output, both at once as the player decodes them, on all the threads it likes.
    const double peerCpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const auto peerWall0 = Clock::now();
    std::string cmd = "ffmpeg -v error -nostdin -threads 0";
    std::vector<std::string> inputs = files;
    inputs.insert(inputs.end(), next.begin(), next.end());
    for (const std::string& file : inputs) {
        if (limit > 0) cmd += " -t " + std::to_string(limit);
        cmd += " -i '" + file + "'";
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        cmd += " -map " + std::to_string(i) + ":v";
    cmd += " -f null -";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const double peerWall = seconds(peerWall0, Clock::now());
    const double peerCpu = cpuSeconds(RUSAGE_CHILDREN) - peerCpu0;

    const double playWall = seconds(wall0, wall1);
    std::printf("speed=%g fps=%g rear_fps=%g front_pictures=%d rear_pictures=%d wall_s=%.2f "
                "cpu_s=%.2f csw_per_s=%.0f\n",
                speed, fps, rearFps, frontPictures, rearPictures, playWall, cpuPlay,
                playWall > 0 ? double(switches) / playWall : 0);
    std::printf("ffmpeg_null: wall_s=%.2f cpu_s=%.2f\n", peerWall, peerCpu);
    if (files.size() > 1)
        std::printf("lock-step: settled %.0f ms after both channels engaged\n", settleMs);
    if (!seekMs.empty()) {
        std::sort(seekMs.begin(), seekMs.end());
        double sum = 0;
        for (double v : seekMs)
            sum += v;
        std::printf("seek: count=%zu mean_ms=%.0f median_ms=%.0f max_ms=%.0f\n", seekMs.size(),
                    sum / seekMs.size(), seekMs[seekMs.size() / 2], seekMs.back());
    } else if (seeks > 0) {
        std::printf("seek: no seek reached its target\n");
    }
    // The speed pure decoding of the pair reaches on this machine.
    const double decodeLimit = peerWall > 0 ? mediaSeconds / peerWall : 0;
    std::printf("achieved=%.3f drift_ms=%.1f cpu_ratio=%.2f decode_limit=%.2f\n", achieved, driftMs,
                peerCpu > 0 ? cpuPlay / peerCpu : 0, decodeLimit);
    return 0;
}
