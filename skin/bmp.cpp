// Skin bitmaps: true-colour BMP decoding with every header field checked, and magenta keying.
#include "skin/resstorage.h"

#include <cstring>

namespace kv::skin {
namespace {

// Decodes uncompressed 24-bit and 32-bit BMP data into an opaque image, and turns pure magenta
// pixels transparent in a separate step. The little-endian readers take the header fields from raw
// bytes without alignment needs. Every size and offset is checked against the buffer before a
// pixel is read, and a failed check returns a null image, which the keying step passes on as null.
std::uint32_t u32(const unsigned char* p) {
    // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
    // bit.
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::int32_t s32(const unsigned char* p) {
    return static_cast<std::int32_t>(u32(p));
}

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
constexpr std::int64_t kMaxSide = 16384; // far beyond any skin bitmap; bounds the allocation

} // namespace

QImage DecodeSkinBmp(const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // This minimum covers every fixed header read below and keeps size - kFileHeader from
    // wrapping.
    if (!p || size < kFileHeader + kInfoHeader) return {};
    if (p[0] != 'B' || p[1] != 'M') return {};
    const std::uint32_t fileSize = u32(p + 2);
    const std::uint32_t pixelOffset = u32(p + 10);
    const unsigned char* info = p + kFileHeader;
    const std::uint32_t infoSize = u32(info);
    // Held in 64 bits so that negating the height and multiplying the sizes cannot overflow.
    const std::int64_t width = s32(info + 4);
    const std::int64_t height = s32(info + 8);
    const std::uint16_t planes = u16(info + 12);
    const std::uint16_t bitCount = u16(info + 14);
    const std::uint32_t compression = u32(info + 16);
    const std::uint32_t imageSize = u32(info + 20);
    const std::uint32_t coloursUsed = u32(info + 32);

    // The file header's size is the whole file: larger than the buffer means it was cut short.
    if (fileSize != 0 && fileSize > size) return {};
    if (infoSize < kInfoHeader || infoSize > size - kFileHeader) return {};
    if (planes != 1 || (bitCount != 24 && bitCount != 32) || compression != 0 || coloursUsed != 0)
        return {};
    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
        return {};
    const std::int64_t rows = height < 0 ? -height : height;
    // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, giving (72 + 31) / 32 * 4 =
    // 12 bytes.
    const std::int64_t stride = (width * bitCount + 31) / 32 * 4;
    // A zero image size is accepted as unspecified; otherwise it must cover all rows and end
    // inside the buffer.
    if (imageSize != 0 &&
        (imageSize < stride * rows || std::int64_t(pixelOffset) + imageSize > std::int64_t(size)))
        return {};
    if (pixelOffset < kFileHeader + infoSize) return {};
    // Needed even when imageSize is zero: it keeps every row read in the loop within the buffer.
    if (std::int64_t(pixelOffset) + stride * rows > std::int64_t(size)) return {};

    QImage image(static_cast<int>(width), static_cast<int>(rows), QImage::Format_RGB32);
    if (image.isNull()) return {};
    const int bytesPerPixel = bitCount / 8;
    for (std::int64_t y = 0; y < rows; ++y) {
        // Rows are stored bottom-up unless the height is negative.
        const std::int64_t srcRow = height > 0 ? rows - 1 - y : y;
        const unsigned char* src = p + pixelOffset + srcRow * stride;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        // Pixels are stored blue, green, red; the fourth byte of a 32-bit pixel is skipped.
        for (std::int64_t x = 0; x < width; ++x, src += bytesPerPixel)
            dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return image;
}

QImage MagentaToAlpha(const QImage& image) {
    if (image.isNull()) return {};
    // In premultiplied form a colour byte of FF needs full alpha, so only opaque magenta matches
    // below, and 0 is a valid transparent pixel.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
    }
    return out;
}

} // namespace kv::skin
