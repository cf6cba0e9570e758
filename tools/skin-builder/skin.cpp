// The skin's layout and bitmaps: main window, playlist, map, sensor, playback control, defog and
// settings panels, in one skin coordinate space (panels below the main window).
#include "skin.h"

#include "skin/skinids.h"
#include "texts.h"

#include <QPainterPath>

namespace skinbuilder {

using namespace kv::skin::ids;
namespace pal = palette;

// Builds the whole skin in memory: the items with their place and kind, and the bitmaps they name.
// buildSkin creates the Skin, wraps it in a Builder and runs one function per panel; these paint
// backgrounds and call Builder, which registers items through Skin::add and bitmaps through
// Skin::image. xml() lists the items in order of adding, except that settings page pictures are
// moved before their controls. Panels share one coordinate space, while bitmaps are painted in
// their own, so grooves and fields painted into a background must agree with the controls placed
// over them.
SkinItem& Skin::add(std::uint32_t id, const char* type, QRect rect, Compose compose,
                    std::string group) {
    SkinItem item;
    item.id = id;
    item.type = type;
    item.rect = rect;
    item.compose = compose;
    item.group = std::move(group);
    items.push_back(std::move(item));
    // The reference points into items. Callers finish filling the item before they add another
    // one, since growing or reordering items can leave the reference dangling.
    return items.back();
}

// Ties a slot of the item to a file name and stores the pixels under that name. A name used twice
// keeps the last pixels, so items may share a file only when their images are equal, as the two
// video areas do. The conversion drops alpha; see-through parts have to be magenta already.
void Skin::image(SkinItem& item, const char* slot, const std::string& file, const QImage& img) {
    item.images.emplace_back(slot, file);
    files[file] = img.convertToFormat(QImage::Format_RGB32);
}

// Gives a pointer into files, or null for an unknown name; it is good only as long as the entry
// is.
const QImage* Skin::file(const std::string& name) const {
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
}

// Writes the items as XML in their order. Ids are hexadecimal without prefix or padding, so 255
// would be ff. Names are inserted as they are, without escaping, so types, slots and file names
// must be free of markup characters, and slots must also be valid tag names.
QByteArray Skin::xml() const {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component>\n";
    for (const auto& item : items) {
        out += "  <item>\n    <type>" + QByteArray(item.type.c_str()) + "</type>\n";
        out += "    <id>" + QByteArray::number(item.id, 16) + "</id>\n";
        out += "    <location><x>" + QByteArray::number(item.rect.x()) + "</x><y>" +
               QByteArray::number(item.rect.y()) + "</y></location>\n";
        out += "    <size><width>" + QByteArray::number(item.rect.width()) + "</width><height>" +
               QByteArray::number(item.rect.height()) + "</height></size>\n";
        out += "    <image>";
        for (const auto& [slot, file] : item.images)
            out += "<" + QByteArray(slot.c_str()) + ">" + QByteArray(file.c_str()) + "</" +
                   QByteArray(slot.c_str()) + ">";
        out += "</image>\n";
        if (item.hasColours) {
            // The names stand in the order of item.colours; settingsPanel fills entries 0 to 3 by
            // the same order.
            const char* names[] = {"highlight_bg", "highlight_fg", "normal_bg", "normal_fg"};
            out += "    <color>";
            for (int i = 0; i < 4; ++i)
                out += "<" + QByteArray(names[i]) + " r=\"" +
                       QByteArray::number(item.colours[i].red()) + "\" g=\"" +
                       QByteArray::number(item.colours[i].green()) + "\" b=\"" +
                       QByteArray::number(item.colours[i].blue()) + "\"/>";
            out += "</color>\n";
        }
        out += "  </item>\n";
    }
    out += "</component>\n";
    return out;
}

namespace {

// The heights add up: title 32, video 400 and bar 108 make 540, so the bar starts at 432.
constexpr int kMainW = 1000, kMainH = 540;
constexpr int kBarY = 432, kBarH = 108;
constexpr int kListBarW = 14; // the list's vertical bar: arrows, span and thumb

// Colour of a vertical gradient at row y of h rows.
QColor gradientAt(const QColor& top, const QColor& bottom, int h, int y) {
    // Dividing by h - 1 gives the last row the full bottom colour; a single row takes the top
    // colour and avoids dividing by zero. Row 56 of 108 gives t = 56 / 107, about 0.52.
    const double t = h > 1 ? double(y) / (h - 1) : 0.0;
    return QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * t,
                            top.greenF() + (bottom.greenF() - top.greenF()) * t,
                            top.blueF() + (bottom.blueF() - top.blueF()) * t);
}

// Part of a bar background: rows [offset, offset + h) of a bar of fullH rows, with a lit top edge.
QImage barBg(int w, int h, int offset, int fullH, const QColor& top = pal::kBarTop,
             const QColor& bottom = pal::kBarBottom) {
    QImage img(w, h, QImage::Format_RGB32);
    // The gradient spans fullH rows and starts at offset, so a piece made for the middle of the
    // bar has the same colours as the bar behind it.
    fillGradient(img, top, bottom, fullH, offset);
    // Only a piece that starts at row 0 gets the lit line. Callers that want a strip without it
    // pass offset 1.
    if (offset == 0) {
        QPainter p(&img);
        p.fillRect(0, 0, w, 1, top.lighter(140));
    }
    return img;
}

// One flat colour for the background of a control's bitmaps. Callers pass the row at the control's
// centre: the position slider takes rows 6 to 23 and uses 15.
QColor barAt(int barRow) {
    return gradientAt(pal::kBarTop, pal::kBarBottom, kBarH, barRow);
}

// A groove for a slider's track, drawn on a background at rows [y, y + 4).
void groove(QImage& img, int x0, int x1, int y) {
    QPainter p(&img);
    p.fillRect(x0, y, x1 - x0, 4, pal::kGroove);
    // This row lies under the four of the track, so a groove takes five rows in all.
    p.fillRect(x0, y + 4, x1 - x0, 1, QColor(0x40, 0x39, 0x47));
}

// An LCD-like field for texts the controls draw (speed, values), on a given background.
QImage field(QImage bg, const QColor& edge = QColor(0x4A, 0x43, 0x53)) {
    // bg shows through outside the rounded corners, so it has to be the piece of background the
    // field will lie on. Painting goes through an ARGB copy and back to RGB32.
    QImage img = bg.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 1));
    p.setBrush(QColor(0x14, 0x12, 0x17));
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels, so the edge stays
    // sharp and is not cut off.
    p.drawRoundedRect(QRectF(0.5, 0.5, img.width() - 1.0, img.height() - 1.0), 4, 4);
    p.end();
    return img.convertToFormat(QImage::Format_RGB32);
}

void text(QImage& img, const QRect& r, const QString& s, const QFont& f, const QColor& c,
          int align = Qt::AlignVCenter | Qt::AlignLeft) {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, align, s);
}

void icon(QImage& img, Icon i, const QRectF& box, const QColor& c) {
    // img is replaced as a whole at the end, so no other painter may be open on it during the
    // call.
    QImage argb = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&argb);
    drawIcon(p, i, box, c);
    p.end();
    img = argb.convertToFormat(QImage::Format_RGB32);
}

