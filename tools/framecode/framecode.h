// Frame-index strip: a row of big black/white blocks across the top band of a picture
// that names the picture's frame index, readable after scaling and video compression.
#pragma once

#include <cstdint>

namespace kv::framecode {

// Largest index the strip can carry (16 data bits).
constexpr int kMaxIndex = 0xFFFF;

// Height of the strip's band for a picture of the given height; everything below it is free.
int bandHeight(int height);

// Draws the strip for `index` (0..kMaxIndex, taken modulo 65536) into a 32-bit BGRA picture
// (byte order B, G, R, A; alpha set to 255). `stride` is the row length in bytes.
void encodeFrameIndex(uint8_t* bgra, int width, int height, int stride, int index);

// The same strip into the luma and chroma planes of a YUV 4:2:0 picture (limited range);
// chroma of the band is set to neutral grey.
void encodeFrameIndexYuv420(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                            int vStride, int width, int height, int index);

// Reads the strip back from a BGRA picture of any size down to about 320x180. The picture may
// fill the buffer or sit inside black borders (a window keeping the aspect ratio). Returns the
// index, or -1 when no valid strip is found.
int decodeFrameIndex(const uint8_t* bgra, int width, int height, int stride);

// Same for a plain 8-bit luma plane.
int decodeFrameIndexLuma(const uint8_t* luma, int width, int height, int stride);

} // namespace kv::framecode
