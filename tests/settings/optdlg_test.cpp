// The settings panel driven through its controls on the built skin: pages, value groups,
// sliders, the time-zone list, save, export, import, defaults, failed saves and the clock.
#include "settings/optdlg.h"

#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#include "platform/language.h"
#include "platform/registry.h"
#include "platform/timers.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/skincombobox.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "skin/resstorage.h"
#include "tests/catalogue/temp_folder.h"
#include "tests/settings/private_registry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace kv::settings {
namespace {

using skin::CButtonEx;
using skin::CSliderCtrlEx;
using skin::CStaticEx;

// A std::string must not be built from a null pointer, so an unset variable becomes an empty
// string. The library and resource loads that use the path then report the failure.
std::string binDir() {
    const char* bin = std::getenv("KV_BIN_DIR");
    return bin ? bin : "";
}

// Every setting key with a value inside its range, as a file lists them.
const char* const kCardFile = "# the camera's own\r\n"
                              "Driving Mode Accelerator=3\r\n"
                              "Auto Parking=1\r\n"
                              "Parking Accelerator=1\r\n"
                              "Parking Motion=2\r\n"
                              "Night Bright=1\r\n"
                              "Speaker Volume=2\r\n"
                              "LED Setting=0\r\n"
                              "Bit rate=0\r\n"
                              "Sharpness=3\r\n"
                              "Driving Mode Frame=0\r\n"
                              "Parking Mode Frame=0\r\n"
                              "MIC Volume=1\r\n"
                              "GPS Speed Display=1\r\n"
                              "Reverse=0\r\n"
                              "Language=1\r\n"
                              "Memory Partition=0\r\n"
                              "Partition Territory=4\r\n"
                              "Time zone=21\r\n"
                              "ACC Time=1\r\n"
                              "CUT OFF VOL=118\r\n"
                              "DPC type=2\r\n"
                              "DPC SET=1\r\n"
                              "GPS On Parking Mode=1\r\n"
                              "Screen Saver Time=1\r\n"
                              "PIP Mode=5\r\n"
                              "LDWS=1\r\n";

// The panel on the built skin and a card's settings file, with the main view's side recorded.
struct Panel {
    // Members are built in this order and destroyed in reverse. The registry comes first, so it
    // exists before the panel and outlives it; the resources and the catalogue stand before the
    // dialog because the dialog is given pointers to them.
    test::PrivateRegistry registry;
    test::TempFolder dir;
    skin::ResStorage res{QString::fromStdString(binDir() + "/ResStorage.dat")};
    DataDirStruct catalogue;
    OptDlg dlg;
    // These vectors record what the panel asks of its host, in order, so a test can check both
    // that a call was made and that none was.
    std::vector<QString> messages;
    std::vector<std::pair<int, int>> channels;
    std::vector<int> units;
    std::vector<QString> started;
    QString chosen;         // what the file chooser answers
    bool startWorks = true; // whether a detached start succeeds
    std::string cardPath;

    explicit Panel(const std::string& file = kCardFile) {
        EXPECT_EQ(platform::loadLanguageLibrary(binDir() + "/" + platform::kLanguageFileName),
                  platform::LanguageLoad::Loaded);
        EXPECT_TRUE(res.Load()) << res.ErrorText().toStdString();
        cardPath = dir.write("card/default_r4.ini", file);
        catalogue.loadSettings(cardPath);
        const QByteArray defaults = res.GetDefaultSettings();
        OptDlgHost host;
        host.channelsChanged = [this](int n, int one) { channels.emplace_back(n, one); };
        host.speedUnitChanged = [this](int unit) { units.push_back(unit); };
        host.messageBox = [this](const QString& text) { messages.push_back(text); };
        host.chooseFile = [this](bool) { return chosen; };
        host.openMapSettings = [this] { ++mapSettingsOpened; };
        host.gpsZoneChanged = [this](const std::string& zone) { zones.push_back(zone); };
        host.startDetached = [this](const QString& command) {
            started.push_back(command);
            return startWorks;
        };
        dlg.init(&res, &catalogue, 1033,
                 ini::parse(std::string_view(defaults.constData(), size_t(defaults.size()))),
                 std::move(host));
        dlg.refresh(false);
        dlg.show();
    }