// Edge strip tiled downwards: a dark outer line and the frame colour.
QImage edge(int w, bool outerLeft, bool outerRight) {
    // Each row is the same, so the strip tiles down without a seam. With neither flag set it
    // becomes the separator: for w = 6 the dark pair is at x 2 and 3.
    QImage img = solid(w, 8, pal::kFrame);
    QPainter p(&img);
    if (outerLeft) p.fillRect(0, 0, 1, 8, QColor(0x0C, 0x0A, 0x0E));
    if (outerRight) p.fillRect(w - 1, 0, 1, 8, QColor(0x0C, 0x0A, 0x0E));
    if (!outerLeft && !outerRight) p.fillRect(w / 2 - 1, 0, 2, 8, QColor(0x14, 0x11, 0x17));
    return img;
}

// Turns one call per control into an item with its named bitmaps. It keeps a reference to the
// skin, which must outlive it, but copies the language, so Skin::lang has to be set before a
// Builder is made.
class Builder {
public:
    explicit Builder(Skin& s) : skin(s), lang(s.lang) {}

    // slotNames follows the order of ButtonSet::images, and each bitmap is stored as
    // name_slot.bmp, such as btn_play_hover.bmp. Calls with the same name write the same files, so
    // face, size, content and background must then agree.
    void button(std::uint32_t id, QRect r, const ButtonSet& set, const std::string& name,
                const std::string& group) {
        auto& item = skin.add(id, "button", r, Compose::Transparent, group);
        const char* slotNames[] = {"normal", "hover", "press", "disable", "mask"};
        for (int i = 0; i < 5; ++i)
            skin.image(item, slotNames[i], name + "_" + slotNames[i] + ".bmp",
                       set.images[static_cast<std::size_t>(i)]);
    }
    void iconButton(std::uint32_t id, QRect r, Face face, Icon ic, const QColor& bg,
                    const std::string& name, const std::string& group, double scale = 0.5) {
        button(id, r, makeButton(r.size(), face, iconContent(ic, scale), bg), name, group);
    }
    // The English word is the key for word(), which supplies the text for the skin's language.
    void wordButton(std::uint32_t id, QRect r, Face face, const char* english, const QColor& bg,
                    const std::string& name, const std::string& group) {
        button(id, r,
               makeButton(r.size(), face,
                          textContent(word(lang, english), fontFor(lang, 12, face != Face::Tab)),
                          bg),
               name, group);
    }
    // A null image leaves its slot out, so single-piece items pass only start. The group defaults
    // to main; the functions for other panels have to name theirs, or the item lands in the wrong
    // preview.
    SkinItem& statik(std::uint32_t id, QRect r, Compose compose, const std::string& name,
                     const QImage& start, const QImage& middle = {}, const QImage& end = {},
                     const std::string& group = "main") {
        auto& item = skin.add(id, "static", r, compose, group);
        if (!start.isNull()) skin.image(item, "start", name + "_start.bmp", start);
        if (!middle.isNull()) skin.image(item, "middle", name + "_middle.bmp", middle);
        if (!end.isNull()) skin.image(item, "end", name + "_end.bmp", end);
        return item;
    }
    // With a null bg the item only marks a place: it has no slot and gets Compose::None.
    void dummy(std::uint32_t id, QRect r, const std::string& name, const QImage& bg,
               const std::string& group) {
        auto& item = skin.add(id, "dummy", r, bg.isNull() ? Compose::None : Compose::Opaque, group);
        if (!bg.isNull()) skin.image(item, "bg", name + "_bg.bmp", bg);
    }
    // A slider: thumb states drawn as a ring, blank the lit part of the track.
    void slider(std::uint32_t id, QRect r, int thumb, const QColor& bg, const std::string& name,
                const std::string& group) {
        auto& item = skin.add(id, "slider", r, Compose::Slider, group);
        const ButtonSet thumbs = makeButton(
            QSize(thumb, r.height()), Face::Round,
            [](QPainter& p, const QRectF& box, int state, const QColor& ink) {
                p.setPen(Qt::NoPen);
                // The dot is accent-coloured in state 0 and takes the ink handed in for the
                // others.
                p.setBrush(state == 0 ? pal::kAccent : ink);
                p.drawEllipse(box.center(), box.width() * 0.18, box.width() * 0.18);
            },
            bg);
        // Only the first four images are used; a slider has no slot for the mask.
        const char* slotNames[] = {"thumb_normal", "thumb_hover", "thumb_press", "thumb_disable"};
        for (int i = 0; i < 4; ++i)
            skin.image(item, slotNames[i], name + "_" + slotNames[i] + ".bmp",
                       thumbs.images[static_cast<std::size_t>(i)]);
        QImage blank = solid(4, r.height(), pal::kMagenta);
        // Centres the four lit rows. For a slider 18 high gy is 7, and with the slider at row 6 of
        // the bar the rows are 13 to 16, just where mainWindow cuts its groove. The rest stays
        // magenta, the key colour for transparent, so the groove shows beyond the lit part.
        const int gy = r.height() / 2 - 2;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                blank.setPixelColor(x, gy + y,
                                    y == 0 ? pal::kAccent.lighter(115)
                                           : pal::kAccent.darker(100 + 12 * y));
        skin.image(item, "blank", name + "_blank.bmp", blank);
    }

    Skin& skin;
    int lang;
};

// The transport buttons: previous, play and pause sharing one place, stop, step, next.
void transportButtons(Builder& b, const std::uint32_t (&ids)[6], int x, int y, const QColor& bg,
                      const std::string& prefix, const std::string& g) {
    const struct {
        Icon icon;
        const char* name;
        double scale;
        int slot;
    } buttons[] = {{Icon::Previous, "previous", 0.42, 0}, {Icon::Play, "play", 0.42, 1},
                   {Icon::Pause, "pause", 0.4, 1},        {Icon::Stop, "stop", 0.38, 2},
                   {Icon::Step, "step", 0.4, 3},          {Icon::Next, "next", 0.42, 4}};
    // ids must be in the order of this table. The pitch of 52 leaves 8 pixels between 44-pixel
    // buttons, and five places span 4 * 52 + 44 = 252; from x 374 that ends at 626, centred in the
    // 1000-pixel window.
    for (std::size_t i = 0; i < 6; ++i)
        b.iconButton(ids[i], QRect(x + 52 * buttons[i].slot, y, 44, 44), Face::Round,
                     buttons[i].icon, bg, prefix + buttons[i].name, g, buttons[i].scale);
}

