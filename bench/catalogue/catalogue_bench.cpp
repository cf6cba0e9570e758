// Times a card scan over a card of 10,000 recordings side by side with find listing it (both
// as whole processes, started directly, not through a shell), the trip building of a card of
// 4,000 recordings side by side with the scan before it, and the integrity check of a 200 MB
// recording side by side with md5sum reading it (also a process).
//   bench-catalogue [FILES [MEGABYTES [RECORDINGS]]]
#include "bench/spawn.h"
#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#ifdef KV_HAVE_SIGNING
#include "tools/signing/signing.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds its test data in a fresh temporary folder, times work on it and removes the folder at the
// end. main runs two independent halves, first the card scan and then the check of one large
// recording; a failure in either sets the exit status but does not skip the other or the clean-up.
// Both halves pass their work to bestMillis as callables that answer whether they succeeded, and
// print their comparison through report.
constexpr int kRuns = 5;

// Best of kRuns, in milliseconds.
double bestMillis(const std::function<bool()>& work) {
    // Starts above any real time, so the first run replaces it. A failed run ends the series with
    // -1, which no measured time can equal.
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        if (!work()) return -1;
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// A card whose four folders hold `files` empty recordings: front and rear pairs, a few lone
// fronts and rears, and some files that are not recordings.
void makeCard(const fs::path& root, int files) {
    const char* folders[] = {"Blackbox", "Event", "Parking", "ParkingEvent"};
    const char* modes[] = {"norm", "even", "park", "moti"};
    for (const char* f : folders)
        fs::create_directories(root / f);
    std::ofstream(root / "default_r4.ini") << "LDWS=1\r\n";
    for (int i = 0; i < files; ++i) {
        // Indices 2k and 2k + 1 share folder and moment, which makes them a pair: 2 and 3 both
        // give 2026_01_01_00h_01m_07s in Event, one F and one R.
        const int folder = (i / 2) % 4;
        const int moment = i / 2;
        char name[96];
        // Takes one half of a pair away: index 0 becomes a thumbnail and leaves 1 a lone rear, 97
        // leaves 96 a lone front.
        if (i % 97 == 0) {
            std::snprintf(name, sizeof name, "thumb_%06d.jpg", i);
        } else {
            // An odd multiple of 89 repeats its partner's name, so 88 and 89 open the same file
            // and leave one lone front. The card therefore holds somewhat fewer files than asked
            // for.
            const char channel = (i % 2 == 0 || i % 89 == 0) ? 'F' : 'R';
            std::snprintf(name, sizeof name, "2026_%02d_%02d_%02dh_%02dm_%02ds_%c_%s.mp4",
                          1 + moment / 40000 % 12, 1 + moment / 1440 % 28, moment / 60 % 24,
                          moment % 60, (moment * 7) % 60, channel, modes[folder]);
        }
        std::ofstream(root / folders[folder] / name);
    }
}

// A drive's card: `recordings` front and rear pairs of one minute, back to back in Blackbox with
// an event every 25 recordings in Event and a break every 60. Each file is laid out as the
// camera writes it: ftyp, 32 MB of media data (a hole, so the card takes no room), then the
// movie box with its header, so the length is read from where it lies in a real file.
bool makeTripCard(const fs::path& root, int recordings) {
    for (const char* f : {"Blackbox", "Event", "Parking", "ParkingEvent"})
        fs::create_directories(root / f);
    constexpr std::uint64_t kMedia = 32u << 20;
    auto be32 = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = std::uint8_t(v >> (24 - 8 * i));
    };
    std::uint8_t head[16] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    std::uint8_t mdat[8] = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
    be32(mdat, std::uint32_t(kMedia + 8));
    std::uint8_t moov[8 + 108] = {};
    be32(moov, sizeof moov);
    std::memcpy(moov + 4, "moov", 4);
    be32(moov + 8, 108);
    std::memcpy(moov + 12, "mvhd", 4);
    be32(moov + 16 + 12, 1000);  // time scale
    be32(moov + 16 + 16, 60000); // one minute
    long seconds = 0;
    for (int i = 0; i < recordings; ++i) {
        seconds += i % 60 == 59 ? 600 : 60;
        const bool event = i % 25 == 24;
        const long t = seconds;
        for (char channel : {'F', 'R'}) {
            char name[96];
            std::snprintf(name, sizeof name, "2026_%02ld_%02ld_%02ldh_%02ldm_%02lds_%c_%s.mp4",
                          1 + t / (28 * 86400) % 12, 1 + t / 86400 % 28, t / 3600 % 24, t / 60 % 60,
                          t % 60, channel, event ? "even" : "norm");
            const fs::path path = root / (event ? "Event" : "Blackbox") / name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return false;
            const bool ok = ::pwrite(fd, head, sizeof head, 0) == sizeof head &&
                            ::pwrite(fd, mdat, sizeof mdat, sizeof head) == sizeof mdat &&
                            ::pwrite(fd, moov, sizeof moov, off_t(sizeof head + 8 + kMedia)) ==
                                off_t(sizeof moov);
            ::close(fd);
            if (!ok) return false;
        }
    }
    return true;
}

