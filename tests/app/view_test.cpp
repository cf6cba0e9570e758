// The main view on the real resource archive, language file, sample card and player: start-up,
// message routing, playback commands, speed, enlarging, layout, the display tick, gestures.
#include "app/application.h"
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/display.h"
#include "app/loadingdlg.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playbackcontroldlg.h"
#include "app/singleinstance.h"
#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#include "platform/language.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/timers.h"
#include "player/player.h"
#include "settings/optdlg.h"
#include "settings/passworddlg.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/painter.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "view_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kv::app;
namespace msg = kv::platform::msg;
using kv::platform::LParam;
using kv::platform::sendMessage;

using kvtest::binDir;
using kvtest::cardDir;
using kvtest::waitFor;

// A map page that records what the view asks of it and answers "ready" from a script.
struct RecordingMap : MapPage {
    std::deque<int> readyAnswers; // popped per question; 1 once empty
    std::vector<std::pair<QString, QString>> tracks;
    std::vector<std::pair<double, double>> markers;
    std::vector<QString> scripts;
    int pageReady() override {
        if (readyAnswers.empty()) return 1;
        const int a = readyAnswers.front();
        readyAnswers.pop_front();
        return a;
    }
    bool sendTrack(const QString& path, const QString& markersText, int) override {
        tracks.emplace_back(path, markersText);
        return true;
    }
    bool moveMarker(double lat, double lng) override {
        markers.emplace_back(lat, lng);
        return true;
    }
    void runScript(const QString& s) override { scripts.push_back(s); }
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(binDir() + QStringLiteral("/ResStorage.dat")))
            << "resource archive not built";
        ASSERT_TRUE(QDir(cardDir() + QStringLiteral("/Blackbox")).exists())
            << "sample card fixture not built";
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(kvtest::prepareViewer(config_.filePath(QStringLiteral("registry.ini"))));
        setMessageBoxHook([this](const QString& t, MessageKind k) {
            boxes.push_back(t);
            return k == MessageKind::Question ? answer : kAnswerOk;
        });
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }

    void setPreference(const char* name, int value) {
        kv::platform::RegistryKey().writeString(name, std::to_string(value));
    }

    bool start(const QString& archive = QString()) {
        // The frame stays when it does not start: tests look at what is left of it.
        frame_ = std::make_unique<CMainFrame>();
        ViewOptions options = kvtest::withoutLoadingDialog();
        options.archivePath =
            archive.isEmpty() ? binDir() + QStringLiteral("/ResStorage.dat") : archive;
        if (!frame_->create(options)) return false;
        frame_->show();
        view().setMapPage(&map);
        return true;
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    MovieWndDlg& video(int c) { return *view().videoWindow(c); }

    void openCard() {
        const QString card = cardDir();
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), card), 1);
        ASSERT_GE(state().playlist->rowCount(), 3);
    }
    // Opens a row and waits until its front channel reports a position.
    void openAndPlay(int row) {
        ASSERT_TRUE(view().openRow(row));
        ASSERT_TRUE(
            waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) >= 0; }));
    }
    bool visible(int id) { return view().control(id) && view().control(id)->isVisible(); }

    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
    RecordingMap map;
    std::vector<QString> boxes;
    int answer = kAnswerNo;
};

TEST_F(ViewTest, StartUpBuildsTheSkinnedViewAndPublishesIt) {
    ASSERT_TRUE(start());
    EXPECT_EQ(kv::platform::mainViewWindow, &view());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(state().languageId, 1033u); // no language preference: English

    const kv::skin::SkinRect main = state().res->GetRect(kv::skin::ids::kMainWindow);
    EXPECT_EQ(frame_->size(), QSize(main.width(), main.height()));
    for (int id : {ctl::TitleStrip, ctl::LeftEdge,  ctl::RightEdge, ctl::Separator, ctl::BottomBar,
                   ctl::Close,      ctl::Minimise,  ctl::Settings,  ctl::Previous,  ctl::Play,
                   ctl::Stop,       ctl::Step,      ctl::Next,      ctl::Capture,   ctl::Map,
                   ctl::Sensor,     ctl::Defog,     ctl::Volume,    ctl::Speed,     ctl::Position,
                   ctl::SpeedValue, ctl::SpeedRate, ctl::UnitKmh})
        EXPECT_TRUE(visible(id)) << id;
    EXPECT_TRUE(view().control(ctl::Settings)->isEnabled());
    EXPECT_TRUE(view().control(ctl::Playlist)->isEnabled());
    EXPECT_TRUE(view().control(ctl::Sensor)->isEnabled());
    EXPECT_TRUE(view().control(ctl::Map)->isEnabled());
    EXPECT_FALSE(visible(ctl::Pause));
    EXPECT_FALSE(visible(ctl::Password)); // no password check configured
    EXPECT_FALSE(visible(ctl::UnitMph));
    EXPECT_EQ(view().control(ctl::Play)->toolTip(), view().text(183));
    EXPECT_FALSE(view().text(183).isEmpty());

    auto* volume = static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Volume));
    auto* speed = static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Speed));
    EXPECT_EQ(volume->rangeMax(), 128);
    EXPECT_EQ(volume->getPos(), 50);
    EXPECT_EQ(speed->rangeMax(), 6);
    EXPECT_EQ(speed->getPos(), 3);
    EXPECT_EQ(ViewProbe::positionSliderMax(view()), 100);
    EXPECT_EQ(ViewProbe::speedValueText(view()), QStringLiteral("    ---"));
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("1x"));

    // Rounded corners, except while maximised.
    EXPECT_FALSE(frame_->mask().isEmpty());
    EXPECT_FALSE(frame_->mask().contains(QPoint(0, 0)));
    frame_->showMaximized();
    EXPECT_TRUE(frame_->mask().isEmpty());
    frame_->showNormal();
    EXPECT_FALSE(frame_->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(frame_->mask().contains(QPoint(5, 0)));

    LoadingMsgDlg* loading = state().loading;
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->isVisible());
    EXPECT_EQ(loading->versionText(), QStringLiteral("Version: 1.0.1.2"));
    EXPECT_NE(loading->statusText(), QStringLiteral("Waiting...")); // the load reported progress
}

// The close button's command arrives at the view, which the close destroys: no use after free.
TEST_F(ViewTest, CloseButtonClosesTheFrameAndTheView) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    auto* close = static_cast<kv::skin::CButtonEx*>(view().control(ctl::Close));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(waitFor([&] { return frame_->view() == nullptr; }));
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(kv::platform::mainViewWindow, nullptr);
}

