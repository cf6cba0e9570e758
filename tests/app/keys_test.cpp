// The viewer's keys: each key of the table does its action with the focus in the main window and
// in each panel, and the key list window lists every key of the table.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/keys.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playbackcontroldlg.h"
#include "app/playlistdlg.h"
#include "player/player.h"
#include "player/videostate.h"
#include "skin/controls/sliderctrlex.h"
#include "view_support.h"
#include "views/mapbgdlg.h"
#include "views/sensordlg.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kv::app;
using kvtest::binDir;
using kvtest::waitFor;

constexpr int kFps = 30, kSeconds = 12;
// A paused seek lands on the picture the slider names: the front's position, in pictures, is
// within rounding of it.
constexpr double kLanding = 0.01;

class KeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A pair long enough for 5-second seeks both ways, named as the camera names them, in a
        // folder of its own.
        card_ = new QTemporaryDir;
        ASSERT_TRUE(card_->isValid());
        for (const char* channel : {"front", "rear"}) {
            const QString name = QStringLiteral("%1/2026_01_15_09h_30m_00s_%2_norm.mp4")
                                     .arg(card_->path(), channel[0] == 'f' ? "F" : "R");
            const int status =
                QProcess::execute(binDir() + QStringLiteral("/korvane-sample-recording"),
                                  {QStringLiteral("--channel"), QString::fromLatin1(channel),
                                   QStringLiteral("--width"), QStringLiteral("320"),
                                   QStringLiteral("--height"), QStringLiteral("180"),
                                   QStringLiteral("--seconds"), QString::number(kSeconds), name});
            ASSERT_EQ(status, 0) << channel;
        }
    }
    static void TearDownTestSuite() {
        delete card_;
        card_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        setMessageBoxHook([](const QString&, MessageKind) { return kAnswerOk; });
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_TRUE(frame_);
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), card_->path()), 1);
        ASSERT_EQ(state().playlist->rowCount(), 1);
        ASSERT_TRUE(view().openRow(0));
        ASSERT_TRUE(waitFor([&] { return position() >= 0; }));
        view().pause();
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }

    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    double position() { return kv::player::PlayerGetPosition(view().channelPlayer(0)); }
    int slider() { return ViewProbe::positionSliderPos(view()); }
    int sliderMax() { return ViewProbe::positionSliderMax(view()); }
    int speedPos() { return state().speedSlider->getPos(); }
    // Waits until no seek is pending in either channel and the front stands where the slider
    // says.
    bool settled() {
        return waitFor([&] {
            for (int c = 0; c < 2; ++c)
                if (auto* p = view().channelPlayer(c); p && p->seekRequest.load()) return false;
            return std::abs(position() * sliderMax() - slider()) <= kLanding;
        });
    }

    // Sends the key to the widget that holds the focus, as the keyboard would.
    void press(QWidget* focus, QKeyCombination key) {
        focus->window()->show();
        QApplication::setActiveWindow(focus->window());
        focus->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == focus; }))
            << "focus not on " << focus->metaObject()->className();
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
    }

    static QTemporaryDir* card_;
    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
};
QTemporaryDir* KeysTest::card_ = nullptr;

// Every place the focus can be: the view, the playlist and each panel.
std::vector<QWidget*> focusPlaces(const ViewState& s, QWidget* view) {
    std::vector<QWidget*> places{view};
    const QWidget* panels[] = {s.playlistDlg.get(), s.sensorDlg.get(), s.mapDlg.get(),
                               s.controlDlg.get()};
    for (const QWidget* panel : panels)
        if (panel) places.push_back(const_cast<QWidget*>(panel));
    return places;
}

