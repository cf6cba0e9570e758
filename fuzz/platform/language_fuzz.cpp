// Fuzz target: the language file. A file that loads gives every text it holds as UTF-8 and
// UTF-16 alike; one that does not leaves nothing loaded.
#include "platform/language.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::platform::LanguageLibrary library;
    const auto result =
        library.loadFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if ((result == kv::platform::LanguageLoad::Loaded) != library.isLoaded()) std::abort();
    if (!library.isLoaded()) {
        if (!library.loadString(171, kv::platform::kEnglish).empty()) std::abort();
        return 0;
    }
    for (unsigned id : kv::platform::kLanguageIds)
        for (unsigned number : {0u, 1u, 171u, 174u, 210u, 324u, 65535u}) {
            const std::string text = library.loadString(number, id);
            if (QString::fromUtf8(text).toStdU16String() != library.loadWideString(number, id))
                std::abort();
        }
    return 0;
}
