// Box header reading shared by the container walk and the top-level signature passes.
#pragma once

#include "metadata/byte_source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::detail {

constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline std::uint64_t be64(const std::uint8_t* p) {
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

struct BoxHeader {
    std::uint64_t start = 0;
    std::uint64_t length = 0;       // whole box, header included
    std::uint64_t headerLength = 8; // 8, or 16 with a 64-bit length
    std::uint32_t type = 0;

    std::uint64_t payloadStart() const { return start + headerLength; }
    std::uint64_t payloadLength() const { return length - headerLength; }
    std::uint64_t end() const { return start + length; }
};

// The types the container walk knows. topLevel gives the signature passes' table: without
// "edts" and the boxes of other muxers (composition offsets, "hev1", fragments).
bool isKnownBoxType(std::uint32_t type, bool topLevel);

// The containers the container walk enters instead of passing over ("moof" and "traf" among
// them: a fragmented file's samples are counted from its fragments).
bool isWalkContainer(std::uint32_t type);

// Reads the header of the box at pos. None ends a walk: end of data, a short read, an
// unknown type, a length below the header length, or a length that would carry the
// next position past 2^64 (a crafted file must never make a walk go round).
std::optional<BoxHeader> readBoxHeader(ByteSource& source, std::uint64_t pos, bool topLevel);
// readBoxHeader for a box of any type: the caller decides what an unknown type means.
std::optional<BoxHeader> readAnyBoxHeader(ByteSource& source, std::uint64_t pos);

// Makes a file that libavformat's MP4/MOV writer produced readable by the walk: its moov (the
// last top-level box) is replaced by a copy without the children the walk does not know (the
// writer's metadata and sample groups would stop it; "co64" stays, the file needs it), and
// `boxes` (whole boxes, header included) follow it, where the camera writes its own. The file
// is flushed to disk. On failure answers false with the reason in `error`.
bool finishWrittenFile(const std::string& path, const std::vector<std::vector<std::uint8_t>>& boxes,
                       std::string* error);

// Writes a diagnostic line to the stream set by setMetadataDiagnostics (none by default).
__attribute__((format(printf, 1, 2))) void diagnostic(const char* format, ...);

} // namespace kv::detail
