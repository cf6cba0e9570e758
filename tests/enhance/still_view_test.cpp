// The main view's capture commands and defog command on the real player, skin and sample card.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/display.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "enhance/capture.h"
#include "enhance/defogdlg.h"
#include "enhance/zonesdlg.h"
#include "platform/language.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "player/player.h"
#include "tests/app/view_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace kv::app;
using kvtest::binDir;
using kvtest::cardDir;
using kvtest::waitFor;

class StillViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(kvtest::prepareViewer(config_.filePath(QStringLiteral("registry.ini"))));
        setMessageBoxHook([this](const QString& t, MessageKind) {
            boxes.push_back(t);
            return kAnswerOk;
        });
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
    }

    // Starts the viewer with one or two channels, nothing loaded.
    void startViewer(int channels) {
        kv::platform::RegistryKey().writeString("NumberOfChannel", std::to_string(channels));
        frame_ = kvtest::createFrame(kvtest::withoutLoadingDialog());
        ASSERT_NE(frame_, nullptr);
    }
    // Starts the viewer and plays the card's first row until every open channel has shown a
    // picture.
    void startPlaying(int channels) {
        ASSERT_NO_FATAL_FAILURE(startViewer(channels));
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), cardDir()), 1);
        ASSERT_TRUE(view().openRow(0));
        for (int c = 0; c < channels; ++c)
            ASSERT_TRUE(waitFor([&] { return shown(c); })) << "channel " << c << " shows nothing";
    }
    bool shown(int channel) {
        std::vector<std::uint8_t> buffer(std::size_t(1920) * 1080 * 4);
        int w = 0, h = 0, s = 0;
        return kv::player::PlayerCaptureFrame(view().channelPlayer(channel), buffer.data(),
                                              buffer.size(), &w, &h, &s) == 0;
    }
    CChildView& view() { return *frame_->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }

    QTemporaryDir config_;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<QString> boxes;
};

TEST_F(StillViewTest, CaptureToFileWritesEachShownChannelAndPauses) {
    for (int channels : {2, 1}) {
        startPlaying(channels);
        QTemporaryDir dir;
        // The hook holds dir by reference, so the old one is put back before dir is destroyed at
        // the end of the round.
        auto old = kv::enhance::setSaveDialogHook(
            [&](QWidget*) { return dir.filePath(QStringLiteral("shot.png")); });
        view().onCommand(cmd::CaptureToFile);
        kv::enhance::setSaveDialogHook(std::move(old));
        EXPECT_TRUE(state().stopped);
        // The chosen name gets the channel before its extension: shot.png becomes shot-CH1.png.
        // Comparing the whole listing, which QDir sorts by name, also catches a surplus file.
        const QStringList expected = channels == 2 ? QStringList{"shot-CH1.png", "shot-CH2.png"}
                                                   : QStringList{"shot-CH1.png"};
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), expected) << channels << " channels";
        for (const QString& name : expected) {
            const QImage still(dir.filePath(name));
            EXPECT_FALSE(still.isNull()) << name.toStdString();
            EXPECT_GT(still.width(), 100) << name.toStdString();
        }
        EXPECT_TRUE(boxes.empty());
        // Destroyed here because the assignment in startViewer would build the next frame while
        // the old one still lived.
        frame_.reset();
    }
}

// The capture menu's check turns the blur of faces and plates on, and again off, as the user picks
// it; the stills are still written with it on.
TEST_F(StillViewTest, CaptureMenuTurnsTheBlurOfStillsOnAndOff) {
    startPlaying(1);
    for (const bool on : {true, false}) {
        bool found = false, enabled = false, checked = !on;
        // Runs once the menu's own loop has started, with the menu shown.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            menu->grab().save(
                QDir(qEnvironmentVariable("TEST_TMPDIR")).filePath("capture-menu.png"));
            for (QAction* a : menu->actions()) {
                if (a->data().toInt() != cmd::BlurStills) continue;
                found = true;
                enabled = a->isEnabled();
                checked = a->isChecked();
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return); // as the user picks it
                return;
            }
            menu->close();
        });
        view().onCommand(ctl::Capture);
        ASSERT_TRUE(found) << "no blur entry in the capture menu";
        EXPECT_TRUE(enabled);
        EXPECT_EQ(checked, !on);
        EXPECT_EQ(state().capture.blurFacesAndPlates, on);
        if (on) {
            QTemporaryDir dir;
            auto old = kv::enhance::setSaveDialogHook(
                [&](QWidget*) { return dir.filePath(QStringLiteral("shot.png")); });
            view().onCommand(cmd::CaptureToFile);
            kv::enhance::setSaveDialogHook(std::move(old));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"shot-CH1.png"});
        }
    }
}

