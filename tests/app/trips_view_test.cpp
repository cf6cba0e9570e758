// The playlist by trip on a card of consecutive recordings: header rows, playing a trip from its
// start, the playing row followed, a trip played on from one recording to the next, and the
// trip's route on the map.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/clipexport.h"
#include "app/commands.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playlistdlg.h"
#include "app/trackdata.h"
#include "platform/messages.h"
#include "platform/timers.h"
#include "player/player.h"
#include "player/videostate.h"
#include "settings/optdlg.h"
#include "settings/preferences.h"
#include "skin/controls/skinlistctrl.h"
#include "view_support.h"
#include "views/mapbgdlg.h"
#include "views/pushgraph.h"
#include "views/sensordlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>

namespace {

using namespace kv::app;
using kvtest::waitFor;

// Two moments back to back (2 s each, the second starting 2 s after the first), then one that
// starts 8 s after the second ends: two trips. The second moment has no rear file. Each drives
// its own way (a seed of its own), so their tracks are told apart.
const kvtest::CardRecording kMoments[] = {{"2026_01_15_09h_30m_00s", true},
                                          {"2026_01_15_09h_30m_02s", false},
                                          {"2026_01_15_09h_30m_12s", true}};

// Holds the playlist's lengths worker before it reads until the test lets it go (or the latch
// goes: a broken promise lets the worker on too), so the window is seen while the lengths are
// being read whatever the machine's speed.
struct LengthsLatch {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);
    PlaylistDlg::LengthsGate gate() {
        return [released = released, entered = entered](const std::atomic<bool>&) {
            ++*entered;
            released.wait();
        };
    }
};

class TripsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid() && config_.isValid());
        root_ = dir_.filePath(QStringLiteral("card"));
        ASSERT_TRUE(kvtest::makeCard(root_, kMoments, {.width = 160, .height = 96}));
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_TRUE(frame_);
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), root_), 1);
        ASSERT_EQ(state().playlist->rowCount(), 3);
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    PlaylistDlg& playlist() { return *state().playlistDlg; }
    QString keyText(int row) { return QString::fromStdU16String(state().playlist->rowKey(row)); }
    int rowOf(const char* time) {
        for (int r = 0; r < state().playlist->rowCount(); ++r)
            if (keyText(r).startsWith(QLatin1String(time))) return r;
        return -1;
    }

    QTemporaryDir dir_, config_;
    QString root_;
    std::unique_ptr<CMainFrame> frame_;
};

// Headers for the two trips, each opening to its recordings, which keep their columns; the
// rows stay the recordings, in the order shown.
TEST_F(TripsViewTest, HeadersShowTheTripsAndOpenToTheirRecordings) {
    const QString rearColumn = playlist().cellText(1, 4);
    view().onCommand(cmd::TripView);
    ASSERT_TRUE(playlist().showsTrips());
    EXPECT_TRUE(kv::readPlaylistByTrip()); // the next start shows trips too
    ASSERT_TRUE(waitFor([&] { return playlist().tripHeaderCount() == 2; }));
    EXPECT_EQ(playlist().rowCount(), 3);
    QTreeWidgetItem* first = playlist().tripHeader(0);
    ASSERT_EQ(first->childCount(), 2);
    EXPECT_EQ(playlist().tripHeader(1)->childCount(), 1);
    // The span by the camera's clock, which the names give.
    EXPECT_TRUE(
        first->text(0).contains(QStringLiteral("Camera 2026-01-15 09:30:00\u201309:30:04  0:04")))
        << first->text(0).toStdString();
    EXPECT_EQ(playlist().cellText(1, 4), rearColumn); // "X": no rear in the middle
    // The figures are read when idle: distance, top speed and unit.
    ASSERT_TRUE(waitFor([&] { return first->text(0).contains(QStringLiteral("km/h")); }))
        << first->text(0).toStdString();
    // A click opens a header, another closes it.
    EXPECT_FALSE(first->isExpanded());
    emit playlist().list()->itemClicked(first, 0);
    EXPECT_TRUE(first->isExpanded());
    EXPECT_TRUE(first->text(0).startsWith(QStringLiteral("\u25BE")));
    emit playlist().list()->itemClicked(first, 0);
    EXPECT_FALSE(first->isExpanded());
    // Flat again: the same three rows in the same order.
    const QString keys[] = {keyText(0), keyText(1), keyText(2)};
    view().onCommand(cmd::TripView);
    EXPECT_EQ(playlist().tripHeaderCount(), 0);
    EXPECT_FALSE(kv::readPlaylistByTrip());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(keyText(r), keys[r]);
}

