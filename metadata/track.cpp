// GPS sentence records, $GPRMC decoding and the playback-moment mapping.
#include "metadata/recording.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kv {

namespace {

std::int32_t le32s(const std::uint8_t* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// Visits each whole sentence record; stops at the first one that is negative or runs
// past the payload (or whose length field itself does not fit), and after kMaxTrackPoints.
template <typename Visit>
std::uint32_t walkRecords(const std::uint8_t* payload, std::size_t size, Visit visit) {
    std::uint32_t count = 0;
    std::size_t offset = 0;
    while (payload && size - offset >= 8 && count < kMaxTrackPoints) {
        const std::int64_t n = le32s(payload + offset + 4);
        const std::size_t remaining = size - offset;
        if (n < 0 || std::uint64_t(8 + n) > remaining) break;
        visit(reinterpret_cast<const char*>(payload + offset + 8), std::size_t(n));
        ++count;
        offset += std::size_t(8 + n);
    }
    return count;
}

// The longest leading decimal number of a field, 0 when there is none. Locale-free, so a
// host locale with a decimal comma cannot change the track.
double decimalPrefix(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    const char* first = field.data() + i;
    const char* last = field.data() + field.size();
    // Only digits or a point followed by a digit start a number (no "inf", "nan", hex).
    const bool startsNumber =
        first < last && ((*first >= '0' && *first <= '9') ||
                         (*first == '.' && first + 1 < last && first[1] >= '0' && first[1] <= '9'));
    if (!startsNumber) return 0;
    double value = 0;
    const auto result = std::from_chars(first, last, value,
                                        std::chars_format::fixed | std::chars_format::scientific);
    if (result.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    else if (result.ec != std::errc())
        return 0;
    return negative ? -value : value;
}

// Powers of ten that a double holds exactly.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// decimalPrefix for the fixed-format fields a camera writes ("3723.4567", "12.5"): up to 15
// digits with no exponent are an exact integer over an exact power of ten, and that one
// division rounds the same as from_chars. Anything else goes to decimalPrefix.
double fastDecimalPrefix(std::string_view field) {
    const char* p = field.data();
    const char* const end = p + field.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    while (p < end && unsigned(*p - '0') < 10u && digits < 16) {
        mantissa = mantissa * 10 + unsigned(*p - '0');
        ++digits;
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && unsigned(*p - '0') < 10u && digits < 16) {
            mantissa = mantissa * 10 + unsigned(*p - '0');
            ++digits;
            ++fraction;
            ++p;
        }
    }
    if (digits == 0) return 0; // neither a digit nor a point followed by one
    if (digits > 15 || (p < end && (unsigned(*p - '0') < 10u || *p == 'e' || *p == 'E')))
        return decimalPrefix(field);
    const double value = double(mantissa) / kPowersOfTen[fraction];
    return negative ? -value : value;
}

template <double (*Number)(std::string_view)>
double coordinateMagnitude(std::string_view field, std::size_t minutesFrom) {
    const double degrees = std::trunc(Number(field) / 100.0);
    const double minutes = field.size() > minutesFrom ? Number(field.substr(minutesFrom)) : 0.0;
    return degrees + minutes / 60.0;
}

// Where the field that starts at p ends: the first comma before end, or end.
const char* plainFieldEnd(const char* p, const char* end) {
    if (p == end) return end;
    const void* comma = std::memchr(p, ',', std::size_t(end - p));
    return comma ? static_cast<const char*>(comma) : end;
}

// plainFieldEnd eight bytes at a time; with Terminated a zero byte ends the field (and the text)
// as well. A byte is a comma (or zero) where its lane of the word less one borrows into the top
// bit; only the lowest such lane is taken, which no borrow from a lower lane can fake.
template <bool Terminated> const char* fastFieldEnd(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHigh = 0x8080808080808080ull;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t commas = word ^ (kOnes * ',');
            std::uint64_t hits = (commas - kOnes) & ~commas & kHigh;
            if constexpr (Terminated) hits |= (word - kOnes) & ~word & kHigh;
            if (hits) return p + (std::countr_zero(hits) >> 3);
            p += 8;
        }
    }
    while (p < end && *p != ',' && !(Terminated && *p == '\0'))
        ++p;
    return p;
}

