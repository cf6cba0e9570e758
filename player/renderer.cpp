// The raster renderer: video surfaces, composition with overlays and presenting.
#include "player/renderer.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kv::player {

namespace {

// QImage layout of a surface format we can hold; Format_Invalid for the rest.
QImage::Format imageFormatOf(SurfaceFormat format) {
    switch (format) {
    case SurfaceFormat::A8R8G8B8:
    case SurfaceFormat::X8R8G8B8:
        return QImage::Format_RGB32; // pictures are opaque; any alpha byte is ignored
    case SurfaceFormat::R5G6B5:
        return QImage::Format_RGB16;
    case SurfaceFormat::X1R5G5B5:
        return QImage::Format_RGB555;
    default:
        return QImage::Format_Invalid;
    }
}

// Copies an image as opaque 32-bit BGRA rows of width x 4 bytes.
void copyOpaque32(const QImage& image, std::uint8_t* buffer) {
    const QImage* source = &image;
    QImage converted;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        converted = image.convertToFormat(QImage::Format_RGB32);
        source = &converted;
    }
    const int width = source->width();
    for (int row = 0; row < source->height(); ++row) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(source->constScanLine(row));
        auto* out = reinterpret_cast<std::uint32_t*>(buffer + std::size_t(row) * width * 4);
        for (int x = 0; x < width; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
}

// Hands an image to a caller's buffer as opaque 32-bit BGRA, stride = width x 4.
RenderStatus copyOut(const QImage& image, std::uint8_t* buffer, std::size_t capacity, int* width,
                     int* height, int* stride) {
    const std::size_t needed = std::size_t(image.width()) * 4 * image.height();
    if (!buffer || capacity < needed) return kRenderBufferTooSmall;
    copyOpaque32(image, buffer);
    if (width) *width = image.width();
    if (height) *height = image.height();
    if (stride) *stride = image.width() * 4;
    return kRenderOk;
}

} // namespace

int bytesPerPixel(SurfaceFormat format) {
    switch (format) {
    case SurfaceFormat::A8R8G8B8:
    case SurfaceFormat::X8R8G8B8:
        return 4;
    case SurfaceFormat::R5G6B5:
    case SurfaceFormat::X1R5G5B5:
    case SurfaceFormat::YUY2:
    case SurfaceFormat::UYVY:
        return 2;
    case SurfaceFormat::NV12:
    case SurfaceFormat::YV12:
        return 1;
    }
    return 0;
}

RasterRenderImpl::RasterRenderImpl(QSize renderSize)
    : renderSize_(renderSize.isEmpty() ? QSize(1280, 720) : renderSize) {}

RasterRenderImpl::~RasterRenderImpl() {
    overlayStore_.RemoveAll();
}

bool RasterRenderImpl::targetAlive() const {
    return window_ && window_->isAlive();
}

RenderStatus RasterRenderImpl::OpenWindow(IPresentTarget* window, bool /*windowed*/) {
    std::lock_guard guard(presentLock_);
    window_ = window;
    if (!window) {
        deviceLost_ = true;
        return kRenderInvalidCall;
    }
    if (!window->isAlive()) {
        deviceLost_ = true;
        return kRenderDeviceLost;
    }
    clientSize_ = QSize();
    windowImages_[0] = QImage();
    windowImages_[1] = QImage();
    lastWindowImage_ = -1;
    deviceLost_ = false;
    return kRenderOk;
}

RenderStatus RasterRenderImpl::CheckFormat(SurfaceFormat format) {
    return imageFormatOf(format) == QImage::Format_Invalid ? kRenderNotAvailable : kRenderOk;
}

RenderStatus RasterRenderImpl::CreateSurfaces(int width, int height, SurfaceFormat format) {
    if (!window_) return kRenderNoDevice;
    if (width <= 0 || height <= 0) return kRenderInvalidCall;
    const QImage::Format imageFormat = imageFormatOf(format);
    if (imageFormat == QImage::Format_Invalid) return kRenderNotAvailable;
    std::lock_guard present(presentLock_);
    for (int i = 0; i < 2; ++i) {
        std::lock_guard guard(surfaceLock_[i]);
        surfaces_[i] = QImage(width, height, imageFormat);
        if (surfaces_[i].isNull()) {
            surfaces_[0] = surfaces_[1] = QImage();
            videoWidth_ = videoHeight_ = 0;
            return kRenderOutOfMemory;
        }
        surfaces_[i].fill(Qt::black);
    }
    videoWidth_ = width;
    videoHeight_ = height;
    surfaceFormat_ = format;
    sourceRect_ = QRect(0, 0, width, height);
    return kRenderOk;
}

