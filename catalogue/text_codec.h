// Conversions between the wide text of paths, keys and settings and the 8-bit text of files.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Wide text in this program is UTF-16 (std::u16string), as Qt's QString holds it.
// UTF-8 is what file names are on Linux and what the language texts are.
std::string toUtf8(std::u16string_view text);
// Invalid byte sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);

// File names are bytes; these two carry them through UTF-16 without loss, for the names'
// character rules and the catalogue's keys. A byte that is not part of valid UTF-8 becomes
// the lone surrogate U+DC80..U+DCFF and comes back as that byte.
std::u16string fromFileName(std::string_view bytes);
std::string toFileName(std::u16string_view text);

// The 8-bit encoding of the camera's settings and clock files: the character set of the
// user's locale (LC_ALL / LC_CTYPE / LANG), UTF-8 when the locale is plain ASCII ("C").
const std::string& localeCodeset();
// Wide text to the locale encoding; a character it cannot hold becomes '?'.
std::string toLocal8Bit(std::u16string_view text);
// Locale-encoded text to wide text; an undecodable byte becomes U+FFFD.
std::u16string fromLocal8Bit(std::string_view text);

// Codeset-explicit forms (the two above use localeCodeset()); exposed for tests.
std::string toCodeset(std::u16string_view text, const std::string& codeset);
std::u16string fromCodeset(std::string_view text, const std::string& codeset);

} // namespace kv