// ---------------------------------------------------------------------------------------------
void mainWindow(Builder& b) {
    const std::string g = "main";
    // Added first, so that the other items of the window are painted over it.
    b.dummy(kMainWindow, QRect(0, 0, kMainW, kMainH), "main", solid(kMainW, kMainH, pal::kFrame),
            g);

    // Title strip: product mark at the left, buttons at the right end.
    QImage start = barBg(260, 32, 1, 32, pal::kTitleTop, pal::kTitleBottom);
    {
        QImage argb = start.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&argb);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal::kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(22, 16), 8, 8);
        p.setBrush(pal::kAccent);
        p.drawEllipse(QPointF(22, 16), 3, 3);
        // The product name is not translated, so its font does not depend on the skin's language
        // either.
        p.setFont(fontFor(1, 14, true));
        p.setPen(pal::kText);
        p.drawText(QRect(38, 0, 220, 32), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Korvane Viewer"));
        p.end();
        start = argb.convertToFormat(QImage::Format_RGB32);
    }
    QImage titleMid = barBg(8, 32, 1, 32, pal::kTitleTop, pal::kTitleBottom);
    // The dark bottom row goes on both pieces, or the line would break where the start piece ends
    // at x 260. titleMid also serves as the end.
    for (QImage* img : {&start, &titleMid}) {
        QPainter p(img);
        p.fillRect(0, 31, img->width(), 1, QColor(0x12, 0x0F, 0x15));
    }
    b.statik(kTitleStrip, QRect(0, 0, kMainW, 32), Compose::ThreeSlice, "title", start, titleMid,
             titleMid);
    // Row 16 of 32 is the centre of the buttons, which take rows 4 to 27.
    const QColor titleBg = gradientAt(pal::kTitleTop, pal::kTitleBottom, 32, 16);
    b.iconButton(kCloseButton, QRect(960, 4, 28, 24), Face::TitleClose, Icon::Close, titleBg,
                 "btn_close", g);
    b.iconButton(kMinimiseButton, QRect(928, 4, 28, 24), Face::Title, Icon::Minimise, titleBg,
                 "btn_minimise", g);
    b.iconButton(kSettingsButton, QRect(896, 4, 28, 24), Face::Title, Icon::Settings, titleBg,
                 "btn_settings", g, 0.62);
    b.iconButton(kPasswordButton, QRect(864, 4, 28, 24), Face::Title, Icon::Lock, titleBg,
                 "btn_password", g, 0.55);

    // Edges and pictures fill the width exactly: 6 + 491 + 6 + 491 + 6 = 1000. The strips run the
    // full height and are added before the bottom bar, which then covers their lower ends.
    b.statik(kLeftEdge, QRect(0, 0, 6, kMainH), Compose::TileDown, "edge_left",
             edge(6, true, false));
    b.statik(kSeparator, QRect(497, 0, 6, kMainH), Compose::TileDown, "separator",
             edge(6, false, false));
    b.statik(kRightEdge, QRect(994, 0, 6, kMainH), Compose::TileDown, "edge_right",
             edge(6, false, true));

    QImage videoBg = solid(491, 400, Qt::black);
    icon(videoBg, Icon::Capture, QRectF(225, 180, 40, 40), QColor(0x24, 0x20, 0x28));
    b.dummy(kFrontVideo, QRect(6, 32, 491, 400), "video", videoBg, g);
    b.dummy(kRearVideo, QRect(503, 32, 491, 400), "video", videoBg, g);

    // Bottom bar: caps at both ends, a middle tile that carries the position slider's groove.
    QImage barStart = barBg(14, kBarH, 0, kBarH), barMid = barBg(4, kBarH, 0, kBarH),
           barEnd = barBg(14, kBarH, 0, kBarH);
    // The caps get no groove: the position slider runs from x 14 to 986, the very part that the
    // middle tile fills.
    groove(barMid, 0, 4, 13);
    b.statik(kBottomBar, QRect(0, kBarY, kMainW, kBarH), Compose::ThreeSlice, "bar", barStart,
             barMid, barEnd);

    b.slider(kPositionSlider, QRect(14, kBarY + 6, 972, 18), 18, barAt(15), "slider_position", g);

    const int ty = kBarY + 34;
    const QColor tb = barAt(56);
    transportButtons(
        b, {kPreviousButton, kPlayButton, kPauseButton, kStopButton, kStepButton, kNextButton}, 374,
        ty, tb, "btn_", g);
    const int oy = kBarY + 38;
    b.iconButton(kCaptureButton, QRect(650, oy, 36, 36), Face::Rounded, Icon::Capture, tb,
                 "btn_capture", g);
    b.iconButton(kDefogButton, QRect(694, oy, 36, 36), Face::Rounded, Icon::Defog, tb, "btn_defog",
                 g, 0.55);
    b.iconButton(kMapButton, QRect(738, oy, 36, 36), Face::Rounded, Icon::Map, tb, "btn_map", g,
                 0.55);
    b.iconButton(kSensorButton, QRect(782, oy, 36, 36), Face::Rounded, Icon::Sensor, tb,
                 "btn_sensor", g);
    // The playlist tab: the list mark and a chevron, as the panel slides out below.
    b.button(kPlaylistButton, QRect(440, kBarY + 92, 120, 16),
             makeButton(
                 QSize(120, 16), Face::Tiny,
                 [](QPainter& p, const QRectF& box, int, const QColor& ink) {
                     // Both marks hang on the centre of the box, the list to its left and the
                     // chevron to its right.
                     drawIcon(p, Icon::Playlist,
                              QRectF(box.center().x() - 16, box.top() + 2.5, 11, 11), ink);
                     drawIcon(p, Icon::ChevronDown,
                              QRectF(box.center().x() + 3, box.top() + 1.5, 13, 13), ink);
                 },
                 barAt(100)),
             "btn_playlist", g);

    // Slider panel: speaker and speed marks with the grooves of the two small sliders.
    QImage panel = barBg(150, 52, 34, kBarH);
    // Grooves are in panel coordinates. The volume slider at (866, 38) in the bar is (30, 4) in
    // the panel that starts at (836, 34), and a 14-pixel slider has its lit rows 5 lower, so the
    // groove is at 9. Moving a slider means moving its groove too.
    groove(panel, 30, 142, 4 + 5);
    groove(panel, 30, 106, 28 + 5);
    icon(panel, Icon::Speaker, QRectF(8, 3, 16, 16), pal::kTextDim);
    icon(panel, Icon::Speed, QRectF(8, 27, 16, 16), pal::kTextDim);
    b.statik(kSliderPanel, QRect(836, kBarY + 34, 150, 52), Compose::Opaque, "slider_panel", panel);
    b.slider(kVolumeSlider, QRect(866, kBarY + 38, 112, 14), 14, barAt(45), "slider_volume", g);
    b.slider(kSpeedSlider, QRect(866, kBarY + 62, 76, 14), 14, barAt(69), "slider_speed", g);

    b.statik(kSpeedValue, QRect(20, kBarY + 32, 112, 44), Compose::Opaque, "speed_value",
             field(barBg(112, 44, 32, kBarH)));
    // mph copies the background before any text is drawn on it. Both units take the same
    // rectangle, so in the contact sheet mph, added later, covers km/h.
    QImage kmh = barBg(44, 18, 46, kBarH), mph = kmh;
    text(kmh, kmh.rect(), QStringLiteral("km/h"), fontFor(1, 12, true), pal::kAccent.darker(115),
         Qt::AlignCenter);
    text(mph, mph.rect(), QStringLiteral("mph"), fontFor(1, 12, true), pal::kAccent.darker(115),
         Qt::AlignCenter);
    b.statik(kUnitKmh, QRect(136, kBarY + 46, 44, 18), Compose::Opaque, "unit_kmh", kmh);
    b.statik(kUnitMph, QRect(136, kBarY + 46, 44, 18), Compose::Opaque, "unit_mph", mph);
    b.statik(kSpeedRate, QRect(946, kBarY + 58, 36, 22), Compose::Opaque, "speed_rate",
             field(barBg(36, 22, 58, kBarH)));
}

