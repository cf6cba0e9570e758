// The key-value text format: reading, lookups, edits and writing back.
#include "catalogue/ini.h"
#include "catalogue/text_codec.h"

#include "tests/catalogue/temp_folder.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using test::TempFolder;

std::u16string u16(const std::string& s) {
    return fromUtf8(s);
}

TEST(IniTrim, RemovesSetFromBothEnds) {
    EXPECT_EQ(ini::trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(ini::trim(" \t\r\n"), "");
    EXPECT_EQ(ini::trim("xxaxx", "x"), "a");
}

struct LineCase {
    const char* line;
    char commentChar;
    const char* key;
    const char* value;
};

TEST(IniParse, KeyLines) {
    const LineCase cases[] = {
        {"  Bit rate  =  3  ", ' ', "Bit rate", "3"},
        {"\tSharpness=2\t", ' ', "Sharpness", "2"},
        {"#Speaker Volume=2", '#', "Speaker Volume", "2"},
        {";  MIC Volume = 1", ';', "MIC Volume", "1"},
        {"a=b=c", ' ', "a", "b=c"},
        {"Empty=", ' ', "Empty", ""},
        // A '[' inside a value does not open a section: the key stays in its own section.
        {"Name=[front]", ' ', "Name", "[front]"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const IniRecords r = ini::parse(c.line);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].commentChar, c.commentChar);
        EXPECT_EQ(r[0].section, "");
        EXPECT_EQ(r[0].key, c.key);
        EXPECT_EQ(r[0].value, c.value);
        EXPECT_EQ(r[0].comments, "");
    }
}

TEST(IniParse, CommentsTravelWithTheNextRecordAndMixedLineEndsAreAccepted) {
    const IniRecords r =
        ini::parse("# first\r\n; second\n\n  \rA=1\rB=2\r\n# tail one\n# tail two");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].comments, "# first\n; second\n");
    EXPECT_EQ(r[0].key, "A");
    EXPECT_EQ(r[1].comments, "");
    EXPECT_EQ(r[1].key, "B");
    // Comment lines after the last record stay at the end of the file.
    EXPECT_EQ(r[2].key, "");
    EXPECT_EQ(r[2].comments, "# tail one\n# tail two\n");
    EXPECT_EQ(ini::serialize(r),
              "# first\r\n; second\r\nA=1\r\nB=2\r\n# tail one\r\n# tail two\r\n");
}

TEST(IniParse, SectionsAndOddLines) {
    const IniRecords r = ini::parse("A=1\n[Extra]\nB=2\nnot a key\n[Open\nD=4");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].section, "");
    EXPECT_EQ(r[1].section, "Extra");
    EXPECT_EQ(r[1].key, "");
    EXPECT_EQ(r[2].section, "Extra");
    EXPECT_EQ(r[3].key, "");         // a line that is neither yields an empty record
    EXPECT_EQ(r[4].section, "Open"); // no ']': the rest of the line is the name
    EXPECT_EQ(r[5].section, "Open");
    EXPECT_EQ(r[5].key, "D");
    EXPECT_EQ(ini::getValue("B", "Extra", r), "2");
    EXPECT_EQ(ini::getValue("B", "", r), "");
    // Section lines and empty records write nothing.
    EXPECT_EQ(ini::serialize(r), "A=1\r\nB=2\r\nD=4\r\n");
}

// Regression: a comment that mentions "[...]" used to open a section, so the keys after it
// left the unnamed section and a load-and-save of the settings file dropped them.
TEST(IniFile, CommentsWithBracketsKeepTheKeysAfterThem) {
    TempFolder dir;
    const std::string original = "; Recording [1080p] settings\r\n"
                                 "Bit rate=2\r\n"
                                 "#[Old]\r\n"
                                 "#Sharpness=1\r\n"
                                 "LDWS=1\r\n";
    const std::u16string path = u16(dir.write("default_r4.ini", original));
    const IniRecords r = ini::getSection("", path);
    ASSERT_EQ(r.size(), 4u); // header record + three keys
    EXPECT_EQ(r[1].comments, "; Recording [1080p] settings\n");
    EXPECT_EQ(r[2].comments, "#[Old]\n");
    EXPECT_EQ(r[2].commentChar, '#');
    EXPECT_EQ(ini::getValue("LDWS", "", r), "1");
    ASSERT_TRUE(ini::save(path, r));
    EXPECT_EQ(test::readFile(dir.str() + "/default_r4.ini"), original);
}

TEST(IniValues, GetValueIsExactAndIncludesCommentedOutKeys) {
    const IniRecords r = ini::parse("#Speaker Volume=2\nSpeaker Volume=3\nLDWS=1\n");
    EXPECT_EQ(ini::getValue("Speaker Volume", "", r), "2"); // the first match wins
    EXPECT_EQ(ini::getValue("ldws", "", r), "");
    EXPECT_EQ(ini::getValue("LDWS ", "", r), "");
    EXPECT_EQ(ini::getValue("Missing", "", r), "");
}