// One unit for the speed box, the trips' distances and top speeds and the burned-in speed: a
// switch to mph in the settings panel shows them in miles, feet and mph at once.
TEST_F(TripsViewTest, TheUnitOfSpeedSwitchesTheSpeedBoxAndTheTripSummaries) {
    kv::platform::ManualClock clock; // the display tick runs when the test says
    const auto tick = [&] {
        for (int i = 0; i < 3; ++i) // the ticks after a seek are skipped while the players seek
            clock.advance(500);
    };
    view().onCommand(cmd::TripView);
    ASSERT_TRUE(waitFor([&] { return playlist().tripHeaderCount() == 2; }));
    QTreeWidgetItem* first = playlist().tripHeader(0);
    const QRegularExpression metric(QStringLiteral("  [\\d.]+ k?m  \\d+ km/h$")),
        imperial(QStringLiteral("  [\\d.]+ (ft|mi)  \\d+ mph$"));
    ASSERT_TRUE(waitFor([&] { return first->text(0).contains(metric); }))
        << first->text(0).toStdString();
    ASSERT_TRUE(view().openRow(rowOf("2026_01_15_09h_30m_00s")));
    const auto& track = state().trackPoints;
    ASSERT_TRUE(track[40].isValidFix());
    view().seekTo(40);
    tick();
    const int at = ViewProbe::positionSliderPos(view());
    EXPECT_EQ(ViewProbe::speedValueText(view()), speedText(track[size_t(at)].speedKnots, 0));

    auto* panel = dynamic_cast<kv::settings::OptDlg*>(state().settingsPanel->window());
    ASSERT_NE(panel, nullptr);
    panel->onCommand(22086); // mph
    panel->onCommand(kv::settings::optctl::Save);
    EXPECT_EQ(state().speedUnit, 1); // what the clip and composed exports burn in
    EXPECT_TRUE(first->text(0).contains(imperial)) << first->text(0).toStdString();
    view().seekTo(at);
    tick();
    const int now = ViewProbe::positionSliderPos(view());
    EXPECT_EQ(ViewProbe::speedValueText(view()), speedText(track[size_t(now)].speedKnots, 1));
}

// A double click on a header plays its trip from the start, whose header opens to show the row
// playing; at the end of the first recording the trip's next plays on in the same player, even
// with the list newest first, where the next row would have been another.
TEST_F(TripsViewTest, ATripPlaysFromItsStartAndOnToItsNextRecording) {
    ASSERT_EQ(sendMessage(&view(), kv::platform::msg::HeaderClick, 0, 0), 0); // newest first
    view().onCommand(cmd::TripView);
    ASSERT_TRUE(waitFor([&] { return playlist().tripHeaderCount() == 2; }));
    QTreeWidgetItem* drive = playlist().tripHeader(1); // the older trip, shown second
    ASSERT_EQ(drive->childCount(), 2);
    const int startRow = playlist().tripStartRow(drive->data(0, Qt::UserRole + 2).toInt());
    ASSERT_GE(startRow, 0);
    EXPECT_TRUE(keyText(startRow).startsWith(QStringLiteral("2026_01_15_09h_30m_00s")));
    kv::platform::ManualClock clock;
    emit playlist().list()->itemDoubleClicked(drive, 0);
    EXPECT_EQ(state().currentRow, startRow);
    EXPECT_EQ(playlist().markedRow(), startRow);
    EXPECT_TRUE(drive->isExpanded());
    ASSERT_TRUE(
        waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) >= 0; }, 30000))
        << "the trip's first recording did not start";
    kv::player::VideoState* front = view().channelPlayer(0);
    ASSERT_TRUE(waitFor([&] { return kv::player::PlayerInputsShown(front) == 1; }, 30000))
        << "the first recording did not play on: at " << kv::player::PlayerGetPosition(front);
    clock.advance(500);
    EXPECT_EQ(view().channelPlayer(0), front);
    EXPECT_TRUE(QString::fromStdU16String(state().currentKey)
                    .startsWith(QStringLiteral("2026_01_15_09h_30m_02s")))
        << QString::fromStdU16String(state().currentKey).toStdString();
    EXPECT_EQ(playlist().markedRow(), state().currentRow);
    EXPECT_TRUE(view().recordingLoaded());
}

