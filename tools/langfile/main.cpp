// korvane-langfile OUTPUT INPUT...: builds the language file from the per-language text files.
//
// Input format, UTF-8, one entry a line:
//   # a comment
//   language=1033
//   160=Choose a folder
// Blank lines are skipped; "\n", "\t" and "\\" in a text stand for a line break, a tab and a
// backslash. Every language must hold every text number the viewer uses.
#include "kv_version.h"
#include "platform/language.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns text files into one binary file: main reads each input with readLanguage, gathers the
// results in a map keyed by language, packs them into a header, an entry table and one block of
// texts, and replaces the output last. Errors are printed as they are met and reading goes on, so
// one run can show problems in several inputs. A flag then ends the run before anything is
// written. trim, parseNumber and unescape work on single lines for readLanguage, and putU32 sets
// the byte order of the output.
const char* const kUsage =
    "Usage: korvane-langfile OUTPUT INPUT...\n"
    "Builds the viewer's language file OUTPUT from one text file per interface language.\n"
    "Each INPUT is UTF-8 text: a line \"language=ID\" (1042, 1033, 1028, 2052, 1049 or 1034)\n"
    "and one \"NUMBER=text\" line per text; '#' starts a comment line; \"\\n\", \"\\t\" and\n"
    "\"\\\\\" in a text stand for a line break, a tab and a backslash. Every language must hold\n"
    "every text number the viewer uses. OUTPUT is replaced only when every input is valid.\n"
    "\n"
    "  -h, --help  this text\n";

using kv::isValidUtf8;

// Also drops the carriage return that getline leaves at the end of a CR LF line. A string of
// blanks gives an empty string.
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool parseNumber(const std::string& s, unsigned& out) {
    // Nine digits reach at most 999999999, which fits 32 bits, so stoul below can neither throw
    // nor lose digits in the cast. A sign or an inner blank is refused by the digit test.
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = unsigned(std::stoul(s));
    return true;
}

bool unescape(const std::string& s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // The step onto the escaped character must come before the test: a backslash that ends the
        // text has nothing after it and makes the whole text invalid.
        if (++i == s.size()) return false;
        switch (s[i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

struct Language {
    unsigned id = 0;
    std::map<unsigned, std::string> texts;
};

bool readLanguage(const std::string& path, Language& lang) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot be read\n";
        return false;
    }
    std::string line;
    int lineNo = 0;
    bool ok = true;
    auto fail = [&](const std::string& why) {
        std::cerr << path << ":" << lineNo << ": " << why << "\n";
        ok = false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // Some editors put a UTF-8 byte order mark at the start of a file. Left in place it would
        // become part of the first name, and "language" would not match.
        if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (!isValidUtf8(t)) {
            fail("not UTF-8");
            continue;
        }
        // The first equals sign splits the line, so a text may hold more of them: "160=a=b" gives
        // number 160 and text "a=b".
        const auto eq = t.find('=');
        if (eq == std::string::npos) {
            fail("expected NUMBER=TEXT");
            continue;
        }
        const std::string name = trim(t.substr(0, eq));
        // Blanks around a text are lost because trimming comes before unescape. A tab written as
        // "\t" is still two plain characters here, so it survives at either end.
        const std::string value = trim(t.substr(eq + 1));
        unsigned number = 0;
        if (name == "language") {
            // An id of 0 means no language line was accepted so far, which is also what the test
            // after the loop relies on.
            if (lang.id != 0)
                fail("language given twice");
            else if (!parseNumber(value, lang.id) ||
                     std::find(kv::platform::kLanguageIds.begin(), kv::platform::kLanguageIds.end(),
                               lang.id) == kv::platform::kLanguageIds.end())
                fail("unknown language identifier " + value);
            continue;
        }
        if (!parseNumber(name, number)) {
            fail("bad text number '" + name + "'");
            continue;
        }
        std::string text;
        // The order of the tests matters: emplace runs only for a text that is valid and not
        // empty. Numbers are compared after parsing, so "0160" and "160" count as the same text
        // given twice.
        if (!unescape(value, text))
            fail("bad escape in text " + name);
        else if (text.empty())
            fail("empty text " + name);
        else if (!lang.texts.emplace(number, text).second)
            fail("text " + name + " given twice");
    }
    if (lang.id == 0) {
        std::cerr << path << ": no language line\n";
        ok = false;
    }
    // This looks only for absent numbers; an extra number that the viewer does not use is accepted
    // and written.
    for (unsigned n : kv::platform::usedStringNumbers()) {
        if (!lang.texts.count(n)) {
            std::cerr << path << ": text " << n << " is missing\n";
            ok = false;
        }
    }
    return ok;
}

// Least significant byte first, whatever the machine's own order: 1033 is 0x0409 and becomes 09 04
// 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-langfile")) return 0;
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (argc < 3) {
        std::cerr << kUsage;
        return 2;
    }
    std::map<unsigned, Language> languages;
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        Language lang;
        if (!readLanguage(argv[i], lang)) {
            ok = false;
            continue;
        }
        // Asked before the move below, so the language read first stays in the map and the message
        // names the later file.
        if (languages.count(lang.id)) {
            std::cerr << argv[i] << ": language " << lang.id
                      << " is already given by another file\n";
            ok = false;
            continue;
        }
        languages.emplace(lang.id, std::move(lang));
    }
    if (!ok) return 1;

    std::string entries, texts;
    std::uint32_t count = 0;
    // Both maps iterate in ascending key order, so the entries come out sorted by language, then
    // by number, whatever the order of the inputs or of their lines.
    for (const auto& [id, lang] : languages) {
        for (const auto& [number, text] : lang.texts) {
            putU32(entries, id);
            putU32(entries, number);
            // The offset counts from the start of the text block, so it must be taken before the
            // text is appended. With texts of 5 and 3 bytes the offsets are 0 and 5.
            putU32(entries, std::uint32_t(texts.size()));
            putU32(entries, std::uint32_t(text.size()));
            texts += text;
            ++count;
        }
    }
    const std::string body = entries + texts;
    std::string file(kv::platform::languagefile::kMagic);
    putU32(file, count);
    putU32(file, std::uint32_t(texts.size()));
    // The checksum covers the entries and the texts but not the header fields before it.
    putU32(file, kv::platform::languagefile::checksum(body));
    file += body;

    // Check what we wrote with the viewer's own reader before it replaces the old file.
    kv::platform::LanguageLibrary check;
    if (check.loadFromBytes(file) != kv::platform::LanguageLoad::Loaded) {
        std::cerr << "internal error: the written file does not load\n";
        return 1;
    }
    const std::string output = argv[1];
    // The temporary file lies beside the output, so the rename stays within one folder and an
    // existing output is untouched until the new bytes are written.
    const std::string temp = output + ".tmp";
    {
        // The inner block closes the stream before the rename. The explicit flush brings out write
        // errors that buffering would otherwise hold back.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(file.data(), std::streamsize(file.size()));
        if (!out.flush()) {
            std::cerr << temp << ": cannot be written\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, output, ec);
    if (ec) {
        std::cerr << output << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
