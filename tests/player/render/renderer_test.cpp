// Pixel tests of the raster renderer: alternation, fill modes, source rectangle, overlays, loss.
#include "player/renderer.h"

#include "tests/player/qtenvironment.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <QGuiApplication>
#include <QImage>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace kv::player;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new kvtest::QtEnvironment);

// A window stand-in: records every presented picture.
class ImageSink : public IPresentTarget {
public:
    explicit ImageSink(QSize size) : size_(size) {}
    void present(const QImage& composed) override {
        std::lock_guard guard(lock_);
        kept_.push_back(composed); // shallow copy, as a window that paints later would keep it
        if (kept_.size() > 8) kept_.erase(kept_.begin());
        ++count_;
    }
    QSize windowSize() const override {
        std::lock_guard guard(lock_);
        return size_;
    }
    bool isAlive() const override { return alive_; }

    void resize(QSize size) {
        std::lock_guard guard(lock_);
        size_ = size;
    }
    void setAlive(bool alive) { alive_ = alive; }
    int count() const {
        std::lock_guard guard(lock_);
        return count_;
    }
    QImage last() const {
        std::lock_guard guard(lock_);
        return kept_.empty() ? QImage() : kept_.back();
    }
    std::vector<QImage> kept() const {
        std::lock_guard guard(lock_);
        return kept_;
    }

private:
    mutable std::mutex lock_;
    QSize size_;
    std::vector<QImage> kept_;
    int count_ = 0;
    std::atomic<bool> alive_{true};
};

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
               kBlack = 0xFF000000;

// A BGRA picture in four solid quadrants: red top-left, green top-right, blue bottom-left,
// white bottom-right.
std::vector<std::uint8_t> quadrantPicture(int width = 1280, int height = 720) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(pixels.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            p[std::size_t(y) * width + x] =
                bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
        }
    return pixels;
}

std::vector<std::uint8_t> solidPicture(QRgb colour, int width = 1280, int height = 720) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, colour);
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

QRgb at(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

// Channels within a small tolerance (filtering and blending round).
bool near(QRgb a, QRgb b, int tolerance = 3) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A renderer opened on a sink with 1280 x 720 BGRA surfaces.
struct Rig {
    explicit Rig(QSize window, int fillMode = 1) : sink(window) {
        EXPECT_EQ(renderer.OpenWindow(&sink, true), kRenderOk);
        EXPECT_EQ(renderer.CreateSurfaces(1280, 720, SurfaceFormat::A8R8G8B8), kRenderOk);
        renderer.SetFillMode(fillMode);
    }
    void show(const std::vector<std::uint8_t>& picture) {
        ASSERT_EQ(renderer.UploadPicture(0, picture.data(), nullptr, nullptr), kRenderOk);
        ASSERT_EQ(renderer.ShowNextPicture(0), kRenderOk);
    }
    ImageSink sink;
    RasterRenderImpl renderer;
};

} // namespace

