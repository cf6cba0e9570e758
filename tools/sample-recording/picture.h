// Pictures of the sample recordings: a scene per channel, big frame digits and a caption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::samplerec {

// A YUV 4:2:0 picture (BT.601, limited range), drawn in directly so that frames go to the
// encoder without a colour conversion. Width and height are even.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y; // width * height
    std::vector<uint8_t> u; // (width / 2) * (height / 2)
    std::vector<uint8_t> v; // (width / 2) * (height / 2)

    Canvas() = default;
    Canvas(int w, int h)
        : width(w), height(h), y(static_cast<size_t>(w) * h, 16),
          u(static_cast<size_t>(w / 2) * (h / 2), 128),
          v(static_cast<size_t>(w / 2) * (h / 2), 128) {}
    // Fills a rectangle clipped to the picture; rgb is 0xRRGGBB. Chroma covers every 2x2 block
    // the rectangle touches.
    void fillRect(int x, int y, int w, int h, uint32_t rgb);
};

// Width of `digits` seven-segment digits of the given height, gaps included.
int sevenSegmentWidth(int height, int digits);

// Draws `number` in seven-segment digits of the given height with its top-left at (x, y) and a
// dark outline so it reads on any background.
void drawSevenSegment(Canvas& canvas, int x, int y, int height, int number, uint32_t rgb);

// Draws `text` (digits, upper-case letters and ":-./ ") in a 5x7 bitmap font with square dots of
// `scale` pixels on a dark plate. Characters outside the font leave a gap.
void drawText(Canvas& canvas, int x, int y, int scale, const std::string& text, uint32_t rgb);
int textWidth(int scale, const std::string& text);

// Draws one channel's pictures. The front and rear looks differ in colours and layout so a
// glance tells which channel a window shows.
class SceneRenderer {
public:
    // detail: road texture moving with the view and sensor noise on every picture, so the
    // encoder needs a real camera's bit rate.
    SceneRenderer(bool front, int width, int height, bool detail = false);
    // Frame `index`: the scene with its motion, the index in big digits and `caption`.
    void render(Canvas& out, int index, const std::string& caption) const;

private:
    void addDetail(Canvas& out, int index) const;

    bool front_;
    bool detail_;
    Canvas background_;
    std::vector<int8_t> texture_; // (width + kTextureTravel) x height, luma offsets
};

} // namespace kv::samplerec
