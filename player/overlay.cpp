// Overlays and the overlay store.
#include "player/overlay.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <cstring>
#include <set>

namespace kv::player {

namespace {

// The top byte is kept as alpha; constructing QColor directly from the number would make every
// colour opaque.
QColor toColour(std::uint32_t argb) {
    return QColor::fromRgba(argb);
}

// A face that is not installed is mapped once to the general sans face, so every missing name
// draws the same way instead of whatever the font matcher picks first.
void substituteMissingFace(const QString& face) {
    static std::mutex lock;
    static std::set<QString> seen;
    std::lock_guard guard(lock);
    // The insert fails for a face seen before, so the font database is asked once per name. The
    // lock covers the whole function, so a second thread waits until the substitution is in place.
    if (face.isEmpty() || !seen.insert(face).second) return;
    if (QFontDatabase::hasFamily(face) || !QFont::substitutes(face).isEmpty()) return;
    QString fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // The fallback must differ from the face itself, or the substitution would lead back to the
    // missing name.
    if (fallback.isEmpty() || fallback == face) fallback = QStringLiteral("sans-serif");
    QFont::insertSubstitution(face, fallback);
}

} // namespace

// The opacity replaces whatever the top byte of the colour held: colour 0xFFFF8000 with opacity
// 128 is stored as 0x80FF8000.
Overlay::Overlay(OverlayColour colour, std::uint8_t opacity)
    : colour_((std::uint32_t(opacity) << 24) | (colour & 0x00FFFFFFu)), opacity_(opacity) {}

PolylineOverlay::PolylineOverlay(QPolygonF points, bool closed, float width, OverlayColour colour,
                                 std::uint8_t opacity)
    : Overlay(colour, opacity), points_(std::move(points)), closed_(closed), width_(width) {}

void PolylineOverlay::Draw(QPainter& painter) const {
    // This also covers a polygon built from a null array or a count of zero, whose point list is
    // empty.
    if (points_.size() < 2) return;
    QPen pen(toColour(colour_));
    // Qt draws a pen of width 0 one pixel wide under any scaling; 1.0 keeps the line scaling with
    // the painter.
    pen.setWidthF(width_ > 0 ? width_ : 1.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (closed_)
        painter.drawPolygon(points_);
    else
        painter.drawPolyline(points_);
}

LineOverlay::LineOverlay(float x1, float y1, float x2, float y2, float width, OverlayColour colour,
                         std::uint8_t opacity)
    : PolylineOverlay(QPolygonF({QPointF(x1, y1), QPointF(x2, y2)}), false, width, colour,
                      opacity) {}

RectangleOverlay::RectangleOverlay(float left, float top, float right, float bottom, float width,
                                   OverlayColour colour, std::uint8_t opacity)
    : PolylineOverlay(QPolygonF({QPointF(left, top), QPointF(right, top), QPointF(right, bottom),
                                 QPointF(left, bottom)}),
                      true, width, colour, opacity) {}

namespace {
// The array holds x, y pairs and count is the number of points, so 2 * count integers are read.
QPolygonF pointsOf(const int* points, int count) {
    QPolygonF polygon;
    if (!points || count <= 0) return polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i)
        polygon.append(QPointF(points[2 * i], points[2 * i + 1]));
    return polygon;
}
} // namespace

PolygonOverlay::PolygonOverlay(const int* points, int count, float width, OverlayColour colour,
                               std::uint8_t opacity)
    : PolylineOverlay(pointsOf(points, count), true, width, colour, opacity) {}

TextOverlay::TextOverlay(QString text, int left, int top, int right, int bottom, int height,
                         OverlayColour colour, const QString& faceName, std::uint8_t opacity)
    : Overlay(colour, opacity), text_(std::move(text)),
      rect_(QPointF(left, top), QPointF(right, bottom)) {
    // The cast gives null without an application object and also for a plain QCoreApplication; the
    // overlay then exists but draws nothing.
    usable_ =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; // fonts need it
    if (!usable_) return;
    substituteMissingFace(faceName);
    font_.setFamily(faceName);
    font_.setWeight(QFont::Bold);
    font_.setItalic(false);
    // The height is the character cell (ascent + descent), as the player's captions are sized.
    const int cell = height > 0 ? height : 12;
    font_.setPixelSize(cell);
    const qreal measured = QFontMetricsF(font_).height();
    if (measured > 0) {
        // The first guess is scaled by wanted over measured height. With a cell of 20 that
        // measures 25, 20 * 20 / 25 gives a pixel size of 16, whose height comes to about 20.
        const int pixelSize = qRound(cell * cell / measured);
        if (pixelSize > 0) font_.setPixelSize(pixelSize);
    }
}

void TextOverlay::Draw(QPainter& painter) const {
    if (!usable_ || text_.isEmpty() || rect_.width() <= 0 || rect_.height() <= 0) return;
    painter.setFont(font_);
    painter.setPen(toColour(colour_));
    painter.drawText(rect_, Qt::AlignLeft | Qt::AlignTop, text_);
}

// The pixels are copied, so the caller may release them afterwards. Rows are expected without
// padding, four bytes per pixel, with alpha not yet multiplied in.
BitmapOverlay::BitmapOverlay(int x, int y, int width, int height, const std::uint8_t* pixels,
                             std::uint8_t opacity)
    : Overlay(0xFFFFFF, opacity), position_(x, y) {
    if (!pixels || width <= 0 || height <= 0) return;
    QImage copy(width, height, QImage::Format_ARGB32);
    if (copy.isNull()) return;
    for (int row = 0; row < height; ++row)
        std::memcpy(copy.scanLine(row), pixels + std::size_t(row) * width * 4,
                    std::size_t(width) * 4);
    image_ = copy.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void BitmapOverlay::Draw(QPainter& painter) const {
    if (image_.isNull()) return;
    const qreal previous = painter.opacity();
    // This replaces the painter's opacity instead of multiplying with it, hence the restore below.
    painter.setOpacity(opacity_ / 255.0);
    painter.drawImage(position_, image_);
    painter.setOpacity(previous);
}

OverlayStore::~OverlayStore() {
    RemoveAll();
}

// A null overlay is ignored and leaves an existing entry in place; a used id has its overlay
// replaced.
void OverlayStore::Add(std::uint16_t id, std::unique_ptr<Overlay> overlay) {
    if (!overlay) return;
    // Declared outside the locked block so that the old overlay is destroyed after the lock is
    // released.
    std::unique_ptr<Overlay> replaced;
    {
        std::lock_guard guard(lock_);
        auto& slot = overlays_[id];
        replaced = std::move(slot);
        slot = std::move(overlay);
        // Called under the lock, so no DrawAll pass can be using the overlay at that moment.
        if (replaced) replaced->PreDelete();
    }
}

void OverlayStore::Remove(std::uint16_t id) {
    std::unique_ptr<Overlay> removed;
    {
        std::lock_guard guard(lock_);
        auto it = overlays_.find(id);
        if (it == overlays_.end()) return;
        removed = std::move(it->second);
        removed->PreDelete();
        overlays_.erase(it);
    }
}

// PreDelete reaches each overlay while the lock is held; the swap then empties the store, and
// destruction follows after unlocking.
void OverlayStore::RemoveAll() {
    std::map<std::uint16_t, std::unique_ptr<Overlay>> removed;
    {
        std::lock_guard guard(lock_);
        for (auto& entry : overlays_)
            entry.second->PreDelete();
        removed.swap(overlays_);
    }
}

// Overlays are drawn in ascending id order, so a higher id covers a lower one. The lock is held
// for the whole pass, which keeps each overlay alive while it draws but makes Add and Remove wait.
void OverlayStore::DrawAll(QPainter& painter) const {
    std::lock_guard guard(lock_);
    for (const auto& entry : overlays_) {
        // Saving and restoring keeps one overlay's pen, brush and font from leaking into the next.
        painter.save();
        entry.second->Draw(painter);
        painter.restore();
    }
}

// The answer may be outdated on return if another thread changes the store.
bool OverlayStore::Contains(std::uint16_t id) const {
    std::lock_guard guard(lock_);
    return overlays_.count(id) != 0;
}

std::size_t OverlayStore::Size() const {
    std::lock_guard guard(lock_);
    return overlays_.size();
}

} // namespace kv::player
