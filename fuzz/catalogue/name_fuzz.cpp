// Fuzz target: recording names and catalogue keys from any file name (UTF-8 or not).
#include "catalogue/data_dir.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::u16string wide = name.toStdU16String();
    (void)kv::parseRecordingName(wide);
    (void)kv::parseRecordingName(std::u16string_view(wide).substr(0, wide.size() / 2));
    return 0;
}
