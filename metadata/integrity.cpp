// MD5 with the system's chaining value, the top-level passes and the signature check.
#include "metadata/integrity.h"

#include "metadata/box.h"
#include "metadata/byte_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kv {

using detail::fourCC;

// ---- MD5 -------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

inline std::uint32_t rotl(std::uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

} // namespace

Md5::Md5(const State& init) : state_(init) {}

void Md5::compress(const std::uint8_t* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
               std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += size;
    if (buffered_) {
        const std::size_t take = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        size -= take;
        if (buffered_ < buffer_.size()) return;
        compress(buffer_.data());
        buffered_ = 0;
    }
    for (; size >= 64; p += 64, size -= 64)
        compress(p);
    if (size) {
        std::memcpy(buffer_.data(), p, size);
        buffered_ = size;
    }
}

Md5Digest Md5::final() {
    const std::uint64_t bits = length_ * 8;
    static const std::uint8_t pad[64] = {0x80};
    const std::size_t padLength = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
    update(pad, padLength);
    std::uint8_t lengthField[8];
    for (int i = 0; i < 8; ++i)
        lengthField[i] = std::uint8_t(bits >> (8 * i));
    update(lengthField, 8);
    Md5Digest out;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = std::uint8_t(state_[i] >> (8 * k));
    return out;
}

// ---- modular exponentiation ----------------------------------------------------------------

std::uint64_t modPow(std::uint64_t base, std::uint64_t exp, std::uint64_t mod) {
    if (mod == 0) return 0;
    using Wide = unsigned __int128;
    std::uint64_t result = 1 % mod;
    base %= mod;
    while (exp) {
        if (exp & 1) result = std::uint64_t(Wide(result) * base % mod);
        base = std::uint64_t(Wide(base) * base % mod);
        exp >>= 1;
    }
    return result;
}

// ---- top-level passes ---------------------------------------------------------------------

std::uint64_t findMdatLast(ByteSource& source) {
    std::uint64_t pos = 0;
    while (auto box = detail::readBoxHeader(source, pos, true)) {
        if (box->type == fourCC("mdat")) return box->end() - 1;
        pos = box->end();
    }
    return 0;
}

std::optional<SignatureBox> findSignatureBox(ByteSource& source) {
    std::uint64_t signStart = 0;
    while (auto box = detail::readBoxHeader(source, signStart, true)) {
        if (box->type == fourCC("MD5J"))
            return SignatureBox{box->start, box->headerLength, box->length};
        signStart += box->length;
    }
    return std::nullopt;
}

std::optional<RecordingSignature> readSignature(ByteSource& source) {
    const auto box = findSignatureBox(source);
    if (!box) return std::nullopt;
    std::uint8_t bytes[32];
    if (source.read(box->offset + box->headerLength, bytes, sizeof bytes) != sizeof bytes)
        return std::nullopt;
    RecordingSignature words;
    for (int i = 0; i < 8; ++i)
        words[i] = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                   std::uint32_t(bytes[4 * i + 2]) << 16 | std::uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

// ---- digest and verification ------------------------------------------------------------

namespace {

// Feeds count bytes from offset, in blocks; the end of data or a read error ends the range.
void feedRange(Md5& md5, ByteSource& source, std::vector<std::uint8_t>& block, std::uint64_t offset,
               std::uint64_t count) {
    const std::uint64_t size = source.size();
    if (offset >= size) return;
    if (count > size - offset) count = size - offset;
    while (count) {
        const std::size_t want = count < block.size() ? std::size_t(count) : block.size();
        const std::size_t got = source.read(offset, block.data(), want);
        md5.update(block.data(), got);
        if (got < want) return;
        offset += got;
        count -= got;
    }
}

} // namespace

Md5Digest recordingDigest(ByteSource& source, std::uint64_t mdatLast, std::uint64_t signStart,
                          std::size_t blockSize) {
    Md5 md5(kRecordingChainingValue);
    std::vector<std::uint8_t> block(blockSize ? blockSize : 1);
    if (mdatLast >= 36) feedRange(md5, source, block, 36, mdatLast - 36 + 1);
    feedRange(md5, source, block, 0, 36);
    if (mdatLast < UINT64_MAX && signStart > mdatLast + 1)
        feedRange(md5, source, block, mdatLast + 1, signStart - (mdatLast + 1));
    return md5.final();
}

Md5Digest expectedDigest(const RecordingSignature& signature) {
    Md5Digest expected{};
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t m =
            modPow(signature[i] % kVerifyModulus, kVerifyExponent, kVerifyModulus);
        expected[2 * i] = std::uint8_t(m);
        expected[2 * i + 1] = std::uint8_t(m >> 8);
    }
    return expected;
}

int verifySource(ByteSource& source) {
    const auto box = findSignatureBox(source);
    const auto signature = readSignature(source);
    if (!box || !signature) return 0;
    const Md5Digest digest = recordingDigest(source, findMdatLast(source), box->offset);
    return digest == expectedDigest(*signature) ? 1 : 0;
}

int verifyFile(const std::string& path) {
    FileSource file(path);
    if (!file.isOpen()) {
        detail::diagnostic("%s can't be opened.\n", path.c_str());
        return -1;
    }
    return verifySource(file);
}

} // namespace kv
