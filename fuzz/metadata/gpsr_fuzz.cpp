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
    // The fast decoding answers exactly as the general one: the input as one sentence, and
    // each record's point against its text up to its zero byte.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    auto check = [&](const kv::TrackPoint& fast, std::string_view text) {
        const kv::TrackPoint reference = kv::decodeSentenceReference(text);
        if (!same(fast.latitude, reference.latitude) ||
            !same(fast.longitude, reference.longitude) ||
            !same(fast.speedKnots, reference.speedKnots) || !same(fast.course, reference.course) ||
            fast.status != reference.status || fast.isRmc != reference.isRmc ||
            fast.latHemisphere != reference.latHemisphere ||
            fast.lonHemisphere != reference.lonHemisphere)
            std::abort();
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(kv::decodeSentence(text), text);
    const auto texts = kv::sentenceTexts(data, size);
    if (texts.size() != points.size()) std::abort();
    for (std::size_t i = 0; i < texts.size(); ++i)
        check(points[i], texts[i]);
    for (const kv::TrackPoint& p : points)
        (void)kv::speedForDisplay(p.speedKnots, 1);
    return 0;
}
