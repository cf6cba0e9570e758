// The settings panel: five pages of the camera's settings and the viewer preferences, with
// save, export, import and defaults, and the local time the clock file will carry.
#pragma once

#include "catalogue/ini.h"
#include "platform/messages.h"
#include "platform/timers.h"
#include "settings/device_settings.h"
#include "settings/preferences.h"
#include "skin/skinids.h"

#include <QDialog>
#include <QString>

class QComboBox;

#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv {
class DataDirStruct;
namespace skin {
class ResStorage;
class CButtonEx;
class CSkinComboBox;
class CSliderCtrlEx;
class CStaticEx;
} // namespace skin
} // namespace kv

namespace kv::settings {

// Control ids of the panel (its command range is 22001-23000).
namespace optctl {
inline constexpr int TabFirst = 22002, TabLast = 22006;
inline constexpr int SaveAndClose = 22007, Save = 22008, Export = 22009, Defaults = 22010,
                     Close = 22011, CloseX = 22012, Import = 22092, Background = 22091;
inline constexpr int SystemClock = 22073;
inline constexpr int TimeZoneList = 1002, LocalTime = 1006, SettingsPath = 1014;
inline constexpr int RearOffset = 22082;
inline constexpr int Pages[5] = {22013, 22020, 22031, 22050, 22080};
// The viewer page's button that opens the map's tile source settings.
inline constexpr int MapSettings = 22099;
} // namespace optctl

// Language texts of the panel.
namespace opttext {
inline constexpr unsigned NoSettingsFile = 240, SaveFailed = 241, ClockFileFailed = 242,
                          NoClockCommand = 243, ClockCommandFailed = 244, GpsZone = 523,
                          SystemZone = 524;
}

// The one-second clock tick.
inline constexpr unsigned kClockTimer = 1;
inline constexpr int kClockIntervalMs = 1000;

// The registry value holding the command that opens the desktop's date and time settings.
inline constexpr const char* kClockCommandValue = "DateTimeSettingsCommand";
// The default command for a desktop (a value of XDG_CURRENT_DESKTOP, ':'-separated names);
// empty when none is known.
QString defaultClockCommand(const QString& currentDesktop);
// The command in use: the registry value when set, else the default for this desktop.
QString clockCommand();

// What the panel asks of the main view.
struct OptDlgHost {
    // The channel preferences after save and close: 1 or 2 channels, one-channel layout.
    std::function<void(int numberOfChannel, int oneChannelDisplay)> channelsChanged;
    // The unit of speed after every complete write of the preferences.
    std::function<void(int unitOfSpeed)> speedUnitChanged;
    // The viewer's message box.
    std::function<void(const QString& text)> messageBox;
    // A file chooser: save or open a ".txt" settings copy; an empty answer is a cancel.
    std::function<QString(bool save)> chooseFile;
    // Starts a program detached; false when it cannot start.
    std::function<bool(const QString& command)> startDetached;
    // Opens the map's tile source settings; without it the page shows no map button.
    std::function<void()> openMapSettings;
    // The zone GPS times are shown in (an IANA name; empty: the system's) after every complete
    // write of the preferences.
    std::function<void(const std::string& zone)> gpsZoneChanged;
};

class OptDlg : public QDialog, public platform::MessageTarget {
public:
    explicit OptDlg(QWidget* owner = nullptr);
    ~OptDlg() override;

    // Builds the controls from the skin and starts the clock. defaults: the default settings
    // document's records (restored by the defaults command).
    void init(const skin::ResStorage* res, DataDirStruct* catalogue, unsigned languageId,
              IniRecords defaults, OptDlgHost host);

    // Shows the settings path and the document's values; with restoreDefaults false reads the
    // preferences from the registry, else resets them in the panel.
    void refresh(bool restoreDefaults);

    // The panel's copy of the values.
    const SettingValues& values() const { return values_; }
    const ViewerPreferences& preferences() const { return prefs_; }
    // The zone GPS times are shown in, as chosen in the panel: an IANA name, empty for the
    // system's.
    const std::string& gpsZone() const { return gpsZone_; }
    int currentPage() const { return page_; }
    const std::string& clockText() const { return clockLine_; }
    QString localTimeText() const;
    // A control by id (page pictures, buttons, sliders, texts, the time-zone list); null if none.
    QWidget* control(int id) const;

    // The clock's time source (tests replace it); null restores the system clock.
    void setTimeSource(std::function<std::tm()> source);

    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;
    void onCommand(int id);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Group;
    struct Slider;
    static std::vector<Group> makeGroups();
    static std::vector<Slider> makeSliders();
    // The controls, made by init: the panel's frame (background, caption, tabs, commands, the
    // settings path), then the pages with their value buttons, sliders and clock controls.
    QRect rectOf(skin::SkinId component) const; // in the panel
    skin::CStaticEx* addStatic(QWidget* parent, int id, skin::SkinId images, unsigned style,
                               QRect at);
    skin::CButtonEx* addButton(QWidget* parent, int id, skin::SkinId component, skin::SkinId images,
                               unsigned style, QPoint origin);
    skin::CStaticEx* makeFrame();
    void makePages(skin::CStaticEx* background);
    void makeMapButton();
    void makeZoneChooser();
    void showPage(int index);
    void tick();
    void setGroupValue(const Group& group, int value);
    void showSlider(const Slider& slider);
    void onScroll(const platform::ScrollNotice& notice);
    void showValues();
    // The save of the save, save-and-close and export commands; true when everything was written.
    bool save(SaveOutcome* outcome = nullptr);
    bool writePreferencesAndTell();
    void exportSettings();
    void importSettings();
    void openSystemClock();
    int& valueOf(const Group& group);
    void message(unsigned number);
    QString text(unsigned number) const;

    const skin::ResStorage* res_ = nullptr;
    DataDirStruct* catalogue_ = nullptr;
    unsigned languageId_ = 1033;
    IniRecords defaults_;
    OptDlgHost host_;

    SettingValues values_{};
    ViewerPreferences prefs_;
    std::string gpsZone_; // see gpsZone()
    std::string clockLine_;
    std::tm now_{};
    int page_ = 0;
    std::function<std::tm()> timeSource_;
    platform::IdTimers timers_;

    std::map<int, QWidget*> controls_;
    std::vector<Group> groups_;
    std::vector<Slider> sliders_;
    skin::CStaticEx* localTime_ = nullptr;
    skin::CStaticEx* path_ = nullptr;
    skin::CStaticEx* rearOffset_ = nullptr;
    skin::CSkinComboBox* timeZones_ = nullptr;
    QComboBox* gpsZones_ = nullptr; // the viewer page's choice of gpsZone_
};

} // namespace kv::settings
