// Drawing toolkit of the skin builder.
#include "draw.h"

#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace skinbuilder {

// Paints the skin's pictures and turns them into keyed bitmaps. makeButton paints a face for four
// states on transparent canvases, lets a ContentFn from iconContent or textContent put the icon or
// word on it, and passes the result through keyOut, which trades the alpha for magenta. One
// outline from shapePath serves the states and the mask, so they agree on which pixels belong to
// the button. Icons are described in fractions of their box and drawn at the size asked for, and
// encodeBmp makes file bytes of a finished image.
QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage solid(int w, int h, const QColor& c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Lets several images show pieces of one gradient that line up. With fullHeight 101 and offset 50,
// row 0 gets t = 50 / 100, the middle colour. The rows drawn should lie within fullHeight, as t
// passes 1 beyond it; a fullHeight of 1 or less gives the top colour throughout.
void fillGradient(QImage& img, const QColor& top, const QColor& bottom, int fullHeight,
                  int offset) {
    for (int y = 0; y < img.height(); ++y) {
        const double t = fullHeight > 1 ? double(y + offset) / (fullHeight - 1) : 0.0;
        const QColor c = QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * t,
                                          top.greenF() + (bottom.greenF() - top.greenF()) * t,
                                          top.blueF() + (bottom.blueF() - top.blueF()) * t);
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, c);
    }
}

// Two alphas are at work: that of shape decides whether a pixel is kept, that of argb how much of
// bgHint shows through it. A shape that is given must be at least as large as argb, since both are
// read at the same coordinates.
QImage keyOut(const QImage& argb, const QColor& bgHint, const QImage& shape) {
    // This format is not premultiplied, which the blend below relies on, as it multiplies each
    // channel by the alpha itself.
    const QImage src = argb.convertToFormat(QImage::Format_ARGB32);
    const QImage cover = shape.isNull() ? src : shape.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.size(), QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const auto* c = reinterpret_cast<const QRgb*>(cover.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const int a = qAlpha(s[x]);
            if (qAlpha(c[x]) < 128) {
                d[x] = qRgb(255, 0, 255);
                continue;
            }
            // Adding 127 before the division rounds to the nearest value: f 200 over b 50 with
            // alpha 128 gives (25600 + 6350 + 127) / 255 = 125. Alpha 255 gives back f exactly and
            // alpha 0 gives b.
            auto mix = [a](int f, int b) { return (f * a + b * (255 - a) + 127) / 255; };
            QRgb v = qRgb(mix(qRed(s[x]), bgHint.red()), mix(qGreen(s[x]), bgHint.green()),
                          mix(qBlue(s[x]), bgHint.blue()));
            // A kept pixel that came out as the key colour would count as outside, so its red
            // drops by one. The mask removes the alpha byte that qRgb sets to 255.
            if ((v & 0xFFFFFF) == 0xFF00FF) v = qRgb(254, 0, 255);
            d[x] = v;
        }
    }
    return out;
}

