// korvane-export: one video of a recording's both channels (or of the whole trip it belongs
// to), with the facts burned in, for batch work.
#include <signal.h>

#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/data_dir.h"
#include "clip/compose.h"
#include "clip/facts.h"
#include "clip/trip_files.h"
#include "enhance/privacy.h"
#include "kv_version.h"
#include "metadata/duration.h"
#include "platform/registry.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The defaults named here are not set by the parser, which only writes what is given; they are the
// initial values of the request, facts and blur structures. A change to those, or to the ranges in
// option(), needs the same change in this text.
const char kHelp[] =
    "Usage: korvane-export [OPTION]... FRONT OUT.mp4\n"
    "Writes one MP4 of the front recording FRONT and its rear twin (found beside it as the\n"
    "viewer pairs them) in one picture, encoded again, with the front's sound.\n"
    "\n"
    "  --trip             the whole trip FRONT belongs to, built from its card (or else its\n"
    "                     folder) as the viewer builds it: its recordings one after the other,\n"
    "                     the time between them left out; --from and --to then count from the\n"
    "                     trip's start\n"
    "  --from SECONDS     start (default 0); the video begins at the key picture before it\n"
    "  --to SECONDS       end (default the recording's end, or the trip's)\n"
    "  --layout side|stack|pip   the channels side by side (default), stacked, or the rear\n"
    "                     inset in a corner of the front\n"
    "  --corner top-left|top-right|bottom-left|bottom-right   the inset's corner (default\n"
    "                     bottom-right)\n"
    "  --pip-width PERCENT   the inset's width in percent of the picture's, 10 to 50 (30)\n"
    "  --mirror           the rear flipped left to right, as seen in a mirror\n"
    "  --size 720p|1080p|source   the picture's size (default 720p; source: the front's)\n"
    "  --codec h264|hevc  the encoder, libx264 (default) or libx265\n"
    "  --crf N            the encoder's quality, 0 (best) to 51 (default 23)\n"
    "  --burn LIST        facts drawn in, any of time,speed,gforce,position,map\n"
    "  --mph              speed in mph (default km/h)\n"
    "  --tiles FILE       MBTiles map for the mini-map (default the viewer's offline map, if\n"
    "                     one is set; without one the route is drawn on a plain ground)\n"
    "  --blur LIST        faces, plates or both (comma-separated) found and blurred\n"
    "  --zone CHANNEL:PICTURE:X,Y,W,H[:ellipse]   a zone blurred from picture PICTURE (the\n"
    "                     source's index; with --trip FRONT's) of channel front or rear on,\n"
    "                     kept on the object under it; X,Y,W,H in that channel's pixels;\n"
    "                     may be repeated\n"
    "  --pixelate         the blur in blocks rather than Gaussian\n"
    "  --quiet            no progress on standard error\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "OUT.mp4 is written under a temporary name and renamed into place when complete.\n"
    "Exit status: 0 written, 1 a file cannot be read or written, 2 wrong usage (a range outside\n"
    "the recording or the trip too), 130 stopped by Ctrl+C or SIGTERM (nothing is left at\n"
    "OUT.mp4).\n";

// The one thing the signal handler shares with the export: volatile sig_atomic_t is what a handler
// may portably write while the main code reads it.
volatile sig_atomic_t stopAsked = 0;

// Only sets the flag, as little else is allowed in a signal handler. The progress callback sees it
// and makes composeClip end by itself, with its own clean-up, instead of the process dying
// halfway.
void askStop(int) {
    stopAsked = 1;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "korvane-export: %s\nTry --help.\n", message.c_str());
    return 2;
}

// Takes the whole text or nothing: "12s" fails because strtod stops at the s, and "inf", "nan" or
// an overflowing "1e999" fail the finite test. *out may be changed even when the answer is false.
bool number(const char* text, double* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return *end == 0 && std::isfinite(*out);
}