// Quitting while a message box of the view is open: the box lives on the stack of the view's
// call and its event loop runs inside it, so the view must not be destroyed under it (this
// freed a stack object and aborted).
TEST_F(ViewTest, ClosingTheFrameWhileAMessageBoxIsOpen) {
    ASSERT_TRUE(start());
    QTemporaryDir folder;
    QFile junk(folder.filePath(QStringLiteral("2026_01_15_10h_00m_00s_F_norm.mp4")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x')); // a recording's name, nothing playable inside
    junk.close();
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), folder.path()), 1);
    ASSERT_EQ(state().playlist->rowCount(), 1);

    setMessageBoxHook({}); // the real, modal box
    bool boxSeen = false;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget()) return;
        boxSeen = true;
        closer.stop();
        frame_->close();
    });
    closer.start();
    EXPECT_FALSE(view().openRow(0)); // returns once the box is closed, the view still whole
    EXPECT_TRUE(boxSeen);
    ASSERT_TRUE(waitFor([&] { return frame_->view() == nullptr; }));
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ViewTest, DamagedArchiveEndsStartUpWithTheMessage) {
    QFile bad(config_.filePath(QStringLiteral("ResStorage.dat")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("PK\x03\x04 not really an archive");
    bad.close();
    EXPECT_FALSE(start(bad.fileName()));
    EXPECT_EQ(frame_->view(), nullptr);
    EXPECT_EQ(kv::platform::mainViewWindow, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString::fromLatin1(kResourceDamagedText));
}

TEST_F(ViewTest, MissingLanguageFileEndsStartUpWithoutAWindow) {
    CKorvaViewerApp app;
    StartOptions options;
    options.instanceName =
        QStringLiteral("kv-test-lang-%1").arg(QCoreApplication::applicationPid());
    options.languageFile = config_.filePath(QStringLiteral("KorvaneViewerRes.dat"));
    EXPECT_EQ(app.initInstance(options), CKorvaViewerApp::Start::Failed);
    EXPECT_EQ(app.frame(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Load KorvaneViewerRes.dat fail!!"));
}

// Start options on the build's own language file and archive, under an instance name of this
// test process, without the loading dialog.
StartOptions builtStart(const char* name) {
    StartOptions options;
    options.instanceName = QStringLiteral("kv-test-%1-%2")
                               .arg(QLatin1String(name))
                               .arg(QCoreApplication::applicationPid());
    options.languageFile = binDir() + QStringLiteral("/KorvaneViewerRes.dat");
    options.view.archivePath = binDir() + QStringLiteral("/ResStorage.dat");
    options.view.showLoadingDialog = false;
    return options;
}

TEST_F(ViewTest, ApplicationStartsAndOpensItsCommandLineCard) {
    CKorvaViewerApp app;
    StartOptions options = builtStart("app");
    options.paths = {QFile::encodeName(cardDir())};
    ASSERT_EQ(app.initInstance(options), CKorvaViewerApp::Start::Running);
    ASSERT_NE(app.frame(), nullptr);
    EXPECT_TRUE(app.frame()->isVisible());
    EXPECT_TRUE(app.instance()->isListening());
    CChildView* v = app.frame()->view();
    // The card opens after the first paint and its first row starts.
    ASSERT_TRUE(waitFor([&] { return v->recordingLoaded(); }));
    EXPECT_EQ(ViewProbe::state(*v).currentRow, 0);
    EXPECT_GT(ViewProbe::state(*v).playlist->rowCount(), 0);
}

// "Open with" on a recording that lies on a card: the whole card is listed and that recording
// plays, its row selected. Another file of the card already listed plays without a new read;
// a recording in a folder that is no card joins the list alone (see the tests below).
TEST_F(ViewTest, SecondStartOnARecordingOfACardListsTheCardAndPlaysIt) {
    CKorvaViewerApp app;
    StartOptions options = builtStart("handover");
    ASSERT_EQ(app.initInstance(options), CKorvaViewerApp::Start::Running);
    CChildView* v = app.frame()->view();
    const ViewState& s = ViewProbe::state(*v);
    EXPECT_EQ(s.playlist->rowCount(), 0);

    // The card as a scan lists it, for comparison.
    kv::DataDirStruct whole;
    ASSERT_EQ(whole.scanCard(QFile::encodeName(cardDir()).toStdString()), 1);
    const int cardRows = int(whole.size());
    ASSERT_GE(cardRows, 3);

    // The later start runs on its own thread, as a second process would.
    auto handOver = [&](const char* relative) {
        const QByteArray file = QFile::encodeName(cardDir()) + relative;
        std::atomic<int> handed{-1};
        std::thread second([&] {
            SingleInstance later(options.instanceName);
            handed = later.handOver({file}, 5000) ? 1 : 0;
        });
        const std::u16string key = kv::catalogueKey(kv::fromFileName(file.toStdString()));
        const bool playing = waitFor([&] { return handed >= 0 && s.currentKey == key; });
        second.join();
        EXPECT_EQ(handed.load(), 1);
        return playing;
    };
    ASSERT_TRUE(handOver("/Event/2026_01_15_09h_40m_00s_F_even.mp4"));
    EXPECT_EQ(s.playlist->rowCount(), cardRows);
    EXPECT_EQ(s.modeFilter, kv::kAllModes);
    EXPECT_EQ(s.playlist->rowKey(s.currentRow), s.currentKey);
    EXPECT_EQ(s.playlist->selectedRows(), std::vector<int>{s.currentRow});
    EXPECT_TRUE(v->recordingLoaded());

    // A row taken out stays out: the card listed is not read again for another of its files
    // (here the rear file of another recording, which plays its recording).
    const char* rear = "/Blackbox/2026_01_15_09h_30m_00s_R_norm.mp4";
    const std::u16string rearKey =
        kv::catalogueKey(kv::fromFileName((QFile::encodeName(cardDir()) + rear).toStdString()));
    int other = 0;
    while (other == s.currentRow || s.playlist->rowKey(other) == rearKey)
        ++other;
    s.playlist->selectRow(other);
    const std::u16string removed = s.playlist->rowKey(other);
    v->deleteSelectedRows();
    ASSERT_EQ(s.playlist->rowCount(), cardRows - 1);
    ASSERT_TRUE(handOver(rear));
    EXPECT_EQ(s.playlist->rowCount(), cardRows - 1);
    EXPECT_NE(s.currentKey, removed);
    EXPECT_TRUE(boxes.empty());
}

// Copies the card's 09:30 recording, front and rear, into folder (bytes) under name, whose '%'
// stands for the channel letter; answers the front file's path.
std::string copyRecording(const std::string& folder, std::string name) {
    const std::string source =
        QFile::encodeName(cardDir()).toStdString() + "/Blackbox/2026_01_15_09h_30m_00s_%_norm.mp4";
    std::string front;
    for (const char channel : {'F', 'R'}) {
        std::string from = source, to = name;
        from[from.find('%')] = channel;
        to[to.find('%')] = channel;
        std::filesystem::copy_file(from, folder + "/" + to);
        if (channel == 'F') front = folder + "/" + to;
    }
    return front;
}

// A name the file system allows but that is not UTF-8: bytes 0xE9 and 0xFF.
constexpr const char* kNotUtf8Name = "2026\xE9"
                                     "01_15_09h_30m_00s_%_norm\xFF.mp4";

// A file named on the command line is taken by its bytes: one whose name is not UTF-8 is listed
// and plays, under a key that keeps those bytes.
TEST_F(ViewTest, ApplicationStartsOnAFileWhoseNameIsNotUtf8AndPlaysIt) {
    QTemporaryDir folder;
    const std::string file =
        copyRecording(QFile::encodeName(folder.path()).toStdString(), kNotUtf8Name);
    CKorvaViewerApp app;
    StartOptions options = builtStart("bytes");
    options.paths = {QByteArray::fromStdString(file)};
    ASSERT_EQ(app.initInstance(options), CKorvaViewerApp::Start::Running);
    CChildView* v = app.frame()->view();
    ASSERT_TRUE(waitFor([&] { return v->recordingLoaded(); }));
    EXPECT_EQ(ViewProbe::state(*v).playlist->rowCount(), 1);
    EXPECT_EQ(v->catalogue().path(ViewProbe::state(*v).currentKey, kv::kFrontChannel), file);
    EXPECT_TRUE(waitFor([&] { return kv::player::PlayerGetPosition(v->channelPlayer(0)) >= 0; }));
    EXPECT_TRUE(boxes.empty());
}

// The real program started again, in another working folder, on a relative path whose name is
// not UTF-8: it hands the path over as bytes, made absolute, and the running viewer plays it.
TEST_F(ViewTest, LaterStartHandsOverARelativeNameThatIsNotUtf8) {
    QTemporaryDir runtime, folder;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())); // private: made 0700
    const std::string file =
        copyRecording(QFile::encodeName(folder.path()).toStdString(), kNotUtf8Name);

    CKorvaViewerApp app;
    StartOptions options = builtStart("relative");
    options.instanceName.clear(); // the name every start of this user finds
    ASSERT_EQ(app.initInstance(options), CKorvaViewerApp::Start::Running);
    CChildView* v = app.frame()->view();

    // The name goes through the shell as octal escapes, so no text conversion touches it.
    std::string escaped;
    for (const unsigned char c : file.substr(file.rfind('/') + 1)) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        escaped += octal;
    }
    QProcess later;
    later.setWorkingDirectory(folder.path());
    later.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" \"$(printf '%1')\"").arg(QString::fromLatin1(escaped)),
                 binDir() + QStringLiteral("/korvane-viewer")});
    ASSERT_TRUE(waitFor([&] { return later.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor([&] { return v->recordingLoaded(); }));
    EXPECT_EQ(ViewProbe::state(*v).playlist->rowCount(), 1);
    EXPECT_EQ(v->catalogue().path(ViewProbe::state(*v).currentKey, kv::kFrontChannel), file);
    EXPECT_TRUE(boxes.empty());

    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ViewTest, OpenFolderPlayToggleAndStopMessages) {
    ASSERT_TRUE(start());
    openCard();
    EXPECT_EQ(state().modeFilter, kv::kAllModes);
    EXPECT_FALSE(view().recordingLoaded());

    openAndPlay(0);
    EXPECT_EQ(state().currentRow, 0);
    EXPECT_FALSE(state().currentKey.empty());
    EXPECT_FALSE(state().stopped);
    EXPECT_NE(view().channelPlayer(1), nullptr); // two channels: the rear is open too
    EXPECT_EQ(state().timers.interval(timer::Display), 500);
    EXPECT_TRUE(visible(ctl::Pause));
    EXPECT_FALSE(visible(ctl::Play));
    EXPECT_GT(ViewProbe::positionSliderMax(view()), 0);

    kv::platform::sendTogglePlay(&view());
    EXPECT_TRUE(state().stopped);
    EXPECT_TRUE(visible(ctl::Play));
    kv::platform::sendTogglePlay(&view());
    EXPECT_FALSE(state().stopped);

    kv::platform::sendStopPlayback(&view(), true);
    EXPECT_FALSE(view().recordingLoaded());
    EXPECT_EQ(state().currentRow, -1);
    EXPECT_TRUE(state().currentKey.empty());
    EXPECT_FALSE(state().timers.isActive(timer::Display));
    EXPECT_EQ(ViewProbe::speedValueText(view()), QStringLiteral("    ---"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], view().text(text::CannotPlay));

    // Without a recording the toggle does nothing.
    kv::platform::sendTogglePlay(&view());
    EXPECT_FALSE(view().recordingLoaded());
}

// A player's read error can be on its way when the user opens another row: it is for the
// recording that player played, and neither stops the new one nor tells of a fault. The current
// players' own read error still stops and is told once, though both channels post one.
TEST_F(ViewTest, ReadErrorOfThePreviousRecordingsPlayerLeavesTheNextRowPlaying) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    const std::uint64_t previous[2] = {kv::player::PlayerId(view().channelPlayer(0)),
                                       kv::player::PlayerId(view().channelPlayer(1))};
    ASSERT_TRUE(previous[0] != 0 && previous[1] != 0);
    openAndPlay(1);
    ASSERT_EQ(kv::platform::mainViewWindow, &view());
    for (const std::uint64_t id : previous) // as the player's read thread posts it
        ASSERT_TRUE(kv::platform::postStopPlayback(kv::platform::mainViewWindow, true, id));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty()) << QStringList(boxes.begin(), boxes.end()).join(" | ").toStdString();
    ASSERT_TRUE(view().recordingLoaded());
    EXPECT_EQ(state().currentRow, 1);
    EXPECT_FALSE(state().stopped);
    const double reached = kv::player::PlayerGetPosition(view().channelPlayer(0));
    EXPECT_TRUE(waitFor([&] {
        return kv::player::PlayerGetPosition(view().channelPlayer(0)) > reached;
    })) << "the next row does not play on";

    const std::uint64_t current[2] = {kv::player::PlayerId(view().channelPlayer(0)),
                                      kv::player::PlayerId(view().channelPlayer(1))};
    for (const std::uint64_t id : current)
        ASSERT_TRUE(kv::platform::postStopPlayback(kv::platform::mainViewWindow, true, id));
    EXPECT_TRUE(waitFor([&] { return !view().recordingLoaded(); }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(state().currentRow, -1);
    EXPECT_EQ(QStringList(boxes.begin(), boxes.end()).join(QStringLiteral(" | ")),
              view().text(text::CannotPlay));
}

TEST_F(ViewTest, SpeedAppliesOnlyWhilePlaying) {
    ASSERT_TRUE(start());
    view().setSpeed(0, true); // nothing loaded
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("1x"));
    EXPECT_EQ(state().speedCode, 1);

    openCard();
    openAndPlay(0);
    const std::tuple<int, const char*, int> cases[] = {
        {0, "1/4x", -4}, {1, "1/3x", -3}, {2, "1/2x", -2}, {3, "1x", 1},
        {4, "2x", 2},    {5, "3x", 3},    {6, "4x", 4},    {9, "4x", 4}};
    auto* speed = static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Speed));
    for (const auto& [pos, caption, code] : cases) {
        view().setSpeed(pos, true);
        EXPECT_EQ(ViewProbe::speedRateText(view()).toStdString(), caption) << pos;
        EXPECT_EQ(state().speedCode, code) << pos;
        EXPECT_EQ(speed->getPos(), std::min(pos, 6));
    }
    // The end of a slider drag applies, a drag in progress only shows.
    kv::platform::sendScroll(&view(), {kv::skin::scrollcode::ThumbTrack, speed->ControlId(), 1});
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("1/3x"));

    view().pause();
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("1x"));
    view().setSpeed(6, true); // paused: stays normal
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("1x"));
    EXPECT_EQ(state().speedCode, 1);
}

