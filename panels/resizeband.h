// The rubber band shown while a borderless window is resized by one of its skinned edges.
#pragma once

#include <QRect>

#include <memory>
#include <optional>

class QRubberBand;

namespace kv::app {

// Hit codes of the edges a resize drags (10 left ... 17 bottom-right).
bool movesLeftEdge(int code);
bool movesRightEdge(int code);
bool movesTopEdge(int code);
bool movesBottomEdge(int code);

class ResizeBand {
public:
    ResizeBand();
    ~ResizeBand();

    // Moves the edges of window that code names to cursor (screen coordinates) and shows the
    // band there; an edge dragged past its opposite stops on it.
    void move(const QRect& window, int code, QPoint cursor);
    // Hides the band and hands back where it was; none when no band is kept.
    std::optional<QRect> release();
    bool kept() const { return kept_; }
    // The band kept; a null rectangle when none.
    QRect rect() const { return kept_ ? band_ : QRect(); }

private:
    QRect band_;
    bool kept_ = false;
    std::unique_ptr<QRubberBand> widget_; // made on the first move
};

} // namespace kv::app
