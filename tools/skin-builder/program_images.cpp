// The program's own pictures, drawn in the skin's look.
#include "program_images.h"

#include "draw.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace skinbuilder {
namespace pal = palette;

// Paints the program's stand-alone pictures at fixed pixel sizes and writes them to a directory,
// the still ones as PNG and the animation as a GIF encoded here. writeProgramImages drives it all:
// it calls the painters in turn and stops at the first file that fails. The painters share nothing
// but the palette constants, so their order is free. For the GIF, encodeGif builds one palette
// over all frames, maps each pixel to its nearest entry and packs the indices with
// lzwUncompressed.
QImage loadingPicture() {
    QImage img(420, 180, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 180);
    g.setColorAt(0, pal::kTitleTop);
    g.setColorAt(1, pal::kBarBottom);
    p.fillRect(img.rect(), g);
    p.setPen(QPen(pal::kAccent, 3));
    p.drawEllipse(QPointF(60, 70), 26, 26);
    p.setBrush(pal::kAccent);
    p.drawEllipse(QPointF(60, 70), 9, 9);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(pal::kText);
    p.drawText(QRect(104, 44, 300, 52), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Korvane Viewer"));
    // The status and version texts go on the band at the bottom.
    p.fillRect(QRect(0, 130, 420, 50), QColor(0x14, 0x12, 0x17));
    p.fillRect(QRect(0, 130, 420, 1), QColor(0x4A, 0x43, 0x53));
    p.setPen(QColor(0x4A, 0x43, 0x53));
    // The accent brush from the lens is still set; the drawRect below would otherwise fill the
    // whole picture with it.
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 419, 179);
    return img;
}

QImage notifierPicture() {
    QImage img(220, 110, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 110);
    g.setColorAt(0, QColor(0xF6, 0xF4, 0xF8));
    g.setColorAt(1, QColor(0xDD, 0xD8, 0xE3));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, 0, 220, 4), pal::kAccent.darker(130));
    p.setPen(QColor(0x9A, 0x92, 0xA4));
    p.drawRect(0, 0, 219, 109);
    // A memory card in the free band below the text rectangle.
    QPainterPath card;
    // The corner at (190, 84) is left out: the left edge starts at y 88, the top edge ends at x
    // 194, and closing the path draws the cut between them.
    card.moveTo(190, 88);
    card.lineTo(190, 100);
    card.lineTo(210, 100);
    card.lineTo(210, 84);
    card.lineTo(194, 84);
    card.closeSubpath();
    p.setPen(QPen(QColor(0x5A, 0x52, 0x66), 1.2));
    p.setBrush(QColor(0xC0, 0xB8, 0xCA));
    p.drawPath(card);
    return img;
}

QImage mapNoticePicture() {
    QImage img(640, 400, QImage::Format_RGB32);
    img.fill(QColor(0xEE, 0xEC, 0xF0));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A folded map with a pin and a broken link: no map can be shown.
    QPolygonF folds;
    folds << QPointF(200, 120) << QPointF(270, 100) << QPointF(370, 130) << QPointF(440, 110)
          << QPointF(440, 280) << QPointF(370, 300) << QPointF(270, 270) << QPointF(200, 290);
    p.setPen(QPen(QColor(0xA8, 0xA2, 0xB0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xFA, 0xF9, 0xFB));
    p.drawPolygon(folds);
    p.drawLine(QPointF(270, 100), QPointF(270, 270));
    p.drawLine(QPointF(370, 130), QPointF(370, 300));
    drawIcon(p, Icon::Map, QRectF(290, 140, 60, 60), QColor(0x8A, 0x84, 0x90));
    p.setPen(QPen(QColor(0xC8, 0x3C, 0x3C), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(250, 330), QPointF(390, 330));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEE, 0xEC, 0xF0));
    // Painting this gap in the fill colour of the image splits the red stroke: x 312 to 328 is the
    // middle of 250 to 390, and 20 rows cover the 8-pixel pen. It has to come after the line and
    // keep the same colour as the fill.
    p.drawRect(QRectF(312, 320, 16, 20));
    return img;
}

