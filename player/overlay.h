// Overlays drawn over a channel's video: lines, rectangles, polygons, text and bitmaps.
#pragma once

#include <QFont>
#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class QPainter;

namespace kv::player {

// Overlay colours as the add operations take them: 0x00RRGGBB. The top byte is ignored;
// the overlay's opacity takes its place.
using OverlayColour = std::uint32_t;

// Base of every overlay. Coordinates are render coordinates (the 1280 x 720 scene).
class Overlay {
public:
    Overlay(OverlayColour colour, std::uint8_t opacity);
    virtual ~Overlay() = default;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // Called just before the store deletes the overlay.
    virtual void PreDelete() {}
    // Draws on a painter whose transform maps render coordinates onto the window.
    virtual void Draw(QPainter& painter) const = 0;

    // 0xAARRGGBB with the opacity in the top byte.
    std::uint32_t colour() const { return colour_; }
    std::uint8_t opacity() const { return opacity_; }

protected:
    std::uint32_t colour_;
    std::uint8_t opacity_;
};

// An open or closed polyline of a given width; the base of the line-like overlays.
class PolylineOverlay : public Overlay {
public:
    PolylineOverlay(QPolygonF points, bool closed, float width, OverlayColour colour,
                    std::uint8_t opacity);
    void Draw(QPainter& painter) const override;
    const QPolygonF& points() const { return points_; }
    float width() const { return width_; }

private:
    QPolygonF points_; // as given; a closed outline does not repeat its first point
    bool closed_;
    float width_;
};

class LineOverlay : public PolylineOverlay {
public:
    LineOverlay(float x1, float y1, float x2, float y2, float width, OverlayColour colour,
                std::uint8_t opacity);
};

class RectangleOverlay : public PolylineOverlay {
public:
    RectangleOverlay(float left, float top, float right, float bottom, float width,
                     OverlayColour colour, std::uint8_t opacity);
};

class PolygonOverlay : public PolylineOverlay {
public:
    // points: count (x, y) pairs.
    PolygonOverlay(const int* points, int count, float width, OverlayColour colour,
                   std::uint8_t opacity);
};

// Text in bold at the given height, aligned top-left in its rectangle. The text is copied, so
// the caller's buffer may change or go away while the overlay lives. A face that is not
// installed (the player names "Ariel") is drawn in the platform's general sans face. Without a
// GUI application there are no fonts, and the overlay draws nothing.
class TextOverlay : public Overlay {
public:
    TextOverlay(QString text, int left, int top, int right, int bottom, int height,
                OverlayColour colour, const QString& faceName, std::uint8_t opacity);
    void Draw(QPainter& painter) const override;
    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }

private:
    QString text_;
    QRectF rect_;
    QFont font_;          // built on the GUI thread, only read while drawing
    bool usable_ = false; // false without a GUI application (no fonts): draws nothing
};

// A copy of 32-bit pixels (B, G, R, A in memory, width x 4 bytes a row) placed at (x, y); its
// own alpha is multiplied by the opacity.
class BitmapOverlay : public Overlay {
public:
    BitmapOverlay(int x, int y, int width, int height, const std::uint8_t* pixels,
                  std::uint8_t opacity);
    void Draw(QPainter& painter) const override;

private:
    QPointF position_;
    QImage image_; // premultiplied copy of the caller's pixels
};

// The overlays of one renderer by 16-bit id, drawn in ascending id order (a higher id over a
// lower one). Every operation takes the store's lock: the GUI thread adds and removes while the
// player event thread draws.
class OverlayStore {
public:
    OverlayStore() = default;
    ~OverlayStore();
    OverlayStore(const OverlayStore&) = delete;
    OverlayStore& operator=(const OverlayStore&) = delete;

    // Stores the overlay under the id; an overlay already there is removed first.
    void Add(std::uint16_t id, std::unique_ptr<Overlay> overlay);
    // Runs the overlay's pre-delete hook, deletes it and forgets the id; nothing when absent.
    void Remove(std::uint16_t id);
    void RemoveAll();
    void DrawAll(QPainter& painter) const;

    bool Contains(std::uint16_t id) const;
    std::size_t Size() const;

private:
    mutable std::mutex lock_;
    std::map<std::uint16_t, std::unique_ptr<Overlay>> overlays_; // under lock_
};

} // namespace kv::player
