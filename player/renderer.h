// The video renderer of one channel into one window: pictures scaled to the window, overlays,
// present.
#pragma once

#include "player/overlay.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace kv::player {

// Result of a renderer operation: 0 success, 1 "nothing to give" (no picture shown yet),
// negative a failure. The player logs it as "[n] hr = 0x%08X".
using RenderStatus = std::int32_t;
inline constexpr RenderStatus kRenderOk = 0;
inline constexpr RenderStatus kRenderNothingShown = 1;
inline constexpr RenderStatus kRenderInvalidCall =
    RenderStatus(0x8A560001u); // bad argument or order of calls
inline constexpr RenderStatus kRenderDeviceLost =
    RenderStatus(0x8A560002u); // the target window went away
inline constexpr RenderStatus kRenderNotAvailable =
    RenderStatus(0x8A560003u); // surface format not accepted
inline constexpr RenderStatus kRenderOutOfMemory = RenderStatus(0x8A560004u);
inline constexpr RenderStatus kRenderNoDevice = RenderStatus(0x8A560005u); // no window opened
inline constexpr RenderStatus kRenderBufferTooSmall =
    RenderStatus(0x8A560006u); // caller's buffer cannot hold the copy

// What the user is told when no renderer can be opened at all (the caller shows it; the
// renderer never touches the user interface).
inline constexpr const char* kNoDeviceMessage =
    "Direct3D 로드에 실패하였습니다.\n최신 그래픽드라이버를 설치 후 재시도 해 주시기 바랍니다.";

// Formats of the video surfaces. Packed RGB names give the channel order from the most
// significant bit; in memory A8R8G8B8 is B, G, R, A (the scaler's BGRA).
enum class SurfaceFormat : std::uint32_t {
    A8R8G8B8 = 1,      // 32-bit BGRA
    X8R8G8B8 = 2,      // 32-bit BGRX
    R5G6B5 = 3,        // 16-bit, little endian
    X1R5G5B5 = 4,      // 16-bit, little endian
    YUY2 = 0x32595559, // packed YUV 4:2:2, four-character code "YUY2"
    UYVY = 0x59565955,
    NV12 = 0x3231564E,
    YV12 = 0x32315659,
};

// Bytes per pixel of a packed format (YUV 4:2:2 counts 2); 1 for the planar ones' luma.
int bytesPerPixel(SurfaceFormat format);

// The window a renderer presents into. The video window implements it on the GUI thread;
// tests use an image sink. The object outlives every renderer opened on it.
class IPresentTarget {
public:
    virtual ~IPresentTarget() = default;
    // Takes the finished, window-sized picture. Called from the player threads, so it must be
    // thread-safe and must not wait for the GUI thread (queue the picture and schedule a
    // repaint); it may keep a shallow copy (the renderer draws the next picture into another
    // image while the window holds one, so keeping the last one costs no copy).
    virtual void present(const QImage& composed) = 0;
    // Client size of the window now; any thread.
    virtual QSize windowSize() const = 0;
    // False once the window is gone; a renderer on a dead target counts its device lost.
    virtual bool isAlive() const = 0;
};

// Window and picture side of a renderer.
class IDisplable {
public:
    virtual ~IDisplable() = default;
    // Opens the renderer on the window; the flag is kept for callers and always windowed here.
    virtual RenderStatus OpenWindow(IPresentTarget* window, bool windowed) = 0;
    // Whether pictures of this format can be uploaded.
    virtual RenderStatus CheckFormat(SurfaceFormat format) = 0;
    // Allocates the two video surfaces (opaque black); the source rectangle becomes the whole
    // surface.
    virtual RenderStatus CreateSurfaces(int width, int height, SurfaceFormat format) = 0;
    // A single-surface display path the player does not use; always refused.
    virtual RenderStatus DisplayPlanes(const std::uint8_t* plane0, const std::uint8_t* plane1,
                                       const std::uint8_t* plane2) = 0;
    // Copies the window image last presented, 32-bit BGRA, stride = width x 4, into buffer
    // (capacity bytes). kRenderNothingShown before the first present.
    virtual RenderStatus GrabWindowImage(std::uint8_t* buffer, std::size_t capacity, int* width,
                                         int* height, int* stride) = 0;
    // Copies the picture shown last, at video size, 32-bit BGRA, stride = width x 4, into
    // buffer (capacity bytes). kRenderNothingShown before the first show.
    virtual RenderStatus CopyCurrentPicture(std::uint8_t* buffer, std::size_t capacity, int* width,
                                            int* height, int* stride) = 0;
    // 0 keep the video's aspect ratio (centred, black bars); 1 stretch to the window.
    virtual void SetFillMode(int mode) = 0;
    virtual int GetFillMode() const = 0;
};

