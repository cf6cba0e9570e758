// The defog panel on the real skin and language file: its controls, fit and zoom, panning, the
// filter off the GUI thread with a release during a run, and saving what is shown.
#include "enhance/capture.h"
#include "enhance/defog.h"
#include "enhance/defogdlg.h"
#include "platform/language.h"
#include "platform/messages.h"
#include "skin/controls/basewnd.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "skin/resstorage.h"
#include "tests/app/view_support.h"
#include "tests/enhance/scene_frame.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using kv::enhance::DefogDlg;
using kvtest::binDir;
using kvtest::waitFor;

QImage sceneBitmap(int w, int h, bool front) {
    const cv::Mat frame = kvtest::sceneFrame(w, h, front);
    return kv::enhance::ImageToBitmap(frame).convertToFormat(QImage::Format_RGB32);
}

// What the worker must have made for a strength.
QImage filtered(const QImage& source, int strength) {
    return kv::enhance::ImageToBitmap(
               kv::enhance::DefogImage(kv::enhance::BitmapToImage(source), strength))
        .convertToFormat(QImage::Format_RGB32);
}

// Holds the filter's runs on its worker until the test lets them go, so a test sees a run going
// whatever the machine's speed.
class RunLatch {
public:
    // The gate the panel's worker passes through.
    DefogDlg::RunGate gate() {
        return [this](int, int) {
            std::unique_lock lock(mutex_);
            ++entered_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
        };
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Runs that reached the gate so far.
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int entered_ = 0;
};

class DefogPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(kv::platform::loadLanguageLibrary(
                      (binDir() + QStringLiteral("/KorvaneViewerRes.dat")).toStdString()),
                  kv::platform::LanguageLoad::Loaded);
        res_ = new kv::skin::ResStorage(binDir() + QStringLiteral("/ResStorage.dat"));
        ASSERT_TRUE(res_->Load());
        front_ = new QImage(sceneBitmap(640, 360, true));
        rear_ = new QImage(sceneBitmap(640, 360, false));
    }
    static void TearDownTestSuite() {
        delete res_;
        delete front_;
        delete rear_;
    }
    void SetUp() override {
        panel = std::make_unique<DefogDlg>(nullptr);
        panel->init(res_, kv::platform::kEnglish, [this](const QString& m) { told << m; });
        panel->setRunGate(latch.gate());
        panel->show();
    }
    void TearDown() override {
        latch.letGo(); // the panel waits for its runs as it goes
        panel.reset();
    }
    // Releases the slider at pos while runs are held and waits until that run has started on
    // the worker; the run stays there until latch.letGo().
    void releaseHeld(int channel, int pos) {
        latch.hold();
        const int before = latch.entered();
        release(channel, pos);
        ASSERT_TRUE(waitFor([&] { return latch.entered() > before; }))
            << "no run started; runs so far " << before;
        EXPECT_TRUE(panel->filtering(channel));
    }

    // A slider message as the skinned slider sends it.
    void slide(int channel, unsigned code, int pos) {
        auto* s = static_cast<kv::skin::CSliderCtrlEx*>(
            panel->control(channel == 1 ? DefogDlg::kStrength1 : DefogDlg::kStrength2));
        s->SetPos(pos);
        kv::platform::sendScroll(panel.get(),
                                 {.code = code, .controlId = s->ControlId(), .position = pos});
    }
    void release(int channel, int pos) { slide(channel, kv::skin::scrollcode::EndScroll, pos); }
    bool settled(int channel) {
        return waitFor([&] { return !panel->filtering(channel); }, 30000);
    }
    QString valueText(int channel) {
        return static_cast<kv::skin::CStaticEx*>(
                   panel->control(channel == 1 ? DefogDlg::kValue1 : DefogDlg::kValue2))
            ->Text();
    }

    static kv::skin::ResStorage* res_;
    static QImage* front_;
    static QImage* rear_;
    RunLatch latch;
    std::unique_ptr<DefogDlg> panel;
    QStringList told;
};
kv::skin::ResStorage* DefogPanelTest::res_ = nullptr;
QImage* DefogPanelTest::front_ = nullptr;
QImage* DefogPanelTest::rear_ = nullptr;

