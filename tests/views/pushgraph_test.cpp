// The push graph: stored values, padding, one segment per pixel column, the cursor, the click
// that seeks, and the painted picture.
#include "recorder.h"
#include "views/pushgraph.h"

#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using kv::views::C2DPushGraph;
namespace msg = kv::platform::msg;

constexpr QRgb kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF7D7D7D;
// ColorRef keeps red in the lowest byte and blue in the third, the reverse of QRgb, so kRedRef
// 0x0000FF has to come out as kRed 0xFFFF0000 in the picture. Only green has the same digits in
// both.
constexpr kv::skin::ColorRef kGreenRef = 0x00FF00, kRedRef = 0x0000FF, kBlueRef = 0xFF0000;

// Asks for an exact match of at least one pixel. QRect's bottom() and right() are the last row and
// column inside the area, hence the <= in the loops.
bool hasColour(const QImage& image, const QRect& area, QRgb colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == colour) return true;
    return false;
}

// A graph of 220 × 120 with its plot at (10, 10) 200 × 100, no labels, no grid.
void shape(C2DPushGraph& g, int minimum = 0, int maximum = 100) {
    g.resize(220, 120);
    g.setPlotRect(QRect(10, 10, 200, 100));
    g.showLabels(false);
    g.showGrid(false);
    g.setMinPeek(minimum);
    g.setMaxPeek(maximum);
}

TEST(PushGraph, PushValueClampsAndShifts) {
    struct Case {
        int minimum, maximum, offset, pushed, stored;
    } cases[] = {
        {0, 100, 0, 150, 100},
        {0, 100, 0, -5, 0},
        {0, 100, 0, 42, 42},
        {-50, 50, 0, -50, 0},
        {-50, 50, 0, 60, 100},
        {10, 20, 5, 15, 10},
        {0, 8000000, 0, 2500000, 2500000},
    };
    for (const Case& c : cases) {
        C2DPushGraph g;
        shape(g, c.minimum, c.maximum);
        g.setPeekOffset(c.offset);
        ASSERT_TRUE(g.AddLine(7, kRedRef));
        ASSERT_TRUE(g.PushValue(c.pushed, 7));
        ASSERT_EQ(g.Line(7)->values.size(), 1u);
        EXPECT_EQ(g.Line(7)->values[0], c.stored)
            << "range " << c.minimum << ".." << c.maximum << " offset " << c.offset << " pushed "
            << c.pushed;
    }
}

TEST(PushGraph, UnknownIdAndRemovedLines) {
    C2DPushGraph g;
    shape(g);
    EXPECT_FALSE(g.PushValue(1, 0)) << "no line yet";
    g.AddLine(1, kRedRef);
    // Ids need not be unique. Lines() now holds the ids 1, 1, 2 in the order they were added, so
    // index 1 is the later of the two lines with id 1.
    g.AddLine(1, kBlueRef);
    g.AddLine(2, kGreenRef);
    ASSERT_TRUE(g.PushValue(5, 1));
    EXPECT_EQ(g.Lines()[1]->values.size(), 1u) << "the last line with the id takes the value";
    EXPECT_TRUE(g.Lines()[0]->values.empty());
    g.RemoveLine(1);
    ASSERT_EQ(g.Lines().size(), 1u) << "every line with the id goes";
    EXPECT_FALSE(g.PushValue(5, 1));
    EXPECT_TRUE(g.PushValue(5, 2));
}

TEST(PushGraph, PaintingPadsShortLines) {
    C2DPushGraph g;
    shape(g, 0, 100);
    g.AddLine(0, kGreenRef);
    g.AddLine(1, kRedRef);
    g.AddLine(2, kBlueRef);
    for (int v : {1, 2, 3, 4, 5})
        g.PushValue(v * 10, 0);
    for (int v : {7, 8, 9})
        g.PushValue(v, 1);
    // The image's pixels start undefined, which does not matter here: the checks read the stored
    // values after painting, not the picture.
    QImage image(g.size(), QImage::Format_RGB32);
    g.Render(&image);
    EXPECT_EQ(g.Line(0)->values, (std::vector<int>{10, 20, 30, 40, 50}));
    // A shorter line is filled up to the length of the longest, five values here, by repeating its
    // own last value; a line that has none is filled with zeros.
    EXPECT_EQ(g.Line(1)->values, (std::vector<int>{7, 8, 9, 9, 9}));
    EXPECT_EQ(g.Line(2)->values, (std::vector<int>{0, 0, 0, 0, 0}));
}

