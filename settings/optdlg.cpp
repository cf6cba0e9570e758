// The settings panel.
#include "settings/optdlg.h"

#include "catalogue/data_dir.h"
#include "catalogue/text_codec.h"
#include "platform/language.h"
#include "platform/registry.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/skincombobox.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "skin/resstorage.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimeZone>

#include <algorithm>

namespace kv::settings {

namespace ids = skin::ids;
using skin::CButtonEx;
using skin::CSliderCtrlEx;
using skin::CStaticEx;

// A group of value buttons that behaves like radio buttons.
struct OptDlg::Group {
    // Says where the group's value is kept: Setting uses values_, the other three use a member of
    // prefs_. valueOf turns this into a reference.
    enum Kind { Setting, UnitOfSpeed, NumberOfChannel, OneChannelDisplay } kind;
    // The other kinds leave this at 0, which is also the number of DrivingModeAccelerator, so test
    // kind before using it as an index.
    int key;                                  // SettingKey for Setting
    // A value with no button here is still legal: it leaves the whole group unchecked and stays
    // stored until a button is clicked.
    std::vector<std::pair<int, int>> buttons; // control id, value
};

// A slider, its text and the key it sets.
struct OptDlg::Slider {
    SettingKey key;
    int id;
    int textId;
    // The last thumb position, counted from 0. It equals the highest value except for
    // DrivingModeAccelerator, whose nine positions 0-8 stand for 9 and 0-7.
    int max;
};

namespace {

constexpr unsigned kCommandStyle = skin::buttonstyle::MaskShape | skin::basestyle::TrackHover;
constexpr unsigned kTabStyle = kCommandStyle | skin::buttonstyle::Toggle;
constexpr unsigned kValueStyle = skin::buttonstyle::Toggle;
constexpr unsigned kPictureStyle = skin::basestyle::BackBuffer | skin::staticstyle::MovesTarget;
constexpr unsigned kSliderStyle = skin::basestyle::AskBackground;
// The map button of the viewer page.
constexpr unsigned kMapSettingsText = 351;
constexpr unsigned kTextStyle = skin::staticstyle::Caption | skin::basestyle::AskBackground;
constexpr skin::ColorRef kTextColour = 0xE5E5E5;

// Buttons that only show themselves pressed and change no value.
constexpr int kShowOnlyButtons[] = {22014, 22081};

// The page (0-4) a control's component belongs to: components follow their page picture's.
int pageOf(int controlId) {
    // Relies on the order of the component table: page carries the last page picture passed, so a
    // control listed after Pages[2] and before Pages[3] gives 2. The picture test comes first, so
    // a page picture belongs to its own page. An unknown control, or one listed before the first
    // picture, gives -1.
    int page = -1;
    for (const auto& c : skin::kOptControlComponents) {
        for (int p = 0; p < 5; ++p)
            if (c.controlId == optctl::Pages[p]) page = p;
        if (c.controlId == controlId) return page;
    }
    return -1;
}

std::tm systemNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

// Pairs each button with the value it sets. The ids need not rise with the values: for BitRate
// 22030 is 0 and 22028 is 2. DpcSet has buttons for 1 and 2 only, so a stored 0 shows none
// pressed.
std::vector<OptDlg::Group> OptDlg::makeGroups() {
    using G = OptDlg::Group;
    return {
        {G::Setting, DrivingModeFrame, {{22019, 0}}},
        {G::Setting, Ldws, {{22095, 0}, {22096, 1}}},
        {G::Setting, Reverse, {{22025, 0}, {22026, 1}, {22027, 2}}},
        {G::Setting, BitRate, {{22030, 0}, {22029, 1}, {22028, 2}}},
        {G::Setting, ParkingModeFrame, {{22032, 0}}},
        {G::Setting, ParkingAccelerator, {{22036, 0}, {22037, 1}, {22038, 2}}},
        {G::Setting, ParkingMotion, {{22039, 0}, {22040, 1}, {22041, 2}}},
        {G::Setting, GpsOnParkingMode, {{22044, 0}, {22045, 1}}},
        {G::Setting, DpcSet, {{22057, 1}, {22058, 2}}},
        {G::Setting, DpcType, {{22059, 0}, {22060, 1}, {22061, 2}, {22062, 3}}},
        {G::Setting, Language, {{22051, 1}}},
        {G::Setting, GpsSpeedDisplay, {{22052, 0}, {22053, 1}}},
        {G::Setting, ScreenSaverTime, {{22063, 0}, {22064, 1}, {22065, 2}}},
        {G::Setting, PipMode, {{22067, 0}, {22068, 1}}},
        {G::Setting, MemoryPartition, {{22069, 0}, {22070, 1}}},
        {G::UnitOfSpeed, 0, {{22085, 0}, {22086, 1}}},
        {G::NumberOfChannel, 0, {{22087, 1}, {22088, 2}}},
        {G::OneChannelDisplay, 0, {{22089, 0}, {22090, 1}}},
    };
}

// Each row gives the key, the slider's id, the id of its text and the last position. Ids must be
// unique, since onScroll stops at the first row whose id matches.
std::vector<OptDlg::Slider> OptDlg::makeSliders() {
    return {
        {DrivingModeAccelerator, 22017, 22018, 8},
        // The microphone volume has a slider of its own: sharing the accelerator's ids would
        // let either slider change the other's value.
        {MicVolume, 22015, 22016, 3},
        {Sharpness, 22021, 22022, 4},
        {NightBright, 22023, 22024, 4},
        {AccTime, 22042, 22043, 4},
        {SpeakerVolume, 22054, 22055, 4},
        {PartitionTerritory, 22071, 22072, 8},
    };
}

// Takes the colon-separated form of XDG_CURRENT_DESKTOP. For "ubuntu:GNOME" the first name matches
// nothing and the second gives the GNOME command. No known name gives an empty string, which
// openSystemClock reports to the user.
QString defaultClockCommand(const QString& currentDesktop) {
    static const std::pair<const char*, const char*> known[] = {
        {"GNOME", "gnome-control-center datetime"},
        {"UNITY", "gnome-control-center datetime"},
        {"BUDGIE", "gnome-control-center datetime"},
        {"KDE", "systemsettings kcm_clock"},
        {"CINNAMON", "cinnamon-settings calendar"},
        {"X-CINNAMON", "cinnamon-settings calendar"},
        {"MATE", "time-admin"},
    };
    // The desktop names are the outer loop, so the first known name in the variable wins, whatever
    // the order of the table.
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        for (const auto& [desktop, command] : known)
            if (name.compare(QLatin1String(desktop), Qt::CaseInsensitive) == 0)
                return QString::fromLatin1(command);
    return {};
}

// A stored command wins over the desktop's default even when it is blank: it is then trimmed to
// nothing and openSystemClock finds no command to run.
QString clockCommand() {
    if (const auto set = platform::RegistryKey().readString(kClockCommandValue))
        return QString::fromStdString(*set).trimmed();
    return defaultClockCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

// Prepares only the tables and the timer callback. The controls, the catalogue and the running
// clock come with init, which has to be called before refresh or any save.
OptDlg::OptDlg(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint), timers_([this](unsigned id) {
          if (id == kClockTimer) tick();
      }) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    groups_ = makeGroups();
    sliders_ = makeSliders();
}

OptDlg::~OptDlg() {
    // The timer's callback holds this, so the clock is stopped before the members it writes to go
    // away.
    timers_.killTimer(kClockTimer);
}

QString OptDlg::text(unsigned number) const {
    return QString::fromStdU16String(platform::loadWideString(number, languageId_));
}

// Without a messageBox in the host the text is dropped silently, so callers must not rely on the
// user having seen it.
void OptDlg::message(unsigned number) {
    if (host_.messageBox) host_.messageBox(text(number));
}

// Returns the plain widget type. Callers cast it statically to the control class, so an id must
// stay registered with the class its callers expect.
QWidget* OptDlg::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Takes effect at the next tick. An empty function brings back the system clock.
void OptDlg::setTimeSource(std::function<std::tm()> source) {
    timeSource_ = std::move(source);
}

// Passes the panel's corner as the origin, so the result fits a child of the background. Controls
// on a page must still take off the page's own corner.
QRect OptDlg::rectOf(skin::SkinId component) const {
    const skin::SkinRect panel = res_->GetRect(ids::kOptBackground);
    return res_->GetRect(component, panel.left, panel.top).toQRect();
}

// An id of 0 marks decoration: the widget is made and placed but not registered, so control cannot
// find it. The parent owns the widget.
CStaticEx* OptDlg::addStatic(QWidget* parent, int id, skin::SkinId images, unsigned style,
                             QRect at) {
    auto* s = new CStaticEx(parent, style, id);
    s->setNotifyWindow(this);
    s->SetImages(res_->GetImages(images));
    s->setGeometry(at);
    if (id) controls_[id] = s;
    return s;
}

// origin is the parent's corner within the panel. With a page at x 100 and a component at x 130,
// the button lands at x 30 of the page. Direct children of the background pass a zero origin.
CButtonEx* OptDlg::addButton(QWidget* parent, int id, skin::SkinId component, skin::SkinId images,
                             unsigned style, QPoint origin) {
    auto* b = new CButtonEx(parent, style, id);
    b->setNotifyWindow(this);
    b->SetImages(res_->GetImages(images));
    b->setGeometry(rectOf(component).translated(-origin));
    controls_[id] = b;
    return b;
}

// The background fills the panel at its present size, so init has to resize the panel first. It is
// returned as the parent for the pages and for controls that belong to no page.
CStaticEx* OptDlg::makeFrame() {
    // The background moves the panel when dragged; the caption, frame and dividers sit on it.
    auto* background = addStatic(this, optctl::Background, ids::kOptBackgroundImages, kPictureStyle,
                                 QRect(QPoint(), size()));
    for (skin::SkinId id : {ids::kOptCaption, ids::kOptFrame, ids::kOptDivider1, ids::kOptDivider2,
                            ids::kOptDivider3})
        addStatic(background, 0, id, kPictureStyle, rectOf(id));

    // Here one component serves both as the place and as the images, unlike the value buttons,
    // which share a single image set.
    for (int id = optctl::TabFirst; id <= optctl::TabLast; ++id)
        addButton(background, id, skin::OptControlComponentOf(id), skin::OptControlComponentOf(id),
                  kTabStyle, {});
    for (int id = optctl::SaveAndClose; id <= optctl::CloseX; ++id)
        addButton(background, id, skin::OptControlComponentOf(id), skin::OptControlComponentOf(id),
                  kCommandStyle, {});
    addButton(background, optctl::Import, ids::kOptImport, ids::kOptImport, kCommandStyle, {});

    path_ = addStatic(background, optctl::SettingsPath, ids::kOptSettingsPath, kTextStyle,
                      rectOf(ids::kOptSettingsPath));
    path_->SetTextStyle(90, kTextColour,
                        skin::textformat::VCenter | skin::textformat::SingleLine |
                            skin::textformat::NoPrefix);
    return background;
}

void OptDlg::makePages(CStaticEx* background) {
    // The pages, each a picture carrying its controls.
    std::array<CStaticEx*, 5> pages{};
    std::array<QPoint, 5> origins{};
    // The pages have to exist before any control is placed, because pageParent hands out these
    // pointers and corners.
    for (int p = 0; p < 5; ++p) {
        const skin::SkinId id = skin::OptControlComponentOf(optctl::Pages[p]);
        const QRect r = rectOf(id);
        origins[p] = r.topLeft();
        pages[p] = addStatic(background, optctl::Pages[p], id, kPictureStyle, r);
    }
    // A control without a page goes straight on the background with a zero origin, so showPage
    // does not hide it with the pages.
    auto pageParent = [&](int controlId) -> std::pair<QWidget*, QPoint> {
        const int p = pageOf(controlId);
        return p < 0 ? std::pair<QWidget*, QPoint>{background, {}}
                     : std::pair{pages[p], origins[p]};
    };

    for (const Group& g : groups_)
        for (const auto& [id, value] : g.buttons) {
            const auto [parent, origin] = pageParent(id);
            addButton(parent, id, skin::OptControlComponentOf(id), ids::kOptValueButtonImages,
                      kValueStyle, origin);
        }
    for (int id : kShowOnlyButtons) {
        const auto [parent, origin] = pageParent(id);
        // Checked from the start, and checked again by onCommand after a click, since these
        // buttons have no group to do it.
        addButton(parent, id, skin::OptControlComponentOf(id), ids::kOptValueButtonImages,
                  kValueStyle, origin)
            ->SetChecked(true);
    }
    for (const Slider& s : sliders_) {
        const auto [parent, origin] = pageParent(s.id);
        const skin::SkinId component = skin::OptControlComponentOf(s.id);
        auto* slider = new CSliderCtrlEx(parent, kSliderStyle, s.id);
        slider->setNotifyWindow(this);
        slider->SetImages(res_->GetImages(ids::kOptSliderImages));
        slider->SetRange(s.max);
        slider->setGeometry(rectOf(component).translated(-origin));
        // Registered by hand because the slider is not made by addStatic or addButton. showSlider
        // finds it through this entry.
        controls_[s.id] = slider;
        const skin::SkinId textComponent = skin::OptControlComponentOf(s.textId);
        auto* label = addStatic(parent, s.textId, textComponent, kTextStyle,
                                rectOf(textComponent).translated(-origin));
        label->SetTextStyle(100, kTextColour,
                            skin::textformat::Center | skin::textformat::VCenter |
                                skin::textformat::SingleLine);
    }

    {
        const auto [parent, origin] = pageParent(optctl::TimeZoneList);
        timeZones_ = new skin::CSkinComboBox(parent, optctl::TimeZoneList);
        timeZones_->SetImages(res_->GetImages(ids::kOptTimeZoneCombo));
        timeZones_->setHighlightColours(res_->GetComboHighlightColour(1),
                                        res_->GetComboHighlightColour(0));
        timeZones_->setNormalColours(res_->GetComboNormalColour(1), res_->GetComboNormalColour(0));
        // The list index is the stored value itself, so the order and the count of 25 must stay:
        // index 12 is UTC and index 21 is UTC+9.
        for (int i = 0; i < 25; ++i)
            timeZones_->addItem(QString::fromStdU16String(timeZoneLine(i, languageId_)));
        timeZones_->setMaxVisibleItems(12);
        timeZones_->setGeometry(rectOf(ids::kOptTimeZoneCombo).translated(-origin));
        controls_[optctl::TimeZoneList] = timeZones_;
        // activated comes from a choice by the user, not from setCurrentIndex. Filling the panel
        // therefore does not write back, and a stored zone outside 0-24 survives until the user
        // picks another.
        QObject::connect(timeZones_, &QComboBox::activated, this, [this](int index) {
            if (index >= 0) values_[TimeZone] = index;
        });
    }
    {
        const auto [parent, origin] = pageParent(optctl::LocalTime);
        localTime_ = addStatic(parent, optctl::LocalTime, ids::kOptLocalTime, kTextStyle,
                               rectOf(ids::kOptLocalTime).translated(-origin));
        localTime_->SetTextStyle(100, kTextColour,
                                 skin::textformat::VCenter | skin::textformat::SingleLine);
        localTime_->setFocusPolicy(Qt::NoFocus);
        addButton(parent, optctl::SystemClock, skin::OptControlComponentOf(optctl::SystemClock),
                  skin::OptControlComponentOf(optctl::SystemClock), kCommandStyle, origin);
    }
    {
        const auto [parent, origin] = pageParent(optctl::RearOffset);
        const skin::SkinId c = skin::OptControlComponentOf(optctl::RearOffset);
        rearOffset_ =
            addStatic(parent, optctl::RearOffset, c, kTextStyle, rectOf(c).translated(-origin));
        // The label stays hidden but must exist, since showValues sets its text without a null
        // check.
        rearOffset_->hide();
    }
}

// The button is made only if the host has openMapSettings at this point, so init stores the host
// first. Its place is worked out from its adjusted size, 16 from the right edge and 12 from the
// bottom.
void OptDlg::makeMapButton() {
    // The viewer's page: the map's tile source, set in a dialog of its own.
    if (QWidget* viewerPage = control(optctl::Pages[4]); viewerPage && host_.openMapSettings) {
        auto* map = new QPushButton(text(kMapSettingsText), viewerPage);
        map->setObjectName(QStringLiteral("mapSettings"));
        map->setStyleSheet(QStringLiteral(
            "QPushButton { color: #dedede; background: #3a3440; border: 1px solid #6a6478;"
            " padding: 3px 10px; } QPushButton:hover { background: #4a4452; }"));
        map->adjustSize();
        map->move(viewerPage->width() - map->width() - 16,
                  viewerPage->height() - map->height() - 12);
        connect(map, &QPushButton::clicked, this, [this] { host_.openMapSettings(); });
    }
}

void OptDlg::makeZoneChooser() {
    // The viewer's page: the zone GPS times are shown in, the system's first.
    QWidget* viewerPage = control(optctl::Pages[4]);
    // Leaves gpsZones_ unset when there is no viewer page, which is why showValues tests it.
    if (!viewerPage) return;
    auto* label = new QLabel(text(opttext::GpsZone), viewerPage);
    label->setStyleSheet(QStringLiteral("color: #dedede;"));
    gpsZones_ = new QComboBox(viewerPage);
    gpsZones_->setObjectName(QStringLiteral("gpsZone"));
    gpsZones_->setStyleSheet(
        QStringLiteral("QComboBox { color: #dedede; background: #3a3440; border: 1px solid #6a6478;"
                       " padding: 2px 6px; } QComboBox QAbstractItemView { color: #dedede;"
                       " background: #2c2630; selection-background-color: #4a4452; }"));
    // Empty item data stands for the system's zone. It matches an empty gpsZone_, which is what
    // refresh(true) leaves.
    gpsZones_->addItem(text(opttext::SystemZone), QString());
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds())
        gpsZones_->addItem(QString::fromLatin1(id), QString::fromLatin1(id));
    gpsZones_->setMaxVisibleItems(16);
    label->adjustSize();
    gpsZones_->adjustSize();
    gpsZones_->setFixedWidth(std::max(gpsZones_->width(), 220));
    // Laid out from the bottom up: first the list, then the label 4 above it. Both need their
    // final sizes before they are moved.
    const int bottom = viewerPage->height() - 12;
    gpsZones_->move(16, bottom - gpsZones_->height());
    label->move(16, gpsZones_->y() - label->height() - 4);
    // Changes the member only. The zone is stored, and the host told, by writePreferencesAndTell.
    connect(gpsZones_, &QComboBox::activated, this,
            [this](int index) { gpsZone_ = gpsZones_->itemData(index).toString().toStdString(); });
}

// The order matters: the language and host must be set before the controls use them, and the size
// before the background is laid out. No values are loaded here; refresh does that. The catalogue
// is kept as a pointer and used by later loads and saves, so it must outlive the panel's use.
void OptDlg::init(const skin::ResStorage* res, DataDirStruct* catalogue, unsigned languageId,
                  IniRecords defaults, OptDlgHost host) {
    res_ = res;
    catalogue_ = catalogue;
    languageId_ = languageId;
    defaults_ = std::move(defaults);
    host_ = std::move(host);

    const skin::SkinRect panel = res_->GetRect(ids::kOptBackground);
    resize(panel.width(), panel.height());
    makePages(makeFrame());
    makeMapButton();
    makeZoneChooser();

    // The panel swallows Enter, Escape and Space wherever the focus is inside it.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    // Ticks once by hand so that the label and clockLine_ are filled before the first timer
    // interval has passed.
    tick();
    timers_.setTimer(kClockTimer, kClockIntervalMs);
    showPage(0);
}

// Label and clock line come from the same reading, so a save writes the time of the last tick, the
// one shown, and not the moment of the click.
void OptDlg::tick() {
    now_ = timeSource_ ? timeSource_() : systemNow();
    clockLine_ = clockLine(now_);
    if (localTime_) localTime_->SetText(localTimeText());
}

QString OptDlg::localTimeText() const {
    // tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 prints as 2025-01.
    return QString::asprintf("Local Time  -  %4d-%02d-%02d %02d:%02d:%02d", now_.tm_year + 1900,
                             now_.tm_mon + 1, now_.tm_mday, now_.tm_hour, now_.tm_min, now_.tm_sec);
}

// Sets the checked state of all five tabs, not just the new one, so exactly the tab of the visible
// page is pressed. An index outside 0-4 would hide every page.
void OptDlg::showPage(int index) {
    page_ = index;
    for (int p = 0; p < 5; ++p) {
        if (QWidget* page = control(optctl::Pages[p])) page->setVisible(p == index);
        if (auto* tab = static_cast<CButtonEx*>(control(optctl::TabFirst + p)))
            tab->SetChecked(p == index);
    }
}

// Returns a reference into prefs_ or values_, so the same call serves for reading and for writing.
// A new kind needs its own case, or it falls through to values_ under its key.
int& OptDlg::valueOf(const Group& g) {
    switch (g.kind) {
    case Group::UnitOfSpeed:
        return prefs_.unitOfSpeed;
    case Group::NumberOfChannel:
        return prefs_.numberOfChannel;
    case Group::OneChannelDisplay:
        return prefs_.oneChannelDisplay;
    case Group::Setting:
        break;
    }
    return values_[size_t(g.key)];
}

// Stores the value first, then checks the one button that carries it and unchecks the others.
// showValues passes the group's own value back in, just to redraw the buttons.
void OptDlg::setGroupValue(const Group& g, int value) {
    valueOf(g) = value;
    for (const auto& [id, v] : g.buttons)
        if (auto* b = static_cast<CButtonEx*>(control(id))) b->SetChecked(v == value);
}

// Works from the stored value, not the thumb. Accelerator value 3 goes to position 4 and value 9
// to position 0. A Sharpness of 12 has no position: the thumb goes to 4, the text reads "12", and
// values_ keeps 12 for the next save.
void OptDlg::showSlider(const Slider& s) {
    const int value = values_[size_t(s.key)];
    std::optional<int> position;
    if (s.key == DrivingModeAccelerator)
        position = acceleratorPosition(value);
    else if (value >= 0 && value <= s.max)
        position = value;
    // A value no position stands for keeps the thumb at the nearest end and shows the number.
    auto* slider = static_cast<CSliderCtrlEx*>(control(s.id));
    if (slider) slider->SetPos(position.value_or(std::clamp(value, 0, s.max)));
    if (auto* label = static_cast<CStaticEx*>(control(s.textId)))
        label->SetText(QString::fromStdString(position ? sliderText(s.key, *position)
                                                       : std::to_string(value)));
}

// Copies values_, prefs_ and gpsZone_ into the controls. It uses several controls without a null
// check, so init must have run.
void OptDlg::showValues() {
    for (const Group& g : groups_)
        setGroupValue(g, valueOf(g));
    for (const Slider& s : sliders_)
        showSlider(s);
    const int zone = values_[TimeZone];
    // Index -1 leaves the list without a selection for a zone it cannot show; values_ keeps the
    // number.
    timeZones_->setCurrentIndex(zone >= 0 && zone <= 24 ? zone : -1);
    rearOffset_->SetText(QString::fromStdString(rearOffsetText(prefs_.rearCamSync)));
    // A name the system does not list shows as its own entry, so a save keeps it.
    if (gpsZones_) {
        const QString name = QString::fromStdString(gpsZone_);
        int at = gpsZones_->findData(name);
        if (at < 0) {
            gpsZones_->addItem(name, name);
            at = gpsZones_->count() - 1;
        }
        gpsZones_->setCurrentIndex(at);
    }
    // The path is held as bytes in the file system's encoding, so decodeName turns it into text.
    // exportSettings and importSettings go the other way with encodeName.
    path_->SetText(QFile::decodeName(QByteArray::fromStdString(catalogue_->settingsPath())));
}

// The camera's values are read from the catalogue in both cases; the flag decides only where the
// viewer's preferences come from. With true they are set in memory and reach the registry at the
// next save. Edits not yet saved are overwritten.
void OptDlg::refresh(bool restoreDefaults) {
    values_ = readSettings(*catalogue_);
    if (!restoreDefaults) {
        prefs_ = readPreferences();
        gpsZone_ = readTimeZone();
    } else {
        gpsZone_.clear();
        prefs_.rearCamSync = 0.0;
        prefs_.languageId = -1;
        prefs_.unitOfSpeed = 0;
        prefs_.numberOfChannel = 2;
    }
    showValues();
}

// Returns to the first page at each showing but loads nothing, so the panel shows the values it
// last held unless refresh is called.
void OptDlg::showEvent(QShowEvent* event) {
    showPage(0);
    QDialog::showEvent(event);
}

// The controls made here name this panel as their notify window. Their messages arrive here and
// are split into clicks for onCommand and slider moves for onScroll.
platform::LResult OptDlg::onMessage(unsigned message, platform::WParam wParam,
                                    platform::LParam lParam) {
    return platform::routeControlMessage(
        message, wParam, lParam, [this](int id) { onCommand(id); },
        [this](const platform::ScrollNotice& notice) { onScroll(notice); });
}

void OptDlg::onScroll(const platform::ScrollNotice& notice) {
    // Takes the moves during a drag and the end of a scroll, so the value and its text follow the
    // thumb. Other codes change nothing.
    if (notice.code != skin::scrollcode::ThumbTrack && notice.code != skin::scrollcode::EndScroll)
        return;
    for (const Slider& s : sliders_) {
        if (s.id != notice.controlId) continue;
        // The accelerator's position has to be translated: position 0 stores 9 and position 5
        // stores 4. For the other sliders the position is the value.
        values_[size_t(s.key)] =
            s.key == DrivingModeAccelerator ? acceleratorValue(notice.position) : notice.position;
        showSlider(s);
        return;
    }
}

// Tries the tabs, the value buttons, the show-only buttons and then the commands; the first match
// ends it. Clicking a value button changes memory only, and nothing is written until a save or an
// export.
void OptDlg::onCommand(int id) {
    if (id >= optctl::TabFirst && id <= optctl::TabLast) {
        showPage(id - optctl::TabFirst);
        return;
    }
    for (const Group& g : groups_)
        for (const auto& [button, value] : g.buttons)
            if (button == id) {
                setGroupValue(g, value);
                return;
            }
    for (int button : kShowOnlyButtons)
        if (button == id) {
            static_cast<CButtonEx*>(control(id))->SetChecked(true);
            return;
        }
    switch (id) {
    case optctl::SaveAndClose:
        if (!save()) return; // the panel stays open with its values
        // Reads the stored preferences back, so the host is told the channel values as they were
        // saved. Plain Save does not make this call.
        prefs_ = readPreferences();
        if (host_.channelsChanged)
            host_.channelsChanged(prefs_.numberOfChannel, prefs_.oneChannelDisplay);
        hide();
        return;
    case optctl::Save:
        save();
        return;
    case optctl::Export:
        exportSettings();
        return;
    case optctl::Import:
        importSettings();
        return;
    case optctl::Defaults: {
        // A header record first, so keys the defaults lack go in front, as in a loaded file.
        IniRecords records(1);
        records.insert(records.end(), defaults_.begin(), defaults_.end());
        // The new records must be in the catalogue before refresh, which reads the camera's values
        // from there.
        catalogue_->replaceSettings(records);
        refresh(true);
        return;
    }
    case optctl::Close:
    case optctl::CloseX:
        // Hides the panel without saving and without undoing: changed values stay in the members
        // until the next refresh.
        hide();
        return;
    case optctl::SystemClock:
        openSystemClock();
        return;
    default:
        return;
    }
}

// The host hears of the speed unit and zone only after both writes have succeeded. If the
// preferences fail, the zone is not tried, because the second call is short-circuited.
bool OptDlg::writePreferencesAndTell() {
    if (!writePreferences(prefs_) || !writeTimeZone(gpsZone_)) {
        if (host_.messageBox) host_.messageBox(QString::fromLatin1(kRegistryWriteError));
        return false;
    }
    if (host_.speedUnitChanged) host_.speedUnitChanged(prefs_.unitOfSpeed);
    if (host_.gpsZoneChanged) host_.gpsZoneChanged(gpsZone_);
    return true;
}

// The preferences are written whatever became of the settings file. A missing settings file gives
// its message yet still counts as success, so Save and Close can close; a failed clock file gives
// false and keeps the panel open. outcomeOut lets exportSettings see the file's result apart from
// a registry failure.
bool OptDlg::save(SaveOutcome* outcomeOut) {
    const SaveOutcome outcome = saveDeviceSettings(*catalogue_, values_, clockLine_);
    if (outcomeOut) *outcomeOut = outcome;
    switch (outcome) {
    case SaveOutcome::Saved:
        break;
    case SaveOutcome::NoSettingsFile:
        message(opttext::NoSettingsFile);
        break;
    case SaveOutcome::SettingsFailed:
        message(opttext::SaveFailed);
        break;
    case SaveOutcome::ClockFailed:
        message(opttext::ClockFileFailed);
        break;
    }
    const bool preferences = writePreferencesAndTell();
    // Without a settings file only the viewer's own preferences are there to save.
    return preferences && (outcome == SaveOutcome::Saved || outcome == SaveOutcome::NoSettingsFile);
}

namespace {
// Gives an empty string when the user cancels, which both callers take as nothing to do with a
// file. Saving accepts a new name and adds "txt" if it has no suffix; opening asks for an existing
// file.
QString chooseTxt(QWidget* parent, bool forSaving) {
    QFileDialog dialog(parent);
    dialog.setNameFilter(QStringLiteral("TXT File (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}
} // namespace

// Exports by pointing the catalogue at the chosen file and running the normal save, so the clock
// file is written beside it too. Unless the settings write fails, the chosen file then stays the
// open settings file.
void OptDlg::exportSettings() {
    const QString chosen = host_.chooseFile ? host_.chooseFile(true) : chooseTxt(this, true);
    if (!chosen.isEmpty()) {
        const std::string path = QFile::encodeName(chosen).toStdString();
        // Kept so that a failed write can put the catalogue back on the file it had.
        const std::string before = catalogue_->settingsPath();
        catalogue_->setSettingsPath(path);
        SaveOutcome outcome = SaveOutcome::Saved;
        save(&outcome);
        if (outcome == SaveOutcome::SettingsFailed) {
            // Nothing was written there: the panel keeps its values and its settings file.
            catalogue_->setSettingsPath(before);
        } else {
            // Also reached when only the clock file failed, as the settings themselves are then in
            // place.
            catalogue_->loadSettings(path);
            refresh(false);
        }
    }
    writePreferencesAndTell();
}

void OptDlg::importSettings() {
    const QString chosen = host_.chooseFile ? host_.chooseFile(false) : chooseTxt(this, false);
    if (chosen.isEmpty()) return;
    catalogue_->loadSettings(QFile::encodeName(chosen).toStdString());
    // Reads the preferences and zone from the registry as well, so unsaved changes to those are
    // lost along with the old camera values.
    refresh(false);
}

void OptDlg::openSystemClock() {
    const QString command = clockCommand();
    // Splits the command with quotes respected: "systemsettings kcm_clock" becomes the program and
    // one argument. A host function is given the whole command text instead.
    QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty()) {
        message(opttext::NoClockCommand);
        return;
    }
    const QString program = words.takeFirst();
    const bool started = host_.startDetached ? host_.startDetached(command)
                                             : QProcess::startDetached(program, words);
    if (!started) message(opttext::ClockCommandFailed);
}

// The filter is installed on the children, not on the panel, so keys sent to the panel itself are
// passed through it here. Otherwise QDialog would close on Escape and press a default button on
// Enter.
void OptDlg::keyPressEvent(QKeyEvent* event) {
    if (!eventFilter(this, event)) QDialog::keyPressEvent(event);
}

// Covers release as well as press, since Qt buttons act when Space is released. Returning true
// stops the event before the focused control sees it; other keys go on as usual.
bool OptDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Space:
        case Qt::Key_Cancel: // the platform's key code 3
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kv::settings
