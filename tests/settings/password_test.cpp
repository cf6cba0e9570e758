// The password store: hashed form, the earlier inverted form, and the vehicle number.
#include "settings/password.h"

#include "catalogue/text_codec.h"
#include "platform/registry.h"
#include "tests/settings/private_registry.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Pins down how the password store writes and reads credentials, going through a private registry
// so that each store test starts empty. Credentials go out through storeCredentials and come back
// through loadCredentials, and the tests also look at the raw registry values between the two.
// Both password forms must answer matches alike, while only the hashed form may be written. The
// vehicle number stays in the inverted form, which carries its own terminator and a separately
// stored length.
TEST(InvertedForm, EncodesWithTheTerminatorAndDecodesOverItsLength) {
    // 'A' is 0x41 and inverts to 0xBE; the terminating zero inverts to 0xFF, so one character
    // takes two bytes.
    EXPECT_EQ(invertedForm("A"), std::string("\xBE\xFF", 2));
    EXPECT_EQ(fromInvertedForm(invertedForm("12GA3456"), 9), "12GA3456");
    EXPECT_EQ(fromInvertedForm(invertedForm("12GA3456"), 3), "12G"); // its own length only
    EXPECT_EQ(fromInvertedForm(invertedForm("ab"), 50), "ab");       // stops at the terminator
}

TEST(PasswordStore, StoredOnlyAsAHashAndReadBack) {
    test::PrivateRegistry registry;
    EXPECT_FALSE(loadCredentials().hasPassword());

    const std::u16string longPassword(300, u'p');
    Credentials c;
    ASSERT_TRUE(storeCredentials(c, longPassword + u"\uC11C", u"7"));
    const Credentials back = loadCredentials();
    EXPECT_EQ(back.vehicleNumber, u"7"); // one character
    EXPECT_TRUE(isHashedForm(back.storedPassword));
    EXPECT_EQ(back.storedLength, back.storedPassword.size());
    EXPECT_EQ(back.storedPassword.find("ppp"), std::string::npos);
    EXPECT_TRUE(back.matches(longPassword + u"\uC11C"));
    // Lacks only the final Hangul character, so a match here would mean long input is being cut
    // off.
    EXPECT_FALSE(back.matches(longPassword));
    EXPECT_FALSE(back.matches(u""));

    platform::RegistryKey key;
    // Three bytes are stored, the inverted '7', the inverted terminator and a plain zero, but the
    // length counts just the first two.
    EXPECT_EQ(key.readBytes(kCarRegNo), invertedForm("7") + '\0');
    EXPECT_EQ(key.readString(kCarRegNoLength), "2");

    // The same password hashes differently each time (a fresh salt).
    Credentials other;
    ASSERT_TRUE(storeCredentials(other, longPassword + u"\uC11C", u"7"));
    EXPECT_NE(other.storedPassword, back.storedPassword);
}

TEST(PasswordStore, TheEarlierInvertedFormIsAcceptedAndReplacedOnTheNextStore) {
    test::PrivateRegistry registry;
    registry.storeEarlierForm("secret", "34NA");

    Credentials c = loadCredentials();
    EXPECT_FALSE(isHashedForm(c.storedPassword));
    EXPECT_TRUE(c.matches(u"secret"));
    EXPECT_FALSE(c.matches(u"secre"));
    EXPECT_FALSE(c.matches(u"Secret"));
    EXPECT_EQ(c.vehicleNumber, u"34NA");

    ASSERT_TRUE(storeCredentials(c, u"secret", c.vehicleNumber));
    const Credentials back = loadCredentials();
    EXPECT_TRUE(isHashedForm(back.storedPassword));
    EXPECT_TRUE(back.matches(u"secret"));
}

TEST(PasswordStore, MissingLengthsReadAsEmptyAndAFailedWriteAnswersFalse) {
    test::PrivateRegistry registry;
    platform::RegistryKey key;
    // Neither value gets its length written, so both must read as absent although their bytes are
    // there.
    key.writeBytes(kCarRegNo, invertedForm("34NA") + '\0');
    key.writeString(kUserPassword, "$argon2id$broken");
    const Credentials c = loadCredentials();
    EXPECT_EQ(c.vehicleNumber, u"");
    EXPECT_FALSE(c.hasPassword());
    EXPECT_FALSE(c.matches(u""));

    registry.breakWrites();
    Credentials kept;
    EXPECT_FALSE(storeCredentials(kept, u"pw", u"12"));
    EXPECT_TRUE(kept.matches(u"pw")); // stays in memory for the run
    EXPECT_EQ(kept.vehicleNumber, u"12");
    registry.restoreWrites();
}

} // namespace
} // namespace kv