TEST_F(DefogPanelTest, ControlsComeFromTheSkinWithTheirTooltips) {
    const std::pair<int, const char*> tips[] = {
        {DefogDlg::kSave, "Save"},         {DefogDlg::kPrint, "Print"},
        {DefogDlg::kClose, "Close"},       {DefogDlg::kZoomIn1, "Zoom in"},
        {DefogDlg::kZoomOut2, "Zoom out"}, {DefogDlg::kFit2, "Fit to window"}};
    for (const auto& [id, tip] : tips) {
        ASSERT_NE(panel->control(id), nullptr) << id;
        EXPECT_EQ(panel->control(id)->toolTip(), QString::fromUtf8(tip)) << id;
    }
    for (int id = DefogDlg::kFrameFirst; id <= DefogDlg::kFrameLast; ++id)
        EXPECT_NE(panel->control(id), nullptr) << id;
    const kv::skin::SkinRect size = res_->GetRect(kv::skin::ids::kDefogPanel);
    EXPECT_EQ(panel->size(), QSize(size.width(), size.height()));
    auto* s = static_cast<kv::skin::CSliderCtrlEx*>(panel->control(DefogDlg::kStrength2));
    EXPECT_EQ(s->rangeMax(), 15);
    EXPECT_EQ(valueText(1), "0");
}

// The slider's groove shows what lies behind it wherever the thumb is not: moved from one end
// to the other, no picture of the thumb stays where it was (the panel once answered no
// background request, so the earlier thumbs stayed in the slider's buffer as a trail).
TEST_F(DefogPanelTest, SlidersLeaveNoTrailOfTheThumb) {
    panel->grab(); // painted whole once, as on the screen
    for (int id : {DefogDlg::kStrength1, DefogDlg::kStrength2}) {
        auto* s = static_cast<kv::skin::CSliderCtrlEx*>(panel->control(id));
        const QImage atZero = s->grab().toImage();
        for (int pos : {15, 8, 3})
            s->SetPos(pos), s->grab();
        s->SetPos(0);
        const QImage back = s->grab().toImage();
        EXPECT_EQ(back, atZero) << "slider " << id << " after its thumb went to 15, 8, 3 and back";
    }
}

TEST_F(DefogPanelTest, FitFillsTheWidthAndZoomStopsAtItsFloor) {
    panel->setPictures(*front_, *rear_);
    const QWidget* area = panel->pictureArea(1);
    EXPECT_DOUBLE_EQ(panel->zoom(1), double(area->width()) / 640);
    EXPECT_EQ(panel->offset(1), QPoint(0, int((area->height() - panel->zoom(1) * 360) * 0.5)));
    for (int i = 0; i < 10; ++i) {
        panel->onCommand(DefogDlg::kZoomOut1);
        EXPECT_GE(panel->zoom(1), DefogDlg::kSmallestZoom);
    }
    EXPECT_DOUBLE_EQ(panel->zoom(1), 0.2);
    panel->onCommand(DefogDlg::kZoomIn1);
    EXPECT_NEAR(panel->zoom(1), 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(panel->zoom(2), double(panel->pictureArea(2)->width()) / 640); // untouched
}

TEST_F(DefogPanelTest, DraggingPansThePicture) {
    panel->setPictures(*front_, QImage());
    QWidget* area = panel->pictureArea(1);
    const QPoint start = panel->offset(1);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(area->mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(area, &e);
    };
    send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    send(QEvent::MouseMove, {130, 90}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {140, 95}, Qt::NoButton);
    EXPECT_EQ(panel->offset(1), start + QPoint(40, -5));
}

// The filter runs off the GUI thread; the shown picture is the result for the strength shown,
// fit keeps the filtered picture with strength 0 shown, and 0 restores the source.
TEST_F(DefogPanelTest, ReleaseFiltersThenFitAndZeroBehave) {
    panel->setPictures(*front_, *rear_);
    slide(1, kv::skin::scrollcode::ThumbTrack, 5); // dragging shows the number only
    EXPECT_EQ(valueText(1), "5");
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->filtering(1));
    EXPECT_EQ(panel->display(1), panel->source(1));

    release(1, 8);
    ASSERT_TRUE(
        waitFor([&] { return panel->shownStrength(1) == 8 && !panel->filtering(1); }, 30000));
    EXPECT_EQ(panel->display(1), filtered(*front_, 8));
    EXPECT_EQ(panel->display(2), panel->source(2)); // the other channel stays untreated
    if (!qEnvironmentVariableIsEmpty("KV_SCREENSHOT_DIR"))
        panel->grab().save(qEnvironmentVariable("KV_SCREENSHOT_DIR") + "/defog-strength8.png");

    panel->onCommand(DefogDlg::kFit1);
    EXPECT_EQ(panel->display(1), filtered(*front_, 8));
    EXPECT_EQ(panel->strength(1), 0);
    EXPECT_EQ(valueText(1), "0");

    release(1, 0);
    EXPECT_EQ(panel->display(1), panel->source(1));
    release(1, 0); // already 0: the same again
    EXPECT_EQ(panel->display(1), panel->source(1));
}