// ---------------------------------------------------------------------------------------------
void playlistPanel(Builder& b) {
    const std::string g = "playlist";
    const int y0 = 560;
    // The list's columns have fixed widths (0 + 100 + 140 + 90 + 90); the list is as wide as
    // they are plus its vertical bar, and the panel hangs centred under the main window.
    const int listW = kPlaylistColumnsW + kListBarW + 2;
    // 8 pixels of panel on each side of the list.
    const int w = listW + 16;
    b.dummy(kPlaylistPanel, QRect(0, y0, w, 240), "playlist", {}, g);
    b.statik(kPlaylistTop, QRect(0, y0, w, 212), Compose::TileDown, "playlist_top",
             solid(w, 4, pal::kPanelDark), {}, {}, g);

    // list stays valid through the calls below because they add bitmaps only; the next skin item
    // is added after the last of them.
    auto& list = b.skin.add(kPlaylistList, "list", QRect(8, y0 + 6, listW, 200), Compose::List, g);
    auto hdr = [](int width, bool divider) {
        QImage img(width, 24, QImage::Format_RGB32);
        fillGradient(img, QColor(0x43, 0x3B, 0x4C), QColor(0x30, 0x2A, 0x36), 24, 0);
        QPainter p(&img);
        p.fillRect(0, 23, width, 1, QColor(0x12, 0x10, 0x15));
        if (divider) {
            p.fillRect(0, 3, 1, 18, QColor(0x1C, 0x18, 0x20));
            // A divider one pixel wide has no room for the light line.
            if (width > 1) p.fillRect(1, 3, 1, 18, QColor(0x55, 0x4D, 0x5F));
        }
        return img;
    };
    auto arrow = [](Icon ic, const QColor& bg) {
        QImage img = solid(14, 14, bg);
        icon(img, ic, QRectF(2, 2, 10, 10), pal::kText);
        return img;
    };
    auto thumb = [](int tw, int th) {
        QImage img = canvas(tw, th);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal::kScrollThumb.lighter(130), 1));
        p.setBrush(pal::kScrollThumb);
        p.drawRoundedRect(QRectF(1.5, 1.5, tw - 3.0, th - 3.0), 3, 3);
        p.end();
        QImage base = solid(tw, th, pal::kScrollTrack);
        QPainter q(&base);
        q.drawImage(0, 0, img);
        return base;
    };
    const QColor hTrack(76, 85, 118);
    b.skin.image(list, "col_hdr_start", "list_hdr_start.bmp", hdr(2, true));
    b.skin.image(list, "col_hdr_span", "list_hdr_span.bmp", hdr(8, false));
    b.skin.image(list, "col_hdr_end", "list_hdr_end.bmp", hdr(2, true));
    b.skin.image(list, "hor_scrollbar_left_arrow", "list_h_left.bmp",
                 arrow(Icon::ArrowLeft, hTrack));
    b.skin.image(list, "hor_scrollbar_right_arrow", "list_h_right.bmp",
                 arrow(Icon::ArrowRight, hTrack));
    b.skin.image(list, "hor_scrollbar_thumb", "list_h_thumb.bmp",
                 thumb(28, 14).transformed(QTransform()));
    b.skin.image(list, "hor_scrollbar_span", "list_h_span.bmp", solid(8, 14, hTrack));
    b.skin.image(list, "ver_scrollbar_top", "list_v_top.bmp",
                 solid(14, 2, pal::kScrollTrack.darker(130)));
    b.skin.image(list, "ver_scrollbar_bottom", "list_v_bottom.bmp",
                 solid(14, 2, pal::kScrollTrack.darker(130)));
    b.skin.image(list, "ver_scrollbar_up_arrow", "list_v_up.bmp",
                 arrow(Icon::ArrowUp, pal::kScrollTrack));
    b.skin.image(list, "ver_scrollbar_down_arrow", "list_v_down.bmp",
                 arrow(Icon::ArrowDown, pal::kScrollTrack));
    // The pieces of this bar are 14 wide, the kListBarW that listW sets aside for them; changing
    // one needs the other.
    b.skin.image(list, "ver_scrollbar_span", "list_v_span.bmp", solid(14, 8, pal::kScrollTrack));
    b.skin.image(list, "ver_scrollbar_thumb", "list_v_thumb.bmp", thumb(14, 28));

    QImage bottom = barBg(w, 28, 0, 28);
    text(bottom, QRect(0, 0, w, 28), word(b.lang, "Playlist"), fontFor(b.lang, 12, true),
         pal::kTextDim, Qt::AlignCenter);
    b.statik(kPlaylistBottom, QRect(0, y0 + 212, w, 28), Compose::Opaque, "playlist_bottom", bottom,
             {}, {}, g);
    // The buttons take rows 2 to 25 of the 28-row strip, so its row 14 gives their background.
    const QColor bg = gradientAt(pal::kBarTop, pal::kBarBottom, 28, 14);
    b.iconButton(kPlaylistOpen, QRect(8, y0 + 214, 24, 24), Face::Tiny, Icon::Open, bg,
                 "btn_list_open", g, 0.62);
    b.iconButton(kPlaylistDelete, QRect(36, y0 + 214, 24, 24), Face::Tiny, Icon::Delete, bg,
                 "btn_list_delete", g, 0.62);
    b.iconButton(kPlaylistClose, QRect(w - 32, y0 + 214, 24, 24), Face::TitleClose, Icon::Close, bg,
                 "btn_list_close", g, 0.55);
}

// A caption strip: a mark, a word and a bottom line.
QImage captionStrip(int w, int h, int lang, const char* english, Icon mark) {
    QImage img = barBg(w, h, 1, h, pal::kTitleTop, pal::kTitleBottom);
    // icon() replaces img, so it and text() run before the painter below is opened.
    if (mark != Icon::None) icon(img, mark, QRectF(10, (h - 16) / 2.0, 16, 16), pal::kAccent);
    // Without a mark the word moves left from 32 to 12.
    text(img, QRect(mark != Icon::None ? 32 : 12, 0, w - 40, h), word(lang, english),
         fontFor(lang, 13, true), pal::kText);
    QPainter p(&img);
    p.fillRect(0, h - 1, w, 1, QColor(0x12, 0x0F, 0x15));
    return img;
}

void mapPanel(Builder& b) {
    const std::string g = "map";
    const int y0 = 820;
    b.dummy(kMapPanel, QRect(0, y0, 640, 420), "map", {}, g);
    // Continues the caption to the right: the caption piece is 160 wide and this tile fills the
    // other 480. Its dark line is at row 27, the same as h - 1 in captionStrip, so the two join.
    QImage tail = barBg(8, 28, 1, 28, pal::kTitleTop, pal::kTitleBottom);
    {
        QPainter p(&tail);
        p.fillRect(0, 27, 8, 1, QColor(0x12, 0x0F, 0x15));
    }
    b.statik(kMapTop, QRect(0, y0, 640, 28), Compose::ThreeSlice, "map_top",
             captionStrip(160, 28, b.lang, "Map", Icon::Map), tail, tail, g);
    b.statik(kMapLeft, QRect(0, y0 + 28, 6, 386), Compose::TileDown, "map_left",
             edge(6, true, false), {}, {}, g);
    b.statik(kMapRight, QRect(634, y0 + 28, 6, 386), Compose::TileDown, "map_right",
             edge(6, false, true), {}, {}, g);
    QImage bottom = solid(8, 6, pal::kFrame);
    {
        QPainter p(&bottom);
        p.fillRect(0, 5, 8, 1, QColor(0x0C, 0x0A, 0x0E));
    }
    b.statik(kMapBottom, QRect(0, y0 + 414, 640, 6), Compose::ThreeSlice, "map_bottom", bottom,
             bottom, bottom, g);
    b.iconButton(kMapClose, QRect(612, y0 + 2, 24, 24), Face::TitleClose, Icon::Close,
                 gradientAt(pal::kTitleTop, pal::kTitleBottom, 28, 14), "btn_map_close", g, 0.55);
    // The frame pieces add up to the panel: 28 + 386 + 6 = 420 high, and 6 + 628 + 6 = 640 wide
    // around the page.
    b.dummy(kMapPage, QRect(6, y0 + 28, 628, 386), "map_page", {}, g);
}

