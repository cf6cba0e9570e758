// UTF-8 and UTF-16 text, and file names carried through UTF-16 without loss.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Wide text in this program is UTF-16 (std::u16string), as Qt's QString holds it.
// UTF-8 is what file names are on Linux and what the language texts are.
std::string toUtf8(std::u16string_view text);
// Invalid byte sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);
// True when text is well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(std::string_view text);

// File names are bytes; these two carry them through UTF-16 without loss, for the names'
// character rules and the catalogue's keys. A byte that is not part of valid UTF-8 becomes
// the lone surrogate U+DC80..U+DCFF and comes back as that byte.
std::u16string fromFileName(std::string_view bytes);
std::string toFileName(std::u16string_view text);

} // namespace kv
