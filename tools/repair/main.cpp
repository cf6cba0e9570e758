// korvane-repair: rebuilds a recording that does not play from a good one of the same camera.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kv_version.h"
#include "repair/repair.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Checks the arguments, sets up a clean stop on SIGINT and SIGTERM, and leaves the rebuilding to
// repairRecording. That call reports its progress through a callback, whose answer also carries
// the stop request back into the repair. Progress, errors and the note on a partial repair go to
// standard error, the closing summary to standard output, and the exit status is worked out from
// the result.
const char kHelp[] =
    "Usage: korvane-repair [--quiet] REFERENCE BROKEN OUTPUT\n"
    "Rebuilds BROKEN, a recording whose index is missing or cut short, into OUTPUT, taking the\n"
    "codec set-up and timing from REFERENCE, a good recording of the same camera and channel.\n"
    "Pictures and sound are copied, not re-encoded; a last sample cut short is left out.\n"
    "Sound in AAC, MP3, PCM or IMA ADPCM comes back; another coding is named and left out.\n"
    "\n"
    "  --quiet   no progress on standard error\n"
    "\n"
    "Exit status: 0 repaired, 1 a file cannot be read or written, 2 wrong usage,\n"
    "3 the reference does not fit the broken file, 4 nothing could be recovered,\n"
    "5 repaired in part (OUTPUT lacks what the message names: a sound track that cannot be\n"
    "recovered, or what follows a picture that does not decode),\n"
    "130 stopped by Ctrl+C or SIGTERM (nothing is left at OUTPUT).\n";

// Set by Ctrl+C or SIGTERM: the repair stops at its next progress point and removes its
// unfinished output.
volatile sig_atomic_t stopAsked = 0;

// Only sets the flag, since very little may be done inside a signal handler; the progress callback
// in main reads it.
void askStop(int) {
    stopAsked = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-repair")) return 0;
    bool quiet = false;
    std::string files[3];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--") {
            // After "--" the rest are paths, even those with a leading dash. The loop stops at
            // three because files has no more room; arguments left over then set count to 4, the
            // mark for too many.
            for (++i; i < argc && count < 3; ++i)
                files[count++] = argv[i];
            if (i < argc) count = 4;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "korvane-repair: unknown option %s\nTry --help.\n", arg.c_str());
            return 2;
        } else if (count < 3) {
            files[count++] = arg;
        } else {
            count = 4;
        }
    }
    if (count != 3) {
        std::fputs("korvane-repair: give REFERENCE, BROKEN and OUTPUT\nTry --help.\n", stderr);
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET); // audio sizing decodes bytes that are not audio on purpose

    // The braces zero the structure, so sa_flags holds no SA_RESTART. The handlers are in place
    // before the repair starts to write.
    struct sigaction stop {};
    stop.sa_handler = askStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    // -1 equals no percentage, so 0% is shown as well, and it still tells below whether a progress
    // line was ever begun and needs ending.
    int shown = -1;
    const kv::repair::Result result =
        kv::repair::repairRecording(files[0], files[1], files[2], [&](double fraction) {
            // Cut to a whole number, so 0.999 shows as 99%. A line is printed only when that
            // number changes, however often the callback runs.
            const int percent = static_cast<int>(fraction * 100);
            if (!quiet && percent != shown) {
                shown = percent;
                std::fprintf(stderr, "\rrepairing: %3d%%", percent);
            }
            return stopAsked == 0;
        });
    if (!quiet && shown >= 0) std::fputc('\n', stderr);
    if (result.status != kv::repair::Status::Ok) {
        std::fprintf(stderr, "korvane-repair: %s\n", result.error.c_str());
        return kv::repair::exitStatus(result.status);
    }
    std::printf("%d pictures, %d audio frames, %d camera boxes%s\n", result.videoFrames,
                result.audioFrames, result.cameraBoxes,
                result.droppedTail ? "; the last sample was cut short and left out" : "");
    if (!result.incomplete.empty())
        std::fprintf(stderr, "korvane-repair: repaired in part: %s\n", result.incomplete.c_str());
    // Takes the whole result, not just the status as above, because a repair in part also has the
    // status Ok and differs only in its other fields.
    return kv::repair::exitStatus(result);
}
