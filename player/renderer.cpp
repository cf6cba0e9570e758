// The raster renderer: pictures converted straight to the window's size, overlays, presenting.
#include "player/renderer.h"

#include "ffmpeg/holders.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kv::player {

namespace {

// Frame format of the pictures uploaded in a surface format; AV_PIX_FMT_NONE for the rest.
AVPixelFormat frameFormatOf(SurfaceFormat format) {
    switch (format) {
    case SurfaceFormat::A8R8G8B8:
        return AV_PIX_FMT_BGRA;
    case SurfaceFormat::X8R8G8B8:
        return AV_PIX_FMT_BGR0;
    case SurfaceFormat::R5G6B5:
        return AV_PIX_FMT_RGB565LE;
    case SurfaceFormat::X1R5G5B5:
        return AV_PIX_FMT_RGB555LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// The QImage layout of a packed RGB frame format the painter draws directly; Format_Invalid
// for every other (decoded YUV pictures go through the scaler).
QImage::Format imageFormatOfFrame(int format) {
    switch (format) {
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0:
        return QImage::Format_RGB32;
    case AV_PIX_FMT_RGB565LE:
        return QImage::Format_RGB16;
    case AV_PIX_FMT_RGB555LE:
        return QImage::Format_RGB555;
    default:
        return QImage::Format_Invalid;
    }
}

// A frame of packed RGB seen as an image, without a copy.
QImage imageOfFrame(const AVFrame* frame) {
    return QImage(frame->data[0], frame->width, frame->height, frame->linesize[0],
                  imageFormatOfFrame(frame->format));
}

// The image drawn on in place: the caller knows nobody reads it while it draws (an image
// shared with the pool that made it would otherwise be copied first).
QImage drawableView(const QImage& image) {
    return QImage(const_cast<uchar*>(image.constBits()), image.width(), image.height(),
                  image.bytesPerLine(), image.format());
}

// Scaler threads for a picture of that many pixels: one up to 1280 x 720 (a thread more costs
// more than it saves there), then one more for each such area, within a quarter of the cores
// (two players and their decoders share the machine).
int scalerThreads(int pixels) {
    const int most = std::clamp(av_cpu_count() / 4, 1, 4);
    return std::clamp(pixels / (1280 * 720), 1, most);
}

// The context of scaler for a source of width x height in format into dstWidth x dstHeight
// BGRA, made anew when any of them changes.
SwsContext* scalerFor(RasterRenderImpl::Scaler& scaler, int width, int height, int format,
                      int dstWidth, int dstHeight) {
    if (scaler.context && scaler.srcWidth == width && scaler.srcHeight == height &&
        scaler.srcFormat == format && scaler.dstWidth == dstWidth && scaler.dstHeight == dstHeight)
        return scaler.context;
    sws_freeContext(scaler.context);
    scaler.context = nullptr;
    SwsContext* context =
        kv::av::makeScaler(width, height, AVPixelFormat(format), dstWidth, dstHeight,
                           AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, scalerThreads(dstWidth * dstHeight));
    if (!context) return nullptr;
    scaler.context = context;
    scaler.srcWidth = width;
    scaler.srcHeight = height;
    scaler.srcFormat = format;
    scaler.dstWidth = dstWidth;
    scaler.dstHeight = dstHeight;
    return context;
}

void keepBuffer(void*, std::uint8_t*) {}

// Averages each K x K block of a plane into one sample: K rows summed first, then K columns,
// in loops the compiler turns into vector code (fixed K, no dependence between samples).
template <int K>
void boxReduceRows(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride,
                   int width, int height, std::uint16_t* __restrict sums) {
    constexpr std::uint32_t kReciprocal = (65536u + K * K / 2) / (K * K);
    const int span = width * K;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* __restrict row = src + std::ptrdiff_t(y) * K * srcStride;
        for (int x = 0; x < span; ++x)
            sums[x] = row[x];
        for (int j = 1; j < K; ++j) {
            const std::uint8_t* __restrict next = row + std::ptrdiff_t(j) * srcStride;
            for (int x = 0; x < span; ++x)
                sums[x] = std::uint16_t(sums[x] + next[x]);
        }
        std::uint8_t* __restrict out = dst + std::ptrdiff_t(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t total = 0;
            for (int i = 0; i < K; ++i)
                total += sums[x * K + i];
            out[x] = std::uint8_t((total * kReciprocal + 32768u) >> 16);
        }
    }
}

void boxReducePlane(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride,
                    int width, int height, int k, std::uint16_t* sums) {
    switch (k) {
    case 2:
        return boxReduceRows<2>(src, srcStride, dst, dstStride, width, height, sums);
    case 3:
        return boxReduceRows<3>(src, srcStride, dst, dstStride, width, height, sums);
    case 4:
        return boxReduceRows<4>(src, srcStride, dst, dstStride, width, height, sums);
    case 5:
        return boxReduceRows<5>(src, srcStride, dst, dstStride, width, height, sums);
    default:
        return boxReduceRows<6>(src, srcStride, dst, dstStride, width, height, sums);
    }
}

// A 4:2:0 picture k or more times larger than the target both ways is first made k times
// smaller by averaging each k x k block (a box filter, in place of the fast bilinear scaler
// that reads two of every k pixels: less work and no aliasing), so the scaler only converts
// it to BGRA (at the target's size, its fast unscaled path) or scales the small rest of the
// way. True with `reduced` describing that picture (memory of the scaler's); false to scale
// the picture itself.
bool reduceByWholeSteps(RasterRenderImpl::Scaler& scaler, const AVFrame* src, QSize target,
                        AVFrame* reduced) {
    if (src->format != AV_PIX_FMT_YUV420P && src->format != AV_PIX_FMT_YUVJ420P) return false;
    const int k = std::min({src->width / target.width(), src->height / target.height(), 6});
    if (k < 2) return false;
    const int width = (src->width / k) & ~1, height = (src->height / k) & ~1;
    if (width < 2 || height < 2) return false;
    const int lumaStride = (width + 63) & ~63, chromaStride = (width / 2 + 63) & ~63;
    const std::size_t lumaBytes = std::size_t(lumaStride) * height;
    const std::size_t chromaBytes = std::size_t(chromaStride) * (height / 2);
    scaler.reduced.resize(lumaBytes + 2 * chromaBytes + 64);
    scaler.rowSums.resize(std::size_t(width) * k + 16);
    std::uint8_t* base = scaler.reduced.data();
    base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
    std::uint8_t* planes[3] = {base, base + lumaBytes, base + lumaBytes + chromaBytes};
    boxReducePlane(src->data[0], src->linesize[0], planes[0], lumaStride, width, height, k,
                   scaler.rowSums.data());
    for (int p = 1; p < 3; ++p)
        boxReducePlane(src->data[p], src->linesize[p], planes[p], chromaStride, width / 2,
                       height / 2, k, scaler.rowSums.data());
    reduced->format = src->format;
    reduced->width = width;
    reduced->height = height;
    reduced->color_range = src->color_range;
    reduced->colorspace = src->colorspace;
    const int strides[3] = {lumaStride, chromaStride, chromaStride};
    for (int p = 0; p < 3; ++p) {
        reduced->data[p] = planes[p];
        reduced->linesize[p] = strides[p];
    }
    reduced->buf[0] = av_buffer_create(base, lumaBytes + 2 * chromaBytes, keepBuffer, nullptr, 0);
    return reduced->buf[0] != nullptr;
}

// Scales the source part of a decoded picture into the target part of a 32-bit image (rows of
// bytesPerLine). The frame API runs the scaler's threads; it writes into a frame that has a
// buffer, so the image's memory is lent to it. False when no context can be made or it fails.
bool scaleInto(RasterRenderImpl::Scaler& scaler, const AVFrame* frame, QRect source,
               std::uint8_t* bits, int bytesPerLine, QRect target) {
    if (source.isEmpty() || target.isEmpty()) return false;
    AVFrame* src = av_frame_alloc();
    AVFrame* dst = av_frame_alloc();
    bool ok = src && dst && av_frame_ref(src, frame) == 0;
    if (ok && source != QRect(0, 0, frame->width, frame->height)) {
        // Luma starts at the exact pixel; subsampled chroma at the sample that holds it.
        src->crop_left = std::size_t(source.left());
        src->crop_top = std::size_t(source.top());
        src->crop_right = std::size_t(frame->width - source.right() - 1);
        src->crop_bottom = std::size_t(frame->height - source.bottom() - 1);
        ok = av_frame_apply_cropping(src, AV_FRAME_CROP_UNALIGNED) == 0;
    }
    AVFrame* reduced = ok ? av_frame_alloc() : nullptr;
    if (reduced && reduceByWholeSteps(scaler, src, target.size(), reduced)) std::swap(src, reduced);
    SwsContext* context = ok ? scalerFor(scaler, src->width, src->height, src->format,
                                         target.width(), target.height())
                             : nullptr;
    if (context) {
        dst->format = AV_PIX_FMT_BGRA;
        dst->width = target.width();
        dst->height = target.height();
        dst->data[0] = bits + std::ptrdiff_t(target.top()) * bytesPerLine + target.left() * 4;
        dst->linesize[0] = bytesPerLine;
        dst->buf[0] = av_buffer_create(dst->data[0], std::size_t(bytesPerLine) * target.height(),
                                       keepBuffer, nullptr, 0);
        ok = dst->buf[0] && sws_scale_frame(context, dst, src) >= 0;
    } else {
        ok = false;
    }
    av_frame_free(&src);
    av_frame_free(&reduced);
    av_frame_free(&dst);
    return ok;
}

// Draws a picture into a window image at the geometry: black bars around the video, the
// source part of the picture scaled into the video part. Packed RGB (uploaded) pictures go
// through the painter's smooth scaling, decoded ones through the scaler.
bool drawPicture(RasterRenderImpl::Scaler& scaler, const AVFrame* frame,
                 const PictureGeometry& geometry, QImage& image) {
    const bool bars = geometry.video != image.rect();
    if (imageFormatOfFrame(frame->format) != QImage::Format_Invalid) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (bars) painter.fillRect(image.rect(), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(geometry.video), imageOfFrame(frame), QRectF(geometry.source));
        return true;
    }
    if (bars) image.fill(Qt::black);
    return scaleInto(scaler, frame, geometry.source, image.bits(), int(image.bytesPerLine()),
                     geometry.video);
}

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

void FrameRefFree::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

FrameRef referFrame(const AVFrame* frame) {
    return FrameRef(frame ? av_frame_clone(frame) : nullptr);
}

RasterRenderImpl::Scaler::~Scaler() {
    sws_freeContext(context);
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
    windowImages_[0] = QImage();
    windowImages_[1] = QImage();
    lastPresented_ = QImage();
    deviceLost_ = false;
    return kRenderOk;
}

RenderStatus RasterRenderImpl::CheckFormat(SurfaceFormat format) {
    return imageFormatOf(format) == QImage::Format_Invalid ? kRenderNotAvailable : kRenderOk;
}

RenderStatus RasterRenderImpl::CreateSurfaces(int width, int height, SurfaceFormat format) {
    if (!window_) return kRenderNoDevice;
    if (width <= 0 || height <= 0) return kRenderInvalidCall;
    if (imageFormatOf(format) == QImage::Format_Invalid) return kRenderNotAvailable;
    std::lock_guard present(presentLock_);
    videoWidth_ = width;
    videoHeight_ = height;
    surfaceFormat_ = format;
    std::lock_guard guard(sourceLock_);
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
    FrameRef frame(av_frame_alloc());
    if (!frame) return kRenderOutOfMemory;
    frame->format = frameFormatOf(surfaceFormat_);
    frame->width = videoWidth_;
    frame->height = videoHeight_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return kRenderOutOfMemory;
    const std::size_t lineLength = std::size_t(videoWidth_) * bytesPerPixel(surfaceFormat_);
    for (int row = 0; row < videoHeight_; ++row)
        std::memcpy(frame->data[0] + std::ptrdiff_t(frame->linesize[0]) * row,
                    plane0 + lineLength * row, lineLength);
    std::lock_guard guard(uploadLock_);
    uploaded_ = std::move(frame);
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

PictureGeometry RasterRenderImpl::geometryFor(QSize client, const AVFrame* frame) const {
    QRect source;
    {
        std::lock_guard guard(sourceLock_);
        source = sourceRect_;
    }
    const QRect whole(0, 0, std::max(videoWidth_, 1), std::max(videoHeight_, 1));
    source = source.intersected(whole);
    if (source.isEmpty()) source = whole;
    // Video coordinates to the picture's own pixels (a 1080p picture in the 1280 x 720 scene).
    const double sx = double(frame->width) / whole.width();
    const double sy = double(frame->height) / whole.height();
    const int left = int(std::lround(source.left() * sx));
    const int top = int(std::lround(source.top() * sy));
    const int right = int(std::lround((source.left() + source.width()) * sx));
    const int bottom = int(std::lround((source.top() + source.height()) * sy));
    QRect inPicture = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                          .intersected(QRect(0, 0, frame->width, frame->height));
    if (inPicture.isEmpty()) inPicture = QRect(0, 0, frame->width, frame->height);
    return {client, videoRect(client), inPicture};
}

void RasterRenderImpl::PrepareFrame(const AVFrame* frame, PreparedPicture* out) {
    out->image = QImage();
    if (!frame || !window_ || videoWidth_ <= 0) return;
    const QSize client = window_->windowSize();
    if (client.isEmpty()) return;
    out->geometry = geometryFor(client, frame);
    // Images of another size nobody holds are of no more use once the window changed size: the
    // pool shrinks to what the window needs now.
    preparePool_.erase(
        std::remove_if(preparePool_.begin(), preparePool_.end(),
                       [&](const QImage& old) { return old.size() != client && old.isDetached(); }),
        preparePool_.end());
    // An image nobody holds any more (the window lets go of a picture once it shows the next).
    QImage* image = nullptr;
    for (QImage& candidate : preparePool_)
        if (candidate.size() == client && candidate.isDetached()) {
            image = &candidate;
            break;
        }
    if (!image) {
        constexpr std::size_t kPoolSize = 8;
        if (preparePool_.size() >= kPoolSize) preparePool_.erase(preparePool_.begin());
        preparePool_.emplace_back(client, QImage::Format_RGB32);
        image = &preparePool_.back();
        if (image->isNull()) {
            preparePool_.pop_back();
            return;
        }
    }
    if (drawPicture(prepareScaler_, frame, out->geometry, *image)) out->image = *image;
}

RenderStatus RasterRenderImpl::composeAndPresent(const AVFrame* frame,
                                                 const PreparedPicture* prepared) {
    const QSize client = window_->windowSize();
    if (client.isEmpty()) return kRenderOk; // a hidden or collapsed window has nothing to show
    const PictureGeometry geometry = geometryFor(client, frame);
    QImage out;
    if (prepared && !prepared->image.isNull() && prepared->geometry == geometry) {
        out = prepared->image;
    } else {
        // Not prepared for the window as it is now (resized, a repaint, a new zoom rectangle):
        // converted here, into an image the window does not hold.
        QImage& image = windowImages_[nextWindowImage_];
        nextWindowImage_ ^= 1;
        if (image.size() != client || !image.isDetached())
            image = QImage(client, QImage::Format_RGB32);
        if (image.isNull()) return kRenderOutOfMemory;
        if (!drawPicture(presentScaler_, frame, geometry, image)) return kRenderInvalidCall;
        out = image;
    }
    if (overlayStore_.Size() != 0) {
        QImage view = drawableView(out);
        QPainter painter(&view);
        painter.scale(qreal(client.width()) / renderSize_.width(),
                      qreal(client.height()) / renderSize_.height());
        overlayStore_.DrawAll(painter);
    }
    window_->present(out);
    lastPresented_ = out;
    return kRenderOk;
}

RenderStatus RasterRenderImpl::showLocked(const AVFrame* frame, const PreparedPicture* prepared) {
    if (videoWidth_ <= 0) return kRenderInvalidCall;
    if (!targetAlive()) {
        deviceLost_ = true;
        return kRenderDeviceLost;
    }
    if (frame != current_.get()) {
        FrameRef next = referFrame(frame);
        if (!next) return kRenderOutOfMemory;
        current_ = std::move(next);
    }
    presenting_ = 1;
    RenderStatus status = composeAndPresent(current_.get(), prepared);
    if (status < 0) status = composeAndPresent(current_.get(), nullptr);
    presenting_ = 0;
    return status < 0 ? status : kRenderOk;
}

RenderStatus RasterRenderImpl::ShowFrame(const AVFrame* frame, const PreparedPicture* prepared) {
    if (!frame) return kRenderInvalidCall;
    std::lock_guard guard(presentLock_);
    return showLocked(frame, prepared);
}

RenderStatus RasterRenderImpl::ShowNextPicture(int /*slot*/) {
    FrameRef uploaded;
    {
        std::lock_guard guard(uploadLock_);
        uploaded = std::move(uploaded_);
    }
    std::lock_guard guard(presentLock_);
    if (videoWidth_ <= 0) return kRenderInvalidCall;
    // A renderer that was never given a picture (just rebuilt, or a new recording) has none to
    // show; without a new upload the current picture is shown again.
    const AVFrame* frame = uploaded ? uploaded.get() : current_.get();
    if (!frame) {
        if (!targetAlive()) {
            deviceLost_ = true;
            return kRenderDeviceLost;
        }
        return kRenderNothingShown;
    }
    return showLocked(frame, nullptr);
}

FrameRef RasterRenderImpl::CurrentFrame() const {
    std::lock_guard guard(presentLock_);
    return referFrame(current_.get());
}

void RasterRenderImpl::Redisplay() {
    if (presenting_) return;
    std::unique_lock guard(presentLock_, std::try_to_lock);
    if (!guard.owns_lock()) return; // another present is composing; it shows a fresh picture anyway
    if (!current_ || videoWidth_ <= 0) return;
    if (!targetAlive()) {
        deviceLost_ = true;
        return;
    }
    presenting_ = 1;
    if (composeAndPresent(current_.get(), nullptr) < 0) composeAndPresent(current_.get(), nullptr);
    presenting_ = 0;
}

RenderStatus RasterRenderImpl::CopyCurrentPicture(std::uint8_t* buffer, std::size_t capacity,
                                                  int* width, int* height, int* stride) {
    std::lock_guard guard(presentLock_);
    const AVFrame* frame = current_.get();
    if (!frame || videoWidth_ <= 0) return kRenderNothingShown;
    const std::size_t needed = std::size_t(videoWidth_) * 4 * videoHeight_;
    if (!buffer || capacity < needed) return kRenderBufferTooSmall;
    if (imageFormatOfFrame(frame->format) != QImage::Format_Invalid) {
        const QImage picture = imageOfFrame(frame);
        const RenderStatus status =
            picture.size() == QSize(videoWidth_, videoHeight_)
                ? copyOut(picture, buffer, capacity, width, height, stride)
                : copyOut(picture.scaled(videoWidth_, videoHeight_, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation),
                          buffer, capacity, width, height, stride);
        return status;
    }
    if (!scaleInto(copyScaler_, frame, QRect(0, 0, frame->width, frame->height), buffer,
                   videoWidth_ * 4, QRect(0, 0, videoWidth_, videoHeight_)))
        return kRenderInvalidCall;
    if (width) *width = videoWidth_;
    if (height) *height = videoHeight_;
    if (stride) *stride = videoWidth_ * 4;
    return kRenderOk;
}

RenderStatus RasterRenderImpl::GrabWindowImage(std::uint8_t* buffer, std::size_t capacity,
                                               int* width, int* height, int* stride) {
    std::lock_guard guard(presentLock_);
    if (lastPresented_.isNull()) return kRenderNothingShown;
    return copyOut(lastPresented_, buffer, capacity, width, height, stride);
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
    std::lock_guard guard(sourceLock_);
    sourceRect_ = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                        QSize(std::abs(right - left), std::abs(bottom - top)));
}

QRect RasterRenderImpl::SourceRect() const {
    std::lock_guard guard(sourceLock_);
    return sourceRect_;
}

void RasterRenderImpl::ResetPictureState() {
    {
        std::lock_guard guard(uploadLock_);
        uploaded_.reset();
    }
    std::lock_guard guard(presentLock_);
    current_.reset();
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
