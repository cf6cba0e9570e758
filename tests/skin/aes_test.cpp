// AES-192 against the published vectors, and the archive password built from it.
#include "skin/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kv::skin {
namespace {

// Reads two digits per byte, so "00ff" gives {0x00, 0xff}; a lone last digit is left out.
std::vector<std::uint8_t> hex(const char* s) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; s[i] && s[i + 1]; i += 2)
        out.push_back(std::uint8_t(std::stoi(std::string(s + i, 2), nullptr, 16)));
    return out;
}

// One block straight through the cipher, with no chaining. Aes192 gets only a pointer, so the key
// has to hold 24 bytes.
TEST(Aes192, Fips197AppendixC2) {
    const auto key = hex("000102030405060708090a0b0c0d0e0f1011121314151617");
    const auto pt = hex("00112233445566778899aabbccddeeff");
    std::uint8_t ct[16];
    Aes192(key.data()).EncryptBlock(pt.data(), ct);
    EXPECT_EQ(std::vector<std::uint8_t>(ct, ct + 16), hex("dda97ca4864cdfe06eaf70a0ec0d7191"));
}

// Four blocks of 16 bytes: from the second on, each depends on the ciphertext before it, so a
// chaining error shows here and not in the single-block test.
TEST(Aes192, Sp800_38aCbcF23) {
    const auto key = hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
    const auto iv = hex("000102030405060708090a0b0c0d0e0f");
    const auto pt = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto ct = AesCbcEncrypt(Aes192(key.data()), iv.data(), pt.data(), pt.size());
    EXPECT_EQ(ct, hex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                      "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"));
}

// The final partial block is completed with zero bytes, and no padding block follows.
TEST(ArchivePassword, PartialBlockIsZeroFilled) {
    std::uint8_t key[24] = {};
    for (int i = 0; i < 24; ++i)
        key[i] = std::uint8_t(i * 7 + 1);
    // 17 characters: one byte spills into the second block, and 15 zero bytes fill it up to 32.
    const std::string text = "seventeen bytes!!";
    std::string padded = text;
    padded.resize(32, '\0');
    const Aes192 cipher(key);
    const std::uint8_t iv[16] = {};
    const auto ct = AesCbcEncrypt(cipher, iv, reinterpret_cast<const std::uint8_t*>(padded.data()),
                                  padded.size());
    // Builds the expected password by hand: two lowercase digits per byte, so 0x0a gives "0a",
    // ending before the first zero byte.
    std::string expected;
    for (auto b : ct) {
        if (b == 0) break;
        char d[3];
        std::snprintf(d, 3, "%02x", b);
        expected += d;
    }
    EXPECT_EQ(DeriveArchivePassword(text, key), expected);
    EXPECT_EQ(
        AesCbcEncrypt(cipher, iv, reinterpret_cast<const std::uint8_t*>(text.data()), text.size())
            .size(),
        32u);
}

// The ciphertext is cut at its first zero byte; a zero first byte gives the empty password.
TEST(ArchivePassword, StopsAtFirstZeroByte) {
    const std::string text = "data:image/png;base64,AAAA";
    std::uint8_t key[24] = {};
    bool found = false;
    // About one key in 256 gives a zero first byte, so this many tries all but surely find one.
    // The loop ends before the key is changed again, so it still holds the match below.
    for (int k = 0; k < 100000 && !found; ++k) {
        std::memcpy(key, &k, sizeof k);
        const std::uint8_t iv[16] = {};
        const auto ct = AesCbcEncrypt(
            Aes192(key), iv, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        found = ct[0] == 0;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(DeriveArchivePassword(text, key), "");
}

TEST(ArchivePassword, BuiltInIsLowercaseHexOfWholeBlocks) {
    const std::string pw = BuiltInArchivePassword();
    ASSERT_FALSE(pw.empty());
    EXPECT_EQ(pw.size() % 2, 0u);
    // 3808 digits are 1904 bytes, or 119 blocks of 16. It is an upper bound because a zero byte in
    // the ciphertext cuts the text short.
    EXPECT_LE(pw.size(), 3808u);
    EXPECT_EQ(pw.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(BuiltInArchivePassword(), pw);
}

} // namespace
} // namespace kv::skin
