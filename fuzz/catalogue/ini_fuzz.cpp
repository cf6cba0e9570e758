// Fuzz target: the settings text. Whatever a file holds, writing back what was read and reading
// that again gives the same records, and a second save writes the same bytes, so a save never
// changes what it did not touch.
#include "catalogue/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What a save writes for a file's text: its byte-order mark, if it had one, and its records.
std::string savedText(std::string_view text, const kv::IniRecords& records) {
    const bool mark = text.starts_with(kv::ini::kByteOrderMark);
    return (mark ? std::string(kv::ini::kByteOrderMark) : std::string()) +
           kv::ini::serialize(records);
}

bool sameRecords(const kv::IniRecords& a, const kv::IniRecords& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].comments != b[i].comments || a[i].commentChar != b[i].commentChar ||
            a[i].section != b[i].section || a[i].key != b[i].key || a[i].value != b[i].value ||
            a[i].line != b[i].line)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kv::IniRecords records = kv::ini::parse(text);
    const std::string once = savedText(text, records);
    const kv::IniRecords again = kv::ini::parse(once);
    if (!sameRecords(again, records)) std::abort();
    if (savedText(once, again) != once) std::abort();

    for (const kv::IniRecord& r : again) {
        if (r.key.empty()) continue;
        (void)kv::ini::getValue(r.key, r.section, again);
        (void)kv::ini::sectionOf(r.section, again);
    }
    // An edit is read back whatever the file held.
    kv::ini::setValue("Speaker Volume", "3", "", records);
    if (kv::ini::getValue("Speaker Volume", "", records) != "3") std::abort();
    return 0;
}
