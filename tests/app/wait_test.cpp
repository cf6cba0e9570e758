// Long work in the viewer: the card scan and the signature check run off the GUI thread, show
// their progress once the work is big enough, and can be cancelled with nothing lost.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/msgbox.h"
#include "app/repairwaitdlg.h"
#include "view_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace kv::app;
using kvtest::cardDir;
using kvtest::WaitWatcher;

class WaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBoxHook([this](const QString& t, MessageKind) {
            boxes.push_back(t);
            return kAnswerOk;
        });
        ViewOptions options;
        options.scanProgressFiles = 100;
        options.verifyProgressBytes = 1;
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")), options);
        ASSERT_NE(frame_, nullptr) << "the viewer does not start from the built archive";
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    std::vector<std::u16string> rowKeys() {
        std::vector<std::u16string> keys;
        for (int r = 0; r < state().playlist->rowCount(); ++r)
            keys.push_back(state().playlist->rowKey(r));
        return keys;
    }

    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<QString> boxes;
};

// A card of 300 recordings' names (the scan asks only whether they are readable).
void makeBigCard(const QString& root) {
    for (const char* folder : {"Blackbox", "Event"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
    for (int i = 0; i < 300; ++i) {
        const bool event = i % 6 == 0;
        const QString name =
            QStringLiteral("%1/%2/2026_02_%3_%4h_%5m_00s_F_%6.mp4")
                .arg(root, event ? QStringLiteral("Event") : QStringLiteral("Blackbox"))
                .arg(1 + i / 24, 2, 10, QLatin1Char('0'))
                .arg(i % 24, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0'))
                .arg(event ? QStringLiteral("even") : QStringLiteral("norm"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    }
}

TEST_F(WaitTest, BigCardScanShowsProgressAndCancelKeepsTheList) {
    QTemporaryDir big;
    ASSERT_NO_FATAL_FAILURE(makeBigCard(big.path()));
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
    const std::vector<std::u16string> before = rowKeys();
    ASSERT_GE(before.size(), 3u);
    ASSERT_TRUE(view().openRow(0));
    const std::u16string playing = state().currentKey;

    {
        // Cancelled: the list and the recording being watched stay, and the user is told.
        WaitWatcher watch;
        watch.cancel = true;
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), big.path()), 1);
        EXPECT_EQ(watch.shown, 1);
        EXPECT_EQ(watch.text, view().text(text::CardLoading));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], view().text(text::CardScanCancelled));
        EXPECT_EQ(rowKeys(), before);
        EXPECT_EQ(state().catalogue.size(), before.size());
        EXPECT_TRUE(view().recordingLoaded());
        EXPECT_EQ(state().currentKey, playing);
    }
    {
        // Run to its end: every percent shown in order, then the card's rows.
        WaitWatcher watch;
        boxes.clear();
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), big.path()), 1);
        EXPECT_EQ(watch.shown, 1);
        ASSERT_FALSE(watch.values.empty());
        EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
        EXPECT_EQ(watch.values.back(), 100);
        EXPECT_GT(watch.values.size(), 50u);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(state().playlist->rowCount(), 300);
        EXPECT_FALSE(view().recordingLoaded()); // the new list stopped the old recording
    }
    {
        // The application quitting meanwhile ends the wait without a word (the scan is dropped
        // unless its end had come first).
        WaitWatcher watch;
        watch.quit = true;
        boxes.clear();
        kv::platform::sendOpenFolder(&view(), big.path());
        EXPECT_EQ(watch.shown, 1);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(state().playlist->rowCount(), 300);
        // The quit is spent by an application loop of its own, so the loops that follow run.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    {
        // Below the threshold no dialog shows.
        WaitWatcher watch;
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
        EXPECT_EQ(watch.shown, 0);
        EXPECT_EQ(rowKeys(), before);
    }
}

TEST_F(WaitTest, VerifyShowsProgressAndCancelSaysSoWithoutAVerdict) {
    ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
    view().setContextRow(0); // the card's signed 09:30 recording
    {
        WaitWatcher watch;
        view().onCommand(cmd::Verify);
        EXPECT_EQ(watch.shown, 1);
        EXPECT_EQ(watch.text, view().text(text::Verifying));
        ASSERT_FALSE(watch.values.empty());
        EXPECT_EQ(watch.values.back(), 100);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], view().text(text::Intact));
    }
    {
        WaitWatcher watch;
        watch.cancel = true;
        boxes.clear();
        view().onCommand(cmd::Verify);
        EXPECT_EQ(watch.shown, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], view().text(text::VerifyCancelled));
    }
    view().setContextRow(-1);
}

} // namespace