TEST(IniValues, SetValueReplacesInsertsAfterFirstRecordOrAppends) {
    IniRecords r = ini::parse("# about A\n#A=1\nB=2\n");
    ini::setValue("A", "5", "", r);
    EXPECT_EQ(r[0].commentChar, '#'); // replacing keeps the comment character and comments
    EXPECT_EQ(r[0].comments, "# about A\n");
    ini::setValue("New", "7", "", r);
    EXPECT_EQ(r[1].key, "New"); // right after the section's first record
    ini::setValue("K", "v", "Other", r);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[3].section, "Other");
    EXPECT_EQ(r[3].key, "");
    EXPECT_EQ(r[4].key, "K");
    EXPECT_EQ(ini::serialize(r), "# about A\r\n#A=5\r\nNew=7\r\nB=2\r\nK=v\r\n");
}

TEST(IniFile, RoundTripKeepsCommentsOrderAndCommentedOutKeys) {
    TempFolder dir;
    const std::string original = "; camera settings\r\n"
                                 "LDWS=1\r\n"
                                 "# volume\r\n"
                                 "# (0 mutes)\r\n"
                                 "#Speaker Volume=2\r\n"
                                 "Bit rate=0\r\n"
                                 "Time zone=21\r\n"
                                 "; end of settings\r\n";
    const std::u16string path = u16(dir.write("default_r4.ini", original));
    IniRecords r = ini::getSection("", path);
    ASSERT_EQ(r.size(), 6u); // header record + four keys + the closing comment
    EXPECT_EQ(r[0].key, "");
    EXPECT_EQ(ini::getValue("Speaker Volume", "", r), "2");
    ASSERT_TRUE(ini::save(path, r));
    EXPECT_EQ(test::readFile(dir.str() + "/default_r4.ini"), original);

    ini::setValue("Bit rate", "2", "", r);
    ini::setValue("PIP Mode", "1", "", r); // not in the file: becomes the first line
    ASSERT_TRUE(ini::save(path, r));
    EXPECT_EQ(test::readFile(dir.str() + "/default_r4.ini"),
              "PIP Mode=1\r\n; camera settings\r\nLDWS=1\r\n# volume\r\n# (0 mutes)\r\n#Speaker "
              "Volume=2\r\n"
              "Bit rate=2\r\nTime zone=21\r\n; end of settings\r\n");
}

TEST(IniFile, GetSectionOfTheUnnamedSectionStopsAtAHeader) {
    TempFolder dir;
    const std::u16string path = u16(dir.write("s.ini", "A=1\nB=2\n[Later]\nC=3\n"));
    const IniRecords r = ini::getSection("", path);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].key, "A");
    EXPECT_EQ(r[2].key, "B");
    ASSERT_TRUE(ini::save(path, r));
    EXPECT_EQ(test::readFile(dir.str() + "/s.ini"), "A=1\r\nB=2\r\n");
}

TEST(IniFile, UnreadableAndUnwritableFiles) {
    TempFolder dir;
    IniRecords r = ini::parse("Keep=1");
    EXPECT_FALSE(ini::load(u16(dir.str() + "/missing.ini"), r));
    ASSERT_EQ(r.size(), 1u); // untouched
    EXPECT_TRUE(ini::getSection("", u16(dir.str() + "/missing.ini")).empty());
    EXPECT_FALSE(ini::save(u16(dir.str() + "/no/such/folder/x.ini"), r));
    EXPECT_FALSE(ini::save(u16(dir.str()), r)); // a folder
}

TEST(TextCodec, Utf8RoundTripAndInvalidBytes) {
    const std::u16string text = u"Time zone 서울 \U0001F697";
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
    EXPECT_EQ(fromUtf8("a\xFF"
                       "b\xE2\x82"),
              u"a\uFFFDb\uFFFD");
    EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx"); // a lone surrogate
}

TEST(TextCodec, LegacyCodesetsUseTheDefaultCharacterForWhatTheyCannotHold) {
    EXPECT_EQ(toCodeset(u"caf\u00E9 \uC11C", "ISO-8859-1"), "caf\xE9 ?");
    EXPECT_EQ(fromCodeset("caf\xE9", "ISO-8859-1"), u"caf\u00E9");
    EXPECT_EQ(toCodeset(u"\uC11C\uC6B8", "EUC-KR"), "\xBC\xAD\xBF\xEF");
    EXPECT_EQ(fromCodeset("\xBC\xAD\xBF\xEF", "EUC-KR"), u"\uC11C\uC6B8");
    EXPECT_EQ(fromCodeset("\xFF", "EUC-KR"), u"\uFFFD");
}

} // namespace
} // namespace kv
