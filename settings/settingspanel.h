// The settings panel and the password dialog as the main view drives them, and what they ask of
// the view.
#pragma once

#include "settings/preferences.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kv {
class DataDirStruct;
}
namespace kv::skin {
class ResStorage;
}

namespace kv::settings {

class SettingsPanel {
public:
    virtual ~SettingsPanel() = default;
    // Reads the catalogue's settings document and the viewer preferences into the panel.
    virtual void refresh() = 0;
    // Shows the panel on top (on its first page).
    virtual void showPanel() = 0;
    virtual QWidget* window() = 0;
    // The viewer preferences the panel holds.
    virtual ViewerPreferences preferences() const = 0;
    // Shows the password dialog: at start-up to set or enter the password, or to change it.
    virtual void askPassword(bool change) = 0;
};

// What the panel and the password dialog ask of the main view.
struct SettingsPanelHost {
    QWidget* view = nullptr; // the panel's owner; its window is the one the dialogs belong to
    const skin::ResStorage* resources = nullptr;
    DataDirStruct* catalogue = nullptr;
    unsigned languageId = 0;
    std::function<void(int channels, bool oneChannel)> channelsChanged;
    std::function<void(int unit)> speedUnitChanged;
    std::function<void()> unlocked; // the password was entered or set
    // The viewer's one message box, shown over the given window.
    std::function<void(const QString& text, QWidget* over)> messageBox;
    // Opens the map's tile source settings.
    std::function<void()> openMapSettings;
    // The zone GPS times are shown in, after a save: an IANA name, empty for the system's.
    std::function<void(const std::string& zone)> gpsZoneChanged;
};

// The panel of the viewer, on the host's skin, catalogue and language; it reports to the host.
std::unique_ptr<SettingsPanel> makeSettingsPanel(SettingsPanelHost host);

} // namespace kv::settings
