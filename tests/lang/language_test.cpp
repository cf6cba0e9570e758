// The language file: every language has every text; damaged files are refused.
#include "platform/language.h"
#include "platform/utf8.h"

#include "tests/catalogue/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace kv::platform {
namespace {

using test::TempFolder;

// Finds the build's output through KV_BIN_DIR, where the tests look for both the built language
// file and the korvane-langfile tool. An unset variable gives an empty string, since building a
// std::string from a null pointer is undefined.
std::string binDir() {
    const char* bin = std::getenv("KV_BIN_DIR");
    return bin ? bin : "";
}

std::string builtFile() {
    return binDir() + "/" + kLanguageFileName;
}

TEST(LanguageFile, EveryLanguageHasEveryText) {
    LanguageLibrary library;
    ASSERT_EQ(library.load(builtFile()), LanguageLoad::Loaded);
    for (unsigned language : kLanguageIds) {
        int sameAsEnglish = 0;
        for (unsigned number : usedStringNumbers()) {
            EXPECT_NE(library.loadString(number, language), "") << language << " lacks " << number;
            // Adds 1 for a text equal to the English one. English itself would score on every
            // number, so the limit below leaves it out.
            sameAsEnglish +=
                library.loadString(number, language) == library.loadString(number, kEnglish);
        }
        // A language file copied from English and never translated.
        if (language != kEnglish) {
            // Some texts may match, but fewer than a quarter: with 100 numbers, 24 pass and 25
            // fail. The cast keeps the comparison signed.
            EXPECT_LT(sameAsEnglish, int(usedStringNumbers().size()) / 4) << language;
        }
    }
    EXPECT_EQ(library.loadString(165, 1033), "Normal");
    EXPECT_EQ(library.loadWideString(166, 1042), u"이벤트");
    EXPECT_EQ(library.loadString(172, 1033), ""); // a number no one uses
    EXPECT_EQ(library.loadString(165, 1031), ""); // a language the file does not hold
}

TEST(LanguageFile, MissingAndDamagedFilesAreRefused) {
    TempFolder dir;
    const std::string good = test::readFile(builtFile());
    // The edits below count back from the end, so on a tiny file the unsigned sizes could wrap.
    ASSERT_GT(good.size(), 100u);

    LanguageLibrary library;
    EXPECT_EQ(library.load(dir.str() + "/absent.dat"), LanguageLoad::Missing);
    EXPECT_FALSE(library.isLoaded());
    // A folder or FIFO in the file's place is missing too: no exception, no wait.
    const std::string fifo = dir.str() + "/fifo.dat";
    // A plain open of a FIFO for reading blocks until a writer appears, and none does here, so a
    // loader that did so would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& notAFile : {dir.str(), fifo}) {
        // A good file is loaded first each round, so isLoaded() being false afterwards shows that
        // the failed load dropped it.
        ASSERT_EQ(library.load(builtFile()), LanguageLoad::Loaded);
        EXPECT_EQ(library.load(notAFile), LanguageLoad::Missing) << notAFile;
        EXPECT_FALSE(library.isLoaded());
    }

    std::string flipped = good;
    // One bit changes and the length stays the same, so a size check alone cannot notice this
    // damage.
    flipped[flipped.size() - 3] ^= 0x20;
    std::string badMagic = good;
    badMagic[0] = 'X';
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"longer", good + "x"},
        {"a flipped text byte", flipped},
        {"wrong magic", badMagic},
    };
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        ASSERT_EQ(library.load(builtFile()), LanguageLoad::Loaded);
        EXPECT_EQ(library.load(dir.write("bad.dat", bytes)), LanguageLoad::Damaged);
        EXPECT_FALSE(library.isLoaded());
        EXPECT_EQ(library.loadString(165, 1033), ""); // nothing of the old file stays
    }
    EXPECT_EQ(languageLoadFailureText(), "Load KorvaneViewerRes.dat fail!!");
}

