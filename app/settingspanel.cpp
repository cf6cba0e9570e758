// The settings panel and the password dialog, wired to the main view.
#include "app/childview.h"
#include "app/msgbox.h"
#include "catalogue/ini.h"
#include "panels/panels.h"
#include "settings/optdlg.h"
#include "settings/passworddlg.h"

#include <QMetaObject>

namespace kv::app {

namespace {

// Connects the settings dialog and the password dialog to the main view through sets of callbacks.
// The settings panel is built and filled at once, and its changes go straight to the view; the
// password dialog is made at the first askPassword and then reused. An accepted password makes the
// view unlock, while the dialog's request to exit closes the view's window.
class ViewSettingsPanel : public SettingsPanel {
public:
    explicit ViewSettingsPanel(CChildView& view) : view_(view), panel_(&view) {
        const QByteArray defaults = view.resources()->GetDefaultSettings();
        settings::OptDlgHost host;
        host.channelsChanged = [this](int channels, int oneChannel) {
            view_.setChannelPreferences(channels, oneChannel != 0);
        };
        host.speedUnitChanged = [this](int unit) { view_.applySpeedUnit(unit); };
        host.messageBox = [this](const QString& text) {
            app::messageBox(text, MessageKind::Information, &panel_);
        };
        // The string_view points into defaults without copying, so defaults has to live through
        // the parse.
        panel_.init(view.resources(), &view.catalogue(), view.languageId(),
                    ini::parse(std::string_view(defaults.constData(), size_t(defaults.size()))),
                    std::move(host));
        panel_.refresh(false);
    }

    void refresh() override { panel_.refresh(false); }
    void showPanel() override {
        // Over the middle of the viewer the first time; where the user left it afterwards.
        if (!placed_) {
            const QRect frame = view_.window()->frameGeometry();
            // Half the panel's size is taken from the frame's centre to get the top-left corner:
            // centre (800, 500) and a 401 by 301 panel give (600, 350).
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
            settings::PasswordDlgHost host;
            QWidget* frame = view_.window();
            host.exitApplication = [frame] {
                // The dialog's own handling finishes before the frame (and the view) go.
                QMetaObject::invokeMethod(
                    frame, [frame] { frame->close(); }, Qt::QueuedConnection);
            };
            host.messageBox = [this](const QString& text) {
                // password_ is still null while this callback is built, so it is read through this
                // at call time.
                app::messageBox(text, MessageKind::Information, password_.get());
            };
            password_ =
                std::make_unique<settings::PasswordDlg>(frame, view_.languageId(), std::move(host));
            // A password entered or set opens what waited for it at start-up.
            QObject::connect(password_.get(), &QDialog::accepted, &view_,
                             [this] { view_.unlock(); });
        }
        // Done on each request, so that a reused dialog is loaded again before startMode picks its
        // mode.
        password_->load();
        password_->showMode(change ? settings::PasswordDlg::ChangeVerify : password_->startMode());
    }

private:
    // Held by reference and used by the callbacks, so the view must outlive this object.
    CChildView& view_;
    settings::OptDlg panel_;
    std::unique_ptr<settings::PasswordDlg> password_;
    bool placed_ = false;
};

} // namespace

std::unique_ptr<SettingsPanel> makeSettingsPanel(CChildView& view) {
    return std::make_unique<ViewSettingsPanel>(view);
}

} // namespace kv::app
