// Reading and writing the key-value text format.
#include "catalogue/ini.h"

#include "catalogue/text_codec.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace kv::ini {

std::string trim(std::string_view text, std::string_view set) {
    const auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(set);
    return std::string(text.substr(first, last - first + 1));
}

IniRecords parse(std::string_view text) {
    IniRecords records;
    std::string pending;
    std::string currentSection;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;

        IniRecord record;
        if (line[0] == '#' || line[0] == ';') {
            // Only a commented-out key line is a record. Any other comment line, one that
            // mentions a "[...]" included, travels with the next record: taking it for a
            // section would move every key after it out of the settings and lose them on save.
            if (line.find('=') == std::string::npos) {
                pending += line;
                pending += '\n';
                continue;
            }
            record.commentChar = line[0];
            line = trim(std::string_view(line).substr(1));
        }
        // Only a line that starts with '[' opens a section: a '[' inside a value must not
        // move that key and every key after it out of the unnamed section.
        if (!line.empty() && line[0] == '[') {
            std::string rest = line.substr(1);
            if (auto close = rest.find(']'); close != std::string::npos) rest.resize(close);
            record.section = rest;
            record.comments = std::move(pending);
            pending.clear();
            currentSection = rest;
        }
        if (auto eq = line.find('='); eq != std::string::npos) {
            if (!pending.empty()) {
                record.comments = std::move(pending);
                pending.clear();
            }
            record.section = currentSection;
            record.key = trim(std::string_view(line).substr(0, eq));
            record.value = trim(std::string_view(line).substr(eq + 1));
        }
        if (pending.empty()) records.push_back(std::move(record));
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
        if (r.key.empty()) continue;
        if (r.commentChar != ' ') out += r.commentChar;
        out += r.key;
        out += '=';
        out += r.value;
        out += "\r\n";
    }
    return out;
}

bool load(const std::u16string& path, IniRecords& records) {
    std::ifstream in(toUtf8(path), std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    records = parse(text);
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

IniRecords getSection(std::string_view section, const std::u16string& path) {
    IniRecords all;
    if (!load(path, all)) return {};
    return sectionOf(section, all);
}

std::string getValue(std::string_view key, std::string_view section, const IniRecords& records) {
    for (const IniRecord& r : records)
        if (r.section == section && r.key == key) return r.value;
    return {};
}

bool setValue(std::string_view key, std::string_view value, std::string_view section,
              IniRecords& records) {
    auto first = records.end();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->section != section) continue;
        if (first == records.end()) first = it;
        if (it->key == key) {
            it->value = value;
            return true;
        }
    }
    IniRecord record;
    record.section = section;
    record.key = key;
    record.value = value;
    if (first == records.end()) {
        IniRecord header;
        header.section = section;
        records.push_back(std::move(header));
        records.push_back(std::move(record));
    } else {
        records.insert(first + 1, std::move(record));
    }
    return true;
}

bool save(const std::u16string& path, const IniRecords& records) {
    const std::string text = serialize(records);
    std::FILE* f = std::fopen(toUtf8(path).c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

} // namespace kv::ini
