// Finding a moment in the running viewer on the sample card: the time labels beside the position
// slider; event marks found at the jolt of an event recording and nowhere on a flat one, shown on
// the slider, the graph and the playlist, N and Shift+N jumping to them and across recordings.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playlistdlg.h"
#include "platform/timers.h"
#include "player/player.h"
#include "player/videostate.h"
#include "settings/preferences.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "view_support.h"
#include "views/pushgraph.h"
#include "views/sensordlg.h"

#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace kv::app;
using kv::kFrontChannel;
using kvtest::cardDir;

class MarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(cardDir() + QStringLiteral("/Event")).exists())
            << "sample card fixture not built";
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_NE(frame_, nullptr);
        view().setMapPage(&noMap_);
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    // The first playlist row whose front file name has `part`; -1 none.
    int rowOf(const char* part) {
        for (int r = 0; r < state().playlist->rowCount(); ++r) {
            const auto path = state().catalogue.path(state().playlist->rowKey(r), kFrontChannel);
            if (path && path->find(part) != std::string::npos) return r;
        }
        return -1;
    }
    // The sample generator puts an impact at 55 % of the recording's frames.
    int impactFrame(int row) {
        return state().catalogue.frameCount(state().playlist->rowKey(row), kFrontChannel) * 55 /
               100;
    }
    // The front picture the player was sent to, in frames.
    double seekFrame() {
        auto* front = state().frontPlayer;
        const int frames = ViewProbe::positionSliderMax(view());
        return double(front->seekTarget.load()) * frames / kv::player::PlayerGetDuration(front);
    }

    QString label(const char* name) { return frame_->findChild<QLabel*>(name)->text(); }

    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
    // Keeps what the notice is told to say.
    struct NoticeMap : MapPage {
        QString notice;
        void setNoticeText(const QString& text) override { notice = text; }
    } noMap_;
};

TEST_F(MarksTest, EventRecordingIsMarkedAtItsJoltAndAFlatOneNowhere) {
    const int event = rowOf("Event/2026_01_15_09h_31m"),
              flat = rowOf("Blackbox/2026_01_15_09h_30m"),
              parked = rowOf("Parking/2026_01_15_12h_05m");
    ASSERT_GE(event, 0);
    ASSERT_GE(flat, 0);
    ASSERT_GE(parked, 0);

    ASSERT_TRUE(view().openRow(event));
    const int peak = impactFrame(event);
    ASSERT_EQ(state().eventMarks, std::vector<int>{peak});
    const int frames = ViewProbe::positionSliderMax(view());
    auto* slider = static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Position));
    ASSERT_EQ(slider->EventMarks().size(), 1u);
    EXPECT_DOUBLE_EQ(slider->EventMarks()[0], double(peak) / frames);
    const kv::views::C2DPushGraph* graph = state().sensorDlg->graph();
    ASSERT_EQ(graph->Marks().size(), 1u);
    EXPECT_DOUBLE_EQ(graph->Marks()[0], double(peak) / state().accelSamples.size());

    if (!qEnvironmentVariableIsEmpty("KV_SHOT_DIR")) {
        state().sensorDlg->show();
        state().sensorDlg->grab().save(qEnvironmentVariable("KV_SHOT_DIR") +
                                       QStringLiteral("/graph-marks.png"));
        slider->grab().save(qEnvironmentVariable("KV_SHOT_DIR") +
                            QStringLiteral("/slider-marks.png"));
    }

    for (int row : {flat, parked}) {
        ASSERT_TRUE(view().openRow(row));
        EXPECT_TRUE(state().eventMarks.empty()) << row;
        EXPECT_TRUE(slider->EventMarks().empty());
        EXPECT_TRUE(graph->Marks().empty());
    }

    // The playlist counts every row: the event's copies in Blackbox and Event, nothing elsewhere.
    PlaylistDlg& list = *state().playlistDlg;
    while (list.countMarks(100)) {
    }
    EXPECT_EQ(list.cellText(event, PlaylistDlg::kMarksColumn), QStringLiteral("1"));
    EXPECT_EQ(list.cellText(rowOf("Blackbox/2026_01_15_09h_31m"), PlaylistDlg::kMarksColumn),
              QStringLiteral("1"));
    EXPECT_EQ(list.cellText(flat, PlaylistDlg::kMarksColumn), QString());
    EXPECT_EQ(list.cellText(parked, PlaylistDlg::kMarksColumn), QString());
}

