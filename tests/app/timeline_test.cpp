// The position slider spanning a trip: its span, joins, gap and marks on a card of three
// recordings of one drive with a gap, the time labels in trip time, and seeks from the slider,
// the control panel and the keys opening the recording there at the picture there.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/keys.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playbackcontroldlg.h"
#include "platform/messages.h"
#include "player/player.h"
#include "player/videostate.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "tools/framecode/framecode.h"
#include "view_support.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kv::app;
using kvtest::waitFor;

// A drive of three 2 s recordings, the third starting 3 s after the second ends (within the
// trip's gap), the second with a jolt; then one recording alone.
const kvtest::CardRecording kRecordings[] = {{.time = "2026_01_15_09h_40m_00s"},
                                             {.time = "2026_01_15_09h_40m_02s", .impact = true},
                                             {.time = "2026_01_15_09h_40m_07s"},
                                             {.time = "2026_01_15_09h_50m_00s"}};
constexpr int kFrames = 60;        // 2 s at 30 frames a second
constexpr double kTripSeconds = 9; // 0-2, 2-4, the gap, 7-9
// How many pictures a paused seek may stop short of its target.
constexpr int kSeekSlack = 3;

class TimelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        card_ = new QTemporaryDir;
        ASSERT_TRUE(kvtest::makeCard(card_->filePath(QStringLiteral("card")), kRecordings,
                                     {.cameraClock = true}));
    }
    static void TearDownTestSuite() {
        delete card_;
        card_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(card_ && QDir(card_->filePath(QStringLiteral("card/Blackbox"))).exists());
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_TRUE(frame_);
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), card_->filePath(QStringLiteral("card"))),
                  1);
        ASSERT_EQ(state().playlist->rowCount(), 4);
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    kv::skin::CSliderCtrlEx& slider() {
        return *static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Position));
    }
    QString label(const char* name) { return frame_->findChild<QLabel*>(name)->text(); }
    // The playlist row of recording i of kRecordings.
    int rowOf(int i) {
        for (int r = 0; r < state().playlist->rowCount(); ++r)
            if (QString::fromStdU16String(state().playlist->rowKey(r))
                    .startsWith(QLatin1String(kRecordings[i].time)))
                return r;
        return -1;
    }
    bool playing(int i) { return state().currentRow == rowOf(i) && view().recordingLoaded(); }
    // The slider step of frame `frame` of the trip's recording `stretch`.
    int stepOf(int stretch, int frame) {
        const TimelineStretch& s = state().timeline.stretches.at(std::size_t(stretch));
        return int(std::lround((s.from + double(frame) / kFrames * s.seconds) * 1000));
    }
    // Waits for the front window to show a picture of frame first..last once the seek is done.
    ::testing::AssertionResult showsFrame(int first, int last) {
        int code = -1;
        const bool ok = waitFor(
            [&] {
                kv::player::VideoState* front = view().channelPlayer(0);
                if (!front || front->seekRequest.load()) return false;
                const QImage picture =
                    view().videoWindow(0)->lastPicture().convertToFormat(QImage::Format_ARGB32);
                if (picture.isNull()) return false;
                code =
                    kv::framecode::decodeFrameIndex(picture.constBits(), picture.width(),
                                                    picture.height(), int(picture.bytesPerLine()));
                return code >= first && code <= last;
            },
            20000);
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the front shows frame " << code << ", not " << first << ".." << last;
    }
    void seekOnSlider(int step) {
        kv::platform::sendScroll(&view(), {kv::skin::scrollcode::EndScroll, ctl::Position, step});
    }

    static QTemporaryDir* card_;
    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
};
QTemporaryDir* TimelineTest::card_ = nullptr;