TEST_F(ViewTest, SpeedUnitSwitchesPictureAndNumber) {
    ASSERT_TRUE(start());
    view().showSpeed(10);
    EXPECT_EQ(ViewProbe::speedValueText(view()), QStringLiteral("    18"));
    view().applySpeedUnit(1);
    EXPECT_TRUE(visible(ctl::UnitMph));
    EXPECT_FALSE(visible(ctl::UnitKmh));
    view().showSpeed(10);
    EXPECT_EQ(ViewProbe::speedValueText(view()), QStringLiteral("    11"));
    view().applySpeedUnit(0);
    EXPECT_TRUE(visible(ctl::UnitKmh));
    EXPECT_FALSE(visible(ctl::UnitMph));
}

TEST_F(ViewTest, EnlargingAChannelFillsTheMonitorAndRestores) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    const QRect before = frame_->geometry();
    const QRect screen = frame_->screen()->geometry();

    // A double click on the rear window enlarges it.
    QTest::mouseDClick(&video(1), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(kv::player::enlargedChannel(), 1);
    EXPECT_TRUE(video(1).enlarged());
    EXPECT_EQ(frame_->geometry(), QRect(displayLeft, 0, screen.width(), screen.height()));
    EXPECT_EQ(displayWidth, screen.width());
    EXPECT_EQ(video(1).geometry(), QRect(QPoint(0, 0), frame_->size()));
    EXPECT_FALSE(video(0).isVisible());
    EXPECT_EQ(kv::player::PlayerGetDisplayOn(view().channelPlayer(0)), 0);
    EXPECT_EQ(state().savedFramePos, before);

    // Escape returns to the normal layout.
    QTest::keyRelease(&video(1), Qt::Key_Escape);
    EXPECT_EQ(kv::player::enlargedChannel(), -1);
    EXPECT_EQ(frame_->geometry(), before);
    EXPECT_TRUE(video(0).isVisible());
    EXPECT_EQ(kv::player::PlayerGetDisplayOn(view().channelPlayer(0)), 1);
    EXPECT_LT(video(1).width(), frame_->width() / 2 + 1);
}

// Nothing of the view's own controls draws over an enlarged channel, paused or playing: the
// screen under the speed-rate label (updated by the pause) shows the channel's picture. Run
// under Xvfb with QT_QPA_PLATFORM=xcb to look at the real screen.
TEST_F(ViewTest, NothingOfTheViewDrawsOverAnEnlargedPausedChannel) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    view().setEnlarged(true, 0);
    ASSERT_TRUE(waitFor([&] { return video(0).lastPicture().size() == video(0).size(); }));
    view().pause();
    for (int id : {ctl::SpeedRate, ctl::SpeedValue, ctl::Play, ctl::Position, ctl::BottomBar,
                   ctl::TitleStrip, ctl::Separator})
        EXPECT_FALSE(visible(id)) << id;
    QTest::qWait(300); // the pause's repaints reach the screen
    // The whole enlarged window on the screen is the channel's picture, the bottom band where
    // the speed boxes stand included.
    const QImage picture = video(0).lastPicture();
    ASSERT_EQ(picture.size(), frame_->size());
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_FALSE(screen.isNull());
    // Corners too: the frame is not rounded off while a channel fills the monitor.
    EXPECT_TRUE(frame_->mask().isEmpty());
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            differing += screen.pixel(x + frame_->x(), y + frame_->y()) != picture.pixel(x, y);
    EXPECT_EQ(differing, 0);
    view().setEnlarged(false, 0);
    for (int id : {ctl::SpeedRate, ctl::Play, ctl::BottomBar, ctl::TitleStrip, ctl::Separator})
        EXPECT_TRUE(visible(id)) << id;
    EXPECT_FALSE(frame_->mask().contains(QPoint(0, 0)));
}

