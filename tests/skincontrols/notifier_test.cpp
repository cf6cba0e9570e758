// The card notifier: where it slides from, its timing on a manual clock, Show in each state,
// hover and click.
#include "skin/controls/taskbarnotifier.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using kv::platform::ManualClock;
using kv::skin::CTaskbarNotifier;

namespace {

struct Inbox : kv::platform::MessageTarget {
    std::vector<unsigned> messages;
    kv::platform::LResult onMessage(unsigned m, kv::platform::WParam,
                                    kv::platform::LParam) override {
        messages.push_back(m);
        return 0;
    }
};

// A plain picture of the given size.
QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(230, 236, 250));
    return image;
}

struct NotifierFixture : ::testing::Test {
    void make(QRect screen, QRect work, QSize size = {250, 100}) {
        notifier.Create(&inbox, CTaskbarNotifier::Backend::Window);
        notifier.setScreenAreas([=] { return CTaskbarNotifier::ScreenAreas{screen, work}; });
        ASSERT_TRUE(notifier.SetPicture(picture(size.width(), size.height())));
        notifier.SetTextRect(QRect(10, 15, size.width() - 20, size.height() - 40));
    }
    ManualClock clock; // before the notifier, so its timers run on it
    Inbox inbox;
    CTaskbarNotifier notifier;
};

const QRect kScreen(0, 0, 1920, 1080);

