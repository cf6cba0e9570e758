// Locale character sets through iconv (UTF-8 by the platform's own conversion).
#include "catalogue/text_codec.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace kv {

namespace {

// Converts between UTF-16 text and the 8-bit text of a named character set. The two local forms
// pass the locale's set to the explicit forms, which hand UTF-8, or a set iconv does not know, to
// the platform's converter. Otherwise a loop runs iconv through a small stack buffer and steps
// past bad input, so the result is text rather than an error.
constexpr char16_t kReplacement = 0xFFFD;

// Ignores case, '-' and '_', so "UTF-8" and "utf8" both match.
bool isUtf8Name(const std::string& codeset) {
    std::string lower;
    for (char c : codeset)
        if (c != '-' && c != '_') lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower == "utf8";
}

const char* utf16Name() {
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

std::string detectCodeset() {
    // newlocale reads the environment without touching the process locale, so the answer
    // does not depend on whether anyone called setlocale.
    std::string codeset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
        codeset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    }
    // The "C" locale reports an ASCII set, which would turn other characters into '?'; UTF-8
    // contains ASCII and can hold them.
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII") return "UTF-8";
    return codeset;
}

} // namespace

const std::string& localeCodeset() {
    // Detected once, on the first call; later changes to the environment have no effect.
    static const std::string codeset = detectCodeset();
    return codeset;
}

std::string toCodeset(std::u16string_view text, const std::string& codeset) {
    if (isUtf8Name(codeset)) return toUtf8(text);
    iconv_t cd = iconv_open(codeset.c_str(), utf16Name());
    if (cd == iconv_t(-1)) return toUtf8(text);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(char16_t);
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr);
        // E2BIG only means the buffer is full: the next turn goes on from in and inLeft, which
        // iconv has advanced.
        if (r == std::size_t(-1) && errno != E2BIG) {
            // Not representable (or a lone surrogate): the default character, then go on.
            out += '?';
            char16_t unit = *reinterpret_cast<const char16_t*>(in);
            // A surrogate pair such as D83D DE00 is skipped whole, 4 bytes, and gives one '?'.
            std::size_t skip = (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) ? 4 : 2;
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
        }
    }
    // A stateful set such as ISO-2022-JP may need closing bytes to return to its initial state; a
    // null input makes iconv write them.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr);
    iconv_close(cd);
    return out;
}

std::u16string fromCodeset(std::string_view text, const std::string& codeset) {
    if (isUtf8Name(codeset)) return fromUtf8(text);
    iconv_t cd = iconv_open(utf16Name(), codeset.c_str());
    if (cd == iconv_t(-1)) return fromUtf8(text);
    std::u16string out;
    char16_t buffer[128];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof buffer;
        std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, reinterpret_cast<char16_t*>(outPtr));
        if (r == std::size_t(-1) && errno != E2BIG) {
            out += kReplacement;
            // Drops one byte per failure, then tries again from the next.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

std::string toLocal8Bit(std::u16string_view text) {
    return toCodeset(text, localeCodeset());
}

std::u16string fromLocal8Bit(std::string_view text) {
    return fromCodeset(text, localeCodeset());
}

} // namespace kv
