// The clip export of the main view: marks set by keys and the slider's menu and drawn on the
// slider, the dialog writing both channels, the clip opening in the viewer with its track;
// missing marks, a folder that cannot be written and a cancel are told.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/clipexport.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/trackexport.h"
#include "enhance/privacy.h"
#include "enhance/zonesdlg.h"
#include "metadata/recording.h"
#include "metadata/track_export.h"
#include "platform/messages.h"
#include "player/player.h"
#include "skin/controls/painter.h"
#include "skin/controls/sliderctrlex.h"
#include "tests/tools/media_helpers.h"
#include "tools/framecode/framecode.h"
#include "tools/sample-recording/sample_recording.h"
#include "view_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace kv::app;
using kvtest::cardDir;
using kvtest::waitFor;

const QString kFront = QStringLiteral("2026_01_15_09h_30m_00s_F_norm");
const QString kRear = QStringLiteral("2026_01_15_09h_30m_00s_R_norm");

class ClipFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid() && out_.isValid());
        setMessageBoxHook([this](const QString& t, MessageKind) {
            boxes.push_back(t);
            return kAnswerYes;
        });
        frame_ = kvtest::startViewer(config_.filePath(QStringLiteral("registry.ini")));
        ASSERT_TRUE(frame_) << "the viewer did not start";
        frame_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), card()), 1);
        ASSERT_TRUE(view().openRow(0)) // the first pair (on the sample card the 09:30 one)
            << state().playlist->rowCount() << " rows in " << card().toStdString();
        ASSERT_TRUE(waitFor([&] { return position() >= 0; }));
        view().pause();
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }
    // The card the viewer opens.
    virtual QString card() { return cardDir(); }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }
    double position() { return kv::player::PlayerGetPosition(view().channelPlayer(0)); }
    // Where a seek to a fraction of the recording lands: on the slider step (picture) it names.
    double landed(double fraction) {
        const int max = ViewProbe::positionSliderMax(view());
        return max > 0 ? double(int(fraction * max)) / max : 0.0;
    }
    // Half a slider step: a position nearer than that is on the picture.
    double halfStep() { return 0.5 / std::max(1, ViewProbe::positionSliderMax(view())); }
    // Seeks to a fraction of the recording and waits until the front channel shows it.
    void seek(double fraction) {
        view().seekTo(int(fraction * ViewProbe::positionSliderMax(view())));
        ASSERT_TRUE(waitFor([&] { return std::abs(position() - landed(fraction)) < halfStep(); }))
            << "at " << position() << ", not " << landed(fraction);
    }
    // A key in the main frame, as the user types it there (a closed dialog may have left it
    // inactive).
    void press(QKeySequence key) {
        frame_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
        QTest::keySequence(frame_.get(), key);
        QCoreApplication::processEvents();
    }
    // Chooses the item with the text from the slider's menu.
    void chooseFromSliderMenu(unsigned text) {
        QTimer poll;
        poll.setInterval(20);
        bool chosen = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->text() == view().text(text) && a->isEnabled()) {
                    chosen = true;
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return); // as the user picks it
                    return;
                }
            menu->close();
        });
        poll.start();
        QWidget* slider = view().control(ctl::Position);
        emit slider->customContextMenuRequested(QPoint(10, 2));
        ASSERT_TRUE(chosen) << "no menu item " << text;
    }
    // Opens the dialog by its key, exports into `folder` and waits for the outcome.
    QString exportInto(const QString& folder, bool cancel = false, bool burnIn = false,
                       const std::function<void(ClipExportDlg&)>& choose = {}) {
        boxes.clear();
        press(QKeySequence(Qt::CTRL | Qt::Key_E));
        ClipExportDlg* dlg = view().clipExportDialog();
        if (!dlg || !dlg->isVisible()) return boxes.empty() ? QString("no dialog") : boxes.back();
        dlg->setFolder(folder);
        stretch = dlg->stretchLabel()->text();
        dlg->burnInBox()->setChecked(burnIn);
        if (choose) choose(*dlg);
        kvtest::WaitWatcher wait; // the export's progress and Cancel are the wait dialog's
        wait.cancel = cancel;
        dlg->exportButton()->click();
        if (!waitFor([&] { return !boxes.empty(); }, 30000)) return QStringLiteral("no outcome");
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(wait.shown, 1);
        progress = wait.values;
        return boxes.back();
    }

    QTemporaryDir config_, out_;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<QString> boxes;
    QString stretch;           // the last dialog's "From ... to ..."
    std::vector<int> progress; // the percentages its wait showed
};

