// The camera set-up of the repair fuzz target's reference and seeds: small pictures with sound,
// so a seed walks pictures and audio frames in a few kilobytes.
#pragma once

#include <cstdint>

#include "tools/sample-recording/sample_recording.h"

namespace kv::fuzzseeds {

inline kv::samplerec::Options repairCamera(std::uint64_t seed) {
    kv::samplerec::Options o;
    o.width = 64;
    o.height = 64;
    o.fps = 10;
    o.seconds = 1;
    o.seed = seed;
    return o;
}

} // namespace kv::fuzzseeds
