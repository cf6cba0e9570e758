// The map and sensor panels in the running viewer, on the real skin, sample card and player:
// docking without overlap, the graph filled from the recording, a click into it seeks.
#include "../app/view_support.h"
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/display.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playlistdlg.h"
#include "platform/language.h"
#include "platform/registry.h"
#include "player/player.h"
#include "sample_tiles.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/staticex.h"
#include "skin/skinids.h"
#include "views/mapbgdlg.h"
#include "views/mapdlg.h"
#include "views/pushgraph.h"
#include "views/sensordlg.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

using namespace kv::app;
namespace msg = kv::platform::msg;
using kvtest::binDir;
using kvtest::cardDir;
using kvtest::waitFor;

// Runs the viewer for each test on its own registry and tile files in a temporary directory, so
// nothing one test saves reaches the next. The accessors fetch the view's state through ViewProbe
// on each call instead of keeping pointers. Members are destroyed in reverse order, so the
// directory is removed only after the frame is gone.
class ViewerPanelsTest : public ::testing::Test {
protected:
    // The order matters: KV_REGISTRY_FILE must be set before RegistryKey writes the tile path, and
    // the path must be written before startViewer so the viewer can find it from the start. After
    // a failed assertion here gtest skips the test body but still runs TearDown, where resetting a
    // null frame_ does nothing.
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(binDir() + QStringLiteral("/ResStorage.dat")))
            << "resource archive not built";
        ASSERT_TRUE(QDir(cardDir() + QStringLiteral("/Blackbox")).exists())
            << "sample card fixture not built";
        ASSERT_TRUE(config_.isValid());
        // Answers message boxes with OK at once; a modal box would wait for a user and hang the
        // run.
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
        const QString registry = config_.filePath(QStringLiteral("registry.ini"));
        qputenv("KV_REGISTRY_FILE", registry.toLocal8Bit());
        // Offline tiles over the sample drives: no test reaches a tile service.
        tiles_ = config_.filePath(QStringLiteral("tiles.mbtiles"));
        // A single zoom level keeps the file small. The marker test sets the map to this same zoom
        // 14, so the two have to change together.
        kv::tools::TileArea area{.south = 47.33,
                                 .west = 8.49,
                                 .north = 47.42,
                                 .east = 8.60,
                                 .minZoom = 14,
                                 .maxZoom = 14};
        ASSERT_TRUE(kv::tools::writeMBTiles(tiles_, area));
        kv::platform::RegistryKey().writeString("MapMBTiles", tiles_.toStdString());
        frame_ = kvtest::startViewer(registry);
        ASSERT_NE(frame_, nullptr);
        ASSERT_NE(state().sensorDlg, nullptr);
    }
    void TearDown() override {
        // The frame goes while the message box hook is still set, so a box raised during closing
        // is still answered.
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    kv::views::SensorDlg& sensor() { return *state().sensorDlg; }
    kv::views::MapBGDlg& mapPanel() { return *state().mapDlg; }
    // Makes the page's asynchronous answer synchronous: the callback arrives through the event
    // loop, which waitFor serves until done is set. A JavaScript null comes back as an invalid
    // QVariant, which toInt() turns into 0 and toBool() into false.
    QVariant eval(const QString& code) {
        QVariant out;
        bool done = false;
        mapPanel().map()->view()->page()->runJavaScript(code, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; })) << code.toStdString();
        return out;
    }
    // The frame and its shown panels as one picture, each where it is on the screen.
    QImage screenshot() {
        std::vector<QWidget*> windows{frame_.get()};
        for (QWidget* w : docked())
            if (w->isVisible()) windows.push_back(w);
        // A null QRect united with another gives that other one, so the first window sets the
        // bounds.
        QRect all;
        for (QWidget* w : windows)
            all |= w->frameGeometry();
        QImage shot(all.size(), QImage::Format_RGB32);
        shot.fill(QColor(0x30, 0x30, 0x38));
        QPainter p(&shot);
        // Screen positions become picture positions by subtracting the bounds' corner: with the
        // frame at (100, 50) and a panel at (100, 590), the panel is drawn at (0, 540).
        for (QWidget* w : windows)
            p.drawPixmap(w->frameGeometry().topLeft() - all.topLeft(), w->grab());
        return shot;
    }
    std::vector<QWidget*> docked() {
        return {state().playlistDlg.get(), state().sensorDlg.get(), state().mapDlg.get()};
    }

    // The row counts from 0 and must exist in the opened folder's list. A negative position is
    // taken to mean that the front player has no picture yet, so the wait ends with playback
    // really under way.
    void openAndPlay(int row) {
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
        ASSERT_GT(state().playlist->rowCount(), row);
        ASSERT_TRUE(view().openRow(row));
        ASSERT_TRUE(
            waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) >= 0; }));
    }
    // The docked panels that are shown, each with the others it overlaps.
    std::string overlaps() {
        // Only shown panels are kept, and the numbers in the message index this list, not
        // docked(): with the playlist hidden, panel 0 is the sensor panel.
        std::vector<QWidget*> shown;
        for (QWidget* w : docked())
            if (w && w->isVisible()) shown.push_back(w);
        std::string found;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i]->frameGeometry().intersects(frame_->frameGeometry()))
                found += shown[i]->metaObject()->className() + std::string(" covers the frame; ");
            // Starting at i + 1 tests each pair once. Rectangles that merely touch do not
            // intersect, so panels docked edge to edge pass.
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i]->frameGeometry().intersects(shown[j]->frameGeometry()))
                    found += "panels " + std::to_string(i) + " and " + std::to_string(j) + "; ";
        }
        return found;
    }

    QTemporaryDir config_;
    QString tiles_;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(ViewerPanelsTest, SensorPanelDocksBelowTheLeftAndTheButtonToggles) {
    ASSERT_TRUE(waitFor([&] { return sensor().isVisible(); }));
    EXPECT_TRUE(sensor().attached());
    EXPECT_EQ(sensor().frameGeometry().left(), frame_->frameGeometry().left());
    // QRect::bottom() is the last row inside the frame, so a panel docked right below starts at
    // bottom() + 1. This check alone would accept one shared row; the overlaps() check does not.
    EXPECT_GE(sensor().frameGeometry().top(), frame_->frameGeometry().bottom());
    EXPECT_EQ(overlaps(), "");

    // Hiding takes effect within the command, so it is checked without waiting. Showing runs a
    // slide on a timer, and the position is compared only after that timer has stopped.
    view().onCommand(ctl::Sensor);
    EXPECT_FALSE(sensor().isVisible());
    view().onCommand(ctl::Sensor);
    ASSERT_TRUE(waitFor([&] { return !state().timers.isActive(timer::SensorSlide); }));
    EXPECT_TRUE(sensor().isVisible());
    EXPECT_EQ(overlaps(), "");
}