TEST_F(ClipFlow, MarksByKeyAndMenuExportBothChannelsThatOpenWithTheirTrack) {
    seek(0.3);
    press(QKeySequence(Qt::Key_I));
    EXPECT_NEAR(view().clipMark(0), landed(0.3), halfStep());
    seek(0.7);
    chooseFromSliderMenu(cliptext::MarkEnd);
    EXPECT_NEAR(view().clipMark(1), landed(0.7), halfStep());

    // Both marks stand on the slider in the skin's highlight colour.
    auto* slider = static_cast<kv::skin::CSliderCtrlEx*>(view().control(ctl::Position));
    const QImage drawn = slider->grab().toImage();
    const QColor mark = kv::skin::toQColor(state().res->GetComboHighlightColour(1));
    for (int m = 0; m < 2; ++m) {
        const int x = slider->xAtFraction(view().clipMark(m));
        EXPECT_EQ(QColor(drawn.pixel(x, drawn.height() / 2)), mark) << "mark " << m;
    }

    const QString told = exportInto(out_.path());
    ASSERT_TRUE(told.startsWith(view().text(cliptext::Exported))) << told.toStdString();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    // The mark stands at 30 %, after the key picture at 0:00.0 the clip begins at.
    EXPECT_TRUE(stretch.startsWith(QStringLiteral("From 0:00.0 "))) << stretch.toStdString();
    const QString frontClip = out_.filePath(kFront + QStringLiteral("-CH1.mp4"));
    const QString rearClip = out_.filePath(kRear + QStringLiteral("-CH2.mp4"));
    EXPECT_EQ(
        QDir(out_.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList{kFront + QStringLiteral("-CH1.mp4"), kRear + QStringLiteral("-CH2.mp4")}));
    kv::RecordingMetadata source, front, rear;
    source.read(
        (cardDir() + QStringLiteral("/Blackbox/") + kFront + QStringLiteral(".mp4")).toStdString());
    front.read(frontClip.toStdString());
    rear.read(rearClip.toStdString());
    // The 40 % between the marks and what lies before the start back to its key picture.
    EXPECT_GE(front.frameCount, source.frameCount * 2 / 5 - 2);
    EXPECT_LE(front.frameCount, source.frameCount * 7 / 10 + 2);
    EXPECT_EQ(front.trackPointCount, unsigned(front.frameCount));
    EXPECT_EQ(rear.frameCount, front.frameCount);

    // The clip opens in the viewer from its front file and plays both channels, with its own
    // track.
    view().stop(false);
    const int rows = state().playlist->rowCount();
    ASSERT_EQ(kv::platform::sendOpenFile(&view(), frontClip), 1);
    ASSERT_EQ(state().playlist->rowCount(), rows + 1);
    ASSERT_TRUE(view().openRow(rows));
    ASSERT_TRUE(waitFor([&] { return position() >= 0; }));
    EXPECT_EQ(view().catalogue().path(state().currentKey, kv::kRearChannel),
              rearClip.toStdString());
    ASSERT_NE(view().channelPlayer(1), nullptr) << "the rear clip is not playing";
    EXPECT_TRUE(
        waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(1)) >= 0; }));
    EXPECT_EQ(state().trackPoints.size(), size_t(front.frameCount));
    EXPECT_EQ(state().accelSamples.size(), size_t(front.frameCount));
    EXPECT_TRUE(state().pendingPath.startsWith(QStringLiteral("[[")));
    EXPECT_EQ(view().clipMark(0), -1) << "a new recording starts without marks";
}

