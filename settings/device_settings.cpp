// Reading and writing the camera's settings keys and its clock file.
#include "settings/device_settings.h"

#include "catalogue/data_dir.h"
#include "catalogue/ini.h"
#include "catalogue/text_codec.h"
#include "metadata/file_io.h"
#include "platform/language.h"

#include <cstdio>
#include <limits>

namespace kv {

// Skips leading blanks, takes one optional sign, then reads digits up to the first other
// character: " -12x" gives -12, and text with no digits gives 0.
int settingNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                               text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Checked after each digit, so the long long can't overflow however many digits follow;
        // out-of-range text ends at the nearest int limit.
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return int(negative ? -value : value);
}

// Stored 9 is slider position 0 and stored 0 to 7 are positions 1 to 8; 8, negatives and anything
// larger have no position.
std::optional<int> acceleratorPosition(int value) {
    if (value == 9) return 0;
    if (value >= 0 && value <= 7) return value + 1;
    return std::nullopt;
}

// Undoes acceleratorPosition for positions 0 to 8: 0 gives 9, 3 gives 2.
int acceleratorValue(int position) {
    return position <= 0 ? 9 : position - 1;
}

// A position outside a key's labelled range leaves the switch and is shown as the plain number.
// Accelerator labels show the stored value, so position 3 reads "2".
std::string sliderText(SettingKey key, int position) {
    switch (key) {
    case DrivingModeAccelerator:
        if (position == 0) return "OFF";
        if (position >= 1 && position <= 8) return std::to_string(position - 1);
        break;
    case SpeakerVolume:
    case MicVolume:
        if (position == 0) return "Mute";
        break;
    case PartitionTerritory:
        // Position 0 reads "10%" and position 8 "90%".
        if (position >= 0 && position <= 8) return std::to_string((position + 1) * 10) + "%";
        break;
    case AccTime:
        if (position == 0) return "OFF";
        if (position >= 1 && position <= 4) return std::to_string(position * 12) + " hours";
        break;
    default:
        break;
    }
    return std::to_string(position);
}

std::u16string timeZoneLine(int index, unsigned languageId) {
    const int offset = utcOffsetHours(index);
    std::string head = "UTC ";
    // Only the plus is added by hand, since to_string writes the minus itself; a zero offset shows
    // no number.
    if (offset > 0) head += '+';
    if (offset != 0) head += std::to_string(offset);
    head += ' ';
    return fromUtf8(head) + platform::loadWideString(unsigned(300 + index), languageId);
}

SettingValues readSettings(const DataDirStruct& catalogue) {
    SettingValues values{};
    for (int k = 0; k < SettingKeyCount; ++k)
        values[k] = settingNumber(catalogue.getSetting(kSettingKeys[k]));
    return values;
}

// AutoParking is written as 1 and LedSetting as 0 whatever `values` holds; the caller's array
// stays unchanged.
bool store(DataDirStruct& catalogue, const SettingValues& values) {
    for (int k = SettingKeyCount - 1; k >= 0; --k) {
        int v = values[k];
        if (k == AutoParking)
            v = 1;
        else if (k == LedSetting)
            v = 0;
        catalogue.setSetting(kSettingKeys[k], fromUtf8(std::to_string(v)));
    }
    return catalogue.saveSettings();
}

// tm counts years from 1900 and months from 0, hence the additions: 5 March 2024, 07:08:09 ends in
// 20240305070809.
std::string clockLine(const std::tm& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "RTC Time Setting=%4d%02d%02d%02d%02d%02d",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

std::string clockLineNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return clockLine(local);
}

// The name is appended directly, so `folder` must be empty or end in a slash, as folderOf returns
// it.
bool writeClockFile(const std::string& folder, const std::string& text) {
    return replaceFile(folder + kClockFileName, text);
}

// "a/b.ini" gives "a/"; a bare file name gives an empty folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

SaveOutcome saveDeviceSettings(DataDirStruct& catalogue, const SettingValues& values,
                               const std::string& clockText) {
    const bool saved = store(catalogue, values);
    if (catalogue.settingsPath().empty()) return SaveOutcome::NoSettingsFile;
    // The clock file is written even when saving the settings failed; if both fail, SettingsFailed
    // is reported.
    const bool clock = writeClockFile(folderOf(catalogue.settingsPath()), clockText);
    if (!saved) return SaveOutcome::SettingsFailed;
    return clock ? SaveOutcome::Saved : SaveOutcome::ClockFailed;
}

} // namespace kv