TEST_F(ViewTest, DoubleClickOnAnEmptyWindowDoesNothing) {
    ASSERT_TRUE(start());
    const QRect before = frame_->geometry();
    QTest::mouseDClick(&video(0), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(video(0).enlarged());
    EXPECT_EQ(frame_->geometry(), before);
}

TEST_F(ViewTest, PreviousOnFirstAndNextOnLastDoNothing) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    view().previous();
    EXPECT_EQ(state().currentRow, 0);
    const int last = state().playlist->rowCount() - 1;
    ASSERT_TRUE(view().openRow(last)) << boxes.size();
    view().next();
    EXPECT_EQ(state().currentRow, last);
    view().previous();
    EXPECT_EQ(state().currentRow, last - 1);
}

// Previous and next go from the playing recording's row wherever a delete, a sort or a filter
// moved it, and from where it stood once it was deleted itself.
TEST_F(ViewTest, PreviousAndNextFollowThePlayingRowThroughDeleteSortAndFilter) {
    ASSERT_TRUE(start());
    openCard();
    PlaylistPanel* list = state().playlist;
    ASSERT_GE(list->rowCount(), 5);
    auto keyAt = [&](int r) { return list->rowKey(r); };
    auto deleteRow = [&](int r) {
        list->selectRow(r);
        view().deleteSelectedRows();
    };

    openAndPlay(2); // a row above it goes: it moves up one
    const std::u16string playing = keyAt(2), after = keyAt(3);
    deleteRow(0);
    EXPECT_EQ(state().currentRow, 1);
    view().next();
    EXPECT_EQ(state().currentKey, after);
    view().previous();
    EXPECT_EQ(state().currentKey, playing);

    // Newest first: the row after it is the one that was before it.
    const int row = state().currentRow;
    const std::u16string older = keyAt(row - 1);
    kv::platform::sendMessage(&view(), msg::HeaderClick);
    EXPECT_EQ(keyAt(state().currentRow), playing);
    view().next();
    EXPECT_EQ(state().currentKey, older);

    // One mode only: it keeps its place among the rows of its mode.
    const int mode = state().catalogue.entry(state().currentKey)->mode;
    const std::map<int, int> filterOf = {{kv::kModeNormal, cmd::FilterNormal},
                                         {kv::kModeEvent, cmd::FilterEvent},
                                         {kv::kModeParking, cmd::FilterParking},
                                         {kv::kModeMotion, cmd::FilterMotion}};
    view().onCommand(filterOf.at(mode));
    ASSERT_GE(state().currentRow, 0);
    EXPECT_EQ(keyAt(state().currentRow), older);
    view().onCommand(cmd::FilterAll);

    // The playing row itself goes: playback stops, next plays the row that followed it and
    // previous the row before it.
    openAndPlay(1);
    const std::u16string before = keyAt(0), next = keyAt(2);
    deleteRow(1);
    EXPECT_FALSE(view().recordingLoaded());
    view().next();
    EXPECT_EQ(state().currentKey, next);
    deleteRow(1);
    view().previous();
    EXPECT_EQ(state().currentKey, before);
}

TEST_F(ViewTest, TickSendsTheTrackOnceThePageIsReadyAndShowsSpeed) {
    ASSERT_TRUE(start());
    openCard();
    kv::platform::ManualClock clock;
    map.readyAnswers = {-1, -1}; // not ready at open, nor on the first tick
    openAndPlay(0);
    EXPECT_EQ(state().mapState, -1);
    ASSERT_TRUE(state().pendingPath.startsWith(QStringLiteral("[[")));
    // The recording starts with void fixes (position 0, 0): the line does not run there.
    EXPECT_FALSE(state().pendingPath.contains(QStringLiteral("[0.000000, 0.000000]")));
    EXPECT_FALSE(state().pendingMarkers.contains(QStringLiteral("\"lat\": \"0.000000\"")));

    clock.advance(500); // asks again: still not ready
    EXPECT_TRUE(map.tracks.empty());
    // The speed box does not wait for the map page (a display without the map engine has none).
    EXPECT_NE(ViewProbe::speedValueText(view()), QStringLiteral("    ---"));
    clock.advance(500); // ready now: asked, nothing sent yet
    EXPECT_TRUE(map.tracks.empty());
    EXPECT_EQ(state().mapState, 1);
    clock.advance(500); // sent on this tick, once
    ASSERT_EQ(map.tracks.size(), 1u);
    EXPECT_EQ(map.tracks[0].first, state().pendingPath);
    EXPECT_EQ(state().mapState, 0);
    // The marker follows valid fixes only; a void fix shows the notice instead.
    const auto track = state().catalogue.trackPoints(state().currentKey);
    for (int i = 0; i < 4; ++i) {
        const size_t markersBefore = map.markers.size();
        map.scripts.clear();
        clock.advance(500);
        ASSERT_LT(size_t(state().positionIndex), track.size());
        const kv::TrackPoint& p = track[size_t(state().positionIndex)];
        if (p.isValidFix()) {
            ASSERT_EQ(map.markers.size(), markersBefore + 1);
            EXPECT_EQ(map.markers.back(), std::make_pair(p.latitude, p.longitude));
            EXPECT_EQ(map.scripts.back(), QStringLiteral("javascript:ShowNotice(false);"));
        } else {
            EXPECT_EQ(map.markers.size(), markersBefore);
            EXPECT_EQ(map.scripts.back(), QStringLiteral("javascript:ShowNotice(true);"));
        }
        EXPECT_NE(ViewProbe::speedValueText(view()), QStringLiteral("    ---"));
    }
    EXPECT_EQ(map.tracks.size(), 1u);
}

TEST_F(ViewTest, EndOfRecordingShowsTheEndThenStartsTheNextRow) {
    ASSERT_TRUE(start());
    openCard();
    kv::platform::ManualClock clock;
    openAndPlay(0);
    ASSERT_TRUE(
        waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) < 0; }, 20000));
    clock.advance(500);
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), ViewProbe::positionSliderMax(view()));
    EXPECT_EQ(state().currentRow, 0);
    clock.advance(500);
    EXPECT_EQ(state().currentRow, 1);
    EXPECT_TRUE(view().recordingLoaded());
}

TEST_F(ViewTest, EndOfTheLastRowStopsWithoutStartingAnother) {
    ASSERT_TRUE(start());
    openCard();
    kv::platform::ManualClock clock;
    const int last = state().playlist->rowCount() - 1;
    openAndPlay(last);
    ASSERT_TRUE(
        waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) < 0; }, 20000));
    clock.advance(1000);
    EXPECT_FALSE(view().recordingLoaded());
    EXPECT_TRUE(state().stopped);
    EXPECT_EQ(state().currentRow, last); // kept, no wrap-around to the first row
    EXPECT_FALSE(state().timers.isActive(timer::Display));
}

TEST_F(ViewTest, GraphSeekMapsTenThousandthsToTheSlider) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    const int max = ViewProbe::positionSliderMax(view());
    kv::platform::sendGraphSeek(&view(), 10000);
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), max);
    EXPECT_EQ(state().refreshCounter, 3);
    kv::platform::sendGraphSeek(&view(), 5000);
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), max / 2);
    kv::platform::sendGraphSeek(&view(), 0);
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), 0);
}