// A zone as --zone gives it: CHANNEL:PICTURE:X,Y,W,H[:ellipse].
bool parseZone(const char* value, int* channel, kv::enhance::ZoneKey* key) {
    // Null comes in when --zone is the last argument. The outputs are filled step by step, so they
    // hold a usable zone only after true. For example, "rear:120:40,30,64,32:ellipse" gives
    // channel 1, picture 120 and an ellipse 64 by 32 with its corner at (40, 30).
    if (!value) return false;
    const QStringList parts = QString::fromUtf8(value).split(QLatin1Char(':'));
    if (parts.size() < 3 || parts.size() > 4) return false;
    if (parts[0] == QLatin1String("front"))
        *channel = 0;
    else if (parts[0] == QLatin1String("rear"))
        *channel = 1;
    else
        return false;
    bool ok = false;
    key->frame = parts[1].toInt(&ok);
    if (!ok || key->frame < 0) return false;
    const QStringList box = parts[2].split(QLatin1Char(','));
    if (box.size() != 4) return false;
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        v[i] = box[i].toInt(&ok);
        // X and Y may be 0, but a width or height of 0 would leave an empty box to blur. The box
        // is not held against the picture's size, which is not known here.
        if (!ok || v[i] < 0 || (i >= 2 && v[i] == 0)) return false;
    }
    key->box = cv::Rect(v[0], v[1], v[2], v[3]);
    key->shape = kv::enhance::ZoneShape::Rectangle;
    if (parts.size() == 4) {
        if (parts[3] != QLatin1String("ellipse")) return false;
        key->shape = kv::enhance::ZoneShape::Ellipse;
    }
    return true;
}

// What the command line asked for, filled by parse() and completed in main(). The Given flags tell
// a value the user set from a default, as main() looks up the end and the tiles only when they are
// missing. count is the number of file names, with 3 standing for too many.
struct Options {
    kv::clip::ComposeRequest request;
    kv::clip::FactsChoice facts;
    kv::enhance::PrivacyOptions blur;
    std::vector<kv::enhance::Zone> zones[2]; // front, rear
    bool burn = false, quiet = false, toGiven = false, tilesGiven = false, trip = false;
    std::string files[2];
    int count = 0;
};