// A picture of a clip, as decoded: the first, or the one of that index.
QImage firstPicture(const QString& path, int index = 0) {
    QImage first;
    kv::testing::forEachScaledFrame(
        path.toStdString(), {{640, 360}},
        [&](int frame, int w, int h, const uint8_t* bgra, int stride) {
            if (frame == index) first = QImage(bgra, w, h, stride, QImage::Format_ARGB32).copy();
        });
    return first;
}

// Mean difference of the colour channels of two pictures inside a rectangle.
double difference(const QImage& a, const QImage& b, const QRect& r) {
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * r.width() * r.height());
}

TEST_F(ClipFlow, BurnedInClipsShowTheTimeAndSpeedWhereTheTextIs) {
    seek(0.3);
    press(QKeySequence(Qt::Key_I));
    seek(0.6);
    press(QKeySequence(Qt::Key_O));
    const QString plain = out_.filePath(QStringLiteral("plain")),
                  burned = out_.filePath(QStringLiteral("burned"));
    ASSERT_TRUE(QDir().mkpath(plain) && QDir().mkpath(burned));
    ASSERT_TRUE(exportInto(plain).startsWith(view().text(cliptext::Exported)));
    const QString told = exportInto(burned, false, true);
    ASSERT_TRUE(told.startsWith(view().text(cliptext::Exported))) << told.toStdString();
    for (const QString& name :
         {kFront + QStringLiteral("-CH1.mp4"), kRear + QStringLiteral("-CH2.mp4")}) {
        SCOPED_TRACE(name.toStdString());
        const QImage a = firstPicture(plain + '/' + name), b = firstPicture(burned + '/' + name);
        ASSERT_FALSE(a.isNull() || b.isNull());
        const QRect text = burnInTextRect(a.width(), a.height());
        const QRect elsewhere = text.translated(a.width() - text.right() - 20, -a.height() / 3);
        EXPECT_GT(difference(a, b, text), 40) << "no text burned in";
        EXPECT_LT(difference(a, b, elsewhere), 12) << "the picture changed away from the text";
        kv::RecordingMetadata plainMeta, burnedMeta;
        plainMeta.read((plain + '/' + name).toStdString());
        burnedMeta.read((burned + '/' + name).toStdString());
        EXPECT_EQ(burnedMeta.frameCount, plainMeta.frameCount);
        EXPECT_EQ(burnedMeta.gpsData, plainMeta.gpsData);
    }
}

// Drags over the zone editor's picture from one point to another, in the picture's fractions.
void drag(kv::enhance::ZonePicture* picture, QPointF from, QPointF to) {
    const QPoint a(int(from.x() * picture->width()), int(from.y() * picture->height()));
    const QPoint b(int(to.x() * picture->width()), int(to.y() * picture->height()));
    QTest::mousePress(picture, Qt::LeftButton, {}, a);
    QTest::mouseMove(picture, (a + b) / 2);
    QTest::mouseMove(picture, b);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, b);
}

