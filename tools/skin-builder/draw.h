// Drawing toolkit of the skin builder: palette, magenta keying, button faces, vector icons, BMP.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <array>
#include <functional>

namespace skinbuilder {

// One dark look; the list and scrollbar colours are those the skinned list fixes.
namespace palette {
inline const QColor kFrame{0x1A, 0x17, 0x1D};
inline const QColor kTitleTop{0x36, 0x2F, 0x3D};
inline const QColor kTitleBottom{0x24, 0x1F, 0x29};
inline const QColor kBarTop{0x31, 0x2A, 0x36};
inline const QColor kBarBottom{0x1C, 0x18, 0x20};
inline const QColor kPanel{0x2C, 0x26, 0x30}; // list background, panel faces
inline const QColor kPanelDark{0x22, 0x1D, 0x26};
inline const QColor kGroove{0x12, 0x10, 0x15};
inline const QColor kAccent{141, 236, 255}; // caption colour of the speed labels
inline const QColor kText{0xDE, 0xDE, 0xDE};
inline const QColor kTextDim{0x8A, 0x84, 0x90};
inline const QColor kHeaderText{195, 195, 195};
inline const QColor kScrollTrack{74, 82, 107};
inline const QColor kScrollThumb{115, 123, 165}; // also the selected-row colour
inline const QColor kDanger{0xC8, 0x3C, 0x3C};
inline const QColor kMagenta{255, 0, 255};
} // namespace palette

enum class Icon {
    None,
    Play,
    Pause,
    Stop,
    Step,
    Previous,
    Next,
    Capture,
    Map,
    Sensor,
    Defog,
    Playlist,
    Settings,
    Minimise,
    Close,
    Lock,
    ZoomIn,
    ZoomOut,
    Fit,
    Save,
    Print,
    Open,
    Delete,
    ChevronUp,
    ChevronDown,
    Speaker,
    Speed,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown
};

// Draws icon centred in box with pen/brush colour c (antialiased; the caller's surface is opaque).
void drawIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& c);

// The four face states and the mask of a button, all keyed with magenta.
struct ButtonSet {
    std::array<QImage, 5> images; // normal, hover, press, disable, mask
};

enum class Face { Round, Rounded, Title, TitleClose, Tab, Radio, Text, Tiny };

// content draws the icon or the word onto the face for a state (0 normal .. 3 disabled).
using ContentFn = std::function<void(QPainter&, const QRectF& box, int state, const QColor& ink)>;

// Renders a button: the shape's outline is hard-edged (magenta outside, opaque inside, the
// antialiased rim blended over bgHint, the colour the button sits on).
ButtonSet makeButton(QSize size, Face face, const ContentFn& content, const QColor& bgHint);
ContentFn iconContent(Icon icon, double scale = 0.5);
ContentFn textContent(const QString& text, const QFont& font);

// Turns an ARGB image into a keyed RGB32 bitmap: pixels where shape (argb itself when null) has
// alpha below half become magenta, the rest are argb composed over bgHint; nothing but the key
// is ever exactly magenta.
QImage keyOut(const QImage& argb, const QColor& bgHint, const QImage& shape = QImage());

// A fresh transparent ARGB canvas.
QImage canvas(int w, int h);
QImage solid(int w, int h, const QColor& c);

// Vertical gradient filling h rows, of which the rows [offset, offset + img height) are drawn.
void fillGradient(QImage& img, const QColor& top, const QColor& bottom, int fullHeight, int offset);

// 24-bit bottom-up BMP with the 14 + 40 byte headers.
QByteArray encodeBmp(const QImage& image);

} // namespace skinbuilder
