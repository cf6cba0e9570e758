// The contact sheet: each panel composed as its controls draw it, then every bitmap of every item.
#include "skin.h"

#include "skin/resstorage.h"

#include <QPainter>

#include <algorithm>

namespace skinbuilder {
namespace {

// Renders a skin into one picture for viewing: a preview of each panel group, then the items'
// stored bitmaps under a label. contactSheet makes the previews first, lays everything out to
// learn the height, and only then creates and paints the sheet. preview joins the rectangles of
// its items, shifts the painter to their corner and calls compose, which draws an item by its
// compose kind from the slots found by slotImage. The skin is only read, and within a group the
// order of its items is the painting order.
QImage keyed(const QImage* img) {
    return img ? kv::skin::MagentaToAlpha(*img) : QImage();
}

void tileH(QPainter& p, const QImage& img, int x0, int x1, int y, int h) {
    // A null or zero-width image would never advance x. The last tile is cut to fit: a width of 20
    // with 8-pixel tiles gives 8, 8 and 4. An image lower than h is stretched down, a taller one
    // is cropped.
    if (img.isNull() || img.width() == 0) return;
    for (int x = x0; x < x1; x += img.width()) {
        const int w = std::min(img.width(), x1 - x);
        p.drawImage(QRect(x, y, w, h), img, QRect(0, 0, w, std::min(h, img.height())));
    }
}

void tileV(QPainter& p, const QImage& img, const QRect& r) {
    if (img.isNull() || img.height() == 0) return;
    // QRect::bottom() is the last row inside, hence <= here and + 1 below.
    for (int y = r.top(); y <= r.bottom(); y += img.height()) {
        const int h = std::min(img.height(), r.bottom() + 1 - y);
        p.drawImage(QRect(r.left(), y, r.width(), h), img, QRect(0, 0, img.width(), h));
    }
}

// Finds the bitmap of a named slot. An absent slot or file gives null, which keyed turns into a
// null image of width 0, so compose can go on without it.
const QImage* slotImage(const Skin& skin, const SkinItem& item, const char* slot) {
    for (const auto& [s, f] : item.images)
        if (s == slot) return skin.file(f);
    return nullptr;
}

void compose(QPainter& p, const Skin& skin, const SkinItem& item) {
    const QRect r = item.rect;
    const QImage first =
        item.images.empty() ? QImage() : keyed(skin.file(item.images.front().second));
    switch (item.compose) {
    case Compose::Opaque:
    case Compose::Transparent:
        if (!first.isNull()) p.drawImage(r.topLeft(), first);
        break;
    case Compose::ThreeSlice: {
        const QImage s = keyed(slotImage(skin, item, "start")),
                     m = keyed(slotImage(skin, item, "middle")),
                     e = keyed(slotImage(skin, item, "end"));
        // With no end piece e has width 0 and the middle runs to the right edge. For the
        // 1000-pixel bottom bar with 14-pixel caps the middle fills x 14 to 986.
        if (!e.isNull()) tileH(p, e, r.right() + 1 - e.width(), r.right() + 1, r.top(), r.height());
        p.drawImage(r.topLeft(), s);
        tileH(p, m, r.left() + s.width(), r.right() + 1 - e.width(), r.top(), r.height());
        break;
    }
    case Compose::TileDown:
        tileV(p, first, r);
        break;
    case Compose::Slider: {
        const QImage thumb = keyed(slotImage(skin, item, "thumb_normal")),
                     blank = keyed(slotImage(skin, item, "blank"));
        // Shows the thumb at 60 % of its travel: a 972-pixel track with an 18-pixel thumb leaves
        // 954, so it stands 572 from the left. The lit part runs to the thumb's centre and is
        // drawn first, so the thumb hides its end.
        const int tl = r.left() + (r.width() - thumb.width()) * 6 / 10;
        tileH(p, blank, r.left(), tl + thumb.width() / 2, r.top(), r.height());
        p.drawImage(tl, r.top(), thumb);
        break;
    }
    case Compose::List: {
        p.fillRect(r, QColor(0x2C, 0x26, 0x30));
        const QImage hs = keyed(slotImage(skin, item, "col_hdr_start")),
                     hsp = keyed(slotImage(skin, item, "col_hdr_span"));
        // right() - 13 equals left + width - 14, so the header stops short of the 14-pixel
        // vertical bar.
        tileH(p, hsp, r.left(), r.right() - 13, r.top(), hsp.height());
        p.setPen(QColor(195, 195, 195));
        int x = r.left();
        std::vector<std::pair<int, int>> columns; // left, width of the visible columns
        for (const ListColumn& c : kPlaylistColumns) {
            // Zero-width columns draw nothing and stay out of columns, so the cells below are
            // matched to visible columns only.
            if (c.width > 0) {
                p.drawImage(x - 1, r.top(), hs);
                p.drawText(QRect(x, r.top(), c.width, hsp.height()), Qt::AlignCenter,
                           QString::fromLatin1(c.title));
                columns.emplace_back(x, c.width);
            }
            x += c.width;
        }
        for (int row = 0; row < 6; ++row) {
            const QRect rr(r.left(), r.top() + 26 + row * 22, r.width() - 14, 22);
            if (row == 2) p.fillRect(rr, QColor(115, 123, 165));
            if (row == 4) p.fillRect(rr, QColor(153, 217, 234));
            p.setPen(row == 2   ? QColor(229, 229, 229)
                     : row == 4 ? QColor(0, 0, 0)
                                : QColor(0xDE, 0xDE, 0xDE));
            const QString cells[] = {row % 3 ? QStringLiteral("Normal") : QStringLiteral("Event"),
                                     QStringLiteral("2026-12-18 10:%1:00").arg(10 + row),
                                     QStringLiteral("O"),
                                     row == 1 ? QStringLiteral("X") : QStringLiteral("O")};
            // The second bound is the length of cells.
            for (std::size_t c = 0; c < columns.size() && c < 4; ++c)
                p.drawText(QRect(columns[c].first, rr.top(), columns[c].second, rr.height()),
                           Qt::AlignCenter, cells[c]);
        }
        const QImage up = keyed(slotImage(skin, item, "ver_scrollbar_up_arrow")),
                     down = keyed(slotImage(skin, item, "ver_scrollbar_down_arrow"));
        const QImage span = keyed(slotImage(skin, item, "ver_scrollbar_span")),
                     thumb = keyed(slotImage(skin, item, "ver_scrollbar_thumb"));
        const int vx = r.right() + 1 - up.width();
        // The bottom 14 rows belong to the horizontal bar.
        tileV(p, span, QRect(vx, r.top(), up.width(), r.height() - 14));
        p.drawImage(vx, r.top(), up);
        p.drawImage(vx, r.bottom() - 14 - down.height(), down);
        p.drawImage(vx, r.top() + 40, thumb);
        const QImage hspan = keyed(slotImage(skin, item, "hor_scrollbar_span")),
                     left = keyed(slotImage(skin, item, "hor_scrollbar_left_arrow"));
        const QImage right = keyed(slotImage(skin, item, "hor_scrollbar_right_arrow")),
                     hthumb = keyed(slotImage(skin, item, "hor_scrollbar_thumb"));
        tileH(p, hspan, r.left(), r.right() + 1, r.bottom() + 1 - hspan.height(), hspan.height());
        p.drawImage(r.left(), r.bottom() + 1 - left.height(), left);
        p.drawImage(r.right() + 1 - right.width() - 14, r.bottom() + 1 - right.height(), right);
        p.drawImage(r.left() + 30, r.bottom() + 1 - hthumb.height(), hthumb);
        break;
    }
    case Compose::Combo: {
        const QImage l = keyed(slotImage(skin, item, "combo_left")),
                     c = keyed(slotImage(skin, item, "combo_center")),
                     rr = keyed(slotImage(skin, item, "combo_right"));
        p.drawImage(r.topLeft(), l);
        tileH(p, c, r.left() + l.width(), r.right() + 1 - rr.width(), r.top(), r.height());
        p.drawImage(r.right() + 1 - rr.width(), r.top(), rr);
        p.setPen(item.colours[3]);
        p.drawText(r.adjusted(l.width() + 5, 0, -rr.width(), 0), Qt::AlignVCenter,
                   QStringLiteral("UTC +9 Seoul, Tokyo"));
        break;
    }
    case Compose::None:
        // An item without a bitmap gets a dotted outline, so its place still shows.
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
    }
}

// The items of a preview: a panel group; a settings page is drawn over the panel around it.
QImage preview(const Skin& skin, const std::string& group) {
    // True for names that start with settings. For settings1, pass 0 takes the shared settings
    // group and pass 1 the page's own items, so the page ends up on top whatever the order in
    // skin.items.
    const bool page = group.rfind("settings", 0) == 0;
    auto wanted = [&](const SkinItem& item, int pass) {
        return pass == 0 ? (page && item.group == "settings") : item.group == group;
    };
    QRect bounds;
    for (const auto& item : skin.items)
        if (wanted(item, 0) || wanted(item, 1)) bounds |= item.rect;
    QImage img(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x50, 0x50, 0x50));
    QPainter p(&img);
    // Skin coordinates are shared by all panels; this moves the group's top left corner to (0, 0).
    p.translate(-bounds.topLeft());
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& item : skin.items)
            if (wanted(item, pass)) compose(p, skin, item);
    return img;
}

} // namespace

