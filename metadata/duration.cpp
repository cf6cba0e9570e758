// The movie header's duration, read on its own.
#include "metadata/duration.h"

#include "metadata/box.h"
#include "metadata/byte_source.h"

#include <cmath>
#include <limits>

namespace kv {

using detail::be32;
using detail::be64;
using detail::BoxHeader;
using detail::fourCC;

namespace {

// A file of many tiny boxes must not make the read go on for long: the camera's files have a
// handful at the top level and a few in the "moov" before its tracks.
constexpr int kMaxBoxesLooked = 256;

// A "mvhd" or "mehd" field of 32 or 64 bits by the box's version, at offset32 or offset64 of
// the payload; none when the box is too short to hold it or the read fails.
bool readVersioned(ByteSource& source, const BoxHeader& box, std::uint64_t offset32,
                   std::uint64_t offset64, std::uint64_t& value) {
    std::uint8_t version = 0;
    if (box.payloadLength() < 4 || source.read(box.payloadStart(), &version, 1) != 1) return false;
    const bool wide = version == 1;
    const std::uint64_t at = wide ? offset64 : offset32;
    const std::size_t n = wide ? 8 : 4;
    std::uint8_t b[8];
    if (box.payloadLength() < at + n || source.read(box.payloadStart() + at, b, n) != n)
        return false;
    value = wide ? be64(b) : be32(b);
    // All ones is the format's "unknown".
    return value != (wide ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFu);
}

// Seconds from a movie header and, when it says 0, a fragment header's duration.
double secondsOf(ByteSource& source, const BoxHeader& mvhd, const BoxHeader* mehd) {
    std::uint8_t b[4];
    std::uint8_t version = 0;
    if (mvhd.payloadLength() < 4 || source.read(mvhd.payloadStart(), &version, 1) != 1)
        return kDurationUnknown;
    const std::uint64_t scaleAt = version == 1 ? 20 : 12;
    if (mvhd.payloadLength() < scaleAt + 4 || source.read(mvhd.payloadStart() + scaleAt, b, 4) != 4)
        return kDurationUnknown;
    const std::uint32_t scale = be32(b);
    std::uint64_t duration = 0;
    if (!readVersioned(source, mvhd, 16, 24, duration)) duration = 0;
    if (duration == 0 && mehd) {
        if (!readVersioned(source, *mehd, 4, 4, duration)) duration = 0;
    }
    if (scale == 0 || duration == 0) return kDurationUnknown;
    const double seconds = double(duration) / double(scale);
    return std::isfinite(seconds) ? seconds : kDurationUnknown;
}

} // namespace

double readDuration(ByteSource& source) {
    std::uint64_t pos = 0;
    for (int boxes = 0; boxes < kMaxBoxesLooked; ++boxes) {
        const auto box = detail::readAnyBoxHeader(source, pos);
        if (!box) return kDurationUnknown;
        if (box->type != fourCC("moov")) {
            pos = box->end();
            continue;
        }
        // The movie header comes first in the camera's files; other muxers may put it later.
        std::optional<BoxHeader> mvhd, mehd;
        std::uint64_t child = box->payloadStart();
        for (int n = 0; n < kMaxBoxesLooked && child < box->end(); ++n) {
            const auto c = detail::readAnyBoxHeader(source, child);
            if (!c || c->end() > box->end()) break;
            if (c->type == fourCC("mvhd") && !mvhd) mvhd = c;
            if (c->type == fourCC("mvex")) {
                const auto inner = detail::readAnyBoxHeader(source, c->payloadStart());
                if (inner && inner->type == fourCC("mehd") && inner->end() <= c->end())
                    mehd = inner;
            }
            child = c->end();
        }
        return mvhd ? secondsOf(source, *mvhd, mehd ? &*mehd : nullptr) : kDurationUnknown;
    }
    return kDurationUnknown;
}

double readDuration(const std::string& path) {
    FileSource file(path);
    return file.isOpen() ? readDuration(file) : kDurationUnknown;
}

} // namespace kv
