// The viewer and camera drives on fake USB devices: the card opened at start-up, a card that
// arrives announced by the notifier and opened by its click, the playing card pulled out.
#include "tests/drives/fake_drives.h"

#include "app/childview.h"
#include "app/childview_state.h"
#include "app/display.h"
#include "app/loadingdlg.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/usblistdlg.h"
#include "platform/language.h"
#include "platform/registry.h"
#include "player/player.h"
#include "settings/passworddlg.h"
#include "skin/controls/taskbarnotifier.h"
#include "tests/app/view_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace kv::app {
namespace {

using skin::CTaskbarNotifier;
using test::FakeDisk;
using test::mountLine;

const FakeDisk kCamera{.name = "sdb", .minor = 16, .usbPort = 1, .vid = "4b56", .pid = "5204"};
const FakeDisk kSecondCamera{
    .name = "sdc", .minor = 32, .usbPort = 2, .vid = "4b56", .pid = "5201"};
const FakeDisk kStick{.name = "sdd", .minor = 48, .usbPort = 3, .vid = "0781", .pid = "5567"};
const FakeDisk kCameraNotRemovable{
    .name = "sde", .minor = 64, .usbPort = 4, .vid = "4b56", .pid = "5203", .removable = false};

std::string cardDir() {
    return qEnvironmentVariable("KV_FIXTURE_DIR").toStdString() + "/card";
}

class DrivesViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(QString::fromStdString(cardDir()) + "/Blackbox").exists())
            << "sample card fixture not built";
        ASSERT_TRUE(kvtest::prepareViewer(table.folder() + "/registry.ini"));
        setMessageBoxHook([this](const QString& t, MessageKind) {
            boxes.push_back(t);
            return kAnswerOk;
        });
    }
    void TearDown() override {
        frame.reset();
        setMessageBoxHook({});
    }
    void start() {
        ViewOptions options;
        options.mountTable = table.path();
        frame = kvtest::createFrame(options);
        ASSERT_NE(frame, nullptr);
    }
    CChildView& view() { return *frame->view(); }
    const ViewState& state() { return ViewProbe::state(view()); }

    test::Testbed bed;
    test::MountTable table;
    std::unique_ptr<CMainFrame> frame;
    std::vector<QString> boxes;
};

// Start-up opens the first camera drive by mount point without asking; a camera that is not
// reported removable and a stick of no known model are passed over.
TEST_F(DrivesViewTest, StartUpOpensTheFirstCameraDrive) {
    for (const FakeDisk* d : {&kCamera, &kSecondCamera, &kStick, &kCameraNotRemovable})
        bed.plug(*d);
    table.write(test::baseMounts() + mountLine(30, kSecondCamera, "/zzz/second") +
                mountLine(31, kCamera, cardDir()) + mountLine(32, kStick, "/aab/stick") +
                mountLine(33, kCameraNotRemovable, "/aaa/fixed"));
    start();
    EXPECT_EQ(state().drivePath, QString::fromStdString(cardDir()));
    EXPECT_GE(state().playlist->rowCount(), 3);
    EXPECT_EQ(state().loading->statusText(), view().text(174));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DrivesViewTest, NoCameraDriveStartsEmpty) {
    bed.plug(kStick);
    bed.plug(kCameraNotRemovable);
    table.write(test::baseMounts() + mountLine(30, kStick, cardDir()) +
                mountLine(31, kCameraNotRemovable, "/media/fixed"));
    start();
    EXPECT_TRUE(state().drivePath.isEmpty());
    EXPECT_EQ(state().playlist->rowCount(), 0);
}