TEST(Renderer, NothingIsPresentedOrCopiedBeforeTheFirstPicture) {
    Rig rig(QSize(640, 360));
    const auto picture = quadrantPicture();
    ASSERT_EQ(rig.renderer.UploadPicture(0, picture.data(), nullptr, nullptr), kRenderOk);
    rig.renderer.Redisplay();
    EXPECT_EQ(rig.sink.count(), 0);

    std::vector<std::uint8_t> buffer(1280 * 720 * 4);
    int w = 0, h = 0, stride = 0;
    EXPECT_EQ(rig.renderer.CopyCurrentPicture(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderNothingShown);
    EXPECT_EQ(rig.renderer.GrabWindowImage(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderNothingShown);

    ASSERT_EQ(rig.renderer.ShowNextPicture(0), kRenderOk);
    EXPECT_EQ(rig.sink.count(), 1);
    ASSERT_EQ(rig.renderer.CopyCurrentPicture(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderOk);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(stride, 1280 * 4);
    EXPECT_EQ(buffer, picture);
}

// The shown picture is the one just uploaded (no picture of lag), and uploads alternate
// between the surfaces so the shown one is never overwritten by the next upload.
TEST(Renderer, UploadAndShowAlternateAndRedisplayRepeatsTheCurrentPicture) {
    Rig rig(QSize(320, 180));
    const auto red = solidPicture(kRed), green = solidPicture(kGreen), blue = solidPicture(kBlue);
    rig.show(red);
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kRed);

    ASSERT_EQ(rig.renderer.UploadPicture(0, green.data(), nullptr, nullptr), kRenderOk);
    rig.renderer.Redisplay(); // the next surface is filled; the current one is still red
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kRed);
    ASSERT_EQ(rig.renderer.ShowNextPicture(0), kRenderOk);
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kGreen);

    rig.show(blue);
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kBlue);
    const int presents = rig.sink.count();
    rig.renderer.Redisplay();
    EXPECT_EQ(rig.sink.count(), presents + 1);
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kBlue);

    // A window that keeps its pictures sees them unchanged by later presents.
    const auto kept = rig.sink.kept();
    ASSERT_GE(kept.size(), 4u);
    EXPECT_EQ(at(kept[kept.size() - 4], 160, 90), kRed);
    EXPECT_EQ(at(kept[kept.size() - 3], 160, 90), kGreen);
    EXPECT_EQ(at(kept[kept.size() - 2], 160, 90), kBlue);

    std::vector<std::uint8_t> buffer(1280 * 720 * 4);
    int w, h, stride;
    ASSERT_EQ(rig.renderer.CopyCurrentPicture(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderOk);
    EXPECT_EQ(buffer, blue);

    rig.renderer.ResetPictureState();
    rig.renderer.Redisplay();
    EXPECT_EQ(rig.sink.count(), presents + 1);
    EXPECT_EQ(rig.renderer.CopyCurrentPicture(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderNothingShown);
}

// Pictures skipped after a seek, or uploaded to a secondary renderer while its zoom view is off,
// are never shown; the next show must still be the newest picture, not the one before it.
TEST(Renderer, UploadsThatAreNeverShownDoNotPutTheDisplayBehind) {
    Rig rig(QSize(320, 180));
    const auto red = solidPicture(kRed), green = solidPicture(kGreen), blue = solidPicture(kBlue);
    rig.show(red);
    for (const auto* picture : {&green, &blue})
        ASSERT_EQ(rig.renderer.UploadPicture(0, picture->data(), nullptr, nullptr), kRenderOk);
    ASSERT_EQ(rig.renderer.ShowNextPicture(0), kRenderOk);
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kBlue);
    rig.show(red);
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kRed);
}

// Fill mode 0 keeps the aspect ratio: the picture is centred with black bars.
TEST(Renderer, FillModeZeroLetterboxesAndFillModeOneStretches) {
    struct Case {
        QSize window;
        int fillMode;
        QRect video; // where the picture lands
    } cases[] = {
        {{800, 800}, 0, QRect(0, 175, 800, 450)},  // 1280 x 720 in 800 x 800: 175-pixel bars
        {{1000, 400}, 0, QRect(144, 0, 711, 400)}, // pillarbox: 711.1 wide, truncated edges
        {{800, 800}, 1, QRect(0, 0, 800, 800)},
        {{1280, 720}, 0, QRect(0, 0, 1280, 720)},
    };
    const auto picture = quadrantPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.window.width() << "x" << c.window.height() << " mode " << c.fillMode);
        Rig rig(c.window, c.fillMode);
        rig.show(picture);
        const QImage image = rig.sink.last();
        ASSERT_EQ(image.size(), c.window);
        const QRect v = c.video;
        EXPECT_TRUE(near(at(image, v.left() + 2, v.top() + 2), kRed));
        EXPECT_TRUE(near(at(image, v.right() - 2, v.top() + 2), kGreen));
        EXPECT_TRUE(near(at(image, v.left() + 2, v.bottom() - 2), kBlue));
        EXPECT_TRUE(near(at(image, v.right() - 2, v.bottom() - 2), kWhite));
        if (v.top() > 0) {
            EXPECT_EQ(at(image, 400, v.top() - 1), kBlack);
            EXPECT_EQ(at(image, 400, 0), kBlack);
            EXPECT_NE(at(image, 200, v.top()), kBlack);
            EXPECT_NE(at(image, 200, v.bottom()), kBlack);
            EXPECT_EQ(at(image, 400, v.bottom() + 1), kBlack);
            EXPECT_EQ(at(image, 400, image.height() - 1), kBlack);
        }
        if (v.left() > 0) {
            EXPECT_EQ(at(image, v.left() - 1, 100), kBlack);
            EXPECT_NE(at(image, v.left(), 100), kBlack);
            EXPECT_NE(at(image, v.right(), 100), kBlack);
            EXPECT_EQ(at(image, v.right() + 1, 100), kBlack);
        }
    }
}