// The slide for each side of the taskbar: direction, start, step period, and where the window
// stands once it has travelled its size; then the stay and the slide back to hidden.
TEST_F(NotifierFixture, SlidesFromTheTaskbarSide) {
    const struct {
        const char* side;
        QRect work;
        int direction;
        QPoint start;
        int delayMs, ticks;
        QPoint shown;
    } cases[] = {
        {"bottom", {0, 0, 1920, 1040}, 4, {1670, 1040}, 10, 50, {1670, 940}},
        {"right", {0, 0, 1860, 1080}, 3, {1860, 980}, 4, 125, {1610, 980}},
        {"left", {60, 0, 1860, 1080}, 2, {-190, 980}, 4, 125, {60, 980}},
        {"top", {0, 40, 1920, 1040}, 1, {1670, -60}, 10, 50, {1670, 40}},
        {"none (bottom)", {0, 0, 1920, 1080}, 4, {1670, 1080}, 10, 50, {1670, 980}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        make(kScreen, c.work);
        notifier.Show(QStringLiteral("Card [KV-R4 2CH]"));
        EXPECT_EQ(notifier.direction(), c.direction);
        EXPECT_EQ(notifier.startPosition(), c.start);
        EXPECT_EQ(notifier.showDelay(), c.delayMs);
        EXPECT_EQ(notifier.hideDelay(), c.delayMs);
        EXPECT_TRUE(notifier.isVisible());

        clock.advance(c.delayMs * c.ticks);
        EXPECT_EQ(notifier.position(), c.shown);
        EXPECT_EQ(notifier.geometry(), QRect(c.shown, QSize(250, 100)));
        EXPECT_EQ(notifier.state(), CTaskbarNotifier::Appearing);
        clock.advance(c.delayMs); // the tick that finds it there
        EXPECT_EQ(notifier.state(), CTaskbarNotifier::Showing);

        clock.advance(CTaskbarNotifier::kTimeToStayMs - 1);
        EXPECT_EQ(notifier.state(), CTaskbarNotifier::Showing);
        EXPECT_EQ(notifier.position(), c.shown);
        clock.advance(1 + c.delayMs * c.ticks);
        EXPECT_EQ(notifier.state(), CTaskbarNotifier::Disappearing);
        EXPECT_EQ(notifier.position(), c.start);
        clock.advance(c.delayMs);
        EXPECT_EQ(notifier.state(), CTaskbarNotifier::Hidden);
        EXPECT_FALSE(notifier.isVisible());
        EXPECT_EQ(notifier.geometry().size(), QSize(0, 0));
    }
}

// A new text while fully shown is kept a full stay from that moment.
TEST_F(NotifierFixture, ShowWhileShownRestartsTheStay) {
    make(kScreen, {0, 0, 1920, 1040});
    notifier.Show(QStringLiteral("first"));
    clock.advance(510 + 10000);
    ASSERT_EQ(notifier.state(), CTaskbarNotifier::Showing);
    notifier.Show(QStringLiteral("second"));
    EXPECT_EQ(notifier.text(), QStringLiteral("second"));
    clock.advance(CTaskbarNotifier::kTimeToStayMs - 1);
    EXPECT_FALSE(notifier.timers().isActive(CTaskbarNotifier::kTimerDisappear));
    EXPECT_EQ(notifier.position(), QPoint(1670, 940));
    clock.advance(1);
    EXPECT_TRUE(notifier.timers().isActive(CTaskbarNotifier::kTimerDisappear));
}

// Show while sliding in lets the slide go on; while sliding out it snaps back to fully shown
// and stays; Hide then ends it with no timer left behind.
TEST_F(NotifierFixture, ShowWhileSlidingAndHide) {
    make(kScreen, {0, 0, 1920, 1040});
    notifier.Show(QStringLiteral("one"));
    clock.advance(200);
    notifier.Show(QStringLiteral("two"));
    EXPECT_EQ(notifier.position(), QPoint(1670, 1000));
    clock.advance(310);
    EXPECT_EQ(notifier.state(), CTaskbarNotifier::Showing);

    clock.advance(CTaskbarNotifier::kTimeToStayMs + 200); // 20 ticks down
    ASSERT_EQ(notifier.state(), CTaskbarNotifier::Disappearing);
    EXPECT_EQ(notifier.position(), QPoint(1670, 980));
    notifier.Show(QStringLiteral("three"));
    EXPECT_EQ(notifier.position(), QPoint(1670, 940));
    EXPECT_EQ(notifier.geometry().topLeft(), QPoint(1670, 940));
    EXPECT_EQ(notifier.timers().interval(CTaskbarNotifier::kTimerStay),
              CTaskbarNotifier::kTimeToStayMs);
    EXPECT_FALSE(notifier.timers().isActive(CTaskbarNotifier::kTimerDisappear));

    notifier.Hide();
    EXPECT_EQ(notifier.state(), CTaskbarNotifier::Hidden);
    for (unsigned id : {1u, 2u, 3u})
        EXPECT_FALSE(notifier.timers().isActive(id)) << id;
    clock.advance(60000);
    EXPECT_FALSE(notifier.isVisible());
}

// A click posts 0x047B to the parent and the slide goes on; the hand cursor and the underlined
// hover text mark the window as clickable.
TEST_F(NotifierFixture, ClickWhileSlidingOutAndHover) {
    make(kScreen, {0, 0, 1920, 1040});
    notifier.Show(QStringLiteral("Card [KV-R4 2CH]"));
    EXPECT_EQ(notifier.cursor().shape(), Qt::PointingHandCursor);
    clock.advance(510);
    const QImage plain = notifier.grab().toImage();
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(1690, 960));
    QCoreApplication::sendEvent(&notifier, &enter);
    EXPECT_TRUE(notifier.hovering());
    EXPECT_NE(notifier.grab().toImage(), plain);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&notifier, &leave);
    EXPECT_FALSE(notifier.hovering());
    EXPECT_EQ(notifier.grab().toImage(), plain);

    clock.advance(CTaskbarNotifier::kTimeToStayMs + 100);
    ASSERT_EQ(notifier.state(), CTaskbarNotifier::Disappearing);
    QTest::mouseClick(&notifier, Qt::LeftButton, {}, QPoint(20, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(inbox.messages, std::vector<unsigned>{kv::platform::msg::NotifierClicked});
    EXPECT_EQ(notifier.state(), CTaskbarNotifier::Disappearing);
    clock.advance(500);
    EXPECT_EQ(notifier.state(), CTaskbarNotifier::Hidden);
}

// Without a usable picture nothing slides (and a 1-pixel one cannot divide the slide).
TEST_F(NotifierFixture, NoPictureNothingSlides) {
    notifier.Create(&inbox, CTaskbarNotifier::Backend::Window);
    EXPECT_FALSE(notifier.SetPicture(QImage()));
    notifier.Show(QStringLiteral("x"));
    EXPECT_EQ(notifier.state(), CTaskbarNotifier::Hidden);
    EXPECT_FALSE(notifier.isVisible());
    ASSERT_TRUE(notifier.SetPicture(picture(1, 100)));
    notifier.Show(QStringLiteral("x"));
    EXPECT_FALSE(notifier.timers().isActive(CTaskbarNotifier::kTimerAppear));
}

// Bitmap 314 of the program's pictures is the background, at its own size.
TEST_F(NotifierFixture, LoadsTheProgramPicture) {
    notifier.Create(&inbox, CTaskbarNotifier::Backend::Window);
    ASSERT_TRUE(notifier.LoadPicture());
    notifier.setScreenAreas([] {
        return CTaskbarNotifier::ScreenAreas{kScreen, {0, 0, 1920, 1040}};
    });
    notifier.Show(QStringLiteral("x"));
    clock.advance(1000);
    EXPECT_EQ(notifier.geometry().size(), QImage(":/program/bitmap314-notifier.png").size());
}

} // namespace
