// AES-192 (FIPS-197) block cipher and CBC encryption, and the archive password built with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::skin {

class Aes192 {
public:
    static constexpr std::size_t kKeySize = 24;
    static constexpr std::size_t kBlockSize = 16;

    explicit Aes192(const std::uint8_t key[kKeySize]);
    void EncryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const;

private:
    std::array<std::uint8_t, 13 * kBlockSize> roundKeys_{}; // Nr + 1 = 13 round keys
};

// CBC encryption of whole blocks; a final partial block is completed with zero bytes.
std::vector<std::uint8_t> AesCbcEncrypt(const Aes192& cipher, const std::uint8_t iv[16],
                                        const std::uint8_t* data, std::size_t size);

// The archive password: text enciphered with AES-192-CBC under key (IV all zero, the final
// partial block completed with zero bytes), the ciphertext up to its first zero byte written as
// lowercase hexadecimal.
std::string DeriveArchivePassword(std::string_view text, const std::uint8_t key[24]);

// The password of the viewer's own resource archive, from the build settings.
std::string BuiltInArchivePassword();

} // namespace kv::skin