TEST_F(ViewerPanelsTest, MapPanelDocksBelowTheRightAndTheButtonToggles) {
    ASSERT_TRUE(waitFor([&] { return mapPanel().isVisible(); }));
    EXPECT_TRUE(view().control(ctl::Map)->isEnabled());
    EXPECT_EQ(mapPanel().frameGeometry().right(), frame_->frameGeometry().right());
    EXPECT_GE(mapPanel().frameGeometry().top(), frame_->frameGeometry().bottom());
    view().onCommand(ctl::Map);
    EXPECT_FALSE(mapPanel().isVisible());
    view().onCommand(ctl::Map);
    ASSERT_TRUE(waitFor([&] { return !state().timers.isActive(timer::MapSlide); }));
    EXPECT_TRUE(mapPanel().isVisible());
    EXPECT_TRUE(mapPanel().attached());
    EXPECT_EQ(overlaps(), "");
}

// With the playlist, the sensor and the map panel open, no width the rubber band allows makes them
// overlap each other or the frame.
TEST_F(ViewerPanelsTest, DockedPanelsNeverOverlap) {
    namespace hit = kv::skin::hit;
    ASSERT_TRUE(waitFor([&] { return sensor().isVisible() && state().playlistDlg->isVisible(); }));
    for (int extra : {0, 120, 400, 800, 1200}) {
        // Read anew in each round, because the drag before it changed the geometry. The target is
        // measured from the left edge plus the minimum width, so the extras do not add up from
        // round to round.
        const QRect g = frame_->geometry();
        view().rubberBandMove(hit::Right,
                              QPoint(g.left() + state().minWidth + extra, g.center().y()));
        view().rubberBandRelease(hit::Right);
        // Lets the pending move and resize events reach the panels before their positions are
        // compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(overlaps(), "") << "width " << frame_->width();
    }
}

