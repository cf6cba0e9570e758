// H.264 header fields: exponential-Golomb codes read from the unescaped payload.
#include "repair/h264.h"

namespace kv::repair::h264 {
namespace {

// Reads bits from the first bytes of a NAL payload, dropping emulation-prevention bytes.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) {
        int zeros = 0;
        for (std::size_t i = 0; i < size && length_ < sizeof bytes_; ++i) {
            // Only a 3 that follows two zeros is dropped, so 00 00 03 01 is stored as 00 00 01.
            // The size limit counts stored bytes, not the ones read.
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_[length_++] = data[i];
        }
    }
    int bit() {
        if (pos_ >= length_ * 8) return -1;
        const int b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    // Counts the zeros before the first 1 bit, then reads that many bits more: 00101 has two zeros
    // and the rest 01, giving 4 - 1 + 1 = 4. A single 1 bit is 0. False leaves the value
    // untouched.
    bool ue(std::uint32_t* value) {
        int zeros = 0;
        for (;;) {
            const int b = bit();
            if (b < 0) return false;
            if (b == 1) break;
            // With at most 31 zeros the largest result is 2^32 - 2, which still fits the 32-bit
            // value.
            if (++zeros > 31) return false;
        }
        std::uint64_t rest = 0;
        for (int i = 0; i < zeros; ++i) {
            const int b = bit();
            if (b < 0) return false;
            rest = rest << 1 | static_cast<unsigned>(b);
        }
        *value = static_cast<std::uint32_t>((std::uint64_t(1) << zeros) - 1 + rest);
        return true;
    }

private:
    // Three codes of at most 63 bits take 189 bits, so these 192 are enough for the three fields
    // readSliceHeader reads.
    std::uint8_t bytes_[24] = {};
    std::size_t length_ = 0;
    std::size_t pos_ = 0;
};

} // namespace

bool plausibleNalHeader(std::uint8_t header) {
    if (header & 0x80) return false;
    const bool reference = (header >> 5) & 3;
    switch (nalType(header)) {
    case kSlice:
        return true;
    case kIdrSlice:
    case kSps:
    case kPps:
        return reference;
    case kSei:
    case kAccessUnitDelimiter:
    case kFiller:
        return !reference;
    default:
        return false;
    }
}

bool readSliceHeader(const std::uint8_t* payload, std::size_t size, SliceHeader* out) {
    BitReader bits(payload, size);
    // The fields must be read in this order, as each code starts where the last one ended. On
    // false, out may already hold some of them.
    return bits.ue(&out->firstMb) && bits.ue(&out->sliceType) && out->sliceType <= 9 &&
           bits.ue(&out->ppsId) && out->ppsId <= 255;
}

bool ppsId(const std::uint8_t* nal, std::size_t size, std::uint32_t* id) {
    // Needs the header byte and at least one byte of payload.
    if (size < 2 || nalType(nal[0]) != kPps) return false;
    BitReader bits(nal + 1, size - 1);
    return bits.ue(id) && *id <= 255;
}

} // namespace kv::repair::h264
