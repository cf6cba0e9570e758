// korvane-sample-recording: writes one deterministic sample recording of the dash camera.
#include "kv_version.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/sample-recording/sample_recording.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Nothing ties this text to the parsing in main, so a changed range, choice or demo value there
// has to be changed here too.
const char kHelp[] =
    "Usage: korvane-sample-recording [options] OUTPUT\n"
    "Writes a sample dash-camera recording: H.264 or HEVC video whose pictures show their\n"
    "frame index (a strip of blocks along the top and big digits), a sine tone, and the\n"
    "camera's boxes (GPSR, SENS, TIME, GPSI, FWVR, ENCY, PICT, MD5J).\n"
    "The same options give the same file.\n"
    "\n"
    "  --format mp4|mov       ISO (default) or QuickTime flavour\n"
    "  --codec h264|hevc      video codec (default h264; hevc is stored as hvc1)\n"
    "  --width N --height N   picture size (default 640x360; even numbers)\n"
    "  --fps N                frames per second (default 30)\n"
    "  --seconds S            length in seconds (default 4)\n"
    "  --channel front|rear   picture look of the front (default) or rear camera\n"
    "  --demo                 demo size: 1920x1080 front or 1280x720 rear, 30 fps, 60 s, with\n"
    "                         --detail at 12000 or 6000 kbit/s, as two-channel cameras write\n"
    "  --detail               road texture, a moving view and sensor noise, so the encoder\n"
    "                         reaches the asked bit rate\n"
    "  --boxes top|udta       camera boxes after moov at the top level (default) or in moov/udta\n"
    "  --udta-meta            camera boxes in moov/udta behind a \"meta\" box\n"
    "  --no-camera-boxes      no camera boxes and no MD5J\n"
    "  --mdat64               media data box with a 64-bit length field\n"
    "  --bframes N            N B-frames (0-4, default 0) between reference pictures, with\n"
    "                         composition offsets (\"ctts\"), as other encoders write them\n"
    "  --fragmented           samples in moof fragments after an empty index (camera boxes\n"
    "                         after the fragments, no signature)\n"
    "  --hev1                 HEVC stored as hev1 with parameter sets in the stream (implies\n"
    "                         --codec hevc)\n"
    "  --south --west         GPS track in the southern / western hemisphere\n"
    "  --impact               a G-sensor spike a little after the middle\n"
    "  --parked               the car stands still (speed 0, one place)\n"
    "  --broken no-moov       power cut: media data but no moov\n"
    "  --broken truncated     file cut inside the media data\n"
    "  --broken damaged       junk over the middle fifth of the media data\n"
    "  --tone HZ              sine frequency (default 1000; 0 for silence), mono, -12 dBFS\n"
    "  --sound aac|pcm|adpcm|mp3\n"
    "                         sound coding (default aac); pcm (16-bit) and adpcm (IMA, 64\n"
    "                         samples a block) need --format mov\n"
    "  --sample-rate HZ       8000, 11025, 16000, 22050, 44100 or 48000 (default 48000)\n"
    "  --tone-ramp            the tone's peak rises from 1/20 to 7/20 of full scale over the\n"
    "                         sound, so each stretch of it tells its time\n"
    "  --sound-seconds S      length of the sound track (default: as long as the video)\n"
    "  --bitrate KBPS         video bit rate (default from the picture size)\n"
    "  --threads N            video encoder threads (default from the picture size)\n"
    "  --seed N               varies the GPS drive and sensor noise (default 1)\n"
    "  --time YYYYMMDDhhmmss  recording start (default 20260115093000)\n"
    "  --json-truth FILE      also write what was generated (frame count, sentences, points,\n"
    "                         samples) as JSON\n"
    "  --help                 this text\n";

// Accepts exactly 14 digits, such as 20260115093000. Checking the digits first keeps signs and
// spaces away from atoi and makes lower bounds for hour, minute and second needless. t is assigned
// before the range check, so after a false result it may hold the refused values.
bool parseTime(const char* text, kv::samplerec::DateTime& t) {
    if (std::strlen(text) != 14) return false;
    for (int i = 0; i < 14; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // Cuts out one field as its own string, because atoi on the full text would read on into the
    // following digits.
    auto num = [&](int at, int len) { return std::atoi(std::string(text + at, len).c_str()); };
    // The values fill DateTime by position, so this order must match the order of its fields.
    t = {num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2)};
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 &&
           t.minute < 60 && t.second < 60;
}