// A zone drawn on the paused front picture and placed anew at a later one blurs the separate
// clips, which the blur has encoded again: the dialog ticks that, says why, and refuses the
// export while it is unticked. The rear, without a zone, is as a copy of it.
TEST_F(ClipFlow, ZonesDrawnOnTheFrontAreBlurredInClipsEncodedAgain) {
    seek(0.3);
    press(QKeySequence(Qt::Key_I));
    seek(0.6);
    press(QKeySequence(Qt::Key_O));
    seek(0.4); // the picture the zones are drawn on
    const QString plain = out_.filePath(QStringLiteral("plain")),
                  blurred = out_.filePath(QStringLiteral("blurred"));
    ASSERT_TRUE(QDir().mkpath(plain) && QDir().mkpath(blurred));
    ASSERT_TRUE(exportInto(plain).startsWith(view().text(cliptext::Exported)));
    int firstShown = -1, clipStart = -1;
    const QString told = exportInto(blurred, false, false, [&](ClipExportDlg& dlg) {
        EXPECT_FALSE(dlg.encodeBox()->isChecked());
        EXPECT_FALSE(dlg.blurNote()->isVisibleTo(&dlg));
        QTimer::singleShot(0, [&] {
            auto* editor =
                dynamic_cast<kv::enhance::ZoneKeysDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr) << "no zone editor";
            firstShown = editor->frame();
            drag(editor->picture(), {0.02, 0.02}, {0.6, 0.3});
            ASSERT_EQ(editor->zones().size(), 1u);
            editor->showFrame(editor->frame() + 2);
            editor->choose(0);
            drag(editor->picture(), {0.04, 0.03}, {0.62, 0.31});
            EXPECT_EQ(editor->zones()[0].keys.size(), 2u) << "the zone was not placed anew";
            editor->showFrame(-1); // the stretch's first picture, where the clip begins
            clipStart = editor->frame();
            editor->accept();
        });
        dlg.zonesButton(0)->click();
        ASSERT_EQ(dlg.zones(0).size(), 1u);
        EXPECT_TRUE(dlg.encodeBox()->isChecked()) << "a blur did not ask for encoding again";
        EXPECT_TRUE(dlg.blurNote()->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.blurNote()->text(), view().text(cliptext::BlurEncodes));
        dlg.encodeBox()->setChecked(false);
        EXPECT_FALSE(dlg.exportButton()->isEnabled()) << "a stream copy was offered a blur";
        EXPECT_EQ(dlg.blurNote()->text(), view().text(cliptext::BlurNeedsEncoding));
        dlg.encodeBox()->setChecked(true);
        EXPECT_TRUE(dlg.exportButton()->isEnabled());
    });
    ASSERT_TRUE(told.startsWith(view().text(cliptext::Exported))) << told.toStdString();
    EXPECT_GT(firstShown, 0) << "the editor did not open on the paused picture";
    for (const QString& name :
         {kFront + QStringLiteral("-CH1.mp4"), kRear + QStringLiteral("-CH2.mp4")}) {
        SCOPED_TRACE(name.toStdString());
        // The picture of the zone's second key.
        const int index = firstShown + 2 - clipStart;
        const QImage a = firstPicture(plain + '/' + name, index),
                     b = firstPicture(blurred + '/' + name, index);
        ASSERT_FALSE(a.isNull() || b.isNull());
        const QRect zone(int(a.width() * 0.1), int(a.height() * 0.05), int(a.width() * 0.4),
                         int(a.height() * 0.2));
        const QRect elsewhere(0, int(a.height() * 0.6), a.width(), int(a.height() * 0.3));
        if (name.endsWith(QStringLiteral("CH1.mp4")))
            EXPECT_GT(difference(a, b, zone), 10) << "the zone is not blurred";
        else
            EXPECT_LT(difference(a, b, zone), 6) << "the rear was blurred";
        EXPECT_LT(difference(a, b, elsewhere), 6) << "the picture changed away from the zone";
    }
}

TEST_F(ClipFlow, MissingMarksAnUnwritableFolderAndACancelAreTold) {
    EXPECT_EQ(exportInto(out_.path()), view().text(cliptext::NoMarks));

    seek(0.2);
    chooseFromSliderMenu(cliptext::MarkStart);
    press(QKeySequence(Qt::Key_O));
    seek(0.9);
    press(QKeySequence(Qt::Key_O));
    QFile(out_.filePath(QStringLiteral("a-file"))).open(QIODevice::WriteOnly);
    const QString failed = exportInto(out_.filePath(QStringLiteral("a-file")));
    EXPECT_TRUE(failed.startsWith(view().text(cliptext::Failed))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("a-file"))) << failed.toStdString();

    EXPECT_EQ(exportInto(out_.path(), true), view().text(cliptext::Cancelled));
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a-file"});

    chooseFromSliderMenu(cliptext::ClearMarks);
    EXPECT_EQ(view().clipMark(0), -1);
    EXPECT_EQ(view().clipMark(1), -1);
}

} // namespace