void sensorPanel(Builder& b) {
    const std::string g = "sensor";
    const int x0 = 660, y0 = 820;
    QImage bg = solid(340, 250, pal::kPanel);
    {
        QImage cap = captionStrip(340, 28, b.lang, "G-Sensor", Icon::Sensor);
        QPainter p(&bg);
        p.drawImage(0, 0, cap);
        p.setPen(QColor(0x12, 0x0F, 0x15));
        p.drawRect(0, 0, 339, 249);
    }
    // The letters in the colours of their curves and values.
    const QColor lines[3] = {QColor::fromRgb(kv::skin::kSensorAxisRgb[0]),
                             QColor::fromRgb(kv::skin::kSensorAxisRgb[1]),
                             QColor::fromRgb(kv::skin::kSensorAxisRgb[2])};
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        const QRect box(278, 46 + 50 * i, 52, 26);
        QImage f = field(bg.copy(box));
        QPainter p(&bg);
        p.drawImage(box.topLeft(), f);
        p.end();
        text(bg, QRect(258, box.y(), 18, box.height()), QString::fromLatin1(axes[i]),
             fontFor(1, 13, true), lines[i]);
    }
    b.statik(kSensorPanel, QRect(x0, y0, 340, 250), Compose::Opaque, "sensor_bg", bg, {}, {}, g);
    QImage graph = solid(240, 200, QColor(0x0E, 0x0C, 0x10));
    {
        QPainter p(&graph);
        p.setPen(QColor(0x1F, 0x3A, 0x2A));
        for (int x = 4; x < 240; x += 29)
            p.drawLine(x, 4, x, 195);
        for (int y = 4; y < 200; y += 24)
            p.drawLine(4, y, 235, y);
        p.setPen(QColor(0x3A, 0x34, 0x40));
        p.drawRect(0, 0, 239, 199);
    }
    b.dummy(kSensorGraph, QRect(x0 + 10, y0 + 36, 240, 200), "sensor_graph", graph, g);
    b.dummy(kSensorPlot, QRect(x0 + 14, y0 + 40, 232, 192), "sensor_plot", {}, g);
    b.dummy(kSensorValueX, QRect(x0 + 278, y0 + 46, 52, 26), "sensor_x", {}, g);
    b.dummy(kSensorValueY, QRect(x0 + 278, y0 + 96, 52, 26), "sensor_y", {}, g);
    b.dummy(kSensorValueZ, QRect(x0 + 278, y0 + 146, 52, 26), "sensor_z", {}, g);
    b.iconButton(kSensorClose, QRect(x0 + 312, y0 + 2, 24, 24), Face::TitleClose, Icon::Close,
                 gradientAt(pal::kTitleTop, pal::kTitleBottom, 28, 14), "btn_sensor_close", g,
                 0.55);
}

void controlPanel(Builder& b) {
    const std::string g = "control";
    const int y0 = 1260, h = 96;
    QImage bg = barBg(760, h, 0, h);
    // Each groove is the slider's row in the panel plus its centring offset, h / 2 - 2: 8 + 7 for
    // the 18-pixel position slider, 42 + 5 and 66 + 5 for the 14-pixel ones.
    groove(bg, 16, 744, 8 + 7);
    groove(bg, 580, 690, 42 + 5);
    groove(bg, 580, 656, 66 + 5);
    icon(bg, Icon::Speaker, QRectF(556, 41, 16, 16), pal::kTextDim);
    icon(bg, Icon::Speed, QRectF(556, 65, 16, 16), pal::kTextDim);
    {
        QPainter p(&bg);
        p.setPen(QColor(0x4A, 0x43, 0x53));
        p.drawRect(0, 0, 759, h - 1);
    }
    b.statik(kControlPanel, QRect(0, y0, 760, h), Compose::Opaque, "control_bg", bg, {}, {}, g);
    // The panel is 96 rows high, not kBarH, so barAt would give the wrong shades. The rows passed
    // are control centres: 42 + 7 = 49 for the volume slider.
    auto at = [](int row) { return gradientAt(pal::kBarTop, pal::kBarBottom, 96, row); };
    b.slider(kControlPosition, QRect(16, y0 + 8, 728, 18), 18, at(17), "control_position", g);
    b.statik(kControlSpeedValue, QRect(16, y0 + 36, 112, 44), Compose::Opaque,
             "control_speed_value", field(barBg(112, 44, 36, h)), {}, {}, g);
    QImage kmh = barBg(44, 18, 50, h), mph = kmh;
    text(kmh, kmh.rect(), QStringLiteral("km/h"), fontFor(1, 12, true), pal::kAccent.darker(115),
         Qt::AlignCenter);
    text(mph, mph.rect(), QStringLiteral("mph"), fontFor(1, 12, true), pal::kAccent.darker(115),
         Qt::AlignCenter);
    b.statik(kControlUnitKmh, QRect(132, y0 + 50, 44, 18), Compose::Opaque, "control_kmh", kmh, {},
             {}, g);
    b.statik(kControlUnitMph, QRect(132, y0 + 50, 44, 18), Compose::Opaque, "control_mph", mph, {},
             {}, g);
    const QColor tb = at(60);
    const int ty = y0 + 38;
    // Starting at x 190 the five places end at 442, clear of the capture button at 458.
    transportButtons(
        b,
        {kControlPrevious, kControlPlay, kControlPause, kControlStop, kControlStep, kControlNext},
        190, ty, tb, "btn_c_", g);
    b.iconButton(kControlCapture, QRect(458, y0 + 42, 36, 36), Face::Rounded, Icon::Capture, tb,
                 "btn_c_capture", g);
    b.iconButton(kControlDefog, QRect(502, y0 + 42, 36, 36), Face::Rounded, Icon::Defog, tb,
                 "btn_c_defog", g, 0.55);
    b.slider(kControlVolume, QRect(580, y0 + 42, 110, 14), 14, at(49), "control_volume", g);
    b.slider(kControlSpeed, QRect(580, y0 + 66, 76, 14), 14, at(73), "control_speed", g);
    b.statik(kControlSpeedRate, QRect(662, y0 + 62, 36, 22), Compose::Opaque, "control_rate",
             field(barBg(36, 22, 62, h)), {}, {}, g);
}