// Each recording of the drive spans the whole trip on the slider, with a line at each join and
// the gap shaded, the jolt of the second marked at its place in the trip, and the time labels
// in trip time beside the camera's clock; the recording alone spans its own frames as before.
TEST_F(TimelineTest, TheSliderSpansTheTripWithItsJoinsGapAndMarks) {
    const double jolt = (2 + 2.0 * (kFrames * 55 / 100) / kFrames) / kTripSeconds;
    const struct {
        int recording;
        double start; // seconds into the trip
        const char *playing, *clock;
    } cases[] = {{0, 0, "0:00 / 0:09", "09:40:00"},
                 {1, 2, "0:02 / 0:09", "09:40:02"},
                 {2, 7, "0:07 / 0:09", "09:40:07"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recording);
        ASSERT_TRUE(view().openRow(rowOf(c.recording)));
        EXPECT_NEAR(slider().rangeMax(), kTripSeconds * 1000, 30);
        const auto& stretches = slider().Stretches();
        ASSERT_EQ(stretches.size(), 3u);
        const double edges[3][2] = {{0, 2}, {2, 4}, {7, 9}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(stretches[size_t(i)].first, edges[i][0] / kTripSeconds, 0.005) << i;
            EXPECT_NEAR(stretches[size_t(i)].second, edges[i][1] / kTripSeconds, 0.005) << i;
        }
        ASSERT_EQ(slider().EventMarks().size(), 1u);
        EXPECT_NEAR(slider().EventMarks()[0], jolt, 0.005);
        // The view's own position stays in the recording's frames.
        EXPECT_EQ(ViewProbe::positionSliderMax(view()), kFrames);
        EXPECT_EQ(ViewProbe::positionSliderPos(view()), 0);
        EXPECT_NEAR(slider().getPos(), c.start * 1000, 30);
        EXPECT_EQ(label("playingTime"), QString::fromLatin1(c.playing));
        EXPECT_TRUE(label("recordingTime").startsWith(QStringLiteral("Camera ")) &&
                    label("recordingTime").contains(QString::fromLatin1(c.clock)))
            << label("recordingTime").toStdString();
        // The control panel's slider spans the same.
        const kv::skin::CSliderCtrlEx& panel =
            *state().controlDlg->slider(PlaybackControlDialog::kPosition);
        EXPECT_EQ(panel.rangeMax(), slider().rangeMax());
        EXPECT_EQ(panel.getPos(), slider().getPos());
        EXPECT_EQ(panel.Stretches(), stretches);
        EXPECT_EQ(panel.EventMarks(), slider().EventMarks());
    }

    if (!qEnvironmentVariableIsEmpty("KV_SHOT_DIR")) {
        view().seekTo(kFrames / 2); // the thumb past the gap
        state().bottomBar->grab().save(qEnvironmentVariable("KV_SHOT_DIR") +
                                       QStringLiteral("/trip-slider.png"));
    }

    ASSERT_TRUE(view().openRow(rowOf(3)));
    EXPECT_EQ(slider().rangeMax(), kFrames);
    EXPECT_TRUE(slider().Stretches().empty());
    EXPECT_TRUE(slider().EventMarks().empty());
    EXPECT_EQ(state().controlDlg->slider(PlaybackControlDialog::kPosition)->rangeMax(), kFrames);
    EXPECT_TRUE(state().controlDlg->slider(PlaybackControlDialog::kPosition)->Stretches().empty());
    EXPECT_EQ(label("playingTime"), QStringLiteral("0:00 / 0:02"));
}

