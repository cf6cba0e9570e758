// The skinned label (drawing, hit test, moving its target) and the skinned slider.
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"

#include "fixtures.h"
#include "platform/hls.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::skin;
using kvtest::mouse;
using kvtest::Panel;
using kvtest::solid;

TEST(StaticEx, HitTestTable) {
    struct Case {
        unsigned edges;
        int x, y;
        int code;
    };
    const int w = 300, h = 40;
    const Case cases[] = {
        {7, 2, 20, hit::Left}, // left, right, top
        {7, 150, 2, hit::Top},
        {7, 150, 20, hit::Client},
        {7, 297, 20, hit::Right},
        {7, 1, 1, hit::TopLeft},
        {7, 298, 1, hit::TopRight},
        {7, 150, 38, hit::Client},    // no bottom edge
        {7, 2, 38, hit::Left},        // bottom-left corner with only left
        {11, 2, 38, hit::BottomLeft}, // left, right, bottom
        {11, 2, 2, hit::Left},        // top-left corner with only left
        {11, 298, 38, hit::BottomRight},
        {11, 150, 38, hit::Bottom},
        {4, 2, 20, hit::Client},
        {4, 2, 2, hit::Top},
        {8, 298, 38, hit::Bottom},
        {0x20, 150, 20, hit::Centre},
        {0x20, 145, 0, hit::Centre},
        {0x20 | 4, 150, 2, hit::Centre}, // the centre band comes before the top edge
        {0x20, 144, 20, hit::Client},
        {0x100000, 1, 1, hit::Client}, // none of the edge bits: the whole label is a handle
        {0x100000, 299, 39, hit::Client},
        {15, 300, 20, hit::Nowhere},
        {15, -1, 20, hit::Nowhere},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStaticEx::hitTest(c.x, c.y, w, h, c.edges), c.code)
            << c.edges << " @" << c.x << "," << c.y;
    EXPECT_EQ(CStaticEx::hitTest(4, 3, 9, 20, 0x20),
              hit::Centre); // narrow: the band is the whole width
    // In a 6-pixel right-edge grip the left and right bands overlap: the right band (x 2..5) must
    // resize, not move the window.
    for (int x = 2; x < 6; ++x)
        EXPECT_EQ(CStaticEx::hitTest(x, 20, 6, 40, edge::Right), hit::Right) << x;
    EXPECT_EQ(CStaticEx::hitTest(2, 20, 6, 40, edge::Left | edge::Right), hit::Left);
}

TEST(StaticEx, CursorFollowsTheHitCode) {
    EXPECT_EQ(CStaticEx::cursorFor(hit::Client), Qt::ArrowCursor);
    EXPECT_EQ(CStaticEx::cursorFor(hit::Centre), Qt::SizeHorCursor);
    EXPECT_EQ(CStaticEx::cursorFor(hit::Bottom), Qt::SizeVerCursor);
    EXPECT_EQ(CStaticEx::cursorFor(hit::BottomRight), Qt::SizeFDiagCursor);
    EXPECT_EQ(CStaticEx::cursorFor(hit::BottomLeft), Qt::SizeBDiagCursor);
}

