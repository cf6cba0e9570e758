// The camera's settings keys written through the catalogue's document, and the clock file.
#include "settings/device_settings.h"

#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#include "platform/language.h"

#include "tests/catalogue/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

namespace kv {
namespace {

using test::TempFolder;

// The remainder by 5 gives neighbouring keys different values, so values stored under the wrong
// key are noticed. The two keys that are always written as fixed numbers get 7, a value that could
// not be mistaken for the 1 or 0 expected in the file.
SettingValues sampleValues() {
    SettingValues v{};
    for (int k = 0; k < SettingKeyCount; ++k)
        v[k] = k % 5;
    v[DrivingModeAccelerator] = 9; // "OFF"
    v[TimeZone] = 21;
    v[AutoParking] = 7; // always written as 1
    v[LedSetting] = 7;  // always written as 0
    return v;
}

// Leading blanks and one sign are accepted, and reading stops at the first character that is not a
// digit, so "  -3x" gives -3. A sign must touch its digits: "- 4" gives 0. A number too large for
// an int stops at the largest int instead of wrapping.
TEST(SettingNumber, LeadingNumberOrZero) {
    const std::pair<const char16_t*, int> cases[] = {
        {u"12", 12}, {u"  -3x", -3}, {u"+7", 7},  {u"9 ", 9},
        {u"abc", 0}, {u"", 0},       {u"- 4", 0}, {u"99999999999", 2147483647},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(settingNumber(text), value) << toUtf8(text);
}

TEST(DeviceSettings, WrittenFromScratchInTableOrder) {
    TempFolder dir;
    DataDirStruct catalogue;
    catalogue.loadSettings(dir.str() + "/default_r4.ini"); // missing: an empty document
    EXPECT_EQ(readSettings(catalogue), SettingValues{});

    const SettingValues values = sampleValues();
    // The path given to loadSettings is remembered although no file was there, and store() creates
    // the file at that path.
    ASSERT_TRUE(store(catalogue, values));
    std::string expected;
    for (int k = 0; k < SettingKeyCount; ++k) {
        // Mirrors the two fixed keys; the other keys must appear with the value passed in.
        const int v = k == AutoParking ? 1 : k == LedSetting ? 0 : values[k];
        expected += toUtf8(kSettingKeys[k]) + "=" + std::to_string(v) + "\r\n";
    }
    EXPECT_EQ(test::readFile(dir.str() + "/default_r4.ini"), expected);

    // Read back through a fresh document: the values survive, the two fixed keys are fixed.
    DataDirStruct again;
    again.loadSettings(dir.str() + "/default_r4.ini");
    // Reading through a second document shows what reached the disk, not what the first document
    // still holds in memory.
    SettingValues read = readSettings(again);
    EXPECT_EQ(read[DrivingModeAccelerator], 9);
    EXPECT_EQ(read[TimeZone], 21);
    EXPECT_EQ(read[AutoParking], 1);
    EXPECT_EQ(read[LedSetting], 0);
}

TEST(DeviceSettings, ExistingFileKeepsItsOrderCommentsAndOddValues) {
    TempFolder dir;
    // The lines cover a comment, a value out of range, a value that is not a number, an unknown
    // key and a key that is commented out. Most known keys are missing, so the save has to add
    // them.
    const std::string path = dir.write("default_r4.ini", "# written by the camera\r\n"
                                                         "Time zone=12\r\n"
                                                         "PIP Mode=5\r\n"
                                                         "CUT OFF VOL=118\r\n"
                                                         "Bit rate=fast\r\n"
                                                         "Custom=keep me\r\n"
                                                         "#Speaker Volume=3\r\n");
    DataDirStruct catalogue;
    catalogue.loadSettings(path);
    SettingValues values = readSettings(catalogue);
    EXPECT_EQ(values[PipMode], 5); // outside the range: carried through
    EXPECT_EQ(values[CutOffVol], 118);
    EXPECT_EQ(values[BitRate], 0); // not a number
    // The commented line still supplies the value when no active line exists.
    EXPECT_EQ(values[SpeakerVolume], 3);
    values[TimeZone] = 0;
    ASSERT_TRUE(store(catalogue, values));

    const std::string text = test::readFile(path);
    // Keys new to the file come first, in table order; the file's own lines follow unchanged.
    EXPECT_EQ(text.rfind("Driving Mode Accelerator=0\r\nAuto Parking=1\r\n", 0), 0u) << text;
    // Saving writes the values as they were read, so "fast", read as 0, becomes 0. The unknown key
    // and both lines starting with # stay as they were, and the active "Speaker Volume" line is
    // added behind its commented twin.
    const std::string tail = "LDWS=0\r\n"
                             "# written by the camera\r\n"
                             "Time zone=0\r\n"
                             "PIP Mode=5\r\n"
                             "CUT OFF VOL=118\r\n"
                             "Bit rate=0\r\n"
                             "Custom=keep me\r\n"
                             "#Speaker Volume=3\r\n"
                             "Speaker Volume=3\r\n"; // an active line the camera reads
    // Without this check a shorter text would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(DeviceSettings, WithoutAPathNothingIsWritten) {
    TempFolder dir;
    DataDirStruct catalogue;
    // No loadSettings call comes first, so the document has no path to write to.
    EXPECT_EQ(saveDeviceSettings(catalogue, sampleValues(), "RTC Time Setting=20260105093007"),
              SaveOutcome::NoSettingsFile);
    EXPECT_EQ(catalogue.getSetting(u"Time zone"), u"21"); // the document did change
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DeviceSettings, SaveWritesTheClockFileBesideTheSettingsFile) {
    TempFolder dir;
    const std::string path = dir.write("exports/mine.txt", "LDWS=1\r\n");
    DataDirStruct catalogue;
    catalogue.loadSettings(path);
    ASSERT_EQ(saveDeviceSettings(catalogue, sampleValues(), "RTC Time Setting=20260105093007"),
              SaveOutcome::Saved);
    EXPECT_NE(test::readFile(path).find("Time zone=21\r\n"), std::string::npos);
    EXPECT_EQ(test::readFile(dir.str() + "/exports/RTC_time.ini"),
              "RTC Time Setting=20260105093007");

    // A removed card: the save fails and says so.
    std::filesystem::remove_all(dir.path() / "exports");
    // With the folder gone neither file can be written, and the result names the settings failure.
    EXPECT_EQ(saveDeviceSettings(catalogue, sampleValues(), "RTC Time Setting=20260105093007"),
              SaveOutcome::SettingsFailed);
    // The folder is passed with its closing slash, the form that folderOf() returns.
    EXPECT_FALSE(writeClockFile(dir.str() + "/exports/", "x"));

    // The settings go through but the clock file cannot be replaced (a folder stands there).
    const std::string again = dir.write("card/default_r4.ini", "LDWS=1\r\n");
    // A folder with the clock file's name blocks just that file, which separates this outcome from
    // a failed settings save.
    std::filesystem::create_directory(dir.path() / "card" / "RTC_time.ini");
    catalogue.loadSettings(again);
    EXPECT_EQ(saveDeviceSettings(catalogue, sampleValues(), "RTC Time Setting=20260105093007"),
              SaveOutcome::ClockFailed);
}

// The slider has OFF at its left end, but the file stores OFF as 9. So position 0 stands for 9 and
// position p for p - 1: value 7 sits at position 8. Value 8 has no position, and the caller gets
// an empty optional.
TEST(SettingControls, AcceleratorPositionsAndSliderTexts) {
    EXPECT_EQ(acceleratorPosition(9), 0);
    EXPECT_EQ(acceleratorPosition(0), 1);
    EXPECT_EQ(acceleratorPosition(7), 8);
    EXPECT_EQ(acceleratorPosition(8), std::nullopt);
    EXPECT_EQ(acceleratorValue(0), 9); // the left end saves as 9
    EXPECT_EQ(acceleratorValue(1), 0);
    EXPECT_EQ(acceleratorValue(8), 7);

    // Positions, not stored values, are passed in, which is why the accelerator's position 1 reads
    // "0". The partition text goes from 10% at position 0 to 90% at position 8.
    const std::tuple<SettingKey, int, const char*> cases[] = {
        {DrivingModeAccelerator, 0, "OFF"},
        {DrivingModeAccelerator, 1, "0"},
        {DrivingModeAccelerator, 8, "7"},
        {SpeakerVolume, 0, "Mute"},
        {SpeakerVolume, 4, "4"},
        {MicVolume, 0, "Mute"},
        {PartitionTerritory, 0, "10%"},
        {PartitionTerritory, 8, "90%"},
        {AccTime, 0, "OFF"},
        {AccTime, 1, "12 hours"},
        {AccTime, 4, "48 hours"},
        {Sharpness, 0, "0"},
        {NightBright, 3, "3"},
    };
    for (const auto& [key, position, text] : cases)
        EXPECT_EQ(sliderText(key, position), text) << toUtf8(kSettingKeys[key]) << " " << position;
}

TEST(SettingControls, TimeZoneLines) {
    const char* bin = std::getenv("KV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // The lines come from the language library, so it has to be loaded before the first lookup.
    ASSERT_EQ(platform::loadLanguageLibrary(std::string(bin) + "/" + platform::kLanguageFileName),
              platform::LanguageLoad::Loaded);
    // The index is the offset from UTC plus 12: 12 is UTC itself, 21 is +9 and 0 is -12. 1033 and
    // 1042 are the Windows language numbers for US English and Korean.
    EXPECT_EQ(timeZoneLine(12, 1033), u"UTC  London, Lisbon, Casablanca");
    EXPECT_EQ(timeZoneLine(21, 1033), u"UTC +9 Seoul, Tokyo");
    EXPECT_EQ(timeZoneLine(0, 1033), u"UTC -12 International Date Line West");
    EXPECT_EQ(timeZoneLine(21, 1042), u"UTC +9 서울, 도쿄");
}

TEST(ClockFile, LineHoldsFourteenDigits) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so month 0 is January and must be printed
    // as 01. The other one-digit parts check the padding with zeros.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 3;
    t.tm_sec = 7;
    EXPECT_EQ(clockLine(t), "RTC Time Setting=20260105090307");
    const std::string now = clockLineNow();
    // "RTC Time Setting=" has 17 characters and the digits are 14, which makes 31. The search for
    // anything but digits therefore starts at 17.
    ASSERT_EQ(now.size(), 31u);
    EXPECT_EQ(now.find_first_not_of("0123456789", 17), std::string::npos);
    // The closing slash stays, so a file name can be appended directly; a bare name gives an empty
    // folder.
    EXPECT_EQ(folderOf("/media/card/default_r4.ini"), "/media/card/");
    EXPECT_EQ(folderOf("default_r4.ini"), "");
}

} // namespace
} // namespace kv
