// The main window's place between runs: the text it is stored as, the fitting onto a screen,
// and the viewer restarted on two screens of set sizes ("1" 1920x1080 the primary, "2"
// 1280x720 to its right).
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playlistdlg.h"
#include "app/windowplace.h"
#include "view_support.h"
#include "views/mapbgdlg.h"
#include "views/sensordlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kv::app;
using kvtest::waitFor;

TEST(WindowPlace, FitsInsideTheAreaAndKeepsTheMinimum) {
    const QRect area(0, 0, 1920, 1040);
    const QSize minimum(975, 490);
    const struct {
        QRect wanted, expected;
    } cases[] = {
        {{100, 100, 1000, 600}, {100, 100, 1000, 600}},   // inside: unchanged
        {{1500, 900, 1000, 600}, {920, 440, 1000, 600}},  // off the right and bottom: moved in
        {{-300, -50, 1000, 600}, {0, 0, 1000, 600}},      // off the left and top
        {{200, 100, 3000, 2000}, {0, 0, 1920, 1040}},     // larger than the area: made smaller
        {{10, 10, 500, 300}, {10, 10, 975, 490}},         // below the minimum: the minimum
        {{5000, 5000, 1000, 600}, {920, 440, 1000, 600}}, // far away
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitInside(c.wanted, area, minimum), c.expected) << c.wanted.x();
    // An area smaller than the minimum: the minimum from its corner.
    EXPECT_EQ(fitInside({300, 300, 1000, 600}, {0, 0, 800, 480}, minimum), QRect(0, 0, 975, 490));
}

TEST(WindowPlace, TextRoundTripsAndDamagedTextIsNoPlace) {
    const WindowPlace p{.geometry = {12, -3, 1100, 700},
                        .maximised = true,
                        .playlistOpen = false,
                        .mapOpen = true,
                        .sensorOpen = true};
    const auto back = decodeWindowPlace(encodeWindowPlace(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->geometry, p.geometry);
    EXPECT_EQ(back->maximised, true);
    EXPECT_EQ(back->playlistOpen, false);
    EXPECT_EQ(back->mapOpen, true);
    EXPECT_EQ(back->sensorOpen, true);
    for (const char* bad : {"", "1 2 3", "1 2 0 4 0 1 0 0", "1 2 3 4 5 1 0 0", "a b c d e f g h",
                            "1 2 99999999 4 0 1 0 0", "1 2 3 4 0 1 0 0 9"})
        EXPECT_FALSE(decodeWindowPlace(QString::fromLatin1(bad))) << bad;
}

class PlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("KV_REGISTRY_FILE", config_.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    void start() {
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_TRUE(frame_);
    }
    void stop() {
        frame_->close();
        frame_.reset();
    }
    const ViewState& state() { return ViewProbe::state(*frame_->view()); }
    static QScreen* screen(const char* name) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == QLatin1String(name)) return s;
        return nullptr;
    }

    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(PlaceTest, ARestartBringsBackThePlaceTheStateAndThePanels) {
    start();
    const QRect first = frame_->geometry();
    // Moved and made larger, the map and the playlist closed, the graph left open.
    const QRect moved(first.x() + 40, first.y() + 30, first.width() + 120, first.height() + 60);
    frame_->setGeometry(moved);
    const auto slid = [&] {
        return !state().timers.isActive(timer::MapSlide) &&
               !state().timers.isActive(timer::SensorSlide) &&
               !state().timers.isActive(timer::PlaylistSlide);
    };
    ASSERT_TRUE(waitFor(slid));
    ASSERT_TRUE(state().mapDlg->isVisible());
    frame_->view()->onCommand(ctl::Map);
    state().playlistDlg->hide();
    ASSERT_FALSE(state().mapDlg->isVisible());
    stop();

    start();
    // The place, with both video windows of even width as a resize leaves them.
    const QRect restored = frame_->geometry();
    EXPECT_EQ(restored.topLeft(), moved.topLeft());
    EXPECT_EQ(restored.height(), moved.height());
    EXPECT_NEAR(restored.width(), moved.width(), 3);
    ASSERT_TRUE(waitFor(slid));
    EXPECT_FALSE(state().mapDlg->isVisible());
    EXPECT_TRUE(state().sensorDlg->isVisible());
    EXPECT_FALSE(state().playlistDlg->isVisible());

    // Opened again, they come back open.
    frame_->view()->onCommand(ctl::Map);
    frame_->view()->onCommand(ctl::Playlist);
    ASSERT_TRUE(waitFor(slid));
    stop();
    start();
    ASSERT_TRUE(waitFor(slid));
    EXPECT_TRUE(state().mapDlg->isVisible());
    EXPECT_TRUE(state().playlistDlg->isVisible());

    // Maximised: it starts maximised, and its normal place is kept beneath.
    frame_->showMaximized();
    ASSERT_TRUE(waitFor([&] { return frame_->isMaximized(); }));
    stop();
    start();
    EXPECT_TRUE(waitFor([&] { return frame_->isMaximized(); }));
    frame_->showNormal();
    EXPECT_TRUE(waitFor([&] { return frame_->geometry() == restored; }))
        << frame_->geometry().x() << "," << frame_->geometry().y() << " " << frame_->width() << "x"
        << frame_->height() << " not " << restored.width() << "x" << restored.height();
}

TEST_F(PlaceTest, APlaceStoredOnALargerScreenIsBroughtOntoTheScreen) {
    QScreen* small = screen("2");
    ASSERT_TRUE(small) << "the test's second screen";
    // As a 2560x1440 screen of that name would have kept it.
    ASSERT_TRUE(storeWindowPlace(QStringLiteral("2"), {.geometry = {1500, 900, 2000, 1200}}));
    start();
    const QRect g = frame_->geometry();
    EXPECT_TRUE(small->availableGeometry().contains(g))
        << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
}

TEST_F(PlaceTest, APlaceOfAScreenThatIsGoneComesOntoThePrimary) {
    ASSERT_TRUE(storeWindowPlace(QStringLiteral("9"), {.geometry = {3000, 2000, 1100, 600}}));
    start();
    const QRect g = frame_->geometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(g))
        << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    EXPECT_NEAR(g.width(), 1100, 3);
    EXPECT_NEAR(g.height(), 600, 1);
}

} // namespace
