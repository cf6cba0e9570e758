// MD5, modular exponentiation, the top-level passes, the recording digest and verify/sign.
#include "boxes.h"

#include "metadata/byte_source.h"
#include "metadata/integrity.h"
#include "tools/signing/signing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace kv {
namespace {

using namespace kv::test;

std::string hex(const Md5Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

Md5Digest md5Of(std::string_view text, const Md5::State& init = Md5::kStandardInit) {
    Md5 md5(init);
    md5.update(text.data(), text.size());
    return md5.final();
}

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(md5Of(c.text)), c.digest) << '"' << c.text << '"';
}

TEST(Md5, SplitFeedingMatchesOneUpdateAndTheChainingValueMatters) {
    std::string text(1000, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char(i * 7 + 3);
    for (std::size_t step : {1, 55, 63, 64, 65, 333}) {
        Md5 md5(kRecordingChainingValue);
        for (std::size_t at = 0; at < text.size(); at += step)
            md5.update(text.data() + at, std::min(step, text.size() - at));
        EXPECT_EQ(md5.final(), md5Of(text, kRecordingChainingValue)) << step;
    }
    EXPECT_NE(md5Of(text, kRecordingChainingValue), md5Of(text));
}

TEST(ModPow, ExactFor64BitOperands) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(modPow(4, 13, 497), 445u);
    EXPECT_EQ(modPow(2, 64, max), 1u);           // 2^64 = 1 mod 2^64 - 1
    EXPECT_EQ(modPow(max - 1, 3, max), max - 1); // (-1)^3
    EXPECT_EQ(modPow(max - 1, 2, max - 2), 1u);  // products near 2^128 must not overflow
    EXPECT_EQ(modPow(12345, 0, 1), 0u);
    EXPECT_EQ(modPow(0, 0, 7), 1u);
    // Fermat: a^(p-1) = 1 mod a prime p; 2^61 - 1 is prime.
    EXPECT_EQ(modPow(123456789, (1ull << 61) - 2, (1ull << 61) - 1), 1u);
}

// ftyp | mdat | moov | MD5J (32 signature bytes + trailer) | free — signed by our tool.
Bytes recording(std::size_t mdatPayload, const Bytes& beforeSignature = {}) {
    Bytes media(mdatPayload);
    for (std::size_t i = 0; i < media.size(); ++i)
        media[i] = std::uint8_t(i * 31 + 7);
    return concat({box("ftyp", Bytes(28, 'f')), box("mdat", media),
                   box("moov", box("mvhd", Bytes(40, 2))), beforeSignature,
                   box("MD5J", Bytes(48, 0)), box("free", Bytes(20, 0))});
}

std::string signedFile(const std::string& name, const Bytes& bytes) {
    const std::string path = writeTemp(name, bytes);
    EXPECT_TRUE(signing::signRecordingFile(path));
    return path;
}

// The ranges fed in 1024-byte chunks, in order, computed independently of the library.
Md5Digest digestByHand(const Bytes& f, std::uint64_t mdatLast, std::uint64_t signStart) {
    Md5 md5(kRecordingChainingValue);
    auto feed = [&](std::uint64_t from, std::uint64_t to) { // inclusive
        for (std::uint64_t at = from; at <= to && at < f.size(); at += 1024)
            md5.update(f.data() + at,
                       std::size_t(std::min<std::uint64_t>({1024, to - at + 1, f.size() - at})));
    };
    if (mdatLast >= 36) feed(36, mdatLast);
    feed(0, 35);
    if (signStart > mdatLast + 1) feed(mdatLast + 1, signStart - 1);
    return md5.final();
}

TEST(RecordingDigest, BlocksOf1MiBMatch1024ByteChunks) {
    // Media data whose last byte sits one past a 1024-byte boundary of the file (3029) or of
    // range 1 (3065); less than 1024 bytes between mdat and MD5J; and a large file so that
    // 1 MiB blocks really span many chunks.
    for (std::size_t mdat : {std::size_t(3029), std::size_t(3065), std::size_t(3 << 20)}) {
        const Bytes f = recording(mdat);
        MemorySource src(f.data(), f.size());
        const std::uint64_t mdatLast = findMdatLast(src);
        const auto box = findSignatureBox(src);
        ASSERT_TRUE(box);
        EXPECT_EQ(mdatLast, 36 + 8 + mdat - 1);
        EXPECT_EQ(box->offset, f.size() - 56 - 28);
        const Md5Digest byHand = digestByHand(f, mdatLast, box->offset);
        EXPECT_EQ(recordingDigest(src, mdatLast, box->offset), byHand);
        EXPECT_EQ(recordingDigest(src, mdatLast, box->offset, 1024), byHand);
        EXPECT_EQ(recordingDigest(src, mdatLast, box->offset, 1000), byHand);
    }
}

