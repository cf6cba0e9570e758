// The viewer preferences: defaults, round trips, odd values and a store that cannot be written.
#include "settings/preferences.h"

#include "catalogue/trips.h"
#include "metadata/event_marks.h"
#include "platform/registry.h"
#include "tests/settings/private_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace kv {
namespace {

// Checks that viewer preferences survive the trip through their text form in the registry and that
// bad text falls back to usable values. writePreferences stores all five values as strings;
// readPreferences returns them together, while readLanguage and readRearOffset fetch one each.
// Some tests write raw text through a RegistryKey to feed the readers values the writer would not
// produce. Each test that touches the store has its own private registry.
TEST(Preferences, AnEmptyStoreGivesTheDefaultsAndTheFirstWriteCreatesAllFive) {
    test::PrivateRegistry registry;
    EXPECT_EQ(readPreferences(), ViewerPreferences{});
    EXPECT_EQ(readLanguage(), -1);
    EXPECT_EQ(readRearOffset(), 0.0);
    // Reading alone must not create the store; the file may appear only with the first write.
    EXPECT_FALSE(std::filesystem::exists(registry.file()));

    ASSERT_TRUE(writePreferences(ViewerPreferences{}));
    platform::RegistryKey key;
    EXPECT_EQ(key.readString(kRearCamSync), "0.0");
    EXPECT_EQ(key.readString(kLanguageId), "-1");
    EXPECT_EQ(key.readString(kUnitOfSpeed), "0");
    EXPECT_EQ(key.readString(kNumberOfChannel), "2");
    EXPECT_EQ(key.readString(kOneChannelDisplay), "0");
}

TEST(Preferences, RoundTripsAndOddValues) {
    test::PrivateRegistry registry;
    const ViewerPreferences mine{.rearCamSync = -0.3,
                                 .languageId = 4,
                                 .unitOfSpeed = 1,
                                 .numberOfChannel = 1,
                                 .oneChannelDisplay = 1};
    ASSERT_TRUE(writePreferences(mine));
    EXPECT_EQ(platform::RegistryKey().readString(kRearCamSync), "-0.3"); // minus sign kept
    const ViewerPreferences back = readPreferences();
    EXPECT_NEAR(back.rearCamSync, -0.3, 1e-12);
    EXPECT_EQ(back.languageId, 4);
    EXPECT_EQ(back.unitOfSpeed, 1);
    EXPECT_EQ(back.numberOfChannel, 1);
    EXPECT_EQ(back.oneChannelDisplay, 1);
    EXPECT_EQ(readLanguage(), 4);

    platform::RegistryKey key;
    // A number outside the accepted range, such as 9, falls back to -1, whereas text without a
    // number becomes 0, itself a valid language.
    const std::pair<const char*, int> languages[] = {
        {"9", -1}, {"-1", -1}, {"5", 5}, {"0x", 0}, {"abc", 0}}; // no number reads as 0
    for (const auto& [text, expected] : languages) {
        key.writeString(kLanguageId, text);
        EXPECT_EQ(readLanguage(), expected) << text;
    }
    key.writeString(kRearCamSync, " 1.25s");
    EXPECT_EQ(readRearOffset(), 1.25); // the leading number
    key.writeString(kRearCamSync, "late");
    EXPECT_EQ(readRearOffset(), 0.0);
}

// The event marks' threshold and the trips' longest gap: a figure above 0 the user set, else
// the default (the cameras' middle trigger; the few seconds a running camera loses between files).
TEST(Preferences, EventThresholdAndTripGapFallBackToTheirDefaults) {
    const struct {
        const char* name;
        double (*read)();
        double fallback;
    } preferences[] = {{kEventThreshold, readEventThreshold, kDefaultEventThresholdG},
                       {kTripGap, readTripGap, kDefaultTripGapSeconds}};
    for (const auto& p : preferences) {
        test::PrivateRegistry registry;
        EXPECT_EQ(p.read(), p.fallback) << p.name;
        const std::pair<const char*, double> cases[] = {
            {"0.8", 0.8},        {"2.5 g", 2.5},      {"0", p.fallback},     {"-1", p.fallback},
            {"nan", p.fallback}, {"inf", p.fallback}, {"strong", p.fallback}};
        for (const auto& [text, value] : cases) {
            ASSERT_TRUE(platform::RegistryKey().writeString(p.name, text));
            EXPECT_EQ(p.read(), value) << p.name << " " << text;
        }
    }
}

TEST(Preferences, NumberTexts) {
    EXPECT_EQ(rearOffsetText(-0.3), "-0.3");
    EXPECT_EQ(rearOffsetText(0.0), "0.0");
    // 2.25 is exact in binary, so this is a true tie and goes to the even digit 2.
    EXPECT_EQ(rearOffsetText(2.25), "2.2"); // round half to even, as printf does
    EXPECT_EQ(leadingNumber("+.5x"), 0.5);
    // A space after the sign ends the number before any digit, and "inf" is not taken as infinity.
    EXPECT_EQ(leadingNumber("- 1"), 0.0);
    EXPECT_EQ(leadingNumber("inf"), 0.0);
}

TEST(Preferences, AFailedWriteAnswersFalse) {
    test::PrivateRegistry registry;
    registry.breakWrites();
    EXPECT_FALSE(writePreferences(ViewerPreferences{}));
    registry.restoreWrites();
}

} // namespace
} // namespace kv