TEST_F(ViewTest, OneChannelDisplayKeepsTheFrontAtSixteenByNine) {
    setPreference("NumberOfChannel", 1);
    setPreference("1ChannelDisplay", 1);
    ASSERT_TRUE(start());
    EXPECT_EQ(state().channelCount, 1);
    EXPECT_FALSE(visible(ctl::Separator));
    EXPECT_FALSE(video(1).isEnabled());

    const int lw = view().control(ctl::LeftEdge)->width();
    const int rw = view().control(ctl::RightEdge)->width();
    const int fy =
        video(0).y() -
        (video(0).height() < video(1).height() ? (video(1).height() - video(0).height()) / 2 : 0);
    // Very wide: bars left and right.
    frame_->resize(1900, 560);
    const int vh = video(1).height();
    EXPECT_EQ(video(0).width(), int(vh * 1.7777778));
    EXPECT_EQ(video(0).height(), vh);
    EXPECT_EQ(video(0).x(), lw + (1900 - lw - rw - video(0).width()) / 2);
    // Tall: bars above and below.
    frame_->resize(1000, 1000);
    const int aw = 1000 - lw - rw;
    EXPECT_EQ(video(0).width(), aw);
    EXPECT_EQ(video(0).height(), int(aw / 1.7777778));
    EXPECT_EQ(video(0).y(), video(1).y() + (video(1).height() - video(0).height()) / 2);
    (void)fy;

    openCard();
    ASSERT_TRUE(view().openRow(0));
    EXPECT_EQ(view().channelPlayer(1), nullptr); // the rear file is not opened
    EXPECT_TRUE(state().rearReference.isEmpty());
}

TEST_F(ViewTest, RubberBandKeepsTheMinimumAndEvenVideoSizes) {
    namespace hit = kv::skin::hit;
    ASSERT_TRUE(start());
    const QRect g = frame_->geometry();
    // Dragging the left edge past the right edge: zero width, widened by moving the left edge.
    const int cursorX = g.left() + g.width() + 60;
    view().rubberBandMove(hit::Left, QPoint(cursorX, g.center().y()));
    EXPECT_EQ(state().band.rect().width(), 0);
    EXPECT_EQ(state().band.rect().left(), cursorX);
    view().rubberBandRelease(hit::Left);
    EXPECT_EQ(frame_->x(), cursorX - state().minWidth);
    EXPECT_GE(frame_->width(), state().minWidth);
    EXPECT_LE(frame_->width(), state().minWidth + 3); // evened out on the right

    // A larger size from the bottom-right corner: equal even video widths, even height.
    for (int extra : {301, 302, 303, 304}) {
        const QRect now = frame_->geometry();
        view().rubberBandMove(hit::BottomRight,
                              now.topLeft() + QPoint(now.width() + extra, now.height() + extra));
        view().rubberBandRelease(hit::BottomRight);
        EXPECT_EQ(video(0).width(), video(1).width()) << extra;
        EXPECT_EQ(video(0).width() % 2, 0) << extra;
        EXPECT_EQ(video(0).height() % 2, 0) << extra;
        EXPECT_EQ(frame_->geometry().topLeft(), now.topLeft());
    }
}

TEST_F(ViewTest, DraggingTheRightEdgeLabelResizesTheFrame) {
    ASSERT_TRUE(start());
    QWidget* edge = view().control(ctl::RightEdge);
    const QRect before = frame_->geometry();
    const QPoint grip(edge->width() - 1, edge->height() / 2);
    QTest::mousePress(edge, Qt::LeftButton, {}, grip);
    QTest::mouseMove(edge, grip + QPoint(120, 0));
    EXPECT_FALSE(state().band.rect().isNull());
    QTest::mouseRelease(edge, Qt::LeftButton, {}, grip + QPoint(120, 0));
    EXPECT_EQ(frame_->x(), before.x());
    EXPECT_GE(frame_->width(), before.width() + 120);
    EXPECT_LE(frame_->width(), before.width() + 123);
    EXPECT_EQ(frame_->height(), before.height());
}

TEST_F(ViewTest, DragZoomsIntoTheOtherWindowAndAClickEndsIt) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    kv::player::VideoState* rear = view().channelPlayer(1);
    ASSERT_NE(rear, nullptr);

    // A drag of one pixel or less is a click: no zoom.
    QTest::mousePress(&video(0), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(video(0).dragging());
    QTest::mouseRelease(&video(0), Qt::LeftButton, {}, QPoint(51, 150));
    EXPECT_FALSE(video(0).dragging());
    EXPECT_EQ(kv::player::PlayerGetDisplayOn(rear), 1);

    QTest::mousePress(&video(0), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(&video(0), QPoint(160, 120));
    QTest::mouseRelease(&video(0), Qt::LeftButton, {}, QPoint(160, 120));
    EXPECT_EQ(kv::player::PlayerGetDisplayOn(rear), 0); // the rear window shows the zoom

    QTest::mousePress(&video(0), Qt::RightButton, {}, QPoint(60, 60));
    EXPECT_EQ(kv::player::PlayerGetDisplayOn(rear), 1);

    // A drag that ends outside the window ends the zoom too.
    QTest::mousePress(&video(0), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseRelease(&video(0), Qt::LeftButton, {}, QPoint(video(0).width() + 20, 120));
    EXPECT_EQ(kv::player::PlayerGetDisplayOn(rear), 1);
}

// Ending a zoom while paused gives the other window its own picture back at once, not when
// playback resumes.
TEST_F(ViewTest, ZoomEndedWhilePausedRepaintsTheOtherWindow) {
    ASSERT_TRUE(start());
    openCard();
    openAndPlay(0);
    ASSERT_NE(view().channelPlayer(1), nullptr);
    ASSERT_TRUE(waitFor([&] { return !video(1).lastPicture().isNull(); }));
    view().pause();
    QImage own;
    // Settled: a picture on its way at the pause has arrived.
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage now = video(1).lastPicture();
            const bool same = now == own;
            own = now;
            QTest::qWait(100);
            return same && video(1).lastPicture() == own;
        },
        5000));

    QTest::mousePress(&video(0), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(&video(0), QPoint(160, 120));
    QTest::mouseRelease(&video(0), Qt::LeftButton, {}, QPoint(160, 120));
    ASSERT_TRUE(waitFor([&] { return video(1).lastPicture() != own; }, 5000)) << "no zoom shown";

    QTest::mousePress(&video(0), Qt::RightButton, {}, QPoint(60, 60));
    EXPECT_TRUE(waitFor([&] { return video(1).lastPicture() == own; }, 3000));
}

// The pop-up menus take the skin's combo box colours, not the desktop's plain white ones.
TEST_F(ViewTest, PopUpMenusAreDrawnInTheSkinsColours) {
    ASSERT_TRUE(start());
    openCard();
    QImage shown;
    // Answers the menu once it is up: its picture, then closes it.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = menu->grab().toImage();
            menu->close();
        }
    });
    poll.start();
    kv::platform::postHeaderRightClick(&view(), QPoint(100, 100));
    ASSERT_TRUE(waitFor([&] { return !shown.isNull(); }, 5000)) << "no menu shown";
    poll.stop();

    const kv::skin::ResStorage* res = state().res.get();
    const QColor back = kv::skin::toQColor(res->GetComboNormalColour(1));
    ASSERT_NE(back, QColor(Qt::white));
    // A pixel inside the border, right of the items' text.
    EXPECT_EQ(QColor(shown.pixel(shown.width() - 4, shown.height() / 2)), back);
}