// Takes a whole decimal number between min and max, both included. Text left over ("12x") or no
// digits at all ("") gives false. A number too big for long long comes back from strtoll as the
// largest or smallest value, which the ranges used in main refuse. out is written even on failure,
// so read it after a true result.
bool parseInt(const char* text, long long min, long long max, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text, &end, 10);
    return end && *end == '\0' && end != text && out >= min && out <= max;
}

// Returns the exit status for a bad command line, so main can report and leave in one statement.
// Status 2 sets these errors apart from 1, a failure while generating or writing.
int usage(const std::string& message) {
    std::fprintf(stderr, "korvane-sample-recording: %s\nTry --help.\n", message.c_str());
    return 2;
}

} // namespace

// Parses the options into o in one pass from left to right, then applies the demo values,
// generates the recording and writes the truth file if asked. A bad option ends the run before any
// output is started. When an option is repeated, the later value replaces the earlier one.
int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-sample-recording")) return 0;
    kv::samplerec::Options o;
    std::string output, truthPath;
    // These remember what the user gave explicitly. The demo values are filled in after the loop
    // and leave those settings alone, so --demo may stand before or after them.
    bool demo = false, sizeGiven = false, fpsGiven = false, secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so call it once per option. It gives null
        // at the end of the line. The next argument is taken even if it begins with a dash: in
        // "--format --south" the value is "--south", which is then refused.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Receives the result of parseInt and is narrowed to the option's type after the range
        // check has passed.
        long long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            // Leaves at once, so arguments after --help are not looked at, while an error before
            // it is reported first.
            return 0;
        } else if (arg == "--format") {
            const char* v = value();
            // strcmp gives non-zero for a difference, so this refuses a value that differs from
            // both names. The other two-way choices below are tested the same way.
            if (!v || (std::strcmp(v, "mp4") && std::strcmp(v, "mov")))
                return usage("--format takes mp4 or mov");
            // Anything but "mov" can be taken as mp4 here, since the check above has let through
            // just these two.
            o.format = std::strcmp(v, "mov") ? kv::samplerec::Container::Mp4
                                             : kv::samplerec::Container::Mov;
        } else if (arg == "--width" || arg == "--height") {
            const char* v = value();
            // The null test must come first, as parseInt needs real text, and n is set by the time
            // its parity is tested: 640 passes, 641 does not.
            if (!v || !parseInt(v, 64, 4096, n) || n % 2)
                return usage(arg + " takes an even number from 64 to 4096");
            (arg == "--width" ? o.width : o.height) = static_cast<int>(n);
            // One flag covers both dimensions: giving either keeps --demo from setting the other
            // as well.
            sizeGiven = true;
        } else if (arg == "--fps") {
            const char* v = value();
            if (!v || !parseInt(v, 1, 120, n)) return usage("--fps takes a number from 1 to 120");
            o.fps = static_cast<int>(n);
            fpsGiven = true;
        } else if (arg == "--seconds") {
            const char* v = value();
            char* end = nullptr;
            // end stays null when the value is missing; the test of v below comes first and keeps
            // *end from being read then.
            o.seconds = v ? std::strtod(v, &end) : 0;
            // Written as !(x > 0) so that NaN is refused along with zero and negative lengths. An
            // empty value reads as 0 and fails here too, and "4s" fails because strtod stops at
            // the s.
            if (!v || *end || !(o.seconds > 0) || o.seconds > 3600)
                return usage("--seconds takes a length up to 3600");
            secondsGiven = true;
        } else if (arg == "--channel") {
            const char* v = value();
            if (!v || (std::strcmp(v, "front") && std::strcmp(v, "rear")))
                return usage("--channel takes front or rear");
            o.front = std::strcmp(v, "front") == 0;
        } else if (arg == "--codec") {
            const char* v = value();
            if (!v || (std::strcmp(v, "h264") && std::strcmp(v, "hevc")))
                return usage("--codec takes h264 or hevc");
            o.codec =
                std::strcmp(v, "hevc") ? kv::samplerec::Codec::H264 : kv::samplerec::Codec::Hevc;
        } else if (arg == "--demo") {
            // Just noted here, because the demo values depend on --channel, which may still
            // follow.
            demo = true;
        } else if (arg == "--detail") {
            o.detail = true;
        } else if (arg == "--boxes") {
            const char* v = value();
            if (!v || (std::strcmp(v, "top") && std::strcmp(v, "udta")))
                return usage("--boxes takes top or udta");
            o.boxes = std::strcmp(v, "udta") ? kv::samplerec::BoxPlacement::Top
                                             : kv::samplerec::BoxPlacement::Udta;
        } else if (arg == "--udta-meta") {
            // Selects the udta placement as well, so --boxes udta need not be given with it.
            o.boxes = kv::samplerec::BoxPlacement::Udta;
            o.udtaMeta = true;
        } else if (arg == "--mdat64") {
            o.mdat64 = true;
        } else if (arg == "--bframes") {
            const char* v = value();
            if (!v || !parseInt(v, 0, 4, n)) return usage("--bframes takes a number from 0 to 4");
            o.bFrames = static_cast<int>(n);
        } else if (arg == "--fragmented") {
            o.fragmented = true;
        } else if (arg == "--hev1") {
            // Selects HEVC too, as the help text promises, so --codec hevc can be left out.
            o.codec = kv::samplerec::Codec::Hevc;
            o.hev1 = true;
        } else if (arg == "--no-camera-boxes") {
            o.cameraBoxes = false;
        } else if (arg == "--south") {
            o.south = true;
        } else if (arg == "--west") {
            o.west = true;
        } else if (arg == "--impact") {
            o.impact = true;
        } else if (arg == "--parked") {
            o.parked = true;
        } else if (arg == "--broken") {
            const char* v = value();
            // Each comparison tests v first, so a missing value falls through to the usage message
            // at the end of the chain.
            if (v && !std::strcmp(v, "no-moov"))
                o.broken = kv::samplerec::Broken::NoMoov;
            else if (v && !std::strcmp(v, "truncated"))
                o.broken = kv::samplerec::Broken::Truncated;
            else if (v && !std::strcmp(v, "damaged"))
                o.broken = kv::samplerec::Broken::Damaged;
            else
                return usage("--broken takes no-moov, truncated or damaged");
        } else if (arg == "--tone") {
            const char* v = value();
            char* end = nullptr;
            o.toneHz = v ? std::strtod(v, &end) : -1;
            // Zero is allowed, unlike for the lengths, because it asks for silence. The -1 set for
            // a missing value is never used, as this test returns.
            if (!v || *end || o.toneHz < 0 || o.toneHz > 20000)
                return usage("--tone takes a frequency from 0 to 20000");
        } else if (arg == "--sound") {
            const char* v = value();
            bool known = false;
            // Compares with the names from soundName, so the spelling is not repeated here. A new
            // sound has to be added to this list and to the message below to be selectable.
            for (auto sound : {kv::samplerec::Sound::Aac, kv::samplerec::Sound::Pcm,
                               kv::samplerec::Sound::AdpcmIma, kv::samplerec::Sound::Mp3})
                if (v && !std::strcmp(v, kv::samplerec::soundName(sound))) {
                    o.sound = sound;
                    known = true;
                }
            if (!known) return usage("--sound takes aac, pcm, adpcm or mp3");
        } else if (arg == "--sample-rate") {
            const char* v = value();
            // The wide range just ensures a proper number; the table of rates decides. 16000 is
            // found there, while 12000 parses but is refused.
            if (!v || !parseInt(v, 1, 1000000, n) ||
                std::find(std::begin(kv::samplerec::kSampleRates),
                          std::end(kv::samplerec::kSampleRates),
                          n) == std::end(kv::samplerec::kSampleRates))
                return usage("--sample-rate takes 8000, 11025, 16000, 22050, 44100 or 48000");
            o.sampleRate = static_cast<int>(n);
        } else if (arg == "--tone-ramp") {
            o.toneRamp = true;
        } else if (arg == "--sound-seconds") {
            const char* v = value();
            char* end = nullptr;
            o.soundSeconds = v ? std::strtod(v, &end) : 0;
            // The same checks as for --seconds, including the one for NaN. The two lengths are not
            // compared, so the sound may be given shorter or longer than the video.
            if (!v || *end || !(o.soundSeconds > 0) || o.soundSeconds > 3600)
                return usage("--sound-seconds takes a length up to 3600");
        } else if (arg == "--bitrate") {
            const char* v = value();
            // The lower limit of 50 keeps 0 free to mean "not given", which the demo block relies
            // on.
            if (!v || !parseInt(v, 50, 100000, n))
                return usage("--bitrate takes kbit/s from 50 to 100000");
            o.bitrateKbps = static_cast<int>(n);
        } else if (arg == "--threads") {
            const char* v = value();
            if (!v || !parseInt(v, 1, 64, n)) return usage("--threads takes a number from 1 to 64");
            o.threads = static_cast<int>(n);
        } else if (arg == "--seed") {
            const char* v = value();
            // The upper limit 2^62 fits a signed long long, and with negative numbers refused the
            // cast below keeps the value.
            if (!v || !parseInt(v, 0, (1LL << 62), n))
                return usage("--seed takes a non-negative number");
            o.seed = static_cast<uint64_t>(n);
        } else if (arg == "--time") {
            const char* v = value();
            // A refused time may already have changed o.start, which does no harm because the run
            // ends here.
            if (!v || !parseTime(v, o.start)) return usage("--time takes YYYYMMDDhhmmss");
        } else if (arg == "--json-truth") {
            const char* v = value();
            if (!v) return usage("--json-truth takes a file name");
            // An empty path stands for "no truth file" after the loop.
            truthPath = v;
        } else if (!arg.empty() && arg[0] == '-') {
            // Reached once the known options have been ruled out, and before the output name is
            // considered. An output name starting with a dash therefore needs a path in front,
            // such as "./-x.mp4".
            return usage("unknown option " + arg);
        } else if (output.empty()) {
            // An empty argument also lands here and leaves output empty, so it is reported below
            // as a missing OUTPUT.
            output = arg;
        } else {
            return usage("only one OUTPUT may be given");
        }
    }
    // Checked after the loop because OUTPUT may stand anywhere among the options.
    if (output.empty()) return usage("no OUTPUT given");
    if (demo) {
        if (!sizeGiven) {
            // The channel is final by now, so "--demo --channel rear" gives 1280x720 just as the
            // reverse order does.
            o.width = o.front ? 1920 : 1280;
            o.height = o.front ? 1080 : 720;
        }
        if (!fpsGiven) o.fps = 30;
        if (!secondsGiven) o.seconds = 60;
        // Set without a condition: there is no option that turns detail off again.
        o.detail = true;
        // Zero means that no --bitrate was given. A demo with --bitrate 8000 keeps 8000, otherwise
        // the front camera gets 12000 and the rear 6000.
        if (o.bitrateKbps == 0) o.bitrateKbps = o.front ? 12000 : 6000;
    }

    av_log_set_level(AV_LOG_ERROR); // encoder statistics are noise here
    // Passed to generateRecording and then handed to writeTruthJson, so the JSON describes this
    // very run and the recording has to come first.
    kv::samplerec::Truth truth;
    std::string error;
    if (!kv::samplerec::generateRecording(output, o, &truth, &error)) {
        std::fprintf(stderr, "korvane-sample-recording: %s\n", error.c_str());
        return 1;
    }
    // The empty path short-circuits the write. If writing fails the status is 1 although
    // generateRecording has succeeded, and main does not remove the recording.
    if (!truthPath.empty() && !kv::samplerec::writeTruthJson(truthPath, o, truth)) {
        std::fprintf(stderr, "korvane-sample-recording: cannot write %s\n", truthPath.c_str());
        return 1;
    }
    return 0;
}