void defogPanel(Builder& b) {
    const std::string g = "defog";
    const int y0 = 1380;
    b.dummy(kDefogPanel, QRect(0, y0, 900, 520), "defog", {}, g);
    b.statik(kDefogFrameFirst, QRect(0, y0, 900, 30), Compose::Opaque, "defog_caption",
             captionStrip(900, 30, b.lang, "Defog", Icon::Defog), {}, {}, g);
    b.statik(kDefogFrameFirst + 1, QRect(0, y0 + 30, 8, 430), Compose::Opaque, "defog_left",
             solid(8, 430, pal::kFrame), {}, {}, g);
    b.statik(kDefogFrameFirst + 2, QRect(892, y0 + 30, 8, 430), Compose::Opaque, "defog_right",
             solid(8, 430, pal::kFrame), {}, {}, g);
    QImage bar = barBg(900, 60, 0, 60);
    const QFont small = fontFor(b.lang, 12, true);
    // Both channels share one layout, shifted by 446: a 438-pixel picture plus the 8-pixel
    // divider.
    for (int ch = 0; ch < 2; ++ch) {
        const int x = ch * 446;
        text(bar, QRect(x + 12, 12, 80, 32), word(b.lang, ch ? "Channel 2" : "Channel 1"), small,
             pal::kAccent.darker(110));
        text(bar, QRect(x + 208, 12, 76, 32), word(b.lang, "Strength"), fontFor(b.lang, 11),
             pal::kTextDim, Qt::AlignVCenter | Qt::AlignRight);
        // The sliders lie at row 21 of this bar (y0 + 481 against y0 + 460), with the lit rows 5
        // lower.
        groove(bar, x + 290, x + 400, 21 + 5);
    }
    b.statik(kDefogFrameFirst + 3, QRect(0, y0 + 460, 900, 60), Compose::Opaque, "defog_bottom",
             bar, {}, {}, g);
    QImage divider = solid(8, 430, pal::kFrame);
    {
        QPainter p(&divider);
        p.fillRect(3, 0, 2, 430, QColor(0x14, 0x11, 0x17));
    }
    b.statik(kDefogFrameLast, QRect(446, y0 + 30, 8, 430), Compose::Opaque, "defog_divider",
             divider, {}, {}, g);
    // 8 + 438 + 8 + 438 + 8 = 900: the two pictures fill what the three frame strips leave.
    b.dummy(kDefogPicture1, QRect(8, y0 + 30, 438, 430), "defog_picture1", {}, g);
    b.dummy(kDefogPicture2, QRect(454, y0 + 30, 438, 430), "defog_picture2", {}, g);
    const QColor capBg = gradientAt(pal::kTitleTop, pal::kTitleBottom, 30, 15);
    b.iconButton(kDefogSave, QRect(800, y0 + 3, 24, 24), Face::Title, Icon::Save, capBg,
                 "btn_defog_save", g, 0.62);
    b.iconButton(kDefogPrint, QRect(830, y0 + 3, 24, 24), Face::Title, Icon::Print, capBg,
                 "btn_defog_print", g, 0.62);
    b.iconButton(kDefogClose, QRect(868, y0 + 3, 24, 24), Face::TitleClose, Icon::Close, capBg,
                 "btn_defog_close", g, 0.55);
    // Row 28 is the centre of both the zoom buttons, rows 12 to 43, and the sliders, rows 21 to
    // 34.
    const QColor bb = gradientAt(pal::kBarTop, pal::kBarBottom, 60, 28);
    const std::uint32_t zoom[2][3] = {{kDefogZoomIn1, kDefogZoomOut1, kDefogFit1},
                                      {kDefogZoomIn2, kDefogZoomOut2, kDefogFit2}};
    const Icon icons[3] = {Icon::ZoomIn, Icon::ZoomOut, Icon::Fit};
    const char* names[3] = {"zoom_in", "zoom_out", "fit"};
    // The file names carry no channel, so the second round writes the same images again under the
    // same names; that holds because size, face and background are equal.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3; ++i)
            b.iconButton(zoom[ch][i], QRect(ch * 446 + 96 + 36 * i, y0 + 472, 32, 32),
                         Face::Rounded, icons[i], bb, std::string("btn_defog_") + names[i], g,
                         0.55);
    b.slider(kDefogStrength1, QRect(290, y0 + 481, 110, 14), 14, bb, "defog_strength", g);
    b.slider(kDefogStrength2, QRect(736, y0 + 481, 110, 14), 14, bb, "defog_strength", g);
    // The copy is taken at the field's own place in the bar, 476 - 460 = 16 rows down, so the
    // corners blend in. The second is 446 further right.
    b.statik(kDefogStrengthValue1, QRect(404, y0 + 476, 36, 24), Compose::Opaque, "defog_value1",
             field(bar.copy(404, 16, 36, 24)), {}, {}, g);
    b.statik(kDefogStrengthValue2, QRect(850, y0 + 476, 36, 24), Compose::Opaque, "defog_value2",
             field(bar.copy(850, 16, 36, 24)), {}, {}, g);
}

// ---------------------------------------------------------------------------------------------
// Settings panel: five pages of rows, each a caption and its controls.
struct Option {
    // Settings control number; settingsPanel turns it into a component id with
    // OptControlComponentOf.
    int control;
    const char* label; // English key of the word; plain text when it has no entry
};
// One line of a page. settingsPanel reads the options by fixed index, so Slider and Clock need two
// entries and Combo and Hidden one; Buttons takes one button per entry.
struct Row {
    const char* caption;
    enum Kind { Buttons, Slider, Combo, Clock, Hidden } kind;
    std::vector<Option>
        options; // Buttons: value buttons; Slider: {slider, text}; Clock: {text, button}
};
// picture is the control number of the page's background. The position of a page in pages()
// decides its group, settings1 to settings5, and has to follow the order of the tabs.
struct Page {
    int picture;
    const char* tab;
    std::vector<Row> rows;
};

