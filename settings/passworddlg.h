// The password dialog: set a first password, unlock at start-up, or change the password, with
// the vehicle registration number kept beside it.
#pragma once

#include "settings/password.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::settings {

// Control ids of the dialog.
namespace pwctl {
inline constexpr int Password = 1000, PasswordLabel = 1001, Confirm = 1002, Vehicle = 1003,
                     ConfirmLabel = 1004, VehicleLabel = 1005, Information = 1008;
}

// Language texts of the dialog.
namespace pwtext {
inline constexpr unsigned Title = 216, Information = 218, PasswordLabel = 219, ConfirmLabel = 220,
                          VehicleLabel = 221, Wrong = 222, TooMany = 223, Differ = 224,
                          NoVehicle = 225, Empty = 226;
}

inline constexpr int kPasswordAttempts = 5;

// What the dialog asks of the viewer.
struct PasswordDlgHost {
    // Ends the application (the main window's exit command).
    std::function<void()> exitApplication;
    // The viewer's message box.
    std::function<void(const QString& text)> messageBox;
};

class PasswordDlg : public QDialog {
public:
    enum Mode { Enter = 0, Set = 1, ChangeVerify = 3, ChangeSet = 4 };

    // mainWindow is disabled while the dialog is shown.
    PasswordDlg(QWidget* mainWindow, unsigned languageId, PasswordDlgHost host);
    ~PasswordDlg() override;

    // Reads the stored password and vehicle number.
    void load();
    // The start-up mode: set when no password is stored, enter otherwise.
    Mode startMode() const { return credentials_.hasPassword() ? Enter : Set; }
    // Enters mode and shows the dialog on top, centred on the main window, with the main
    // window disabled until the dialog ends.
    void showMode(Mode mode);

    Mode mode() const { return mode_; }
    int failures() const { return failures_; }
    const Credentials& credentials() const { return credentials_; }
    QLineEdit* edit(int id) const;
    QWidget* control(int id) const;

    void accept() override; // OK
    void reject() override; // Cancel, the window's close button and Escape

private:
    void setMode(Mode mode);
    void wrongPassword();
    void finish();
    QString text(unsigned number) const;

    QWidget* mainWindow_;
    unsigned languageId_;
    PasswordDlgHost host_;
    Credentials credentials_;
    Mode mode_ = Enter;
    int failures_ = 0;

    QLineEdit* password_;
    QLineEdit* confirm_;
    QLineEdit* vehicle_;
    QLabel* passwordLabel_;
    QLabel* confirmLabel_;
    QLabel* vehicleLabel_;
    QLabel* information_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace kv::settings