TEST(Renderer, ResizedWindowGetsAPictureOfItsNewSizeAtTheNextPresent) {
    Rig rig(QSize(800, 800), 0);
    rig.show(quadrantPicture());
    rig.sink.resize(QSize(400, 300));
    rig.renderer.Redisplay();
    const QImage image = rig.sink.last();
    ASSERT_EQ(image.size(), QSize(400, 300));
    // 400 x 225 picture with bars of 37 above and 38 below.
    EXPECT_EQ(at(image, 200, 36), kBlack);
    EXPECT_TRUE(near(at(image, 5, 40), kRed));
    EXPECT_TRUE(near(at(image, 395, 258), kWhite));
    EXPECT_EQ(at(image, 200, 263), kBlack);
}

// The zoom view: a secondary renderer's source rectangle fills the whole window.
TEST(Renderer, SourceRectangleEnlargesThatPartToTheWindow) {
    Rig rig(QSize(640, 480));
    auto picture = quadrantPicture();
    // A yellow block at (100, 100)-(420, 280) inside the red quadrant.
    auto* p = reinterpret_cast<std::uint32_t*>(picture.data());
    for (int y = 100; y < 280; ++y)
        for (int x = 100; x < 420; ++x)
            p[y * 1280 + x] = 0xFFFFFF00;
    rig.renderer.SetSourceRect(100, 100, 420, 280);
    EXPECT_EQ(rig.renderer.SourceRect(), QRect(100, 100, 320, 180));
    rig.show(picture);
    const QImage zoomed = rig.sink.last();
    for (QPoint corner :
         {QPoint(0, 0), QPoint(639, 0), QPoint(0, 479), QPoint(639, 479), QPoint(320, 240)})
        EXPECT_TRUE(near(at(zoomed, corner.x(), corner.y()), 0xFFFFFF00))
            << corner.x() << "," << corner.y();

    rig.renderer.SetSourceRect(640, 360, 1280,
                               720); // the white quadrant, given as a drag rectangle
    rig.renderer.Redisplay();
    EXPECT_TRUE(near(at(rig.sink.last(), 0, 0), kWhite));
    EXPECT_TRUE(near(at(rig.sink.last(), 639, 479), kWhite));

    // A new surface size resets the rectangle to the whole surface.
    ASSERT_EQ(rig.renderer.CreateSurfaces(1280, 720, SurfaceFormat::A8R8G8B8), kRenderOk);
    EXPECT_EQ(rig.renderer.SourceRect(), QRect(0, 0, 1280, 720));
}