// A zoom into the window of a channel that has no recording must show, and must not stay
// behind once it ends.
TEST_F(ViewTest, ZoomIntoAnEmptyRearWindowShowsAndClears) {
    ASSERT_TRUE(start());
    openCard();
    int row = -1;
    for (int r = 0; r < state().playlist->rowCount() && row < 0; ++r)
        if (!state().catalogue.path(state().playlist->rowKey(r), kv::kRearChannel)) row = r;
    ASSERT_GE(row, 0) << "the sample card has a recording without its rear file";
    openAndPlay(row);
    ASSERT_EQ(view().channelPlayer(1), nullptr);
    EXPECT_TRUE(video(1).lastPicture().isNull());

    QTest::mousePress(&video(0), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseRelease(&video(0), Qt::LeftButton, {}, QPoint(200, 150));
    auto litPixels = [](const QImage& image) {
        int lit = 0;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                lit += qGray(image.pixel(x, y)) > 40;
        return lit;
    };
    EXPECT_TRUE(waitFor([&] { return litPixels(video(1).lastPicture()) > 10; }));
    EXPECT_GT(litPixels(video(1).grab().toImage()), 10); // painted, not left black

    QTest::mousePress(&video(0), Qt::RightButton, {}, QPoint(60, 60));
    EXPECT_TRUE(waitFor([&] { return video(1).lastPicture().isNull(); }, 2000));
}

TEST_F(ViewTest, FilterSortAndDeleteRows) {
    ASSERT_TRUE(start());
    openCard();
    const int all = state().playlist->rowCount();
    view().onCommand(cmd::FilterNormal);
    EXPECT_EQ(state().modeFilter, kv::kModeNormal);
    const int normal = state().playlist->rowCount();
    EXPECT_GT(normal, 0);
    EXPECT_LT(normal, all);
    view().onCommand(cmd::FilterAll);
    EXPECT_EQ(state().playlist->rowCount(), all);

    const std::u16string first = state().playlist->rowKey(0);
    kv::platform::sendMessage(&view(), msg::HeaderClick);
    EXPECT_FALSE(state().sortAscending);
    EXPECT_EQ(state().playlist->rowKey(all - 1), first);
    // A card opened again lists oldest first, and the next header click turns that round.
    openCard();
    EXPECT_TRUE(state().sortAscending);
    EXPECT_EQ(state().playlist->rowKey(0), first);
    kv::platform::sendMessage(&view(), msg::HeaderClick);
    EXPECT_EQ(state().playlist->rowKey(all - 1), first);

    // Deleting the playing row stops it and takes it out of the catalogue, not off the disk.
    openAndPlay(0);
    const auto path = state().catalogue.path(state().currentKey, kv::kFrontChannel);
    ASSERT_TRUE(path.has_value());
    state().playlist->selectRow(0);
    view().deleteSelectedRows();
    EXPECT_FALSE(view().recordingLoaded());
    EXPECT_EQ(state().playlist->rowCount(), all - 1);
    EXPECT_EQ(int(state().catalogue.size()), all - 1);
    EXPECT_TRUE(QFile::exists(QFile::decodeName(QByteArray::fromStdString(*path))));
}

// A card as users bring them: a folder where the settings file should be, a FIFO named like a
// recording and names that are not UTF-8. It opens, lists the playable recording and plays it,
// front and rear, by the names' own bytes.
TEST_F(ViewTest, CardWithOddItemsAndNamesThatAreNotUtf8Plays) {
    ASSERT_TRUE(start());
    QTemporaryDir card;
    const std::string root = QFile::encodeName(card.path()).toStdString();
    std::filesystem::create_directories(root + "/Event");
    std::filesystem::create_directories(root + "/default_r4.ini");
    const std::string box = root + "/Blackbox/";
    std::filesystem::create_directories(box);
    copyRecording(root + "/Blackbox", kNotUtf8Name);
    ASSERT_EQ(::mkfifo((box + "2026_01_15_09h_31m_00s_F_norm.mp4").c_str(), 0600), 0);

    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), card.path()), 1);
    ASSERT_EQ(state().playlist->rowCount(), 1);
    openAndPlay(0);
    EXPECT_TRUE(view().catalogue().path(state().currentKey, kv::kRearChannel).has_value());
    if (view().channelPlayer(1)) {
        EXPECT_TRUE(
            waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(1)) >= 0; }));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewTest, RecordingsThatCannotPlayGiveTheirMessages) {
    ASSERT_TRUE(start());
    QTemporaryDir folder;
    const QString name = QStringLiteral("2026_01_15_09h_30m_00s_%1_norm.mp4");
    // A recording whose front file is gone.
    ASSERT_TRUE(QFile::copy(cardDir() + QStringLiteral("/Blackbox/") + name.arg('F'),
                            folder.filePath(name.arg('F'))));
    // One that is not a recording inside, under a recording's name.
    const QString junk = QStringLiteral("2026_01_15_10h_00m_00s_F_norm.mp4");
    QFile f(folder.filePath(junk));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    const QString path = folder.path();
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), path), 1);
    ASSERT_EQ(state().playlist->rowCount(), 2);

    ASSERT_TRUE(QFile::remove(folder.filePath(name.arg('F'))));
    EXPECT_FALSE(view().openRow(0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back(), view().text(text::FrontMissing));

    // Without the repair worker no repair is offered.
    view().setRepairStarter({});
    boxes.clear();
    EXPECT_FALSE(view().openRow(1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], view().text(text::CannotPlay));
    EXPECT_EQ(state().currentRow, -1);

    // With it, yes starts it; a worker that cannot start is reported.
    std::vector<std::u16string> repaired;
    view().setRepairStarter([&](const std::u16string& key) {
        repaired.push_back(key);
        return false;
    });
    answer = kAnswerYes;
    boxes.clear();
    EXPECT_FALSE(view().openRow(1));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1], view().text(text::AskRepair));
    EXPECT_EQ(boxes[2], QString::fromLatin1(kRepairThreadErrorText));
    ASSERT_EQ(repaired.size(), 1u);
    EXPECT_EQ(repaired[0], state().playlist->rowKey(1));
    EXPECT_FALSE(view().recordingLoaded());
}

// Faults under the playing recording, in the whole viewer. Each ends cleanly: where the data
// ends or turns to junk, the recording plays to its end and the next row starts; where reads
// fail (a bad stretch of the card, the card pulled out) the user is told once that it cannot be
// played, and the next row plays.
enum class PlayingFault {
    TruncateRear,    // the rear cut to half while it plays
    RemoveBoth,      // both files unlinked while they play
    ZeroRear,        // the rear's second half overwritten with zeros while it plays
    DamagedFront,    // junk in the middle of the front's media data from the start
    BadStretch,      // reads of the middle third of the front fail with EIO
    CardPulledOut,   // every read fails with ENODEV, then the drive watcher reports the removal
    MediaUnreadable, // once the front's index is read, every read of its media data fails
};

// A front file that became unreadable after it played once (its metadata is still in the
// catalogue) is told as a recording that cannot be played, not opened black and silent; the
// speed box no longer shows the last recording's speed, and no repair is offered for a file the
// repair could not read either.
TEST_F(ViewTest, AFrontFileThatBecameUnreadableIsToldAndClearsTheSpeed) {
    ASSERT_TRUE(start());
    QTemporaryDir folder;
    const QString name = QStringLiteral("2026_01_15_09h_30m_00s_%1_norm.mp4");
    for (QChar side : {QLatin1Char('F'), QLatin1Char('R')})
        ASSERT_TRUE(QFile::copy(cardDir() + QStringLiteral("/Blackbox/") + name.arg(side),
                                folder.filePath(name.arg(side))));
    const QString front = folder.filePath(name.arg('F'));
    const QByteArray frontBytes = QFile::encodeName(front);
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), folder.path()), 1);
    ASSERT_EQ(state().playlist->rowCount(), 1);
    std::vector<std::u16string> repaired;
    view().setRepairStarter([&](const std::u16string& key) {
        repaired.push_back(key);
        return true;
    });
    answer = kAnswerYes;
    auto speedBox = [&] {
        return static_cast<kv::skin::CStaticEx*>(view().control(ctl::SpeedValue))->Text();
    };

    struct Case {
        const char* what;
        std::function<bool()> spoil; // false: the shape cannot be made here
    } cases[] = {
        {"mode 000", [&] { return ::geteuid() != 0 && ::chmod(frontBytes.constData(), 0) == 0; }},
        {"a folder in its place", [&] { return QFile::remove(front) && QDir().mkdir(front); }},
        {"a FIFO in its place",
         [&] { return QFile::remove(front) && ::mkfifo(frontBytes.constData(), 0600) == 0; }},
    };
    const QByteArray original = [&] {
        QFile f(front);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(original.isEmpty());
    for (const Case& c : cases) {
        openAndPlay(0);
        view().displayTick();
        ASSERT_NE(speedBox(), QStringLiteral("    ---")) << c.what;
        if (!c.spoil()) continue; // root reads every file whatever its mode
        boxes.clear();
        EXPECT_FALSE(view().openRow(0)) << c.what;
        EXPECT_EQ(boxes, std::vector<QString>{view().text(text::CannotPlay)}) << c.what;
        EXPECT_TRUE(repaired.empty()) << c.what;
        EXPECT_FALSE(view().recordingLoaded()) << c.what;
        EXPECT_EQ(state().currentRow, -1) << c.what;
        EXPECT_EQ(speedBox(), QStringLiteral("    ---")) << c.what;

        // The file as it was, for the next shape.
        ::chmod(frontBytes.constData(), 0644);
        QDir().rmdir(front);
        QFile::remove(front);
        QFile f(front);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(original) == original.size());
    }
}