TEST_F(MarksTest, NJumpsToTheJoltAndAcrossTheRecordings) {
    const int flat = rowOf("Blackbox/2026_01_15_09h_30m");
    const int copy = rowOf("Blackbox/2026_01_15_09h_31m"),
              event = rowOf("Event/2026_01_15_09h_31m");
    ASSERT_EQ(copy, flat + 1); // the playlist is in time order
    ASSERT_EQ(event, copy + 1);
    ASSERT_TRUE(view().openRow(flat));
    frame_->activateWindow();

    // No mark here: on to the next recording that has one, at its jolt.
    QTest::keyClick(frame_.get(), Qt::Key_N);
    ASSERT_EQ(state().currentRow, copy);
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), impactFrame(copy));
    EXPECT_NEAR(seekFrame(), impactFrame(copy), 1.0);

    view().onCommand(cmd::NextMark);
    ASSERT_EQ(state().currentRow, event);
    EXPECT_NEAR(seekFrame(), impactFrame(event), 1.0);

    // Back: the previous recording's last mark; before the first one nothing is left.
    QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ShiftModifier);
    ASSERT_EQ(state().currentRow, copy);
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), impactFrame(copy));
    view().onCommand(cmd::PreviousMark);
    EXPECT_EQ(state().currentRow, copy);
}

// Each time beside the slider says whose clock it is: the camera's from the name, and where
// the point has a fix GPS time (UTC in its sentence) in the user's zone, the system's until the
// preference names another. The card says its zone (UTC+1), so GPS time is an hour behind.
TEST_F(MarksTest, TimeLabelsFollowThePositionAndSayWhoseClockTheyAre) {
    kv::platform::ManualClock clock; // the display tick runs only when the test says
    const int row = rowOf("Event/2026_01_15_09h_31m");
    ASSERT_TRUE(view().openRow(row));
    const int max = ViewProbe::positionSliderMax(view());
    ASSERT_EQ(max, 60); // two seconds at 30 frames a second
    const auto& track = state().trackPoints;
    ASSERT_FALSE(track[0].isValidFix()); // the drive begins with void fixes
    ASSERT_TRUE(track[30].isValidFix());

    // GPS time as the system's zone shows it, with that zone's name.
    const QDateTime fixUtc(QDate(2026, 1, 15), QTime(8, 31, 1), QTimeZone::utc());
    const QTimeZone system = QTimeZone::systemTimeZone();
    const QString systemGps = fixUtc.toTimeZone(system).toString(QStringLiteral("HH:mm:ss")) +
                              QLatin1Char(' ') + system.abbreviation(fixUtc);
    struct Case {
        int pos;
        const char *playing, *camera;
        bool fix;
    };
    const Case cases[] = {
        {0, "0:00 / 0:02", "09:31:00", false}, // a void fix: the camera's clock alone
        {30, "0:01 / 0:02", "09:31:01", true},
        {59, "0:01 / 0:02", "09:31:01", true},
        {60, "0:02 / 0:02", "09:31:02", false}, // past the last point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        view().seekTo(c.pos);
        EXPECT_EQ(label("playingTime"), QString::fromUtf8(c.playing));
        const QString camera = label("recordingTime"), gps = label("clockSource");
        EXPECT_TRUE(camera.startsWith(QStringLiteral("Camera ")) &&
                    camera.endsWith(QString::fromUtf8(c.camera)))
            << camera.toStdString();
        if (c.fix)
            EXPECT_TRUE(gps.startsWith(QStringLiteral("GPS ")) && gps.endsWith(systemGps))
                << gps.toStdString() << " for " << systemGps.toStdString();
        else
            EXPECT_EQ(gps, QString());
    }
    if (!qEnvironmentVariableIsEmpty("KV_SHOT_DIR")) {
        view().seekTo(30);
        state().bottomBar->grab().save(qEnvironmentVariable("KV_SHOT_DIR") +
                                       QStringLiteral("/time-labels.png"));
    }

    // The ticks after a seek (the first ones skipped while the players seek) show where the
    // player stands.
    view().seekTo(15);
    for (int i = 0; i < 3; ++i)
        clock.advance(500);
    const int at = ViewProbe::positionSliderPos(view());
    EXPECT_EQ(label("playingTime"), QStringLiteral("0:0%1 / 0:02").arg(at / 30)) << at;

    // Hovering over the slider tells the time under the pointer.
    auto* slider = static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Position));
    const QPoint end(slider->xAtFraction(1.0), slider->height() / 2);
    QHelpEvent tip(QEvent::ToolTip, end, slider->mapToGlobal(end));
    QCoreApplication::sendEvent(slider, &tip);
    EXPECT_EQ(slider->toolTip(), QStringLiteral("0:02 / 0:02"));

    view().stop(false);
    EXPECT_EQ(label("playingTime"), QString());
    EXPECT_EQ(label("recordingTime"), QString());

    // A zone of the user's choosing, read at start: GPS time there, the camera's unchanged.
    ASSERT_TRUE(kv::writeTimeZone("Asia/Tokyo"));
    frame_.reset();
    frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
    ASSERT_NE(frame_, nullptr);
    view().setMapPage(&noMap_);
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
    ASSERT_TRUE(view().openRow(rowOf("Event/2026_01_15_09h_31m")));
    view().seekTo(30);
    EXPECT_TRUE(label("clockSource").endsWith(QStringLiteral("17:31:01 JST")))
        << label("clockSource").toStdString();
    EXPECT_TRUE(label("recordingTime").endsWith(QStringLiteral("09:31:01")));
}