// More values than pixel columns: each column draws the range of its values, joined to the
// columns beside it, and the whole series spans the plot.
TEST(PushGraph, EachPixelColumnDrawsTheRangeOfItsValues) {
    C2DPushGraph g;
    g.resize(520, 120);
    g.setPlotRect(QRect(10, 10, 500, 100));
    g.showLabels(false);
    g.showGrid(false);
    g.setMaxPeek(10000);
    g.AddLine(0, kGreenRef);
    for (int i = 0; i < 10000; ++i)
        g.PushValue(i % 20 * 500, 0); // each column of twenty values rises from 0 to 9500
    kvtest::LineRecorder device(g.width(), g.height());
    g.Render(&device);
    const auto& lines = device.lines(kGreen);
    int lastX = -1;
    for (const QLine& l : lines) {
        EXPECT_GE(l.x1(), 10);
        EXPECT_LE(l.x2(), 509);
        EXPECT_LE(std::abs(l.x2() - l.x1()), 1) << "segments join neighbouring columns at most";
        lastX = std::max(lastX, l.x2());
    }
    EXPECT_EQ(lastX, 509);
    EXPECT_LE(lines.size(), 2u * 500) << "a join and a range per column";
    // Column 250 holds values 5000..5019 (0 up to 9500): its range spans their rows.
    int top = 1000, bottom = -1;
    for (const QLine& l : lines)
        if (l.x1() == 260 && l.x2() == 260) {
            top = std::min({top, l.y1(), l.y2()});
            bottom = std::max({bottom, l.y1(), l.y2()});
        }
    EXPECT_EQ(bottom, 110) << "value 0 at the bottom";
    EXPECT_EQ(top, 110 - 95) << "value 9500 at 95 % of the height";
}

// A jolt is one or a few samples among thousands: whatever the plot's width, the spike's row is
// drawn in its column (the demo card's event recording has 1,800 samples in a 232-pixel plot),
// and the event mark at the jolt lies under the curve, not over its peak.
TEST(PushGraph, ASpikeAmongFlatSamplesShowsAtEveryWidth) {
    constexpr int kSamples = 1800, kSpike = 991, kFlat = 40, kPeak = 95;
    for (int width = 100; width <= 1000; ++width) {
        C2DPushGraph g;
        g.resize(width + 20, 120);
        g.setPlotRect(QRect(10, 10, width, 100));
        g.showLabels(false);
        g.showGrid(false);
        g.AddLine(0, kGreenRef);
        for (int i = 0; i < kSamples; ++i)
            g.PushValue(i == kSpike ? kPeak : kFlat, 0);
        g.SetMarks({double(kSpike) / kSamples}, QColor(0x4A, 0x90, 0xD9));
        QImage image(g.size(), QImage::Format_RGB32);
        g.Render(&image);
        const int x = 10 + width * kSpike / kSamples;
        ASSERT_TRUE(hasColour(image, QRect(x - 1, 110 - kPeak - 1, 3, 3), kGreen))
            << "width " << width << ": no curve at the spike's row in column " << x;
    }
}

// A sample component of −1.5 in the sensor panel's range sits at 31.25 % of the plot height.
TEST(PushGraph, SensorRangePlacesValues) {
    C2DPushGraph g;
    g.resize(220, 180);
    g.setPlotRect(QRect(10, 10, 200, 160));
    g.showLabels(false);
    g.showGrid(false);
    g.setMaxPeek(8000000);
    g.AddLine(0, kGreenRef);
    g.PushValue(4000000 + int(-1.5f * 1000000.0f), 0);
    EXPECT_EQ(g.Line(0)->values[0], 2500000);
    kvtest::LineRecorder device(g.width(), g.height());
    g.Render(&device);
    ASSERT_EQ(device.lines(kGreen).size(), 1u);
    EXPECT_EQ(device.lines(kGreen)[0].p2().y(), 170 - 50) << "31.25 % of 160 above the bottom";
}

TEST(PushGraph, PressInsidePlotSendsTenThousandths) {
    // The recorder makes itself the main view on construction, so it has to exist before the first
    // press for the message to reach it.
    kvtest::MessageRecorder view;
    C2DPushGraph g;
    shape(g);
    g.show();
    struct Case {
        QPoint at;
        bool sent;
        long position;
    } cases[] = {{{110, 50}, true, 5000}, {{10, 50}, true, 0},   {{60, 12}, true, 2500},
                 {{5, 50}, false, 0},     {{215, 50}, false, 0}, {{110, 115}, false, 0}};
    // The position is the press's share of the plot width in ten-thousandths: x = 60 gives (60 −
    // 10) / 200 = 0.25, hence 2500. A press left of, right of or below the plot must send nothing.
    for (const Case& c : cases) {
        view.got.clear();
        QTest::mousePress(&g, Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(&g, Qt::LeftButton, {}, c.at);
        if (!c.sent) {
            EXPECT_TRUE(view.got.empty()) << c.at.x() << "," << c.at.y();
            continue;
        }
        // Counted after the release, so press and release together may send one message only.
        ASSERT_EQ(view.got.size(), 1u) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(std::get<0>(view.got[0]), msg::GraphSeek);
        EXPECT_EQ(std::get<1>(view.got[0]), 0u);
        EXPECT_EQ(std::get<2>(view.got[0]), c.position);
    }
}

// The painted picture at known points: background, curve, cursor column and the three value
// texts in their colours.
TEST(PushGraph, PaintedPicture) {
    C2DPushGraph g;
    shape(g, 0, 100);
    g.AddLine(0, kBlueRef);
    for (int i = 0; i < 50; ++i)
        g.PushValue(50, 0);
    g.setCursorPos(25);
    g.setCursorValues(1.5f, -0.25f, 3.0f);
    g.setValueRect(0, QRect(150, 15, 55, 16));
    g.setValueRect(1, QRect(150, 35, 55, 16));
    g.setValueRect(2, QRect(150, 85, 55, 16));
    g.show();
    const QImage image = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(220, 120));

    EXPECT_EQ(image.pixel(100, 30), 0xFF000000) << "black background";
    EXPECT_TRUE(hasColour(image, QRect(100, 58, 1, 4), kBlue)) << "the curve at y = 60";
    EXPECT_EQ(image.pixel(60, 30), kGrey) << "the cursor at 25 % of the plot";
    EXPECT_EQ(image.pixel(60, 100), kGrey);
    EXPECT_NE(image.pixel(61, 30), kGrey);
    // The three value texts, each in its own colour only.
    const QRect boxes[3] = {{150, 15, 55, 16}, {150, 35, 55, 16}, {150, 85, 55, 16}};
    const int channels[3] = {1, 0, 2}; // green, red, blue
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) {
            const int n = kvtest::countTinted(image, boxes[i], c);
            if (c == channels[i])
                EXPECT_GT(n, 5) << "value " << i << " in its colour";
            else
                EXPECT_EQ(n, 0) << "value " << i << " in channel " << c;
        }
}