    CButtonEx* button(int id) { return dynamic_cast<CButtonEx*>(dlg.control(id)); }
    int mapSettingsOpened = 0;
    std::vector<std::string> zones; // the zones of GPS times told to the view
    QString text(int id) { return dynamic_cast<CStaticEx*>(dlg.control(id))->Text(); }
    std::string file() { return test::readFile(cardPath); }

    // A click on a skinned button; its command is posted, so the queue is served.
    void click(int id) {
        QWidget* w = dlg.control(id);
        ASSERT_NE(w, nullptr) << id;
        dlg.onCommand(optctl::TabFirst + pageOf(id)); // its page shown, as a user would
        ASSERT_TRUE(w->isVisible()) << id;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    }
    // Drags a slider's thumb to the left (0) or right (1) end of its track.
    void drag(int id, int end) {
        auto* s = dynamic_cast<CSliderCtrlEx*>(dlg.control(id));
        ASSERT_NE(s, nullptr) << id;
        dlg.onCommand(optctl::TabFirst + pageOf(id));
        const QPoint from = s->thumbRect().center();
        const QPoint to(end ? s->width() + 20 : -20, from.y());
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), QPointF(s->mapToGlobal(at)), Qt::LeftButton, held,
                          Qt::NoModifier);
            QApplication::sendEvent(s, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    static int pageOf(int id) {
        static const std::pair<int, int> firstIds[] = {
            {22013, 0}, {22020, 1}, {22031, 2}, {22050, 3}, {22080, 4}};
        int page = 0;
        for (const auto& c : skin::kOptControlComponents) {
            for (const auto& [picture, p] : firstIds)
                if (c.controlId == picture) page = p;
            if (c.controlId == id) return page;
        }
        return 0;
    }
    std::string value(const char* key) {
        DataDirStruct again;
        again.loadSettings(cardPath);
        return toUtf8(again.getSetting(fromUtf8(key)));
    }
    QString language(unsigned number) {
        return QString::fromStdU16String(platform::loadWideString(number, 1033));
    }
};

TEST(OptDlg, ShowsTheDocumentAndPressesOneButtonPerGroup) {
    Panel p;
    EXPECT_EQ(p.dlg.currentPage(), 0);
    EXPECT_TRUE(p.dlg.control(22013)->isVisible());
    EXPECT_FALSE(p.dlg.control(22050)->isVisible());
    EXPECT_EQ(p.text(optctl::SettingsPath), QString::fromStdString(p.cardPath));
    EXPECT_EQ(p.text(22018), "3"); // accelerator 3, at position 4
    EXPECT_EQ(dynamic_cast<CSliderCtrlEx*>(p.dlg.control(22017))->getPos(), 4);
    EXPECT_EQ(p.text(22016), "1"); // the microphone volume on its own slider
    EXPECT_EQ(p.text(22043), "12 hours");
    EXPECT_EQ(p.text(22072), "50%");
    EXPECT_TRUE(p.button(22030)->Checked()); // Bit rate 0
    EXPECT_FALSE(p.button(22028)->Checked());
    EXPECT_TRUE(p.button(22057)->Checked()); // DPC SET 1
    EXPECT_TRUE(p.button(22014)->Checked()); // shows itself pressed
    // A value the group has no button for presses none.
    EXPECT_FALSE(p.button(22067)->Checked());
    EXPECT_FALSE(p.button(22068)->Checked());
    auto* zones = dynamic_cast<skin::CSkinComboBox*>(p.dlg.control(optctl::TimeZoneList));
    EXPECT_EQ(zones->count(), 25);
    EXPECT_EQ(zones->currentIndex(), 21);
    EXPECT_EQ(zones->currentText(), "UTC +9 Seoul, Tokyo");
    EXPECT_EQ(zones->highlightBackground(), p.res.GetComboHighlightColour(1));
    EXPECT_FALSE(p.dlg.control(optctl::RearOffset)->isVisible());
    EXPECT_EQ(p.text(optctl::RearOffset), "0.0");

    // Showing the panel again selects page 1.
    p.click(22005);
    EXPECT_EQ(p.dlg.currentPage(), 3);
    EXPECT_TRUE(p.dlg.control(optctl::TimeZoneList)->isVisible());
    EXPECT_TRUE(p.button(22005)->Checked());
    p.dlg.hide();
    p.dlg.show();
    EXPECT_EQ(p.dlg.currentPage(), 0);
    EXPECT_FALSE(p.button(22005)->Checked());
}

// The edge cases of the panel, each driven through its controls and checked on the file.
TEST(OptDlg, ControlsAndCommands) {
    // "act" works the controls and may check what the panel shows; "check" then looks at the file,
    // the registry and the recorded calls.
    struct Case {
        const char* name;
        std::function<void(Panel&)> act;
        std::function<void(Panel&)> check;
    };
    const Case cases[] = {
        {"accelerator at the left end saves 9",
         [](Panel& p) {
             // Position 0 reads OFF and has to reach the file as 9, not as 0, which is a valid
             // accelerator value of its own.
             p.drag(22017, 0);
             EXPECT_EQ(p.text(22018), "OFF");
             p.click(optctl::Save);
         },
         [](Panel& p) {
             EXPECT_EQ(p.value("Driving Mode Accelerator"), "9");
             EXPECT_EQ(p.value("MIC Volume"), "1"); // the other slider of the page untouched
         }},
        {"microphone and speaker volume at the left end read Mute",
         [](Panel& p) {
             p.drag(22015, 0);
             // The right end of this slider is 4, so one case covers both ends of a volume scale.
             // drag() changes the page for each slider.
             p.drag(22054, 1);
             EXPECT_EQ(p.text(22016), "Mute");
             EXPECT_EQ(p.text(22055), "4");
             p.click(optctl::Save);
         },
         [](Panel& p) {
             EXPECT_EQ(p.value("MIC Volume"), "0");
             EXPECT_EQ(p.value("Speaker Volume"), "4");
             EXPECT_EQ(p.value("Driving Mode Accelerator"), "3");
         }},
        {"PIP Mode 5 presses nothing and saves 5", [](Panel& p) { p.click(optctl::Save); },
         [](Panel& p) {
             // The file's 5 has no button. Saving must not replace it with the value of a button
             // that happens to be there.
             EXPECT_EQ(p.value("PIP Mode"), "5");
             EXPECT_EQ(p.value("CUT OFF VOL"), "118"); // no control: written back as read
         }},
        {"a group button presses itself only and sets its value",
         [](Panel& p) {
             p.click(22068); // PIP on
             p.click(22028); // Bit rate 2 (the identifiers run backwards)
             EXPECT_TRUE(p.button(22028)->Checked());
             EXPECT_FALSE(p.button(22030)->Checked());
             // These buttons act as a group, so a second click must not release the pressed one
             // and leave the group without a choice.
             p.click(22028); // a second click keeps it pressed
             EXPECT_TRUE(p.button(22028)->Checked());
             p.click(22058); // DPC SET 2
             p.click(22090); // one-channel display 1
             p.click(22014); // changes nothing and stays pressed
             EXPECT_TRUE(p.button(22014)->Checked());
             p.click(optctl::Save);
         },
         [](Panel& p) {
             EXPECT_EQ(p.value("PIP Mode"), "1");
             EXPECT_EQ(p.value("Bit rate"), "2");
             EXPECT_EQ(p.value("DPC SET"), "2");
             // The channel display is a preference of the program and goes to the registry, not to
             // the card's file.
             EXPECT_EQ(platform::RegistryKey().readString(kOneChannelDisplay), "1");
         }},
        {"the time-zone list sets its line's index",
         [](Panel& p) {
             auto* zones = dynamic_cast<skin::CSkinComboBox*>(p.dlg.control(optctl::TimeZoneList));
             // The page with the list has to be shown before the list can take the focus and
             // receive the key.
             p.dlg.onCommand(22005);
             zones->setFocus();
             QTest::keyClick(zones, Qt::Key_Up); // one line up: UTC+8
             p.click(optctl::Save);
         },
         [](Panel& p) { EXPECT_EQ(p.value("Time zone"), "20"); }},
        {"defaults then close leaves the file untouched",
         [](Panel& p) {
             // Loading the defaults changes the panel's values and leaves the file alone until a
             // save, so closing here has to discard them.
             p.click(optctl::Defaults);
             EXPECT_EQ(p.text(22018), "4"); // the defaults' accelerator
             p.click(optctl::Close);
             EXPECT_FALSE(p.dlg.isVisible());
         },
         [](Panel& p) { EXPECT_EQ(p.file(), kCardFile); }},
        {"defaults then save writes the default values",
         [](Panel& p) { p.click(optctl::Defaults), p.click(optctl::Save); },
         [](Panel& p) {
             EXPECT_EQ(p.value("Driving Mode Accelerator"), "4");
             EXPECT_EQ(p.value("Time zone"), "12");
             // The card had 118 for this key, which has no control. The defaults replace such
             // values as well, while an ordinary save writes them back.
             EXPECT_EQ(p.value("CUT OFF VOL"), "0");
             EXPECT_EQ(platform::RegistryKey().readString(kNumberOfChannel), "2");
         }},
        {"save and close hands the channel preferences over and hides",
         [](Panel& p) {
             p.click(22087); // one channel
             p.click(22086); // mph
             p.click(optctl::SaveAndClose);
         },
         [](Panel& p) {
             EXPECT_FALSE(p.dlg.isVisible());
             ASSERT_EQ(p.channels.size(), 1u);
             // The pair is the number of channels and the one-channel display: one channel was
             // chosen just now, and the display was left at 0. The unit 1 in the next line is mph.
             EXPECT_EQ(p.channels[0], std::make_pair(1, 0));
             EXPECT_EQ(p.units, std::vector<int>{1});
             EXPECT_EQ(test::readFile(p.dir.str() + "/card/RTC_time.ini"), p.dlg.clockText());
         }},
        {"close hides without saving",
         [](Panel& p) {
             p.click(22096 /* LDWS 1 -> stays */);
             // The card's file has LDWS=1, so this click makes a real change that closing must
             // throw away. The whole file is then compared, not just this key.
             p.click(22095);
             p.click(optctl::CloseX);
         },
         [](Panel& p) {
             EXPECT_FALSE(p.dlg.isVisible());
             EXPECT_EQ(p.file(), kCardFile);
             EXPECT_TRUE(p.messages.empty());
         }},
        {"Enter, Escape and Space are swallowed",
         [](Panel& p) {
             p.dlg.setFocus();
             // A Qt dialog normally closes on Escape, and Enter presses its default button.
             for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space})
                 QTest::keyClick(&p.dlg, key);
             // Space normally presses the focused push button. With the focus on Close, the panel
             // staying visible shows that the key was swallowed.
             p.button(optctl::Close)->setFocus();
             QTest::keyClick(p.button(optctl::Close), Qt::Key_Space);
             QCoreApplication::processEvents();
         },
         [](Panel& p) {
             EXPECT_TRUE(p.dlg.isVisible());
             EXPECT_EQ(p.file(), kCardFile);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each case gives it a new folder and a new file, so no case sees what an
        // earlier one saved.
        Panel p;
        c.act(p);
        c.check(p);
        // None of these cases may raise a message. front() is evaluated just when the check fails,
        // that is, when there is a message to show.
        EXPECT_TRUE(p.messages.empty()) << p.messages.front().toStdString();
    }
}

TEST(OptDlg, ImportThenSaveWritesTheTxtAndItsClockFileBesideIt) {
    Panel p;
    // The imported file has one key. The others read as 0 and are written out by the save, which
    // is why "Time zone=0" is expected below although the card has 21.
    const std::string copy = p.dir.write("exports/mine.txt", "PIP Mode=1\r\n");
    p.chosen = QString::fromStdString(copy);
    p.click(optctl::Import);
    EXPECT_EQ(p.text(optctl::SettingsPath), p.chosen);
    EXPECT_TRUE(p.button(22068)->Checked());
    p.click(optctl::Save);
    EXPECT_NE(test::readFile(copy).find("Time zone=0\r\n"), std::string::npos);
    // The clock file follows the settings file in use, so after an import it is written to that
    // folder and not to the card's.
    EXPECT_EQ(test::readFile(p.dir.str() + "/exports/RTC_time.ini"), p.dlg.clockText());
    EXPECT_EQ(p.file(), kCardFile); // the card is not written
    EXPECT_TRUE(p.messages.empty());

    // Export: the panel's values go into the new file, which becomes the settings file.
    p.click(22087);
    // The file does not exist yet, but its folder is made before the click: export creates the
    // file and not the folders above it.
    p.chosen = QString::fromStdString(p.dir.str() + "/out/new.txt");
    std::filesystem::create_directory(p.dir.path() / "out");
    p.click(optctl::Export);
    EXPECT_NE(test::readFile(p.dir.str() + "/out/new.txt").find("PIP Mode=1\r\n"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(p.dir.path() / "out" / "RTC_time.ini"));
    EXPECT_EQ(p.text(optctl::SettingsPath), p.chosen);
    // An export also saves the preferences kept in the registry, here the single channel chosen
    // just before it.
    EXPECT_EQ(platform::RegistryKey().readString(kNumberOfChannel), "1");

    // An export that cannot be written is told; the panel keeps its values and its file.
    p.click(22086); // mph, not yet saved
    p.chosen = QString::fromStdString(p.dir.str() + "/missing/folder/x.txt");
    p.click(optctl::Export);
    // Exactly one message is expected. The path shown must still be that of the last good export,
    // so the next save goes to a file that can be written.
    EXPECT_EQ(p.messages, std::vector<QString>{p.language(opttext::SaveFailed)});
    EXPECT_TRUE(p.button(22086)->Checked());
    EXPECT_EQ(p.text(optctl::SettingsPath), QString::fromStdString(p.dir.str() + "/out/new.txt"));
    p.messages.clear();

    // A cancelled import changes nothing.
    p.chosen.clear();
    // The cleared answer stands for a cancelled chooser.
    p.click(optctl::Import);
    EXPECT_EQ(p.text(optctl::SettingsPath), QString::fromStdString(p.dir.str() + "/out/new.txt"));
}

// Regression: a save reported nothing when the card could not be written, and a full card
// lost the file. The file size limit stands for a full card (it stops writes even as root).
TEST(OptDlg, AFailedSaveTellsTheUserAndKeepsTheFileAndThePanelsValues) {
    Panel p;
    p.click(22068);
    p.drag(22017, 0);

    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default the system ends a process that writes past its file size limit. With the signal
    // ignored, the write fails with an error instead, which is what the save has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // 64 bytes are far too few for the settings, though the clock line with its 31 would fit.
    // Lowering just the soft limit matters: the hard limit stays as it was, so the old value can
    // be set again without special rights.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    p.click(optctl::SaveAndClose);
    // The limit and the signal handler are put back before the first check, because a failed
    // ASSERT would leave the test and pass the limit on to the tests after it.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(p.file(), kCardFile);
    ASSERT_FALSE(p.messages.empty());
    EXPECT_EQ(p.messages.front(), p.language(opttext::SaveFailed));
    EXPECT_TRUE(p.dlg.isVisible()); // save and close keeps the panel open
    // The channel preferences are not handed over when save and close fails, so the main view does
    // not change while the panel stays open.
    EXPECT_TRUE(p.channels.empty());
    EXPECT_TRUE(p.button(22068)->Checked());
    EXPECT_EQ(p.text(22018), "OFF");

    // A removed card: the same message.
    p.messages.clear();
    // Removing the folder makes the save fail at a different place from the size limit, since no
    // file can be created there at all.
    std::filesystem::remove_all(p.dir.path() / "card");
    p.click(optctl::Save);
    EXPECT_EQ(p.messages, std::vector<QString>{p.language(opttext::SaveFailed)});

    // With the card back the same values go through.
    p.messages.clear();
    // The old content is put back, so the 1 and the 9 below can come just from the values the
    // panel kept through both failed saves.
    p.dir.write("card/default_r4.ini", kCardFile);
    p.click(optctl::Save);
    EXPECT_TRUE(p.messages.empty());
    EXPECT_EQ(p.value("PIP Mode"), "1");
    EXPECT_EQ(p.value("Driving Mode Accelerator"), "9");
}

TEST(OptDlg, SavesWithoutAFileOrARegistryAreTold) {
    Panel p;
    // The panel keeps its values; what the save lacks is a place to write them.
    p.catalogue.clear(); // forgets the settings path
    p.click(optctl::Save);
    EXPECT_EQ(p.messages, std::vector<QString>{p.language(opttext::NoSettingsFile)});

    p.messages.clear();
    p.registry.breakWrites();
    p.click(optctl::Save);
    // The last message is compared because the missing settings file is still reported on this
    // save too, ahead of the registry error.
    EXPECT_EQ(p.messages.back(), QString::fromLatin1(kRegistryWriteError));
    EXPECT_TRUE(p.units.size() == 1u); // only the first, complete write handed the unit over
    p.registry.restoreWrites();
}

TEST(OptDlg, TheLocalTimeTicksEverySecondHiddenOrShown) {
    // Declared before the panel, so the test's clock is in place when the dialog is built and is
    // still there when it is destroyed. Time then moves just when advance() is called, and the
    // test needs no waiting.
    platform::ManualClock clock;
    int second = 0;
    Panel p;
    // The date is fixed and the second is read through the reference at each call, so changing the
    // variable sets what the next tick shows. Month 11 is December.
    p.dlg.setTimeSource([&] {
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 18;
        t.tm_hour = 9;
        t.tm_sec = second;
        return t;
    });
    auto shown = [&] { return p.text(optctl::LocalTime); };
    second = 5;
    clock.advance(kClockIntervalMs);
    EXPECT_EQ(shown(), "Local Time  -  2026-12-18 09:00:05");
    EXPECT_EQ(p.dlg.clockText(), "RTC Time Setting=20261218090005");
    // Hiding the dialog must not stop its timer, because clockText() supplies the line that a save
    // writes.
    p.dlg.hide();
    second = 6;
    clock.advance(kClockIntervalMs);
    EXPECT_EQ(shown(), "Local Time  -  2026-12-18 09:00:06");
    p.dlg.show();
    second = 7;
    // The interval is split into all but one millisecond and the last one, which pins the tick to
    // the full second.
    clock.advance(kClockIntervalMs - 1);
    EXPECT_EQ(shown(), "Local Time  -  2026-12-18 09:00:06"); // not before the second is up
    clock.advance(1);
    EXPECT_EQ(shown(), "Local Time  -  2026-12-18 09:00:07");
    EXPECT_EQ(p.dlg.control(optctl::LocalTime)->focusPolicy(), Qt::NoFocus);
    // Saving twice within one second writes the same clock line.
    p.click(optctl::Save);
    // The clock stands still between the two saves, so the line must match byte for byte.
    const std::string first = test::readFile(p.dir.str() + "/card/RTC_time.ini");
    p.click(optctl::Save);
    EXPECT_EQ(test::readFile(p.dir.str() + "/card/RTC_time.ini"), first);
    EXPECT_EQ(first, "RTC Time Setting=20261218090007");
}

TEST(OptDlg, TheSystemClockButtonStartsTheDesktopsCommandOrSaysWhy) {
    // The desktop variable may list several names separated by colons, and "ubuntu:GNOME" is
    // recognised by its second one. An unknown or empty desktop gives an empty command, which the
    // panel reports instead of starting something.
    EXPECT_EQ(defaultClockCommand("ubuntu:GNOME"), "gnome-control-center datetime");
    EXPECT_EQ(defaultClockCommand("KDE"), "systemsettings kcm_clock");
    EXPECT_EQ(defaultClockCommand("X-Cinnamon"), "cinnamon-settings calendar");
    EXPECT_EQ(defaultClockCommand("sway"), "");
    EXPECT_EQ(defaultClockCommand(""), "");

    Panel p;
    // Set after the panel was built, which shows that the desktop is looked up at the click and
    // not when the dialog opens.
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    p.click(optctl::SystemClock);
    EXPECT_EQ(p.messages, std::vector<QString>{p.language(opttext::NoClockCommand)});
    EXPECT_TRUE(p.started.empty());

    p.messages.clear();
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    p.click(optctl::SystemClock);
    EXPECT_EQ(p.started, std::vector<QString>{"gnome-control-center datetime"});
    EXPECT_TRUE(p.messages.empty());

    // The command is a setting; one that cannot start is told.
    platform::RegistryKey().writeString(kClockCommandValue, "my-clock --page 'date and time'");
    // The attempt is still recorded, so the test can see that the stored command was passed on
    // unchanged, quotes included, and that it took the place of the desktop's own.
    p.startWorks = false;
    p.click(optctl::SystemClock);
    EXPECT_EQ(p.started.back(), "my-clock --page 'date and time'");
    EXPECT_EQ(p.messages, std::vector<QString>{p.language(opttext::ClockCommandFailed)});
    // The variable belongs to the whole process, so it is removed for the tests that follow.
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// A real detached start of a program that is not there fails and is told.
TEST(OptDlg, AMissingClockProgramIsTold) {
    test::PrivateRegistry registry;
    platform::RegistryKey().writeString(kClockCommandValue, "/nonexistent/kv-clock-settings");
    ASSERT_EQ(platform::loadLanguageLibrary(binDir() + "/" + platform::kLanguageFileName),
              platform::LanguageLoad::Loaded);
    skin::ResStorage res(QString::fromStdString(binDir() + "/ResStorage.dat"));
    ASSERT_TRUE(res.Load());
    DataDirStruct catalogue;
    OptDlg dlg;
    std::vector<QString> messages;
    // Panel is not used here because it replaces startDetached. This host sets just the message
    // box, so the dialog falls back on its real way of starting a program.
    OptDlgHost host;
    host.messageBox = [&](const QString& t) { messages.push_back(t); };
    dlg.init(&res, &catalogue, 1033, {}, std::move(host));
    // The command is sent straight to the dialog, which is never shown; reporting the failure does
    // not depend on visible controls.
    dlg.onCommand(optctl::SystemClock);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QString::fromStdU16String(
                               platform::loadWideString(opttext::ClockCommandFailed, 1033)));
}

// Pictures of the five pages, for a person to look at (KV_SCREENSHOT_DIR names the folder).
// The viewer's page offers the map's tile source settings.
TEST(OptDlg, ViewerPageOpensTheMapSettings) {
    Panel p;
    p.dlg.onCommand(optctl::TabFirst + 4);
    auto* map = p.dlg.findChild<QPushButton*>(QStringLiteral("mapSettings"));
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(map->text(), QStringLiteral("Map"));
    EXPECT_TRUE(p.dlg.control(optctl::Pages[4])
                    ->geometry()
                    .contains(map->geometry().translated(p.dlg.control(optctl::Pages[4])->pos())))
        << "inside the page";
    map->click();
    EXPECT_EQ(p.mapSettingsOpened, 1);
    p.dlg.onCommand(optctl::TabFirst);
    EXPECT_FALSE(map->isVisible()) << "only on the viewer's page";
}

// The viewer's page chooses the zone GPS times are shown in: kept by a save and told to the
// view, the system's again after the defaults; a zone the system does not list stays as saved.
TEST(OptDlg, ViewerPageChoosesTheZoneOfGpsTimes) {
    Panel p;
    auto* zones = p.dlg.findChild<QComboBox*>(QStringLiteral("gpsZone"));
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->currentText(), p.language(opttext::SystemZone));
    EXPECT_EQ(p.dlg.gpsZone(), "");
    const int tokyo = zones->findData(QStringLiteral("Asia/Tokyo"));
    ASSERT_GT(tokyo, 0);
    zones->setCurrentIndex(tokyo);
    emit zones->activated(tokyo);
    EXPECT_EQ(p.dlg.gpsZone(), "Asia/Tokyo");
    EXPECT_EQ(readTimeZone(), "") << "not before a save";
    p.click(optctl::Save);
    EXPECT_EQ(readTimeZone(), "Asia/Tokyo");
    EXPECT_EQ(p.zones, std::vector<std::string>{"Asia/Tokyo"});

    p.click(optctl::Defaults);
    EXPECT_EQ(zones->currentIndex(), 0);
    EXPECT_EQ(p.dlg.gpsZone(), "");

    ASSERT_TRUE(writeTimeZone("Mars/Olympus_Mons"));
    p.dlg.refresh(false);
    EXPECT_EQ(zones->currentText(), QStringLiteral("Mars/Olympus_Mons"));
    p.click(optctl::Save);
    EXPECT_EQ(readTimeZone(), "Mars/Olympus_Mons");
}

// Pictures of the five pages, for a person to look at (KV_SCREENSHOT_DIR names the folder).
TEST(OptDlg, Screenshots) {
    const QString folder = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    // Without the variable the test counts as skipped, not as passed, so an ordinary run writes no
    // pictures.
    if (folder.isEmpty()) GTEST_SKIP() << "KV_SCREENSHOT_DIR is not set";
    Panel p;
    // Creates missing parent folders too, and an existing folder is fine.
    QDir().mkpath(folder);
    for (int page = 0; page < 5; ++page) {
        p.dlg.onCommand(optctl::TabFirst + page);
        // Serves the events waiting after the page change, so the picture shows the new page.
        // Pages count from 0 and file names from 1: page 0 becomes settings-page1.png.
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            p.dlg.grab().save(folder + QStringLiteral("/settings-page%1.png").arg(page + 1)));
    }
}

} // namespace
} // namespace kv::settings