// Parses one option with its value; an empty answer, or the usage error.
std::string option(const std::string& arg, const char* value, Options& o) {
    using namespace kv::clip;
    // Answers a pointer, and callers test only whether it is null: on a match any literal counts
    // as true, whatever it contains. A missing value matches nothing, so it falls through to the
    // option's usage error.
    auto is = [&](const char* a, const char* b) {
        return value && !std::strcmp(value, a) ? b : nullptr;
    };
    double v = 0;
    if (arg == "--from") {
        if (!number(value, &v) || v < 0) return "--from takes seconds, 0 or more";
        o.request.start = v;
    } else if (arg == "--to") {
        // The end is not compared with --from here, since the options may come in either order.
        if (!number(value, &v) || v <= 0) return "--to takes seconds above 0";
        o.request.end = v;
        o.toGiven = true;
    } else if (arg == "--layout") {
        if (is("side", ""))
            o.request.layout = Layout::Side;
        else if (is("stack", ""))
            o.request.layout = Layout::Stack;
        else if (is("pip", ""))
            o.request.layout = Layout::Pip;
        else
            return "--layout takes side, stack or pip";
    } else if (arg == "--corner") {
        if (is("top-left", ""))
            o.request.corner = Corner::TopLeft;
        else if (is("top-right", ""))
            o.request.corner = Corner::TopRight;
        else if (is("bottom-left", ""))
            o.request.corner = Corner::BottomLeft;
        else if (is("bottom-right", ""))
            o.request.corner = Corner::BottomRight;
        else
            return "--corner takes top-left, top-right, bottom-left or bottom-right";
    } else if (arg == "--pip-width") {
        if (!number(value, &v) || v < 10 || v > 50) return "--pip-width takes 10 to 50";
        // Percent becomes a fraction of the picture's width: 30 gives 0.3.
        o.request.pipWidth = v / 100;
    } else if (arg == "--size") {
        if (is("720p", ""))
            o.request.size = OutputSize::P720;
        else if (is("1080p", ""))
            o.request.size = OutputSize::P1080;
        else if (is("source", ""))
            o.request.size = OutputSize::Source;
        else
            return "--size takes 720p, 1080p or source";
    } else if (arg == "--codec") {
        if (is("h264", ""))
            o.request.codec = VideoCodec::H264;
        else if (is("hevc", ""))
            o.request.codec = VideoCodec::Hevc;
        else
            return "--codec takes h264 or hevc";
    } else if (arg == "--crf") {
        // The value is read as a double, so the floor test is what refuses 22.5.
        if (!number(value, &v) || v < 0 || v > 51 || v != std::floor(v))
            return "--crf takes 0 to 51";
        o.request.crf = int(v);
    } else if (arg == "--burn") {
        if (!value) return "--burn takes a list";
        // Empty items are kept by split, so "time,,map" or a trailing comma is refused as an
        // unknown fact. Repeating a fact or the whole option only adds to what is already set.
        for (const QString& fact : QString::fromUtf8(value).split(QLatin1Char(','))) {
            if (fact == QLatin1String("time"))
                o.facts.time = true;
            else if (fact == QLatin1String("speed"))
                o.facts.speed = true;
            else if (fact == QLatin1String("gforce"))
                o.facts.gforce = true;
            else if (fact == QLatin1String("position"))
                o.facts.position = true;
            else if (fact == QLatin1String("map"))
                o.facts.map = true;
            else
                return "--burn takes time, speed, gforce, position and map, comma-separated";
        }
        o.burn = true;
    } else if (arg == "--tiles") {
        if (!value || !*value) return "--tiles takes a file";
        // Decodes the name as Qt decodes file names, not always as UTF-8, so it still names the
        // same file.
        o.facts.tiles = QFile::decodeName(value);
        o.tilesGiven = true;
    } else if (arg == "--blur") {
        if (!value) return "--blur takes a list";
        for (const QString& what : QString::fromUtf8(value).split(QLatin1Char(','))) {
            if (what == QLatin1String("faces"))
                o.blur.faces = true;
            else if (what == QLatin1String("plates"))
                o.blur.plates = true;
            else
                return "--blur takes faces and plates, comma-separated";
        }
    } else if (arg == "--zone") {
        int channel = 0;
        kv::enhance::ZoneKey key;
        if (!parseZone(value, &channel, &key))
            return "--zone takes front or rear:PICTURE:X,Y,W,H with an optional :ellipse";
        // Each --zone becomes a zone of its own with a single key, so repeating the option adds
        // zones rather than further keys to one zone.
        o.zones[channel].push_back(kv::enhance::Zone{{key}});
    } else {
        return "unknown option " + arg;
    }
    return {};
}

// Parses the command line; -1 to go on, else the exit status.
int parse(int argc, char** argv, Options& o) {
    // Options without a value are handled here and the others go to option(). The first error ends
    // the parsing, so --help after a wrong option is not reached. A lone "-" counts as a file
    // name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--trip") {
            o.trip = true;
        } else if (arg == "--mirror") {
            o.request.mirror = true;
        } else if (arg == "--pixelate") {
            o.blur.kind = kv::enhance::BlurKind::Pixelate;
        } else if (arg == "--mph") {
            o.facts.speedUnit = 1;
        } else if (arg == "--") {
            // After "--" everything is a file name, even with a leading dash. The inner loop uses
            // up the arguments, which ends the outer one too.
            for (++i; i < argc; ++i)
                o.count < 2 ? void(o.files[o.count++] = argv[i]) : void(o.count = 3);
        } else if (arg.size() > 1 && arg[0] == '-') {
            const std::string error = option(arg, i + 1 < argc ? argv[i + 1] : nullptr, o);
            if (!error.empty()) return usage(error);
            // Steps over the value. option() reports an error for every missing value, so at this
            // point there is one.
            ++i;
        } else if (o.count < 2) {
            o.files[o.count++] = arg;
        } else {
            // A third name only marks the count as too many and is never stored, as files has room
            // for two; the check after the loop turns it into a usage error.
            o.count = 3;
        }
    }
    if (o.count != 2) return usage("give FRONT and OUT.mp4");
    return -1;
}