TEST(RecordingDigest, RangesPastTheEndAndWithoutMdat) {
    const Bytes f = concat({box("ftyp", Bytes(40, 'x')), box("MD5J", Bytes(32, 0))});
    MemorySource src(f.data(), f.size());
    EXPECT_EQ(findMdatLast(src), 0u);
    EXPECT_EQ(recordingDigest(src, 0, 48), digestByHand(f, 0, 48));
    // Ranges that run past the end stop there.
    EXPECT_EQ(recordingDigest(src, 1u << 30, 1u << 31), digestByHand(f, 1u << 30, 1u << 31));
}

TEST(Verify, SignedRecordingIsIntactAndSigningRoundTrips) {
    const std::string path = signedFile("intact.mp4", recording(5000));
    EXPECT_EQ(verifyFile(path), 1);
    FileSource file(path);
    const auto box = findSignatureBox(file);
    const auto signature = readSignature(file);
    ASSERT_TRUE(box && signature);
    EXPECT_EQ(expectedDigest(*signature), recordingDigest(file, findMdatLast(file), box->offset));
}

// The check of a long recording tells its progress over the bytes it digests, block by block,
// and stops when asked without an answer about the file.
TEST(Verify, ProgressCoversTheDigestAndStopsWhenAsked) {
    const std::string path = signedFile("long.mp4", recording(std::size_t(3) << 20));
    FileSource file(path);
    const auto box = findSignatureBox(file);
    ASSERT_TRUE(box);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
    EXPECT_EQ(verifyFile(path,
                         [&](std::uint64_t done, std::uint64_t total) {
                             told.emplace_back(done, total);
                             return true;
                         }),
              1);
    ASSERT_GE(told.size(), 5u); // the start, then every 1 MiB block of the three ranges
    EXPECT_EQ(told.front().first, 0u);
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GT(told[i].first, told[i - 1].first);
        EXPECT_EQ(told[i].second, box->offset); // everything before the signature box
    }
    EXPECT_EQ(told.back().first, box->offset);

    for (std::uint64_t stopAt : {std::uint64_t(0), std::uint64_t(1) << 20}) {
        int calls = 0;
        EXPECT_EQ(verifyFile(path,
                             [&](std::uint64_t done, std::uint64_t) {
                                 ++calls;
                                 return done < stopAt;
                             }),
                  kVerifyStopped)
            << stopAt;
        EXPECT_EQ(calls, stopAt ? 2 : 1);
    }
}