TEST_F(KeysTest, EachKeyActsWhereverTheFocusIs) {
    for (QWidget* focus : focusPlaces(state(), &view())) {
        SCOPED_TRACE(focus->metaObject()->className());
        // Seeks by their seconds, as pictures of the front channel, from 2 s in.
        view().seekTo(2 * kFps);
        ASSERT_TRUE(settled()) << "the front stands at " << position() * sliderMax();
        const struct {
            QKeyCombination key;
            int pictures;
        } seeks[] = {{QKeyCombination(Qt::Key_Right), kSeekSeconds * kFps},
                     {QKeyCombination(Qt::ShiftModifier, Qt::Key_Right), kShortSeekSeconds * kFps},
                     {QKeyCombination(Qt::ShiftModifier, Qt::Key_Left), -kShortSeekSeconds * kFps},
                     {QKeyCombination(Qt::Key_Comma), -1},
                     {QKeyCombination(Qt::Key_Left), -kSeekSeconds * kFps}};
        for (const auto& seek : seeks) {
            const int before = int(std::lround(position() * sliderMax()));
            press(focus, seek.key);
            // The slider shows where the key sends playback at once; the pictures follow.
            EXPECT_EQ(slider(), before + seek.pictures) << keyName(seek.key).toStdString();
            ASSERT_TRUE(settled()) << keyName(seek.key).toStdString() << ": the front stands at "
                                   << position() * sliderMax() << ", the slider at " << slider();
        }
        press(focus, QKeyCombination(Qt::Key_Home));
        EXPECT_EQ(slider(), 0);

        // The clip marks, the view's commands run from the same table.
        view().clearClipMarks();
        press(focus, QKeyCombination(Qt::Key_I));
        press(focus, QKeyCombination(Qt::Key_O));
        EXPECT_GE(state().clipMarks[0], 0);
        EXPECT_GE(state().clipMarks[1], 0);

        // Volume and mute.
        view().setVolume(64);
        press(focus, QKeyCombination(Qt::Key_Up));
        EXPECT_EQ(kv::player::audioVolume, 64 + kVolumeStep);
        press(focus, QKeyCombination(Qt::Key_Down));
        press(focus, QKeyCombination(Qt::Key_Down));
        EXPECT_EQ(kv::player::audioVolume, 64 - kVolumeStep);
        press(focus, QKeyCombination(Qt::Key_M));
        EXPECT_EQ(kv::player::audioVolume, 0);
        press(focus, QKeyCombination(Qt::Key_M));
        EXPECT_EQ(kv::player::audioVolume, 64 - kVolumeStep);

        // Speed applies while playing.
        view().play();
        press(focus, QKeyCombination(Qt::Key_BracketRight));
        EXPECT_EQ(speedPos(), 4);
        EXPECT_EQ(state().speedCode, 2);
        press(focus, QKeyCombination(Qt::Key_BracketLeft));
        press(focus, QKeyCombination(Qt::Key_BracketLeft));
        EXPECT_EQ(state().speedCode, -2);
        press(focus, QKeyCombination(Qt::Key_Backspace));
        EXPECT_EQ(state().speedCode, 1);
        view().pause();

        // F: the front (the pointer is over neither window) on the whole screen; F again leaves.
        QCursor::setPos(frame_->geometry().bottomRight() + QPoint(50, 50));
        press(focus, QKeyCombination(Qt::Key_F));
        EXPECT_EQ(kv::player::enlargedChannel(), 0);
        press(&view(), QKeyCombination(Qt::Key_F));
        EXPECT_EQ(kv::player::enlargedChannel(), -1);
    }
    press(&view(), QKeyCombination(Qt::Key_End));
    EXPECT_EQ(slider(), sliderMax());
}

// '.' steps (the player's step is tested with the player): from playing it leaves the view
// paused, so the next Space plays again.
TEST_F(KeysTest, PeriodStepsAndLeavesTheViewPaused) {
    view().play();
    ASSERT_FALSE(state().stopped);
    press(&view(), QKeyCombination(Qt::Key_Period));
    EXPECT_TRUE(state().stopped);
    kv::platform::sendTogglePlay(&view());
    EXPECT_FALSE(state().stopped);
}

TEST_F(KeysTest, FullScreenTakesTheChannelUnderThePointer) {
    MovieWndDlg& rear = *view().videoWindow(1);
    QCursor::setPos(rear.mapToGlobal(rear.rect().center()));
    press(&view(), QKeyCombination(Qt::Key_F));
    EXPECT_EQ(kv::player::enlargedChannel(), 1);
    QTest::keyRelease(&rear, Qt::Key_Escape);
    EXPECT_EQ(kv::player::enlargedChannel(), -1);
}

// Keys typed into a text field are the field's: the seek keys move its cursor, not playback.
TEST_F(KeysTest, KeysTypedIntoATextFieldStayThere) {
    QLineEdit field(state().playlistDlg.get());
    field.setText(QStringLiteral("abc"));
    field.show();
    press(&view(), QKeyCombination(Qt::Key_Home));
    ASSERT_TRUE(settled());
    press(&field, QKeyCombination(Qt::Key_End));
    press(&field, QKeyCombination(Qt::Key_Left));
    EXPECT_EQ(field.cursorPosition(), 2);
    EXPECT_EQ(slider(), 0);
}

TEST_F(KeysTest, TheKeyListShowsEveryKeyOfTheTable) {
    press(&view(), QKeyCombination(Qt::Key_F1));
    QWidget* list = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("keyList") && w->isVisible()) list = w;
        return list != nullptr;
    }));
    QStringList shown;
    for (const QLabel* label : list->findChildren<QLabel*>())
        shown << label->text();
    const QString all = shown.join(QLatin1Char('\n'));
    for (const KeyBinding& b : keyBindings()) {
        EXPECT_TRUE(all.contains(keyName(b.key))) << keyName(b.key).toStdString();
        const QString what =
            QString::fromStdU16String(kv::platform::loadWideString(b.textId, 1033));
        EXPECT_FALSE(what.isEmpty()) << b.textId;
        EXPECT_TRUE(shown.contains(what)) << what.toStdString();
    }
    // "?" shows the same window again, not a second one.
    press(&view(), QKeyCombination(Qt::ShiftModifier, Qt::Key_Question));
    int lists = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        lists += w->objectName() == QLatin1String("keyList") && w->isVisible();
    EXPECT_EQ(lists, 1);
}

} // namespace