TEST(PushGraph, EmptyGraphDrawsBackgroundAndCursorOnly) {
    C2DPushGraph g;
    shape(g);
    g.AddLine(0, kGreenRef);
    kvtest::LineRecorder device(g.width(), g.height());
    g.Render(&device);
    EXPECT_TRUE(device.lines(kGreen).empty());
    // The cursor does not depend on the values: its one grey line is drawn although the only curve
    // is empty.
    EXPECT_EQ(device.lines(kGrey).size(), 1u);
    EXPECT_TRUE(g.Line(0)->values.empty()) << "an empty graph is not padded";
}

} // namespace

namespace {

// The wheel zooms the time axis around the moment under the pointer; a click seeks through the
// zoom; a double click shows the whole recording again.
TEST(PushGraph, WheelZoomsAroundThePointerAndADoubleClickShowsTheWhole) {
    kvtest::MessageRecorder view;
    C2DPushGraph g;
    shape(g);
    g.AddLine(0, kGreenRef);
    for (int i = 0; i < 1000; ++i)
        g.PushValue(i % 100, 0);
    g.show();
    auto wheel = [&](QPoint at, int steps) {
        QWheelEvent e(at, g.mapToGlobal(at), {}, {0, 120 * steps}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&g, &e);
    };
    const QPoint quarter(60, 50); // a quarter of the plot's width
    const double under = g.fractionAtX(quarter.x());
    EXPECT_DOUBLE_EQ(under, 0.25);
    wheel(quarter, 3);
    EXPECT_NEAR(g.viewTo() - g.viewFrom(), 0.512, 1e-9);
    EXPECT_NEAR(g.fractionAtX(quarter.x()), under, 1e-9) << "the pointer's moment stays put";

    view.got.clear();
    QTest::mousePress(&g, Qt::LeftButton, {}, QPoint(110, 50));
    ASSERT_EQ(view.got.size(), 1u);
    EXPECT_EQ(std::get<2>(view.got[0]), long(g.fractionAtX(110) * 10000));
    EXPECT_GT(std::get<2>(view.got[0]), 3000);

    // However far it zooms, twenty samples still span the plot, and the view stays inside.
    wheel(QPoint(205, 50), 40);
    EXPECT_NEAR(g.viewTo() - g.viewFrom(), 0.02, 1e-9);
    EXPECT_LE(g.viewTo(), 1.0);
    wheel(QPoint(205, 50), -60);
    EXPECT_DOUBLE_EQ(g.viewFrom(), 0.0);
    EXPECT_DOUBLE_EQ(g.viewTo(), 1.0);

    wheel(quarter, 2);
    QTest::mouseDClick(&g, Qt::LeftButton, {}, quarter);
    EXPECT_DOUBLE_EQ(g.viewFrom(), 0.0);
    EXPECT_DOUBLE_EQ(g.viewTo(), 1.0);
}

// The scale: a light line at zero and the range's texts, under the curves.
TEST(PushGraph, ScaleDrawsALightZeroLineAndTheRange) {
    C2DPushGraph g;
    shape(g, 0, 100);
    g.setScale(50, QStringLiteral("+4 g"), QStringLiteral("-4 g"));
    g.show();
    const QImage image = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int x = 10; x < 210; ++x) {
        const QRgb p = image.pixel(x, 60);
        if (p != 0xFF000000) {
            ++lit;
            EXPECT_LT(qGray(p), 128) << "light enough to keep the curves in front, at " << x;
        }
    }
    EXPECT_GT(lit, 50) << "the zero line at the middle";
    auto drawn = [&](const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixel(x, y) != 0xFF000000;
        return n;
    };
    EXPECT_GT(drawn(QRect(12, 11, 30, 12)), 5) << "the top of the range";
    EXPECT_GT(drawn(QRect(12, 97, 30, 12)), 5) << "the bottom of the range";
}

} // namespace
