// The viewer's own preferences in the registry store: rear-channel offset, language, unit of
// speed, channels shown and the one-channel layout.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Registry value names, under platform::kConfKey.
inline constexpr const char* kRearCamSync = "RearCamSync";
inline constexpr const char* kLanguageId = "LanguageID";
inline constexpr const char* kUnitOfSpeed = "UnitOfSpeed";
inline constexpr const char* kNumberOfChannel = "NumberOfChannel";
inline constexpr const char* kOneChannelDisplay = "1ChannelDisplay";

// The message shown when a registry value cannot be written.
inline constexpr const char* kRegistryWriteError = "Err OnRegWriteString";

struct ViewerPreferences {
    double rearCamSync = 0.0;  // seconds added to the rear channel's playback
    int languageId = -1;       // 0 Korean .. 5 Spanish; -1 none (English is used)
    int unitOfSpeed = 0;       // 0 km/h, 1 mph
    int numberOfChannel = 2;   // 1 or 2 channels played
    int oneChannelDisplay = 0; // 0 or 1: the layout of the one-channel display
    bool operator==(const ViewerPreferences&) const = default;
};

// The five values, each its default when missing (or when the store cannot be read).
ViewerPreferences readPreferences();
// Writes the five values in the order of the struct. Stops at the first value that cannot be
// written and answers false; the values before it stay written.
bool writePreferences(const ViewerPreferences& preferences);

// The password check: a value above 0 asks for the password at start-up and offers the
// password button. Off (0) when missing.
inline constexpr const char* kPasswordCheck = "PasswordCheck";
int readPasswordCheck();

// The event marks' threshold in g (a change of the acceleration between two samples); the
// metadata's default when missing, not a number or not above 0.
inline constexpr const char* kEventThreshold = "EventThreshold";
double readEventThreshold();

// The longest break in seconds between one recording's end and the next one's start inside a
// trip; the catalogue's default when missing, not a number or not above 0.
inline constexpr const char* kTripGap = "TripGap";
double readTripGap();

// Whether the playlist shows its rows under trip headers: "1" yes; anything else or missing no.
inline constexpr const char* kPlaylistByTrip = "PlaylistByTrip";
bool readPlaylistByTrip();
bool writePlaylistByTrip(bool on);

// The time zone GPS times are shown in: an IANA name ("Europe/Paris"); empty, or missing, for
// the system's.
inline constexpr const char* kTimeZone = "TimeZone";
std::string readTimeZone();
bool writeTimeZone(const std::string& ianaName);

// RearCamSync as a number, 0 when missing.
double readRearOffset();
// LanguageID: 0-5, or -1 when missing or outside that range.
int readLanguage();

// RearCamSync's text: one decimal ("%.1f"), the same whatever the user's locale.
std::string rearOffsetText(double seconds);
// The leading decimal number of a text (blanks and a sign before it allowed); 0 otherwise.
double leadingNumber(std::string_view text);

} // namespace kv
