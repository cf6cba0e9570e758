// Fuzz target: the "GPSR" record walk and the sentence decoder.
#include "metadata/recording.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t count = kv::countRecords(data, size);
    const auto points = kv::decodeTrack(data, size);
    if (points.size() != count) std::abort(); // every counted record yields exactly one point
    // The fast decoding answers exactly as the general one.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::TrackPoint fast = kv::decodeSentence(text);
    const kv::TrackPoint reference = kv::decodeSentenceReference(text);
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (!same(fast.latitude, reference.latitude) || !same(fast.longitude, reference.longitude) ||
        !same(fast.speedKnots, reference.speedKnots) || !same(fast.course, reference.course) ||
        fast.status != reference.status || fast.isRmc != reference.isRmc ||
        fast.latHemisphere != reference.latHemisphere ||
        fast.lonHemisphere != reference.lonHemisphere)
        std::abort();
    for (const kv::TrackPoint& p : points)
        (void)kv::speedForDisplay(p.speedKnots, 1);
    return 0;
}