TEST_F(ClipFlow, TheComposedChoiceWritesOneVideoOfBothChannelsUnderTheWait) {
    seek(0.3);
    press(QKeySequence(Qt::Key_I));
    seek(0.6);
    press(QKeySequence(Qt::Key_O));
    QString listed;
    const QString told = exportInto(out_.path(), false, true, [&](ClipExportDlg& dlg) {
        EXPECT_FALSE(dlg.layoutBox()->isEnabled()) << "the layout is offered for separate clips";
        dlg.composedBox()->setChecked(true);
        EXPECT_TRUE(dlg.layoutBox()->isEnabled());
        dlg.layoutBox()->setCurrentIndex(2); // picture in picture
        dlg.sizeBox()->setCurrentIndex(0);   // 720p
        // Offered as far as the detectors are there, and then blurring on the way.
        EXPECT_EQ(dlg.blurBox()->isEnabled(), kv::enhance::facesAvailable().available &&
                                                  kv::enhance::platesAvailable().available);
        dlg.blurBox()->setChecked(true);
        listed = dlg.filesLabel()->text();
    });
    ASSERT_TRUE(told.startsWith(view().text(cliptext::Exported))) << told.toStdString();
    const QString name = kFront + QStringLiteral("-composed.mp4");
    EXPECT_EQ(listed, name);
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files), QStringList{name});
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height",
                 "-of", "csv=p=0", out_.filePath(name)});
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray("1280,720"));
    EXPECT_FALSE(progress.empty());
}

// --- a trip's clip --------------------------------------------------------------------------

