// The integer RGB/HLS conversion on the 0-240 scale.
#include "platform/hls.h"

#include <algorithm>

namespace kv::platform {

namespace {

// Converts colours between RGB bytes and hue, luminance and saturation with integer arithmetic,
// where half the divisor is added before most divisions so that they round. rgbToHls and hlsToRgb
// do the work, and the colour value pair only unpacks or packs the bytes around them. hlsToRgb
// calls hueToRgb once per channel with the hue shifted by a third of the circle, so one wrap in
// either direction is enough.
int hueToRgb(int n1, int n2, int hue) {
    if (hue < 0) hue += kHlsMax;
    if (hue > kHlsMax) hue -= kHlsMax;
    if (hue < kHlsMax / 6) return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
    if (hue < kHlsMax / 2) return n2;
    if (hue < kHlsMax * 2 / 3)
        return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
    return n1;
}

int clampByte(int v) {
    return std::clamp(v, 0, kRgbMax);
}

} // namespace

Hls rgbToHls(int r, int g, int b) {
    r = clampByte(r);
    g = clampByte(g);
    b = clampByte(b);
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    Hls out;
    out.l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    // Greys leave here because diff is zero and would divide the hue deltas; black would also make
    // sum zero.
    if (cMax == cMin) {
        out.s = 0;
        out.h = kHueUndefined;
        return out;
    }
    const int sum = cMax + cMin;
    const int diff = cMax - cMin;
    if (out.l <= kHlsMax / 2)
        out.s = (diff * kHlsMax + sum / 2) / sum;
    else
        out.s = (diff * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);

    const int rDelta = ((cMax - r) * (kHlsMax / 6) + diff / 2) / diff;
    const int gDelta = ((cMax - g) * (kHlsMax / 6) + diff / 2) / diff;
    const int bDelta = ((cMax - b) * (kHlsMax / 6) + diff / 2) / diff;
    if (r == cMax)
        out.h = bDelta - gDelta;
    else if (g == cMax)
        out.h = kHlsMax / 3 + rDelta - bDelta;
    else
        out.h = kHlsMax * 2 / 3 + gDelta - rDelta;
    // A red with more blue than green falls below zero: 255, 0, 128 gives 20 - 40 = -20, which
    // wraps to 220.
    if (out.h < 0) out.h += kHlsMax;
    if (out.h > kHlsMax) out.h -= kHlsMax;
    return out;
}

Rgb hlsToRgb(int h, int l, int s) {
    h = std::clamp(h, 0, kHlsMax);
    l = std::clamp(l, 0, kHlsMax);
    s = std::clamp(s, 0, kHlsMax);
    if (s == 0) {
        // This division truncates, unlike the others: luminance 120 gives 127.
        const int v = l * kRgbMax / kHlsMax;
        return {v, v, v};
    }
    int magic2;
    if (l <= kHlsMax / 2)
        magic2 = (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax;
    else
        magic2 = l + s - (l * s + kHlsMax / 2) / kHlsMax;
    // The two bounds lie evenly around l, so magic1 + magic2 is 2 * l.
    const int magic1 = 2 * l - magic2;
    Rgb out;
    out.r =
        clampByte((hueToRgb(magic1, magic2, h + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax);
    out.g = clampByte((hueToRgb(magic1, magic2, h) * kRgbMax + kHlsMax / 2) / kHlsMax);
    out.b =
        clampByte((hueToRgb(magic1, magic2, h - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax);
    return out;
}

Hls colorRefToHls(unsigned c) {
    return rgbToHls(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

unsigned hlsToColorRef(int h, int l, int s) {
    const Rgb rgb = hlsToRgb(h, l, s);
    return unsigned(rgb.r) | (unsigned(rgb.g) << 8) | (unsigned(rgb.b) << 16);
}

} // namespace kv::platform
