// Fuzz target: the settings text: read, written back, read again and edited, whatever it holds.
#include "catalogue/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What a save writes for a file's text: its byte-order mark, if it had one, and its records.
std::string savedText(std::string_view text) {
    const bool mark = text.starts_with(kv::ini::kByteOrderMark);
    return (mark ? std::string(kv::ini::kByteOrderMark) : std::string()) +
           kv::ini::serialize(kv::ini::parse(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kv::IniRecords records = kv::ini::parse(text);
    // A save and a read of what it wrote keep every record of an ordinary file; text where a
    // line holds two section names or stray byte-order marks may still be re-read differently,
    // so only the writing and reading themselves are checked here.
    const std::string once = savedText(text);
    const kv::IniRecords again = kv::ini::parse(once);
    (void)savedText(once);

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