const std::vector<Page>& pages() {
    // Built on the first call and shared afterwards, so references into it stay good. A page has
    // room for nine rows: 8 + 9 * 36 = 332 of 340; System uses all nine.
    static const std::vector<Page> p = {
        {22013,
         "Driving",
         {{"Driving Mode Accelerator", Row::Slider, {{22017, ""}, {22018, ""}}},
          {"MIC Volume", Row::Slider, {{22015, ""}, {22016, ""}}},
          {"Recording Mode", Row::Buttons, {{22014, "Always"}}},
          {"Driving Mode Frame", Row::Buttons, {{22019, "Standard"}}},
          {"LDWS", Row::Buttons, {{22095, "Off"}, {22096, "On"}}}}},
        {22020,
         "Video",
         {{"Sharpness", Row::Slider, {{22021, ""}, {22022, ""}}},
          {"Night Bright", Row::Slider, {{22023, ""}, {22024, ""}}},
          {"Reverse", Row::Buttons, {{22025, "Off"}, {22026, "Mirror"}, {22027, "Flip"}}},
          {"Bit rate", Row::Buttons, {{22030, "High"}, {22029, "Middle"}, {22028, "Low"}}}}},
        {22031,
         "Parking",
         {{"Parking Mode Frame", Row::Buttons, {{22032, "Standard"}}},
          {"Parking Accelerator",
           Row::Buttons,
           {{22036, "Low"}, {22037, "Middle"}, {22038, "High"}}},
          {"Parking Motion", Row::Buttons, {{22039, "Low"}, {22040, "Middle"}, {22041, "High"}}},
          {"ACC Time", Row::Slider, {{22042, ""}, {22043, ""}}},
          {"GPS On Parking Mode", Row::Buttons, {{22044, "Off"}, {22045, "On"}}},
          {"DPC SET", Row::Buttons, {{22057, "Level 1"}, {22058, "Level 2"}}},
          {"DPC type", Row::Buttons, {{22059, "A"}, {22060, "B"}, {22061, "C"}, {22062, "D"}}}}},
        {22050,
         "System",
         {{"Language", Row::Buttons, {{22051, "English"}}},
          {"GPS Speed Display", Row::Buttons, {{22052, "Off"}, {22053, "On"}}},
          {"Speaker Volume", Row::Slider, {{22054, ""}, {22055, ""}}},
          {"Time zone", Row::Combo, {{1002, ""}}},
          {"Local Time", Row::Clock, {{1006, ""}, {22073, "Set Clock"}}},
          {"Screen Saver Time", Row::Buttons, {{22063, "Off"}, {22064, "1 min"}, {22065, "3 min"}}},
          {"PIP Mode", Row::Buttons, {{22067, "Off"}, {22068, "On"}}},
          {"Memory Partition", Row::Buttons, {{22069, "Off"}, {22070, "On"}}},
          {"Partition Territory", Row::Slider, {{22071, ""}, {22072, ""}}}}},
        {22080,
         "Viewer",
         {{"Display", Row::Buttons, {{22081, "Always"}}},
          {"Speed Unit", Row::Buttons, {{22085, "km/h"}, {22086, "mph"}}},
          {"Channels", Row::Buttons, {{22087, "1 Channel"}, {22088, "2 Channels"}}},
          {"One-Channel Display", Row::Buttons, {{22089, "Full"}, {22090, "16:9"}}},
          {"", Row::Hidden, {{22082, ""}}}}},
    };
    return p;
}