// Where a recording's stretches stand in the map's line: for each point [lat, lng, index, "time",
// stretch] its stretch and index, in order.
std::vector<std::pair<int, int>> routePoints(const QString& path) {
    std::vector<std::pair<int, int>> out;
    for (const QVariant& v : QJsonDocument::fromJson(path.toUtf8()).array().toVariantList()) {
        const QVariantList p = v.toList();
        out.emplace_back(p.size() > 4 ? p[4].toInt() : -1, p.value(2).toInt());
    }
    return out;
}

// The first recording of the trip shows the trip's whole route, its own stretch the one shown;
// the map's click on the second's stretch opens the second at that point, which then is the
// stretch shown. The recording alone in its trip shows its own track as before.
TEST_F(TripsViewTest, TheMapShowsTheTripsRouteAndOpensTheRecordingClickedOn) {
    const int first = rowOf(kMoments[0].time), second = rowOf(kMoments[1].time);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(view().openRow(first));
    ASSERT_EQ(state().routeKeys.size(), 2u);
    EXPECT_EQ(state().routeKeys[1], state().playlist->rowKey(second));
    EXPECT_EQ(state().routeStretch, 0);
    const auto points = routePoints(state().pendingPath);
    // Every valid fix of both recordings, in order, each with its own index.
    std::vector<std::pair<int, int>> expected;
    for (int s = 0; s < 2; ++s) {
        const auto track = state().catalogue.trackPoints(state().routeKeys[size_t(s)]);
        for (size_t i = 0; i < track.size(); ++i)
            if (track[i].isValidFix()) expected.emplace_back(s, int(i));
    }
    ASSERT_GT(expected.size(), 40u);
    EXPECT_EQ(points, expected);

    // A point in the middle of the second's stretch, as the page reports a click there.
    const int index = expected[expected.size() * 3 / 4].second;
    ASSERT_TRUE(state().mapDlg);
    state().mapDlg->map()->onRouteClicked(1, index);
    EXPECT_EQ(state().currentKey, state().playlist->rowKey(second));
    EXPECT_EQ(state().routeStretch, 1);
    EXPECT_EQ(routePoints(state().pendingPath), expected) << "the same route, the second shown";
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), index);
    // Paused at once, the front comes to stand on that point's picture.
    view().pause();
    kv::player::VideoState* front = view().channelPlayer(0);
    ASSERT_TRUE(waitFor(
        [&] {
            const double f = kv::player::PlayerGetPosition(front);
            return !front->seekRequest.load() && f >= 0 &&
                   std::abs(f * ViewProbe::positionSliderMax(view()) - index) < 0.01;
        },
        30000))
        << "the second recording did not come to point " << index << ": at "
        << kv::player::PlayerGetPosition(front) * ViewProbe::positionSliderMax(view());

    // Alone in its trip: the track as before, no stretches.
    ASSERT_TRUE(view().openRow(rowOf(kMoments[2].time)));
    EXPECT_TRUE(state().routeKeys.empty());
    EXPECT_EQ(state().routeStretch, -1);
    const auto own = routePoints(state().pendingPath);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front().first, -1);
}

