// korvane-bench-repair REPAIR REFERENCE BROKEN INTACT [RUNS]: runs the repair program REPAIR on
// BROKEN (a copy of INTACT cut short or without its index) and reports the frames recovered
// against the frames BROKEN holds, whether the result decodes cleanly, and the speed against
// cp + sync of the same file, process against process. Exit status 1 when a goal is missed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/spawn.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 0.5; // at least half the speed of cp + sync

// Whole video and audio packets of `intact` inside its first `bytes` bytes.
std::pair<int, int> packetsWithin(const std::string& intact, std::uintmax_t bytes) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, intact.c_str(), nullptr, nullptr) < 0) return {-1, -1};
    AVPacket* pkt = av_packet_alloc();
    int video = 0, audio = 0;
    while (av_read_frame(in, pkt) >= 0) {
        if (pkt->pos >= 0 && std::uintmax_t(pkt->pos) + std::uintmax_t(pkt->size) <= bytes) {
            if (in->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                ++video;
            else
                ++audio;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return {video, audio};
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int run(const std::string& command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: korvane-bench-repair REPAIR REFERENCE BROKEN INTACT [RUNS]\n");
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    const std::string repair = argv[1], reference = argv[2], broken = argv[3], intact = argv[4];
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    const std::string out = broken + ".bench-repaired.mp4", copy = broken + ".bench-copy";
    const double megabytes = double(fs::file_size(broken)) / 1e6;

    // Process against process, best of the runs for both, interleaved so both see the same
    // state of the machine. The copy is flushed to disk as the repair flushes its output. Each
    // starts with no output in place, as a user's first repair or copy does.
    double bestRepair = 1e9, bestCopy = 1e9;
    std::string said;
    for (int i = 0; i < runs; ++i) {
        std::error_code ec;
        fs::remove(out, ec);
        fs::remove(copy, ec);
        auto t = std::chrono::steady_clock::now();
        if (!kv::bench::runProgram({repair, "--quiet", reference, broken, out}, &said)) {
            std::fprintf(stderr, "repair failed\n");
            return 1;
        }
        bestRepair = std::min(bestRepair, seconds(t));
        t = std::chrono::steady_clock::now();
        if (!kv::bench::runProgram({"cp", broken, copy}) || !kv::bench::runProgram({"sync", copy}))
            return 1;
        bestCopy = std::min(bestCopy, seconds(t));
    }
    int pictures = 0, audioFrames = 0;
    std::sscanf(said.c_str(), "%d pictures, %d audio frames", &pictures, &audioFrames);
    const auto [videoHeld, audioHeld] = packetsWithin(intact, fs::file_size(broken));
    const std::string errors = out + ".ffmpeg-errors";
    run("ffmpeg -nostdin -v error -i " + quoted(out) + " -f null - 2>" + quoted(errors));
    const auto errorBytes = fs::file_size(errors);
    const double ratio = bestCopy / bestRepair;

    std::printf("%s: %.1f MB\n", fs::path(broken).filename().c_str(), megabytes);
    std::printf("  pictures recovered   %d of %d held (%.1f %%)\n", pictures, videoHeld,
                videoHeld > 0 ? 100.0 * pictures / videoHeld : 0.0);
    std::printf("  audio frames         %d of %d held (%.1f %%)\n", audioFrames, audioHeld,
                audioHeld > 0 ? 100.0 * audioFrames / audioHeld : 0.0);
    std::printf("  ffmpeg -v error      %s\n",
                errorBytes == 0 ? "decodes without errors" : "REPORTS ERRORS");
    std::printf("  korvane-repair       %.3f s  %.0f MB/s (best of %d)\n", bestRepair,
                megabytes / bestRepair, runs);
    std::printf("  cp + sync            %.3f s  %.0f MB/s\n", bestCopy, megabytes / bestCopy);
    std::printf("  repair / cp speed    %.2f x%s\n", ratio,
                ratio < kGoal ? "  BELOW THE GOAL" : "");
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(copy, ec);
    fs::remove(errors, ec);
    return errorBytes == 0 && pictures == videoHeld && audioFrames == audioHeld && ratio >= kGoal
               ? 0
               : 1;
}