// Two recordings of 2 s back to back, one trip, their pictures telling them apart (the second's
// show 1000 on).
class TripClipFlow : public ClipFlow {
protected:
    static constexpr int kSecondOffset = 1000;
    static void SetUpTestSuite() {
        card_ = new QTemporaryDir;
        const QString folder = card_->filePath(QStringLiteral("Blackbox"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(card_->filePath(QStringLiteral("Event"))));
        kv::samplerec::Options o;
        o.width = 320;
        o.height = 180;
        o.seconds = 2;
        o.start = {.year = 2026, .month = 1, .day = 15, .hour = 9, .minute = 50, .second = 0};
        std::string error;
        for (int i = 0; i < 2; ++i) {
            o.start.second = 2 * i;
            o.frameCodeOffset = i * kSecondOffset;
            for (const bool front : {true, false}) {
                o.front = front;
                const QString name = QStringLiteral("/2026_01_15_09h_50m_0%1s_%2_norm.mp4")
                                         .arg(2 * i)
                                         .arg(front ? 'F' : 'R');
                ASSERT_TRUE(kv::samplerec::generateRecording((folder + name).toStdString(), o,
                                                             nullptr, &error))
                    << error;
            }
        }
    }
    static void TearDownTestSuite() {
        delete card_;
        card_ = nullptr;
    }
    QString card() override { return card_->path(); }
    static QString recording(int i, char channel) {
        return card_->filePath(
            QStringLiteral("Blackbox/2026_01_15_09h_50m_0%1s_%2_norm.mp4").arg(2 * i).arg(channel));
    }
    // The frame codes of a clip's pictures, in order.
    static std::vector<int> codesOf(const QString& path) {
        std::vector<int> codes;
        kv::testing::forEachScaledFrame(
            path.toStdString(), {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int s) {
                codes.push_back(kv::framecode::decodeFrameIndex(bgra, w, h, s));
            });
        return codes;
    }
    static QTemporaryDir* card_;
};
QTemporaryDir* TripClipFlow::card_ = nullptr;

TEST_F(TripClipFlow, MarksAcrossTheJoinAndTheWholeTripExportOneClipPerChannelWithTheTrack) {
    ASSERT_TRUE(state().timeline.active()) << "the two recordings are no trip";
    // The start in the first recording (after its key picture at 1 s), the end in the second:
    // the stretch across the join is what the dialog takes, and it says it is copied.
    seek(0.6);
    press(QKeySequence(Qt::Key_I));
    ASSERT_TRUE(view().openRow(1));
    ASSERT_TRUE(waitFor([&] { return position() >= 0; }));
    view().pause();
    EXPECT_EQ(view().clipMark(0), -1) << "a mark of the recording before stands in this one";
    seek(0.5);
    press(QKeySequence(Qt::Key_O));
    const double end = view().clipMark(1);
    QString note, files;
    QString told = exportInto(out_.path(), false, false, [&](ClipExportDlg& dlg) {
        EXPECT_FALSE(dlg.wholeTripBox()->isChecked());
        EXPECT_EQ(dlg.tripParts().size(), 2u);
        EXPECT_FALSE(dlg.burnInBox()->isEnabled());
        note = dlg.joinNote()->text();
        files = dlg.filesLabel()->text();
    });
    ASSERT_TRUE(told.startsWith(view().text(cliptext::Exported))) << told.toStdString();
    // On the trip's clock, from the first recording's key picture at 0:01.0.
    EXPECT_TRUE(stretch.startsWith(QStringLiteral("From 0:01.0 to 0:03.")))
        << stretch.toStdString();
    // The pictures copied; the sound encoded again so it runs on across the join.
    EXPECT_EQ(note, view().text(cliptext::AcrossTrip) + QLatin1Char('\n') +
                        view().text(cliptext::Joined) + QLatin1Char('\n') +
                        view().text(cliptext::SoundJoined));
    const QString front = QStringLiteral("2026_01_15_09h_50m_00s_F_norm-trip-CH1.mp4");
    const QString rear = QStringLiteral("2026_01_15_09h_50m_00s_R_norm-trip-CH2.mp4");
    EXPECT_EQ(files, front + QLatin1Char('\n') + rear);
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{front, rear}));
    // From the key picture at 1 s before the start mark at 50 % to the end mark at about 50 % of
    // the second: every picture once, in order, across the join.
    const std::vector<int> codes = codesOf(out_.filePath(front));
    ASSERT_GT(codes.size(), 40u);
    std::vector<int> want;
    for (int i = 30; i < 60; ++i)
        want.push_back(i);
    for (int i = 0; i < int(codes.size()) - 30; ++i)
        want.push_back(kSecondOffset + i);
    EXPECT_EQ(codes, want);
    EXPECT_NEAR(double(codes.back() - kSecondOffset), end * 60, 1.5);
    EXPECT_EQ(codesOf(out_.filePath(rear)), want);

    // The whole trip, from the recording shown.
    told = exportInto(out_.path(), false, false, [&](ClipExportDlg& dlg) {
        // A zone drawn on one recording is not carried into joined clips: refused, not lost.
        dlg.zones(0).push_back({{kv::enhance::ZoneKey{0, kv::enhance::ZoneShape::Rectangle,
                                                      cv::Rect(10, 10, 50, 50), false}}});
        dlg.wholeTripBox()->setChecked(true);
        EXPECT_FALSE(dlg.exportButton()->isEnabled());
        EXPECT_EQ(dlg.blurNote()->text(), view().text(cliptext::JoinedNoBlur));
        dlg.zones(0).clear();
        dlg.updateBlur();
        EXPECT_TRUE(dlg.exportButton()->isEnabled());
        EXPECT_EQ(dlg.tripParts().size(), 2u);
        EXPECT_EQ(dlg.joinNote()->text(), view().text(cliptext::Joined) + QLatin1Char('\n') +
                                              view().text(cliptext::SoundJoined));
        stretch = dlg.stretchLabel()->text();
    });
    ASSERT_TRUE(told.startsWith(view().text(cliptext::Exported))) << told.toStdString();
    EXPECT_EQ(stretch, view().text(cliptext::WholeTrip).arg(2).arg(QStringLiteral("0:04.0")));
    kv::RecordingMetadata clip;
    clip.read(out_.filePath(front).toStdString());
    ASSERT_EQ(clip.frameCount, 120);
    EXPECT_EQ(clip.trackPointCount, 120u);
    EXPECT_EQ(clip.sampleCount(), 120);

    // It opens in the viewer with both channels and its whole track.
    view().stop(false);
    const int rows = state().playlist->rowCount();
    ASSERT_EQ(kv::platform::sendOpenFile(&view(), out_.filePath(front)), 1);
    ASSERT_EQ(state().playlist->rowCount(), rows + 1);
    ASSERT_TRUE(view().openRow(rows));
    ASSERT_TRUE(waitFor([&] { return position() >= 0; }));
    ASSERT_NE(view().channelPlayer(1), nullptr) << "the rear clip is not playing";
    EXPECT_EQ(state().trackPoints.size(), 120u);
    EXPECT_EQ(state().accelSamples.size(), 120u);
    EXPECT_TRUE(state().pendingPath.startsWith(QStringLiteral("[[")));
}

