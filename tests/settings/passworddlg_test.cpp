// The password dialog's modes driven through its edits and buttons.
#include "settings/passworddlg.h"

#include "platform/language.h"
#include "platform/registry.h"
#include "tests/settings/private_registry.h"

#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace kv::settings {
namespace {

// Drives the password dialog as a user would and checks what it shows, stores and reports. The
// Dialog fixture holds a private registry, a main window and recorders for message boxes and exit
// requests, which the dialog reaches through its host callbacks. Tests open a mode, fill the
// edits, accept or reject, then compare the recorded calls and the stored credentials. A table
// covers the modes and their refusals, and separate tests cover the layout, the earlier stored
// form and optional screenshots.
std::string binDir() {
    const char* bin = std::getenv("KV_BIN_DIR");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // folder.
    return bin ? bin : "";
}

// The dialog over a main window, with the viewer's side recorded.
struct Dialog {
    test::PrivateRegistry registry;
    QWidget main;
    std::vector<unsigned> messages; // language numbers, 0 for "Err OnRegWriteString"
    int exits = 0;
    // Declared last so that it is destroyed first, while the main window it points to and the
    // recorders its callbacks write to still exist.
    std::unique_ptr<PasswordDlg> dlg;

    Dialog() {
        // Messages are recognised by their loaded text, so the library has to be in place before a
        // dialog opens. A fatal assertion cannot be used in a constructor, hence EXPECT.
        EXPECT_EQ(platform::loadLanguageLibrary(binDir() + "/" + platform::kLanguageFileName),
                  platform::LanguageLoad::Loaded);
        main.resize(800, 600);
        main.show();
    }
    void open(PasswordDlg::Mode mode) {
        PasswordDlgHost host;
        host.exitApplication = [this] { ++exits; };
        host.messageBox = [this](const QString& text) {
            unsigned number = 0;
            // Turns the shown text back into its language number by comparing it with each loaded
            // string from Title to Empty. Text that matches none leaves 0, which is how the failed
            // store is recognised.
            for (unsigned n = pwtext::Title; n <= pwtext::Empty; ++n)
                if (text == QString::fromStdU16String(platform::loadWideString(n, 1033)))
                    number = n;
            messages.push_back(number);
        };
        // Opening again replaces the previous dialog: the new one is constructed before the old
        // one is destroyed, and load and showMode run after that. The registry and the recorders
        // carry over.
        dlg = std::make_unique<PasswordDlg>(&main, 1033, std::move(host));
        dlg->load();
        dlg->showMode(mode);
    }
    void type(const QString& password, const QString& confirm = {}, const QString& vehicle = {}) {
        dlg->edit(pwctl::Password)->setText(password);
        dlg->edit(pwctl::Confirm)->setText(confirm);
        // The default argument is a null QString and leaves the vehicle edit as load filled it. An
        // empty literal "" is not null, so it clears the edit.
        if (!vehicle.isNull()) dlg->edit(pwctl::Vehicle)->setText(vehicle);
    }
    void ok(const QString& password) {
        type(password);
        dlg->accept();
    }
    // Stores the password through the dialog's own Set mode, so later steps read back what the
    // dialog really writes. It leaves that dialog in dlg until the next open.
    void setPassword(const QString& password, const QString& vehicle) {
        open(PasswordDlg::Set);
        type(password, password, vehicle);
        dlg->accept();
    }
};

TEST(PasswordDlg, ModesShowTheirEditsAndTexts) {
    Dialog d;
    d.open(PasswordDlg::Set);
    EXPECT_EQ(d.dlg->windowTitle(), "Password");
    EXPECT_FALSE(d.main.isEnabled());
    EXPECT_TRUE(d.dlg->isVisible());
    // Qt disables children along with their parent, and only a child that is a window can be
    // enabled again while the parent stays disabled.
    EXPECT_TRUE(d.dlg->isEnabled()); // the user can still type into it
    EXPECT_TRUE(d.dlg->edit(pwctl::Password)->isEnabled());
    EXPECT_TRUE(d.dlg->control(pwctl::Confirm)->isVisible());
    EXPECT_FALSE(d.dlg->control(pwctl::Information)->isVisible());
    EXPECT_FALSE(d.dlg->edit(pwctl::Vehicle)->isReadOnly());
    EXPECT_EQ(d.dlg->edit(pwctl::Password)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.dlg->edit(pwctl::Confirm)->echoMode(), QLineEdit::Password);

    d.setPassword("pw", "12GA3456");
    d.open(PasswordDlg::Enter);
    EXPECT_EQ(d.dlg->startMode(), PasswordDlg::Enter);
    EXPECT_FALSE(d.dlg->control(pwctl::Confirm)->isVisible());
    EXPECT_TRUE(d.dlg->control(pwctl::Information)->isVisible());
    EXPECT_TRUE(d.dlg->edit(pwctl::Vehicle)->isReadOnly());
    EXPECT_EQ(d.dlg->edit(pwctl::Vehicle)->text(), "12GA3456");
}

// Each case: the password stored first (none when empty), the mode, what the user does, and
// what must follow.
TEST(PasswordDlg, Modes) {
    // The messages must match in order as well as in number. mainEnabled is false both while the
    // dialog is still waiting for a valid entry and after it has asked the viewer to exit.
    struct Case {
        const char* name;
        const char* stored;
        PasswordDlg::Mode mode;
        std::function<void(Dialog&)> act;
        std::vector<unsigned> messages;
        int exits;
        bool mainEnabled;
    };
    const Case cases[] = {
        {"four wrong entries then the right one unlock",
         "right",
         PasswordDlg::Enter,
         [](Dialog& d) {
             for (int i = 0; i < 4; ++i) {
                 d.ok("wrong");
                 // A refused entry is wiped, so the next attempt starts from an empty edit.
                 EXPECT_TRUE(d.dlg->edit(pwctl::Password)->text().isEmpty());
             }
             d.ok("right");
             EXPECT_FALSE(d.dlg->isVisible());
         },
         {222, 222, 222, 222},
         0,
         true},
        {"the fifth wrong entry ends the viewer",
         "right",
         PasswordDlg::Enter,
         [](Dialog& d) {
             // Entries one to four each give 222; the fifth gives 223 instead and requests exactly
             // one exit, with the main window left disabled.
             for (int i = 0; i < 5; ++i)
                 d.ok("Right"); // case counts
         },
         {222, 222, 222, 222, 223},
         1,
         false},
        {"an empty entry is refused and not counted",
         "right",
         PasswordDlg::Enter,
         [](Dialog& d) {
             d.ok("");
             EXPECT_EQ(d.dlg->failures(), 0);
         },
         {226},
         0,
         false},
        {"cancel at start-up ends the viewer",
         "",
         PasswordDlg::Set,
         [](Dialog& d) { d.dlg->reject(); },
         {},
         1,
         false},
        {"a wrong current password counts toward the same limit",
         "right",
         PasswordDlg::ChangeVerify,
         [](Dialog& d) {
             for (int i = 0; i < 5; ++i)
                 d.ok("nope");
         },
         {222, 222, 222, 222, 223},
         1,
         false},
        {"changing the password",
         "right",
         PasswordDlg::ChangeVerify,
         [](Dialog& d) {
             // One failure is counted first, so the zero checked below shows that the right
             // password resets the count on the way to ChangeSet.
             d.ok("wrong");
             d.ok("right");
             EXPECT_EQ(d.dlg->mode(), PasswordDlg::ChangeSet);
             EXPECT_EQ(d.dlg->failures(), 0);
             EXPECT_TRUE(d.dlg->control(pwctl::Confirm)->isVisible());
             d.type("new one", "new one", "99");
             d.dlg->accept();
             EXPECT_TRUE(loadCredentials().matches(u"new one"));
             EXPECT_EQ(loadCredentials().vehicleNumber, u"99");
         },
         {222},
         0,
         true},
        {"cancel while changing keeps the stored values",
         "right",
         PasswordDlg::ChangeVerify,
         [](Dialog& d) {
             d.ok("right");
             d.type("other", "other", "1");
             // Unlike a cancel at start-up, this one hands the main window back and requests no
             // exit, and the typed values are dropped.
             d.dlg->reject();
             EXPECT_TRUE(loadCredentials().matches(u"right"));
         },
         {},
         0,
         true},
        {"entries that differ are refused",
         "",
         PasswordDlg::Set,
         [](Dialog& d) {
             d.type("one", "two", "12");
             d.dlg->accept();
             EXPECT_TRUE(d.dlg->isVisible());
         },
         {224},
         0,
         false},
        {"an empty vehicle number is refused",
         "",
         PasswordDlg::Set,
         [](Dialog& d) {
             // The password pair is valid here, so the refusal can only come from the vehicle
             // number, and nothing may be stored.
             d.type("one", "one", "");
             d.dlg->accept();
             EXPECT_FALSE(loadCredentials().hasPassword());
         },
         {225},
         0,
         false},
        {"a long password and a one-character vehicle number read back",
         "",
         PasswordDlg::Set,
         [](Dialog& d) {
             const QString longPassword(200, QLatin1Char('k'));
             d.type(longPassword, longPassword, "7");
             d.dlg->accept();
             d.open(PasswordDlg::Enter);
             EXPECT_EQ(d.dlg->edit(pwctl::Vehicle)->text(), "7");
             d.ok(longPassword);
             EXPECT_FALSE(d.dlg->isVisible());
         },
         {},
         0,
         true},
        {"a failed store is told and the dialog still closes",
         "",
         PasswordDlg::Set,
         [](Dialog& d) {
             // Writes fail only around accept. The user gets one message, and the dialog's
             // credentials still accept the new password.
             d.registry.breakWrites();
             d.type("pw", "pw", "12");
             d.dlg->accept();
             EXPECT_FALSE(d.dlg->isVisible());
             EXPECT_TRUE(d.dlg->credentials().matches(u"pw")); // kept for this run
             d.registry.restoreWrites();
         },
         {0},
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case keeps failures, exits and stored values from leaking into
        // the next one.
        Dialog d;
        if (*c.stored) d.setPassword(c.stored, "12GA3456");
        // Drops whatever the preparatory store reported, so only the case's own messages are
        // compared.
        d.messages.clear();
        d.open(c.mode);
        c.act(d);
        EXPECT_EQ(d.messages, c.messages);
        EXPECT_EQ(d.exits, c.exits);
        EXPECT_EQ(d.main.isEnabled(), c.mainEnabled);
    }
}

TEST(PasswordDlg, AnEarlierInvertedPasswordUnlocksAndIsStoredHashedNextTime) {
    Dialog d;
    // Has to come before open, because the dialog reads the stored values in load.
    d.registry.storeEarlierForm("old pass", "34NA");

    d.open(PasswordDlg::ChangeVerify);
    EXPECT_EQ(d.dlg->edit(pwctl::Vehicle)->text(), "34NA");
    d.ok("old pass");
    EXPECT_EQ(d.dlg->mode(), PasswordDlg::ChangeSet);
    // Even an unchanged password must be rewritten as a hash.
    d.type("old pass", "old pass", "34NA");
    d.dlg->accept();
    const Credentials stored = loadCredentials();
    EXPECT_TRUE(isHashedForm(stored.storedPassword));
    EXPECT_TRUE(stored.matches(u"old pass"));
    EXPECT_TRUE(d.messages.empty());
}

// Pictures of the set and enter modes, for a person to look at (KV_SCREENSHOT_DIR).
TEST(PasswordDlg, Screenshots) {
    const QString folder = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "KV_SCREENSHOT_DIR is not set";
    Dialog d;
    d.open(PasswordDlg::Set);
    d.type("secret", "secret", "12GA3456");
    EXPECT_TRUE(d.dlg->grab().save(folder + QStringLiteral("/password-set.png")));
    // Stores the credentials, so the Enter picture has a vehicle number to show.
    d.dlg->accept();
    d.open(PasswordDlg::Enter);
    d.type("abc");
    EXPECT_TRUE(d.dlg->grab().save(folder + QStringLiteral("/password-enter.png")));
}

} // namespace
} // namespace kv::settings