// A release while the filter runs is not lost and no stale result is shown: the run ends, the
// newest strength runs, and its picture is what stays. A release at 0 during a run wins too.
TEST_F(DefogPanelTest, ReleaseDuringARunRestartsWithTheNewestStrength) {
    panel->setPictures(*front_, *rear_);
    releaseHeld(1, 3);
    release(1, 6);
    release(1, 12);
    EXPECT_EQ(latch.entered(), 1) << "one run per channel at a time";
    latch.letGo();
    ASSERT_TRUE(
        waitFor([&] { return panel->shownStrength(1) == 12 && !panel->filtering(1); }, 30000))
        << "shown " << panel->shownStrength(1);
    EXPECT_EQ(panel->display(1), filtered(*front_, 12));
    EXPECT_EQ(latch.entered(), 2) << "the run of 3, then one of the newest strength";

    releaseHeld(2, 9);
    release(2, 0);
    latch.letGo();
    EXPECT_TRUE(settled(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->shownStrength(2), 0);
    EXPECT_EQ(panel->display(2), panel->source(2));

    // New pictures while a run goes: its result belongs to the old picture and is dropped.
    releaseHeld(1, 4);
    panel->setPictures(*rear_, QImage());
    latch.letGo();
    EXPECT_TRUE(settled(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->display(1), *rear_);
    EXPECT_EQ(panel->strength(1), 0);
}

// Only the front plays: the rear area is black, its controls do nothing, and saving writes only
// the -CH1 file, with the filtered picture.
TEST_F(DefogPanelTest, FrontOnlyShowsARearBlackAndSavesOnlyChannelOne) {
    panel->setPictures(*front_, QImage());
    if (!qEnvironmentVariableIsEmpty("KV_SCREENSHOT_DIR"))
        panel->grab().save(qEnvironmentVariable("KV_SCREENSHOT_DIR") + "/defog-untreated.png");
    const QImage rearArea = panel->pictureArea(2)->grab().toImage();
    for (QPoint p : {QPoint(1, 1), QPoint(rearArea.width() / 2, rearArea.height() / 2)})
        EXPECT_EQ(rearArea.pixel(p) & 0xFFFFFF, 0u);
    release(2, 7);
    panel->onCommand(DefogDlg::kZoomIn2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->filtering(2));
    EXPECT_DOUBLE_EQ(panel->zoom(2), DefogDlg::kStartZoom);

    release(1, 5);
    ASSERT_TRUE(
        waitFor([&] { return panel->shownStrength(1) == 5 && !panel->filtering(1); }, 30000));
    QTemporaryDir dir;
    auto old = kv::enhance::setSaveDialogHook([&](QWidget*) { return dir.filePath("haze.png"); });
    panel->onCommand(DefogDlg::kSave);
    kv::enhance::setSaveDialogHook(std::move(old));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"haze-CH1.png"});
    EXPECT_EQ(QImage(dir.filePath("haze-CH1.png")).convertToFormat(QImage::Format_RGB32),
              panel->display(1));
    EXPECT_TRUE(told.isEmpty());
}

} // namespace