// The composed choice with marks across the join: one video of both channels, each showing
// every picture of the stretch once, in order, the second recording's after the first's.
TEST_F(TripClipFlow, MarksAcrossTheJoinComposeOneVideo) {
    seek(0.6);
    press(QKeySequence(Qt::Key_I));
    ASSERT_TRUE(view().openRow(1));
    ASSERT_TRUE(waitFor([&] { return position() >= 0; }));
    view().pause();
    seek(0.5);
    press(QKeySequence(Qt::Key_O));
    QString files;
    const QString told = exportInto(out_.path(), false, false, [&](ClipExportDlg& dlg) {
        dlg.composedBox()->setChecked(true);
        dlg.sizeBox()->setCurrentIndex(0); // 720p, side by side
        EXPECT_EQ(dlg.tripParts().size(), 2u);
        files = dlg.filesLabel()->text();
    });
    ASSERT_TRUE(told.startsWith(view().text(cliptext::Exported))) << told.toStdString();
    EXPECT_TRUE(stretch.startsWith(QStringLiteral("From 0:01.0 to 0:03.")))
        << stretch.toStdString();
    const QString name = QStringLiteral("2026_01_15_09h_50m_00s_F_norm-composed.mp4");
    EXPECT_EQ(files, name);
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    // Each 320x180 channel fills its 640x360 half at mid-height.
    std::vector<int> front, rear;
    kv::testing::forEachScaledFrame(
        out_.filePath(name).toStdString(), {{1280, 720}},
        [&](int, int, int, const uint8_t* bgra, int stride) {
            const uint8_t* row = bgra + std::ptrdiff_t(180) * stride;
            front.push_back(kv::framecode::decodeFrameIndex(row, 640, 360, stride));
            rear.push_back(kv::framecode::decodeFrameIndex(row + 640 * 4, 640, 360, stride));
        });
    ASSERT_GT(front.size(), 40u);
    std::vector<int> want;
    for (int i = 30; i < 60; ++i)
        want.push_back(i);
    for (int i = 0; i < int(front.size()) - 30; ++i)
        want.push_back(kSecondOffset + i);
    EXPECT_EQ(front, want);
    EXPECT_EQ(rear, want);
}

// The trip's track from the dialog: both recordings' fixes in one file.
TEST_F(TripClipFlow, TheDialogWritesTheTripsTrack) {
    const QString gpx = out_.filePath(QStringLiteral("trip.gpx"));
    setTrackSaveChooser([&](QWidget*, const QString&, const QStringList&, const QString&) {
        return TrackSaveChoice{gpx, 0};
    });
    press(QKeySequence(Qt::CTRL | Qt::Key_E));
    ClipExportDlg* dlg = view().clipExportDialog();
    ASSERT_TRUE(dlg && dlg->isVisible()) << "no dialog without marks in a trip";
    EXPECT_TRUE(dlg->wholeTripBox()->isChecked()) << "without marks the whole trip is chosen";
    ASSERT_NE(dlg->tripTrackButton(), nullptr);
    dlg->tripTrackButton()->click();
    setTrackSaveChooser({});
    dlg->cancelButton()->click();
    QFile file(gpx);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    int points = 0;
    for (int i = 0; i < 2; ++i) {
        kv::RecordingMetadata m;
        m.read(recording(i, 'F').toStdString());
        points += int(kv::exportPoints(m.gpsData.data(), m.gpsData.size()).size());
    }
    EXPECT_GT(points, 0);
    EXPECT_EQ(text.count("<trkpt "), points);
}
