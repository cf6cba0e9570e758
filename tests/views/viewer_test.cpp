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
#include "player/player.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/staticex.h"
#include "skin/skinids.h"
#include "views/pushgraph.h"
#include "views/sensordlg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace kv::app;
namespace msg = kv::platform::msg;
using kvtest::binDir;
using kvtest::cardDir;
using kvtest::waitFor;

class ViewerPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(binDir() + QStringLiteral("/ResStorage.dat")))
            << "resource archive not built";
        ASSERT_TRUE(QDir(cardDir() + QStringLiteral("/Blackbox")).exists())
            << "sample card fixture not built";
        ASSERT_TRUE(config_.isValid());
        qputenv("KV_REGISTRY_FILE", config_.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
        ASSERT_EQ(kv::platform::loadLanguageLibrary(
                      (binDir() + QStringLiteral("/KorvaneViewerRes.dat")).toStdString()),
                  kv::platform::LanguageLoad::Loaded);
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
        initDisplayValues();
        frame_ = std::make_unique<CMainFrame>();
        ViewOptions options;
        options.archivePath = binDir() + QStringLiteral("/ResStorage.dat");
        options.showLoadingDialog = false;
        ASSERT_TRUE(frame_->create(options));
        frame_->show();
        ASSERT_NE(state().sensorDlg, nullptr);
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    kv::views::SensorDlg& sensor() { return *state().sensorDlg; }

    void openAndPlay(int row) {
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
        ASSERT_GT(state().playlist->rowCount(), row);
        ASSERT_TRUE(view().openRow(row));
        ASSERT_TRUE(
            waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) >= 0; }));
    }
    // The docked panels that are shown, each with the others it overlaps.
    std::string overlaps() {
        std::vector<QWidget*> shown;
        for (QWidget* w : {static_cast<QWidget*>(state().playlistDlg.get()),
                           static_cast<QWidget*>(state().sensorDlg.get())})
            if (w && w->isVisible()) shown.push_back(w);
        std::string found;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i]->frameGeometry().intersects(frame_->frameGeometry()))
                found += shown[i]->metaObject()->className() + std::string(" covers the frame; ");
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i]->frameGeometry().intersects(shown[j]->frameGeometry()))
                    found += "panels " + std::to_string(i) + " and " + std::to_string(j) + "; ";
        }
        return found;
    }

    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(ViewerPanelsTest, SensorPanelDocksBelowTheLeftAndTheButtonToggles) {
    ASSERT_TRUE(waitFor([&] { return sensor().isVisible(); }));
    EXPECT_TRUE(sensor().attached());
    EXPECT_EQ(sensor().frameGeometry().left(), frame_->frameGeometry().left());
    EXPECT_GE(sensor().frameGeometry().top(), frame_->frameGeometry().bottom());
    EXPECT_EQ(overlaps(), "");

    view().onCommand(ctl::Sensor);
    EXPECT_FALSE(sensor().isVisible());
    view().onCommand(ctl::Sensor);
    ASSERT_TRUE(waitFor([&] { return !state().timers.isActive(timer::SensorSlide); }));
    EXPECT_TRUE(sensor().isVisible());
    EXPECT_EQ(overlaps(), "");
}

// With the playlist and the sensor panel open, no width the rubber band allows makes them
// overlap each other or the frame.
TEST_F(ViewerPanelsTest, DockedPanelsNeverOverlap) {
    namespace hit = kv::skin::hit;
    ASSERT_TRUE(waitFor([&] { return sensor().isVisible() && state().playlistDlg->isVisible(); }));
    for (int extra : {0, 120, 400, 800, 1200}) {
        const QRect g = frame_->geometry();
        view().rubberBandMove(hit::Right,
                              QPoint(g.left() + state().minWidth + extra, g.center().y()));
        view().rubberBandRelease(hit::Right);
        QCoreApplication::processEvents();
        EXPECT_EQ(overlaps(), "") << "width " << frame_->width();
    }
}

TEST_F(ViewerPanelsTest, GraphHoldsTheSamplesAndAClickSeeksBothPlayers) {
    openAndPlay(0);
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
    const QRect plot = sensor().graph()->PlotRect();
    QTest::mousePress(sensor().graph(), Qt::LeftButton, {}, plot.center());
    QTest::mouseRelease(sensor().graph(), Qt::LeftButton, {}, plot.center());
    EXPECT_NEAR(ViewProbe::positionSliderPos(view()), ViewProbe::positionSliderMax(view()) / 2, 2);
    for (int c : {0, 1}) {
        double at = -1;
        EXPECT_TRUE(waitFor([&] {
            at = kv::player::PlayerGetPosition(view().channelPlayer(c));
            return at > 0.4 && at < 0.6;
        })) << "channel "
            << c << " at " << at;
    }
}

} // namespace