QImage contactSheet(const Skin& skin) {
    const std::vector<std::string> groups = {"main",      "playlist",  "map",       "sensor",
                                             "control",   "defog",     "settings1", "settings2",
                                             "settings3", "settings4", "settings5"};
    std::vector<QImage> previews;
    for (const auto& g : groups)
        previews.push_back(preview(skin, g));

    // Every item with all its bitmaps as stored (magenta visible), scaled down when wide.
    struct Cell {
        QString label;
        std::vector<QImage> images;
    };
    std::vector<Cell> cells;
    for (const auto& item : skin.items) {
        Cell cell;
        cell.label = QStringLiteral("%1 %2")
                         .arg(item.id, 8, 16, QLatin1Char('0'))
                         .arg(QString::fromStdString(item.type));
        for (const auto& [slot, file] : item.images) {
            // The pointer is used directly, which relies on Skin::image entering the slot and the
            // file together.
            QImage img = *skin.file(file);
            // Fast scaling picks existing pixels and blends none, so the magenta stays pure. 1000
            // by 540 becomes 260 by 140.
            if (img.width() > 260 || img.height() > 200)
                img = img.scaled(260, 200, Qt::KeepAspectRatio, Qt::FastTransformation);
            cell.images.push_back(img);
        }
        if (!cell.images.empty()) cells.push_back(std::move(cell));
    }

    const int width = 1320, margin = 16;
    // Flow layout for the previews.
    std::vector<QPoint> at;
    int x = margin, y = margin, rowH = 0;
    for (const auto& img : previews) {
        // Starts a new row when the image would cross the right margin; the row height is the
        // tallest image so far.
        if (x + img.width() > width - margin) {
            x = margin;
            y += rowH + margin;
            rowH = 0;
        }
        at.emplace_back(x, y);
        x += img.width() + margin;
        rowH = std::max(rowH, img.height());
    }
    y += rowH + 2 * margin;
    // Flow layout for the cells: label above, images side by side.
    std::vector<QPoint> cellAt;
    x = margin;
    rowH = 0;
    for (const auto& cell : cells) {
        int w = 0, h = 0;
        for (const auto& img : cell.images) {
            w += img.width() + 4;
            h = std::max(h, img.height());
        }
        // Room for the label when the images are narrow.
        w = std::max(w, 140);
        if (x + w > width - margin) {
            x = margin;
            y += rowH + 10;
            rowH = 0;
        }
        cellAt.emplace_back(x, y);
        x += w + 14;
        // 16 covers the 14 rows above the images, where the label goes, and a gap of 2.
        rowH = std::max(rowH, h + 16);
    }
    const int height = y + rowH + margin;

    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&sheet);
    for (std::size_t i = 0; i < previews.size(); ++i)
        p.drawImage(at[i], previews[i]);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        p.setPen(Qt::black);
        p.drawText(cellAt[i] + QPoint(0, 11), cells[i].label);
        int cx = cellAt[i].x();
        for (const auto& img : cells[i].images) {
            p.drawImage(cx, cellAt[i].y() + 14, img);
            cx += img.width() + 4;
        }
    }
    return sheet;
}

} // namespace skinbuilder
