// bench-gps-box: the memory a recording with a very large GPS box costs, as korvane-probe (table
// and --json) and ffprobe processes on the same file, and what the walk's record holds.
//
//   bench-gps-box [--mib N]   (default 256)
//
// The file is a 4-second sample recording whose last "GPSR" box (the one the walk keeps) holds
// N MiB of ordinary sentence records, far more than the points a track keeps.
#include "bench/spawn.h"
#include "metadata/recording.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path programDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

void putBe32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out += char(v >> s);
}

// Appends a "GPSR" box of about mib MiB of one repeated sentence record.
bool appendGpsBox(const fs::path& path, int mib, std::uint64_t* records) {
    const std::string sentence =
        "$GPRMC,093000.00,A,5130.1200,N,00007.5000,W,12.5,90.0,150126,,,A*6C";
    std::string record(4, '\0');
    for (int s = 0; s < 32; s += 8)
        record += char(sentence.size() >> s);
    record += sentence;
    *records = (std::uint64_t(mib) << 20) / record.size();
    std::string header;
    putBe32(header, std::uint32_t(8 + *records * record.size()));
    header += "GPSR";
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(header.data(), std::streamsize(header.size()));
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += record;
    std::uint64_t left = *records;
    for (; left >= 4096; left -= 4096)
        out.write(block.data(), std::streamsize(block.size()));
    out.write(block.data(), std::streamsize(left * record.size()));
    return bool(out.flush());
}

double mb(double bytes) {
    return bytes / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    int mib = 256;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib") && i + 1 < argc) {
            mib = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench-gps-box [--mib N]\n");
            return 2;
        }
    }
    if (mib < 1 || mib > 2000) {
        std::fprintf(stderr, "--mib takes 1 to 2000\n");
        return 2;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("kv-bench-gps-box-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "2026_01_15_09h_30m_00s_F_norm.mp4";
    std::uint64_t records = 0;
    if (!kv::bench::runProgram({(programDir() / "korvane-sample-recording").string(), "--seconds",
                                "4", "--width", "320", "--height", "180", file.string()}) ||
        !appendGpsBox(file, mib, &records)) {
        std::fprintf(stderr, "cannot make the recording in %s\n", dir.c_str());
        return 1;
    }

    kv::RecordingMetadata m;
    m.read(file.string());
    const std::size_t points = m.trackPoints().size();
    std::printf("GPS box of %d MiB, %llu sentence records; the track keeps %zu points\n", mib,
                static_cast<unsigned long long>(records), points);
    std::printf(
        "the record holds %.1f MB: sentences %.1f MB, points %.1f MB\n",
        mb(double(m.gpsData.capacity() + m.trackPoints().capacity() * sizeof(kv::TrackPoint))),
        mb(double(m.gpsData.capacity())),
        mb(double(m.trackPoints().capacity() * sizeof(kv::TrackPoint))));

    long probeKb = 0, jsonKb = 0, ffprobeKb = 0;
    const std::string probe = (programDir() / "korvane-probe").string();
    const bool ok = kv::bench::runProgram({probe, file.string()}, nullptr, &probeKb) &&
                    kv::bench::runProgram({probe, "--json", file.string()}, nullptr, &jsonKb);
    const bool peer = kv::bench::runProgram(
        {"ffprobe", "-v", "error", "-show_format", "-show_streams", file.string()}, nullptr,
        &ffprobeKb);
    std::printf(
        "peak memory: korvane-probe %.0f MB, korvane-probe --json %.0f MB, ffprobe %.0f MB%s\n",
        probeKb / 1e3, jsonKb / 1e3, ffprobeKb / 1e3, peer ? "" : " (ffprobe failed)");
    if (peer && ffprobeKb > 0)
        std::printf("korvane-probe / ffprobe peak: %.2f\n", double(probeKb) / double(ffprobeKb));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