// Dragging the client area moves the target by the mouse movement; edges go to the notify window.
TEST(StaticEx, PressOnTheClientAreaMovesTheTarget) {
    QWidget host;
    host.resize(600, 400);
    auto* target = new QWidget(&host);
    target->setGeometry(50, 60, 320, 200);
    auto* panel = new Panel;
    panel->setParent(target);
    auto* label = new CStaticEx(panel);
    label->setNotifyWindow(panel);
    label->setGeometry(0, 0, 300, 40);
    label->SetResizeTarget(target, 7);
    EXPECT_TRUE(label->Style() & staticstyle::MovesTarget);
    host.show();

    mouse(label, QEvent::MouseButtonPress, {150, 20});
    EXPECT_EQ(CStaticEx::LastHitCode(), hit::Client);
    // Events carry global positions taken from the label, which moves with the target.
    const QPoint global = label->mapToGlobal(QPoint(150, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(170, 25), QPointF(global + QPoint(20, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    EXPECT_EQ(target->pos(), QPoint(70, 65));
    mouse(label, QEvent::MouseButtonRelease, {150, 20});
    ASSERT_EQ(panel->count(mousemsg::LButtonDown), 1);
    EXPECT_EQ(panel->got[0].lParam, (20 << 16) | 150);
    EXPECT_EQ(panel->count(mousemsg::Move), 0); // a move is not a resize
    EXPECT_EQ(panel->count(mousemsg::LButtonUp), 1);

    mouse(label, QEvent::MouseButtonPress, {2, 20});
    EXPECT_EQ(CStaticEx::LastHitCode(), hit::Left);
    mouse(label, QEvent::MouseMove, {8, 20});
    EXPECT_EQ(panel->count(mousemsg::Move), 1);
    EXPECT_EQ(target->pos(), QPoint(70, 65)); // resizing is the notify window's job
    mouse(label, QEvent::MouseButtonRelease, {8, 20});
}

TEST(StaticEx, ThreeSliceAndCaption) {
    Panel panel;
    auto* label = new CStaticEx(&panel, staticstyle::ThreeSlice | staticstyle::Caption);
    label->setGeometry(0, 0, 100, 20);
    const QRgb start = qRgb(200, 0, 0), middle = qRgb(0, 200, 0), end = qRgb(0, 0, 200);
    label->SetImages(solid(10, 20, start), solid(4, 20, middle), solid(6, 20, end));
    panel.show();
    EXPECT_EQ(kvtest::shown(panel, 5, 10), start);
    EXPECT_EQ(kvtest::shown(panel, 50, 2), middle);
    EXPECT_EQ(kvtest::shown(panel, 96, 10), end);

    label->SetTextStyle(100, 0xFFFFFF,
                        textformat::Center | textformat::VCenter | textformat::SingleLine);
    label->SetText(QStringLiteral("Caption"));
    const QImage shot = panel.grab().toImage();
    int white = 0;
    for (int x = 10; x < 90; ++x)
        for (int y = 0; y < 20; ++y)
            white += (shot.pixel(x, y) | 0xFF000000) == qRgb(255, 255, 255);
    EXPECT_GT(white, 10);
}

TEST(StaticEx, TileVerticalFillsTheHeight) {
    Panel panel;
    auto* label = new CStaticEx(&panel, staticstyle::TileVertical);
    label->setGeometry(0, 0, 8, 50);
    QImage bitmap = solid(8, 4, qRgb(10, 10, 200));
    for (int x = 0; x < 8; ++x)
        bitmap.setPixel(x, 3, qRgb(255, 255, 0));
    label->SetImages(bitmap, QImage(), QImage());
    panel.show();
    EXPECT_EQ(kvtest::shown(panel, 3, 47), qRgb(255, 255, 0)); // row 3 of the 12th copy
    EXPECT_EQ(kvtest::shown(panel, 3, 48), qRgb(10, 10, 200));
}

// Bitmaps a label loads itself are tinted with the base hue, unless it is told not to.
TEST(StaticEx, RefreshLoadsAndTintsUnlessTold) {
    QTemporaryDir dir;
    const QString path = dir.filePath("start.png");
    ASSERT_TRUE(solid(6, 6, qRgb(200, 60, 60), 0).save(path));
    for (const bool noTint : {false, true}) {
        Panel panel;
        auto* label = new CStaticEx(&panel, noTint ? staticstyle::NoTint : 0);
        label->setGeometry(0, 0, 6, 6);
        label->setResourceIds({path, QString(), dir.filePath("missing.png")});
        label->Refresh();
        panel.show();
        const QRgb p = kvtest::shown(panel, 3, 3);
        const int hue = kv::platform::rgbToHls(qRed(p), qGreen(p), qBlue(p)).h;
        if (noTint)
            EXPECT_EQ(p, qRgb(200, 60, 60));
        else
            EXPECT_NEAR(hue, baseHue(), 1);
        EXPECT_EQ(kvtest::shown(panel, 0, 3), qRgb(0, 0, 0)); // magenta column: not drawn
    }
}

namespace {
struct SliderOnPanel {
    Panel panel;
    CSliderCtrlEx* slider;
    SliderOnPanel() {
        slider = new CSliderCtrlEx(&panel, 0, 20004);
        slider->setGeometry(0, 0, 141, 10);
        slider->SetImages(solid(13, 10, qRgb(250, 250, 0)), solid(13, 10, qRgb(0, 250, 0)),
                          solid(13, 10, qRgb(0, 0, 250)), QImage(), solid(4, 10, qRgb(250, 0, 0)));
        slider->SetRange(128);
        panel.show();
    }
    std::vector<std::pair<unsigned, unsigned>> scrolls() const // (code, position)
    {
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const auto& m : panel.got)
            if (m.message == kv::platform::msg::HScroll)
                out.emplace_back(kv::platform::scrollOf(m.wParam, m.lParam).code,
                                 unsigned(kv::platform::scrollOf(m.wParam, m.lParam).position));
        return out;
    }
};
} // namespace

TEST(SliderCtrlEx, GeometryOfTheRange0To128) {
    SliderOnPanel t;
    t.slider->SetPos(64);
    EXPECT_EQ(t.slider->thumbRect().left(), 64); // trunc(64 * 129 / 128)
    EXPECT_EQ(t.slider->thumbRect().width(), 12);
    EXPECT_EQ(t.slider->positionAt(6), 0);
    EXPECT_EQ(t.slider->positionAt(135), 128);
    EXPECT_EQ(t.slider->positionAt(-40), 0);
    EXPECT_EQ(t.slider->positionAt(500), 128);
    t.slider->SetPos(128);
    EXPECT_EQ(t.slider->thumbRect().left(), 129);
    // The track before the thumb is drawn, the thumb over it, the rest shows the panel.
    t.slider->SetPos(64);
    EXPECT_EQ(kvtest::shown(t.panel, 30, 5), qRgb(250, 0, 0));
    EXPECT_EQ(kvtest::shown(t.panel, 66, 5), qRgb(250, 250, 0));
    EXPECT_EQ(kvtest::shown(t.panel, 100, 5), qRgb(0, 0, 0));
}

TEST(SliderCtrlEx, RangeAndPositionLimits) {
    SliderOnPanel t;
    t.slider->SetPos(200);
    EXPECT_EQ(t.slider->getPos(), 128);
    t.slider->SetRange(-5);
    EXPECT_EQ(t.slider->rangeMin(), 0);
    EXPECT_EQ(t.slider->rangeMax(), 0);
    EXPECT_EQ(t.slider->getPos(), 0);
    EXPECT_EQ(t.slider->thumbRect().left(), 0);
    EXPECT_EQ(t.slider->positionAt(100), 0);
    EXPECT_TRUE(t.scrolls().empty()); // SetPos and SetRange send nothing
}

TEST(SliderCtrlEx, LongRecordingPositionsBeyond16BitsAreSentWhole) {
    SliderOnPanel t;
    t.slider->SetRange(100000); // over an hour at 30 frames a second
    mouse(t.slider, QEvent::MouseButtonPress, {6, 5});
    mouse(t.slider, QEvent::MouseMove, {135, 5});
    mouse(t.slider, QEvent::MouseButtonRelease, {135, 5});
    ASSERT_FALSE(t.scrolls().empty());
    EXPECT_EQ(t.scrolls().back(), std::make_pair(scrollcode::EndScroll, 100000u));
}

TEST(SliderCtrlEx, DragSendsTrackOnEveryMoveAndEndOnce) {
    SliderOnPanel t;
    mouse(t.slider, QEvent::MouseButtonPress, {6, 5});
    EXPECT_TRUE(t.scrolls().empty()); // a press by itself sends nothing
    mouse(t.slider, QEvent::MouseMove, {40, 5});
    mouse(t.slider, QEvent::MouseMove, {70, 5});
    mouse(t.slider, QEvent::MouseButtonRelease, {70, 5});
    const auto got = t.scrolls();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(scrollcode::ThumbTrack, unsigned(128 * 34 / 129)));
    EXPECT_EQ(got[1], std::make_pair(scrollcode::ThumbTrack, unsigned(128 * 64 / 129)));
    EXPECT_EQ(got[2], std::make_pair(scrollcode::EndScroll, unsigned(128 * 64 / 129)));
    EXPECT_EQ(
        kv::platform::scrollOf(t.panel.got.back().wParam, t.panel.got.back().lParam).controlId,
        t.slider->ControlId());
    mouse(t.slider, QEvent::MouseMove, {90, 5}, Qt::NoButton); // hovering after the release
    EXPECT_EQ(t.scrolls().size(), 3u);
}

// Under X11 a release after a drag may carry the press point as its local position; the thumb
// must stay where the cursor is on the screen instead of snapping back.
TEST(SliderCtrlEx, ReleaseUsesTheScreenPositionOfTheCursor) {
    SliderOnPanel t;
    mouse(t.slider, QEvent::MouseButtonPress, {6, 5});
    mouse(t.slider, QEvent::MouseMove, {70, 5});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(6, 5),
                        QPointF(t.slider->mapToGlobal(QPoint(70, 5))), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(t.slider, &release);
    const auto got = t.scrolls();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), std::make_pair(scrollcode::EndScroll, unsigned(128 * 64 / 129)));
    EXPECT_EQ(t.slider->getPos(), 128 * 64 / 129);
}

