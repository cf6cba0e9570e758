// The camera's settings file keys and the clock file, on the catalogue's settings document.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

class DataDirStruct;

// The settings keys, in the order a file written from scratch lists them.
enum SettingKey : int {
    DrivingModeAccelerator, // 0-7 sensitivity, 9 off
    AutoParking,            // always written as 1
    ParkingAccelerator,     // 0-2
    ParkingMotion,          // 0-2
    NightBright,            // 0-4
    SpeakerVolume,          // 0-4, 0 mute
    LedSetting,             // always written as 0
    BitRate,                // 0-2
    Sharpness,              // 0-4
    DrivingModeFrame,       // as read; the panel sets only 0
    ParkingModeFrame,       // as read; the panel sets only 0
    MicVolume,              // 0-3, 0 mute
    GpsSpeedDisplay,        // 0-1
    Reverse,                // 0-2
    Language,               // as read; the panel sets only 1
    MemoryPartition,        // 0-1
    PartitionTerritory,     // 0-8: 10 % .. 90 %
    TimeZone,               // 0-24: UTC offset in hours + 12
    AccTime,                // 0-4: off, 12, 24, 36, 48 hours
    CutOffVol,              // as read, written back unchanged
    DpcType,                // 0-3
    DpcSet,                 // 0-2
    GpsOnParkingMode,       // 0-1
    ScreenSaverTime,        // 0-2
    PipMode,                // 0-1
    Ldws,                   // 0-1
    SettingKeyCount
};

// The key text of each SettingKey, exactly as the camera spells it.
inline constexpr std::array<const char16_t*, SettingKeyCount> kSettingKeys = {
    u"Driving Mode Accelerator",
    u"Auto Parking",
    u"Parking Accelerator",
    u"Parking Motion",
    u"Night Bright",
    u"Speaker Volume",
    u"LED Setting",
    u"Bit rate",
    u"Sharpness",
    u"Driving Mode Frame",
    u"Parking Mode Frame",
    u"MIC Volume",
    u"GPS Speed Display",
    u"Reverse",
    u"Language",
    u"Memory Partition",
    u"Partition Territory",
    u"Time zone",
    u"ACC Time",
    u"CUT OFF VOL",
    u"DPC type",
    u"DPC SET",
    u"GPS On Parking Mode",
    u"Screen Saver Time",
    u"PIP Mode",
    u"LDWS"};

// One value per key. Values outside a key's range are kept as they are.
using SettingValues = std::array<int, SettingKeyCount>;

inline constexpr const char* kClockFileName = "RTC_time.ini";

// The "Driving Mode Accelerator" slider: position 0 is value 9 ("OFF"), position p (1-8) is
// value p - 1. A value the slider cannot show has no position.
std::optional<int> acceleratorPosition(int value);
int acceleratorValue(int position);

// The text beside a slider for its position: "OFF"/"0".."7" for "Driving Mode Accelerator",
// "Mute" or the number for the two volumes, "10%".."90%" for "Partition Territory", "OFF" or
// "12 hours".."48 hours" for "ACC Time", the number for the other sliders. Positions outside
// a slider's range give the number.
std::string sliderText(SettingKey key, int position);

// Hours from UTC of a "Time zone" value (0-24; 12 is UTC).
inline int utcOffsetHours(int timeZone) {
    return timeZone - 12;
}
// Line i (0-24) of the time-zone list: "UTC ", "+" for positive offsets, the offset (nothing
// for UTC itself), a blank and the zone's place names (language text 300 + i).
std::u16string timeZoneLine(int index, unsigned languageId);

// The leading decimal number of a text (blanks and a sign allowed before it); 0 otherwise.
int settingNumber(std::u16string_view text);

// Every key's value from the catalogue's settings document (0 for a missing key).
SettingValues readSettings(const DataDirStruct& catalogue);

// Writes all keys with setSetting, "LDWS" first and "Driving Mode Accelerator" last, so keys
// new to the document end up in table order; "Auto Parking" is written as 1 and "LED Setting"
// as 0. Then saveSettings; answers its result (false also when there is no settings path).
bool store(DataDirStruct& catalogue, const SettingValues& values);

// "RTC Time Setting=YYYYMMDDhhmmss" for a local time.
std::string clockLine(const std::tm& localTime);
// The clock line for the current local time.
std::string clockLineNow();

// Writes text, without line end, as folder + "RTC_time.ini" (folder ends in '/'), replacing the
// file whole or not at all; false when it cannot be written.
bool writeClockFile(const std::string& folder, const std::string& text);

// The folder of a file path, up to and including the last '/'; "" when it has none.
std::string folderOf(const std::string& path);

// What a save of the settings panel came to.
enum class SaveOutcome {
    Saved,          // the settings file and the clock file beside it were written
    NoSettingsFile, // no settings file is open: nothing was written
    SettingsFailed, // the settings file could not be written (it is as it was before)
    ClockFailed,    // the settings were written, the clock file was not
};

// The save of the settings panel: store(values), then the clock file beside the settings
// file. Nothing is written without a settings path.
SaveOutcome saveDeviceSettings(DataDirStruct& catalogue, const SettingValues& values,
                               const std::string& clockText);

} // namespace kv