// With the password check on, the camera card found at start-up and one that arrives while the
// prompt is up wait for the password: nothing is listed or announced before it is entered.
TEST_F(DrivesViewTest, CardsWaitForTheStartUpPassword) {
    platform::RegistryKey().writeString("PasswordCheck", "1");
    const std::string withCard = test::baseMounts() + mountLine(30, kCamera, cardDir());
    bed.plug(kCamera);
    table.write(withCard);
    start();
    CTaskbarNotifier* notifier = state().notifier.get();
    ASSERT_NE(notifier, nullptr);
    EXPECT_TRUE(view().locked());
    EXPECT_TRUE(state().drivePath.isEmpty());
    EXPECT_EQ(state().playlist->rowCount(), 0);

    table.write(withCard + mountLine(31, kSecondCamera, "/zzz/second"));
    bed.plug(kSecondCamera);
    ASSERT_TRUE(test::waitFor([&] { return state().waiting.arrivals.size() == 1; }))
        << "the arrival did not reach the view";
    EXPECT_EQ(notifier->state(), CTaskbarNotifier::Hidden);

    settings::PasswordDlg* prompt = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<settings::PasswordDlg*>(w); d && d->isVisible()) prompt = d;
    ASSERT_NE(prompt, nullptr);
    prompt->edit(settings::pwctl::Password)->setText(QStringLiteral("pw"));
    prompt->edit(settings::pwctl::Confirm)->setText(QStringLiteral("pw"));
    prompt->edit(settings::pwctl::Vehicle)->setText(QStringLiteral("12GA3456"));
    prompt->accept();
    EXPECT_FALSE(view().locked());
    EXPECT_EQ(state().drivePath, QString::fromStdString(cardDir()));
    EXPECT_GE(state().playlist->rowCount(), 3);
    EXPECT_EQ(state().arrivedDrivePath, QStringLiteral("/zzz/second"));
    EXPECT_TRUE(test::waitFor([&] { return notifier->state() != CTaskbarNotifier::Hidden; }))
        << "the arrival was not announced after the password";
    EXPECT_TRUE(boxes.empty());
}

// The chooser's lines: one per camera drive, in the given order, with the model's name.
TEST(CUSBListDlg, OneLinePerCameraDrive) {
    const std::vector<skin::ModelEntry> models{{"KV-R4 2CH", 0x4B56, 0x5204},
                                               {"KV-R4 1CH", 0x4B56, 0x5201}};
    const std::vector<DriveIdentity> drives{{"/media/a", 0x0781, 0x5567},
                                            {"/media/b", 0x4B56, 0x5201},
                                            {"/media/c", 0, 0},
                                            {"/media/d", 0x4B56, 0x5204}};
    CUSBListDlg dialog(drives, models);
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_EQ(dialog.list()->itemText(0), QStringLiteral("Drive /media/b (KV-R4 1CH)"));
    EXPECT_EQ(dialog.list()->itemText(1), QStringLiteral("Drive /media/d (KV-R4 2CH)"));
    EXPECT_EQ(dialog.run(), 1);
    EXPECT_EQ(chooseDrive({drives[0], drives[2]}, models), -1);
    EXPECT_EQ(chooseDrive({}, models), -1);
}

// A camera card mounted while the viewer runs: the udev monitor brings it, the notifier
// announces it with the model's name, and its click opens it. A stick of no known model that
// arrives meanwhile changes nothing. Pulling out the card being played stops playback and says
// the recording cannot be played.
TEST_F(DrivesViewTest, ArrivedCardIsAnnouncedOpenedOnClickAndStopsWhenPulled) {
    bed.plug(kStick);
    start();
    CTaskbarNotifier* notifier = state().notifier.get();
    ASSERT_NE(notifier, nullptr);
    ASSERT_EQ(state().playlist->rowCount(), 0);

    const std::string withCard = test::baseMounts() + mountLine(30, kCamera, cardDir());
    table.write(withCard);
    bed.plug(kCamera);
    ASSERT_TRUE(test::waitFor([&] { return notifier->state() != CTaskbarNotifier::Hidden; }))
        << "the arrival was not announced";
    EXPECT_EQ(notifier->text(), view().text(173) + QStringLiteral(" [KV-R4 2CH]"));
    EXPECT_EQ(state().arrivedDrivePath, QString::fromStdString(cardDir()));
    EXPECT_EQ(state().playlist->rowCount(), 0) << "opened before the click";

    table.write(withCard + mountLine(31, kStick, "/media/stick"));
    bed.uevent(kStick, "change");
    ASSERT_TRUE(test::waitFor([&] { return notifier->state() == CTaskbarNotifier::Showing; }));
    EXPECT_EQ(state().arrivedDrivePath, QString::fromStdString(cardDir()));
    QTest::mouseClick(notifier, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(test::waitFor([&] { return state().playlist->rowCount() >= 3; }))
        << "the card was not opened; rows " << state().playlist->rowCount();
    EXPECT_EQ(state().drivePath, QString::fromStdString(cardDir()));
    EXPECT_EQ(notifier->state(), CTaskbarNotifier::Hidden);
    EXPECT_TRUE(boxes.empty());

    ASSERT_TRUE(view().openRow(0));
    ASSERT_TRUE(view().recordingLoaded());
    bed.unplugEvents(kCamera);
    ASSERT_TRUE(test::waitFor([&] { return !view().recordingLoaded(); }))
        << "playback went on after the card was pulled";
    EXPECT_EQ(boxes, std::vector<QString>{view().text(178)});
}

} // namespace
} // namespace kv::app
