// Test helpers of the view tests: a paint device that records the lines drawn on it, and a
// stand-in main view that records the messages it is sent.
#pragma once

#include "platform/messages.h"

#include <QImage>
#include <QLine>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>

#include <map>
#include <tuple>
#include <vector>

namespace kvtest {

// Pixels of the area drawn mostly in one channel (0 red, 1 green, 2 blue): that channel leads
// both others by more than 60, as antialiased text of that pure colour does.
inline int countTinted(const QImage& image, const QRect& area, int channel) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
            n += c[channel] - c[(channel + 1) % 3] > 60 && c[channel] - c[(channel + 2) % 3] > 60;
        }
    return n;
}

// Records every line segment with the colour of the pen it was drawn with.
class LineRecorder : public QPaintDevice {
public:
    LineRecorder(int w, int h) : w_(w), h_(h) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    // Segments drawn in the colour (RGB, alpha ignored).
    const std::vector<QLine>& lines(QRgb rgb) const { return engine_.lines[rgb | 0xFF000000u]; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return w_;
        case PdmHeight:
            return h_;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& s) override {
            if (s.state() & DirtyPen) pen = s.pen();
        }
        void drawLines(const QLine* l, int n) override {
            for (int i = 0; i < n; ++i)
                lines[pen.color().rgba() | 0xFF000000u].push_back(l[i]);
        }
        void drawLines(const QLineF* l, int n) override {
            for (int i = 0; i < n; ++i)
                lines[pen.color().rgba() | 0xFF000000u].push_back(l[i].toLine());
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF&, const QTextItem&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawRects(const QRect*, int) override {}
        void drawRects(const QRectF*, int) override {}
        Type type() const override { return User; }
        QPen pen;
        mutable std::map<QRgb, std::vector<QLine>> lines;
    };
    int w_, h_;
    mutable Engine engine_;
};

// Stands in for the main view while it exists: records what it is sent.
struct MessageRecorder : kv::platform::MessageTarget {
    MessageRecorder() { kv::platform::mainViewWindow = this; }
    ~MessageRecorder() override {
        if (kv::platform::mainViewWindow == this) kv::platform::mainViewWindow = nullptr;
    }
    kv::platform::LResult onMessage(unsigned m, kv::platform::WParam w,
                                    kv::platform::LParam l) override {
        got.emplace_back(m, w, l);
        return 0;
    }
    std::vector<std::tuple<unsigned, kv::platform::WParam, kv::platform::LParam>> got;
};

} // namespace kvtest