// A drag on a slider that sits on a window-moving label must not reach the label: the window
// would follow the thumb and the release would land where the drag began.
TEST(SliderCtrlEx, MouseInputStaysWithTheSlider) {
    struct Parent : QWidget {
        int presses = 0, moves = 0, releases = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
        void mouseMoveEvent(QMouseEvent*) override { ++moves; }
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    } parent;
    auto* slider = new CSliderCtrlEx(&parent, 0, 20004);
    slider->setGeometry(0, 0, 141, 10);
    slider->SetRange(128);
    parent.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(6, 5),
                      QPointF(slider->mapToGlobal(QPoint(6, 5))), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 5), QPointF(slider->mapToGlobal(QPoint(40, 5))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 5),
                        QPointF(slider->mapToGlobal(QPoint(40, 5))), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &release);
    EXPECT_EQ(parent.presses + parent.moves + parent.releases, 0);
}

TEST(SliderCtrlEx, ThumbShowsHoverAndPress) {
    SliderOnPanel t;
    t.slider->SetPos(64);
    mouse(t.slider, QEvent::MouseMove, {68, 5}, Qt::NoButton);
    EXPECT_TRUE(t.slider->overThumb());
    EXPECT_EQ(kvtest::shown(t.panel, 66, 5), qRgb(0, 250, 0));
    mouse(t.slider, QEvent::MouseButtonPress, {70, 5});
    EXPECT_EQ(kvtest::shown(t.panel, t.slider->thumbRect().left() + 3, 5), qRgb(0, 0, 250));
}
