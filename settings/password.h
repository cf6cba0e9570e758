// The viewer password and the vehicle registration number in the registry store. The password
// is kept only as a salted Argon2id hash; the earlier bit-inverted form is still accepted.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Registry value names, under platform::kConfKey.
inline constexpr const char* kCarRegNo = "CAR_REG_NO";
inline constexpr const char* kCarRegNoLength = "CAR_REG_NO_LENGTH";
inline constexpr const char* kUserPassword = "USER_PASSWORD";
inline constexpr const char* kUserPasswordLength = "USER_PASSWORD_LENGTH";

// The bit-inverted form of the vehicle number (and of the earlier password): the 8-bit text
// with its terminating zero, every byte inverted (the terminator becomes 0xFF).
std::string invertedForm(std::string_view text);
// The text of the first length bytes of an inverted form, up to the inverted terminator.
std::string fromInvertedForm(std::string_view stored, std::size_t length);

// An Argon2id hash of the password's UTF-8 text in libsodium's encoded form ("$argon2id$...",
// salt and parameters included); empty when hashing fails (out of memory).
std::string hashPassword(std::u16string_view password);
// True for a value in the hashed form (the inverted form never starts with '$').
bool isHashedForm(std::string_view stored);

// What the registry holds: the password as stored and the vehicle number.
struct Credentials {
    std::string storedPassword;   // USER_PASSWORD: a hash, or the earlier inverted bytes
    std::size_t storedLength = 0; // USER_PASSWORD_LENGTH; 0 when no password is set
    std::u16string vehicleNumber;
    bool hasPassword() const { return storedLength > 0 && !storedPassword.empty(); }
    // True when entered is the password: checked against the hash, or decoded from the earlier
    // form and compared as text.
    bool matches(std::u16string_view entered) const;
};

// Reads the four values; whatever is missing or unreadable reads as empty.
Credentials loadCredentials();
// Hashes password and writes CAR_REG_NO, CAR_REG_NO_LENGTH, USER_PASSWORD and
// USER_PASSWORD_LENGTH in that order. credentials becomes what was meant to be stored, written
// or not (the values stay in memory for the rest of the run). False at the first value that
// cannot be written, or when hashing fails (then nothing is written).
bool storeCredentials(Credentials& credentials, std::u16string_view password,
                      std::u16string_view vehicleNumber);

} // namespace kv
