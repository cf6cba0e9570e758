// Box header reading shared by the container walk and the signature passes.
#include "metadata/box.h"

#include "metadata/recording.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace kv::detail {

namespace {
// Null means diagnostics are off. The stream is borrowed and is not closed here.
std::FILE* g_diagnostics = nullptr;

// The size must match the list: with a larger count the spare elements would be zero, and type 0
// would pass as known.
constexpr std::array<std::uint32_t, 37> kKnownTypes = {
    fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"), fourCC("stbl"), fourCC("udta"),
    fourCC("udat"), fourCC("hdlr"), fourCC("stsz"), fourCC("GPSR"), fourCC("SENS"), fourCC("TIME"),
    fourCC("ENCY"), fourCC("GPSI"), fourCC("FWVR"), fourCC("MD5J"), fourCC("PICT"), fourCC("ftyp"),
    fourCC("mdat"), fourCC("free"), fourCC("junk"), fourCC("wide"), fourCC("uuid"), fourCC("pnot"),
    fourCC("mvhd"), fourCC("iods"), fourCC("tkhd"), fourCC("edts"), fourCC("mdhd"), fourCC("vmhd"),
    fourCC("smhd"), fourCC("dinf"), fourCC("stsd"), fourCC("stts"), fourCC("stsc"), fourCC("stco"),
    fourCC("stss"),
};
} // namespace

// edts is accepted only below the top level; the other listed types are accepted at any depth.
bool isKnownBoxType(std::uint32_t type, bool topLevel) {
    if (topLevel && type == fourCC("edts")) return false;
    return std::find(kKnownTypes.begin(), kKnownTypes.end(), type) != kKnownTypes.end();
}

// Being known is not enough to be entered: edts and dinf, for example, are in the table but not
// here.
bool isWalkContainer(std::uint32_t type) {
    switch (type) {
    case fourCC("moov"):
    case fourCC("trak"):
    case fourCC("mdia"):
    case fourCC("minf"):
    case fourCC("stbl"):
    case fourCC("udta"):
    case fourCC("udat"):
        return true;
    default:
        return false;
    }
}

// Yields nothing for a position at or past the end, a truncated header, an unknown type or an
// impossible length. The length is not compared with the source's size, so a returned box may
// claim more than the source holds and callers must bound their reads.
std::optional<BoxHeader> readBoxHeader(ByteSource& source, std::uint64_t pos, bool topLevel) {
    if (pos >= source.size()) return std::nullopt;
    std::uint8_t head[8];
    if (source.read(pos, head, 8) != 8) return std::nullopt;
    BoxHeader box;
    box.start = pos;
    box.type = be32(head + 4);
    if (!isKnownBoxType(box.type, topLevel)) return std::nullopt;
    box.length = be32(head);
    // A 32-bit length of 1 announces a 64-bit length right after the type, making the header 16
    // bytes.
    if (box.length == 1) {
        if (pos > std::numeric_limits<std::uint64_t>::max() - 8) return std::nullopt;
        std::uint8_t wide[8];
        if (source.read(pos + 8, wide, 8) != 8) return std::nullopt;
        box.length = be64(wide);
        box.headerLength = 16;
    }
    // The length includes the header, so a 64-bit length of 10 is refused; accepting it would make
    // length minus headerLength wrap around.
    if (box.length < box.headerLength) return std::nullopt;
    // Guarantees that start + length cannot overflow when a caller computes the box's end.
    if (box.length > std::numeric_limits<std::uint64_t>::max() - pos) return std::nullopt;
    return box;
}

void diagnostic(const char* format, ...) {
    if (!g_diagnostics) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(g_diagnostics, format, args);
    va_end(args);
}

} // namespace kv::detail

namespace kv {
// The caller keeps ownership and must leave the stream open while it is set; passing null silences
// diagnostic().
void setMetadataDiagnostics(std::FILE* out) {
    detail::g_diagnostics = out;
}
} // namespace kv
