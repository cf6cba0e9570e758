// Fuzz target: the CSV track reader.
#include "fuzz/metadata/track_import_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzz::checkImport({reinterpret_cast<const char*>(data), size}, kv::TrackFormat::Csv);
    return 0;
}
