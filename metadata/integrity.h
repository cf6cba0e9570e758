// The recording signature check: a digest of the file against the signed value in "MD5J".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kv {

class ByteSource;

using Md5Digest = std::array<std::uint8_t, 16>;

// MD5 (RFC 1321 padding, length field and compression) with a settable initial chaining value.
class Md5 {
public:
    using State = std::array<std::uint32_t, 4>;
    static constexpr State kStandardInit = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

    explicit Md5(const State& init = kStandardInit);
    void update(const void* data, std::size_t size);
    // Pads, appends the bit length and answers the digest; the object is spent afterwards.
    Md5Digest final();

private:
    void compress(const std::uint8_t* block);

    State state_;
    std::uint64_t length_ = 0; // bytes fed so far
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
};

// base^exp mod mod, exact for any 64-bit operands (mod > 0).
std::uint64_t modPow(std::uint64_t base, std::uint64_t exp, std::uint64_t mod);

// The fixed public verification key and digest start value shared with the camera.
// They are settings of the system, not secrets: anyone may check a recording.
inline constexpr std::uint64_t kVerifyModulus = 4291428937u; // N = 65521 * 65497
inline constexpr std::uint64_t kVerifyExponent = 65537u;     // e
inline constexpr Md5::State kRecordingChainingValue = {0x3c6ef372u, 0xa54ff53au, 0x510e527fu,
                                                       0x9b05688cu};

// The 32 signature bytes: eight 32-bit little-endian words.
using RecordingSignature = std::array<std::uint32_t, 8>;

// Where the first top-level "MD5J" box sits.
struct SignatureBox {
    std::uint64_t offset = 0;       // signStart: sum of the lengths of the boxes before it
    std::uint64_t headerLength = 8; // 8, or 16 with a 64-bit length
    std::uint64_t length = 0;       // whole box, header included
};

// Told before the first block of a digest and after every block how many of the bytes to
// digest are done; answering false stops the check.
using VerifyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Top-level pass 1: offset of the last byte of the first top-level "mdat"; 0 if none.
std::uint64_t findMdatLast(ByteSource& source);
// Top-level pass 2: the first top-level "MD5J" box, if the pass reaches one.
std::optional<SignatureBox> findSignatureBox(ByteSource& source);
// Top-level pass 3: the 32 bytes after that box's header, if all of them can be read.
std::optional<RecordingSignature> readSignature(ByteSource& source);

// Digest of the ranges [36, mdatLast], [0, 35], [mdatLast + 1, signStart - 1], fed in that
// order and read in blocks of blockSize bytes; a range past the end of data ends there.
Md5Digest recordingDigest(ByteSource& source, std::uint64_t mdatLast, std::uint64_t signStart,
                          std::size_t blockSize = std::size_t(1) << 20);
// The same, telling progress after every block; none when progress stopped it.
std::optional<Md5Digest> recordingDigest(ByteSource& source, std::uint64_t mdatLast,
                                         std::uint64_t signStart, const VerifyProgress& progress,
                                         std::size_t blockSize = std::size_t(1) << 20);

// The digest a signature stands for: per word, low 16 bits of (w mod N)^e mod N, little-endian.
Md5Digest expectedDigest(const RecordingSignature& signature);

// verifyFile's answer when its progress stopped it.
inline constexpr int kVerifyStopped = -2;

// 1 intact; 0 not intact or no reachable top-level "MD5J"; -1 the file cannot be opened;
// kVerifyStopped when progress answered false.
int verifyFile(const std::string& path, const VerifyProgress& progress = {});
// The same over any byte source (0, 1 or kVerifyStopped).
int verifySource(ByteSource& source, const VerifyProgress& progress = {});

} // namespace kv
