// A trip played on within the same players: the view makes each next recording current as its
// first picture shows (key, row, slider, route, clock, speed), a recording without a rear plays
// the front alone and the rear comes back at the next, and seeks and a changed list keep to the
// trip.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playlistdlg.h"
#include "platform/messages.h"
#include "platform/timers.h"
#include "player/player.h"
#include "player/videostate.h"
#include "tools/framecode/framecode.h"
#include "view_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kv::app;
using kv::player::PlayerInputsShown;
using kvtest::waitFor;

// Four recordings of 3 s back to back, the third without its rear file: one trip. At 2x each
// lasts longer than a display tick by far, so the test's ticks see every join.
const kvtest::CardRecording kMoments[] = {{"2026_01_15_09h_30m_00s", true},
                                          {"2026_01_15_09h_30m_03s", true},
                                          {"2026_01_15_09h_30m_06s", false},
                                          {"2026_01_15_09h_30m_09s", true}};
constexpr int kSeconds = 3;

constexpr int kSpeed2x = 4; // the speed slider's place of 2x

class PlayOnViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid() && config_.isValid());
        const QString root = dir_.filePath(QStringLiteral("card"));
        ASSERT_TRUE(kvtest::makeCard(root, kMoments, {.seconds = kSeconds}));
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_TRUE(frame_);
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), root), 1);
        ASSERT_EQ(state().playlist->rowCount(), 4);
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    std::u16string key(int moment) {
        for (int r = 0; r < state().playlist->rowCount(); ++r)
            if (QString::fromStdU16String(state().playlist->rowKey(r))
                    .startsWith(QLatin1String(kMoments[moment].time)))
                return state().playlist->rowKey(r);
        return {};
    }
    int row(int moment) {
        for (int r = 0; r < state().playlist->rowCount(); ++r)
            if (state().playlist->rowKey(r) == key(moment)) return r;
        return -1;
    }
    std::deque<std::u16string> keys(int from, int to) {
        std::deque<std::u16string> out;
        for (int m = from; m < to; ++m)
            out.push_back(key(m));
        return out;
    }
    // The frame code the channel's window shows; -1 none (no picture, or black).
    int shownCode(int channel) {
        const QImage picture =
            view().videoWindow(channel)->lastPicture().convertToFormat(QImage::Format_ARGB32);
        if (picture.isNull()) return -1;
        return kv::framecode::decodeFrameIndex(picture.constBits(), picture.width(),
                                               picture.height(), int(picture.bytesPerLine()));
    }
    // Waits for the front to show the inputs-th recording played on to, then ticks the view.
    testing::AssertionResult playOnTo(kv::platform::ManualClock& clock, int inputs) {
        kv::player::VideoState* front = view().channelPlayer(0);
        if (!waitFor([&] { return PlayerInputsShown(front) >= inputs; }, 30000))
            return testing::AssertionFailure()
                   << "the front did not play on to recording " << inputs << ": "
                   << PlayerInputsShown(front) << " shown, at "
                   << kv::player::PlayerGetPosition(front);
        clock.advance(timer::kDisplayIntervalMs);
        return testing::AssertionSuccess();
    }
    // What the view shows is the recording of moment m: key, marked row, slider, stretch.
    void expectCurrent(int m) {
        SCOPED_TRACE(kMoments[m].time);
        EXPECT_EQ(state().currentKey, key(m));
        EXPECT_EQ(state().currentRow, row(m));
        EXPECT_EQ(state().playlistDlg->markedRow(), row(m));
        EXPECT_EQ(ViewProbe::positionSliderMax(view()),
                  state().catalogue.frameCount(key(m), kv::kFrontChannel));
        EXPECT_EQ(state().routeStretch, m);
        EXPECT_DOUBLE_EQ(state().tripOffset, double(kSeconds * m));
        EXPECT_EQ(state().nameStart.time().second(), kSeconds * m);
        EXPECT_EQ(state().playOn.queued, keys(m + 1, 4)) << "the rest of the trip queued";
    }

    QTemporaryDir dir_, config_;
    std::unique_ptr<CMainFrame> frame_;
};

