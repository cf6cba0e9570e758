// UTF-8/UTF-16 conversion by hand.
#include "platform/utf8.h"

namespace kv {

namespace {
constexpr char16_t kReplacement = 0xFFFD;
} // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out(text.size() * 3, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i; // two UTF-16 units become four bytes: still within three bytes per unit
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(std::size_t(p - out.data()));
    return out;
}

namespace {

// First byte of the escapes of fromFileName: a byte b that starts no valid sequence becomes the
// lone low surrogate 0xDC00 + b, which no valid UTF-8 decodes to.
constexpr char16_t kEscapeBase = 0xDC00;

// One UTF-8 sequence at text[i]: its code point and length, or, when it is not valid, the
// bytes that belong to the broken sequence (at least one).
struct Sequence {
    char32_t c;
    std::size_t length;
    bool valid;
};

Sequence sequenceAt(std::string_view text, std::size_t i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t extra;
    char32_t min;
    if (b < 0x80) {
        return {b, 1, true};
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        extra = 1;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        extra = 2;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        extra = 3;
        min = 0x10000;
    } else {
        return {0, 1, false};
    }
    std::size_t j = 1;
    for (; j <= extra && i + j < text.size(); ++j) {
        const unsigned char t = static_cast<unsigned char>(text[i + j]);
        if ((t & 0xC0) != 0x80) break;
        c = (c << 6) | (t & 0x3F);
    }
    // A broken sequence ends on the first byte that did not continue it, to resynchronise there.
    if (j <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, j, false};
    return {c, j, true};
}

std::u16string decodeUtf8(std::string_view text, bool escapeBytes) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Sequence s = sequenceAt(text, i);
        if (!s.valid) {
            if (escapeBytes)
                for (std::size_t k = 0; k < s.length; ++k)
                    out += char16_t(kEscapeBase + static_cast<unsigned char>(text[i + k]));
            else
                out += kReplacement;
            i += s.length;
            continue;
        }
        i += s.length;
        char32_t c = s.c;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Sequence s = sequenceAt(text, i);
        if (!s.valid) return false;
        i += s.length;
    }
    return true;
}

std::u16string fromUtf8(std::string_view text) {
    return decodeUtf8(text, false);
}

std::u16string fromFileName(std::string_view bytes) {
    return decodeUtf8(bytes, true);
}

std::string toFileName(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool escape = i < text.size() && text[i] >= kEscapeBase + 0x80 &&
                            text[i] <= kEscapeBase + 0xFF &&
                            !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
        if (!escape && i < text.size()) continue;
        out += toUtf8(text.substr(from, i - from));
        if (escape) out += char(text[i] - kEscapeBase);
        from = i + 1;
    }
    return out;
}

} // namespace kv