// The sensor panel's choice of the whole trip: the graph holds both recordings' samples in turn
// with their join, the cursor stands in the recording shown's part, and a click in the other's
// part opens it at that sample; the recording alone again when the choice is undone, and no
// choice for a recording alone in its trip.
TEST_F(TripsViewTest, TheGraphShowsTheWholeTripWithItsJoinAndOpensTheRecordingClickedOn) {
    const int first = rowOf(kMoments[0].time), second = rowOf(kMoments[1].time);
    ASSERT_TRUE(view().openRow(first));
    kv::views::SensorDlg& sensor = *state().sensorDlg;
    const auto lineLength = [&] { return int(sensor.graph()->Line(0)->values.size()); };
    const auto wholeTrip = [&]() -> QAction* {
        QMenu* menu = sensor.makeMenu();
        return menu->actions().value(0);
    };
    const int own = state().catalogue.sensorSampleCount(state().playlist->rowKey(first));
    const int next = state().catalogue.sensorSampleCount(state().playlist->rowKey(second));
    ASSERT_GT(own, 10);
    ASSERT_GT(next, 10);
    EXPECT_EQ(lineLength(), own);
    QAction* choice = wholeTrip();
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->isEnabled());
    EXPECT_FALSE(choice->isChecked());
    choice->trigger();
    EXPECT_EQ(lineLength(), own + next);
    ASSERT_EQ(sensor.graph()->Boundaries().size(), 1u);
    EXPECT_DOUBLE_EQ(sensor.graph()->Boundaries()[0], double(own) / (own + next));
    EXPECT_TRUE(wholeTrip()->isChecked());

    // Three quarters into the second's part.
    const int sample = own + next * 3 / 4;
    const int place = int(std::ceil(double(sample) * 10000 / (own + next)));
    kv::platform::sendGraphSeek(&view(), place);
    EXPECT_EQ(state().currentKey, state().playlist->rowKey(second));
    EXPECT_NEAR(ViewProbe::positionSliderPos(view()), next * 3 / 4, 1);
    // Still the whole trip, the cursor now in the second's part.
    EXPECT_EQ(lineLength(), own + next);
    view().pause();
    sensor.redrawAt(0);
    view().seekTo(next / 2);
    ASSERT_TRUE(waitFor([&] { return sensor.graph()->CursorPos() > 0; }, 30000));
    EXPECT_GE(sensor.graph()->CursorPos(), own * 100 / (own + next));

    wholeTrip()->trigger(); // undone
    EXPECT_EQ(lineLength(), next);
    EXPECT_TRUE(sensor.graph()->Boundaries().empty());

    ASSERT_TRUE(view().openRow(rowOf(kMoments[2].time)));
    EXPECT_FALSE(wholeTrip()->isEnabled());
}

} // namespace

// The clip dialog's composed choice offers the whole trip of a recording of a trip of several,
// and writes it as one video: both recordings' pictures, the wait telling what it writes. A
// recording alone in its trip is not offered one.
TEST_F(TripsViewTest, TheComposedChoiceOffersTheWholeTrip) {
    std::vector<QString> told;
    setMessageBoxHook([&](const QString& t, MessageKind) {
        told.push_back(t);
        return kAnswerYes;
    });
    auto openDialog = [&](const char* time) -> ClipExportDlg* {
        if (!view().openRow(rowOf(time))) return nullptr;
        auto* player = view().channelPlayer(0);
        if (!waitFor([&] { return kv::player::PlayerGetPosition(player) >= 0; }, 30000))
            return nullptr;
        view().onCommand(cmd::ClipStart);
        if (!waitFor([&] { return kv::player::PlayerGetPosition(player) > 0.3; }, 30000))
            return nullptr;
        view().pause();
        view().onCommand(cmd::ClipEnd);
        view().onCommand(cmd::ClipExport);
        return view().clipExportDialog();
    };
    ClipExportDlg* alone = openDialog(kMoments[2].time);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->wholeTripBox()->isVisibleTo(alone));
    alone->cancelButton()->click();

    ClipExportDlg* dlg = openDialog(kMoments[0].time);
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(dlg->wholeTripBox()->isVisibleTo(dlg));
    EXPECT_TRUE(dlg->wholeTripBox()->isEnabled()) << "offered for separate clips too";
    const QString offered = view().text(cliptext::WholeTrip).arg(2).arg(QStringLiteral("0:04.0"));
    EXPECT_EQ(dlg->wholeTripBox()->text(), offered);
    dlg->composedBox()->setChecked(true);
    dlg->wholeTripBox()->setChecked(true);
    EXPECT_EQ(dlg->stretchLabel()->text(), offered);
    const QString name =
        QString::fromLatin1(kMoments[0].time) + QStringLiteral("_F_norm-composed.mp4");
    EXPECT_EQ(dlg->filesLabel()->text(), name);
    QTemporaryDir out;
    dlg->setFolder(out.path());
    kvtest::WaitWatcher wait;
    dlg->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }, 60000));
    EXPECT_TRUE(told.back().startsWith(view().text(cliptext::Exported)))
        << told.back().toStdString();
    EXPECT_EQ(wait.text, offered);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{name});
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v", "-show_entries", "stream=nb_frames", "-of",
                 "csv=p=0", out.filePath(name)});
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray("120")); // 2 s and 2 s at 30/s
}