// Overlay side of a renderer; each operation answers 0. Colours are 0x00RRGGBB.
class IOverlable {
public:
    virtual ~IOverlable() = default;
    virtual int AddLineOverlay(std::uint16_t id, int x1, int y1, int x2, int y2, float width,
                               OverlayColour colour, std::uint8_t opacity) = 0;
    virtual int AddRectangleOverlay(std::uint16_t id, int left, int top, int right, int bottom,
                                    float width, OverlayColour colour, std::uint8_t opacity) = 0;
    // points: count (x, y) pairs.
    virtual int AddPolygonOverlay(std::uint16_t id, const int* points, int count, float width,
                                  OverlayColour colour, std::uint8_t opacity) = 0;
    virtual int AddTextOverlay(std::uint16_t id, const QString& text, int left, int top, int right,
                               int bottom, int height, OverlayColour colour,
                               const QString& faceName, std::uint8_t opacity) = 0;
    // pixels: width x height 32-bit BGRA, width x 4 bytes a row; copied.
    virtual int AddBitmapOverlay(std::uint16_t id, int x, int y, int width, int height,
                                 const std::uint8_t* pixels, std::uint8_t opacity) = 0;
    virtual int RemoveOverlay(std::uint16_t id) = 0;
    virtual int RemoveAllOverlays() = 0;
};

// Shader side; nothing in this program uses it.
class IShaderable {
public:
    virtual ~IShaderable() = default;
};

// A renderer as the player drives it.
class IRenderable : public IDisplable, public IOverlable, public IShaderable {
public:
    // Composes the surface uploaded last (the renderer's own alternation; slot is not used)
    // with the overlays and presents it; it becomes the current picture.
    virtual RenderStatus ShowNextPicture(int slot) = 0;
    // Copies a converted picture into the next surface (own alternation; slot is not used).
    // Packed formats need plane0 only, height rows of width x bytesPerPixel bytes.
    virtual RenderStatus UploadPicture(int slot, const std::uint8_t* plane0,
                                       const std::uint8_t* plane1, const std::uint8_t* plane2) = 0;
    // Same as RemoveOverlay.
    virtual int DropOverlay(std::uint16_t id) = 0;
};

// A reference to a picture (FFmpeg's frame); the renderer holds decoded pictures this way, so
// showing one never copies its pixels.
struct FrameRefFree {
    void operator()(AVFrame* frame) const;
};
using FrameRef = std::unique_ptr<AVFrame, FrameRefFree>;
// A new reference to the same picture (nullptr for none, or when out of memory).
FrameRef referFrame(const AVFrame* frame);

// Where a picture lands in a window: the window's size, the part of it the video fills (fill
// mode) and the part of the picture shown (the source rectangle, in picture pixels).
struct PictureGeometry {
    QSize client;
    QRect video;
    QRect source;
    bool operator==(const PictureGeometry&) const = default;
};

// A picture converted ahead of its display, at window size, by the channel's decoding thread.
struct PreparedPicture {
    QImage image; // null when nothing was prepared (a hidden window, or a failure)
    PictureGeometry geometry;
};

// The raster renderer: converts and scales each picture straight to the window's size (the
// scaler for decoded pictures, the painter for uploaded RGB ones), draws the overlays over it
// through a transform from render coordinates, and hands each finished picture to the target.
//
// Threads: PrepareFrame and UploadPicture run on a player's video decoding thread; ShowFrame,
// ShowNextPicture, Redisplay, the fill mode and the source rectangle are used from the player
// event thread and the GUI thread; overlays are added and removed on the GUI thread while the
// event thread draws them. OpenWindow and CreateSurfaces run before any of that, on the thread
// that owns the renderer.
class RasterRenderImpl : public IRenderable {
public:
    // renderSize: the scene overlays are given in.
    explicit RasterRenderImpl(QSize renderSize = QSize(1280, 720));
    ~RasterRenderImpl() override;
    RasterRenderImpl(const RasterRenderImpl&) = delete;
    RasterRenderImpl& operator=(const RasterRenderImpl&) = delete;

    // IDisplable
    RenderStatus OpenWindow(IPresentTarget* window, bool windowed) override;
    RenderStatus CheckFormat(SurfaceFormat format) override;
    RenderStatus CreateSurfaces(int width, int height, SurfaceFormat format) override;
    RenderStatus DisplayPlanes(const std::uint8_t* plane0, const std::uint8_t* plane1,
                               const std::uint8_t* plane2) override;
    RenderStatus GrabWindowImage(std::uint8_t* buffer, std::size_t capacity, int* width,
                                 int* height, int* stride) override;
    // The current picture at video size (the size given to CreateSurfaces).
    RenderStatus CopyCurrentPicture(std::uint8_t* buffer, std::size_t capacity, int* width,
                                    int* height, int* stride) override;
    void SetFillMode(int mode) override;
    int GetFillMode() const override;

    // IRenderable. An uploaded picture is copied; ShowNextPicture shows the one uploaded last.
    RenderStatus ShowNextPicture(int slot) override;
    RenderStatus UploadPicture(int slot, const std::uint8_t* plane0, const std::uint8_t* plane1,
                               const std::uint8_t* plane2) override;
    int DropOverlay(std::uint16_t id) override;

