// RGB <-> hue, luminance, saturation on the 0-240 scale the skin colours are specified in.
#pragma once

namespace kv::platform {

inline constexpr int kHlsMax = 240; // top of the hue, luminance and saturation scales
inline constexpr int kRgbMax = 255;
inline constexpr int kHueUndefined = kHlsMax * 2 / 3; // hue reported for greys (160)

struct Hls {
    int h = 0; // 0..240
    int l = 0; // 0..240
    int s = 0; // 0..240
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Integer conversions with the rounding of the classic 0-240 algorithm, so that colours
// given on that scale (the default base colour, luminance steps) land on the same RGB values.
Hls rgbToHls(int r, int g, int b);
Rgb hlsToRgb(int h, int l, int s);

// The same on a 0x00BBGGRR colour value (red in the low byte).
Hls colorRefToHls(unsigned colorRef);
unsigned hlsToColorRef(int h, int l, int s);

} // namespace kv::platform