RenderStatus RasterRenderImpl::DisplayPlanes(const std::uint8_t*, const std::uint8_t*,
                                             const std::uint8_t*) {
    return kRenderInvalidCall;
}

RenderStatus RasterRenderImpl::UploadPicture(int /*slot*/, const std::uint8_t* plane0,
                                             const std::uint8_t*, const std::uint8_t*) {
    if (!plane0) return kRenderInvalidCall;
    const bool alive = targetAlive();
    deviceLost_ = !alive;
    if (!alive) return kRenderDeviceLost;
    if (videoWidth_ <= 0) return kRenderInvalidCall;
    const int target = (lastUploaded_.load() + 1) % 2;
    {
        std::lock_guard guard(surfaceLock_[target]);
        QImage& surface = surfaces_[target];
        const std::size_t lineLength = std::size_t(videoWidth_) * bytesPerPixel(surfaceFormat_);
        if (std::size_t(surface.bytesPerLine()) == lineLength) {
            std::memcpy(surface.bits(), plane0, lineLength * videoHeight_);
        } else {
            for (int row = 0; row < videoHeight_; ++row)
                std::memcpy(surface.scanLine(row), plane0 + lineLength * row, lineLength);
        }
    }
    lastUploaded_ = target;
    return kRenderOk;
}

QRect RasterRenderImpl::videoRect(QSize client) const {
    const int w = client.width();
    const int h = client.height();
    if (fillMode_ != 0 || videoWidth_ <= 0 || videoHeight_ <= 0) return QRect(0, 0, w, h);
    const float aspect = float(videoWidth_) / float(videoHeight_);
    if (float(h) >= float(w) / aspect) {
        const float margin = (float(h) - float(w) / aspect) / 2.0f;
        const int top = int(margin);
        const int bottom = int(float(h) - margin);
        return QRect(0, top, w, bottom - top);
    }
    const float margin = (float(w) - float(h) * aspect) / 2.0f;
    const int left = int(margin);
    const int right = int(float(w) - margin);
    return QRect(left, 0, right - left, h);
}

RenderStatus RasterRenderImpl::composeAndPresent(int index) {
    const QSize client = window_->windowSize();
    if (client.isEmpty()) return kRenderOk; // a hidden or collapsed window has nothing to show
    if (client != clientSize_) {
        clientSize_ = client;
        lastWindowImage_ = -1;
        for (QImage& image : windowImages_) {
            image = QImage(client, QImage::Format_RGB32);
            if (image.isNull()) {
                windowImages_[0] = windowImages_[1] = QImage();
                clientSize_ = QSize();
                return kRenderOutOfMemory;
            }
        }
    }
    QImage& out = windowImages_[nextWindowImage_];
    // The target may still hold this image from two presents ago; make sure we draw into our own.
    if (out.bits() == nullptr) return kRenderOutOfMemory;

    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(out.rect(), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    {
        std::lock_guard guard(surfaceLock_[index]);
        const QImage& surface = surfaces_[index];
        QRect source = sourceRect_.intersected(surface.rect());
        if (source.isEmpty()) source = surface.rect();
        painter.drawImage(QRectF(videoRect(client)), surface, QRectF(source));
    }
    painter.scale(qreal(client.width()) / renderSize_.width(),
                  qreal(client.height()) / renderSize_.height());
    overlayStore_.DrawAll(painter);
    painter.end();

    window_->present(out);
    lastWindowImage_ = nextWindowImage_;
    nextWindowImage_ ^= 1;
    return kRenderOk;
}

RenderStatus RasterRenderImpl::ShowNextPicture(int /*slot*/) {
    std::lock_guard guard(presentLock_);
    if (videoWidth_ <= 0) return kRenderInvalidCall;
    if (!targetAlive()) {
        deviceLost_ = true;
        return kRenderDeviceLost;
    }
    // The surface uploaded last is the picture due now. While every upload is shown that is
    // the plain alternation; it also stays right when uploads go unshown (pictures skipped after
    // a seek, a secondary renderer while its zoom view is off).
    const int uploaded = lastUploaded_.load();
    // A renderer that was never given a picture (just rebuilt, or a new recording) has none to
    // show.
    if (uploaded < 0 && currentIndex_ < 0) return kRenderNothingShown;
    const int index = uploaded >= 0 ? uploaded : (lastDisplayed_.load() + 1) % 2;
    presenting_ = 1;
    RenderStatus status = composeAndPresent(index);
    if (status < 0) status = composeAndPresent(index);
    presenting_ = 0;
    if (status < 0) return status;
    currentIndex_ = index;
    lastDisplayed_ = index;
    return kRenderOk;
}

void RasterRenderImpl::Redisplay() {
    if (currentIndex_ < 0 || presenting_) return;
    std::unique_lock guard(presentLock_, std::try_to_lock);
    if (!guard.owns_lock()) return; // another present is composing; it shows a fresh picture anyway
    const int index = currentIndex_;
    if (index < 0 || videoWidth_ <= 0) return;
    if (!targetAlive()) {
        deviceLost_ = true;
        return;
    }
    presenting_ = 1;
    if (composeAndPresent(index) < 0) composeAndPresent(index);
    presenting_ = 0;
}

RenderStatus RasterRenderImpl::CopyCurrentPicture(std::uint8_t* buffer, std::size_t capacity,
                                                  int* width, int* height, int* stride) {
    const int index = currentIndex_;
    if (index < 0) return kRenderNothingShown;
    std::lock_guard guard(surfaceLock_[index]);
    const QImage& surface = surfaces_[index];
    if (surface.isNull()) return kRenderNothingShown;
    return copyOut(surface, buffer, capacity, width, height, stride);
}

RenderStatus RasterRenderImpl::GrabWindowImage(std::uint8_t* buffer, std::size_t capacity,
                                               int* width, int* height, int* stride) {
    std::lock_guard guard(presentLock_);
    if (lastWindowImage_ < 0) return kRenderNothingShown;
    return copyOut(windowImages_[lastWindowImage_], buffer, capacity, width, height, stride);
}

void RasterRenderImpl::SetFillMode(int mode) {
    fillMode_ = mode;
}

int RasterRenderImpl::GetFillMode() const {
    return fillMode_;
}

bool RasterRenderImpl::DeviceLost() const {
    return deviceLost_ || !targetAlive();
}

void RasterRenderImpl::SetSourceRect(int left, int top, int right, int bottom) {
    std::lock_guard guard(presentLock_);
    sourceRect_ = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                        QSize(std::abs(right - left), std::abs(bottom - top)));
}