    // IOverlable
    int AddLineOverlay(std::uint16_t id, int x1, int y1, int x2, int y2, float width,
                       OverlayColour colour, std::uint8_t opacity) override;
    int AddRectangleOverlay(std::uint16_t id, int left, int top, int right, int bottom, float width,
                            OverlayColour colour, std::uint8_t opacity) override;
    int AddPolygonOverlay(std::uint16_t id, const int* points, int count, float width,
                          OverlayColour colour, std::uint8_t opacity) override;
    int AddTextOverlay(std::uint16_t id, const QString& text, int left, int top, int right,
                       int bottom, int height, OverlayColour colour, const QString& faceName,
                       std::uint8_t opacity) override;
    int AddBitmapOverlay(std::uint16_t id, int x, int y, int width, int height,
                         const std::uint8_t* pixels, std::uint8_t opacity) override;
    int RemoveOverlay(std::uint16_t id) override;
    int RemoveAllOverlays() override;

    // Converts a decoded picture for the window as it stands now (decoding thread). Leaves
    // out->image null for a hidden window or when the picture cannot be converted.
    void PrepareFrame(const AVFrame* frame, PreparedPicture* out);
    // Shows a decoded picture (it becomes the current one): the prepared image when it was made
    // for the window as it stands, else the picture converted now; overlays drawn over it.
    RenderStatus ShowFrame(const AVFrame* frame, const PreparedPicture* prepared = nullptr);
    // A new reference to the picture shown last; nullptr before the first.
    FrameRef CurrentFrame() const;

    // Composes and presents the current picture again (repaints). Nothing when no picture has
    // been shown yet or another present is under way.
    void Redisplay();
    // True when the target went away or the last upload found it gone; the player's watchdog
    // then rebuilds every renderer.
    bool DeviceLost() const;
    // Part of the video that is shown, in video (render) coordinates; clamped to the video.
    // The zoom view sets it on a secondary renderer.
    void SetSourceRect(int left, int top, int right, int bottom);
    QRect SourceRect() const;
    // Forgets the pictures uploaded and shown (before a new recording opens).
    void ResetPictureState();

    QSize videoSize() const { return QSize(videoWidth_, videoHeight_); }
    SurfaceFormat surfaceFormat() const { return surfaceFormat_; }
    OverlayStore& overlays() { return overlayStore_; }

    // A conversion context and the source and target it was made for.
    struct Scaler {
        SwsContext* context = nullptr;
        int srcWidth = 0, srcHeight = 0, srcFormat = -1, dstWidth = 0, dstHeight = 0;
        std::vector<std::uint8_t> reduced; // a picture made smaller by whole steps first
        std::vector<std::uint16_t> rowSums;
        Scaler() = default;
        Scaler(const Scaler&) = delete;
        Scaler& operator=(const Scaler&) = delete;
        ~Scaler();
    };

private:
    // presentLock_ held for the three below.
    RenderStatus showLocked(const AVFrame* frame, const PreparedPicture* prepared);
    RenderStatus composeAndPresent(const AVFrame* frame, const PreparedPicture* prepared);
    PictureGeometry geometryFor(QSize client, const AVFrame* frame) const;
    QRect videoRect(QSize client) const; // where the video lands in the window
    bool targetAlive() const;

    const QSize renderSize_;
    IPresentTarget* window_ = nullptr; // set by OpenWindow, before the player threads run

    // Set by CreateSurfaces before the player threads run.
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    SurfaceFormat surfaceFormat_ = SurfaceFormat::A8R8G8B8;

    // The picture uploaded last, not shown yet (uploads only; decoded pictures are shown
    // without an upload).
    mutable std::mutex uploadLock_;
    FrameRef uploaded_;

    // The decoding thread's conversion and its window images: a small pool, each image reused
    // once nobody holds it any more (the window keeps the picture it shows).
    Scaler prepareScaler_;
    std::vector<QImage> preparePool_;

    mutable std::mutex sourceLock_;
    QRect sourceRect_; // under sourceLock_

    std::atomic<int> presenting_{0}; // 1 while composing and presenting

    // Present path, under presentLock_: the picture shown last, the window images converted
    // here (two, alternated, so the target may hold the previous one), the image presented
    // last and the conversions of repaints and copies.
    mutable std::mutex presentLock_;
    FrameRef current_;
    QImage windowImages_[2];
    int nextWindowImage_ = 0;
    QImage lastPresented_;
    Scaler presentScaler_;
    Scaler copyScaler_;

    std::atomic<int> fillMode_{0};
    std::atomic<bool> deviceLost_{true}; // no window yet counts as lost

    OverlayStore overlayStore_;
};

// The renderer type the player module creates.
using VideoRenderer = RasterRenderImpl;

} // namespace kv::player