// ftyp, one big mdat of noise and the signature box at the top level, signed when we can.
bool makeRecording(const fs::path& path, std::uint64_t megabytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Box sizes are big-endian, so the high byte goes out first whatever the host's byte order.
    auto u32 = [&](std::uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        out.write(b, 4);
    };
    // The size counts the whole box: 4 for itself, 8 for type and brand, 4 for the version, 4 for
    // the compatible brand.
    u32(20);
    out.write("ftypisom", 8);
    u32(0x200);
    out.write("isom", 4);
    const std::uint64_t payload = megabytes << 20;
    // A size of 1 says that the real size follows the type as 64 bits. That makes the header 4 + 4
    // + 8 = 16 bytes, the 16 added to the payload below.
    u32(1);
    out.write("mdat", 4);
    for (int i = 7; i >= 0; --i)
        out.put(char((payload + 16) >> (8 * i)));
    // The fixed seed gives the same bytes in every run, so timings compare like with like.
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 14);
    // Each block is 16384 × 8 bytes = 128 KiB, so 200 MB takes 1600 rounds.
    for (std::uint64_t written = 0; written < payload; written += block.size() * 8) {
        for (auto& w : block)
            w = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  std::streamsize(std::min<std::uint64_t>(block.size() * 8, payload - written)));
    }
    u32(8 + 32);
    out.write("MD5J", 4);
    const char zeros[32] = {};
    out.write(zeros, 32);
    // Closed before the test so that a failed flush shows in the stream state, and so that signing
    // by path finds every byte in the file.
    out.close();
    if (!out) return false;
#ifdef KV_HAVE_SIGNING
    return kv::signing::signRecordingFile(path.string());
#else
    return true;
#endif
}

void report(const char* what, double ours, const char* peer, double theirs) {
    // Below 1 means ours was faster; a peer time of 0 prints 0 instead of dividing by it.
    std::printf("%-34s %10.2f ms   %-22s %10.2f ms   ratio %.2f\n", what, ours, peer, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    const int tripRecordings = argc > 3 ? std::atoi(argv[3]) : 4000;
    std::string pattern = (fs::temp_directory_path() / "kv-bench-catalogue-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    int status = 0;

    const fs::path card = dir / "card";
    makeCard(card, files);
    kv::DataDirStruct catalogue;
    catalogue.scanCard(card.string());
    const std::size_t entries = catalogue.size();
    const double inProcess = bestMillis([&] { return catalogue.scanCard(card.string()) == 1; });
    const double scan = bestMillis([&] {
        return kv::bench::runProgram({KV_SCAN_PROGRAM, card.string()});
    });
    const double find = bestMillis([&] {
        return kv::bench::runProgram({"find", card.string(), "-maxdepth", "2", "-type", "f"});
    });
    if (scan < 0 || find < 0 || inProcess < 0) {
        std::fprintf(stderr, "scan or find failed\n");
        status = 1;
    } else {
        std::printf("card: %d files in 4 folders, %zu entries; best of %d warm runs\n", files,
                    entries, kRuns);
        report("scan (process)", scan, "find -type f (process)", find);
        std::printf("%-34s %10.2f ms\n", "scanCard alone (in-process)", inProcess);
    }

    // Trips follow the scan: each run scans afresh, so every length is read from its file again.
    const fs::path tripCard = dir / "trip-card";
    if (!makeTripCard(tripCard, tripRecordings)) {
        std::fprintf(stderr, "could not write the trip card\n");
        status = 1;
    } else {
        double scanBest = 1e300, tripsBest = 1e300;
        std::size_t tripCount = 0;
        for (int i = 0; i < kRuns; ++i) {
            kv::DataDirStruct tripCatalogue;
            const auto start = Clock::now();
            tripCatalogue.scanCard(tripCard.string());
            const auto scanned = Clock::now();
            tripCount = tripCatalogue.trips().size();
            const auto built = Clock::now();
            scanBest = std::min(scanBest,
                                std::chrono::duration<double, std::milli>(scanned - start).count());
            tripsBest = std::min(
                tripsBest, std::chrono::duration<double, std::milli>(built - scanned).count());
        }
        std::printf("trip card: %d recordings, %zu trips; best of %d runs\n", tripRecordings,
                    tripCount, kRuns);
        report("trips (lengths read, built)", tripsBest, "scanCard before it", scanBest);
    }

    const fs::path recording = dir / "2026_01_15_09h_30m_00s_F_norm.mp4";
    if (!makeRecording(recording, megabytes)) {
        std::fprintf(stderr, "could not write %s\n", recording.c_str());
        status = 1;
    } else {
        std::u16string key;
        catalogue.clear();
        catalogue.addFile(recording.string(), &key);
        int answer = 0;
        const double verify = bestMillis([&] {
            answer = catalogue.verify(key);
            return answer >= 0;
        });
        const double md5 = bestMillis([&] {
            return kv::bench::runProgram({"md5sum", recording.string()});
        });
        if (verify < 0 || md5 < 0) {
            std::fprintf(stderr, "verify or md5sum failed\n");
            status = 1;
        } else {
            std::printf("recording: %llu MB, verify answers %d\n",
                        static_cast<unsigned long long>(megabytes), answer);
            report("verify", verify, "md5sum", md5);
        }
    }

    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
