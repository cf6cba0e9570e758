// Fuzz target: the skin BMP decoder and the magenta keying of what it decodes.
#include "skin/resstorage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QImage image = kv::skin::DecodeSkinBmp(reinterpret_cast<const char*>(data), size);
    if (image.isNull()) return 0;
    // A decoded bitmap came from a whole file header, information header and pixel rows.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') std::abort();
    if (image.format() != QImage::Format_RGB32) std::abort();
    // Rows of at least three bytes a pixel lie inside the buffer.
    if (std::uint64_t(image.width()) * std::uint64_t(image.height()) * 3 > size) std::abort();
    const QImage keyed = kv::skin::MagentaToAlpha(image);
    if (keyed.size() != image.size()) std::abort();
    return 0;
}
