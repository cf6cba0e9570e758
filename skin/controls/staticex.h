// The skinned label: caption, title strip, edge, separator or background; it can move or
// resize a target window.
#pragma once

#include "skin/controls/basewnd.h"

#include <array>

namespace kv::skin {

namespace staticstyle {
inline constexpr unsigned TileVertical = 0x10000; // tile the start bitmap downwards over the client
inline constexpr unsigned ThreeSlice = 0x20000;   // start left, end right, middle tiled between
inline constexpr unsigned Caption = 0x40000;      // draw the window text
inline constexpr unsigned NoTint = 0x80000;       // keep bitmaps loaded from resources as they are
inline constexpr unsigned MovesTarget = 0x100000; // the label moves or resizes its target
} // namespace staticstyle

// Edges a press resizes the target by.
namespace edge {
inline constexpr unsigned Left = 1, Right = 2, Top = 4, Bottom = 8, Centre = 0x20;
}

// Hit codes a label answers (the platform's hit-test values, plus the centre band).
namespace hit {
inline constexpr int Nowhere = 0, Client = 1, Left = 10, Right = 11, Top = 12, TopLeft = 13,
                     TopRight = 14, Bottom = 15, BottomLeft = 16, BottomRight = 17, Centre = 1000;
}

// Mouse messages passed on to the notify window (the client point; platform::mousePoint).
namespace mousemsg {
inline constexpr unsigned Move = platform::msg::MouseMove, LButtonDown = platform::msg::LButtonDown,
                          LButtonUp = platform::msg::LButtonUp;
}

class CStaticEx : public CBaseWnd {
public:
    explicit CStaticEx(QWidget* parent = nullptr, unsigned style = 0, int controlId = 0);
    ~CStaticEx() override;

    // Start, middle and end bitmaps (null images stay none); the store keeps its own.
    void SetImages(const QImage& start, const QImage& middle, const QImage& end);
    // The bitmaps of a "static" skin item.
    void SetImages(const SkinImageSet& set) {
        SetImages(imageOf(set[0]), imageOf(set[1]), imageOf(set[2]));
    }
    // Resource paths for Refresh, which loads them and tints them unless 0x80000.
    void setResourceIds(const std::array<QString, 3>& ids) { resourceIds_ = ids; }
    void Refresh() override;

    // Caption font size in tenths of a point, colour and format flags (end ellipsis is added).
    void SetTextStyle(int sizeTenths, ColorRef colour, unsigned format);
    void setFace(const QString& face) {
        face_ = face;
        update();
    }
    // The window moved or resized; the top-level window of the label when null. A non-zero
    // edges value also sets 0x100000.
    void SetResizeTarget(QWidget* target, unsigned edges);

    // Caption text (the window text).
    void SetText(const QString& text) {
        text_ = text;
        update();
    }
    const QString& Text() const { return text_; }

    // The hit code of a client point, by the label's size and edges.
    int hitTest(QPoint client) const;
    static int hitTest(int x, int y, int w, int h, unsigned edges);
    // The cursor shown for a hit code.
    static Qt::CursorShape cursorFor(int hitCode);

    // Hit code of the last press on any label of the process; the main view reads it.
    static int LastHitCode();

protected:
    void Draw(QImage& surface) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* Target() const;
    // Passes a mouse message on to the notify window.
    void notifyMouse(unsigned message, QPoint at);

    std::array<QImage, 3> images_;
    std::array<QString, 3> resourceIds_;
    QString text_;
    int textSize_ = 100;
    QString face_ = QStringLiteral("Arial");
    ColorRef textColour_;
    unsigned textFormat_ = textformat::Center | textformat::VCenter | textformat::SingleLine;
    unsigned edges_ = 0;
    QPointer<QWidget> target_;
    // Taken at button down.
    QPoint pressCursor_;
    QPoint pressTargetPos_;
    int pressHit_ = hit::Nowhere;
};

} // namespace kv::skin
