// Password hashing, the inverted forms and the registry values of the password dialog.
#include "settings/password.h"

#include "catalogue/text_codec.h"
#include "platform/registry.h"

#include <sodium.h>

#include <optional>

namespace kv {

namespace {
// Turns the typed password into a salted hash for the registry and checks later entries against
// it, still accepting the earlier bit-inverted form. Loading fills a Credentials from the
// registry, matching picks the check by the stored value's prefix, and storing replaces both the
// memory copy and the registry values. Hashing and hash checks run only once libsodium has
// initialised.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::size_t readLength(const platform::RegistryKey& key, const char* name) {
    const std::optional<std::string> text = key.readString(name);
    if (!text) return 0;
    const long n = platform::leadingInteger(*text);
    // Zero and negative numbers both become 0, so a negative length cannot turn into a huge
    // unsigned one.
    return n > 0 ? std::size_t(n) : 0;
}
} // namespace

// The terminator is added before inverting, so "AB" (41 42) becomes BE BD FF.
std::string invertedForm(std::string_view text) {
    std::string out(text);
    out += '\0';
    for (char& c : out)
        c = char(~static_cast<unsigned char>(c));
    return out;
}

std::string fromInvertedForm(std::string_view stored, std::size_t length) {
    std::string out;
    // Both limits apply, so a stored length larger than the value cannot read past its end.
    for (std::size_t i = 0; i < length && i < stored.size(); ++i) {
        const char c = char(~static_cast<unsigned char>(stored[i]));
        if (c == '\0') break;
        out += c;
    }
    return out;
}

std::string hashPassword(std::u16string_view password) {
    if (!sodiumReady()) return {};
    const std::string text = toUtf8(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, text.data(), text.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

bool isHashedForm(std::string_view stored) {
    return stored.starts_with(crypto_pwhash_argon2id_STRPREFIX);
}

bool Credentials::matches(std::u16string_view entered) const {
    if (!hasPassword()) return false;
    if (isHashedForm(storedPassword)) {
        // A valid encoded hash fits in crypto_pwhash_STRBYTES with its terminator, so a longer
        // value is refused before verification.
        if (!sodiumReady() || storedPassword.size() >= crypto_pwhash_STRBYTES) return false;
        const std::string text = toUtf8(entered);
        return crypto_pwhash_str_verify(storedPassword.c_str(), text.data(), text.size()) == 0;
    }
    const std::string earlier = fromInvertedForm(storedPassword, storedLength);
    const std::string typed = toLocal8Bit(entered);
    // sodium_memcmp reads the same count from both sides, so the sizes must be compared first.
    return earlier.size() == typed.size() &&
           sodium_memcmp(earlier.data(), typed.data(), typed.size()) == 0;
}

Credentials loadCredentials() {
    const platform::RegistryKey key;
    Credentials c;
    if (const std::size_t n = readLength(key, kCarRegNoLength); n > 0)
        if (const auto bytes = key.readBytes(kCarRegNo))
            c.vehicleNumber = fromLocal8Bit(fromInvertedForm(*bytes, n));
    c.storedLength = readLength(key, kUserPasswordLength);
    // With length 0 the password bytes are not read, and hasPassword() stays false.
    if (c.storedLength > 0)
        if (const auto bytes = key.readBytes(kUserPassword)) c.storedPassword = *bytes;
    return c;
}

bool storeCredentials(Credentials& c, std::u16string_view password,
                      std::u16string_view vehicleNumber) {
    const std::string hash = hashPassword(password);
    // Leaving here keeps the caller's credentials as they were.
    if (hash.empty()) return false;
    c.storedPassword = hash;
    c.storedLength = hash.size();
    c.vehicleNumber = vehicleNumber;
    const std::string inverted = invertedForm(toLocal8Bit(vehicleNumber));
    platform::RegistryKey key;
    // The length written leaves out the extra zero: "AB" is stored as BE BD FF 00 with length 3.
    return key.writeBytes(kCarRegNo, inverted + '\0') &&
           key.writeString(kCarRegNoLength, std::to_string(inverted.size())) &&
           key.writeString(kUserPassword, hash) &&
           key.writeString(kUserPasswordLength, std::to_string(hash.size()));
}

} // namespace kv