// Every overlay kind lands where it was asked, in render coordinates, over a black picture.
TEST(Renderer, EachOverlayKindIsDrawnWhereAsked) {
    Rig rig(QSize(1280, 720));
    auto& r = rig.renderer;
    r.AddLineOverlay(10, 100, 100, 300, 100, 4, 0xFF0000, 255);
    r.AddRectangleOverlay(11, 400, 100, 600, 300, 6, 0x00FF00, 255);
    const int triangle[] = {100, 400, 300, 400, 200, 600};
    r.AddPolygonOverlay(12, triangle, 3, 4, 0x0000FF, 255);
    r.AddTextOverlay(13, "Speed: 2x", 700, 400, 1200, 700, 50, 0xFFFFFF, "Ariel", 255);
    std::vector<std::uint32_t> magenta(20 * 20, 0xFFFF00FF);
    r.AddBitmapOverlay(14, 900, 100, 20, 20, reinterpret_cast<const std::uint8_t*>(magenta.data()),
                       255);
    rig.show(solidPicture(kBlack));
    const QImage image = rig.sink.last();

    EXPECT_EQ(at(image, 200, 100), kRed);
    EXPECT_EQ(at(image, 200, 110), kBlack);
    EXPECT_EQ(at(image, 500, 100), kGreen); // top edge
    EXPECT_EQ(at(image, 400, 200), kGreen); // left edge
    EXPECT_EQ(at(image, 600, 200), kGreen); // right edge
    EXPECT_EQ(at(image, 500, 300), kGreen); // bottom edge
    EXPECT_EQ(at(image, 400, 100), kGreen); // the closed outline joins at its first corner
    EXPECT_EQ(at(image, 500, 200), kBlack); // outline only
    EXPECT_EQ(at(image, 200, 400), kBlue);
    EXPECT_EQ(at(image, 300, 400), kBlue);
    EXPECT_EQ(at(image, 200, 500), kBlack);
    EXPECT_EQ(at(image, 910, 110), 0xFFFF00FF);
    EXPECT_EQ(at(image, 925, 110), kBlack);

    // The text is inked inside its rectangle, from its top-left corner, and nowhere else.
    QRect inked;
    for (int y = 350; y < 720; ++y)
        for (int x = 650; x < 1280; ++x)
            if (qGray(at(image, x, y)) > 128) inked |= QRect(x, y, 1, 1);
    ASSERT_FALSE(inked.isEmpty());
    EXPECT_GE(inked.left(), 700);
    EXPECT_LT(inked.left(), 720);
    EXPECT_GE(inked.top(), 400);
    EXPECT_LT(inked.top(), 420);
    EXPECT_LE(inked.bottom(), 460);
    EXPECT_GT(inked.width(), 100); // bold 50-pixel text, nine characters

    // Removing one leaves the rest; an id that is not there changes nothing.
    EXPECT_EQ(r.RemoveOverlay(10), 0);
    EXPECT_EQ(r.RemoveOverlay(99), 0);
    EXPECT_EQ(r.DropOverlay(14), 0);
    r.Redisplay();
    EXPECT_EQ(at(rig.sink.last(), 200, 100), kBlack);
    EXPECT_EQ(at(rig.sink.last(), 910, 110), kBlack);
    EXPECT_EQ(at(rig.sink.last(), 500, 100), kGreen);
    EXPECT_EQ(r.overlays().Size(), 3u);
    r.RemoveAllOverlays();
    EXPECT_EQ(r.overlays().Size(), 0u);
}

// Overlay coordinates are render coordinates: they scale with the window, bars or not.
TEST(Renderer, OverlaysScaleFromRenderCoordinatesToTheWholeWindow) {
    Rig rig(QSize(640, 640), 0);
    rig.renderer.AddLineOverlay(1, 0, 360, 1280, 360, 2, 0xFF0000, 255);
    std::vector<std::uint32_t> green(64 * 72, 0xFF00FF00);
    rig.renderer.AddBitmapOverlay(2, 0, 0, 64, 72,
                                  reinterpret_cast<const std::uint8_t*>(green.data()), 255);
    rig.show(solidPicture(kBlue));
    const QImage image = rig.sink.last();
    EXPECT_EQ(at(image, 320, 320), kRed); // y 360 of 720 is the middle of the window
    EXPECT_EQ(at(image, 16, 30), kGreen); // (0, 0)-(64, 72) becomes (0, 0)-(32, 64), in the top bar
    EXPECT_EQ(at(image, 40, 30), kBlack);
    EXPECT_EQ(at(image, 320, 200), kBlue);
}