// A lone recording lies on no card, so its camera's zone is not known: its clock says so (and
// is read in the system's zone).
TEST_F(MarksTest, ACameraOfUnknownZoneIsLabelledSo) {
    QTemporaryDir folder;
    QProcess make;
    make.start(kvtest::binDir() + QStringLiteral("/korvane-sample-recording"),
               {QStringLiteral("--seconds"), QStringLiteral("1"),
                folder.filePath(QStringLiteral("2026_02_01_10h_00m_00s_F_norm.mp4"))});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), folder.path()), 1);
    ASSERT_TRUE(view().openRow(rowOf("2026_02_01_10h_00m")));
    view().seekTo(0);
    const QString camera = label("recordingTime");
    EXPECT_TRUE(camera.startsWith(QStringLiteral("Camera ")) &&
                camera.endsWith(QStringLiteral("10:00:00 (zone unknown)")))
        << camera.toStdString();
}

// A recording without the camera's boxes says so in words on the map and the graph; one with a
// track names the missing fix.
TEST_F(MarksTest, MapAndGraphSayWhatIsMissing) {
    ASSERT_TRUE(view().openRow(rowOf("Event/2026_01_15_09h_31m")));
    EXPECT_EQ(noMap_.notice, QStringLiteral("No GPS fix in this recording"));
    EXPECT_EQ(state().sensorDlg->graph()->Message(), QString());

    QTemporaryDir card; // a folder of loose recordings, added to the list
    QProcess make;
    make.start(kvtest::binDir() + QStringLiteral("/korvane-sample-recording"),
               {QStringLiteral("--no-camera-boxes"), QStringLiteral("--seconds"),
                QStringLiteral("1"),
                card.filePath(QStringLiteral("2026_02_01_10h_00m_00s_F_norm.mp4"))});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), card.path()), 1);
    const int bare = rowOf("2026_02_01_10h_00m");
    ASSERT_GE(bare, 0) << state().playlist->rowCount() << " rows";
    ASSERT_TRUE(view().openRow(bare));
    EXPECT_EQ(noMap_.notice, QStringLiteral("No GPS data in this recording"));
    EXPECT_EQ(state().sensorDlg->graph()->Message(), QStringLiteral("No G-sensor data"));
}

} // namespace
