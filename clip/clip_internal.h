// Private part of the clip exports: a source opened with its copied stretch found, its camera
// boxes, and the outputs put in place together, shared by the clip of one recording and the clip
// joined across a trip's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clip/clip.h"
#include "ffmpeg/holders.h"

namespace kv::clip::detail {

class BurnIn;

// Pictures between two progress reports.
inline constexpr int kProgressEvery = 8;

// The share of the pictures written, told every few pictures.
class Counter {
public:
    Counter(int total, const Progress& progress)
        : total_(std::max(1, total)), progress_(progress) {}
    // False once the caller asked to stop.
    bool step() {
        ++done_;
        if (!progress_ || done_ % kProgressEvery) return true;
        return progress_(0.99 * double(done_) / total_);
    }

private:
    int done_ = 0;
    const int total_;
    const Progress& progress_;
};

// The camera's boxes of a recording as the container walk finds them (the last of each type
// wins, as in the walk). The signature is left behind: it vouched for the source's bytes.
struct CameraBoxes {
    std::vector<std::uint8_t> gps;    // "GPSR" payload
    std::vector<std::uint8_t> sensor; // "SENS" payload
    bool hasGps = false, hasSensor = false;
    std::vector<std::vector<std::uint8_t>> others; // whole boxes, in the order first met
};

// One channel's source, opened, with the copied stretch found.
struct Plan {
    av::InputPtr input;
    int video = -1, audio = -1;
    std::int64_t firstTs = 0, lastTs = 0; // decode times of the first and last copied picture
    double endSeconds = 0;                // where the copied pictures end, on the source's clock
    ChannelResult result;
    CameraBoxes boxes;
    std::string temporary;
};

// Sets the status and the message; false, for `return fail(...)`.
bool fail(Result& result, Status status, std::string message);

// Opens a source and finds the key picture at or before the request's start and the picture
// shown at its end. With `strict` the range is checked against the source's length; without,
// a shorter source ends with its last picture.
bool planChannel(const Channel& channel, const Request& request, bool strict, Plan& p,
                 Result& result);

CameraBoxes readCameraBoxes(const std::string& path);
std::vector<std::uint8_t> makeBox(std::uint32_t type, const std::uint8_t* payload,
                                  std::size_t size);
// The whole sentence records first..last of a "GPSR" payload, their bytes as they were.
std::vector<std::uint8_t> cutTrack(const std::vector<std::uint8_t>& payload, int first, int last,
                                   int* kept);
// The samples first..last of a "SENS" payload.
std::vector<std::uint8_t> cutSamples(const std::vector<std::uint8_t>& payload, int first, int last,
                                     int* kept);
// A time in ticks as a whole count, saturating at the count's ends.
std::int64_t saturatedTicks(double ticks);

// The clip's writer on p.temporary, its streams set up after p's source (the video encoded
// again under burnIn when there is one) and its header written; false with the reason in
// `result`.
// `sound`, when set, sets up the sound's stream (its parameters and time base) instead of a copy
// of p's.
using SoundSetup =
    std::function<bool(const AVStream* in, AVStream* out, bool globalHeader, std::string& error)>;
bool openOutput(Plan& p, const PictureOverlay& burnIn, int channel, av::OutputPtr& out,
                std::unique_ptr<BurnIn>& burn, Result& result, const SoundSetup& sound = {});

// A new temporary file beside `output`; false with the reason in `result`.
bool temporaryBeside(const std::string& output, std::string& name, Result& result);

// With `ok`, renames each complete temporary file onto its output, the files already there
// stepping aside first and given back when a rename fails; without (or on such a failure) it
// removes the temporaries. True when every output is in place; on false `result` holds why.
bool placeTogether(bool ok, const std::vector<std::string>& temporaries,
                   const std::vector<std::string>& outputs, Result& result);

// The end of an export: placeTogether, then, once every output is in place, the channels'
// results, the status Ok and the progress told whole. False when the outputs are not in place.
bool finishTogether(bool ok, const std::vector<std::string>& temporaries,
                    const std::vector<std::string>& outputs, std::vector<ChannelResult> channels,
                    const Progress& progress, Result& result);

} // namespace kv::clip::detail