// The rear twin of a front recording, as the viewer's catalogue pairs them; empty when none.
std::string rearOf(const std::string& front) {
    kv::DataDirStruct catalogue;
    std::u16string key;
    if (catalogue.addFile(front, &key) == kv::kNotRecording) return {};
    // The catalogue numbers the rear channel 2, while the zones and the blur in this program index
    // it as 1.
    return catalogue.path(key, 2).value_or(std::string());
}

// The parts of the trip the front belongs to, from --from to --to on the trip's clock; empty,
// with the reason told and the exit status in `status`, when there is none.
std::vector<kv::clip::TripPart> tripPartsOf(const Options& o, int& status) {
    const std::string& front = o.files[0];
    kv::DataDirStruct catalogue;
    const kv::Trip trip = catalogue.tripOfFile(front);
    if (trip.recordings.empty()) {
        std::fprintf(stderr, "korvane-export: %s is no recording of a trip\n", front.c_str());
        status = 1;
        return {};
    }
    // Without --to the trip's own length is the end, so request.end is not read before it has been
    // given.
    const double to = o.toGiven ? o.request.end : trip.duration();
    auto parts = kv::clip::tripParts(kv::clip::tripFiles(trip, catalogue), o.request.start, to);
    // Set whether or not parts were found, as the caller reads status only when the answer is
    // empty: 1 for no trip, 2 for a range outside it.
    status = 2;
    if (parts.empty())
        std::fprintf(stderr,
                     "korvane-export: %.2f s to %.2f s lies outside the %.2f s of the trip\n",
                     o.request.start, to, trip.duration());
    return parts;
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-export")) return 0;
    Options o;
    // parse() answers -1 to go on, so 0 after --help and 2 after a usage error both end the
    // program here.
    if (const int status = parse(argc, argv, o); status >= 0) return status;
    // Drawing the facts needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built after the command line is accepted, so help and usage errors need no platform plugin.
    // It also comes after the number parsing: on Unix the application object takes up the user's
    // locale, where strtod might expect a decimal comma.
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);

    // A reference, not a copy: tripPartsOf() reads the range through o.request while main() fills
    // in the rest here.
    kv::clip::ComposeRequest& request = o.request;
    request.front = o.files[0];
    request.output = o.files[1];
    if (o.trip) {
        int status = 0;
        request.parts = tripPartsOf(o, status);
        if (request.parts.empty()) return status;
        if (!o.quiet)
            std::fprintf(stderr, "korvane-export: %zu recordings of the trip\n",
                         request.parts.size());
        for (const kv::clip::TripPart& part : request.parts)
            if (!o.quiet && part.rear.empty())
                std::fprintf(stderr,
                             "korvane-export: no rear recording beside %s; the front alone\n",
                             part.front.c_str());
    } else {
        request.rear = rearOf(request.front);
    }
    // A single recording needs its length only when --to is missing. A trip has already had its
    // range applied to its parts.
    if (!o.trip && !o.toGiven) {
        const double length = kv::readDuration(request.front);
        if (length <= 0) {
            std::fprintf(stderr, "korvane-export: cannot read the length of %s\n",
                         request.front.c_str());
            return 1;
        }
        request.end = length;
    }
    if (!o.trip && !o.quiet && request.rear.empty())
        std::fprintf(stderr, "korvane-export: no rear recording beside %s; the front alone\n",
                     request.front.c_str());
    kv::clip::PictureOverlay facts;
    if (o.burn) {
        // An explicit --tiles wins over the viewer's saved map. With neither, the tile name keeps
        // its initial value and the route gets a plain ground.
        if (!o.tilesGiven) {
            const auto saved = kv::platform::RegistryKey().readString("MapMBTiles");
            if (saved) o.facts.tiles = QString::fromStdString(*saved);
        }
        facts = kv::clip::composedFactsOverlay(request, o.facts);
        // The choice is captured by copy and only after the tiles are settled, so later changes to
        // o.facts would not reach this callback.
        request.overlayAreas = [choice = o.facts](int w, int h) {
            return kv::clip::factsAreas(w, h, choice);
        };
    }
    request.overlay = facts;
    // Checked before any encoding, so a missing detector ends the run at once instead of producing
    // a video without the blur that was asked for. Zones given with --zone alone do not pass
    // through this check.
    if (o.blur.faces || o.blur.plates) {
        for (const auto& [asked, found] :
             {std::pair{o.blur.faces, kv::enhance::facesAvailable()},
              std::pair{o.blur.plates, kv::enhance::platesAvailable()}}) {
            if (asked && !found.available) {
                std::fprintf(stderr, "korvane-export: no privacy blur: %s\n", found.reason.c_str());
                return 1;
            }
        }
    }
    // Each channel blurred on its own picture before it is composed, so the facts drawn over
    // the composed picture stay sharp.
    std::vector<kv::enhance::PrivacyOptions> blur(2, o.blur);
    // Both channels share the same detection and blur kind and differ only in their zones: index 0
    // is the front, 1 the rear.
    for (int channel = 0; channel < 2; ++channel)
        blur[std::size_t(channel)].zones = o.zones[channel];
    // In a trip the zones' pictures are FRONT's: they count from where its pictures come.
    if (o.trip && (!o.zones[0].empty() || !o.zones[1].empty())) {
        // The plan is made from the request as filled in above, so its parts must be set by now. A
        // negative base is taken as 0, which keeps the zones' pictures from being moved below
        // their own numbers.
        const int base = kv::clip::frameBaseOf(request, kv::clip::planCompose(request), o.files[0]);
        for (kv::enhance::PrivacyOptions& options : blur)
            kv::enhance::moveZones(options.zones, std::max(0, base));
    }
    request.channelPictures = kv::enhance::channelBlur(blur);

    // Installed only now, so a signal during the preparation above still ends the process in the
    // default way. The braces zero the structure, leaving sa_flags without SA_RESTART.
    struct sigaction stop {};
    stop.sa_handler = askStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    int shown = -1;
    const kv::clip::Result result = kv::clip::composeClip(request, [&](double fraction) {
        const int percent = static_cast<int>(fraction * 100);
        // Progress may be reported far more often than the percentage changes: 0.421 and 0.428
        // both give 42 and print once. The carriage return makes each number overwrite the last.
        if (!o.quiet && percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\rexporting: %3d%%", percent);
        }
        // False asks composeClip to stop, so a signal takes effect at the next progress call and
        // not in between.
        return stopAsked == 0;
    });
    // Ends the progress line before any error text. If no progress was printed, shown is still -1
    // and no empty line appears.
    if (!o.quiet && shown >= 0) std::fputc('\n', stderr);
    switch (result.status) {
    case kv::clip::Status::Ok:
        return 0;
    case kv::clip::Status::BadRange:
        std::fprintf(stderr, "korvane-export: %s\n", result.error.c_str());
        return 2;
    case kv::clip::Status::Cancelled:
        // 130 is the shell's usual status for a program ended by Ctrl+C (128 plus signal 2);
        // SIGTERM gives the same here, as both signals set the same flag.
        return 130;
    default:
        std::fprintf(stderr, "korvane-export: %s\n", result.error.c_str());
        return 1;
    }
}
