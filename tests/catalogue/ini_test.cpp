// The key-value text format: reading, lookups, edits and writing back.
#include "catalogue/ini.h"
#include "catalogue/text_codec.h"

#include "tests/catalogue/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kv {
namespace {

using test::TempFolder;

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
    // Section lines and odd lines are written back where they stood.
    EXPECT_EQ(ini::serialize(r), "A=1\r\n[Extra]\r\nB=2\r\nnot a key\r\n[Open\r\nD=4\r\n");
}

// Regression (found by fuzzing): a section line without its ']' but with an '=' was also read as
// a key, so every save wrote the line once more.
TEST(IniParse, AnUnclosedSectionLineWithAnEqualsSignIsWrittenOnce) {
    const std::string text = "[Open=3 ; loud\r\nB=2\r\n";
    const IniRecords r = ini::parse(text);
    EXPECT_EQ(ini::getValue("[Open", "Open=3 ; loud", r), "");
    EXPECT_EQ(ini::serialize(r), text);
    EXPECT_EQ(ini::serialize(ini::parse(ini::serialize(r))), text);
}

// Every field of every record, one line each, so that two readings compare as text.
std::string describe(const IniRecords& records) {
    std::string out;
    for (const IniRecord& r : records)
        out += "{" + r.comments + "|" + std::string(1, r.commentChar) + "|" + r.section + "|" +
               r.key + "|" + r.value + "|" + r.line + "}\n";
    return out;
}

