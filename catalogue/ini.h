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
    // A line kept as it stood, for a keyless record: a section line, or one that is neither a
    // key nor a comment. Written back after the comments.
    std::string line;
};

using IniRecords = std::vector<IniRecord>;

// A settings document: where it came from and its records in file order.
struct IniDocument {
    std::string path; // as the file system names it
    IniRecords records;
    bool byteOrderMark = false; // the file began with a UTF-8 byte-order mark; written back
};

namespace ini {

inline constexpr std::string_view kBlanks = " \t\n\r";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Removes the characters of set from both ends.
std::string trim(std::string_view text, std::string_view set = kBlanks);

// Records of a whole file's text (any mix of CR, LF, blanks and tabs around lines; a leading
// byte-order mark is passed over). Comment lines after the last record end up in a keyless
// record of their own; section lines and lines that are neither keys nor comments are kept in
// IniRecord::line, so serialize() gives back every line that held something, and parse() of
// what serialize() wrote gives the same records. A key behind a section line's ']' is a record
// of its own, written on a line of its own.
IniRecords parse(std::string_view text);
// The file text of records: comment lines, kept lines and key lines, each ending in CR LF.
std::string serialize(const IniRecords& records);

// Replaces records with the file's; false (records untouched) when it cannot be read, which
// includes a path that names a folder, FIFO or anything else but a regular file.
bool load(const std::string& path, IniRecords& records);
// A header record for section followed by every keyed record of that section, in file order,
// commented-out ones included, and the comment lines that end the file when they stand in
// that section. Empty when the file cannot be read.
IniRecords getSection(std::string_view section, const std::string& path);
// The same over records already in memory.
IniRecords sectionOf(std::string_view section, const IniRecords& records);
// Value of the first active record with exactly this section and key, else of the first
// commented-out one; "" if none. An active line is what the camera reads, so it wins over a
// commented-out one above it.
std::string getValue(std::string_view key, std::string_view section, const IniRecords& records);
// Replaces the value of the key's active record; a key that is only commented out gets an
// active record right after the commented-out one (the camera would not read a value written
// behind a comment character). A key not there at all is inserted right after the section's
// first record, or after a new header (a "[section]" line unless unnamed) when the section has
// no record. Always true.
bool setValue(std::string_view key, std::string_view value, std::string_view section,
              IniRecords& records);
// Writes the whole file, with a byte-order mark in front when asked; false when it cannot be
// created or written, in which case the file that was there is left as it was.
bool save(const std::string& path, const IniRecords& records, bool byteOrderMark = false);

// A whole file as a settings document: a header record of the unnamed section followed by every
// record of the file, other sections included, so that a save loses no line. False (document
// untouched) when the file cannot be read.
bool loadDocument(const std::string& path, IniDocument& document);

} // namespace ini
} // namespace kv