QImage dragCursorPicture() {
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    hand.addRoundedRect(QRectF(8, 12, 17, 14), 5, 5);
    for (int i = 0; i < 4; ++i)
        hand.addRoundedRect(QRectF(8.5 + 4 * i, 8, 4, 8), 2, 2);
    hand.addRoundedRect(QRectF(4, 14, 6, 4), 2, 2);
    // The fingers overlap the palm by four rows. Winding fill counts the overlap as inside, where
    // the default odd-even rule would leave holes, and simplified() then merges the shapes so the
    // pen draws only the outer contour.
    hand.setFillRule(Qt::WindingFill);
    p.setPen(QPen(Qt::black, 1.4));
    p.setBrush(Qt::white);
    p.drawPath(hand.simplified());
    return img;
}

std::vector<QImage> waitAnimationFrames() {
    std::vector<QImage> frames;
    const int n = 12;
    for (int f = 0; f < n; ++f) {
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(pal::kPanel);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < n; ++i) {
            // Minus a quarter turn puts dot 0 at the top; as y grows downwards the dots run
            // clockwise, with dot 3 at the right.
            const double a = 2 * M_PI * i / n - M_PI / 2;
            // Adding n keeps the operand of % from going negative: f = 0 and i = 11 gives age 1,
            // the dot lit one frame before.
            const int age = (f - i + n) % n; // 0: the lit dot
            const double t = 1.0 - age / double(n);
            p.setBrush(QColor::fromRgbF(
                pal::kPanel.redF() + (pal::kAccent.redF() - pal::kPanel.redF()) * t * t,
                pal::kPanel.greenF() + (pal::kAccent.greenF() - pal::kPanel.greenF()) * t * t,
                pal::kPanel.blueF() + (pal::kAccent.blueF() - pal::kPanel.blueF()) * t * t));
            p.drawEllipse(QPointF(32 + 22 * std::cos(a), 32 + 22 * std::sin(a)), 4.5, 4.5);
        }
        frames.push_back(img);
    }
    return frames;
}

namespace {

// A 256-colour palette of the frames' own colours (the frames use few), nearest match otherwise.
std::vector<QRgb> paletteOf(const std::vector<QImage>& frames) {
    std::vector<QRgb> colours;
    for (const auto& f : frames)
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x) {
                const QRgb c = f.pixel(x, y) | 0xFF000000u;
                if (colours.size() < 256 &&
                    std::find(colours.begin(), colours.end(), c) == colours.end())
                    colours.push_back(c);
            }
    // encodeGif announces 256 table entries and nearest reads 256, so the list is padded with
    // black to exactly that length.
    colours.resize(256, 0xFF000000u);
    return colours;
}