// A higher id is drawn over a lower one, whatever the order of adding.
TEST(Renderer, OverlaysAreDrawnInAscendingIdOrder) {
    Rig rig(QSize(1280, 720));
    std::vector<std::uint32_t> green(100 * 100, 0xFF00FF00), red(100 * 100, 0xFFFF0000);
    rig.renderer.AddBitmapOverlay(5, 100, 100, 100, 100,
                                  reinterpret_cast<const std::uint8_t*>(green.data()), 255);
    rig.renderer.AddBitmapOverlay(3, 150, 150, 100, 100,
                                  reinterpret_cast<const std::uint8_t*>(red.data()), 255);
    // The speed caption: grey at id 3, light 2 pixels right and below at id 5.
    rig.renderer.AddTextOverlay(4, "Speed: 1/2x", 15, 415, 1500, 1000, 50, 0x7D7D7D, "Ariel", 255);
    rig.renderer.AddTextOverlay(6, "Speed: 1/2x", 17, 417, 1500, 1000, 50, 0xF0F0F0, "Ariel", 255);
    rig.show(solidPicture(kBlack));
    const QImage image = rig.sink.last();
    EXPECT_EQ(at(image, 175, 175), kGreen);
    EXPECT_EQ(at(image, 225, 225), kRed);
    int light = 0, grey = 0;
    for (int y = 400; y < 480; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb c = at(image, x, y);
            light += c == 0xFFF0F0F0;
            grey += c == 0xFF7D7D7D;
        }
    EXPECT_GT(light, 200);
    EXPECT_GT(grey, 20); // the grey copy shows only as a shadow
    EXPECT_GT(light, grey);

    // Adding an id again replaces its overlay.
    rig.renderer.AddBitmapOverlay(5, 100, 100, 100, 100,
                                  reinterpret_cast<const std::uint8_t*>(red.data()), 255);
    rig.renderer.Redisplay();
    EXPECT_EQ(at(rig.sink.last(), 175, 175), kRed);
    EXPECT_EQ(rig.renderer.overlays().Size(), 4u);
}

TEST(Renderer, OpacityBlendsOverlaysOverTheVideo) {
    Rig rig(QSize(1280, 720));
    std::vector<std::uint32_t> white(50 * 50, 0xFFFFFFFF), halfWhite(50 * 50, 0x80FFFFFF);
    auto& r = rig.renderer;
    r.AddBitmapOverlay(1, 100, 100, 50, 50, reinterpret_cast<const std::uint8_t*>(white.data()),
                       128);
    r.AddBitmapOverlay(2, 200, 100, 50, 50, reinterpret_cast<const std::uint8_t*>(halfWhite.data()),
                       255);
    r.AddBitmapOverlay(3, 300, 100, 50, 50, reinterpret_cast<const std::uint8_t*>(halfWhite.data()),
                       128);
    r.AddLineOverlay(4, 100, 300, 400, 300, 6, 0xFF0000, 64);
    r.AddRectangleOverlay(5, 500, 100, 700, 300, 4, 0x0000FF, 0); // fully transparent
    rig.show(solidPicture(kBlack));
    const QImage image = rig.sink.last();
    EXPECT_TRUE(near(at(image, 125, 125), qRgb(128, 128, 128), 2));
    EXPECT_TRUE(near(at(image, 225, 125), qRgb(128, 128, 128), 2));
    EXPECT_TRUE(near(at(image, 325, 125), qRgb(64, 64, 64), 2));
    EXPECT_TRUE(near(at(image, 250, 300), qRgb(64, 0, 0), 2));
    EXPECT_EQ(at(image, 600, 100), kBlack);
}

