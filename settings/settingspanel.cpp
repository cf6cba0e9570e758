// The settings panel and the password dialog, wired to the main view through its host.
#include "settings/settingspanel.h"

#include "catalogue/ini.h"
#include "settings/optdlg.h"
#include "settings/passworddlg.h"
#include "skin/resstorage.h"

#include <QMetaObject>

namespace kv::settings {

namespace {

// Joins the main view to the settings panel, which it builds and fills at once, and to the
// password dialog, which it makes at the first request and then reuses. Calls from the view go
// down to the two dialogs, and their callbacks come back through host_. The callbacks capture
// this, so the object has to stay at one address.
class ViewSettingsPanel : public SettingsPanel {
public:
    explicit ViewSettingsPanel(SettingsPanelHost host)
        : host_(std::move(host)), panel_(host_.view) {
        // Kept in a local because the view passed to ini::parse points into its bytes.
        const QByteArray defaults = host_.resources->GetDefaultSettings();
        OptDlgHost dialogHost;
        dialogHost.channelsChanged = [this](int channels, int oneChannel) {
            host_.channelsChanged(channels, oneChannel != 0);
        };
        dialogHost.speedUnitChanged = [this](int unit) { host_.speedUnitChanged(unit); };
        dialogHost.messageBox = [this](const QString& text) { host_.messageBox(text, &panel_); };
        // Copied as it is, not wrapped in a lambda: an empty function stays empty, which tells the
        // panel to show no map button.
        dialogHost.openMapSettings = host_.openMapSettings;
        dialogHost.gpsZoneChanged = host_.gpsZoneChanged;
        panel_.init(host_.resources, host_.catalogue, host_.languageId,
                    ini::parse(std::string_view(defaults.constData(), size_t(defaults.size()))),
                    std::move(dialogHost));
        // Comes after init, which makes the controls that refresh fills.
        panel_.refresh(false);
    }

    void refresh() override { panel_.refresh(false); }
    void showPanel() override {
        // Over the middle of the viewer the first time; where the user left it afterwards.
        if (!placed_) {
            const QRect frame = host_.view->window()->frameGeometry();
            // For a frame centred at (960, 540) and an 800 by 600 panel, whose own centre is (399,
            // 299), the top left corner goes to (561, 241).
            panel_.move(frame.center() - panel_.rect().center());
            placed_ = true;
        }
        panel_.show();
        panel_.raise();
        panel_.activateWindow();
    }
    QWidget* window() override { return &panel_; }
    ViewerPreferences preferences() const override { return panel_.preferences(); }

    void askPassword(bool change) override {
        if (!password_) {
            PasswordDlgHost dialogHost;
            QWidget* frame = host_.view->window();
            dialogHost.exitApplication = [frame] {
                // The dialog's own handling finishes before the frame (and the view) go.
                QMetaObject::invokeMethod(
                    frame, [frame] { frame->close(); }, Qt::QueuedConnection);
            };
            dialogHost.messageBox = [this](const QString& text) {
                // password_ is read when the message is shown; it is still null while this lambda
                // is being made.
                host_.messageBox(text, password_.get());
            };
            password_ =
                std::make_unique<PasswordDlg>(frame, host_.languageId, std::move(dialogHost));
            // A password entered or set opens what waited for it at start-up.
            QObject::connect(password_.get(), &QDialog::accepted, host_.view,
                             [this] { host_.unlocked(); });
        }
        // Must precede startMode, which chooses between Set and Enter from the credentials loaded
        // here. Loading at each request also picks up a password stored since the last one.
        password_->load();
        password_->showMode(change ? PasswordDlg::ChangeVerify : password_->startMode());
    }

private:
    // Must stay declared before panel_: members are initialised in this order, and panel_ is built
    // from host_.view.
    SettingsPanelHost host_;
    OptDlg panel_;
    std::unique_ptr<PasswordDlg> password_;
    bool placed_ = false;
};

} // namespace

std::unique_ptr<SettingsPanel> makeSettingsPanel(SettingsPanelHost host) {
    return std::make_unique<ViewSettingsPanel>(std::move(host));
}

} // namespace kv::settings
