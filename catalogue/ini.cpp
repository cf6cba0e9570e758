// Reading and writing the key-value text format.
#include "catalogue/ini.h"

#include "metadata/byte_source.h"
#include "metadata/file_io.h"

namespace kv::ini {

std::string trim(std::string_view text, std::string_view set) {
    const auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(set);
    return std::string(text.substr(first, last - first + 1));
}

IniRecords parse(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    IniRecords records;
    std::string pending;
    std::string currentSection;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // A byte-order mark after leading blank lines is a mark too, never part of the first key
        // (written back at the start of the file, it would be read as the file's mark).
        while (records.empty() && pending.empty() &&
               std::string_view(line).starts_with(kByteOrderMark))
            line = trim(std::string_view(line).substr(kByteOrderMark.size()));
        if (line.empty()) continue;

        IniRecord record;
        if (line[0] == '#' || line[0] == ';') {
            // Only a commented-out key line is a record. Any other comment line, one that
            // mentions a "[...]" included, travels with the next record: taking it for a
            // section would move every key after it out of the settings and lose them on save.
            // A commented-out section line ("; [old] Volume=4") is such a comment too, and so is
            // one with nothing before its '=', which names no key to write back.
            const std::string rest = trim(std::string_view(line).substr(1));
            if (line.find('=') == std::string::npos || rest.starts_with('[') ||
                rest.starts_with('=')) {
                pending += line;
                pending += '\n';
                continue;
            }
            record.commentChar = line[0];
            line = rest;
        } else if (line[0] == '[') {
            // Only a line that starts with '[' opens a section: a '[' inside a value must not
            // move that key and every key after it out of the unnamed section.
            std::string name = line.substr(1);
            const auto close = name.find(']');
            if (close != std::string::npos) name.resize(close);
            currentSection = name;
            IniRecord header;
            header.section = std::move(name);
            header.comments = std::move(pending);
            pending.clear();
            // A key behind the ']' is written back on a line of its own, so it is a record of
            // its own. Anything else there (another section name, a comment character, an '='
            // with no key before it) would be read back as something else from a line of its
            // own: the section line keeps it and is written back as it stood.
            const std::string after =
                close == std::string::npos ? std::string() : trim(line.substr(close + 2));
            const bool keyAfter = !after.empty() && after[0] != '[' && after[0] != '#' &&
                                  after[0] != ';' && after[0] != '=' &&
                                  after.find('=') != std::string::npos;
            header.line = keyAfter ? line.substr(0, close + 2) : line;
            records.push_back(std::move(header));
            if (!keyAfter) continue;
            line = after;
        }
        auto eq = line.find('=');
        // A line with nothing before its '=' names no key: kept as it stood, like any odd line.
        if (eq != std::string::npos && trim(std::string_view(line).substr(0, eq)).empty())
            eq = std::string::npos;
        record.section = currentSection;
        if (eq != std::string::npos) {
            record.key = trim(std::string_view(line).substr(0, eq));
            record.value = trim(std::string_view(line).substr(eq + 1));
        } else {
            record.line = line; // neither a key nor a comment: kept as it stood
        }
        record.comments = std::move(pending);
        pending.clear();
        records.push_back(std::move(record));
    }
    // Comment lines after the last record have no record to travel with: a keyless record
    // keeps them, so a save writes them back at the end.
    if (!pending.empty()) {
        IniRecord tail;
        tail.section = currentSection;
        tail.comments = std::move(pending);
        records.push_back(std::move(tail));
    }
    return records;
}

std::string serialize(const IniRecords& records) {
    std::string out;
    for (const IniRecord& r : records) {
        // Comments are held with line feeds; the file gets CR LF like every other line.
        for (char c : r.comments) {
            if (c == '\n') out += '\r';
            out += c;
        }
        if (!r.line.empty()) {
            out += r.line;
            out += "\r\n";
        }
        if (r.key.empty()) continue;
        if (r.commentChar != ' ') out += r.commentChar;
        out += r.key;
        out += '=';
        out += r.value;
        out += "\r\n";
    }
    return out;
}

bool load(const std::string& path, IniRecords& records) {
    std::string text;
    if (!readRegularFile(path, text)) return false;
    records = parse(text);
    return true;
}

bool loadDocument(const std::string& path, IniDocument& document) {
    std::string text;
    if (!readRegularFile(path, text)) return false;
    document.path = path;
    document.byteOrderMark = std::string_view(text).starts_with(kByteOrderMark);
    document.records.assign(1, IniRecord{});
    IniRecords all = parse(text);
    document.records.insert(document.records.end(), std::make_move_iterator(all.begin()),
                            std::make_move_iterator(all.end()));
    return true;
}

namespace {
// The keyless record that parse() makes for comment lines at the end of the file.
bool isTrailingComments(const IniRecord& r, const IniRecords& records) {
    return &r == &records.back() && r.key.empty() && !r.comments.empty() && r.commentChar == ' ';
}
} // namespace

IniRecords sectionOf(std::string_view section, const IniRecords& records) {
    IniRecords out;
    IniRecord header;
    header.section = section;
    out.push_back(std::move(header));
    for (const IniRecord& r : records)
        if (r.section == section && (!r.key.empty() || isTrailingComments(r, records)))
            out.push_back(r);
    return out;
}

IniRecords getSection(std::string_view section, const std::string& path) {
    IniRecords all;
    if (!load(path, all)) return {};
    return sectionOf(section, all);
}

std::string getValue(std::string_view key, std::string_view section, const IniRecords& records) {
    const IniRecord* commented = nullptr;
    for (const IniRecord& r : records) {
        if (r.section != section || r.key != key) continue;
        if (r.commentChar == ' ') return r.value;
        if (!commented) commented = &r;
    }
    return commented ? commented->value : std::string();
}

bool setValue(std::string_view key, std::string_view value, std::string_view section,
              IniRecords& records) {
    auto first = records.end();
    auto commented = records.end();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->section != section) continue;
        if (first == records.end()) first = it;
        if (it->key != key) continue;
        if (it->commentChar == ' ') {
            it->value = value;
            return true;
        }
        if (commented == records.end()) commented = it;
    }
    IniRecord record;
    record.section = section;
    record.key = key;
    record.value = value;
    if (commented != records.end()) {
        records.insert(commented + 1, std::move(record));
    } else if (first == records.end()) {
        IniRecord header;
        header.section = section;
        if (!section.empty()) header.line = "[" + std::string(section) + "]";
        records.push_back(std::move(header));
        records.push_back(std::move(record));
    } else {
        records.insert(first + 1, std::move(record));
    }
    return true;
}

bool save(const std::string& path, const IniRecords& records, bool byteOrderMark) {
    std::string text = byteOrderMark ? std::string(kByteOrderMark) : std::string();
    text += serialize(records);
    return kv::replaceFile(path, text);
}

} // namespace kv::ini
