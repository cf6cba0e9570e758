// The password dialog.
#include "settings/passworddlg.h"

#include "platform/language.h"
#include "settings/preferences.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::settings {

// Runs one dialog through four modes: entering a password, setting the first one, and verifying
// then replacing an existing one. load() must come before startMode() and showMode(), because both
// depend on the credentials it reads. OK is dispatched on the current mode, and a correct old
// password moves the same dialog on to the change step. The main window is disabled while the
// dialog is shown, and finish() or a cancelled change enables it again.
PasswordDlg::PasswordDlg(QWidget* mainWindow, unsigned languageId, PasswordDlgHost host)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowStaysOnTopHint), mainWindow_(mainWindow),
      languageId_(languageId), host_(std::move(host)) {
    password_ = new QLineEdit(this);
    confirm_ = new QLineEdit(this);
    vehicle_ = new QLineEdit(this);
    for (QLineEdit* e : {password_, confirm_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // '*'
    }
    // The object names are the decimal control ids from pwctl, so the two must change together.
    password_->setObjectName(QStringLiteral("1000"));
    confirm_->setObjectName(QStringLiteral("1002"));
    vehicle_->setObjectName(QStringLiteral("1003"));
    passwordLabel_ = new QLabel(text(pwtext::PasswordLabel), this);
    confirmLabel_ = new QLabel(text(pwtext::ConfirmLabel), this);
    vehicleLabel_ = new QLabel(text(pwtext::VehicleLabel), this);
    information_ = new QLabel(text(pwtext::Information), this);
    information_->setWordWrap(true);
    // The buttons keep the dialog's own texts in every language.
    ok_ = new QPushButton(QStringLiteral("확인"), this);
    cancel_ = new QPushButton(QStringLiteral("취소"), this);
    ok_->setDefault(true);
    setWindowTitle(text(pwtext::Title));

    auto* grid = new QGridLayout;
    grid->addWidget(passwordLabel_, 0, 0);
    grid->addWidget(password_, 0, 1);
    grid->addWidget(confirmLabel_, 1, 0);
    grid->addWidget(confirm_, 1, 1);
    grid->addWidget(vehicleLabel_, 2, 0);
    grid->addWidget(vehicle_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    // Constructed on the dialog, this layout becomes its top-level one; the grid and button row
    // get their owner through addLayout.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(information_);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    // accept() and reject() are overridden, so the buttons run the mode logic rather than just
    // closing the dialog.
    connect(ok_, &QPushButton::clicked, this, &PasswordDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &PasswordDlg::reject);
}

PasswordDlg::~PasswordDlg() = default;

QString PasswordDlg::text(unsigned number) const {
    return QString::fromStdU16String(platform::loadWideString(number, languageId_));
}

QLineEdit* PasswordDlg::edit(int id) const {
    switch (id) {
    case pwctl::Password:
        return password_;
    case pwctl::Confirm:
        return confirm_;
    case pwctl::Vehicle:
        return vehicle_;
    default:
        return nullptr;
    }
}

// Covers the labels itself and passes other ids to edit(), so an unknown id gives nullptr.
QWidget* PasswordDlg::control(int id) const {
    switch (id) {
    case pwctl::PasswordLabel:
        return passwordLabel_;
    case pwctl::ConfirmLabel:
        return confirmLabel_;
    case pwctl::VehicleLabel:
        return vehicleLabel_;
    case pwctl::Information:
        return information_;
    default:
        return edit(id);
    }
}

void PasswordDlg::load() {
    credentials_ = loadCredentials();
}

void PasswordDlg::setMode(Mode mode) {
    mode_ = mode;
    // Each mode change starts a fresh count and empties both password fields, so the old password
    // verified in ChangeVerify is not left as the new one in ChangeSet.
    failures_ = 0;
    password_->clear();
    confirm_->clear();
    vehicle_->setText(QString::fromStdU16String(credentials_.vehicleNumber));
    // The two setting modes show the confirmation and let the vehicle number be edited; the others
    // show the information text and keep the number read-only.
    const bool setting = mode == Set || mode == ChangeSet;
    confirm_->setVisible(setting);
    confirmLabel_->setVisible(setting);
    information_->setVisible(!setting);
    vehicle_->setReadOnly(!setting);
    password_->setFocus();
}

void PasswordDlg::showMode(Mode mode) {
    setMode(mode);
    if (mainWindow_) mainWindow_->setEnabled(false);
    setEnabled(true); // a child of the main window would be disabled with it
    // The size must be settled after setMode() has shown or hidden widgets and before centring,
    // which uses rect().
    adjustSize();
    if (mainWindow_) {
        const QRect main = mainWindow_->window()->frameGeometry();
        // For a main window frame of 1000x800 at the origin and a dialog of 360x200, this is
        // (499,399) - (179,99) = (320,300).
        move(main.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

void PasswordDlg::finish() {
    if (mainWindow_) mainWindow_->setEnabled(true);
    // The base class version is called because this class's accept() would process the entry
    // again.
    QDialog::accept();
}

void PasswordDlg::wrongPassword() {
    ++failures_;
    // With five attempts, failures 1 to 4 show the message and clear the fields; the fifth asks
    // the application to exit.
    if (failures_ < kPasswordAttempts) {
        if (host_.messageBox) host_.messageBox(text(pwtext::Wrong));
        password_->clear();
        confirm_->clear();
        return;
    }
    if (host_.messageBox) host_.messageBox(text(pwtext::TooMany));
    if (host_.exitApplication) host_.exitApplication();
    // Calling the base version avoids the exit request that reject() would make a second time in
    // Enter mode.
    QDialog::reject();
}

void PasswordDlg::accept() {
    const std::u16string entered = password_->text().toStdU16String();
    // An empty entry is refused in every mode and does not count as a failed attempt.
    if (entered.empty()) {
        if (host_.messageBox) host_.messageBox(text(pwtext::Empty));
        return;
    }
    switch (mode_) {
    case Enter:
        if (credentials_.matches(entered))
            finish();
        else
            wrongPassword();
        return;
    case ChangeVerify:
        if (credentials_.matches(entered))
            setMode(ChangeSet);
        else
            wrongPassword();
        return;
    case Set:
    case ChangeSet:
        if (password_->text() != confirm_->text()) {
            if (host_.messageBox) host_.messageBox(text(pwtext::Differ));
            return;
        }
        if (vehicle_->text().isEmpty()) {
            if (host_.messageBox) host_.messageBox(text(pwtext::NoVehicle));
            return;
        }
        // After a failed registry write the message is shown and the dialog still ends, with the
        // new values held in credentials_.
        if (!storeCredentials(credentials_, entered, vehicle_->text().toStdU16String()) &&
            host_.messageBox)
            host_.messageBox(QString::fromLatin1(kRegistryWriteError));
        finish();
        return;
    }
}

void PasswordDlg::reject() {
    // Cancelling at start-up, with no password entered or set, ends the application; cancelling a
    // change only returns to the main window.
    if (mode_ == Enter || mode_ == Set) {
        if (host_.exitApplication) host_.exitApplication();
        QDialog::reject();
        return;
    }
    if (mainWindow_) mainWindow_->setEnabled(true);
    QDialog::reject();
}

} // namespace kv::settings
