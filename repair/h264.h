// The few H.264 header fields the repair walk checks to tell a picture's NAL units from
// anything else in the media data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::repair::h264 {

enum NalType : int {
    kSlice = 1,
    kIdrSlice = 5,
    kSei = 6,
    kSps = 7,
    kPps = 8,
    kAccessUnitDelimiter = 9,
    kFiller = 12,
};

// Whether a NAL header byte is one the camera's streams hold: forbidden bit clear and a
// reference flag that fits the type (an IDR slice is always a reference; SEI never is).
bool plausibleNalHeader(std::uint8_t header);

inline int nalType(std::uint8_t header) {
    return header & 31;
}
inline bool isSlice(int type) {
    return type == kSlice || type == kIdrSlice;
}

struct SliceHeader {
    std::uint32_t firstMb = 0;
    std::uint32_t sliceType = 0; // 0..9
    std::uint32_t ppsId = 0;
};

// Reads the start of a slice header from the NAL payload after its header byte.
bool readSliceHeader(const std::uint8_t* payload, std::size_t size, SliceHeader* out);

// The id of a picture parameter set NAL unit (header byte included).
bool ppsId(const std::uint8_t* nal, std::size_t size, std::uint32_t* id);

} // namespace kv::repair::h264