TEST_F(ViewerPanelsTest, GraphHoldsTheSamplesAndAClickSeeksBothPlayers) {
    openAndPlay(0);
    // The samples are one flat array with kAccelSampleSize values for each moment, so every line
    // should hold the array's size divided by that.
    const auto samples = state().catalogue.sensorSamples(state().currentKey);
    ASSERT_FALSE(samples.empty());
    const auto& lines = sensor().graph()->Lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_EQ(line->values.size(), samples.size() / kv::kAccelSampleSize);
    ASSERT_NE(view().channelPlayer(1), nullptr) << "both channels play";

    // A press at the plot's middle: both players go to the middle of the recording.
    kv::player::PlayerPause(view().channelPlayer(0));
    kv::player::PlayerPause(view().channelPlayer(1));
    const QRect plot = sensor().graph()->plotRect();
    QTest::mousePress(sensor().graph(), Qt::LeftButton, {}, plot.center());
    QTest::mouseRelease(sensor().graph(), Qt::LeftButton, {}, plot.center());
    // The slider's range is the common scale of this test: the click, the graph and both players
    // are compared in its steps. The centre is a whole pixel and max / 2 a whole step, hence the
    // slack of 2 steps.
    const int max = ViewProbe::positionSliderMax(view());
    const int pos = ViewProbe::positionSliderPos(view());
    EXPECT_NEAR(pos, max / 2, 2);
    // Paused, each channel comes to stand on the picture the slider names.
    for (int c : {0, 1}) {
        // The player reports a fraction of the recording, and multiplying by max turns it into
        // slider steps: with max 600 and the slider at 300, 0.5 matches, while 0.501 gives 300.6
        // and keeps waiting.
        double at = -1;
        EXPECT_TRUE(waitFor([&] {
            at = kv::player::PlayerGetPosition(view().channelPlayer(c));
            return std::abs(at * max - pos) < 0.01;
        })) << "channel "
            << c << " at " << at * max << ", the slider at " << pos;
    }
}