int nearest(const std::vector<QRgb>& pal, QRgb c) {
    int best = 0, bestD = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
        const int dr = qRed(pal[std::size_t(i)]) - qRed(c),
                  dg = qGreen(pal[std::size_t(i)]) - qGreen(c),
                  db = qBlue(pal[std::size_t(i)]) - qBlue(c);
        // At most 3 * 255 * 255 = 195075, well inside an int. The strict comparison below keeps
        // the lowest index on a tie, so an exact colour gets its first entry.
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// LZW data that never lets the code table grow: a clear code before the table would need a
// tenth bit, so every code is 9 bits wide. Larger than real LZW, but simple and always valid.
QByteArray lzwUncompressed(const std::vector<std::uint8_t>& indices) {
    QByteArray out;
    std::uint32_t bits = 0;
    int count = 0;
    auto putCode = [&](int code) {
        bits |= std::uint32_t(code) << count;
        // Codes are packed from the lowest bit up. At most 7 bits are left from the code before,
        // so the buffer never holds more than 16.
        count += 9;
        while (count >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const int clear = 256, end = 257;
    putCode(clear);
    int run = 0;
    for (std::uint8_t i : indices) {
        // A decoder adds an entry for each code after the first that follows a clear. 250 literals
        // thus fill entries 258 to 506, and the table is reset before it reaches 512, where codes
        // would widen.
        if (run == 250) {
            putCode(clear);
            run = 0;
        }
        putCode(i);
        ++run;
    }
    putCode(end);
    if (count > 0) out.append(char(bits & 0xFF));
    return out;
}

} // namespace

QByteArray encodeGif(const std::vector<QImage>& frames, int delay) {
    if (frames.empty()) return {};
    // The first frame sets the size for all; the pixel loop below reads w by h from every frame,
    // so they have to be equal in size.
    const int w = frames.front().width(), h = frames.front().height();
    const auto pal = paletteOf(frames);
    QByteArray gif = "GIF89a";
    auto u16 = [&](int v) {
        gif.append(char(v & 0xFF));
        gif.append(char((v >> 8) & 0xFF));
    };
    u16(w);
    u16(h);
    gif.append(char(0xF7)); // global colour table of 256 entries
    gif.append('\0');
    gif.append('\0');
    for (QRgb c : pal) {
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    // The length is given explicitly: 3 bytes of introducer, 11 of name and 2 that open the
    // sub-block holding the loop count. The count of 0 written next means endless repetition.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16); // loop forever
    u16(0);
    gif.append('\0');
    for (const QImage& frame : frames) {
        gif.append("\x21\xF9\x04\x04", 4); // graphic control: disposal "do not dispose"
        u16(delay);
        gif.append('\0');
        gif.append('\0');
        gif.append(',');
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        gif.append('\0');
        std::vector<std::uint8_t> indices;
        indices.reserve(std::size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indices.push_back(std::uint8_t(nearest(pal, frame.pixel(x, y))));
        gif.append(char(8)); // minimum code size
        const QByteArray data = lzwUncompressed(indices);
        // GIF image data goes in blocks of up to 255 bytes, each led by its length. A 64 by 64
        // frame takes 4096 literals, 17 clear codes and an end code: 4114 codes or 4629 bytes, so
        // 18 full blocks and one of 39.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - at);
            gif.append(char(n));
            gif.append(data.mid(at, n));
        }
        gif.append('\0');
    }
    gif.append(';');
    return gif;
}

QImage programIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // A dark rounded tile with the camera's lens and the road running into it.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, pal::kTitleTop.lighter(130));
    tile.setColorAt(1, pal::kBarBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QPainterPath road;
    road.moveTo(14, 62);
    road.lineTo(28, 34);
    road.lineTo(36, 34);
    road.lineTo(50, 62);
    road.closeSubpath();
    p.setBrush(QColor(0x55, 0x4D, 0x5F));
    p.drawPath(road);
    p.setPen(QPen(QColor(0xF0, 0xD0, 0x40), 2.2));
    p.drawLine(QPointF(32, 40), QPointF(32, 46));
    p.drawLine(QPointF(32, 51), QPointF(32, 60));
    p.setPen(QPen(pal::kAccent, 4));
    p.setBrush(QColor(0x14, 0x12, 0x17));
    p.drawEllipse(QPointF(32, 24), 15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::kAccent.lighter(120));
    p.drawEllipse(QPointF(32, 24), 6, 6);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(28, 20), 2.2, 2.2);
    return img;
}

// mkpath's result is not looked at: if the directory is missing, the first save fails and gives
// false. Files written before a failure stay in place.
bool writeProgramImages(const QString& dir) {
    QDir().mkpath(dir);
    const QDir d(dir);
    if (!loadingPicture().save(d.filePath("bitmap311-loading.png")) ||
        !notifierPicture().save(d.filePath("bitmap314-notifier.png")) ||
        !mapNoticePicture().save(d.filePath("png316-map-notice.png")) ||
        !dragCursorPicture().save(d.filePath("cursor317-drag.png")))
        return false;
    for (int size : kProgramIconSizes)
        if (!programIcon(size).save(d.filePath(QStringLiteral("icon-%1.png").arg(size))))
            return false;
    QFile gif(d.filePath("gif327-repair-wait.gif"));
    // A delay of 8 hundredths over 12 frames makes one turn take 0.96 seconds.
    return gif.open(QIODevice::WriteOnly) && gif.write(encodeGif(waitAnimationFrames(), 8)) > 0;
}

} // namespace skinbuilder