// Seeks on the trip's slider, paused: into the second recording at its picture, into the gap
// (the third's start), from the control panel's slider back into the first, and a key's seek
// past the first's end across the second into the gap; playback stays paused throughout.
TEST_F(TimelineTest, ASeekAnywhereOnTheTripOpensTheRecordingThereAtItsPicture) {
    ASSERT_TRUE(view().openRow(rowOf(0)));
    view().pause();
    ASSERT_TRUE(showsFrame(0, kSeekSlack));

    seekOnSlider(stepOf(1, 30));
    ASSERT_TRUE(playing(1)) << state().currentRow;
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), 30);
    EXPECT_TRUE(state().stopped);
    EXPECT_TRUE(showsFrame(30 - kSeekSlack, 30));
    kv::player::VideoState* second = view().channelPlayer(0);

    // Inside the recording shown: a plain seek of its players.
    seekOnSlider(stepOf(1, 45));
    EXPECT_EQ(view().channelPlayer(0), second);
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), 45);
    EXPECT_TRUE(showsFrame(45 - kSeekSlack, 45));

    seekOnSlider(5500); // 1.5 s into the gap
    ASSERT_TRUE(playing(2)) << state().currentRow;
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), 0);
    EXPECT_NEAR(slider().getPos(), 7000, 30);
    EXPECT_TRUE(showsFrame(0, kSeekSlack));

    PlaybackControlDialog& panel = *state().controlDlg;
    kv::platform::sendScroll(
        &panel, {kv::skin::scrollcode::EndScroll, PlaybackControlDialog::kPosition, stepOf(0, 15)});
    ASSERT_TRUE(playing(0)) << state().currentRow;
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), 15);
    EXPECT_TRUE(showsFrame(15 - kSeekSlack, 15));

    // Five seconds on from about 0.5 s: 5.5 s, in the gap again.
    view().keyAction({QKeyCombination(Qt::Key_Right), KeyAction::SeekForward, 0}, {});
    ASSERT_TRUE(playing(2)) << state().currentRow;
    EXPECT_EQ(ViewProbe::positionSliderPos(view()), 0);
    EXPECT_TRUE(state().stopped);
    EXPECT_TRUE(showsFrame(0, kSeekSlack));

    // Playing at double speed, a seek back into the first goes on at that speed.
    view().play();
    view().setSpeed(4, true);
    const int speed = static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Speed))->getPos();
    seekOnSlider(stepOf(0, 30));
    ASSERT_TRUE(playing(0)) << state().currentRow;
    EXPECT_FALSE(state().stopped);
    EXPECT_EQ(static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Speed))->getPos(), speed);
    EXPECT_EQ(state().speedCode, 2);
}

// The time line's layout from a trip as trip building makes it: a stretch a little long pushes
// the next one on rather than overlapping it, the camera's copy of an event inside the drive
// and a recording of unknown length are left out (and leave the slider to the recording alone
// while they play), an unlisted one leaves a gap, and seconds in a gap go to the next start.
TEST(TripTimeline, LaysTheTripsRecordingsEndToEndAndFindsTheOneAtASecond) {
    using kv::TripRecording;
    std::vector<TripRecording> recordings = {
        {.key = u"a", .start = 1000, .duration = 60},
        {.key = u"b", .start = 1060, .duration = 60.5},
        {.key = u"copy", .start = 1060, .duration = 60.5}, // the event copy of b
        {.key = u"d", .start = 1120, .duration = 60},
        {.key = u"unknown", .start = 1184, .duration = -1}};
    const std::vector<kv::Trip> trips = kv::buildTrips(recordings);
    ASSERT_EQ(trips.size(), 1u);
    const kv::Trip& trip = trips[0];
    const auto all = [](const std::u16string&) { return true; };

    const TripTimeline line = tripTimeline(trip, u"d", all);
    ASSERT_EQ(line.stretches.size(), 3u);
    const std::pair<std::u16string, double> laid[] = {{u"a", 0}, {u"b", 60}, {u"d", 120.5}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(line.stretches[i].key, laid[i].first) << i;
        EXPECT_DOUBLE_EQ(line.stretches[i].from, laid[i].second) << i;
    }
    EXPECT_EQ(line.current, 2);
    EXPECT_DOUBLE_EQ(line.total, 180.5);
    for (const char16_t* key : {u"copy", u"unknown", u"nowhere"})
        EXPECT_FALSE(tripTimeline(trip, key, all).active());

    const TripTimeline gapped =
        tripTimeline(trip, u"a", [](const std::u16string& k) { return k != u"b"; });
    ASSERT_EQ(gapped.stretches.size(), 2u);
    EXPECT_DOUBLE_EQ(gapped.stretches[1].from, 120);
    EXPECT_FALSE(tripTimeline(trip, u"a", [](const std::u16string& k) {
                     return k == u"a";
                 }).active()); // alone in what is listed

    const struct {
        const TripTimeline* line;
        double at;
        int stretch;
        double into;
    } cases[] = {{&line, 30, 0, 30},      {&line, 60.25, 1, 0.25}, {&line, 500, 2, 60},
                 {&line, -5, 0, 0},       {&gapped, 90, 1, 0},     {&gapped, 61, 1, 0},
                 {&gapped, 59.5, 0, 59.5}};
    for (const auto& c : cases) {
        const auto [stretch, into] = c.line->locate(c.at);
        EXPECT_EQ(stretch, c.stretch) << c.at;
        EXPECT_DOUBLE_EQ(into, c.into) << c.at;
    }
}

} // namespace