// The texts' check shares the UTF-8 decoding of file names: only well-formed sequences pass.
TEST(LanguageFile, TextsMustBeWellFormedUtf8) {
    // The accepted bytes cover sequences of one to four bytes. At the upper limit, f4 90 80 80
    // decodes to 0x100000 + 0x10000 = 0x110000, one past the last code point.
    const std::pair<std::string_view, bool> cases[] = {
        {"plain", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97", true},
        {"\xc0\x80", false},         // overlong NUL
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\xe2\x82", false},         // cut short at the end
        {"a\x80"
         "b",
         false}, // a stray continuation byte
        {"\xf8\x88\x80\x80\x80", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(kv::isValidUtf8(text), valid) << text;
}

TEST(LanguageFile, DefaultPathIsBesideTheExecutable) {
    const std::string folder = executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Ties the folder to this test's own binary, which must be called language_tests; the trailing
    // slash lets names be appended directly.
    EXPECT_TRUE(std::filesystem::exists(folder + "language_tests"));
    EXPECT_EQ(defaultLanguageFilePath(), folder + kLanguageFileName);
}

// A complete language source for the tool, with one line changed by the caller.
std::string languageSource(unsigned language, const std::string& extra, unsigned skip = 0) {
    std::string text = "# test\nlanguage=" + std::to_string(language) + "\n";
    for (unsigned n : usedStringNumbers())
        if (n != skip) text += std::to_string(n) + "=Text " + std::to_string(n) + "\n";
    // The extra lines come after the numbered ones, so 160=again repeats a number already given.
    // The default skip of 0 leaves nothing out unless 0 is a used number.
    return text + extra;
}

int runTool(const std::string& output, const std::vector<std::string>& inputs) {
    std::string command = "\"" + binDir() + "/korvane-langfile\" \"" + output + "\"";
    for (const std::string& in : inputs)
        command += " \"" + in + "\"";
    // Returns the raw status of std::system, which callers only compare with 0. The tool's error
    // output is discarded.
    return std::system((command + " 2>/dev/null").c_str());
}

TEST(LanguageTool, BuildsEscapesAndRefusesBadSources) {
    TempFolder dir;
    const std::string out = dir.str() + "/out.dat";
    ASSERT_EQ(
        runTool(out, {dir.write("en.txt", languageSource(1033, "500 = two\\nlines \\\\ \n"))}), 0);
    LanguageLibrary library;
    ASSERT_EQ(library.load(out), LanguageLoad::Loaded);
    // The spaces around the equals sign and at the line's end are dropped, and the two escapes
    // become a newline and a single backslash.
    EXPECT_EQ(library.loadString(500, 1033), "two\nlines \\");
    EXPECT_EQ(library.loadString(160, 1033), "Text 160");

    const std::pair<const char*, std::vector<std::string>> bad[] = {
        {"a text missing", {languageSource(1033, "", 171)}},
        {"a number twice", {languageSource(1033, "160=again\n")}},
        {"unknown language", {languageSource(1031, "")}},
        {"no language line", {"160=x\n"}},
        {"not UTF-8", {languageSource(1033, "500=\xC3\n")}},
        {"bad escape", {languageSource(1033, "500=a\\q\n")}},
        {"not NUMBER=TEXT", {languageSource(1033, "hello\n")}},
        {"one language in two files", {languageSource(1033, ""), languageSource(1033, "")}},
    };
    for (const auto& [what, sources] : bad) {
        SCOPED_TRACE(what);
        // The good build above left an output file, which would hide whether a refused run wrote
        // anything.
        std::filesystem::remove(out);
        std::vector<std::string> inputs;
        for (std::size_t i = 0; i < sources.size(); ++i)
            inputs.push_back(dir.write("in" + std::to_string(i) + ".txt", sources[i]));
        EXPECT_NE(runTool(out, inputs), 0);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace kv::platform
