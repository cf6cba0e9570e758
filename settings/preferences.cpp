// The viewer preferences on the registry store.
#include "settings/preferences.h"

#include "catalogue/trips.h"
#include "metadata/event_marks.h"
#include "platform/registry.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace kv {

namespace {
// The fallback stands in only for a value that cannot be read; text that is present is always
// parsed, even when it holds no number.
int readInt(const platform::RegistryKey& key, const char* name, int fallback) {
    const std::optional<std::string> text = key.readString(name);
    return text ? int(platform::leadingInteger(*text)) : fallback;
}
} // namespace

std::string rearOffsetText(double seconds) {
    char buffer[64];
    // Fixed format with precision 1 turns 1.26 into "1.3" and 2 into "2.0". No terminating zero is
    // written, so the string is built from the end pointer.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
    // Fixed format spells out every digit, so a number near 1e300 does not fit the 64 bytes and
    // ends here.
    if (ec != std::errc()) return "0.0";
    return std::string(buffer, end);
}

// Text after the number is ignored: " -1.5 s" skips the blank, takes the sign, reads 1.5 and
// returns -1.5.
double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars takes no sign of its own and reads no "inf" or "nan" without letters.
    if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return 0.0;
    double value = 0.0;
    // The fixed format reads no exponent, so "1e3" gives 1.
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                           std::chars_format::fixed);
    // A lone "." and a number too large for a double both fail here and give 0.
    if (ec != std::errc()) return 0.0;
    (void)end;
    return negative ? -value : value;
}

ViewerPreferences readPreferences() {
    const platform::RegistryKey key;
    ViewerPreferences p;
    if (const auto sync = key.readString(kRearCamSync)) p.rearCamSync = leadingNumber(*sync);
    // The fallbacks from here on repeat the defaults of ViewerPreferences, so change both
    // together. Numbers are kept as stored; the limit to 0-5 is applied in readLanguage only.
    p.languageId = readInt(key, kLanguageId, -1);
    p.unitOfSpeed = readInt(key, kUnitOfSpeed, 0);
    p.numberOfChannel = readInt(key, kNumberOfChannel, 2);
    p.oneChannelDisplay = readInt(key, kOneChannelDisplay, 0);
    return p;
}

bool writePreferences(const ViewerPreferences& p) {
    platform::RegistryKey key;
    // The offset is stored with one decimal, so 1.26 in the struct reads back as 1.3.
    return key.writeString(kRearCamSync, rearOffsetText(p.rearCamSync)) &&
           key.writeString(kLanguageId, std::to_string(p.languageId)) &&
           key.writeString(kUnitOfSpeed, std::to_string(p.unitOfSpeed)) &&
           key.writeString(kNumberOfChannel, std::to_string(p.numberOfChannel)) &&
           key.writeString(kOneChannelDisplay, std::to_string(p.oneChannelDisplay));
}

double readRearOffset() {
    const auto sync = platform::RegistryKey().readString(kRearCamSync);
    return sync ? leadingNumber(*sync) : 0.0;
}

double readEventThreshold() {
    const auto text = platform::RegistryKey().readString(kEventThreshold);
    const double g = text ? leadingNumber(*text) : 0.0;
    // Missing or unreadable text arrives as 0, so one test sends it, a stored zero and a negative
    // such as -0.3 to the default.
    return g > 0 && std::isfinite(g) ? g : kDefaultEventThresholdG;
}

double readTripGap() {
    const auto text = platform::RegistryKey().readString(kTripGap);
    const double seconds = text ? leadingNumber(*text) : 0.0;
    // A stored 0 therefore selects the default gap; it does not split trips at every break.
    return seconds > 0 && std::isfinite(seconds) ? seconds : kDefaultTripGapSeconds;
}

bool readPlaylistByTrip() {
    return readInt(platform::RegistryKey(), kPlaylistByTrip, 0) == 1;
}

bool writePlaylistByTrip(bool on) {
    return platform::RegistryKey().writeString(kPlaylistByTrip, on ? "1" : "0");
}

std::string readTimeZone() {
    return platform::RegistryKey().readString(kTimeZone).value_or(std::string());
}

bool writeTimeZone(const std::string& ianaName) {
    return platform::RegistryKey().writeString(kTimeZone, ianaName);
}

int readPasswordCheck() {
    return readInt(platform::RegistryKey(), kPasswordCheck, 0);
}

int readLanguage() {
    const auto text = platform::RegistryKey().readString(kLanguageId);
    if (!text) return -1;
    const long n = platform::leadingInteger(*text);
    // The range is tested before the narrowing to int, so a number too large for int cannot wrap
    // into 0-5.
    return n >= 0 && n <= 5 ? int(n) : -1;
}

} // namespace kv