// A source whose reads fail from one offset on, while its size still claims the whole file.
class FailingSource : public ByteSource {
public:
    FailingSource(const Bytes& bytes, std::uint64_t failFrom)
        : inner_(bytes.data(), bytes.size()), failFrom_(failFrom) {}
    std::uint64_t size() const override { return inner_.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override {
        if (offset >= failFrom_) return 0;
        return inner_.read(offset, out,
                           std::size_t(std::min<std::uint64_t>(n, failFrom_ - offset)));
    }

private:
    MemorySource inner_;
    std::uint64_t failFrom_;
};

// A read error while digesting must not pass for an intact file.
TEST(Verify, ReadErrorDuringTheDigestIsNotIntact) {
    const Bytes good = readAll(signedFile("read-error.mp4", recording(4000)));
    MemorySource whole(good.data(), good.size());
    ASSERT_EQ(verifySource(whole), 1);
    for (std::uint64_t failFrom : {std::uint64_t(2000), std::uint64_t(good.size() - 200)}) {
        // The passes see the whole file; only the digest's reads fail.
        FailingSource source(good, failFrom);
        const auto box = findSignatureBox(whole);
        ASSERT_TRUE(box);
        EXPECT_NE(recordingDigest(source, findMdatLast(whole), box->offset),
                  recordingDigest(whole, findMdatLast(whole), box->offset))
            << failFrom;
    }
}

TEST(Verify, ChangedBytesBeforeTheSignatureBreakItAndAfterItDoNot) {
    const Bytes original = recording(3000);
    const std::string path = signedFile("tamper.mp4", original);
    const Bytes good = readAll(path);
    const std::size_t signStart = good.size() - 56 - 28;
    const std::size_t mdatLast = 36 + 8 + 3000 - 1;
    struct Case {
        std::size_t offset;
        int expected;
    };
    const Case cases[] = {
        {0, 0},
        {12, 0},
        {35, 0}, // the first 36 bytes
        {36, 0},
        {1000, 0},
        {mdatLast, 0}, // media data, its last byte included
        {mdatLast + 1, 0},
        {signStart - 1, 0},      // between mdat and MD5J
        {signStart + 8 + 32, 1}, // MD5J after the signature
        {good.size() - 1, 1},    // boxes after MD5J
        {signStart + 8, 0},      // the signature itself
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.offset] ^= 0x01;
        // Keep the box structure: flipping a length or type byte changes what the passes see.
        writeTemp("tamper-case.mp4", bad);
        EXPECT_EQ(verifyFile(::testing::TempDir() + "/tamper-case.mp4"), c.expected)
            << "offset " << c.offset;
    }
}

TEST(Verify, SignatureMustBeReachableAtTopLevel) {
    const Bytes media = box("mdat", Bytes(500, 3));
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"no MD5J", concat({box("ftyp", Bytes(28, 0)), media, box("moov")})},
        {"MD5J inside moov",
         concat({box("ftyp", Bytes(28, 0)), media, box("moov", box("MD5J", Bytes(32, 0)))})},
        {"MD5J inside udta",
         concat({box("ftyp", Bytes(28, 0)), media, box("udta", box("MD5J", Bytes(32, 0)))})},
        {"unknown box before MD5J",
         concat({box("ftyp", Bytes(28, 0)), media, box("meta"), box("MD5J", Bytes(32, 0))})},
        {"edts at top level",
         concat({box("ftyp", Bytes(28, 0)), media, box("edts"), box("MD5J", Bytes(32, 0))})},
        {"signature cut short",
         concat({box("ftyp", Bytes(28, 0)), media, rawHeader("MD5J", 40), Bytes(20, 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTemp("unsigned.mp4", c.file);
        if (std::string_view(c.name) != "signature cut short") {
            FileSource file(path);
            EXPECT_FALSE(findSignatureBox(file));
        }
        EXPECT_FALSE(signing::signRecordingFile(path));
        EXPECT_EQ(verifyFile(path), 0);
    }
}

TEST(Verify, WideBoxesAndAMissingFile) {
    // A 64-bit mdat length and a 64-bit MD5J header both count as the header says.
    const Bytes f = concat({box("ftyp", Bytes(28, 0)), box("mdat", Bytes(2000, 9), true),
                            box("MD5J", Bytes(32, 0), true)});
    const std::string path = signedFile("wide.mov", f);
    EXPECT_EQ(verifyFile(path), 1);
    EXPECT_EQ(verifyFile(::testing::TempDir() + "/no-such-file.mp4"), -1);
}

TEST(Signing, RefusesBoxesThatCannotHoldOrWouldCoverTheSignature) {
    const Bytes media = box("mdat", Bytes(100, 1));
    const Bytes small = concat(
        {box("ftyp", Bytes(28, 0)), media, box("MD5J", Bytes(31, 0)), box("free", Bytes(40, 0))});
    const Bytes insideDigest =
        concat({box("ftyp", Bytes(28, 0)), box("MD5J", Bytes(32, 0)), media});
    const Bytes tooEarly = concat({box("MD5J", Bytes(32, 0)), media});
    for (const Bytes& f : {small, insideDigest, tooEarly}) {
        const std::string path = writeTemp("refuse.mp4", f);
        EXPECT_FALSE(signing::signRecordingFile(path));
        EXPECT_EQ(readAll(path), f); // nothing written
    }
    EXPECT_FALSE(signing::signRecordingFile(::testing::TempDir() + "/no-such-file.mp4"));
}

} // namespace
} // namespace kv
