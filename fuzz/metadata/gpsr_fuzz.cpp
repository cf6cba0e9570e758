// Fuzz target: the "GPSR" record walk and the sentence decoder.
#include "metadata/recording.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t count = kv::countRecords(data, size);
    const auto points = kv::decodeTrack(data, size);
    if (points.size() != count) std::abort(); // every counted record yields exactly one point
    (void)kv::decodeSentence(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const kv::TrackPoint& p : points)
        (void)kv::speedForDisplay(p.speedKnots, 1);
    return 0;
}