TEST(Renderer, GrabWindowImageCopiesTheComposedWindow) {
    Rig rig(QSize(400, 300), 0);
    rig.renderer.AddLineOverlay(1, 0, 0, 1280, 720, 8, 0xFFFFFF, 255);
    rig.show(quadrantPicture());
    std::vector<std::uint8_t> buffer(400 * 300 * 4);
    int w = 0, h = 0, stride = 0;
    EXPECT_EQ(rig.renderer.GrabWindowImage(buffer.data(), buffer.size() - 1, &w, &h, &stride),
              kRenderBufferTooSmall);
    ASSERT_EQ(rig.renderer.GrabWindowImage(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderOk);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(stride, 1600);
    const QImage grabbed(buffer.data(), w, h, stride, QImage::Format_RGB32);
    EXPECT_EQ(grabbed, rig.sink.last().convertToFormat(QImage::Format_RGB32));
}

// A capture buffer smaller than the picture (a screen below 1280 x 720) is refused untouched.
TEST(Renderer, CopyCurrentPictureRefusesABufferTooSmall) {
    Rig rig(QSize(320, 180));
    rig.show(solidPicture(kGreen));
    std::vector<std::uint8_t> buffer(1024 * 600 * 4, 0xAB);
    int w = -1, h = -1, stride = -1;
    EXPECT_EQ(rig.renderer.CopyCurrentPicture(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderBufferTooSmall);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(rig.renderer.CopyCurrentPicture(nullptr, 0, &w, &h, &stride), kRenderBufferTooSmall);
}

// The player has no "YUY2" path here, so it falls back to 32-bit BGRA.
TEST(Renderer, FormatsAndOrderOfCalls) {
    ImageSink sink(QSize(320, 180));
    RasterRenderImpl renderer;
    EXPECT_TRUE(renderer.DeviceLost()); // no window yet
    EXPECT_EQ(renderer.CreateSurfaces(1280, 720, SurfaceFormat::A8R8G8B8), kRenderNoDevice);
    EXPECT_EQ(renderer.OpenWindow(nullptr, true), kRenderInvalidCall);
    ASSERT_EQ(renderer.OpenWindow(&sink, true), kRenderOk);
    EXPECT_FALSE(renderer.DeviceLost());

    for (SurfaceFormat refused :
         {SurfaceFormat::YUY2, SurfaceFormat::UYVY, SurfaceFormat::NV12, SurfaceFormat::YV12}) {
        EXPECT_EQ(renderer.CheckFormat(refused), kRenderNotAvailable);
        EXPECT_EQ(renderer.CreateSurfaces(1280, 720, refused), kRenderNotAvailable);
    }
    for (SurfaceFormat accepted :
         {SurfaceFormat::A8R8G8B8, SurfaceFormat::X8R8G8B8, SurfaceFormat::R5G6B5})
        EXPECT_EQ(renderer.CheckFormat(accepted), kRenderOk);
    EXPECT_EQ(renderer.CreateSurfaces(0, 720, SurfaceFormat::A8R8G8B8), kRenderInvalidCall);
    EXPECT_EQ(renderer.ShowNextPicture(0), kRenderInvalidCall); // no surfaces
    EXPECT_EQ(renderer.DisplayPlanes(nullptr, nullptr, nullptr), kRenderInvalidCall);
    EXPECT_EQ(sink.count(), 0);

    // A 16-bit desktop: R5G6B5 pictures, copied out as 32-bit.
    ASSERT_EQ(renderer.CreateSurfaces(64, 36, SurfaceFormat::R5G6B5), kRenderOk);
    std::vector<std::uint16_t> red565(64 * 36, 0xF800);
    ASSERT_EQ(renderer.UploadPicture(0, reinterpret_cast<const std::uint8_t*>(red565.data()),
                                     nullptr, nullptr),
              kRenderOk);
    EXPECT_EQ(renderer.UploadPicture(0, nullptr, nullptr, nullptr), kRenderInvalidCall);
    ASSERT_EQ(renderer.ShowNextPicture(0), kRenderOk);
    EXPECT_EQ(at(sink.last(), 100, 100), kRed);
    std::vector<std::uint8_t> buffer(64 * 36 * 4);
    int w, h, stride;
    ASSERT_EQ(renderer.CopyCurrentPicture(buffer.data(), buffer.size(), &w, &h, &stride),
              kRenderOk);
    EXPECT_EQ(stride, 256);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(buffer.data())[0], kRed);
}

// A window that went away counts as a lost device; a renderer opened again on the window
// (what the player's reset does) works again.
TEST(Renderer, TargetGoneSetsDeviceLostAndAReopenRecovers) {
    Rig rig(QSize(320, 180));
    rig.show(solidPicture(kRed));
    const int presents = rig.sink.count();
    rig.sink.setAlive(false);
    EXPECT_TRUE(rig.renderer.DeviceLost());
    const auto green = solidPicture(kGreen);
    EXPECT_EQ(rig.renderer.UploadPicture(0, green.data(), nullptr, nullptr), kRenderDeviceLost);
    EXPECT_EQ(rig.renderer.ShowNextPicture(0), kRenderDeviceLost);
    rig.renderer.Redisplay();
    EXPECT_EQ(rig.sink.count(), presents);

    rig.sink.setAlive(true);
    RasterRenderImpl rebuilt;
    ASSERT_EQ(rebuilt.OpenWindow(&rig.sink, true), kRenderOk);
    ASSERT_EQ(rebuilt.CreateSurfaces(1280, 720, SurfaceFormat::A8R8G8B8), kRenderOk);
    EXPECT_FALSE(rebuilt.DeviceLost());
    ASSERT_EQ(rebuilt.UploadPicture(0, green.data(), nullptr, nullptr), kRenderOk);
    ASSERT_EQ(rebuilt.ShowNextPicture(0), kRenderOk);
    EXPECT_EQ(at(rig.sink.last(), 160, 90), kGreen);

    // Opening on a window that is gone fails and leaves the renderer lost.
    rig.sink.setAlive(false);
    RasterRenderImpl late;
    EXPECT_EQ(late.OpenWindow(&rig.sink, true), kRenderDeviceLost);
    EXPECT_TRUE(late.DeviceLost());
}

// Upload on one thread, show and repaint on another, overlays changing on a third: no
// deadlock, and every present is a whole picture of one colour.
TEST(Renderer, UploadShowAndOverlayChangesRunConcurrently) {
    Rig rig(QSize(160, 90));
    const auto red = solidPicture(kRed), green = solidPicture(kGreen);
    std::mutex turn;
    std::condition_variable cv;
    int uploaded = 0, shown = 0;
    constexpr int kFrames = 60;
    std::thread decoder([&] {
        for (int i = 0; i < kFrames; ++i) {
            std::unique_lock lock(turn);
            cv.wait(lock, [&] { return shown == uploaded; }); // one undisplayed picture at most
            lock.unlock();
            rig.renderer.UploadPicture(0, (i % 2 ? green : red).data(), nullptr, nullptr);
            lock.lock();
            ++uploaded;
            cv.notify_all();
        }
    });
    std::thread events([&] {
        for (int i = 0; i < kFrames; ++i) {
            std::unique_lock lock(turn);
            cv.wait(lock, [&] { return uploaded > shown; });
            lock.unlock();
            rig.renderer.ShowNextPicture(0);
            lock.lock();
            ++shown;
            cv.notify_all();
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        rig.renderer.AddRectangleOverlay(1, 10, 10, 200, 200, 6, 0xFFFFFF, 255);
        rig.renderer.Redisplay();
        rig.renderer.RemoveOverlay(1);
    }
    decoder.join();
    events.join();
    rig.renderer.Redisplay();
    EXPECT_EQ(at(rig.sink.last(), 150, 80), kGreen); // the last picture shown
}

namespace {

// A decoded-looking 1920 x 1080 YUV 4:2:0 picture, black with a white block at (x, y, w, h)
// in picture pixels: the form the decoder hands the renderer.
FrameRef yuvPicture(QRect block) {
    FrameRef frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 1920;
    frame->height = 1080;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int y = 0; y < 1080; ++y)
        std::memset(frame->data[0] + y * frame->linesize[0], 16, 1920);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < 540; ++y)
            std::memset(frame->data[p] + y * frame->linesize[p], 128, 960);
    for (int y = block.top(); y <= block.bottom(); ++y)
        std::memset(frame->data[0] + y * frame->linesize[0] + block.left(), 235, block.width());
    return frame;
}

// Bounding box of the pixels brighter than half grey.
QRect inked(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
    return box;
}

// Within one pixel on every edge.
testing::AssertionResult sameBox(QRect got, QRect want) {
    if (!got.isEmpty() && std::abs(got.left() - want.left()) <= 1 &&
        std::abs(got.top() - want.top()) <= 1 && std::abs(got.right() - want.right()) <= 1 &&
        std::abs(got.bottom() - want.bottom()) <= 1)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "got (" << got.left() << "," << got.top() << ")-(" << got.right() << ","
           << got.bottom() << "), want (" << want.left() << "," << want.top() << ")-("
           << want.right() << "," << want.bottom() << ")";
}

} // namespace

// Pictures are scaled once, straight to the window, and overlays drawn at window scale through
// the render-to-window transform. They land where drawing in render coordinates (the 1280 x 720
// scene) and scaling the scene to the window puts them: the speed caption, the selection
// rectangle of a drag, and the zoom view of a dragged part of the picture.
TEST(Renderer, OverlaysAndZoomAtWindowScaleLandWhereTheRenderSceneDrawsThem) {
    const QSize windows[] = {{480, 270}, {800, 600}, {1600, 900}};
    struct Overlays {
        const char* name;
        std::function<void(IOverlable&)> add;
    } overlays[] = {
        {"caption",
         [](IOverlable& r) {
             r.AddTextOverlay(3, "Speed: 4x", 15, 15, 1500, 1000, 50, 0x7D7D7D, "Ariel", 255);
             r.AddTextOverlay(5, "Speed: 4x", 17, 17, 1500, 1000, 50, 0xF0F0F0, "Ariel", 255);
         }},
        {"selection",
         [](IOverlable& r) { r.AddRectangleOverlay(1, 270, 136, 640, 360, 6, 0xFFFFFF, 255); }},
    };
    const FrameRef black = yuvPicture(QRect());
    for (const QSize window : windows) {
        for (const Overlays& o : overlays) {
            SCOPED_TRACE(testing::Message()
                         << o.name << " in " << window.width() << "x" << window.height());
            // The render scene: the overlay drawn at 1280 x 720, the scene scaled to the window.
            Rig scene(QSize(1280, 720));
            o.add(scene.renderer);
            ASSERT_EQ(scene.renderer.ShowFrame(black.get()), kRenderOk);
            const QImage reference =
                scene.sink.last().scaled(window, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            Rig rig(window);
            o.add(rig.renderer);
            PreparedPicture prepared;
            rig.renderer.PrepareFrame(black.get(), &prepared);
            ASSERT_FALSE(prepared.image.isNull());
            ASSERT_EQ(rig.renderer.ShowFrame(black.get(), &prepared), kRenderOk);
            EXPECT_TRUE(sameBox(inked(rig.sink.last()), inked(reference)));
        }

        // The zoom view: a block at (600, 300)-(840, 480) of the 1080p picture is (400, 200)-
        // (560, 320) in the scene; the dragged part (360, 180)-(680, 360) fills the window.
        SCOPED_TRACE(testing::Message() << "zoom in " << window.width() << "x" << window.height());
        const FrameRef picture = yuvPicture(QRect(600, 300, 240, 180));
        Rig zoom(window);
        zoom.renderer.SetSourceRect(360, 180, 680, 360);
        ASSERT_EQ(zoom.renderer.ShowFrame(picture.get()), kRenderOk);
        const double sx = window.width() / 320.0, sy = window.height() / 180.0;
        const QRect want(
            QPoint(int(std::lround((400 - 360) * sx)), int(std::lround((200 - 180) * sy))),
            QPoint(int(std::lround((560 - 360) * sx)) - 1, int(std::lround((320 - 180) * sy)) - 1));
        EXPECT_TRUE(sameBox(inked(zoom.sink.last()), want));
    }
}

// A picture two or more times the window's size both ways is averaged, not sampled: one
// bright column in every three comes out an even grey a third of the way up, where reading
// one column of each three gives black or bright stripes. Whole steps of 3 and 6, and 3.84
// (a step of 3, then the scaler).
TEST(Renderer, PictureManyTimesTheWindowIsAveragedNotSampled) {
    const FrameRef picture = yuvPicture(QRect());
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; x += 3)
            picture->data[0][y * picture->linesize[0] + x] = 235;
    for (const QSize window : {QSize(640, 360), QSize(320, 180), QSize(500, 280)}) {
        SCOPED_TRACE(testing::Message() << window.width() << "x" << window.height());
        Rig rig(window);
        ASSERT_EQ(rig.renderer.ShowFrame(picture.get()), kRenderOk);
        const QImage image = rig.sink.last();
        ASSERT_EQ(image.size(), window);
        int off = 0;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                off += !near(at(image, x, y), qRgb(85, 85, 85), 6);
        EXPECT_EQ(off, 0) << "at (10,10) " << std::hex << at(image, 10, 10);
    }
}