// The whole trip at 2x in the same front player: each next recording becomes current as it
// shows, the speed goes on; the rear switches with it, goes when the third recording has none
// (its window empty) and comes back, placed, for the fourth.
TEST_F(PlayOnViewTest, TheTripPlaysOnAcrossItsJoinsInTheSamePlayers) {
    kv::platform::ManualClock clock;
    ASSERT_TRUE(view().openRow(row(0)));
    view().setSpeed(kSpeed2x, true);
    kv::player::VideoState* front = view().channelPlayer(0);
    kv::player::VideoState* rear = view().channelPlayer(1);
    ASSERT_TRUE(front && rear);
    expectCurrent(0);
    EXPECT_EQ(state().playOn.rearKeys, keys(0, 2)) << "the rears up to the one missing";

    ASSERT_TRUE(playOnTo(clock, 1));
    expectCurrent(1);
    EXPECT_EQ(view().channelPlayer(0), front);
    EXPECT_EQ(view().channelPlayer(1), rear);
    EXPECT_GE(shownCode(0), 0);
    EXPECT_EQ(front->speed.load(), 2.0);
    EXPECT_EQ(state().speedCode, 2);
    EXPECT_FALSE(state().stopped);
    ASSERT_TRUE(waitFor([&] { return PlayerInputsShown(rear) == 1; }, 30000));

    ASSERT_TRUE(playOnTo(clock, 2));
    expectCurrent(2);
    EXPECT_EQ(view().channelPlayer(0), front);
    // The rear of the fourth waits where it starts; nothing shows in its window meanwhile.
    kv::player::VideoState* placed = view().channelPlayer(1);
    ASSERT_TRUE(placed);
    EXPECT_EQ(state().playOn.rearKeys, keys(3, 4));
    EXPECT_TRUE(state().playOn.rearPlaced);
    EXPECT_TRUE(view().videoWindow(1)->lastPicture().isNull());
    EXPECT_EQ(placed->speed.load(), 2.0);

    ASSERT_TRUE(playOnTo(clock, 3));
    expectCurrent(3);
    EXPECT_EQ(view().channelPlayer(0), front);
    EXPECT_EQ(view().channelPlayer(1), placed);
    ASSERT_TRUE(waitFor([&] { return shownCode(1) >= 0; }, 30000)) << "the rear did not come back";
}

// A seek in the first recording after the read went on into the second stays in the first and
// plays on; a seek in the second stays there; the next recording removed from the list, the
// one after it plays on instead; another row opened starts over.
TEST_F(PlayOnViewTest, SeeksAndAChangedListKeepToTheTrip) {
    kv::platform::ManualClock clock;
    ASSERT_TRUE(view().openRow(row(0)));
    kv::player::VideoState* front = view().channelPlayer(0);
    // The short first recording is read whole at once: the read is in the second.
    ASSERT_TRUE(waitFor([&] { return front->pendingStartUs.load() >= 0; }, 30000));
    view().pause();
    view().seekTo(ViewProbe::positionSliderMax(view()) / 2);
    ASSERT_TRUE(waitFor([&] { return !front->seekRequest.load() && shownCode(0) >= 0; }, 30000));
    clock.advance(timer::kDisplayIntervalMs);
    expectCurrent(0);
    EXPECT_EQ(PlayerInputsShown(front), 0);
    view().play();
    ASSERT_TRUE(playOnTo(clock, 1));
    expectCurrent(1);

    view().seekTo(10);
    ASSERT_TRUE(waitFor([&] { return !front->seekRequest.load(); }, 30000));
    clock.advance(timer::kDisplayIntervalMs);
    EXPECT_EQ(state().currentKey, key(1));
    EXPECT_EQ(PlayerInputsShown(front), 1);

    // The third removed: the fourth follows the second, both channels.
    state().playlist->selectRow(row(2));
    view().deleteSelectedRows();
    ASSERT_EQ(state().playOn.queued, keys(3, 4));
    EXPECT_EQ(state().playOn.rearKeys, (std::deque<std::u16string>{key(1), key(3)}));
    ASSERT_TRUE(playOnTo(clock, 2));
    EXPECT_EQ(state().currentKey, key(3));
    EXPECT_EQ(view().channelPlayer(0), front);

    const std::uint64_t id = kv::player::PlayerId(front);
    ASSERT_TRUE(view().openRow(row(0)));
    EXPECT_NE(kv::player::PlayerId(view().channelPlayer(0)), id);
    EXPECT_EQ(state().playOn.queued, (std::deque<std::u16string>{key(1), key(3)}));
}

} // namespace
