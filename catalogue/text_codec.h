// Conversions between the wide text of paths, keys and settings and the 8-bit text of files.
#pragma once

#include "platform/utf8.h"

#include <string>
#include <string_view>

namespace kv {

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