QRect RasterRenderImpl::SourceRect() const {
    std::lock_guard guard(presentLock_);
    return sourceRect_;
}

void RasterRenderImpl::ResetPictureState() {
    currentIndex_ = -1;
    lastUploaded_ = -1;
    lastDisplayed_ = -1;
    presenting_ = 0;
}

int RasterRenderImpl::DropOverlay(std::uint16_t id) {
    return RemoveOverlay(id);
}

int RasterRenderImpl::AddLineOverlay(std::uint16_t id, int x1, int y1, int x2, int y2, float width,
                                     OverlayColour colour, std::uint8_t opacity) {
    overlayStore_.Add(id, std::make_unique<LineOverlay>(x1, y1, x2, y2, width, colour, opacity));
    return 0;
}

int RasterRenderImpl::AddRectangleOverlay(std::uint16_t id, int left, int top, int right,
                                          int bottom, float width, OverlayColour colour,
                                          std::uint8_t opacity) {
    overlayStore_.Add(
        id, std::make_unique<RectangleOverlay>(left, top, right, bottom, width, colour, opacity));
    return 0;
}

int RasterRenderImpl::AddPolygonOverlay(std::uint16_t id, const int* points, int count, float width,
                                        OverlayColour colour, std::uint8_t opacity) {
    overlayStore_.Add(id, std::make_unique<PolygonOverlay>(points, count, width, colour, opacity));
    return 0;
}

int RasterRenderImpl::AddTextOverlay(std::uint16_t id, const QString& text, int left, int top,
                                     int right, int bottom, int height, OverlayColour colour,
                                     const QString& faceName, std::uint8_t opacity) {
    overlayStore_.Add(id, std::make_unique<TextOverlay>(text, left, top, right, bottom, height,
                                                        colour, faceName, opacity));
    return 0;
}

int RasterRenderImpl::AddBitmapOverlay(std::uint16_t id, int x, int y, int width, int height,
                                       const std::uint8_t* pixels, std::uint8_t opacity) {
    overlayStore_.Add(id, std::make_unique<BitmapOverlay>(x, y, width, height, pixels, opacity));
    return 0;
}

int RasterRenderImpl::RemoveOverlay(std::uint16_t id) {
    overlayStore_.Remove(id);
    return 0;
}

int RasterRenderImpl::RemoveAllOverlays() {
    overlayStore_.RemoveAll();
    return 0;
}

} // namespace kv::player
