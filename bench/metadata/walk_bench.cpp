// Times the container walk over a folder of recordings beside its peers, all in the same run:
//   - the walk in-process (alone, and with the track decoded as the viewer asks for it) beside
//     libavformat's avformat_open_input + avformat_find_stream_info in-process, and beside a
//     bare read of the very bytes the walk reads, in the fewest reads (the floor);
//   - korvane-probe as a process beside ffprobe as a process (both whole start-ups).
//   bench-metadata-walk [--rounds N] [FOLDER]
// Without a folder it times recordings of 60 seconds (the length a camera writes), generated
// on the spot.
#include "bench/spawn.h"
#include "metadata/byte_source.h"
#include "metadata/recording.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeconds = 60;

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

fs::path programDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// Four 60-second recordings from the sample generator: MP4 and MOV, boxes at the top level
// and in the user data.
bool generateRecordings(const fs::path& dir) {
    const fs::path generator = programDir() / "korvane-sample-recording";
    if (!fs::exists(generator)) {
        std::fprintf(stderr, "no folder given and %s is not built\n", generator.c_str());
        return false;
    }
    fs::create_directories(dir);
    const char* variants[][2] = {{"mp4", "top"}, {"mov", "top"}, {"mp4", "udta"}, {"mov", "udta"}};
    int i = 0;
    for (const auto& v : variants) {
        const fs::path out = dir / ("sample" + std::to_string(i++) + "." + v[0]);
        std::string ignored;
        if (!kv::bench::runProgram({generator.string(), "--format", v[0], "--boxes", v[1],
                                    "--seconds", std::to_string(kSeconds), out.string()},
                                   &ignored)) {
            std::fprintf(stderr, "could not generate %s\n", out.c_str());
            return false;
        }
    }
    return true;
}

using Ranges = std::vector<std::pair<std::uint64_t, std::size_t>>;

// A file source that notes every range read, so the same bytes can be read bare.
class RecordingSource final : public kv::ByteSource {
public:
    explicit RecordingSource(kv::ByteSource& inner) : inner_(inner) {}
    std::uint64_t size() const override { return inner_.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override {
        const std::size_t got = inner_.read(offset, out, n);
        ranges.emplace_back(offset, got);
        return got;
    }
    Ranges ranges;

private:
    kv::ByteSource& inner_;
};

// The ranges in file order, those less than a page apart joined into one: the fewest reads
// that fetch every byte the walk looks at.
Ranges coalesce(Ranges ranges) {
    std::sort(ranges.begin(), ranges.end());
    Ranges out;
    for (const auto& [offset, n] : ranges) {
        if (!out.empty() && offset <= out.back().first + out.back().second + 4096) {
            const std::uint64_t end = std::max(out.back().first + out.back().second, offset + n);
            out.back().second = std::size_t(end - out.back().first);
        } else {
            out.emplace_back(offset, n);
        }
    }
    return out;
}

// Opens the file, preads the ranges and closes it: the least any walk of it could cost.
bool bareRead(const std::string& path, const Ranges& ranges, std::vector<char>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (const auto& [offset, n] : ranges) {
        if (buffer.size() < n) buffer.resize(n);
        if (::pread(fd, buffer.data(), n, off_t(offset)) != ssize_t(n)) ok = false;
    }
    ::close(fd);
    return ok;
}

// avformat_open_input + avformat_find_stream_info; the video stream's frame count, -1 on
// failure.
int libavformatFrames(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return -1;
    int frames = -1;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) frames = int(context->streams[video]->nb_frames);
    }
    avformat_close_input(&context);
    return frames;
}

