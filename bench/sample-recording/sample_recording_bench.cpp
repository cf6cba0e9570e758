// Times writing a sample recording in-process, side by side with the ffmpeg command encoding
// a test picture and a sine of the same size, length and codecs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/sample-recording/sample_recording.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes the same kind of recording twice per round, first with the in-process generator and then
// with an ffmpeg command, and compares the median times. Both take size, frame rate and length
// from one options object, so a changed option affects both sides. The files go to a temporary
// folder that is removed after the report.
double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: 1, 2, 3, 4 yields 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    kv::samplerec::Options o;
    // Options come in name and value pairs, hence the step of two. Fields not named keep the
    // defaults of Options.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--width")
            o.width = std::atoi(argv[i + 1]);
        else if (arg == "--height")
            o.height = std::atoi(argv[i + 1]);
        else if (arg == "--seconds")
            o.seconds = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "Usage: %s [--rounds N] [--width W --height H --seconds S]\n",
                         argv[0]);
            return 2;
        }
    }
    av_log_set_level(AV_LOG_ERROR);
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
    const fs::path dir =
        fs::temp_directory_path() / ("kv-bench-sample-recording-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string ours = (dir / "ours.mp4").string(), peer = (dir / "peer.mp4").string();

    std::vector<double> oursMs, peerMs;
    bool peerOk = true;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        std::string error;
        if (!kv::samplerec::generateRecording(ours, o, nullptr, &error)) {
            std::fprintf(stderr, "generator failed: %s\n", error.c_str());
            return 1;
        }
        oursMs.push_back(millisSince(start));

        char cmd[1024];
        // The -y flag lets later rounds overwrite the file without a prompt that would stall the
        // run. Setting -g to the frame rate asks for a key frame at least once a second.
        std::snprintf(cmd, sizeof cmd,
                      "ffmpeg -v error -y -f lavfi -i testsrc=s=%dx%d:r=%d:d=%g -f lavfi -i "
                      "sine=f=1000:r=48000:d=%g "
                      "-c:v libx264 -preset ultrafast -bf 0 -g %d -threads 1 -c:a aac -ac 1 '%s'",
                      o.width, o.height, o.fps, o.seconds, o.seconds, o.fps, peer.c_str());
        start = Clock::now();
        // Timed around the whole command, so starting the shell and ffmpeg is part of the peer's
        // figure. One failure drops the comparison, but the remaining rounds still time the
        // generator.
        if (std::system(cmd) != 0) peerOk = false;
        peerMs.push_back(millisSince(start));
    }
    std::printf("sample recording %dx%d, %g s, %d rounds (median)\n", o.width, o.height, o.seconds,
                rounds);
    std::printf("  korvane-sample-recording (in-process): %8.1f ms\n", median(oursMs));
    if (peerOk) {
        std::printf("  ffmpeg command, test picture + sine:   %8.1f ms\n", median(peerMs));
        // Below 1 means the generator was faster: 200 ms against 400 ms prints 0.50.
        std::printf("  ratio ours / ffmpeg:                   %8.2f\n",
                    median(oursMs) / median(peerMs));
    } else {
        std::printf("  ffmpeg command failed; no comparison\n");
    }
    // With an error code the removal does not throw, so a failed cleanup leaves the exit status at
    // 0.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
