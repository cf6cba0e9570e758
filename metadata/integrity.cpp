// MD5 with the system's chaining value, the top-level passes and the signature check.
#include "metadata/integrity.h"

#include "metadata/box.h"
#include "metadata/byte_source.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kv {

using detail::fourCC;

// ---- MD5 -------------------------------------------------------------------------------

namespace {

// c must lie between 1 and 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

// The four round functions, in the forms that need the fewest operations.
inline std::uint32_t fF(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return z ^ (x & (y ^ z));
}
// Picks bits of x where z is set and bits of y elsewhere, with one AND instead of two.
inline std::uint32_t fG(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (z & (x ^ y));
}
inline std::uint32_t fH(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t fI(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

} // namespace

// Hashing starts from the caller's chaining value, so the digest equals a plain MD5 only if init
// is the standard one.
Md5::Md5(const State& init) : state_(init) {}

// One 64-byte block, the 64 steps written out with constant shifts and words so the compiler
// keeps everything in registers.
void Md5::compress(const std::uint8_t* block) {
    std::uint32_t m[16];
    // MD5 reads its words as little-endian. The copy also avoids an unaligned access, as block may
    // point anywhere into the caller's data.
    std::memcpy(m, block, sizeof m);
    if constexpr (std::endian::native == std::endian::big)
        for (auto& w : m)
            w = __builtin_bswap32(w);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
// The step overwrites its first argument. The calls below rotate the names a, d, c, b through that
// place instead of moving values between variables, so every step relies on the one before and
// their order is fixed.
#define KV_MD5_STEP(f, a, b, c, d, k, s, t) a = b + rotl(a + f(b, c, d) + m[k] + t, s)
    KV_MD5_STEP(fF, a, b, c, d, 0, 7, 0xd76aa478u);
    KV_MD5_STEP(fF, d, a, b, c, 1, 12, 0xe8c7b756u);
    KV_MD5_STEP(fF, c, d, a, b, 2, 17, 0x242070dbu);
    KV_MD5_STEP(fF, b, c, d, a, 3, 22, 0xc1bdceeeu);
    KV_MD5_STEP(fF, a, b, c, d, 4, 7, 0xf57c0fafu);
    KV_MD5_STEP(fF, d, a, b, c, 5, 12, 0x4787c62au);
    KV_MD5_STEP(fF, c, d, a, b, 6, 17, 0xa8304613u);
    KV_MD5_STEP(fF, b, c, d, a, 7, 22, 0xfd469501u);
    KV_MD5_STEP(fF, a, b, c, d, 8, 7, 0x698098d8u);
    KV_MD5_STEP(fF, d, a, b, c, 9, 12, 0x8b44f7afu);
    KV_MD5_STEP(fF, c, d, a, b, 10, 17, 0xffff5bb1u);
    KV_MD5_STEP(fF, b, c, d, a, 11, 22, 0x895cd7beu);
    KV_MD5_STEP(fF, a, b, c, d, 12, 7, 0x6b901122u);
    KV_MD5_STEP(fF, d, a, b, c, 13, 12, 0xfd987193u);
    KV_MD5_STEP(fF, c, d, a, b, 14, 17, 0xa679438eu);
    KV_MD5_STEP(fF, b, c, d, a, 15, 22, 0x49b40821u);

    // From the second round on, the words are taken in another order: the index goes up by 5
    // modulo 16 here, by 3 in the third round and by 7 in the fourth.
    KV_MD5_STEP(fG, a, b, c, d, 1, 5, 0xf61e2562u);
    KV_MD5_STEP(fG, d, a, b, c, 6, 9, 0xc040b340u);
    KV_MD5_STEP(fG, c, d, a, b, 11, 14, 0x265e5a51u);
    KV_MD5_STEP(fG, b, c, d, a, 0, 20, 0xe9b6c7aau);
    KV_MD5_STEP(fG, a, b, c, d, 5, 5, 0xd62f105du);
    KV_MD5_STEP(fG, d, a, b, c, 10, 9, 0x02441453u);
    KV_MD5_STEP(fG, c, d, a, b, 15, 14, 0xd8a1e681u);
    KV_MD5_STEP(fG, b, c, d, a, 4, 20, 0xe7d3fbc8u);
    KV_MD5_STEP(fG, a, b, c, d, 9, 5, 0x21e1cde6u);
    KV_MD5_STEP(fG, d, a, b, c, 14, 9, 0xc33707d6u);
    KV_MD5_STEP(fG, c, d, a, b, 3, 14, 0xf4d50d87u);
    KV_MD5_STEP(fG, b, c, d, a, 8, 20, 0x455a14edu);
    KV_MD5_STEP(fG, a, b, c, d, 13, 5, 0xa9e3e905u);
    KV_MD5_STEP(fG, d, a, b, c, 2, 9, 0xfcefa3f8u);
    KV_MD5_STEP(fG, c, d, a, b, 7, 14, 0x676f02d9u);
    KV_MD5_STEP(fG, b, c, d, a, 12, 20, 0x8d2a4c8au);

    KV_MD5_STEP(fH, a, b, c, d, 5, 4, 0xfffa3942u);
    KV_MD5_STEP(fH, d, a, b, c, 8, 11, 0x8771f681u);
    KV_MD5_STEP(fH, c, d, a, b, 11, 16, 0x6d9d6122u);
    KV_MD5_STEP(fH, b, c, d, a, 14, 23, 0xfde5380cu);
    KV_MD5_STEP(fH, a, b, c, d, 1, 4, 0xa4beea44u);
    KV_MD5_STEP(fH, d, a, b, c, 4, 11, 0x4bdecfa9u);
    KV_MD5_STEP(fH, c, d, a, b, 7, 16, 0xf6bb4b60u);
    KV_MD5_STEP(fH, b, c, d, a, 10, 23, 0xbebfbc70u);
    KV_MD5_STEP(fH, a, b, c, d, 13, 4, 0x289b7ec6u);
    KV_MD5_STEP(fH, d, a, b, c, 0, 11, 0xeaa127fau);
    KV_MD5_STEP(fH, c, d, a, b, 3, 16, 0xd4ef3085u);
    KV_MD5_STEP(fH, b, c, d, a, 6, 23, 0x04881d05u);
    KV_MD5_STEP(fH, a, b, c, d, 9, 4, 0xd9d4d039u);
    KV_MD5_STEP(fH, d, a, b, c, 12, 11, 0xe6db99e5u);
    KV_MD5_STEP(fH, c, d, a, b, 15, 16, 0x1fa27cf8u);
    KV_MD5_STEP(fH, b, c, d, a, 2, 23, 0xc4ac5665u);

    KV_MD5_STEP(fI, a, b, c, d, 0, 6, 0xf4292244u);
    KV_MD5_STEP(fI, d, a, b, c, 7, 10, 0x432aff97u);
    KV_MD5_STEP(fI, c, d, a, b, 14, 15, 0xab9423a7u);
    KV_MD5_STEP(fI, b, c, d, a, 5, 21, 0xfc93a039u);
    KV_MD5_STEP(fI, a, b, c, d, 12, 6, 0x655b59c3u);
    KV_MD5_STEP(fI, d, a, b, c, 3, 10, 0x8f0ccc92u);
    KV_MD5_STEP(fI, c, d, a, b, 10, 15, 0xffeff47du);
    KV_MD5_STEP(fI, b, c, d, a, 1, 21, 0x85845dd1u);
    KV_MD5_STEP(fI, a, b, c, d, 8, 6, 0x6fa87e4fu);
    KV_MD5_STEP(fI, d, a, b, c, 15, 10, 0xfe2ce6e0u);
    KV_MD5_STEP(fI, c, d, a, b, 6, 15, 0xa3014314u);
    KV_MD5_STEP(fI, b, c, d, a, 13, 21, 0x4e0811a1u);
    KV_MD5_STEP(fI, a, b, c, d, 4, 6, 0xf7537e82u);
    KV_MD5_STEP(fI, d, a, b, c, 11, 10, 0xbd3af235u);
    KV_MD5_STEP(fI, c, d, a, b, 2, 15, 0x2ad7d2bbu);
    KV_MD5_STEP(fI, b, c, d, a, 9, 21, 0xeb86d391u);
#undef KV_MD5_STEP
    // Adding the block's result to the old state, rather than replacing it, chains the blocks and
    // keeps the steps from being run backwards.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

// Accepts pieces of any size; the digest depends only on the bytes and their order. Between calls
// buffered_ is below 64. With 60 bytes waiting and 100 arriving, 4 complete the block, 64 are
// compressed straight from the input and 32 are kept.
void Md5::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += size;
    if (buffered_) {
        const std::size_t take = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        size -= take;
        // The input ran out before the block was full; the bytes stay for the next call.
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

// Pads, adds the length and writes the state out as little-endian bytes. The padding goes through
// update and changes the state, so the object cannot go on hashing the same message afterwards.
Md5Digest Md5::final() {
    // Taken before the padding, because update adds the padding to length_ as well.
    const std::uint64_t bits = length_ * 8;
    static const std::uint8_t pad[64] = {0x80};
    // Fills up to 56 bytes within a block, leaving 8 for the length. With 55 buffered one byte is
    // enough; with 56 the padding runs into the next block and takes 64, the whole of pad. At
    // least the 0x80 byte is added in each case.
    const std::size_t padLength = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
    update(pad, padLength);
    std::uint8_t lengthField[8];
    for (int i = 0; i < 8; ++i)
        lengthField[i] = std::uint8_t(bits >> (8 * i));
    // These 8 bytes complete the block, so update compresses it and nothing stays buffered.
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
    // Gives 0 for a modulus of 1, also when exp is 0 and the loop does not run.
    std::uint64_t result = 1 % mod;
    base %= mod;
    while (exp) {
        // The product of two 64-bit values needs up to 128 bits before it is reduced.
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

// Walks from the start of the source and answers the first match. A header that readBoxHeader
// refuses ends the search, so a box behind it is not found.
std::optional<SignatureBox> findSignatureBox(ByteSource& source) {
    std::uint64_t signStart = 0;
    while (auto box = detail::readBoxHeader(source, signStart, true)) {
        if (box->type == fourCC("MD5J"))
            return SignatureBox{box->start, box->headerLength, box->length};
        signStart += box->length;
    }
    return std::nullopt;
}

// Reads the eight words at the start of the box's payload, least significant byte first: the bytes
// 01 02 00 00 become 0x0201. None when there is no box or fewer than 32 bytes arrive.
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

// Feeds the digest ranges in blocks and tells progress after each; the end of data or a read
// error ends a range.
class DigestFeed {
public:
    // Keeps references to source and progress, so both must outlive the feed. A block size of 0
    // becomes 1, since an empty block would never bring range forward.
    DigestFeed(ByteSource& source, std::size_t blockSize, const VerifyProgress& progress,
               std::uint64_t total)
        : source_(source), block_(blockSize ? blockSize : 1), progress_(progress), total_(total) {}

    // False when progress stopped the digest.
    bool range(std::uint64_t offset, std::uint64_t count) {
        const std::uint64_t size = source_.size();
        if (offset >= size) return true;
        if (count > size - offset) count = size - offset;
        while (count) {
            const std::size_t want = count < block_.size() ? std::size_t(count) : block_.size();
            const std::size_t got = source_.read(offset, block_.data(), want);
            md5_.update(block_.data(), got);
            done_ += got;
            if (progress_ && !progress_(done_, total_)) return false;
            // A short read ends this range but not the digest: the answer is still true, and the
            // bytes that did arrive are already hashed.
            if (got < want) return true;
            offset += got;
            count -= got;
        }
        return true;
    }
    Md5Digest final() { return md5_.final(); }

private:
    ByteSource& source_;
    std::vector<std::uint8_t> block_;
    const VerifyProgress& progress_;
    Md5 md5_{kRecordingChainingValue};
    std::uint64_t done_ = 0, total_;
};

// How many bytes of the source the digest of those ranges reads.
std::uint64_t digestLength(std::uint64_t size, std::uint64_t mdatLast, std::uint64_t signStart) {
    auto within = [size](std::uint64_t from, std::uint64_t count) -> std::uint64_t {
        return from >= size ? 0 : std::min(count, size - from);
    };
    std::uint64_t total = within(0, 36);
    if (mdatLast >= 36) total += within(36, mdatLast - 36 + 1);
    // mdatLast + 1 would wrap to 0 at the largest value, hence the first test; the second keeps
    // the subtraction from going below zero.
    if (mdatLast < UINT64_MAX && signStart > mdatLast + 1)
        total += within(mdatLast + 1, signStart - (mdatLast + 1));
    return total;
}

} // namespace

// Hashes from byte 36 through mdatLast, then the first 36 bytes, then what lies between mdatLast
// and signStart. None means that progress asked to stop; a short read does not lead to it.
std::optional<Md5Digest> recordingDigest(ByteSource& source, std::uint64_t mdatLast,
                                         std::uint64_t signStart, const VerifyProgress& progress,
                                         std::size_t blockSize) {
    const std::uint64_t total = progress ? digestLength(source.size(), mdatLast, signStart) : 0;
    // Reports zero before the first read, so a caller can show the total or stop before any data
    // is hashed.
    if (progress && !progress(0, total)) return std::nullopt;
    DigestFeed feed(source, blockSize, progress, total);
    if (mdatLast >= 36 && !feed.range(36, mdatLast - 36 + 1)) return std::nullopt;
    if (!feed.range(0, 36)) return std::nullopt;
    if (mdatLast < UINT64_MAX && signStart > mdatLast + 1 &&
        !feed.range(mdatLast + 1, signStart - (mdatLast + 1)))
        return std::nullopt;
    return feed.final();
}

Md5Digest recordingDigest(ByteSource& source, std::uint64_t mdatLast, std::uint64_t signStart,
                          std::size_t blockSize) {
    // An empty progress never stops the digest, so the optional holds a value here.
    return *recordingDigest(source, mdatLast, signStart, VerifyProgress(), blockSize);
}

// Turns each signature word into two digest bytes: the word is reduced, raised to kVerifyExponent,
// and the low 16 bits of the result are stored low byte first. A result of 0x1234 gives 0x34, then
// 0x12. Eight words fill the 16 bytes.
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

// Answers 1 for a match and 0 for a mismatch, but also 0 when the signature is absent or cannot be
// read, so callers cannot tell these apart. A stop by progress has its own answer. The hashed data
// ends where the signature box starts, so the signature is no part of its own digest.
int verifySource(ByteSource& source, const VerifyProgress& progress) {
    const auto box = findSignatureBox(source);
    const auto signature = readSignature(source);
    if (!box || !signature) return 0;
    const auto digest = recordingDigest(source, findMdatLast(source), box->offset, progress);
    if (!digest) return kVerifyStopped;
    return *digest == expectedDigest(*signature) ? 1 : 0;
}

// Adds -1, for a file that cannot be opened, to the answers of verifySource.
int verifyFile(const std::string& path, const VerifyProgress& progress) {
    FileSource file(path);
    if (!file.isOpen()) {
        detail::diagnostic("%s can't be opened.\n", path.c_str());
        return -1;
    }
    return verifySource(file, progress);
}

} // namespace kv
