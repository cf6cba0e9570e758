// korvane-sample-card: writes a sample memory card of the dash camera into a folder.
#include "kv_version.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/sample-recording/sample_recording.h"

namespace fs = std::filesystem;
using kv::samplerec::Options;

namespace {

// Expands a fixed table of recording moments into a list of jobs, one per file, and lets a small
// pool of threads generate them. The folders and text files are written first, on the main thread.
// The workers share the job list, an atomic index that hands out the jobs, and a success flag
// guarded by a mutex. Names, times and seeds come from constants rather than the clock.
const char kHelp[] =
    "Usage: korvane-sample-card [--demo] [--codec h264|hevc] DIR\n"
    "Writes a sample card of the dash camera into DIR: the folders Blackbox, Event, Parking and\n"
    "ParkingEvent with front/rear recordings of every mode (and a few odd files the viewer must\n"
    "pass over), default_r4.ini and RTC_time.ini. The same call gives the same files.\n"
    "\n"
    "  --demo   a few recordings at demo size (1920x1080 front, 1280x720 rear, 60 s), the rest\n"
    "           640x360 for 10 s; without it every recording is 640x360 for 2 s\n"
    "  --codec h264|hevc\n"
    "           video codec of every recording (default h264)\n"
    "  --help   this text\n";

// The card's time zone: its settings say UTC+1, so the camera names its files an hour ahead of
// the UTC times its GPS sentences carry.
constexpr int kZoneHours = 1;

// One recording moment on the card.
struct Moment {
    // The table below fills these fields by position, so their order matters: "true, true, false,
    // true" after the mode means front, rear, no demo size, impact. Fields left out at the end
    // keep their defaults.
    const char* folder;
    kv::samplerec::DateTime time;
    const char* mode;  // "norm", "even", "park", "moti"
    bool front = true; // write the front file
    bool rear = true;  // write the rear file
    bool demo = false; // demo size with --demo
    bool impact = false;
    bool parked = false;
    bool mov = false; // QuickTime flavour with the camera boxes in udta
};

// The card's recordings. Pairs of every mode, a front without its rear, a rear without its
// front, and the same moment in Blackbox and Event (the camera copies an event's clip). With
// --demo the first two are one drive at demo size, which plays on from one to the other.
const Moment kMoments[] = {
    {"Blackbox", {2026, 1, 15, 9, 30, 0}, "norm", true, true, true},
    {"Blackbox", {2026, 1, 15, 9, 31, 0}, "norm", true, true, true, true},
    {"Blackbox", {2026, 1, 15, 9, 32, 0}, "norm", true, true, false, false, false, true},
    {"Blackbox", {2026, 1, 15, 9, 33, 0}, "norm", true, false},
    {"Blackbox", {2026, 1, 15, 9, 34, 0}, "norm", false, true},
    {"Event", {2026, 1, 15, 9, 31, 0}, "even", true, true, false, true},
    {"Event", {2026, 1, 15, 9, 40, 0}, "even", true, true, true, true},
    {"Parking", {2026, 1, 15, 12, 5, 0}, "park", true, true, false, false, true},
    {"Parking", {2026, 1, 15, 12, 20, 0}, "moti", true, true, false, false, true, true},
    {"ParkingEvent", {2026, 1, 15, 13, 0, 0}, "even", true, true, false, true, true},
};

// The first moment gives "2026_01_15_09h_30m_00s_F_norm.mp4" for the front channel. The zero
// padding keeps names in time order when sorted as text.
std::string recordingName(const Moment& m, char channel) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d_%02d_%02d_%02dh_%02dm_%02ds_%c_%s.%s", m.time.year,
                  m.time.month, m.time.day, m.time.hour, m.time.minute, m.time.second, channel,
                  m.mode, m.mov ? "mov" : "mp4");
    return buf;
}

// Holds all that a worker needs for one file, so jobs do not depend on each other and can run in
// any order.
struct Job {
    fs::path path;
    Options options;
};

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a write error that shows only then still
    // makes the result false. Binary mode keeps the line ends as given.
    out.close();
    return static_cast<bool>(out);
}