struct PlayingFaultCase {
    const char* label;
    PlayingFault fault;
    bool told; // the cannot-play message, else the end of the recording
};

void PrintTo(const PlayingFaultCase& c, std::ostream* out) {
    *out << c.label;
}

class PlayingFaults : public ViewTest, public testing::WithParamInterface<PlayingFaultCase> {
protected:
    void TearDown() override {
        kv::player::PlayerSetReadFault({});
        ViewTest::TearDown();
    }
};

TEST_P(PlayingFaults, EndCleanlyAndTheNextRowPlays) {
    const PlayingFaultCase& c = GetParam();
    ASSERT_TRUE(start());
    QTemporaryDir folder;
    for (const char* minute : {"30", "31"})
        for (const char channel : {'F', 'R'}) {
            const QString name =
                QStringLiteral("2026_01_15_09h_%1m_00s_%2_norm.mp4").arg(minute).arg(channel);
            ASSERT_TRUE(QFile::copy(cardDir() + QStringLiteral("/Blackbox/") + name,
                                    folder.filePath(name)));
        }
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), folder.path()), 1);
    ASSERT_EQ(state().playlist->rowCount(), 2);
    const std::u16string key = state().playlist->rowKey(0);
    const std::string frontPath = view().catalogue().path(key, kv::kFrontChannel).value_or("");
    const std::string rearPath = view().catalogue().path(key, kv::kRearChannel).value_or("");
    ASSERT_FALSE(frontPath.empty() || rearPath.empty());

    if (c.fault == PlayingFault::DamagedFront) {
        const std::string damaged = frontPath + ".damaged";
        ASSERT_EQ(std::system((binDir().toStdString() + "/korvane-sample-recording --broken " +
                               "damaged --seconds 4 " + damaged + " > /dev/null")
                                  .c_str()),
                  0);
        std::filesystem::rename(damaged, frontPath);
    }
    const auto frontSize = std::int64_t(std::filesystem::file_size(frontPath));
    std::atomic<bool> pulled{false};
    std::atomic<int> failedReads{0};
    std::atomic<bool> indexRead{false};
    kv::player::PlayerSetReadFault([&](const std::string& path, std::int64_t offset) {
        int error = 0;
        if (c.fault == PlayingFault::BadStretch && path == frontPath && offset >= frontSize / 3 &&
            offset < frontSize * 2 / 3)
            error = EIO;
        if (c.fault == PlayingFault::CardPulledOut && pulled) error = ENODEV;
        if (c.fault == PlayingFault::MediaUnreadable && path == frontPath) {
            if (offset > frontSize / 2)
                indexRead = true; // the index lies behind the media data
            else if (indexRead)
                error = EIO;
        }
        if (error) ++failedReads;
        return error;
    });

    kv::platform::ManualClock clock;
    ASSERT_TRUE(view().openRow(0));
    switch (c.fault) {
    case PlayingFault::TruncateRear:
        std::filesystem::resize_file(rearPath, std::filesystem::file_size(rearPath) / 2);
        break;
    case PlayingFault::RemoveBoth:
        std::filesystem::remove(frontPath);
        std::filesystem::remove(rearPath);
        break;
    case PlayingFault::ZeroRear: {
        // Cut, then grown back: the second half reads as zeros.
        const auto size = std::filesystem::file_size(rearPath);
        std::filesystem::resize_file(rearPath, size / 2);
        std::filesystem::resize_file(rearPath, size);
        break;
    }
    case PlayingFault::CardPulledOut: {
        // The reads fail first; the watcher's report comes while their error is still on its
        // way to the main view.
        ASSERT_TRUE(
            waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(1)) > 0; }));
        pulled = true;
        QElapsedTimer waited;
        waited.start();
        while (failedReads == 0 && waited.elapsed() < 20000)
            std::this_thread::yield();
        ASSERT_GT(failedReads.load(), 0) << "no read met the pulled card";
        kv::platform::sendVolumeRemoved(&view(), folder.path());
        break;
    }
    case PlayingFault::DamagedFront:
    case PlayingFault::BadStretch:
    case PlayingFault::MediaUnreadable:
        break;
    }

    if (c.told) {
        ASSERT_TRUE(waitFor([&] { return !view().recordingLoaded(); }, 20000))
            << "still playing after the reads failed";
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(); // whatever else the players posted
        EXPECT_EQ(QStringList(boxes.begin(), boxes.end()).join(QStringLiteral(" | ")),
                  view().text(text::CannotPlay));
        kv::player::PlayerSetReadFault({}); // the card is back
        ASSERT_TRUE(view().openRow(1));
    } else {
        ASSERT_TRUE(waitFor(
            [&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) < 0; }, 30000))
            << "the recording did not end";
        clock.advance(1000);
        EXPECT_EQ(state().currentRow, 1) << "the next row did not start";
        EXPECT_TRUE(boxes.empty())
            << QStringList(boxes.begin(), boxes.end()).join(" | ").toStdString();
    }
    ASSERT_TRUE(view().recordingLoaded());
    EXPECT_TRUE(waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) > 0; }))
        << "the next row does not play";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlayingFaults,
    testing::Values(PlayingFaultCase{"RearTruncated", PlayingFault::TruncateRear, false},
                    PlayingFaultCase{"BothRemoved", PlayingFault::RemoveBoth, false},
                    PlayingFaultCase{"RearOverwrittenWithZeros", PlayingFault::ZeroRear, false},
                    PlayingFaultCase{"FrontDamagedHalfWay", PlayingFault::DamagedFront, false},
                    PlayingFaultCase{"BadStretchInTheFront", PlayingFault::BadStretch, true},
                    PlayingFaultCase{"CardPulledOut", PlayingFault::CardPulledOut, true},
                    PlayingFaultCase{"MediaUnreadable", PlayingFault::MediaUnreadable, true}),
    [](const testing::TestParamInfo<PlayingFaultCase>& row) {
        return std::string(row.param.label);
    });

TEST_F(ViewTest, VerifyCommandReportsTheIntegrityOfTheContextRow) {
    ASSERT_TRUE(start());
    openCard();
    view().onCommand(cmd::Verify); // no context row: nothing
    EXPECT_TRUE(boxes.empty());
    view().setContextRow(0);
    view().onCommand(cmd::Verify);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], view().text(text::Intact)); // row 0 is the card's signed 09:30 recording
    view().setContextRow(999);
    view().onCommand(cmd::Verify);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], view().text(text::CannotPlay));
}

} // namespace

// The viewer must stay killable: once start-up has run the player (and with it the sound
// library), SIGTERM and SIGINT still end the process instead of landing in an unread queue.
TEST_F(ViewTest, StartedViewerStillEndsOnTerminationSignals) {
    ASSERT_TRUE(start());
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}