template <typename Work> double meanMicros(int rounds, Work work) {
    work(); // warm: the file in the page cache, the code in memory
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        work();
    return microsSince(start) / rounds;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 200;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf("Usage: %s [--rounds N] [FOLDER]\n"
                        "Walks every .mp4/.mov in FOLDER (default: 60-second recordings "
                        "generated on the spot)\n"
                        "beside libavformat in-process, a bare read of the same bytes, and "
                        "korvane-probe beside ffprobe as processes.\n",
                        argv[0]);
            return 0;
        }
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            dir = arg;
    }
    const int processRounds = std::max(1, rounds / 20);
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
    av_log_set_level(AV_LOG_QUIET);

    const std::string probe = (programDir() / "korvane-probe").string();
    std::printf("%zu file(s); in-process figures: mean of %d warm rounds, processes: mean of %d\n",
                files.size(), rounds, processRounds);
    std::printf("%-14s %9s %7s %6s %8s %6s %9s %9s %9s %9s %6s %10s %10s %6s\n", "file", "MB",
                "frames", "points", "read kB", "reads", "walk µs", "+track", "bare µs", "lavf µs",
                "lavf/", "probe ms", "ffprobe ms", "ffp/");
    std::printf("%-14s %9s %7s %6s %8s %6s %9s %9s %9s %9s %6s %10s %10s %6s\n", "", "", "", "", "",
                "", "", "µs", "", "", "walk", "(process)", "(process)", "probe");
    double sumWalk = 0, sumTrack = 0, sumBare = 0, sumLavf = 0, sumProbe = 0, sumFf = 0;
    int mismatches = 0;
    for (const fs::path& file : files) {
        const std::string path = file.string();
        kv::RecordingMetadata once;
        kv::FileSource source(path);
        RecordingSource noted(source);
        once.read(noted);
        std::size_t bytes = 0;
        for (const auto& r : noted.ranges)
            bytes += r.second;

        // A fresh record each round, so every round opens and reads the file.
        int frames = 0;
        const double walk = meanMicros(rounds, [&] {
            kv::RecordingMetadata m;
            m.read(path);
            frames = m.frameCount;
        });
        // The track is decoded when first asked for; the viewer asks when it opens a recording.
        std::size_t decoded = 0;
        const double withTrack = meanMicros(rounds, [&] {
            kv::RecordingMetadata m;
            m.read(path);
            decoded = m.trackPoints().size();
        });
        const Ranges reads = coalesce(noted.ranges);
        std::vector<char> buffer;
        const double bare = meanMicros(rounds, [&] { bareRead(path, reads, buffer); });
        int lavfFrames = 0;
        const double lavf = meanMicros(rounds, [&] { lavfFrames = libavformatFrames(path); });

        std::string out;
        const double probeUs = meanMicros(processRounds, [&] {
            kv::bench::runProgram({probe, path}, &out);
        });
        const double ffUs = meanMicros(processRounds, [&] {
            kv::bench::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_frames", "-of", "csv=p=0", path},
                                  &out);
        });
        const int ffFrames = std::atoi(out.c_str());
        const bool differ =
            ffFrames != frames || lavfFrames != frames || decoded != once.trackPointCount;
        if (differ) ++mismatches;

        sumWalk += walk;
        sumTrack += withTrack;
        sumBare += bare;
        sumLavf += lavf;
        sumProbe += probeUs;
        sumFf += ffUs;
        std::printf("%-14s %9.1f %7d %6u %8.1f %6zu %9.1f %9.1f %9.1f %9.1f %5.0fx %10.2f %10.2f "
                    "%5.1fx%s\n",
                    file.filename().c_str(), double(fs::file_size(file)) / 1e6, frames,
                    once.trackPointCount, double(bytes) / 1e3, reads.size(), walk, withTrack, bare,
                    lavf, lavf / walk, probeUs / 1e3, ffUs / 1e3, ffUs / probeUs,
                    differ ? "  (frame or point counts differ)" : "");
    }
    const double n = double(files.size());
    std::printf("%-14s %9s %7s %6s %8s %6s %9.1f %9.1f %9.1f %9.1f %5.0fx %10.2f %10.2f %5.1fx\n",
                "mean", "", "", "", "", "", sumWalk / n, sumTrack / n, sumBare / n, sumLavf / n,
                sumLavf / sumWalk, sumProbe / n / 1e3, sumFf / n / 1e3, sumFf / sumProbe);
    std::printf("walk / bare read of the same bytes: %.2f; ffprobe process / walk in-process: "
                "%.0fx\n"
                "walk with the track decoded (+track): libavformat / it %.1fx, ffprobe process / "
                "it %.0fx\n",
                sumWalk / sumBare, sumFf / sumWalk, sumLavf / sumTrack, sumFf / sumTrack);
    if (!scratch.empty()) fs::remove_all(scratch);
    if (mismatches) std::printf("%d file(s) where the frame or point counts differ\n", mismatches);
    return mismatches ? 1 : 0;
}