// Regression (found by fuzzing): what a save wrote of these lines was read back as other
// records. A key behind a section line's ']' was one record with the section line, yet written
// on a line of its own; a second section name or a comment character behind the ']' became a
// section or a commented-out key of its own; an '=' behind it was dropped; a commented-out line
// with no key wrote nothing, so its comments moved on and a byte-order mark on the next line
// became the file's first bytes and was then taken for the file's mark.
TEST(IniParse, WhatASaveWritesReadsBackAsTheSameRecords) {
    struct Case {
        const char* text;
        const char* saved; // nullptr: written back as it stood
        const char* keys;  // section/key=value of each keyed record, '#' in front if commented out
    };
    const Case cases[] = {
        {"[Inline]Mode=2\r\n", "[Inline]\r\nMode=2\r\n", "Inline/Mode=2;"},
        {"[Inline]  ;x = 1\r\nA=1\r\n", nullptr, "Inline/A=1;"},
        {"[a][b]=1\r\n", nullptr, ""},
        {"[a] [b] c=1\r\n", nullptr, ""},
        {"[a]#x=1\r\n", nullptr, ""},
        {"[a]=1\r\n", nullptr, ""},
        {"[a=b]c=1\r\n", "[a=b]\r\nc=1\r\n", "a=b/c=1;"},
        {"#=1\r\nA=2\r\n", nullptr, "/A=2;"},
        {"; = 1\r\n", nullptr, ""},
        {"#=1\r\n\xEF\xBB\xBFy=2\r\n", nullptr, "/\xEF\xBB\xBFy=2;"},
        {"\xEF\xBB\xBF#=1\r\n\xEF\xBB\xBF[s]\r\n", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IniRecords r = ini::parse(c.text);
        std::string keys;
        for (const IniRecord& k : r)
            if (!k.key.empty())
                keys += (k.commentChar == ' ' ? "" : std::string(1, k.commentChar)) + k.section +
                        "/" + k.key + "=" + k.value + ";";
        EXPECT_EQ(keys, c.keys);
        const bool mark = std::string_view(c.text).starts_with(ini::kByteOrderMark);
        const std::string saved =
            (mark ? std::string(ini::kByteOrderMark) : "") + ini::serialize(r);
        EXPECT_EQ(saved, c.saved ? c.saved : c.text);
        const IniRecords again = ini::parse(saved);
        EXPECT_EQ(describe(again), describe(r));
        EXPECT_EQ(ini::serialize(again), ini::serialize(r));
    }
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
    const std::string path = dir.write("default_r4.ini", original);
    const IniRecords r = ini::getSection("", path);
    ASSERT_EQ(r.size(), 4u); // header record + three keys
    EXPECT_EQ(r[1].comments, "; Recording [1080p] settings\n");
    EXPECT_EQ(r[2].comments, "#[Old]\n");
    EXPECT_EQ(r[2].commentChar, '#');
    EXPECT_EQ(ini::getValue("LDWS", "", r), "1");
    ASSERT_TRUE(ini::save(path, r));
    EXPECT_EQ(test::readFile(dir.str() + "/default_r4.ini"), original);
}

TEST(IniValues, GetValueIsExactAndPrefersTheActiveRecord) {
    // Regression: the commented-out line above the active one used to win, so the panel showed
    // 2 while the camera used 3.
    const IniRecords r = ini::parse("#Speaker Volume=2\nSpeaker Volume=3\nLDWS=1\n#Gone=4\n");
    EXPECT_EQ(ini::getValue("Speaker Volume", "", r), "3");
    EXPECT_EQ(ini::getValue("Gone", "", r), "4"); // only commented out: still found
    EXPECT_EQ(ini::getValue("ldws", "", r), "");
    EXPECT_EQ(ini::getValue("LDWS ", "", r), "");
    EXPECT_EQ(ini::getValue("Missing", "", r), "");
}

TEST(IniValues, SetValueReplacesInsertsAfterFirstRecordOrAppends) {
    IniRecords r = ini::parse("# about A\nB=2\n#C=1\nC=3\n");
    ini::setValue("B", "5", "", r);
    EXPECT_EQ(r[0].comments, "# about A\n"); // replacing keeps the comments
    // Regression: the change used to go into the commented-out line only, which the camera
    // never reads, while the save reported success.
    ini::setValue("C", "4", "", r);
    EXPECT_EQ(r[1].commentChar, '#');
    EXPECT_EQ(r[1].value, "1");
    EXPECT_EQ(r[2].value, "4");
    ini::setValue("New", "7", "", r);
    EXPECT_EQ(r[1].key, "New"); // right after the section's first record
    ini::setValue("K", "v", "Other", r);
    EXPECT_EQ(ini::serialize(r), "# about A\r\nB=5\r\nNew=7\r\n#C=1\r\nC=4\r\n[Other]\r\nK=v\r\n");
    // A key that is only commented out gets an active line right below the comment.
    IniRecords only = ini::parse("#A=1\nB=2\n");
    ini::setValue("A", "5", "", only);
    EXPECT_EQ(ini::serialize(only), "#A=1\r\nA=5\r\nB=2\r\n");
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
    const std::string path = dir.write("default_r4.ini", original);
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
    const std::string path = dir.write("s.ini", "A=1\nB=2\n[Later]\nC=3\n");
    const IniRecords r = ini::getSection("", path);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].key, "A");
    EXPECT_EQ(r[2].key, "B");
}

// Regression: the settings document held only the unnamed section, so a save dropped every
// line after a section line, commented-out section lines moved the keys after them out of the
// settings, and odd lines vanished.
TEST(IniFile, ADocumentSavedBackLosesNoLine) {
    TempFolder dir;
    const std::string original = "\xEF\xBB\xBF# camera\r\n"
                                 "Speaker Volume=2\r\n"
                                 ";[old] Speaker Volume=4\r\n"
                                 "LDWS=1\r\n"
                                 "garbage line\r\n"
                                 "[Extra]\r\n"
                                 "Keep=me\r\n"
                                 "[Inline]Mode=2\r\n"
                                 "; last words\r\n";
    const std::string path = dir.write("default_r4.ini", original);
    IniDocument doc;
    ASSERT_TRUE(ini::loadDocument(path, doc));
    EXPECT_TRUE(doc.byteOrderMark);
    EXPECT_EQ(ini::getValue("Speaker Volume", "", doc.records), "2");
    EXPECT_EQ(ini::getValue("LDWS", "", doc.records), "1"); // still in the unnamed section
    EXPECT_EQ(ini::getValue("Keep", "Extra", doc.records), "me");
    EXPECT_EQ(ini::getValue("Mode", "Inline", doc.records), "2");
    ASSERT_TRUE(ini::save(path, doc.records, doc.byteOrderMark));
    // The key that shared its section's line gets a line of its own; nothing else moves.
    std::string expected = original;
    expected.replace(expected.find("[Inline]Mode"), 12, "[Inline]\r\nMode");
    EXPECT_EQ(test::readFile(dir.str() + "/default_r4.ini"), expected);

    // A new key still becomes the first line, after the byte-order mark.
    ini::setValue("PIP Mode", "1", "", doc.records);
    ASSERT_TRUE(ini::save(path, doc.records, doc.byteOrderMark));
    EXPECT_EQ(test::readFile(dir.str() + "/default_r4.ini").substr(0, 16),
              "\xEF\xBB\xBFPIP Mode=1\r\n#");
}