// The camera's settings: all 26 keys in the order the camera writes them, CR LF lines, a few
// comments and one key commented out.
std::string settingsText() {
    const char* lines[] = {
        "# Dash camera settings",
        "# One setting a line: key, equals sign, decimal value.",
        "Driving Mode Accelerator=4",
        "Auto Parking=1",
        "Parking Accelerator=1",
        "Parking Motion=1",
        "Night Bright=2",
        "Speaker Volume=3",
        "LED Setting=0",
        "Bit rate=1",
        "Sharpness=2",
        "Driving Mode Frame=0",
        "Parking Mode Frame=0",
        "MIC Volume=2",
        "GPS Speed Display=1",
        "Reverse=0",
        "Language=1",
        "Memory Partition=0",
        "Partition Territory=4",
        "; hours from UTC plus 12",
        "Time zone=", // its value follows kZoneHours
        "ACC Time=1",
        "CUT OFF VOL=2",
        "DPC type=0",
        "DPC SET=1",
        "GPS On Parking Mode=0",
        "Screen Saver Time=1",
        "#Format Period=30",
        "PIP Mode=0",
        "LDWS=1",
    };
    std::string text;
    for (const char* line : lines)
        text += std::string(line) +
                (std::string_view(line) == "Time zone=" ? std::to_string(12 + kZoneHours) : "") +
                "\r\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-sample-card")) return 0;
    bool demo = false;
    kv::samplerec::Codec codec = kv::samplerec::Codec::H264;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--codec" && i + 1 < argc &&
                   (std::string(argv[i + 1]) == "h264" || std::string(argv[i + 1]) == "hevc")) {
            codec = std::string(argv[++i]) == "hevc" ? kv::samplerec::Codec::Hevc
                                                     : kv::samplerec::Codec::H264;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "korvane-sample-card: unknown option %s\nTry --help.\n",
                         arg.c_str());
            return 2;
        } else if (root.empty()) {
            root = arg;
        } else {
            std::fprintf(stderr, "korvane-sample-card: only one DIR may be given\n");
            return 2;
        }
    }
    if (root.empty()) {
        std::fprintf(stderr, "korvane-sample-card: no DIR given\nTry --help.\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);

    std::error_code ec;
    for (const char* folder : {"Blackbox", "Event", "Parking", "ParkingEvent"})
        fs::create_directories(fs::path(root) / folder, ec);
    if (ec) {
        std::fprintf(stderr, "korvane-sample-card: cannot create %s: %s\n", root.c_str(),
                     ec.message().c_str());
        return 1;
    }

    std::vector<Job> jobs;
    uint64_t seed = 11;
    for (const Moment& m : kMoments) {
        Options o;
        o.seed = seed++;
        o.codec = codec;
        o.start = m.time;
        o.utcOffsetSeconds = kZoneHours * 3600;
        o.impact = m.impact;
        o.parked = m.parked;
        if (m.mov) {
            o.format = kv::samplerec::Container::Mov;
            o.boxes = kv::samplerec::BoxPlacement::Udta;
        }
        o.seconds = demo ? 10 : 2;
        for (char channel : {'F', 'R'}) {
            if ((channel == 'F' && !m.front) || (channel == 'R' && !m.rear)) continue;
            Options c = o;
            c.front = channel == 'F';
            if (demo && m.demo) {
                c.width = c.front ? 1920 : 1280;
                c.height = c.front ? 1080 : 720;
                c.seconds = 60;
            }
            jobs.push_back({fs::path(root) / m.folder / recordingName(m, channel), c});
        }
    }
    // A clip the user exported under a name of their own: not a camera name.
    Options exported;
    exported.seed = 99;
    exported.cameraBoxes = false;
    exported.seconds = 2;
    jobs.push_back({fs::path(root) / "Blackbox" / "exported_clip.mp4", exported});
    // The biggest first, so the pool finishes together.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
        return a.options.width * a.options.height * a.options.seconds >
               b.options.width * b.options.height * b.options.seconds;
    });

    bool ok =
        writeText(fs::path(root) / "default_r4.ini", settingsText()) &&
        writeText(fs::path(root) / "RTC_time.ini", "RTC Time Setting=20260115093000") &&
        writeText(fs::path(root) / "Blackbox" / "notes.txt", "Clips of the drive to the lake.\r\n");
    if (!ok)
        std::fprintf(stderr, "korvane-sample-card: cannot write the text files in %s\n",
                     root.c_str());

    std::atomic<size_t> next{0};
    std::mutex report;
    auto worker = [&]() {
        for (size_t i; (i = next++) < jobs.size();) {
            std::string error;
            if (!kv::samplerec::generateRecording(jobs[i].path.string(), jobs[i].options, nullptr,
                                                  &error)) {
                std::lock_guard<std::mutex> lock(report);
                std::fprintf(stderr, "korvane-sample-card: %s: %s\n", jobs[i].path.c_str(),
                             error.c_str());
                ok = false;
            }
        }
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < workers; ++i)
        pool.emplace_back(worker);
    for (auto& t : pool)
        t.join();
    return ok ? 0 : 1;
}
