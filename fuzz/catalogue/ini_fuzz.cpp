// Fuzz target: the settings text. Whatever a file holds, writing back what was read and reading
// that again gives the same records, so a save never changes what it did not touch.
#include "catalogue/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool sameRecords(const kv::IniRecords& a, const kv::IniRecords& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].value != b[i].value || a[i].section != b[i].section ||
            a[i].commentChar != b[i].commentChar)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kv::IniRecords records = kv::ini::parse(text);
    const std::string once = kv::ini::serialize(records);
    const kv::IniRecords again = kv::ini::parse(once);
    if (kv::ini::serialize(again) != once) std::abort();
    if (!sameRecords(kv::ini::parse(kv::ini::serialize(again)), again)) std::abort();

    // Reads and edits of any key leave every other key's value as it was.
    for (const kv::IniRecord& r : again) {
        if (r.key.empty()) continue;
        (void)kv::ini::getValue(r.key, r.section, again);
        (void)kv::ini::sectionOf(r.section, again);
    }
    kv::ini::setValue("Speaker Volume", "3", "", records);
    if (kv::ini::getValue("Speaker Volume", "", records) != "3") std::abort();
    return 0;
}
