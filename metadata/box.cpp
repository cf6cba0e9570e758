// Box header reading shared by the container walk and the signature passes.
#include "metadata/box.h"

#include "metadata/recording.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace kv::detail {

namespace {
// Borrowed, never closed here; null keeps diagnostic() silent.
std::FILE* g_diagnostics = nullptr;
} // namespace

// Containers are answered before the switch, so a type added to isWalkContainer becomes known here
// too, at the top level as well unless it is excluded beside "moof" and "traf".
bool isKnownBoxType(std::uint32_t type, bool topLevel) {
    if (isWalkContainer(type))
        return !topLevel || (type != fourCC("moof") && type != fourCC("traf"));
    switch (type) {
    // The camera's table, its containers above.
    case fourCC("hdlr"):
    case fourCC("stsz"):
    case fourCC("GPSR"):
    case fourCC("SENS"):
    case fourCC("TIME"):
    case fourCC("ENCY"):
    case fourCC("GPSI"):
    case fourCC("FWVR"):
    case fourCC("MD5J"):
    case fourCC("PICT"):
    case fourCC("ftyp"):
    case fourCC("mdat"):
    case fourCC("free"):
    case fourCC("junk"):
    case fourCC("wide"):
    case fourCC("uuid"):
    case fourCC("pnot"):
    case fourCC("mvhd"):
    case fourCC("iods"):
    case fourCC("tkhd"):
    case fourCC("mdhd"):
    case fourCC("vmhd"):
    case fourCC("smhd"):
    case fourCC("dinf"):
    case fourCC("stsd"):
    case fourCC("stts"):
    case fourCC("stsc"):
    case fourCC("stco"):
    case fourCC("stss"):
        return true;
    case fourCC("edts"):
    // What other muxers write: composition offsets (B-frames), HEVC with parameter sets in the
    // stream, and fragments. The signature passes know none of them.
    case fourCC("ctts"):
    case fourCC("hev1"):
    case fourCC("mvex"):
    case fourCC("mfhd"):
    case fourCC("tfhd"):
    case fourCC("tfdt"):
    case fourCC("trun"):
    case fourCC("mfra"):
        return !topLevel;
    default:
        return false;
    }
}

bool isWalkContainer(std::uint32_t type) {
    switch (type) {
    case fourCC("moov"):
    case fourCC("trak"):
    case fourCC("mdia"):
    case fourCC("minf"):
    case fourCC("stbl"):
    case fourCC("udta"):
    case fourCC("udat"):
    case fourCC("moof"):
    case fourCC("traf"):
        return true;
    default:
        return false;
    }
}

std::optional<BoxHeader> readBoxHeader(ByteSource& source, std::uint64_t pos, bool topLevel) {
    auto box = readAnyBoxHeader(source, pos);
    if (box && !isKnownBoxType(box->type, topLevel)) return std::nullopt;
    return box;
}

std::optional<BoxHeader> readAnyBoxHeader(ByteSource& source, std::uint64_t pos) {
    if (pos >= source.size()) return std::nullopt;
    std::uint8_t head[8];
    // A tail of one to seven bytes is no header and ends the walk like the end of data.
    if (source.read(pos, head, 8) != 8) return std::nullopt;
    BoxHeader box;
    box.start = pos;
    box.type = be32(head + 4);
    box.length = be32(head);
    // A 32-bit length of 1 means the real length follows the type as 64 bits. With 24 there, the
    // header takes 16 bytes and the payload 8.
    if (box.length == 1) {
        if (pos > std::numeric_limits<std::uint64_t>::max() - 8) return std::nullopt;
        std::uint8_t wide[8];
        if (source.read(pos + 8, wide, 8) != 8) return std::nullopt;
        box.length = be64(wide);
        box.headerLength = 16;
    }
    // Keeps payloadLength() from wrapping below zero and makes end() lie at least 8 bytes past
    // start, so a walk moves forward. A length of 0 is refused here, as is a 64-bit length of 12,
    // being under 16.
    if (box.length < box.headerLength) return std::nullopt;
    // Subtracting keeps the check itself from overflowing. The length is not held against
    // source.size(), so a box may claim more than the data has; callers compare end() with the
    // enclosing box themselves.
    if (box.length > std::numeric_limits<std::uint64_t>::max() - pos) return std::nullopt;
    return box;
}

void diagnostic(const char* format, ...) {
    if (!g_diagnostics) return;
    std::va_list args;
    va_start(args, format);
    // The text goes out as given, so the format must carry its own line break.
    std::vfprintf(g_diagnostics, format, args);
    va_end(args);
}

} // namespace kv::detail

namespace kv {
// The stream must stay open while it is set, since later diagnostics write to it; null turns them
// off again.
void setMetadataDiagnostics(std::FILE* out) {
    detail::g_diagnostics = out;
}
} // namespace kv
