// AES-192 after FIPS-197, with the S-box computed from its definition on first use.
#include "skin/aes.h"

#include "skin/archive_secret.h" // generated from resources/archive/archive-secret.txt

#include <cstdio>
#include <cstring>
#include <mutex>

namespace kv::skin {
namespace {

// Implements AES-192 encryption from field arithmetic up to the hexadecimal archive password.
// Multiplication by two supports the general product, which builds the substitution table once;
// key expansion and block encryption then both use that table. A cipher object expands its key on
// construction and is only read afterwards, so CBC can use it for each block. CBC output is what
// the archive password is spelled from.
std::uint8_t xtime(std::uint8_t b) {
    return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication with XOR as addition: 3 times 3 gives 3 ^ 6 = 5, with no carries.
std::uint8_t gmul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

struct Tables {
    std::uint8_t sbox[256];
};

const Tables& tables() {
    static Tables t;
    static std::once_flag once;
    // call_once lets several threads ask for the table at once; each returns only after it is
    // filled.
    std::call_once(once, [] {
        for (int x = 0; x < 256; ++x) {
            // Multiplicative inverse in GF(2^8) (0 maps to 0), then the affine transform.
            std::uint8_t inv = 0;
            // Finds the inverse by trying candidates; x = 0 skips the search and keeps 0.
            for (int y = 1; y < 256 && x != 0; ++y)
                if (gmul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                    inv = static_cast<std::uint8_t>(y);
                    break;
                }
            std::uint8_t s = inv;
            std::uint8_t r = inv;
            // XORs the inverse with its four left rotations. For x = 1 the sum is 01 ^ 02 ^ 04 ^
            // 08 ^ 10 = 1F, and 1F ^ 63 gives the entry 7C.
            for (int i = 0; i < 4; ++i) {
                r = static_cast<std::uint8_t>((r << 1) | (r >> 7));
                s ^= r;
            }
            t.sbox[x] = static_cast<std::uint8_t>(s ^ 0x63);
        }
    });
    return t;
}

} // namespace

Aes192::Aes192(const std::uint8_t key[kKeySize]) {
    const auto& sbox = tables().sbox;
    constexpr int nk = 6, nr = 12;
    std::uint8_t* w = roundKeys_.data();
    std::memcpy(w, key, kKeySize);
    std::uint8_t rcon = 1;
    // Fills words 6 to 51, so the 52 words of four bytes take exactly the 208 bytes of roundKeys_.
    for (int i = nk; i < 4 * (nr + 1); ++i) {
        std::uint8_t temp[4];
        std::memcpy(temp, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // temp[0] is overwritten first but is still needed for temp[3], so it is saved here.
            const std::uint8_t t0 = temp[0];
            temp[0] = static_cast<std::uint8_t>(sbox[temp[1]] ^ rcon);
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[t0];
            rcon = xtime(rcon);
        }
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = static_cast<std::uint8_t>(w[4 * (i - nk) + j] ^ temp[j]);
    }
}

void Aes192::EncryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const {
    const auto& sbox = tables().sbox;
    std::uint8_t s[16];
    for (int i = 0; i < 16; ++i)
        s[i] = in[i] ^ roundKeys_[i];
    for (int round = 1; round <= 12; ++round) {
        // A separate array is needed because the row shift reads bytes that writing in place would
        // already have replaced: t[13] comes from s[1].
        std::uint8_t t[16];
        // SubBytes and ShiftRows: state is column-major, byte (row r, column c) at 4c + r.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                t[4 * c + r] = sbox[s[4 * ((c + r) % 4) + r]];
        // The last round leaves out the column mixing, as the standard requires.
        if (round != 12) {
            for (int c = 0; c < 4; ++c) {
                std::uint8_t* col = t + 4 * c;
                // The four inputs are copied because each output depends on all of them. A factor
                // of three is written as xtime(a) ^ a.
                const std::uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
                col[0] = static_cast<std::uint8_t>(xtime(a0) ^ xtime(a1) ^ a1 ^ a2 ^ a3);
                col[1] = static_cast<std::uint8_t>(a0 ^ xtime(a1) ^ xtime(a2) ^ a2 ^ a3);
                col[2] = static_cast<std::uint8_t>(a0 ^ a1 ^ xtime(a2) ^ xtime(a3) ^ a3);
                col[3] = static_cast<std::uint8_t>(xtime(a0) ^ a0 ^ a1 ^ a2 ^ xtime(a3));
            }
        }
        for (int i = 0; i < 16; ++i)
            s[i] = t[i] ^ roundKeys_[16 * round + i];
    }
    // The output is written only at the end, so in and out may be the same buffer.
    std::memcpy(out, s, 16);
}

std::vector<std::uint8_t> AesCbcEncrypt(const Aes192& cipher, const std::uint8_t iv[16],
                                        const std::uint8_t* data, std::size_t size) {
    // Rounds up: 17 bytes make two blocks, the second with one data byte and 15 zeros, and empty
    // input makes none.
    const std::size_t blocks = (size + 15) / 16;
    std::vector<std::uint8_t> out(blocks * 16);
    std::uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint8_t block[16] = {};
        const std::size_t n = std::min<std::size_t>(16, size - b * 16);
        std::memcpy(block, data + b * 16, n);
        for (int i = 0; i < 16; ++i)
            block[i] ^= chain[i];
        // chain holds the IV for the first block and the previous ciphertext block after that.
        cipher.EncryptBlock(block, chain);
        std::memcpy(out.data() + b * 16, chain, 16);
    }
    return out;
}

std::string DeriveArchivePassword(std::string_view text, const std::uint8_t key[24]) {
    const Aes192 cipher(key);
    const std::uint8_t iv[16] = {};
    const auto ct =
        AesCbcEncrypt(cipher, iv, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string hex;
    hex.reserve(ct.size() * 2);
    for (std::uint8_t b : ct) {
        // Ciphertext 3A 05 00 7F therefore gives "3a05", so the length varies with the data.
        if (b == 0) break;
        // Room for two digits and the terminator snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    return hex;
}

std::string BuiltInArchivePassword() {
    // sizeof counts the whole array, so subtracting one keeps its last element out of the
    // enciphered text.
    return DeriveArchivePassword(
        std::string_view(kArchiveSecretText, sizeof kArchiveSecretText - 1), kArchiveSecretKey);
}

} // namespace kv::skin
