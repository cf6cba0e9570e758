// The key-value text format of the camera's settings file, exported settings and defaults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// One line of the file, or one section header. Texts are the file's own 8-bit text.
struct IniRecord {
    std::string comments;   // comment lines before this record, each ending in '\n'; written first
    char commentChar = ' '; // ' ' active; '#' or ';' commented out (written back in front)
    std::string section;    // the section it belongs to; empty before the first header
    std::string key;        // empty for a section header (and for a line that was neither)
    std::string value;      // without surrounding blanks
};

using IniRecords = std::vector<IniRecord>;

// A settings document: where it came from and its records in file order.
struct IniDocument {
    std::u16string path;
    IniRecords records;
};

namespace ini {

inline constexpr std::string_view kBlanks = " \t\n\r";

// Removes the characters of set from both ends.
std::string trim(std::string_view text, std::string_view set = kBlanks);

// Records of a whole file's text (any mix of CR, LF, blanks and tabs around lines). Comment
// lines after the last record end up in a keyless record of their own.
IniRecords parse(std::string_view text);
// The file text of records: comment lines and key lines ending in CR LF, no section lines.
std::string serialize(const IniRecords& records);

// Replaces records with the file's; false (records untouched) when it cannot be read.
bool load(const std::u16string& path, IniRecords& records);
// A header record for section followed by every keyed record of that section, in file order,
// commented-out ones included, and the comment lines that end the file when they stand in
// that section. Empty when the file cannot be read.
IniRecords getSection(std::string_view section, const std::u16string& path);
// The same over records already in memory.
IniRecords sectionOf(std::string_view section, const IniRecords& records);
// Value of the first record with exactly this section and key (commented-out ones too); "" if none.
std::string getValue(std::string_view key, std::string_view section, const IniRecords& records);
// Replaces the value of an existing key, or inserts the key right after the section's first
// record, or appends a header and the key when the section has no record. Always true.
bool setValue(std::string_view key, std::string_view value, std::string_view section,
              IniRecords& records);
// Writes the whole file; false when it cannot be created or written.
bool save(const std::u16string& path, const IniRecords& records);

} // namespace ini
} // namespace kv
