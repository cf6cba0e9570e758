// Scene, digit and caption drawing for the sample recordings.
#include "tools/sample-recording/picture.h"

#include <algorithm>
#include <cstring>

namespace kv::samplerec {
namespace {

// Blends two 0xRRGGBB colours channel by channel: num 0 gives a, num == den gives b. Halfway down
// the sky, red goes from 30 towards 156 and becomes 30 + 126 * 81 / 162 = 93. The channels are
// signed ints so that a falling one works too, and a den of 0 counts as 1.
uint32_t mix(uint32_t a, uint32_t b, int num, int den) {
    auto ch = [&](int shift) {
        const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        return static_cast<uint32_t>(ca + (cb - ca) * num / std::max(1, den)) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

// 5x7 glyphs, one byte per row, bit 4 is the leftmost dot.
struct Glyph {
    char c;
    uint8_t rows[7];
};
// Holds digits, some capitals and four signs; there are no small letters and no J, Q, X or Z. Row
// 0x0E is 01110, the three middle dots.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
};

// Returns null for a character without a glyph, the space included; drawText then leaves that cell
// blank.
const Glyph* findGlyph(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

// Segment masks for 0-9: bits a b c d e f g from bit 0.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Draws the bars whose bits are set in the digit's mask: 4 has 0x66, bits 1, 2, 5 and 6, so b, c,
// f and g. digit must be 0 to 9, as it indexes the table directly. grow widens each bar on all
// four sides, which drawSevenSegment uses for the outline.
void drawDigit(Canvas& c, int x, int y, int h, int digit, uint32_t rgb, int grow) {
    const int w = h * 11 / 20, t = std::max(2, h / 9);
    const int half = h / 2;
    const uint8_t m = kSegments[digit];
    auto seg = [&](int bit, int sx, int sy, int sw, int sh) {
        // The position moves back by grow and the size gains twice that, so the bar stays centred.
        if (m & (1 << bit)) c.fillRect(sx - grow, sy - grow, sw + 2 * grow, sh + 2 * grow, rgb);
    };
    seg(0, x, y, w, t);                                       // a
    seg(1, x + w - t, y, t, half + t / 2);                    // b
    // Upper and lower bars overlap across the middle bar, leaving no gap in a 1. With h 108, t is
    // 12: b covers rows 0 to 59 and c rows 48 to 107.
    seg(2, x + w - t, y + half - t / 2, t, h - half + t / 2); // c
    seg(3, x, y + h - t, w, t);                               // d
    seg(4, x, y + half - t / 2, t, h - half + t / 2);         // e
    seg(5, x, y, t, half + t / 2);                            // f
    seg(6, x, y + half - t / 2, w, t);                        // g
}

} // namespace

// Paints a 0xRRGGBB rectangle into the three planes, clipped to the picture, so callers may pass
// positions partly or wholly outside. The y plane has one byte per pixel, while u and v have one
// per 2x2 block.
void Canvas::fillRect(int x, int y0, int w, int h, uint32_t rgb) {
    const int x0 = std::max(0, x), ya = std::max(0, y0);
    const int x1 = std::min(width, x + w), yb = std::min(height, y0 + h);
    // Also catches zero and negative sizes, which the stripe code in the constructor can produce.
    // Without this, a negative length would reach memset as a huge unsigned count.
    if (x0 >= x1 || ya >= yb) return;
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Integer RGB to limited-range YCbCr, scaled by 256, with 128 added for rounding. White gives
    // (220 * 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16. The chroma factors add up to
    // 0, so greys land on 128.
    const uint8_t luma = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    const uint8_t cb = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    const uint8_t cr = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    for (int row = ya; row < yb; ++row)
        std::memset(this->y.data() + static_cast<size_t>(row) * width + x0, luma, x1 - x0);
    const int cw = width / 2;
    // Chroma is rounded outwards, so an odd edge colours the whole 2x2 block: x from 3 to 5 fills
    // chroma columns 1 and 2. Two single-row fills on rows 2 and 3 share chroma row 1, and the
    // later one decides its colour.
    for (int row = ya / 2; row < (yb + 1) / 2; ++row) {
        std::memset(u.data() + static_cast<size_t>(row) * cw + x0 / 2, cb, (x1 + 1) / 2 - x0 / 2);
        std::memset(v.data() + static_cast<size_t>(row) * cw + x0 / 2, cr, (x1 + 1) / 2 - x0 / 2);
    }
}

// Has to use the same digit width and gap as drawSevenSegment, or centred and right-aligned
// numbers shift. Height 108 gives digits of 59 and gaps of 18, so three digits take 3 * 59 + 2 *
// 18 = 213. The outline is not counted.
int sevenSegmentWidth(int height, int digits) {
    const int w = height * 11 / 20, gap = std::max(2, height / 6);
    return digits * w + (digits - 1) * gap;
}

// Negative numbers are drawn as 0, because the loop turns characters into digits by subtracting
// '0' and a minus sign would index outside the segment table.
void drawSevenSegment(Canvas& canvas, int x, int y, int height, int number, uint32_t rgb) {
    const std::string text = std::to_string(std::max(0, number));
    const int w = height * 11 / 20, gap = std::max(2, height / 6);
    const int outline = std::max(1, height / 40);
    // The dark, widened digits are finished before the coloured ones start, so an outline cannot
    // cover part of a neighbouring digit's face.
    for (int pass = 0; pass < 2; ++pass) {
        int cx = x;
        for (char ch : text) {
            drawDigit(canvas, cx, y, height, ch - '0', pass ? rgb : 0x101010, pass ? 0 : outline);
            cx += w + gap;
        }
    }
}

// A cell is 6 dots wide: 5 for the glyph and 1 as the gap, which is also counted after the last
// character.
int textWidth(int scale, const std::string& text) {
    return static_cast<int>(text.size()) * 6 * scale;
}

void drawText(Canvas& canvas, int x, int y, int scale, const std::string& text, uint32_t rgb) {
    // Black backing so that the text is readable on any scene. It reaches one dot beyond the 7
    // glyph rows above and below, and one dot to the left; on the right the last cell's gap serves
    // as the margin.
    canvas.fillRect(x - scale, y - scale, textWidth(scale, text) + scale, 9 * scale, 0x000000);
    int cx = x;
    for (char ch : text) {
        if (const Glyph* g = findGlyph(ch))
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b)
                    if (g->rows[r] & (0x10 >> b))
                        canvas.fillRect(cx + b * scale, y + r * scale, scale, scale, rgb);
        // Advances for unknown characters too, which keeps the text in step with textWidth.
        cx += 6 * scale;
    }
}

namespace {

// The texture is this much wider than the picture. At 4 pixels per picture, the view is back at
// its starting place after 256 pictures.
constexpr int kTextureTravel = 1024; // pixels the view moves before the texture repeats
constexpr int kTextureStep = 4;      // pixels it moves per picture

// A small, fast generator: the same pictures on every machine.
struct XorShift {
    // Must not start at 0: shifts and XORs of 0 stay 0, and the noise would be constant.
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Keeps samples in the limited luma range that fillRect produces. Taking an int matters, since the
// sums in addDetail can leave 0 to 255 and would wrap if narrowed first.
uint8_t clampByte(int v) {
    return static_cast<uint8_t>(v < 16 ? 16 : v > 235 ? 235 : v);
}

} // namespace

// Paints once what stays the same in the whole recording; render() then copies it for a picture
// and draws the moving parts on top. The texture is built only with detail, and addDetail is
// called only in that case.
SceneRenderer::SceneRenderer(bool front, int width, int height, bool detail)
    : front_(front), detail_(detail), background_(width, height) {
    if (detail) {
        // Texture of asphalt, gravel and leaves: coarse blobs over fine grain.
        const int w = width + kTextureTravel;
        texture_.resize(static_cast<size_t>(w) * height);
        XorShift rng{0x9E3779B9u};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < w; ++x) {
                // Dividing by 6 gives a whole 6x6 block the same value, from -16 to 16. With the
                // grain of -12 to 12 the sum stays within -28 to 28 and fits the int8_t.
                const int coarse =
                    static_cast<int>((((x / 6) * 73856093u) ^ ((y / 6) * 19349663u)) % 33u) - 16;
                const int fine = static_cast<int>(rng.next() % 25u) - 12;
                texture_[static_cast<size_t>(y) * w + x] = static_cast<int8_t>(coarse + fine);
            }
    }
    Canvas& bg = background_;
    if (front) {
        // Daylight road: blue sky over green verge, a grey road narrowing to the horizon.
        const int horizon = height * 45 / 100;
        for (int y = 0; y < height; ++y) {
            if (y < horizon) {
                bg.fillRect(0, y, width, 1, mix(0x1E4FB4, 0x9CC8F0, y, horizon));
                continue;
            }
            // The verge fills the full row first and the road is laid over its middle, so this
            // order matters.
            bg.fillRect(0, y, width, 1, mix(0x2E7D32, 0x4CAF50, y - horizon, height - horizon));
            const int depth = y - horizon, span = height - horizon;
            // Half the road's width, growing evenly with depth. At 640x360 it is 32 at the horizon
            // and 32 + 288 * 197 / 198 = 318 on the last row, almost the full picture.
            const int half = width / 20 + (width * 9 / 20) * depth / std::max(1, span);
            bg.fillRect(width / 2 - half, y, 2 * half, 1, 0x5A5A60);
        }
    } else {
        // Rear: dark maroon with a warm border; the stripes move over it in render().
        bg.fillRect(0, 0, width, height, 0x46141E);
        const int border = std::max(4, height / 30);
        bg.fillRect(0, 0, width, border, 0xFFC107);
        bg.fillRect(0, height - border, width, border, 0xFFC107);
        bg.fillRect(0, 0, border, height, 0xFFC107);
        bg.fillRect(width - border, 0, border, height, 0xFFC107);
        // Diagonal orange stripes, like a rear window's heater lines seen at an angle.
        const int period = std::max(16, height / 6);
        // On each lower row the stripes begin one pixel further left, which makes them slant.
        // Starting a period early covers a stripe that enters from the left: with period 60, row
        // 12 starts at -12, then 48. Clipping to the border can leave a negative width, which
        // fillRect ignores.
        for (int y = border; y < height - border; ++y) {
            // Stripe starts on this row: x where (x + y) % period == 0.
            for (int x = (period - y % period) % period - period; x < width - border; x += period) {
                const int x0 = std::max(x, border), x1 = std::min(x + period / 3, width - border);
                bg.fillRect(x0, y, x1 - x0, 1, 0xE6782A);
            }
        }
    }
}

// The texture, moved with the view, and noise that changes with every picture; the digits
// and the frame-index strip drawn afterwards stay clean.
void SceneRenderer::addDetail(Canvas& out, int index) const {
    // w must equal the row length used when the texture was built. shift is at most 1020, so a row
    // of width pixels starting there still ends inside its own texture row.
    const int width = out.width, height = out.height;
    const int w = width + kTextureTravel;
    const int shift = (index * kTextureStep) % kTextureTravel;
    // Seeded from the index alone, so a picture gets the same noise whichever pictures were
    // rendered before it.
    XorShift rng{0x2545F491u ^ static_cast<uint32_t>(index) * 2654435761u};
    for (int y = 0; y < height; ++y) {
        const int8_t* tex = texture_.data() + static_cast<size_t>(y) * w + shift;
        uint8_t* row = out.y.data() + static_cast<size_t>(y) * width;
        // One random number serves four pixels, with the low 4 bits of a byte for each, giving
        // noise from -8 to 7. The inner test on width covers rows whose width is not a multiple of
        // 4.
        for (int x = 0; x < width; x += 4) {
            const uint32_t r = rng.next();
            for (int k = 0; k < 4 && x + k < width; ++k) {
                const int noise = static_cast<int>((r >> (8 * k)) & 15u) - 8;
                row[x + k] = clampByte(row[x + k] + tex[x + k] + noise);
            }
        }
    }
    // Colour gets weaker noise, -4 to 3, and no texture. u and v take separate bits of the same
    // number, so they vary independently.
    for (size_t i = 0; i < out.u.size(); ++i) {
        const uint32_t r = rng.next();
        out.u[i] = clampByte(out.u[i] + static_cast<int>(r & 7u) - 4);
        out.v[i] = clampByte(out.v[i] + static_cast<int>((r >> 8) & 7u) - 4);
    }
}

// Builds a picture from the background, index and caption and keeps nothing between calls, so
// pictures can be rendered in any order. out may be reused: it is replaced only when its size
// differs, and its planes are overwritten completely.
void SceneRenderer::render(Canvas& out, int index, const std::string& caption) const {
    const int width = background_.width, height = background_.height;
    if (out.width != width || out.height != height) out = Canvas(width, height);
    out.y = background_.y;
    out.u = background_.u;
    out.v = background_.v;
    // Has to come before the drawing below, or noise and texture would also cover the digits and
    // the caption.
    if (detail_) addDetail(out, index);
    const int scale = std::max(1, height / 120);
    if (front_) {
        // Lane dashes coming towards the viewer; a box for the car ahead drifting sideways.
        const int horizon = height * 45 / 100, span = height - horizon;
        const int period = std::max(8, span / 4);
        for (int k = -1; k < 5; ++k) {
            const int y = horizon + ((k * period + index * period / 10) % (span + period));
            const int len = period / 2, depth = y - horizon;
            // Dashes widen towards the viewer: at 640 pixels wide, 3 at the horizon and 3 + 640 /
            // 60 = 13 at the bottom edge.
            const int w = std::max(2, width / 200 + width * depth / (60 * std::max(1, span)));
            out.fillRect(width / 2 - w / 2, y, w, len, 0xF5F5F5);
        }
        const int carW = width / 10, carH = height / 12;
        // A triangle wave over 120 pictures: the factor rises from 0 to 60 and falls back. At
        // width 640 the car moves up to 60 * 640 / 600 = 64 pixels right of the centre and
        // returns.
        const int carX =
            width / 2 - carW / 2 + (index % 120 < 60 ? index % 60 : 60 - index % 60) * width / 600;
        out.fillRect(carX, horizon + span / 6, carW, carH, 0xB71C1C);
        const int digitH = height * 3 / 10;
        const int digits = static_cast<int>(std::to_string(index).size());
        // Drawn after the dashes and the car, which can lie under the number. The digit count is
        // taken from the index, so the number stays centred as it grows.
        drawSevenSegment(out, (width - sevenSegmentWidth(digitH, digits)) / 2, height * 30 / 100,
                         digitH, index, 0xFFFFFF);
        drawText(out, height / 30 + scale, height - 10 * scale, scale, caption, 0xFFFFFF);
    } else {
        // A pair of headlights of the car behind, swaying; digits yellow in the lower right.
        const int lamp = std::max(6, height / 14);
        // The same kind of wave over 90 pictures, reaching a quarter of the width: 45 * 640 / 180
        // = 160.
        const int sway = (index % 90 < 45 ? index % 45 : 45 - index % 45) * width / 180;
        const int lx = width / 4 + sway, ly = height / 2;
        out.fillRect(lx, ly, lamp * 2, lamp, 0xFFFDE7);
        out.fillRect(lx + lamp * 5, ly, lamp * 2, lamp, 0xFFFDE7);
        const int digitH = height / 4;
        const int digits = static_cast<int>(std::to_string(index).size());
        const int margin = height / 12;
        // Worked back from the right edge, so a longer number grows to the left and keeps its
        // margin.
        const int dx = width - margin - sevenSegmentWidth(digitH, digits);
        // A dark plate half a margin larger than the number on every side, painted first so that
        // the stripes do not show between the digits.
        out.fillRect(dx - margin / 2, height - margin - digitH - margin / 2,
                     sevenSegmentWidth(digitH, digits) + margin, digitH + margin, 0x1A0A10);
        drawSevenSegment(out, dx, height - margin - digitH, digitH, index, 0xFFEB3B);
        drawText(out, margin, height * 15 / 100, scale, caption, 0xFFEB3B);
    }
}

} // namespace kv::samplerec