TEST_F(ViewTest, SettingsButtonShowsThePanelOnTheCurrentSettingsFile) {
    ASSERT_TRUE(start());
    QWidget* panel = state().settingsPanel->window();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    auto* settings = dynamic_cast<kv::settings::OptDlg*>(panel);
    ASSERT_NE(settings, nullptr);

    // A settings file opened directly reaches the panel through message 0x2714.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("default_r4.ini"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Time zone=3\r\nPIP Mode=1\r\n");
    }
    ASSERT_EQ(kv::platform::sendOpenFile(&view(), file), 0); // not a recording
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->values()[kv::TimeZone], 3);

    settings->onCommand(22004); // another page first
    view().onCommand(ctl::Settings);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(settings->currentPage(), 0);
    EXPECT_EQ(static_cast<kv::skin::CStaticEx*>(settings->control(1014))->Text(), file);
    // A picture of the whole screen for a person to look at (run under Xvfb to see windows).
    if (const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            shots + QStringLiteral("/viewer-settings.png"));
    }

    // Opening a card shows the card's own settings file.
    openCard();
    EXPECT_EQ(static_cast<kv::skin::CStaticEx*>(settings->control(1014))->Text(),
              cardDir() + QStringLiteral("/default_r4.ini"));

    // Save and close hands the channel preferences to the view (the card is not written: the
    // panel saves to the file opened directly again).
    ASSERT_EQ(kv::platform::sendOpenFile(&view(), file), 0);
    settings->onCommand(22087); // one channel
    settings->onCommand(22007);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(state().channelCount, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewTest, ThePasswordCheckPreferenceAsksAtStartUpAndOffersTheButton) {
    setPreference("PasswordCheck", 1);
    ASSERT_TRUE(start());
    EXPECT_TRUE(visible(ctl::Password));
    auto dialog = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<kv::settings::PasswordDlg*>(w); d && d->isVisible())
                return d;
        return static_cast<kv::settings::PasswordDlg*>(nullptr);
    };
    kv::settings::PasswordDlg* first = dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mode(), kv::settings::PasswordDlg::Set); // nothing stored yet
    EXPECT_FALSE(frame_->isEnabled());
    first->edit(kv::settings::pwctl::Password)->setText(QStringLiteral("pw"));
    first->edit(kv::settings::pwctl::Confirm)->setText(QStringLiteral("pw"));
    first->edit(kv::settings::pwctl::Vehicle)->setText(QStringLiteral("12GA3456"));
    first->accept();
    EXPECT_TRUE(frame_->isEnabled());

    view().onCommand(ctl::Password);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->mode(), kv::settings::PasswordDlg::ChangeVerify);
    dialog()->reject();
    EXPECT_TRUE(frame_->isEnabled());
}

// With the password check on, a card on the command line and one handed over by a later start
// wait for the password: while the prompt is up nothing is listed, no picture is drawn and no
// player runs. The right password opens them; five wrong ones end the program having shown
// nothing.
TEST_F(ViewTest, NothingOpensBehindTheStartUpPasswordPrompt) {
    setPreference("PasswordCheck", 1);
    auto prompt = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<kv::settings::PasswordDlg*>(w); d && d->isVisible())
                return d;
        return static_cast<kv::settings::PasswordDlg*>(nullptr);
    };
    // Served once the start's own queued open has run.
    auto serveTheStart = [] {
        bool served = false;
        QTimer::singleShot(0, [&] { served = true; });
        return waitFor([&] { return served; });
    };
    auto nothingShown = [&](CChildView& v, const char* when) {
        const ViewState& s = ViewProbe::state(v);
        EXPECT_EQ(s.playlist->rowCount(), 0) << when;
        EXPECT_FALSE(v.recordingLoaded()) << when;
        EXPECT_EQ(v.channelPlayer(0), nullptr) << when;
        for (int c : {0, 1})
            EXPECT_TRUE(v.videoWindow(c)->lastPicture().isNull()) << when << " channel " << c;
    };

    {
        CKorvaViewerApp app;
        StartOptions options = builtStart("locked");
        options.paths = {QFile::encodeName(cardDir())};
        ASSERT_EQ(app.initInstance(options), CKorvaViewerApp::Start::Running);
        CChildView& v = *app.frame()->view();
        ASSERT_TRUE(serveTheStart());
        kv::settings::PasswordDlg* dialog = prompt();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->mode(), kv::settings::PasswordDlg::Set);
        EXPECT_TRUE(v.locked());
        nothingShown(v, "prompt up");
        // On the window as it shows, both video windows are one plain colour: no picture.
        const QImage window = app.frame()->grab().toImage();
        ASSERT_FALSE(window.isNull());
        for (int c : {0, 1}) {
            const QRect r = v.videoWindow(c)->geometry();
            int differing = 0;
            for (int y = r.top(); y <= r.bottom(); y += 4)
                for (int x = r.left(); x <= r.right(); x += 4)
                    differing += window.pixel(x, y) != window.pixel(r.topLeft());
            EXPECT_EQ(differing, 0) << "channel " << c;
        }

        // The viewer's keys do nothing either, even with the focus on the prompt's buttons
        // rather than in its text field: no open dialog comes up over the prompt.
        auto* button = dialog->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        QApplication::setActiveWindow(dialog);
        button->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), button);
        for (const QKeyCombination key :
             {QKeyCombination(Qt::ControlModifier, Qt::Key_O),
              QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_O)}) {
            bool asked = false;
            // Runs in the loop of a dialog the key would open, and closes it.
            QTimer::singleShot(0, [&] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    asked = true;
                    box->close();
                }
            });
            QTest::keyClick(button, key.key(), key.keyboardModifiers());
            ASSERT_TRUE(serveTheStart());
            EXPECT_FALSE(asked) << QKeySequence(key).toString().toStdString();
        }

        // A later start's paths wait as well.
        std::atomic<int> handed{-1};
        std::thread second([&] {
            SingleInstance later(options.instanceName);
            handed = later.handOver({QFile::encodeName(cardDir()) +
                                     "/Event/2026_01_15_09h_40m_00s_F_even.mp4"},
                                    5000)
                         ? 1
                         : 0;
        });
        EXPECT_TRUE(waitFor([&] { return handed >= 0; }));
        second.join();
        EXPECT_EQ(handed.load(), 1);
        ASSERT_TRUE(serveTheStart());
        nothingShown(v, "after a hand-over");

        dialog->edit(kv::settings::pwctl::Password)->setText(QStringLiteral("right"));
        dialog->edit(kv::settings::pwctl::Confirm)->setText(QStringLiteral("right"));
        dialog->edit(kv::settings::pwctl::Vehicle)->setText(QStringLiteral("12GA3456"));
        dialog->accept();
        EXPECT_FALSE(v.locked());
        ASSERT_TRUE(waitFor([&] { return v.recordingLoaded(); }));
        EXPECT_GT(ViewProbe::state(v).playlist->rowCount(), 0);
        // The handed-over recording was the last asked for, so it is the one playing.
        EXPECT_EQ(ViewProbe::state(v).currentKey,
                  kv::catalogueKey(kv::fromFileName(
                      (QFile::encodeName(cardDir()) + "/Event/2026_01_15_09h_40m_00s_F_even.mp4")
                          .toStdString())));
    }

    CKorvaViewerApp app;
    StartOptions options = builtStart("wrong");
    options.paths = {QFile::encodeName(cardDir())};
    ASSERT_EQ(app.initInstance(options), CKorvaViewerApp::Start::Running);
    CChildView& v = *app.frame()->view();
    ASSERT_TRUE(serveTheStart());
    kv::settings::PasswordDlg* dialog = prompt();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->mode(), kv::settings::PasswordDlg::Enter);
    for (int i = 1; i <= kv::settings::kPasswordAttempts; ++i) {
        if (i == kv::settings::kPasswordAttempts) nothingShown(v, "after four wrong passwords");
        dialog->edit(kv::settings::pwctl::Password)->setText(QStringLiteral("wrong"));
        dialog->accept();
    }
    // The fifth ends the program: the frame closes and lets its view go.
    EXPECT_TRUE(waitFor([&] { return !app.frame()->isVisible() && !app.frame()->view(); }));
}

// The rear offset is the preference's leading number, read each time a pair opens.
TEST_F(ViewTest, OpeningAPairTakesTheRearOffsetPreference) {
    kv::platform::RegistryKey().writeString("RearCamSync", "-0.3");
    ASSERT_TRUE(start());
    openCard();
    ASSERT_TRUE(view().openRow(0));
    EXPECT_DOUBLE_EQ(kv::player::RearSyncOffset.load(), -0.3);
    kv::platform::RegistryKey().writeString("RearCamSync", " 1.5s");
    ASSERT_TRUE(view().openRow(1));
    EXPECT_DOUBLE_EQ(kv::player::RearSyncOffset.load(), 1.5);
}
