// Times the container walk over a folder of recordings, side by side with ffprobe reading
// the same frame counts (both as a process and, for the walk, in-process).
#include "metadata/recording.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; answers its standard output, or none on failure.
bool capture(const std::string& command, std::string& out) {
    out.clear();
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int raw = pclose(pipe);
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path programDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// Makes a few small recordings with the sample generator when no folder is given.
bool generateRecordings(const fs::path& dir) {
    const fs::path generator = programDir() / "korvane-sample-recording";
    if (!fs::exists(generator)) {
        std::fprintf(stderr, "no folder given and %s is not built\n", generator.c_str());
        return false;
    }
    fs::create_directories(dir);
    const char* variants[][3] = {
        {"mp4", "top", "4"}, {"mov", "top", "4"}, {"mp4", "udta", "3"}, {"mov", "udta", "3"}};
    int i = 0;
    for (const auto& v : variants) {
        const fs::path out = dir / ("sample" + std::to_string(i++) + "." + v[0]);
        const std::string cmd = quoted(generator.string()) + " --format " + v[0] + " --boxes " +
                                v[1] + " --seconds " + v[2] + " " + quoted(out.string()) +
                                " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "could not generate %s\n", out.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf(
                "Usage: %s [--rounds N] [FOLDER]\n"
                "Walks every .mp4/.mov in FOLDER (default: recordings generated on the spot)\n"
                "and compares with ffprobe reading the same frame counts.\n",
                argv[0]);
            return 0;
        }
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            dir = arg;
    }
    fs::path scratch;
    if (dir.empty()) {
        scratch = fs::temp_directory_path() / ("kv-walk-bench-" + std::to_string(getpid()));
        if (!generateRecordings(scratch)) return 1;
        dir = scratch;
    }

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() &&
            (ext == ".mp4" || ext == ".MP4" || ext == ".mov" || ext == ".MOV"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no recordings in %s\n", dir.c_str());
        return 1;
    }

    const fs::path probe = programDir() / "korvane-probe";
    const bool haveProbe = fs::exists(probe);
    std::printf("%-28s %8s %12s %14s %12s %10s %10s\n", "file", "frames", "walk (ms)",
                "probe proc (ms)", "ffprobe (ms)", "ffprobe/", "ffprobe/");
    std::printf("%-28s %8s %12s %14s %12s %10s %10s\n", "", "", "in-process", "", "", "walk",
                "probe");
    double sumWalk = 0, sumProbe = 0, sumFf = 0;
    int mismatches = 0;
    for (const fs::path& file : files) {
        // The walk in-process: a fresh record each round, so every round reads the file.
        int frames = 0;
        auto start = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            kv::RecordingMetadata m;
            m.read(file.string());
            frames = m.frameCount;
        }
        const double walk = millisSince(start) / rounds;

        // The walk as a process, the fair peer of a command-line tool.
        double probeMs = 0;
        std::string out;
        if (haveProbe) {
            start = Clock::now();
            for (int r = 0; r < rounds; ++r)
                capture(quoted(probe.string()) + " " + quoted(file.string()) + " 2>/dev/null", out);
            probeMs = millisSince(start) / rounds;
        }

        // ffprobe reads the video stream's frame count from the same sample table.
        const std::string ff =
            "ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 " +
            quoted(file.string()) + " 2>/dev/null";
        start = Clock::now();
        for (int r = 0; r < rounds; ++r)
            capture(ff, out);
        const double ffMs = millisSince(start) / rounds;
        const int ffFrames = std::atoi(out.c_str());
        if (ffFrames != frames) ++mismatches;

        sumWalk += walk;
        sumProbe += probeMs;
        sumFf += ffMs;
        std::printf("%-28s %8d %12.3f %14.3f %12.3f %9.0fx %9.1fx%s\n", file.filename().c_str(),
                    frames, walk, probeMs, ffMs, ffMs / walk, haveProbe ? ffMs / probeMs : 0.0,
                    ffFrames != frames ? ("  (ffprobe: " + std::to_string(ffFrames) + ")").c_str()
                                       : "");
    }
    const double n = double(files.size());
    std::printf("%-28s %8s %12.3f %14.3f %12.3f %9.0fx %9.1fx\n", "mean", "", sumWalk / n,
                sumProbe / n, sumFf / n, sumFf / sumWalk, haveProbe ? sumFf / sumProbe : 0.0);
    if (!scratch.empty()) fs::remove_all(scratch);
    if (mismatches) std::printf("%d file(s) where the frame counts differ\n", mismatches);
    return mismatches ? 1 : 0;
}