void settingsPanel(Builder& b) {
    const std::string g = "settings";
    const int y0 = 1920, W = 640, H = 480;
    // Two pixels inside kOptFrame on each side, so the page picture leaves the frame line visible.
    const QRect pageRect(10, y0 + 68, 620, 340);
    QImage bg = solid(W, H, pal::kPanel);
    {
        QPainter p(&bg);
        p.setPen(QColor(0x4A, 0x43, 0x53));
        p.drawRect(0, 0, W - 1, H - 1);
    }
    auto& back = b.statik(kOptBackgroundImages, QRect(0, y0, W, H), Compose::Opaque, "opt_bg", bg,
                          {}, {}, g);
    (void)back;
    b.statik(kOptBackground, QRect(0, y0, W, H), Compose::Opaque, "opt_bg", bg, {}, {}, g);
    b.statik(kOptCaption, QRect(0, y0, W, 30), Compose::Opaque, "opt_caption",
             captionStrip(W, 30, b.lang, "Settings", Icon::Settings), {}, {}, g);
    const QColor capBg = gradientAt(pal::kTitleTop, pal::kTitleBottom, 30, 15);
    b.iconButton(kOptCommandFirst + 5, QRect(608, y0 + 3, 24, 24), Face::TitleClose, Icon::Close,
                 capBg, "btn_opt_x", g, 0.55);
    const QColor line(0x3E, 0x37, 0x46);
    b.statik(kOptDivider1, QRect(8, y0 + 34, 624, 2), Compose::Opaque, "opt_divider",
             solid(624, 2, line), {}, {}, g);
    const char* tabs[5] = {"Driving", "Video", "Parking", "System", "Viewer"};
    // Tabs 120 wide at a pitch of 124 run from x 12 to 628. Component ids count up from
    // kOptTabFirst, file names from tab1.
    for (int i = 0; i < 5; ++i)
        b.wordButton(kOptTabFirst + i, QRect(12 + 124 * i, y0 + 38, 120, 28), Face::Tab, tabs[i],
                     pal::kPanel, "tab" + std::to_string(i + 1), g);
    QImage frame = solid(624, 344, pal::kPanel);
    {
        QPainter p(&frame);
        p.setPen(QColor(0x5C, 0x54, 0x66));
        p.drawRect(0, 0, 623, 343);
    }
    b.statik(kOptFrame, QRect(8, y0 + 66, 624, 344), Compose::Opaque, "opt_frame", frame, {}, {},
             g);

    // Shared value-button and slider images; each control has its own component.
    const ButtonSet radio = makeButton(QSize(20, 20), Face::Radio, {}, pal::kPanel);
    // The first value button and the first slider met also register kOptValueButtonImages and
    // kOptSliderImages, once each, at that control's place. The flags live outside the page loop
    // so that later pages do not add them again.
    bool radioDone = false, sliderDone = false;
    const QFont capFont = fontFor(b.lang, 12), optFont = fontFor(b.lang, 12);
    for (std::size_t pi = 0; pi < pages().size(); ++pi) {
        const Page& page = pages()[pi];
        // Captions, labels and grooves are painted into this picture in page coordinates, while
        // the controls take skin coordinates by adding pageRect.
        QImage pic = solid(pageRect.width(), pageRect.height(), pal::kPanel);
        const std::string pg = "settings" + std::to_string(pi + 1);
        int rowY = 8;
        for (const Row& row : page.rows) {
            const int cy = pageRect.y() + rowY; // skin y of the row
            // A hidden row has no caption, but its control is still placed and it takes a row's
            // height.
            if (row.kind != Row::Hidden)
                text(pic, QRect(16, rowY, 218, 36), word(b.lang, row.caption), capFont, pal::kText);
            auto at = [&](int control, QRect r) {
                const std::uint32_t id = kv::skin::OptControlComponentOf(control);
                return std::make_pair(id, r);
            };
            switch (row.kind) {
            case Row::Buttons: {
                // Four buttons at 110 would carry the last label to 240 + 330 + 26 + 80 = 676,
                // past the 620-pixel page; at 80 it ends at 556. Three at 110 end at 566.
                const int pitch = row.options.size() > 3 ? 80 : 110;
                for (std::size_t k = 0; k < row.options.size(); ++k) {
                    const int x = 240 + pitch * static_cast<int>(k);
                    auto [id, r] =
                        at(row.options[k].control, QRect(pageRect.x() + x, cy + 8, 20, 20));
                    if (!radioDone) {
                        b.button(kOptValueButtonImages, r, radio, "opt_value", pg);
                        radioDone = true;
                    }
                    // All value buttons share the opt_value files; only id and place differ.
                    b.button(id, r, radio, "opt_value", pg);
                    text(pic, QRect(x + 26, rowY, pitch - 30, 36),
                         word(b.lang, row.options[k].label), optFont, pal::kTextDim);
                }
                break;
            }
            case Row::Slider: {
                auto [sid, sr] =
                    at(row.options[0].control, QRect(pageRect.x() + 240, cy + 11, 180, 14));
                if (!sliderDone) {
                    b.slider(kOptSliderImages, sr, 14, pal::kPanel, "opt_slider", pg);
                    sliderDone = true;
                }
                b.slider(sid, sr, 14, pal::kPanel, "opt_slider", pg);
                // The slider sits 11 below the row's top and lights rows 5 to 8 of its own height,
                // so the groove starts at rowY + 16. x 240 to 420 are its 180 pixels.
                groove(pic, 240, 420, 11 + 5 + rowY);
                auto [tid, tr] =
                    at(row.options[1].control, QRect(pageRect.x() + 432, cy + 7, 72, 22));
                b.statik(tid, tr, Compose::Transparent, "opt_value_text",
                         field(solid(72, 22, pal::kPanel)), {}, {}, pg);
                break;
            }
            case Row::Combo: {
                auto [id, r] =
                    at(row.options[0].control, QRect(pageRect.x() + 240, cy + 6, 300, 24));
                // The reference is used up to the end of this case, and no item is added
                // meanwhile.
                auto& combo = b.skin.add(id, "combobox", r, Compose::Combo, pg);
                const QColor border(0x6A, 0x62, 0x75);
                // Top and bottom borders go on each piece, side borders only where asked; the
                // centre has no side borders, so its repeats show no seams.
                auto piece = [&](int w, bool left, bool right) {
                    QImage img = solid(w, 24, QColor(0x1A, 0x17, 0x1D));
                    QPainter p(&img);
                    p.fillRect(0, 0, w, 1, border);
                    p.fillRect(0, 23, w, 1, border);
                    if (left) p.fillRect(0, 0, 1, 24, border);
                    if (right) p.fillRect(w - 1, 0, 1, 24, border);
                    return img;
                };
                QImage arrow = piece(24, true, true);
                {
                    QImage argb = arrow.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                    QPainter p(&argb);
                    // Fills inside the border, which takes the outer pixel on each side of the 24
                    // by 24 piece.
                    p.fillRect(1, 1, 22, 22, QColor(0x3A, 0x33, 0x42));
                    drawIcon(p, Icon::ArrowDown, QRectF(5, 5, 14, 14), pal::kAccent);
                    p.end();
                    arrow = argb.convertToFormat(QImage::Format_RGB32);
                }
                b.skin.image(combo, "combo_left", "combo_left.bmp", piece(6, true, false));
                b.skin.image(combo, "combo_center", "combo_center.bmp", piece(8, false, false));
                b.skin.image(combo, "combo_right", "combo_right.bmp", arrow);
                b.skin.image(combo, "list_top", "combo_list_top.bmp", solid(8, 1, border));
                b.skin.image(combo, "list_left", "combo_list_left.bmp", solid(1, 8, border));
                b.skin.image(combo, "list_right", "combo_list_right.bmp", solid(1, 8, border));
                b.skin.image(combo, "list_bottom", "combo_list_bottom.bmp", solid(8, 1, border));
                // Makes xml() write the color element. The order is highlight background and text,
                // then normal background and text.
                combo.hasColours = true;
                combo.colours[0] = pal::kScrollThumb; // the selected-row colours of the list
                combo.colours[1] = QColor(229, 229, 229);
                combo.colours[2] = pal::kPanel;
                combo.colours[3] = pal::kText;
                break;
            }
            case Row::Clock: {
                auto [tid, tr] =
                    at(row.options[0].control, QRect(pageRect.x() + 240, cy + 7, 250, 22));
                b.statik(tid, tr, Compose::Opaque, "opt_local_time",
                         field(solid(250, 22, pal::kPanel)), {}, {}, pg);
                auto [bid, br] =
                    at(row.options[1].control, QRect(pageRect.x() + 500, cy + 5, 104, 26));
                b.wordButton(bid, br, Face::Text, row.options[1].label, pal::kPanel,
                             "btn_opt_clock", pg);
                break;
            }
            case Row::Hidden: {
                auto [id, r] =
                    at(row.options[0].control, QRect(pageRect.x() + 240, cy + 7, 72, 22));
                b.statik(id, r, Compose::Transparent, "opt_value_text",
                         field(solid(72, 22, pal::kPanel)), {}, {}, pg);
                break;
            }
            }
            rowY += 36;
        }
        // The picture can be registered only now, as the rows have just finished painting it.
        const std::uint32_t picId = kv::skin::OptControlComponentOf(page.picture);
        auto& item = b.statik(picId, pageRect, Compose::Opaque, "opt_page" + std::to_string(pi + 1),
                              pic, {}, {}, pg);
        // The page picture sits under its controls: move it before them.
        SkinItem moved = item;
        // item refers to the last element and dies with pop_back, hence the copy above. The insert
        // shifts the page's controls back by one, so the picture precedes them in xml() and in the
        // preview. A page without controls would find end() and the picture would stay last.
        b.skin.items.pop_back();
        auto firstOfPage = std::find_if(b.skin.items.begin(), b.skin.items.end(),
                                        [&](const SkinItem& it) { return it.group == pg; });
        b.skin.items.insert(firstOfPage, std::move(moved));
    }

    // From here on the items belong to the shared settings group again, below the page, which ends
    // at y0 + 408. The preview draws them before the page although they come later in items.
    b.statik(kOptSettingsPath, QRect(12, y0 + 416, 616, 22), Compose::Opaque, "opt_path",
             field(solid(616, 22, pal::kPanel)), {}, {}, g);
    b.statik(kOptDivider2, QRect(8, y0 + 442, 624, 2), Compose::Opaque, "opt_divider",
             solid(624, 2, line), {}, {}, g);
    // The command offsets do not follow the order on screen: 0 is Save & Close, 1 Save, 2 Export,
    // 3 Defaults, 4 Close and 5 the cross in the caption. Import has an id of its own.
    b.wordButton(kOptImport, QRect(12, y0 + 448, 92, 28), Face::Text, "Import", pal::kPanel,
                 "btn_opt_import", g);
    b.wordButton(kOptCommandFirst + 2, QRect(108, y0 + 448, 92, 28), Face::Text, "Export",
                 pal::kPanel, "btn_opt_export", g);
    b.wordButton(kOptCommandFirst + 3, QRect(204, y0 + 448, 104, 28), Face::Text, "Defaults",
                 pal::kPanel, "btn_opt_defaults", g);
    b.wordButton(kOptCommandFirst + 1, QRect(330, y0 + 448, 92, 28), Face::Text, "Save",
                 pal::kPanel, "btn_opt_save", g);
    b.wordButton(kOptCommandFirst + 0, QRect(426, y0 + 448, 112, 28), Face::Text, "Save & Close",
                 pal::kPanel, "btn_opt_save_close", g);
    b.wordButton(kOptCommandFirst + 4, QRect(542, y0 + 448, 86, 28), Face::Text, "Close",
                 pal::kPanel, "btn_opt_close", g);
    b.statik(kOptDivider3, QRect(8, y0 + 477, 624, 2), Compose::Opaque, "opt_divider",
             solid(624, 2, line), {}, {}, g);
}

} // namespace

// Runs the panels into one skin and returns it by value. The language is set before the Builder is
// made, because the Builder copies it. The order of the calls decides the order of the panels'
// items in xml().
Skin buildSkin(int lang) {
    Skin skin;
    skin.lang = lang;
    Builder b(skin);
    mainWindow(b);
    playlistPanel(b);
    mapPanel(b);
    sensorPanel(b);
    controlPanel(b);
    defogPanel(b);
    settingsPanel(b);
    return skin;
}

} // namespace skinbuilder