// A recording long enough for a marker at point 200: the tick hands the track to the page, and
// a click on that marker's element moves playback to track point 200.
TEST_F(ViewerPanelsTest, MapShowsTheTrackAndAMarkerClickSeeks) {
    const QString card = config_.filePath(QStringLiteral("card/Blackbox"));
    ASSERT_TRUE(QDir().mkpath(card));
    const QString file = card + QStringLiteral("/2026_01_15_10h_00m_00s_F_norm.mp4");
    QProcess gen;
    gen.start(binDir() + QStringLiteral("/korvane-sample-recording"),
              {QStringLiteral("--seconds"), QStringLiteral("10"), QStringLiteral("--width"),
               QStringLiteral("320"), QStringLiteral("--height"), QStringLiteral("180"), file});
    // Generating takes its own process, so both a timeout and a non-zero exit stop the test here,
    // with the generator's error text as the message.
    ASSERT_TRUE(gen.waitForFinished(60000) && gen.exitCode() == 0)
        << gen.readAllStandardError().toStdString();
    ASSERT_EQ(kv::platform::sendOpenFile(&view(), file), 1);
    ASSERT_EQ(state().playlist->rowCount(), 1);
    ASSERT_TRUE(view().openRow(0));
    const auto track = state().catalogue.trackPoints(state().currentKey);
    ASSERT_GT(track.size(), 200u);

    // The display tick waits for the map, then sends the track once and follows the position.
    ASSERT_TRUE(waitFor([&] { return state().mapState == 0; }, 30000)) << state().mapState;
    // The line and the pins leave out the void fixes the recording starts with.
    int fixes = 0;
    for (size_t i = 0; i < track.size(); ++i)
        fixes += track[i].isValidFix();
    // Without a void fix in the recording, the next check could not tell a line that leaves them
    // out from one that draws every point.
    ASSERT_LT(fixes, int(track.size())) << "the recording starts without a fix";
    // The page draws in its own time, so its line is polled; a line not made yet counts as 0
    // points.
    ASSERT_TRUE(waitFor([&] {
        return eval(QStringLiteral("_drivePath ? _drivePath.getLatLngs().length : 0")).toInt() ==
               fixes;
    }));
    EXPECT_GE(eval(QStringLiteral("_markersArray.length")).toInt(), 1);
    // kvIndex counts in the whole track, void fixes included, so it indexes track directly. A zero
    // latitude here would mean a pin set on a void fix.
    EXPECT_FALSE(
        track[eval(QStringLiteral("_markersArray[0].options.kvIndex")).toUInt()].latitude == 0);
    ASSERT_TRUE(
        waitFor([&] { return eval(QStringLiteral("_currentPosMarker !== null")).toBool(); }));
    if (!qEnvironmentVariableIsEmpty("KV_SHOT_DIR")) {
        // The result is not checked: the picture is only an optional extra, and missing tiles must
        // not fail the test.
        waitFor([&] { return mapPanel().map()->tileLayerLoads() > 0; });
        QTest::qWait(500);
        screenshot().save(qEnvironmentVariable("KV_SHOT_DIR") +
                          QStringLiteral("/viewer-panels.png"));
    }

    view().pause();
    QTest::qWait(600); // a tick passes: the paused view no longer moves the map
    // The last pin, at zoom 14, seeks to its own track point.
    const QVariantList p =
        eval(QStringLiteral("(function() { _map.setZoom(14, {animate: false});"
                            " var k = _markersArray[_markersArray.length - 1];"
                            " _map.setView(k.getLatLng(), 14, {animate: false});"
                            " var c = _map.latLngToContainerPoint(k.getLatLng());"
                            " return [c.x, c.y, k.options.kvIndex]; })()"))
            .toList();
    // A script that fails yields no list, which stops the test here before p is indexed.
    ASSERT_EQ(p.size(), 3);
    const int pin = p[2].toInt();
    ASSERT_TRUE(track[size_t(pin)].isValidFix());
    // QWebEngineView hands its input to a child widget, its focus proxy; mouse events sent to the
    // view itself would not reach the page.
    QWidget* input = mapPanel().map()->view()->focusProxy();
    ASSERT_NE(input, nullptr);
    // The container point is the spot on the map that the pin marks. The click goes 20 pixels
    // above it to land on the pin's picture.
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(p[0].toInt(), p[1].toInt() - 20));
    ASSERT_TRUE(waitFor([&] { return ViewProbe::positionSliderPos(view()) == pin; }))
        << "slider at " << ViewProbe::positionSliderPos(view()) << ", pin at " << pin;
    // The slider has one step for each track point, so the pin's index over the maximum is the
    // fraction to reach. Half a step of tolerance separates neighbouring points: for pin 200 of
    // 300 that is 0.6667 give or take 0.0017.
    const double expected = double(pin) / ViewProbe::positionSliderMax(view());
    double at = -1;
    EXPECT_TRUE(waitFor([&] {
        at = kv::player::PlayerGetPosition(view().channelPlayer(0));
        return std::abs(at - expected) < 0.5 / ViewProbe::positionSliderMax(view());
    })) << "front player at "
        << at << ", expected " << expected;
}

} // namespace