// The first grouping reads the recordings' lengths on a worker: the rows are listed flat and the
// window goes on meanwhile; the trips come when the lengths do, and at once the next time.
TEST_F(TripsViewTest, TheFirstGroupingReadsTheLengthsOffTheWindow) {
    LengthsLatch latch;
    playlist().setLengthsGate(latch.gate());
    view().onCommand(cmd::TripView);
    ASSERT_TRUE(playlist().readingLengths());
    ASSERT_TRUE(waitFor([&] { return *latch.entered == 1; }));
    bool handled = false;
    QTimer::singleShot(0, [&] { handled = true; });
    ASSERT_TRUE(waitFor([&] { return handled; })) << "the window handles events while held";
    EXPECT_EQ(playlist().tripHeaderCount(), 0);
    ASSERT_EQ(playlist().list()->topLevelItemCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(keyText(r).startsWith(QLatin1String(kMoments[r].time))) << r;
    latch.go.set_value();
    ASSERT_TRUE(waitFor([&] { return playlist().tripHeaderCount() == 2; }));
    EXPECT_FALSE(playlist().readingLengths());
    EXPECT_EQ(playlist().tripHeader(0)->childCount() + playlist().tripHeader(1)->childCount(), 3);
    // Off and on: every length is known, so the trips are built at once.
    view().onCommand(cmd::TripView);
    view().onCommand(cmd::TripView);
    EXPECT_EQ(playlist().tripHeaderCount(), 2);
    EXPECT_EQ(*latch.entered, 1);
}

// Another card opened while the lengths are read: the first card's answer groups nothing and
// the new card's recordings are grouped by their own files' lengths.
TEST_F(TripsViewTest, ACardOpenedWhileTheLengthsAreReadDropsTheStaleGrouping) {
    LengthsLatch latch;
    playlist().setLengthsGate(latch.gate());
    view().onCommand(cmd::TripView);
    ASSERT_TRUE(waitFor([&] { return *latch.entered == 1; }));
    // The new card: the first two recordings alone, under the same names (one trip).
    const QString other = dir_.filePath(QStringLiteral("other"));
    for (const char* folder : {"Blackbox", "Event"})
        ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/") + QString::fromLatin1(folder)));
    for (const QString& name : QDir(root_ + QStringLiteral("/Blackbox")).entryList(QDir::Files))
        if (!name.startsWith(QLatin1String(kMoments[2].time))) {
            ASSERT_TRUE(QFile::copy(root_ + QStringLiteral("/Blackbox/") + name,
                                    other + QStringLiteral("/Blackbox/") + name));
        }
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), other), 1);
    ASSERT_TRUE(waitFor([&] { return playlist().rowCount() == 2; })) << playlist().rowCount();
    EXPECT_EQ(playlist().tripHeaderCount(), 0);
    latch.go.set_value();
    ASSERT_TRUE(
        waitFor([&] { return !playlist().readingLengths() && playlist().tripHeaderCount() == 1; }));
    EXPECT_EQ(playlist().tripHeader(0)->childCount(), 2);
    EXPECT_EQ(playlist().rowCount(), 2);
}

// The viewer closed while the lengths are read: the worker is told to stop and the close waits
// for no more than the file it is on (here none: it is held until the panel says stop).
TEST_F(TripsViewTest, TheViewerClosesWhileTheLengthsAreRead) {
    std::atomic<bool> entered = false;
    playlist().setLengthsGate([&](const std::atomic<bool>& stop) {
        entered = true;
        stop.wait(false);
    });
    view().onCommand(cmd::TripView);
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    EXPECT_EQ(playlist().list()->topLevelItemCount(), 3);
    frame_.reset();
}