// The sentence's fields by position, found by FieldEnd, its numbers read by Number. A field that
// ends at anything but a comma (the end of the text, or a zero byte) is the last.
template <double (*Number)(std::string_view), const char* (*FieldEnd)(const char*, const char*)>
TrackPoint decodeFields(std::string_view text) {
    TrackPoint p;
    double latitude = 0;
    double longitude = 0;
    const char* begin = text.data();
    const char* const end = begin + text.size();
    for (std::size_t index = 0; index <= 8; ++index) {
        const char* const comma = FieldEnd(begin, end);
        const std::string_view field(begin, std::size_t(comma - begin));
        if (!field.empty()) {
            switch (index) {
            case 0:
                p.isRmc = field.substr(0, 6) == "$GPRMC" ? 1 : 0;
                break;
            case 2:
                p.status = std::uint8_t(field[0]);
                break;
            case 3:
                latitude = coordinateMagnitude<Number>(field, 2);
                break;
            case 4:
                p.latHemisphere = std::uint8_t(field[0]);
                break;
            case 5:
                longitude = coordinateMagnitude<Number>(field, 3);
                break;
            case 6:
                p.lonHemisphere = std::uint8_t(field[0]);
                break;
            case 7:
                p.speedKnots = Number(field);
                break;
            case 8:
                p.course = Number(field);
                break;
            default:
                break;
            }
        }
        if (comma == end || *comma != ',') break;
        begin = comma + 1;
    }
    p.latitude = p.latHemisphere == 'S' ? -latitude : latitude;
    p.longitude = p.lonHemisphere == 'W' ? -longitude : longitude;
    return p;
}

} // namespace

std::uint32_t countRecords(const std::uint8_t* payload, std::size_t size) {
    return walkRecords(payload, size, [](const char*, std::size_t) {});
}

void decodeTrackInto(const std::uint8_t* payload, std::size_t size,
                     std::vector<TrackPoint>& points) {
    // The sentence is a terminated string: a zero byte ends it early.
    walkRecords(payload, size, [&](const char* text, std::size_t n) {
        points.push_back(
            decodeFields<fastDecimalPrefix, fastFieldEnd<true>>(std::string_view(text, n)));
    });
}

std::vector<TrackPoint> decodeTrack(const std::uint8_t* payload, std::size_t size) {
    std::vector<TrackPoint> points;
    points.reserve(countRecords(payload, size));
    decodeTrackInto(payload, size, points);
    return points;
}

std::vector<std::string_view> sentenceTexts(const std::uint8_t* payload, std::size_t size) {
    std::vector<std::string_view> texts;
    walkRecords(payload, size, [&](const char* text, std::size_t n) {
        const void* nul = std::memchr(text, 0, n);
        texts.emplace_back(text, nul ? std::size_t(static_cast<const char*>(nul) - text) : n);
    });
    return texts;
}

TrackPoint decodeSentence(std::string_view text) {
    return decodeFields<fastDecimalPrefix, fastFieldEnd<false>>(text);
}

TrackPoint decodeSentenceReference(std::string_view text) {
    return decodeFields<decimalPrefix, plainFieldEnd>(text);
}

int truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

int indexForPosition(double position, double duration, int frameCount) {
    if (!(duration > 0) || !(position > 0) || frameCount <= 0) return 0;
    return truncToInt(position / duration * double(frameCount));
}

int speedForDisplay(double speedKnots, int unitOfSpeed) {
    double speed = speedKnots * 1.852;
    if (unitOfSpeed == 1) speed *= 0.6213;
    return truncToInt(speed);
}

} // namespace kv