TEST(IniFile, UnreadableAndUnwritableFiles) {
    TempFolder dir;
    IniRecords r = ini::parse("Keep=1");
    EXPECT_FALSE(ini::load(dir.str() + "/missing.ini", r));
    ASSERT_EQ(r.size(), 1u); // untouched
    EXPECT_TRUE(ini::getSection("", dir.str() + "/missing.ini").empty());
    EXPECT_FALSE(ini::save(dir.str() + "/no/such/folder/x.ini", r));
    EXPECT_FALSE(ini::save(dir.str(), r)); // a folder

    // A folder or FIFO in the file's place cannot be read; the FIFO must not block the read.
    EXPECT_FALSE(ini::load(dir.str(), r));
    const std::string fifo = dir.str() + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ini::load(fifo, r));
    EXPECT_TRUE(ini::getSection("", fifo).empty());
    ASSERT_EQ(r.size(), 1u);
}

TEST(TextCodec, FileNamesKeepEveryByte) {
    const std::string names[] = {
        "plain",        "caf\xC3\xA9",         "caf\xE9", "\xFF\xFE", "a\xE2\x82",
        "\xED\xB2\x80", "\xF0\x9F\x9A\x97\x80"};
    std::set<std::u16string> decoded;
    for (const std::string& name : names) {
        const std::u16string wide = fromFileName(name);
        EXPECT_EQ(toFileName(wide), name) << name;
        decoded.insert(wide);
    }
    EXPECT_EQ(decoded.size(), std::size(names));          // no two names share a decoding
    EXPECT_EQ(fromFileName("caf\xC3\xA9"), u"caf\u00E9"); // valid UTF-8 reads as text
    EXPECT_EQ(fromFileName("caf\xE9").size(), 4u);        // one character per stray byte
}

// Regression: a save truncated the file first and wrote it afterwards, so a full card or one
// pulled out mid-write lost the camera's settings. The file size limit stands for a full card
// here (it stops writes even as root, which a read-only folder does not).
TEST(IniFile, AFailedSaveLeavesTheOldFileWhole) {
    TempFolder dir;
    const std::string original = "# keep\r\nLDWS=1\r\nBit rate=2\r\n";
    const std::string path = dir.write("default_r4.ini", original);
    IniRecords r = ini::parse(original);
    ini::setValue("Note", std::string(4096, 'x'), "", r);

    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal
    struct rlimit small = before;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = ini::save(path, r);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(test::readFile(path), original);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // Without the limit the same save goes through and replaces the file.
    ASSERT_TRUE(ini::save(path, r));
    EXPECT_NE(test::readFile(path).find(std::string(4096, 'x')), std::string::npos);
}

TEST(IniFile, ASaveKeepsTheFilesModeAndFollowsALink) {
    TempFolder dir;
    const std::string real = dir.write("real.ini", "A=1\r\n");
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    const std::string link = dir.str() + "/link.ini";
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(ini::save(link, ini::parse("A=2")));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::readFile(real), "A=2\r\n");
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));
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