namespace {

// The colours of a face in one state; ink is what the content function receives for its icon or
// word.
struct StateLook {
    QColor faceTop, faceBottom, border, ink;
};

// The general look per state, with the close button's red for hover and pressed only. makeButton
// replaces parts of it for resting title buttons, chosen tabs and radios.
StateLook lookFor(Face face, int state) {
    using namespace palette;
    switch (state) {
    case 1: // hover
        if (face == Face::TitleClose)
            return {kDanger.lighter(115), kDanger, kDanger.lighter(130), Qt::white};
        return {QColor(0x57, 0x4E, 0x61), QColor(0x41, 0x39, 0x49), kAccent, kAccent};
    // Here the gradient is darker at the top than at the bottom, the reverse of the other states,
    // so the face looks pushed in.
    case 2: // pressed
        if (face == Face::TitleClose)
            return {kDanger.darker(130), kDanger.darker(115), kDanger, Qt::white};
        return {QColor(0x1F, 0x1B, 0x24), QColor(0x2E, 0x28, 0x34), kAccent.darker(120), kAccent};
    case 3: // disabled
        return {QColor(0x30, 0x2B, 0x35), QColor(0x2B, 0x26, 0x30), QColor(0x3A, 0x34, 0x40),
                QColor(0x66, 0x60, 0x6C)};
    default:
        return {QColor(0x47, 0x3F, 0x4F), QColor(0x33, 0x2D, 0x3A), QColor(0x5C, 0x54, 0x66),
                kText};
    }
}

QPainterPath shapePath(Face face, const QRectF& r) {
    QPainterPath path;
    switch (face) {
    case Face::Round:
    case Face::Radio:
        path.addEllipse(r);
        break;
    // Only the top corners are rounded; the sides run straight down to a square foot.
    case Face::Tab: {
        const double rad = 6;
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + rad);
        path.quadTo(r.left(), r.top(), r.left() + rad, r.top());
        path.lineTo(r.right() - rad, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + rad);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        break;
    }
    case Face::Tiny:
        path.addRoundedRect(r, 3, 3);
        break;
    default:
        path.addRoundedRect(r, 5, 5);
        break;
    }
    return path;
}

} // namespace

// Each state is built in the same order: general look, exceptions for the face, shape, content,
// keying. The index in images equals the state number, with the mask at 4. An empty content leaves
// the face bare.
ButtonSet makeButton(QSize size, Face face, const ContentFn& content, const QColor& bgHint) {
    ButtonSet set;
    // Half a pixel in, a one pixel pen covers whole pixels: at width 20 the outline runs from 0.5
    // to 19.5 and the pen from 0 to 20.
    const QRectF outer(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    // A tab's shape is one pixel taller than its image, so the bottom border falls outside and the
    // foot stays open.
    const QPainterPath shape =
        shapePath(face, face == Face::Tab ? QRectF(0, 0, size.width(), size.height() + 1) : outer);
    // One outline for every state and the mask: the shape's coverage decides what is keyed out.
    QImage mask = canvas(size.width(), size.height());
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is part of the mask too, so the border counts as inside the shape.
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::white);
        p.drawPath(shape);
    }
    for (int state = 0; state < 4; ++state) {
        QImage img = canvas(size.width(), size.height());
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        StateLook look = lookFor(face, state);
        const bool flat = face == Face::Title || face == Face::TitleClose;
        if (flat && state == 0) {
            // Title buttons rest flat on the strip and light up on hover.
            look.faceTop = look.faceBottom = bgHint;
            look.border = bgHint;
        }
        if (face == Face::Tab && state == 2) {
            // The chosen tab joins the page below it.
            look.faceTop = QColor(0x3B, 0x34, 0x43);
            look.faceBottom = palette::kPanel;
            look.border = QColor(0x5C, 0x54, 0x66);
        }
        // A radio keeps the same flat hollow in every state but disabled; its state shows in the
        // border and the dot.
        if (face == Face::Radio) {
            look.faceTop = look.faceBottom =
                state == 3 ? QColor(0x2B, 0x26, 0x30) : palette::kGroove;
        }
        QLinearGradient g(0, 0, 0, size.height());
        g.setColorAt(0, look.faceTop);
        g.setColorAt(1, look.faceBottom);
        p.setPen(QPen(look.border, face == Face::Radio ? 1.6 : 1.0));
        p.setBrush(g);
        p.drawPath(shape);
        QRectF box = outer;
        // The content moves down one pixel with a pressed button. For tabs and radios state 2
        // means chosen, so theirs stays in place.
        if (state == 2 && face != Face::Tab && face != Face::Radio) box.translate(0, 1);
        // The dot replaces the content, which is not called for a chosen radio. The radii of 0.24
        // make it about half as wide as the button.
        if (face == Face::Radio && state == 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette::kAccent);
            p.drawEllipse(outer.center(), size.width() * 0.24, size.height() * 0.24);
        } else if (content) {
            content(p, box, state, look.ink);
        }
        // Drawn after the content so that it stays on top. The inset of 6 equals the corner radius
        // in shapePath, so the line covers just the straight part of the top edge.
        if (face == Face::Tab && state == 2) {
            p.fillRect(QRectF(6, 0, size.width() - 12, 2), palette::kAccent);
        }
        // Painting has to end before the pixels are read for keying.
        p.end();
        set.images[static_cast<std::size_t>(state)] = keyOut(img, bgHint, mask);
    }
    // Keyed by its own alpha, the mask comes out white inside the shape and magenta outside.
    set.images[4] = keyOut(mask, bgHint, mask);
    return set;
}