// With the zones choice on, the still is shown first; the zone dragged over it is blurred in the
// saved file and every pixel outside it is as in the still saved without.
TEST_F(StillViewTest, ZoneDrawnOnTheStillIsBlurredInTheSavedFile) {
    startPlaying(1);
    QTemporaryDir dir;
    const auto save = [&](const QString& name) {
        auto old = kv::enhance::setSaveDialogHook([&](QWidget*) { return dir.filePath(name); });
        view().onCommand(cmd::CaptureToFile);
        kv::enhance::setSaveDialogHook(std::move(old));
        return QImage(dir.filePath(QString(name).replace(".png", "-CH1.png")));
    };
    const QImage plain = save(QStringLiteral("plain.png"));
    ASSERT_FALSE(plain.isNull());

    view().onCommand(cmd::BlurZones);
    QRect zone;
    // Runs once the dialog's own loop has started, with the dialog shown.
    QTimer::singleShot(0, [&] {
        auto* dialog =
            dynamic_cast<kv::enhance::PrivacyZonesDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        QWidget* picture = dialog->picture();
        const QPoint from(picture->width() / 4, picture->height() / 4);
        const QPoint to(picture->width() / 2, picture->height() / 2);
        QTest::mousePress(picture, Qt::LeftButton, {}, from);
        QTest::mouseMove(picture, to);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, to);
        const auto& zones = dialog->picture()->zones;
        if (zones.size() == 1)
            zone = QRect(zones[0].box.x, zones[0].box.y, zones[0].box.width, zones[0].box.height);
        dialog->grab().save(QDir(qEnvironmentVariable("TEST_TMPDIR")).filePath("zones.png"));
        dialog->accept();
    });
    const QImage blurred = save(QStringLiteral("blurred.png"));
    ASSERT_FALSE(zone.isEmpty()) << "no zone drawn";
    ASSERT_EQ(blurred.size(), plain.size());
    EXPECT_NE(blurred.copy(zone), plain.copy(zone));
    QImage outsideA = plain.convertToFormat(QImage::Format_RGB32);
    QImage outsideB = blurred.convertToFormat(QImage::Format_RGB32);
    for (QImage* image : {&outsideA, &outsideB})
        QPainter(image).fillRect(zone, Qt::black);
    EXPECT_EQ(outsideA, outsideB);

    // Cancelled: nothing is saved.
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    EXPECT_TRUE(save(QStringLiteral("cancelled.png")).isNull());
}

TEST_F(StillViewTest, CaptureToPrinterPrintsOneJobPerChannel) {
    startPlaying(2);
    QTemporaryDir dir;
    int jobs = 0;
    auto printers = kv::enhance::setPrinterQuery([] { return true; });
    auto old = kv::enhance::setPrintDialogHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("job%1.pdf").arg(++jobs)));
        return true;
    });
    view().onCommand(cmd::CaptureToPrinter);
    kv::enhance::setPrintDialogHook(std::move(old));
    EXPECT_EQ(jobs, 2);
    EXPECT_GT(QFileInfo(dir.filePath("job1.pdf")).size(), 0);
    EXPECT_GT(QFileInfo(dir.filePath("job2.pdf")).size(), 0);

    // Without a printer each channel goes to a PDF file of its own.
    kv::enhance::setPrinterQuery([] { return false; });
    auto pdf = kv::enhance::setPdfDialogHook(
        [&](QWidget*) { return dir.filePath(QStringLiteral("file%1.pdf").arg(++jobs)); });
    view().onCommand(cmd::CaptureToPrinter);
    kv::enhance::setPdfDialogHook(std::move(pdf));
    kv::enhance::setPrinterQuery(std::move(printers));
    EXPECT_EQ(jobs, 4);
    EXPECT_GT(QFileInfo(dir.filePath("file3.pdf")).size(), 0);
    EXPECT_GT(QFileInfo(dir.filePath("file4.pdf")).size(), 0);
    EXPECT_TRUE(boxes.empty());
}

// The defog command: message 227 while nothing is loaded; otherwise both channels' shown pictures
// go to the panel, which comes up over the paused view (rear empty when only the front plays).
TEST_F(StillViewTest, DefogCommandHandsTheShownPicturesToThePanel) {
    for (int channels : {2, 1}) {
        ASSERT_NO_FATAL_FAILURE(startViewer(channels));
        // The texts outlive a frame, so each round starts from an empty list.
        boxes.clear();
        view().onCommand(ctl::Defog);
        EXPECT_EQ(boxes, std::vector<QString>{view().text(text::DefogNothingLoaded)});
        // The refused command still leaves a panel object behind; it just stays hidden.
        ASSERT_NE(state().defogDlg, nullptr);
        EXPECT_FALSE(state().defogDlg->isVisible());
        frame_.reset();

        ASSERT_NO_FATAL_FAILURE(startPlaying(channels));
        view().onCommand(ctl::Defog);
        kv::enhance::DefogDlg* panel = state().defogDlg.get();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(state().stopped);
        // Panel sources count from 1, front then rear, while shown() counts channels from 0. With
        // one channel, source 2 must be null.
        EXPECT_FALSE(panel->source(1).isNull());
        EXPECT_EQ(panel->source(2).isNull(), channels == 1);
        EXPECT_EQ(panel->strength(1), 0);
        frame_.reset();
    }
}

} // namespace