ContentFn iconContent(Icon icon, double scale) {
    return [icon, scale](QPainter& p, const QRectF& box, int, const QColor& ink) {
        const double side = std::min(box.width(), box.height()) * scale;
        QRectF r(0, 0, side, side);
        r.moveCenter(box.center());
        drawIcon(p, icon, r, ink);
    };
}

// Text and font are copied into the function. The state goes unused, since ink already carries its
// colour.
ContentFn textContent(const QString& text, const QFont& font) {
    return [text, font](QPainter& p, const QRectF& box, int, const QColor& ink) {
        p.setFont(font);
        p.setPen(ink);
        // Four pixels stay free on the left and right, while the full height is used for centring.
        p.drawText(box.adjusted(4, 0, -4, 0), Qt::AlignCenter, text);
    };
}

// Points run from 0, 0 at the top left of the box to 1, 1 at the bottom right. The width alone
// sets the scale for both directions, so the box should be square. The painter's state is saved
// and restored, so callers keep their pen and brush.
void drawIcon(QPainter& p, Icon icon, const QRectF& b, const QColor& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = b.width();
    // Strokes grow with the icon, but below about 13 pixels the floor of 1.4 keeps them visible.
    const double lw = std::max(1.4, s * 0.11);
    QPen pen(c, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto pt = [&](double x, double y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    // Both helpers put the outline pen and the empty brush back, so a case can mix them with plain
    // lines in any order. The thin stroke around the filled polygon rounds its corners.
    auto fillPoly = [&](std::initializer_list<QPointF> pts) {
        QPolygonF poly(pts);
        p.setPen(QPen(c, lw * 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(c);
        p.drawPolygon(poly);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
    };
    // Takes a corner and a size, not two corners: bar(0.2, 0.12, 0.2, 0.76) spans 0.2 to 0.4
    // across and 0.12 to 0.88 down.
    auto bar = [&](double x, double y, double w, double h) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(pt(x, y), pt(x + w, y + h)), s * 0.03, s * 0.03);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
    };
    switch (icon) {
    case Icon::None:
        break;
    case Icon::Play:
        fillPoly({pt(0.22, 0.1), pt(0.9, 0.5), pt(0.22, 0.9)});
        break;
    case Icon::Pause:
        bar(0.2, 0.12, 0.2, 0.76);
        bar(0.6, 0.12, 0.2, 0.76);
        break;
    case Icon::Stop:
        bar(0.16, 0.16, 0.68, 0.68);
        break;
    case Icon::Step:
        fillPoly({pt(0.12, 0.14), pt(0.66, 0.5), pt(0.12, 0.86)});
        bar(0.72, 0.14, 0.16, 0.72);
        break;
    case Icon::Previous:
        bar(0.06, 0.16, 0.12, 0.68);
        fillPoly({pt(0.55, 0.16), pt(0.2, 0.5), pt(0.55, 0.84)});
        fillPoly({pt(0.94, 0.16), pt(0.59, 0.5), pt(0.94, 0.84)});
        break;
    case Icon::Next:
        fillPoly({pt(0.06, 0.16), pt(0.41, 0.5), pt(0.06, 0.84)});
        fillPoly({pt(0.45, 0.16), pt(0.8, 0.5), pt(0.45, 0.84)});
        bar(0.82, 0.16, 0.12, 0.68);
        break;
    case Icon::Capture:
        p.drawRoundedRect(QRectF(pt(0.06, 0.28), pt(0.94, 0.86)), s * 0.08, s * 0.08);
        p.drawLine(pt(0.32, 0.28), pt(0.4, 0.14));
        p.drawLine(pt(0.4, 0.14), pt(0.6, 0.14));
        p.drawLine(pt(0.6, 0.14), pt(0.68, 0.28));
        p.drawEllipse(pt(0.5, 0.56), s * 0.17, s * 0.17);
        break;
    case Icon::Map: {
        QPainterPath pin;
        pin.moveTo(pt(0.5, 0.95));
        pin.cubicTo(pt(0.2, 0.6), pt(0.15, 0.45), pt(0.15, 0.38));
        // Path angles are in degrees, counter-clockwise from three o'clock, so this goes from the
        // left end over the top to the right.
        pin.arcTo(QRectF(pt(0.15, 0.03), pt(0.85, 0.73)), 180, -180);
        pin.cubicTo(pt(0.85, 0.45), pt(0.8, 0.6), pt(0.5, 0.95));
        p.drawPath(pin);
        p.drawEllipse(pt(0.5, 0.38), s * 0.12, s * 0.12);
        break;
    }
    case Icon::Sensor: {
        p.drawLine(pt(0.08, 0.9), pt(0.92, 0.9));
        p.drawLine(pt(0.08, 0.1), pt(0.08, 0.9));
        QPainterPath wave;
        wave.moveTo(pt(0.12, 0.55));
        wave.cubicTo(pt(0.25, 0.1), pt(0.35, 0.1), pt(0.45, 0.5));
        wave.cubicTo(pt(0.55, 0.9), pt(0.65, 0.9), pt(0.75, 0.45));
        wave.cubicTo(pt(0.8, 0.25), pt(0.88, 0.25), pt(0.92, 0.35));
        p.drawPath(wave);
        break;
    }
    case Icon::Defog:
        p.drawEllipse(pt(0.5, 0.42), s * 0.16, s * 0.16);
        for (int i = 0; i < 8; ++i) {
            // Eight rays 45 degrees apart start at 0.26 from the centre, clear of the circle's
            // 0.16.
            const double a = i * M_PI / 4;
            p.drawLine(pt(0.5 + 0.26 * std::cos(a), 0.42 + 0.26 * std::sin(a)),
                       pt(0.5 + 0.36 * std::cos(a), 0.42 + 0.36 * std::sin(a)));
        }
        p.drawLine(pt(0.08, 0.9), pt(0.92, 0.9));
        break;
    case Icon::Playlist:
        for (int i = 0; i < 3; ++i) {
            const double y = 0.22 + i * 0.28;
            // With round caps a point comes out as a dot as wide as the stroke.
            p.drawPoint(pt(0.12, y));
            p.drawLine(pt(0.3, y), pt(0.92, y));
        }
        break;
    case Icon::Settings: {
        QPainterPath gear;
        const QPointF ctr = pt(0.5, 0.5);
        const int teeth = 8;
        // Sixteen steps of 22.5 degrees alternate between the tooth radius 0.46 and the gap radius
        // 0.34. Each adds the edge from p0 to p1 at its radius, and the line to the next p0 forms
        // the flank.
        for (int i = 0; i < teeth * 2; ++i) {
            const double a0 = i * M_PI / teeth, a1 = (i + 1) * M_PI / teeth;
            const double r = (i % 2 == 0) ? 0.46 * s : 0.34 * s;
            QPointF p0 = ctr + QPointF(r * std::cos(a0), r * std::sin(a0));
            QPointF p1 = ctr + QPointF(r * std::cos(a1), r * std::sin(a1));
            if (i == 0)
                gear.moveTo(p0);
            else
                gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        p.setPen(QPen(c, lw * 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(gear);
        p.drawEllipse(ctr, s * 0.13, s * 0.13);
        break;
    }
    case Icon::Minimise:
        p.drawLine(pt(0.2, 0.72), pt(0.8, 0.72));
        break;
    case Icon::Close:
        p.drawLine(pt(0.22, 0.22), pt(0.78, 0.78));
        p.drawLine(pt(0.78, 0.22), pt(0.22, 0.78));
        break;
    case Icon::Lock:
        // Unlike the path's arcTo, drawArc counts in sixteenths of a degree. This is the upper
        // half of the ellipse, ending at height 0.3, where the two lines carry on down to the
        // body.
        p.drawArc(QRectF(pt(0.28, 0.06), pt(0.72, 0.54)), 0, 180 * 16);
        p.drawLine(pt(0.28, 0.3), pt(0.28, 0.44));
        p.drawLine(pt(0.72, 0.3), pt(0.72, 0.44));
        bar(0.16, 0.44, 0.68, 0.5);
        break;
    case Icon::ZoomIn:
    case Icon::ZoomOut:
        p.drawEllipse(pt(0.42, 0.42), s * 0.3, s * 0.3);
        p.drawLine(pt(0.64, 0.64), pt(0.92, 0.92));
        p.drawLine(pt(0.28, 0.42), pt(0.56, 0.42));
        // Both icons share the lens, the handle and the level stroke; the upright one turns minus
        // into plus.
        if (icon == Icon::ZoomIn) p.drawLine(pt(0.42, 0.28), pt(0.42, 0.56));
        break;
    case Icon::Fit:
        for (int i = 0; i < 4; ++i) {
            // The low bit of i picks right or left, the high one bottom or top, and the strokes
            // run inwards. For i = 2 the corner is 0.1, 0.9, with dx 0.3 and dy -0.3.
            const double x = (i % 2) ? 0.9 : 0.1, y = (i / 2) ? 0.9 : 0.1;
            const double dx = (i % 2) ? -0.3 : 0.3, dy = (i / 2) ? -0.3 : 0.3;
            p.drawLine(pt(x, y), pt(x + dx, y));
            p.drawLine(pt(x, y), pt(x, y + dy));
        }
        p.drawRect(QRectF(pt(0.34, 0.34), pt(0.66, 0.66)));
        break;
    case Icon::Save:
        p.drawLine(pt(0.5, 0.08), pt(0.5, 0.62));
        p.drawLine(pt(0.3, 0.42), pt(0.5, 0.62));
        p.drawLine(pt(0.7, 0.42), pt(0.5, 0.62));
        p.drawLine(pt(0.1, 0.66), pt(0.1, 0.9));
        p.drawLine(pt(0.1, 0.9), pt(0.9, 0.9));
        p.drawLine(pt(0.9, 0.9), pt(0.9, 0.66));
        break;
    case Icon::Print:
        p.drawRect(QRectF(pt(0.28, 0.08), pt(0.72, 0.34)));
        p.drawRoundedRect(QRectF(pt(0.08, 0.34), pt(0.92, 0.72)), s * 0.06, s * 0.06);
        // The sheet is filled and drawn after the body, so it hides the body's lower edge where
        // they overlap.
        p.setBrush(c.darker(250));
        p.drawRect(QRectF(pt(0.28, 0.58), pt(0.72, 0.92)));
        p.setBrush(Qt::NoBrush);
        break;
    case Icon::Open:
        p.drawLine(pt(0.08, 0.22), pt(0.38, 0.22));
        p.drawLine(pt(0.38, 0.22), pt(0.48, 0.32));
        p.drawLine(pt(0.48, 0.32), pt(0.86, 0.32));
        p.drawLine(pt(0.86, 0.32), pt(0.86, 0.84));
        p.drawLine(pt(0.86, 0.84), pt(0.08, 0.84));
        p.drawLine(pt(0.08, 0.84), pt(0.08, 0.22));
        break;
    case Icon::Delete:
        p.drawLine(pt(0.12, 0.22), pt(0.88, 0.22));
        p.drawLine(pt(0.38, 0.22), pt(0.42, 0.1));
        p.drawLine(pt(0.42, 0.1), pt(0.58, 0.1));
        p.drawLine(pt(0.58, 0.1), pt(0.62, 0.22));
        p.drawLine(pt(0.22, 0.22), pt(0.28, 0.92));
        p.drawLine(pt(0.28, 0.92), pt(0.72, 0.92));
        p.drawLine(pt(0.72, 0.92), pt(0.78, 0.22));
        p.drawLine(pt(0.42, 0.4), pt(0.42, 0.76));
        p.drawLine(pt(0.58, 0.4), pt(0.58, 0.76));
        break;
    case Icon::ChevronUp:
        p.drawLine(pt(0.2, 0.66), pt(0.5, 0.34));
        p.drawLine(pt(0.5, 0.34), pt(0.8, 0.66));
        break;
    case Icon::ChevronDown:
        p.drawLine(pt(0.2, 0.34), pt(0.5, 0.66));
        p.drawLine(pt(0.5, 0.66), pt(0.8, 0.34));
        break;
    case Icon::Speaker:
        fillPoly({pt(0.08, 0.36), pt(0.3, 0.36), pt(0.56, 0.12), pt(0.56, 0.88), pt(0.3, 0.64),
                  pt(0.08, 0.64)});
        // Both waves reach 60 degrees to either side of three o'clock and so face right.
        p.drawArc(QRectF(pt(0.5, 0.3), pt(0.78, 0.7)), -60 * 16, 120 * 16);
        p.drawArc(QRectF(pt(0.5, 0.14), pt(0.96, 0.86)), -60 * 16, 120 * 16);
        break;
    case Icon::Speed:
        // The upper half of an ellipse centred at 0.5, 0.6, which is where the needle starts.
        p.drawArc(QRectF(pt(0.06, 0.16), pt(0.94, 1.04)), 0, 180 * 16);
        p.drawLine(pt(0.5, 0.6), pt(0.76, 0.34));
        p.drawPoint(pt(0.5, 0.6));
        break;
    case Icon::ArrowLeft:
        fillPoly({pt(0.68, 0.2), pt(0.3, 0.5), pt(0.68, 0.8)});
        break;
    case Icon::ArrowRight:
        fillPoly({pt(0.32, 0.2), pt(0.7, 0.5), pt(0.32, 0.8)});
        break;
    case Icon::ArrowUp:
        fillPoly({pt(0.2, 0.68), pt(0.5, 0.3), pt(0.8, 0.68)});
        break;
    case Icon::ArrowDown:
        fillPoly({pt(0.2, 0.32), pt(0.5, 0.7), pt(0.8, 0.32)});
        break;
    }
    p.restore();
}

QByteArray encodeBmp(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    // BMP rows are padded to a multiple of four bytes: 5 pixels need 15 and take 16.
    const int stride = (w * 3 + 3) / 4 * 4;
    const int pixelBytes = stride * h;
    // The zero fill supplies the header fields not set below, such as no compression, and the row
    // padding.
    QByteArray out(54 + pixelBytes, '\0');
    // Header fields are little-endian; writing them byte by byte makes the result independent of
    // the host's byte order.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](int at, quint16 v) {
        out[at] = char(v & 0xFF);
        out[at + 1] = char(v >> 8);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, quint32(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(w));
    // A positive height tells readers that the bottom row comes first, so it must agree with the
    // order of the copy below.
    put32(22, quint32(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, quint32(pixelBytes));
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(h - 1 - y));
        char* dst = out.data() + 54 + y * stride;
        for (int x = 0; x < w; ++x) {
            // BMP stores a pixel as blue, green, red.
            dst[3 * x] = char(qBlue(line[x]));
            dst[3 * x + 1] = char(qGreen(line[x]));
            dst[3 * x + 2] = char(qRed(line[x]));
        }
    }
    return out;
}

} // namespace skinbuilder
