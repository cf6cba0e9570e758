// The main view: start-up, messages, commands, playback commands, speed, enlarging a channel.
#include "app/childview.h"
#include "app/childview_hosts.h"
#include "app/childview_state.h"
#include "app/clipexport.h"

#include "app/display.h"
#include "app/loadingdlg.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playbackcontroldlg.h"
#include "app/playlistdlg.h"
#include "app/repair.h"
#include "app/skinmenu.h"
#include "app/trackdata.h"
#include "app/trackimport.h"
#include "app/waitjob.h"
#include "catalogue/ini.h"
#include "catalogue/text_codec.h"
#include "enhance/defogdlg.h"
#include "enhance/privacy.h"
#include "metadata/byte_source.h"
#include "platform/language.h"
#include "platform/registry.h"
#include "player/player.h"
#include "settings/preferences.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "skin/controls/taskbarnotifier.h"
#include "views/mapbgdlg.h"
#include "views/mapsettingsdlg.h"
#include "views/sensordlg.h"

#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include <sys/stat.h>

namespace kv::app {

// Runs the main window's view. create builds the panels and controls in a fixed order around one
// ViewState; afterwards messages, timers, slider notices and command ids lead into a shared set of
// opening, playback, list and enlarging methods. Opened paths fill the catalogue, the playlist
// shows its rows, and openRow opens one of them. The player pointers, the current row with its
// key, and the stopped flag live in ViewState and have to change together, which stop and
// closePlayers see to. While the password lock is on, openPaths only queues its paths and unlock
// replays them.
Q_LOGGING_CATEGORY(viewLog, "kv.app.view", QtWarningMsg)

ViewState::ViewState(QWidget* frameWindow, CatalogueHost* host,
                     std::function<void(unsigned)> onTimer)
    : frame(frameWindow), catalogue(host), timers(std::move(onTimer)) {}

// Defaulted here rather than in the class, because the unique_ptr members can only be destroyed
// where the types they hold are complete, which the includes above provide.
ViewState::~ViewState() = default;

// The timer callback and the catalogue host both refer back to this view, so ViewState must not
// outlive it. Owning it through d_ guarantees that.
CChildView::CChildView(QWidget* frame)
    : QWidget(frame), d_(std::make_unique<ViewState>(frame, static_cast<CatalogueHost*>(this),
                                                     [this](unsigned id) { onTimer(id); })) {
    // Built in the body and not in the initialiser list, since ViewHosts receives the whole view
    // and d_ has to be in place by then.
    d_->hosts = std::make_unique<ViewHosts>(*this);
    // Qt does not clear the background for this widget. That fits paintEvent, which draws nothing
    // because the children cover the area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The two video windows are elements of ViewState, not separate heap objects. As d_ is
    // destroyed before the QWidget base, they leave the view's child list before Qt would try to
    // delete the children it still has.
    for (int c = 0; c < 2; ++c) {
        d_->video[c].setParent(this);
        d_->video[c].setOwner(this);
        d_->video[c].setChannel(c);
    }
}

// The order matters throughout: first the work that could still call in, then the panels, then the
// players, and the player module itself last.
CChildView::~CChildView() {
    d_->repair.reset(); // a repair under way ends first
    // No display tick may run from here on, because it would work with panels and players that are
    // about to go.
    d_->timers.killTimer(timer::Display);
    // The panels call back into the view; they go first.
    d_->settingsPanel.reset();
    // The playlist and control pointers are turned back to ViewState's own objects before the
    // dialogs they pointed to are destroyed, so code that still follows these pointers during the
    // teardown meets a live object.
    d_->playlist = &d_->ownRows;
    d_->control = &d_->noControl;
    d_->playlistDlg.reset();
    d_->defogDlg.reset();
    d_->controlDlg.reset();
    delete d_->loading;
    d_->loading = nullptr;
    // The players are closed directly and not through closePlayers, which would also reset
    // sliders, map and graph on panels that may already be gone.
    if (d_->frontPlayer) player::PlayerClose(d_->frontPlayer);
    if (d_->rearPlayer) player::PlayerClose(d_->rearPlayer);
    d_->frontPlayer = d_->rearPlayer = nullptr;
    // Shut down only if PlayerInit reported success, and only after both players are closed.
    if (d_->playerStarted) player::PlayerShutdown();
    // The global pointer is cleared only if it still names this view, so a view that has taken its
    // place stays registered.
    if (platform::mainViewWindow == this) platform::mainViewWindow = nullptr;
}

// Looks the numbered text up in the current language. create sets languageId only once the
// resource archive is loaded, so texts that depend on the user's language must not be asked for
// before that.
QString CChildView::text(unsigned number) const {
    return QString::fromStdU16String(platform::loadWideString(number, d_->languageId));
}

// Leaves the enlarged picture first, so the box appears over the normal window layout. A kind of 0
// shows information, and another value asks a question, whose answer is the result.
int CChildView::alert(const QString& message, int kind) {
    restoreEnlarged();
    return app::messageBox(message, kind ? MessageKind::Question : MessageKind::Information, this);
}

// An enlargedView of -1 means no channel is enlarged. setEnlarged puts -1 back whenever it
// switches a channel off, so calling this repeatedly does nothing further.
void CChildView::restoreEnlarged() {
    if (d_->enlargedView != -1) setEnlarged(false, d_->enlargedView);
}

namespace {
// Docks a panel under the main window with the given alignment, sized by its skin component,
// and slides it in.
void dockBelow(CSlideSon& panel, int alignment, const skin::ResStorage& res,
               skin::SkinId component) {
    panel.setSide(CSlideSon::kSideBelow);
    panel.setAlignment(alignment);
    const skin::SkinRect r = res.GetRect(component);
    panel.placeAt(r.left, r.top, r.right, r.bottom);
    panel.slideIn();
}

// The loading dialog of the start-up, shown at once in the middle of the screen when show.
LoadingMsgDlg* makeLoadingDialog(QWidget* owner, bool show) {
    auto* loading = new LoadingMsgDlg(owner);
    if (show) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            loading->move(screen->geometry().center() - loading->rect().center());
        loading->show();
        // create carries on loading without returning to the event loop, so an ordinary update
        // would stay pending. repaint draws the dialog at once.
        loading->repaint();
    }
    // The dialog is returned even when it was not shown, so create can hide it and the progress
    // methods can send it text without a separate case.
    return loading;
}
} // namespace

// The callbacks capture this view, so the settings panel must not outlive it. The destructor
// therefore resets that panel before the other panels.
settings::SettingsPanelHost CChildView::settingsPanelHost() {
    return {
        .view = this,
        .resources = resources(),
        .catalogue = &catalogue(),
        .languageId = languageId(),
        .channelsChanged = [this](int channels,
                                  bool oneChannel) { setChannelPreferences(channels, oneChannel); },
        .speedUnitChanged = [this](int unit) { applySpeedUnit(unit); },
        .unlocked = [this] { unlock(); },
        .messageBox = [](const QString& text,
                         QWidget* over) { app::messageBox(text, MessageKind::Information, over); },
        .openMapSettings = [this] { openMapSettings(); },
        .gpsZoneChanged = [this](const std::string& zone) { setGpsZone(zone); },
    };
}

// Returns false only when the resource archive cannot be loaded. A missing playback device is
// reported to the user and start-up goes on. The steps below depend on each other: archive,
// language, panels, preferences, controls, playlist, then the drives.
bool CChildView::create(const ViewOptions& options) {
    d_->scanProgressFiles = options.scanProgressFiles;
    d_->verifyProgressBytes = options.verifyProgressBytes;
    d_->loading = makeLoadingDialog(this, options.showLoadingDialog);

    for (auto& v : d_->video)
        v.show();
    // Only a result of 1 counts as started. The flag is kept so the destructor does not shut down
    // a player module that never came up.
    d_->playerStarted = player::PlayerInit(&d_->video[0], &d_->video[1]) == 1;
    if (!d_->playerStarted)
        app::messageBox(QString::fromUtf8(player::kNoDeviceMessage), MessageKind::Error, this);

    d_->res = std::make_unique<skin::ResStorage>(options.archivePath);
    if (!d_->res->Load(this)) {
        qCWarning(viewLog) << "resource archive:" << d_->res->ErrorText();
        d_->loading->hide();
        delete d_->loading;
        // Cleared because the view lives on after a failed create: the code that uses this pointer
        // tests it for null, and the destructor deletes it again, which is harmless only for null.
        d_->loading = nullptr;
        app::messageBox(QString::fromLatin1(kResourceDamagedText), MessageKind::Error, this);
        return false;
    }
    // Set before the panels are built, since their init calls receive this value and the view's
    // own texts are looked up with it.
    d_->languageId = d_->res->languageId();

    d_->sensorDlg = std::make_unique<views::SensorDlg>(this);
    d_->sensorDlg->init(d_->res.get(), d_->languageId);
    dockBelow(*d_->sensorDlg, CSlideSon::kAlignLeft, *d_->res, skin::ids::kSensorPanel);
    setSensorGraph(d_->sensorDlg.get());

    d_->mapDlg = std::make_unique<views::MapBGDlg>(this);
    d_->mapDlg->init(d_->res.get(), d_->languageId, views::TileSource::fromPreferences());
    d_->mapDlg->map()->setOwner(this, ctl::Position);
    d_->mapDlg->map()->setRouteHandler(
        [this](int stretch, int index) { openRoutePoint(stretch, index); });
    dockBelow(*d_->mapDlg, CSlideSon::kAlignRight, *d_->res, skin::ids::kMapPanel);
    setMapPage(d_->mapDlg.get());

    // The settings panel reads the viewer preferences; the view takes its own from it.
    d_->settingsPanel = settings::makeSettingsPanel(settingsPanelHost());
    // Read from the panel just made, so the panel and the view start with the same channel count,
    // aspect choice and speed unit. Later changes arrive through the host's callbacks.
    const ViewerPreferences preferences = d_->settingsPanel->preferences();
    d_->channelCount = preferences.numberOfChannel;
    d_->keepAspect = preferences.oneChannelDisplay != 0;
    d_->speedUnit = preferences.unitOfSpeed;
    // The loader's password check is 0; the viewer preference PasswordCheck turns it on.
    d_->passwordRequired = std::max(d_->res->passwordCheck(), readPasswordCheck());
    // The string_view given to the parser only points into this array, so the array has to stay
    // alive until parsing is over.
    const QByteArray defaults = d_->res->GetDefaultSettings();
    d_->catalogue.replaceSettings(
        ini::parse(std::string_view(defaults.constData(), size_t(defaults.size()))));

    d_->controlDlg = std::make_unique<PlaybackControlDialog>(this);
    d_->controlDlg->init(d_->hosts.get(), d_->res.get());
    setControlPanel(d_->controlDlg.get());

    d_->defogDlg = std::make_unique<enhance::DefogDlg>(this);
    d_->defogDlg->init(d_->res.get(), d_->languageId,
                       [this](const QString& message) { alert(message); });

    // The controls have to exist before the lines below use them: the clip keys, the button states
    // and the sliders handed to the control dialog.
    createControls();
    installClipKeys();
    // setMapPage and setSensorGraph already set the button states above, but that was before
    // createControls ran, so the states are worked out once more.
    updatePanelButtons();
    d_->controlDlg->setMainSliders(d_->positionSlider, d_->volumeSlider, d_->speedSlider);

    // Comes after the control dialog and the catalogue's settings, and the list is made current
    // with setPlaylist only after its init. Until then the playlist pointer names ViewState's own
    // rows.
    d_->playlistDlg = std::make_unique<PlaylistDlg>(this);
    d_->playlistDlg->init(d_->hosts.get(), d_->res.get(), d_->languageId, &d_->catalogue);
    setPlaylist(d_->playlistDlg.get());
    d_->playlistDlg->setMarkCounter(
        [this](const std::u16string& key) { return eventMarkCount(key); });
    d_->playlistDlg->showTrips(readPlaylistByTrip());
    dockBelow(*d_->playlistDlg, CSlideSon::kAlignCentre, *d_->res, skin::ids::kPlaylistPanel);
    dockPanels();

    d_->catalogue.setLanguage(d_->languageId);

    d_->repair = std::make_unique<RepairWorker>(*d_->hosts);
    setRepairStarter([this](const std::u16string& key) { return d_->repair->startRepair(key); });

    // With the password check on, nothing is opened, listed, shown or heard before the
    // password is entered: the card search and what arrives wait for it.
    d_->locked = d_->passwordRequired > 0;
    // The lock is decided just above, so whatever the drive search turns up already meets the
    // right state.
    startDrives(options);

    // Hidden, not deleted: the same dialog comes back when the user clicks the notice of a newly
    // arrived card.
    d_->loading->hide();
    showSpeed(-1);
    restoreWindowPlace();
    // The lock follows the larger of two values, so either can demand the password: an archive
    // value of 0 with a preference of 1 gives 1, and so does 1 with 0. When locked, the panels are
    // reopened by unlock, which the settings panel calls through its host.
    if (d_->locked)
        d_->settingsPanel->askPassword(false);
    else
        reopenPanels();
    return true;
}

// --- messages ------------------------------------------------------------------------------

platform::LResult CChildView::onMessage(unsigned message, platform::WParam wParam,
                                        platform::LParam lParam) {
    namespace msg = platform::msg;
    // A message carries a text, a path or neither, so both pointers may be null and each case
    // tests the one it needs.
    const QString* textArg = platform::messageText(message, lParam);
    const QByteArray* pathArg = platform::messagePath(message, lParam);
    switch (message) {
    case msg::LoadingText:
        return d_->loading && textArg ? platform::sendLoadingText(d_->loading, *textArg) : 0;
    case msg::OpenFolder:
        // A missing path becomes an empty one, which openCard turns down with false. The result 1
        // also covers a scan the user cancelled, so the sender does not take the folder for one
        // that failed.
        return openCard(pathArg ? *pathArg : QByteArray(), true) ? 1 : 0;
    case msg::OpenFile:
        // A track file dropped or opened goes to the rows it is for, not into the list.
        if (pathArg && d_->playlistDlg && isTrackFileName(*pathArg))
            return d_->playlistDlg->importTrackFile(QFile::decodeName(*pathArg)) > 0 ? 1 : 0;
        // The filter goes back to all modes only when the catalogue accepted the file, so a
        // refused file leaves the user's filter alone.
        if (pathArg && d_->catalogue.openFile(pathArg->toStdString(), d_->playlist)) {
            d_->modeFilter = kAllModes;
            return 1;
        }
        return 0;
    case msg::SettingsChanged:
        if (d_->settingsPanel) d_->settingsPanel->refresh();
        return 0;
    case msg::HeaderRightClick:
        showFilterMenu(platform::headerClickPoint(wParam, lParam));
        return 0;
    case msg::HeaderClick:
        // Each click turns the order round and fills the list again. After a card is opened the
        // order is ascending, so the first click passes 0 and the second passes 1. The refill
        // moves the rows, which is why markCurrentRow must follow it.
        if (d_->playlist->rowCount() > 0) {
            d_->sortAscending = !d_->sortAscending;
            d_->catalogue.fillList(d_->playlist, d_->modeFilter, d_->sortAscending ? 1 : 0);
            markCurrentRow();
        }
        return 0;
    case msg::DeviceLost:
        qCDebug(viewLog, "------> reset");
        player::PlayerResetDevices();
        return 0;
    case msg::StopPlayback: {
        // The players of a recording already stopped may still have read errors on their way
        // here: a pulled card fails both files, and the drive watcher reports it as well. The
        // user is told once. A player's stop is for its own recording only: once the user
        // opened another one, it neither stops that nor tells of a fault it does not have.
        const std::uint64_t from = platform::stopPlayerId(lParam);
        // An id of 0 names no particular player and is let through. Another id must match one of
        // the two current players, or the message belongs to a recording that was already
        // replaced.
        if (from != 0 && from != player::PlayerId(d_->frontPlayer) &&
            from != player::PlayerId(d_->rearPlayer))
            return 0;
        if (platform::stopForReadError(wParam) && !recordingLoaded()) return 0;
        // Stopping comes before the box. Once the players are closed, a second read error that
        // arrives while the box is open finds nothing loaded and is dropped by the test above.
        stop(false);
        if (platform::stopForReadError(wParam)) alert(text(text::CannotPlay));
        return 0;
    }
    case msg::GraphSeek:
        // The place counts hundredths of a percent of the range. With a place of 2500 and a
        // maximum of 1800, 2500 / 100 is 25, and 25 * 1800 / 100 seeks to 450. graphSeekInTrip is
        // asked first, and a true result means the seek needs nothing more here.
        if (recordingLoaded() && !graphSeekInTrip(platform::graphSeekPlace(lParam)))
            seekTo(int(double(platform::graphSeekPlace(lParam)) / 100.0 *
                       double(positionSliderMax()) / 100.0));
        return 0;
    case msg::TogglePlay:
        if (recordingLoaded()) {
            if (d_->stopped)
                play();
            else
                pause();
        }
        return 0;
    case msg::VolumeArrived:
        if (const QString* mountPoint = platform::volumeMountPoint(message, lParam))
            volumeArrived(*mountPoint);
        return 0;
    case msg::VolumeRemoved:
        if (const QString* mountPoint = platform::volumeMountPoint(message, lParam))
            volumeRemoved(*mountPoint);
        return 0;
    case msg::NotifierClicked:
        // Without an announced drive there is nothing to open. Otherwise the main window makes way
        // for the loading dialog, and openAnnouncedCard later undoes this by showing the frame and
        // the panels again.
        if (d_->arrivedDrivePath.isEmpty()) return 0;
        if (d_->notifier) d_->notifier->Hide();
        d_->drivePath = d_->arrivedDrivePath;
        if (d_->loading) d_->loading->show();
        d_->frame->hide();
        hidePanels();
        if (d_->loading) platform::sendLoadingText(d_->loading, text(text::CardLoading));
        // The card is opened from a timer so that this handler returns first and the windows can
        // change over before the long scan begins.
        d_->timers.setTimer(timer::OpenAnnouncedCard, 10);
        return 0;
    case msg::Command:
        onCommand(platform::commandOf(wParam).id);
        return 0;
    case msg::HScroll:
        onHScroll(platform::scrollOf(wParam, lParam));
        return 0;
    case skin::mousemsg::Move: {
        // Only hits on an edge or a corner drag the frame, and only while the left button is down.
        // The cursor and button state come from eventFilter, which notes them on every mouse move
        // it sees.
        const int code = skin::CStaticEx::LastHitCode();
        if (code >= skin::hit::Left && code <= skin::hit::BottomRight && d_->edgeLeftButton)
            rubberBandMove(code, d_->edgeCursor);
        return 0;
    }
    case skin::mousemsg::LButtonUp:
        rubberBandRelease(skin::CStaticEx::LastHitCode());
        return 0;
    default:
        return 0;
    }
}

void CChildView::post(unsigned message, std::uintptr_t wParam) {
    // The catalogue's messages are synchronous: playback stops before the list is replaced.
    platform::sendMessage(this, message, wParam, 0);
}

void CChildView::messageBox(unsigned, const std::u16string& message) {
    app::messageBox(QString::fromStdU16String(message), MessageKind::Information, this);
}

void CChildView::ShowLoadProgress(const QString& progress) {
    if (d_->loading) platform::sendLoadingText(d_->loading, progress);
}

QString CChildView::ProgressCaption(std::uint16_t language) {
    return QString::fromStdU16String(platform::loadWideString(169, language));
}

// The display timer keeps running. The others are meant to fire once, so their cases kill them
// before doing anything else.
void CChildView::onTimer(unsigned id) {
    switch (id) {
    case timer::Display:
        displayTick();
        break;
    case timer::SensorSlide:
        d_->timers.killTimer(id);
        if (d_->sensorDlg) d_->sensorDlg->slideIn();
        dockPanels();
        break;
    case timer::MapSlide:
        d_->timers.killTimer(id);
        if (d_->mapDlg) {
            d_->mapDlg->slideIn();
            d_->mapDlg->setAttached(true);
        }
        dockPanels();
        break;
    case timer::PlaylistSlide:
        d_->timers.killTimer(id);
        if (d_->playlistDlg) {
            d_->playlistDlg->slideIn();
            d_->playlistDlg->setAttached(true);
            // With the list shown its button has no use and disappears. That is why the playlist
            // command, unlike the map and sensor commands, does not hide a panel that is already
            // visible.
            if (auto* b = d_->buttons[ctl::Playlist]) b->hide();
        }
        dockPanels();
        break;
    case timer::OpenAnnouncedCard:
        // Killed before the work starts, because opening a card shows dialogs during which a live
        // timer could fire again and start a second opening.
        d_->timers.killTimer(id);
        openAnnouncedCard();
        break;
    default:
        break;
    }
}

void CChildView::openAnnouncedCard() {
    // openCard returns true for a cancelled scan, which has already told the user, so this message
    // does not follow that one. The frame and the panels come back whatever the result.
    if (!openCard(QFile::encodeName(d_->drivePath), false)) alert(text(text::CardNotOpened));
    if (d_->loading) d_->loading->hide();
    d_->frame->show();
    restorePanels();
}

// Position and volume act only when the slider is let go. Speed also follows the thumb while it is
// dragged, but then only the caption and slider change; the players get the new speed at the end
// of the drag.
void CChildView::onHScroll(const platform::ScrollNotice& scroll) {
    const int id = scroll.controlId;
    const unsigned code = scroll.code;
    const int pos = scroll.position;
    if (id == ctl::Position && code == skin::scrollcode::EndScroll)
        seekToStep(pos);
    else if (id == ctl::Volume && code == skin::scrollcode::EndScroll)
        setVolume(pos);
    else if (id == ctl::Speed && code == skin::scrollcode::EndScroll)
        setSpeed(pos, true);
    else if (id == ctl::Speed && code == skin::scrollcode::ThumbTrack)
        setSpeed(pos, false);
}

namespace {
// A docked panel's button: slides the panel in (placed at its skin component, shown by its
// timer), or hides it when it is shown and hideWhenShown.
void togglePanel(CSlideSon* panel, const skin::ResStorage& res, skin::SkinId component,
                 platform::IdTimers& timers, unsigned slideTimer, bool hideWhenShown) {
    if (!panel) return;
    if (panel->isVisible()) {
        if (hideWhenShown) panel->hide();
        return;
    }
    const skin::SkinRect r = res.GetRect(component);
    panel->placeAt(r.left, r.top, r.right, r.bottom);
    // The slide itself happens in onTimer, after the current command has returned. The panel must
    // already stand at its skin position by then, so placeAt comes first.
    timers.setTimer(slideTimer, 0);
}
} // namespace

void CChildView::onCommand(int id) {
    // What each control and menu command does; an id not here does nothing.
    using Handler = void (*)(CChildView&);
    // The table is built on the first call and shared from then on. Its lambdas capture nothing
    // and receive the view as an argument, as they must to convert to plain function pointers.
    static const std::unordered_map<int, Handler> handlers = {
        {ctl::Close,
         [](CChildView& v) {
             // Closing destroys this view: let the message that got here finish first.
             QWidget* frame = v.d_->frame;
             // Captures the frame pointer alone, since the view may be gone when the call runs.
             // The frame is also the context object, so Qt drops the queued call if the frame is
             // destroyed first.
             QMetaObject::invokeMethod(
                 frame, [frame] { frame->close(); }, Qt::QueuedConnection);
         }},
        {ctl::Minimise, [](CChildView& v) { v.d_->frame->showMinimized(); }},
        {ctl::Settings,
         [](CChildView& v) {
             if (!v.d_->settingsPanel) return;
             v.d_->settingsPanel->refresh();
             v.d_->settingsPanel->showPanel();
         }},
        {ctl::Password,
         [](CChildView& v) {
             // The password dialog is offered only when a password is in force. The argument true
             // sets this request apart from the one create makes with false at start-up.
             if (v.d_->settingsPanel && v.d_->passwordRequired > 0)
                 v.d_->settingsPanel->askPassword(true);
         }},
        {ctl::Sensor,
         [](CChildView& v) {
             togglePanel(v.d_->sensorDlg.get(), *v.d_->res, skin::ids::kSensorPanel, v.d_->timers,
                         timer::SensorSlide, true);
         }},
        {ctl::Map,
         [](CChildView& v) {
             togglePanel(v.d_->mapDlg.get(), *v.d_->res, skin::ids::kMapPanel, v.d_->timers,
                         timer::MapSlide, true);
         }},
        {ctl::Playlist,
         [](CChildView& v) {
             togglePanel(v.d_->playlistDlg.get(), *v.d_->res, skin::ids::kPlaylistPanel,
                         v.d_->timers, timer::PlaylistSlide, false);
         }},
        {ctl::Previous, [](CChildView& v) { v.previous(); }},
        {ctl::Play, [](CChildView& v) { v.play(); }},
        {ctl::Pause, [](CChildView& v) { v.pause(); }},
        {ctl::Stop, [](CChildView& v) { v.stop(false); }},
        {ctl::Next, [](CChildView& v) { v.next(); }},
        {ctl::Step, [](CChildView& v) { v.step(); }},
        {ctl::Capture, [](CChildView& v) { v.showCaptureMenu(); }},
        {ctl::Defog,
         [](CChildView& v) {
             // Without a recording the user is told why nothing opens. A panel that is already
             // open is left alone, so its pictures are not replaced by a second press.
             if (!v.recordingLoaded())
                 v.alert(v.text(text::DefogNothingLoaded));
             else if (v.d_->defogDlg && !v.d_->defogDlg->isVisible())
                 v.openDefog();
         }},
        {cmd::FilterNormal, [](CChildView& v) { v.setFilter(kModeNormal); }},
        {cmd::FilterEvent, [](CChildView& v) { v.setFilter(kModeEvent); }},
        {cmd::FilterParking, [](CChildView& v) { v.setFilter(kModeParking); }},
        {cmd::FilterMotion, [](CChildView& v) { v.setFilter(kModeMotion); }},
        {cmd::FilterAll, [](CChildView& v) { v.setFilter(kAllModes); }},
        {cmd::OpenFolder,
         [](CChildView& v) {
             v.d_->drivePath.clear();
             v.d_->drivePath =
                 QFileDialog::getExistingDirectory(&v, v.text(text::FolderBrowserTitle));
             // A copy is passed on, so the argument stays the same even if drivePath changes while
             // the message is handled. If the user cancels the dialog the path is empty, and
             // openCard rejects an empty path.
             const QString path = v.d_->drivePath;
             platform::sendOpenFolder(&v, path);
         }},
        {cmd::OpenFiles,
         [](CChildView& v) {
             const QStringList files = QFileDialog::getOpenFileNames(
                 &v, QString(), QString(),
                 QStringLiteral("MP4 File (*.mp4);;MOV File (*.mov);;INI File (*.ini)"));
             for (const QString& f : files) {
                 // The chosen files go straight to the catalogue, without the track file test of
                 // msg::OpenFile. The list is unfiltered for each of them, so a new row is not at
                 // odds with the mode filter.
                 v.d_->modeFilter = kAllModes;
                 v.d_->catalogue.openFile(QFile::encodeName(f).toStdString(), v.d_->playlist);
             }
         }},
        {cmd::CaptureToFile, [](CChildView& v) { v.captureToFile(); }},
        {cmd::CaptureToPrinter, [](CChildView& v) { v.captureToPrinter(); }},
        {cmd::BlurStills,
         [](CChildView& v) {
             // Only the choice changes here. CaptureBuffers::grab reads it on the next capture,
             // and stills already taken are not touched.
             v.d_->capture.blurFacesAndPlates = !v.d_->capture.blurFacesAndPlates;
         }},
        {cmd::BlurZones,
         [](CChildView& v) { v.d_->capture.blurDrawnZones = !v.d_->capture.blurDrawnZones; }},
        {cmd::Verify, [](CChildView& v) { v.verifyContextRow(); }},
        {cmd::ClipStart, [](CChildView& v) { v.setClipMark(0); }},
        {cmd::ClipEnd, [](CChildView& v) { v.setClipMark(1); }},
        {cmd::ClipClear, [](CChildView& v) { v.clearClipMarks(); }},
        {cmd::ClipExport, [](CChildView& v) { v.openClipExport(); }},
        {cmd::NextMark, [](CChildView& v) { v.jumpToMark(1); }},
        {cmd::PreviousMark, [](CChildView& v) { v.jumpToMark(-1); }},
        {cmd::TripView, [](CChildView& v) { v.toggleTripView(); }},
    };
    if (const auto it = handlers.find(id); it != handlers.end()) it->second(*this);
}

namespace {
// The wait dialog's texts for long work: its title and line, and Cancel.
WaitTexts waitTexts(const CChildView& view, unsigned number) {
    return {view.text(number), view.text(number), view.text(text::Cancel)};
}
} // namespace

void CChildView::verifyContextRow() {
    // The row was noted earlier by setContextRow. A negative one means no row was under the menu,
    // and a row without a key has no recording to check.
    if (d_->contextRow < 0) return;
    const std::u16string key = d_->playlist->rowKey(d_->contextRow);
    if (key.empty()) {
        alert(text(text::CannotPlay));
        return;
    }
    // The check runs on a worker; the catalogue's path lookups may run there.
    const DataDirStruct& catalogue = d_->catalogue;
    // Starts at 0, and only 1 counts as intact, so a check that ended without a clear answer is
    // never reported as a good one.
    int result = 0;
    // The job writes to result and reads the catalogue by reference, so neither may be touched
    // here until runWaitJob is back with its outcome.
    const WaitOutcome outcome = runWaitJob(
        this, waitTexts(*this, text::Verifying), d_->verifyProgressBytes, [&](WaitControl& wait) {
            result = catalogue.verify(key, std::bind_front(&WaitControl::tell, &wait));
        });
    // Nothing was checked in these two cases, so no verdict is shown. Only a cancel by the user
    // gets a message of its own.
    if (outcome == WaitOutcome::Busy || outcome == WaitOutcome::Quitting) return;
    if (outcome == WaitOutcome::Cancelled) {
        alert(text(text::VerifyCancelled));
        return;
    }
    alert(text(result == 1 ? text::Intact : text::NotIntact));
}

void CChildView::setFilter(int mode) {
    // A new filter also resets the order to ascending, so the next click on the header turns the
    // list to descending. The refill gives the rows new numbers, hence the call to markCurrentRow.
    d_->modeFilter = mode;
    d_->sortAscending = true;
    d_->catalogue.fillList(d_->playlist, mode, 1);
    markCurrentRow();
}

void CChildView::showFilterMenu(QPoint globalPos) {
    QMenu menu(this);
    styleMenu(menu, d_->res.get());
    // Each action carries a command id as its data, and the chosen one goes through onCommand. The
    // menu therefore does the same as any other control with that id; a dismissed menu gives a
    // null action and does nothing.
    const std::pair<unsigned, int> items[] = {{text::AllModes, cmd::FilterAll},
                                              {text::ModeNormal, cmd::FilterNormal},
                                              {text::ModeEvent, cmd::FilterEvent},
                                              {text::ModeMotion, cmd::FilterMotion},
                                              {text::ModeParking, cmd::FilterParking}};
    for (const auto& [number, id] : items)
        menu.addAction(text(number))->setData(id);
    menu.addSeparator();
    QAction* byTrip = menu.addAction(text(text::ByTrip));
    byTrip->setData(cmd::TripView);
    byTrip->setCheckable(true);
    // Asked of the playlist itself rather than kept in the view, so the tick cannot disagree with
    // what the list shows.
    byTrip->setChecked(d_->playlist->showsTrips());
    if (QAction* chosen = menu.exec(globalPos)) onCommand(chosen->data().toInt());
}

void CChildView::showCaptureMenu() {
    if (!recordingLoaded()) return;
    QMenu menu(this);
    styleMenu(menu, d_->res.get());
    menu.addAction(text(text::CaptureToFile))->setData(cmd::CaptureToFile);
    menu.addAction(text(text::CaptureToPrinter))->setData(cmd::CaptureToPrinter);
    menu.addSeparator();
    // Greyed, with the reason as its tip, where the detector's data is not installed.
    QAction* blur = menu.addAction(text(text::BlurFacesAndPlates));
    blur->setData(cmd::BlurStills);
    blur->setCheckable(true);
    // One menu entry covers faces and plates together, so both detectors have to be present for it
    // to be offered.
    const bool detects =
        enhance::facesAvailable().available && enhance::platesAvailable().available;
    // Shown without a tick where detection is not available, even if the stored choice is on. The
    // stored choice itself stays as it was.
    blur->setChecked(detects && d_->capture.blurFacesAndPlates);
    blur->setEnabled(detects);
    if (!detects) {
        blur->setToolTip(text(text::BlurNotAvailable));
        menu.setToolTipsVisible(true);
    }
    QAction* zones = menu.addAction(text(text::BlurDrawnZones));
    zones->setData(cmd::BlurZones);
    zones->setCheckable(true);
    zones->setChecked(d_->capture.blurDrawnZones);
    if (QAction* chosen = menu.exec(QCursor::pos())) onCommand(chosen->data().toInt());
}

// --- opening ------------------------------------------------------------------------------------

bool CChildView::openCard(const QByteArray& path, bool folderToo) {
    // The result says whether the path has been dealt with, not whether a card was found: it is
    // true for a card, for a cancelled scan and, with folderToo, for a folder handed to the
    // catalogue. It is false for an empty path, when the job could not run, or when no card was
    // found and folderToo is off.
    if (path.isEmpty()) return false;
    // The card is read into a catalogue of its own on a worker, so a cancelled scan leaves the
    // list and the recording being watched as they were.
    const std::string root = path.toStdString();
    // Declared before the job because the worker fills it by reference. Only a result of 1 moves
    // it into the view's catalogue further down.
    DataDirStruct scanned;
    int found = 0;
    const WaitOutcome outcome = runWaitJob(
        this, waitTexts(*this, text::CardLoading), d_->scanProgressFiles, [&](WaitControl& wait) {
            found = scanned.scanCard(root, std::bind_front(&WaitControl::tell, &wait));
        });
    // The scan did not take place or the program is ending, so the list is left alone and the
    // caller treats the path as not opened.
    if (outcome == WaitOutcome::Busy || outcome == WaitOutcome::Quitting) return false;
    if (outcome == WaitOutcome::Cancelled) {
        // Answered: the user chose to stop; nothing else is to be tried with this folder.
        alert(text(text::CardScanCancelled));
        return true;
    }
    if (found == 1) {
        d_->catalogue.takeScan(scanned);
        d_->modeFilter = kAllModes;
        // The list is oldest first again, so the next header click turns it round.
        d_->sortAscending = true;
        // takeScan changes the catalogue only, so the list has to be filled again. The filter and
        // order are reset first to match the arguments passed here.
        d_->catalogue.fillList(d_->playlist, kAllModes, 1);
        if (d_->settingsPanel) d_->settingsPanel->refresh();
        return true;
    }
    // Not a card: callers that pass folderToo want the recordings of an ordinary folder as well.
    // openAnnouncedCard and openPaths pass false and deal with the refusal themselves.
    if (folderToo) {
        d_->catalogue.openFolder(path.toStdString(), d_->playlist);
        d_->modeFilter = kAllModes;
        return true;
    }
    return false;
}

bool CChildView::locked() const {
    return d_->locked;
}

void CChildView::unlock() {
    if (!d_->locked) return;
    // Cleared before anything is replayed, since openPaths would otherwise put the same paths back
    // into the queue.
    d_->locked = false;
    reopenPanels();
    // The queue is taken out whole and the member set to an empty value, because a moved-from
    // object is not certain to be empty. The replay then works on a local copy: the drive search
    // first, then the paths, then the arrivals.
    auto waiting = std::move(d_->waiting);
    d_->waiting = {};
    if (waiting.driveSearch) searchDrives();
    for (const auto& [paths, startFirstRow] : waiting.paths)
        openPaths(paths, startFirstRow);
    for (const QString& mountPoint : waiting.arrivals)
        volumeArrived(mountPoint);
}

void CChildView::openPaths(const QByteArrayList& paths, bool startFirstRow) {
    // The startFirstRow wish is queued along with the paths, so unlock can repeat the call exactly
    // as it was made.
    if (d_->locked) {
        d_->waiting.paths.emplace_back(paths, startFirstRow);
        return;
    }
    // A recording that lies on a card brings its whole card, as "Open with" from a file manager
    // is most often used on a card: the card is listed as if it had been opened and that
    // recording plays. Cards are read first, so reading one does not drop what the other paths
    // add; a card already listed is not read again.
    QByteArrayList others;
    std::u16string toPlay;
    std::string cardRead;
    for (const QByteArray& path : paths) {
        const std::string file = path.toStdString();
        // Takes what follows the last slash: in /a/b.mp4 the slash is at 2, so the name starts at
        // 3. Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole
        // string.
        const std::u16string name = fromFileName(file.substr(file.rfind('/') + 1));
        // The root stays empty unless the path is a readable regular file with a recording's name
        // and lies on a card. An empty root sends the path to the ordinary handling below.
        const std::string root = isReadableRegularFile(file) && parseRecordingName(name)
                                     ? cardRootOf(file)
                                     : std::string();
        const std::u16string key =
            root.empty() ? std::u16string() : catalogueKey(fromFileName(file));
        if (key.empty()) {
            others << path;
            continue;
        }
        // The card is read only if this recording is not listed yet and its root was not the one
        // just read. With two files from one unlisted card, the first reads it and the second
        // skips the scan, even if its own entry is missing.
        if (root != cardRead && !d_->catalogue.entry(key)) {
            if (!openCard(QByteArray::fromStdString(root), false)) {
                others << path;
                continue;
            }
            cardRead = root;
        }
        // The first recording found on a card is the one to play; later ones are merely listed.
        if (toPlay.empty()) toPlay = key;
    }
    for (const QByteArray& path : others) {
        struct stat st {};
        // stat follows symbolic links, so a link counts as the folder or file it points to. Paths
        // that are neither, or that do not exist, are logged and skipped.
        const bool found = !path.isEmpty() && ::stat(path.constData(), &st) == 0;
        if (found && S_ISDIR(st.st_mode))
            platform::sendOpenFolder(this, path);
        else if (found && S_ISREG(st.st_mode))
            platform::sendOpenFile(this, path);
        else
            qCWarning(viewLog) << "not a folder or file:" << path;
    }
    // The entry is looked up again because a cancelled scan, or another card read later in the
    // loop, can leave the wanted recording out of the catalogue.
    if (!toPlay.empty() && d_->catalogue.entry(toPlay)) {
        // A filter may hide it: the whole list is shown.
        if (rowOfKey(toPlay) < 0) setFilter(kAllModes);
        if (const int row = rowOfKey(toPlay); row >= 0 && openRow(row)) return;
    }
    // The fallback when no particular recording was opened. It never interrupts one that is
    // already loaded.
    if (startFirstRow && !recordingLoaded() && d_->playlist->rowCount() > 0) openRow(0);
}

// --- playback commands
// ----------------------------------------------------------------------------

void CChildView::setPlayButtons(bool playing) {
    // Play and pause share a state: exactly one of them is visible. The lookup yields null for a
    // button that was not created, and that one is skipped.
    if (auto* b = d_->buttons[ctl::Play]) b->setVisible(!playing);
    if (auto* b = d_->buttons[ctl::Pause]) b->setVisible(playing);
    d_->control->setPlaying(playing);
}

void CChildView::play() {
    // With nothing loaded, play opens the selected row, but only if exactly one is selected; with
    // none or several the choice would be unclear and nothing happens.
    if (!recordingLoaded()) {
        const std::vector<int> rows = d_->playlist->selectedRows();
        if (rows.size() == 1) openRow(rows.front());
        return;
    }
    d_->speedCode = 1;
    player::PlayerPlay(d_->frontPlayer);
    player::PlayerPlay(d_->rearPlayer);
    setPlayButtons(true);
    d_->stopped = false;
}

void CChildView::pause() {
    if (!recordingLoaded()) return;
    setPlayButtons(false);
    player::PlayerPause(d_->frontPlayer);
    player::PlayerPause(d_->rearPlayer);
    // Set before setSpeed, which moves the slider to its middle position 3. Passing false for
    // apply updates the display and the speed code without sending a speed to the paused players.
    d_->stopped = true;
    setSpeed(3, false);
}

void CChildView::stop(bool keepRow) {
    d_->stopped = true;
    d_->speedCode = 1;
    // With keepRow the row numbers survive, so previous and next still have a place to go from.
    // Otherwise the current, marked and remembered deleted rows are all forgotten.
    if (!keepRow) {
        d_->currentRow = d_->markedRow = -1;
        d_->deletedCurrentAt = -1;
        d_->playlist->setMarkedRow(-1);
    }
    closePlayers(true);
    showSpeed(-1);
    d_->currentKey.clear();
}

void CChildView::closePlayers(bool showPlayButtons) {
    // A running display timer marks an open recording. It is stopped before the players close, so
    // no tick can use a closed player. The resets after this block run in either case, which makes
    // a second call harmless.
    if (d_->timers.isActive(timer::Display)) {
        d_->timers.killTimer(timer::Display);
        player::PlayerClose(d_->frontPlayer);
        player::PlayerClose(d_->rearPlayer);
        d_->frontPlayer = d_->rearPlayer = nullptr;
        if (showPlayButtons) setPlayButtons(false);
    }
    d_->map->runScript(QStringLiteral("javascript:ShowNotice(true);"));
    d_->graph->clear();
    for (auto& v : d_->video)
        v.clearPicture();
    // Closed, the slider spans the recording alone again.
    if (d_->timeline.active()) {
        // Must be emptied before setPositionRange is called, because that method asks the timeline
        // whether to count trip steps or the frames of the single recording.
        d_->timeline = {};
        if (d_->positionSlider) d_->positionSlider->setStretches({});
        d_->control->setPositionStretches({}, {});
        setPositionRange(d_->frameMax);
    }
    setPositionSliders(0);
    d_->speedCode = 1;
    d_->playlist->repaintList();
    d_->accelSamples.clear();
    d_->eventMarks.clear();
    if (d_->positionSlider) d_->positionSlider->setEventMarks({});
    d_->accelShown = false;
    clearClipMarks(true);
    d_->playOn = {};
}

void CChildView::step() {
    if (!recordingLoaded()) return;
    d_->speedCode = 1;
    // A step leaves playback paused, so the next toggle plays again.
    d_->stopped = true;
    setPlayButtons(false);
    player::PlayerStep(d_->frontPlayer);
    player::PlayerStep(d_->rearPlayer);
    d_->refreshCounter = 2;
}

void CChildView::previous() {
    // On the first row this asks for row -1, which openNeighbour ignores, so previous does not
    // wrap round. After the current row was deleted, the place remembered by deleteSelectedRows
    // takes over.
    if (d_->currentRow >= 0 && d_->currentRow < d_->playlist->rowCount())
        openNeighbour(d_->currentRow - 1);
    else if (d_->currentRow < 0 && d_->deletedCurrentAt >= 0)
        openNeighbour(d_->deletedCurrentAt - 1); // the row before the deleted one
}

void CChildView::next() {
    if (d_->currentRow >= 0 && d_->currentRow < d_->playlist->rowCount())
        openNeighbour(d_->currentRow + 1);
    else if (d_->currentRow < 0 && d_->deletedCurrentAt >= 0)
        openNeighbour(
            d_->deletedCurrentAt); // the row that followed the deleted one stands there now
}

void CChildView::openNeighbour(int row) {
    if (row < 0 || row >= d_->playlist->rowCount()) return;
    // If the neighbour cannot be opened the view forgets its place entirely, so no row stays
    // marked as playing when none is.
    if (!openRow(row)) {
        d_->currentRow = d_->markedRow = -1;
        d_->deletedCurrentAt = -1;
        d_->playlist->setMarkedRow(-1);
        d_->playlist->repaintList();
    }
}

void CChildView::setSpeed(int pos, bool apply) {
    const SpeedStep s = speedStep(pos);
    // The slider has seven positions, 0 to 6, so a position of 9 is shown as 6.
    pos = std::clamp(pos, 0, 6);
    if (d_->speedSlider) d_->speedSlider->SetPos(pos);
    d_->control->setSpeedSlider(pos);
    d_->speedCode = s.code;
    if (apply) {
        // The speed can change only while a recording plays. Otherwise the slider goes back to 3,
        // and the inner call passes false for apply, so it cannot come through here again.
        if (!recordingLoaded() || d_->stopped) {
            setSpeed(3, false);
            return;
        }
        // The sign of the code gives the direction and its size the factor: 2 is sent as faster 1
        // with factor 2, and -2 as faster 0 with factor 2.
        const int faster = d_->speedCode > 0 ? 1 : 0;
        const int factor = std::abs(d_->speedCode);
        player::PlayerSetSpeed(faster, d_->frontPlayer, factor);
        player::PlayerSetSpeed(faster, d_->rearPlayer, factor);
    }
    if (d_->speedRate) d_->speedRate->SetText(s.caption);
    d_->control->setSpeedRateText(s.caption);
}

void CChildView::setVolume(int pos) {
    // The range is 0 to 128, both ends included. The result goes to a variable of the player
    // module, so the volume can be set with no recording loaded.
    pos = std::clamp(pos, 0, 128);
    if (d_->volumeSlider) d_->volumeSlider->SetPos(pos);
    d_->control->setVolume(pos);
    player::audioVolume = pos;
}

// --- enlarging a channel ------------------------------------------------------------------------

void CChildView::placeVideoAtSkin(int channel) {
    d_->video[channel].setGeometry(channel == 0 ? d_->frontSkinRect : d_->rearSkinRect);
}

void CChildView::setEnlarged(bool on, int c) {
    if (c != 0 && c != 1) return;
    // Uses the monitor the frame is on, so a channel is enlarged there and not on the primary one.
    // The primary screen serves only when the frame reports none.
    QScreen* screen = d_->frame->screen() ? d_->frame->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        displayLeft = screen->availableGeometry().left();
        displayWidth = screen->geometry().width();
        displayHeight = screen->geometry().height();
    }
    d_->video[c].setEnlargedFlag(on);
    MovieWndDlg& other = d_->video[1 - c];
    if (player::VideoState* p = channelPlayer(c)) {
        // The other channel stops drawing while this one fills the screen, and draws again when it
        // is switched back.
        if (player::VideoState* o = channelPlayer(1 - c)) player::PlayerSetDisplayOn(o, on ? 0 : 1);
        player::PlayerSetFullView(p, on ? 1 : 0);
        if (on) {
            // Saved before the frame is resized below, since this is the place it returns to when
            // the enlarging ends.
            d_->savedFramePos = d_->frame->geometry();
            // The whole monitor, even one smaller than the frame's normal minimum.
            d_->savedMinimumSize = d_->frame->minimumSize();
            d_->frame->setMinimumSize(0, 0);
            d_->enlargedView = c;
            d_->control->place();
            d_->frame->setGeometry(displayLeft, 0, displayWidth, displayHeight);
            d_->frame->raise();
            resize(d_->frame->size());
            relayout();
            other.hide();
            hidePanels();
        } else {
            d_->enlargedView = -1;
            d_->control->hidePanel();
            // The minimum size comes back before the old geometry is set, so the frame is again
            // under its normal limits when it shrinks.
            restoreMinimumSize();
            d_->frame->setGeometry(d_->savedFramePos);
            resize(d_->frame->size());
            // The rear window returns to its skin place in any case, the front one only when two
            // channels are shown. With another count, relayout alone decides where the front
            // picture goes.
            if (c == 1 || d_->channelCount == 2) placeVideoAtSkin(c);
            relayout();
            other.show();
            restorePanels();
        }
        if (c == 0) d_->video[0].update();
        updateFrameShape();
        return;
    }
    // Reached when the channel has no player, whatever on says: there is no picture to enlarge, so
    // the frame takes its minimum size at the saved corner, or stays at its present corner if
    // nothing was saved.
    d_->enlargedView = -1;
    d_->control->hidePanel();
    restoreMinimumSize();
    const QPoint at = d_->savedFramePos.isNull() ? d_->frame->pos() : d_->savedFramePos.topLeft();
    d_->frame->setGeometry(QRect(at, QSize(d_->minWidth, d_->minHeight)));
    resize(d_->frame->size());
    placeVideoAtSkin(c);
    relayout();
    other.show();
    restorePanels();
    updateFrameShape();
}

void CChildView::updateFrameShape() {
    // The frame shapes itself on a resize too; this covers a change that keeps its size.
    if (auto* frame = dynamic_cast<CMainFrame*>(d_->frame)) frame->updateShape();
}

bool CChildView::channelEnlarged() const {
    return d_->enlargedView != -1;
}

void CChildView::restoreMinimumSize() {
    // An invalid size means nothing was saved. Resetting it afterwards makes a second call leave
    // the frame's limits alone.
    if (d_->savedMinimumSize.isValid()) d_->frame->setMinimumSize(d_->savedMinimumSize);
    d_->savedMinimumSize = QSize();
}

void CChildView::showControlPanelOver(MovieWndDlg* window) {
    d_->control->showOver(window);
}

void CChildView::hidePanels() {
    d_->hiddenPanels.clear();
    QWidget* settings = d_->settingsPanel ? d_->settingsPanel->window() : nullptr;
    QWidget* defog = d_->defogDlg.get();
    // The panels the view owns, and the windows its map, graph and list interfaces stand for.
    for (QWidget* w :
         {static_cast<QWidget*>(d_->mapDlg.get()), static_cast<QWidget*>(d_->sensorDlg.get()),
          static_cast<QWidget*>(d_->playlistDlg.get()), d_->map->window(), d_->graph->window(),
          d_->playlist->window(), settings, defog}) {
        // The same window can turn up twice, once as an owned panel and once through an interface.
        // After the first pass it is hidden, so it is stored only once.
        if (w && w->isVisible()) {
            d_->hiddenPanels.emplace_back(w);
            w->hide();
        }
    }
}

void CChildView::restorePanels() {
    for (const auto& w : d_->hiddenPanels)
        if (w) w->show();
    d_->hiddenPanels.clear();
    dockPanels();
}

void CChildView::repositionPanels() {
    // While a channel is enlarged the panels are hidden, and docking has to wait for
    // restorePanels.
    if (player::enlargedChannel() == 0 || player::enlargedChannel() == 1 || d_->enlargedView != -1)
        return;
    dockPanels();
}

void CChildView::dockPanels() {
    // The playlist, the list to open recordings from, hangs nearest.
    CSlideSon::stackDocked({d_->playlistDlg.get(), d_->sensorDlg.get(), d_->mapDlg.get()});
}

// --- playlist rows ---------------------------------------------------------------------------

void CChildView::deleteSelectedRows() {
    std::vector<int> rows = d_->playlist->selectedRows();
    // Sorted and without duplicates, as the two binary searches and the deletion from the last row
    // upwards both need. A row listed twice would otherwise be deleted twice and take its follower
    // with it.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return;
    // Where the current row stands once the rows above it are gone.
    const int current = d_->currentRow;
    // Worked out before the loop, since the stop inside it sets currentRow to -1 when the
    // recording being played is among the deleted ones.
    const bool currentDeleted = std::binary_search(rows.begin(), rows.end(), current);
    const int shifted =
        current - int(std::lower_bound(rows.begin(), rows.end(), current) - rows.begin());
    // Last first, so the indexes of the rows still to go stay valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::u16string key = d_->playlist->rowKey(*it);
        // A loaded recording is stopped before its entry leaves the catalogue, so nothing keeps
        // playing without a row.
        if (!key.empty() && key == d_->currentKey && recordingLoaded()) {
            stop(false);
            d_->currentKey.clear();
        }
        d_->catalogue.remove(key);
        d_->playlist->deleteRow(*it);
    }
    if (current >= 0) {
        if (currentDeleted) {
            d_->currentRow = d_->markedRow = -1;
            // Example: row 5 plays and rows 2 and 5 are deleted. One deleted row stood above it,
            // so the place is 5 - 1 = 4. Next then opens row 4, formerly row 6, and previous opens
            // row 3, formerly row 4. Set after the loop because stop clears it.
            d_->deletedCurrentAt = shifted; // previous and next go from where it stood
        } else {
            d_->currentRow = d_->markedRow = shifted;
        }
    }
    // Nothing stays selected: a second Delete must not reach the recording being watched.
    d_->playlist->selectRow(-1);
    d_->playlist->setMarkedRow(d_->markedRow);
    d_->playlist->repaintList();
    checkPlayOn();
}

int CChildView::rowOfKey(const std::u16string& key) const {
    // Rows may have an empty key too, so without this test a view with nothing loaded would match
    // one of them.
    if (key.empty()) return -1;
    for (int r = 0; r < d_->playlist->rowCount(); ++r)
        if (d_->playlist->rowKey(r) == key) return r;
    return -1;
}

int CChildView::rowOfCurrentKey() const {
    return rowOfKey(d_->currentKey);
}

void CChildView::markCurrentRow() {
    const int found = rowOfCurrentKey();
    if (found >= 0) d_->playlist->selectRow(found);
    d_->markedRow = found;
    // The rows were filled again: the loaded recording's row is wherever it now stands, and
    // one that is no longer listed has no neighbours.
    if (!d_->currentKey.empty()) d_->currentRow = found;
    // The remembered place of a deleted row refers to the old numbering and means nothing in a
    // refilled list.
    d_->deletedCurrentAt = -1;
    d_->playlist->setMarkedRow(found);
    d_->playlist->repaintList();
    checkPlayOn();
}

// --- window events ------------------------------------------------------------------------------

void CChildView::paintEvent(QPaintEvent*) {
    // The children cover the view.
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizes can arrive before the controls exist, and relayout needs the title, both edges and
    // the bottom bar.
    if (d_->bottomBar && d_->title && d_->leftEdge && d_->rightEdge) relayout();
}

void CChildView::keyReleaseEvent(QKeyEvent* event) {
    // Holding a key down makes Qt send repeated releases; only the real one ends the enlarging.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        qCDebug(viewLog, "VK_ESCAPE!!!!!!!!!!!!!!!!");
        restoreEnlarged();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool CChildView::eventFilter(QObject* watched, QEvent* event) {
    // Only notes the cursor and the left button for the frame dragging in onMessage. The event
    // itself is passed on unchanged.
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        d_->edgeCursor = move->globalPosition().toPoint();
        d_->edgeLeftButton = move->buttons() & Qt::LeftButton;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* CChildView::control(int id) const {
    // Buttons are kept by id in a map and the remaining controls in members of their own. The
    // result is null for an unknown id or a control not yet created, so callers have to test it.
    if (auto it = d_->buttons.find(id); it != d_->buttons.end()) return it->second;
    switch (id) {
    case ctl::TitleStrip:
        return d_->title;
    case ctl::LeftEdge:
        return d_->leftEdge;
    case ctl::Separator:
        return d_->separator;
    case ctl::RightEdge:
        return d_->rightEdge;
    case ctl::BottomBar:
        return d_->bottomBar;
    case ctl::Volume:
        return d_->volumeSlider;
    case ctl::Speed:
        return d_->speedSlider;
    case ctl::Position:
        return d_->positionSlider;
    case ctl::SpeedValue:
        return d_->speedValue;
    case ctl::SpeedRate:
        return d_->speedRate;
    case ctl::UnitKmh:
        return d_->unitKmh;
    case ctl::UnitMph:
        return d_->unitMph;
    default:
        return nullptr;
    }
}

QString ViewProbe::speedValueText(const CChildView& view) {
    return view.d_->speedValue ? view.d_->speedValue->Text() : QString();
}
QString ViewProbe::speedRateText(const CChildView& view) {
    return view.d_->speedRate ? view.d_->speedRate->Text() : QString();
}
int CChildView::positionSliderPos() const {
    if (!d_->positionSlider) return 0;
    // While a trip timeline is active the slider counts steps along the whole trip, so its own
    // position is not a frame of the recording. The frame kept by setPositionSliders is returned
    // instead.
    return d_->timeline.active() ? d_->framePos : d_->positionSlider->getPos();
}
int CChildView::positionSliderMax() const {
    if (!d_->positionSlider) return 0;
    return d_->timeline.active() ? d_->frameMax : d_->positionSlider->rangeMax();
}

void CChildView::setPositionSliders(int pos) {
    // Callers pass a frame of the recording, and sliderStepOf turns it into a slider step. The
    // frame is clamped to frameMax, so setPositionRange has to run first when a new recording sets
    // the length.
    d_->framePos = std::clamp(pos, 0, d_->frameMax);
    const int step = sliderStepOf(pos);
    if (d_->positionSlider) d_->positionSlider->SetPos(step);
    d_->control->setPosition(step);
    updateTimeLabels(pos);
}

void CChildView::setPositionRange(int max) {
    // frameMax is the recording's own length, and a negative one becomes 0. The sliders get the
    // same number for a single recording, but a count taken from the trip's total length while a
    // timeline is active.
    d_->frameMax = std::max(max, 0);
    const int steps = d_->timeline.active()
                          ? int(std::lround(d_->timeline.total * kTimelineStepsPerSecond))
                          : max;
    if (d_->positionSlider) d_->positionSlider->SetRange(steps);
    d_->control->setPositionRange(steps);
}

void CChildView::setMapPage(MapPage* map) {
    // A null argument selects ViewState's own substitute, so the pointer is never null after this
    // and the rest of the view uses it without a test. setSensorGraph, setPlaylist and
    // setControlPanel follow the same rule.
    d_->map = map ? map : &d_->noMap;
    updatePanelButtons();
}

void CChildView::setSensorGraph(SensorGraph* graph) {
    d_->graph = graph ? graph : &d_->noGraph;
    updatePanelButtons();
}

void CChildView::updatePanelButtons() {
    // find is used because indexing would add a null entry for a missing button, and the lines
    // here use what they find without a test. For the same reason, do not look these three ids up
    // by index elsewhere.
    if (auto it = d_->buttons.find(ctl::Map); it != d_->buttons.end())
        it->second->setEnabled(d_->mapDlg || d_->map->window());
    if (auto it = d_->buttons.find(ctl::Sensor); it != d_->buttons.end())
        it->second->setEnabled(d_->sensorDlg || d_->graph->window());
    if (auto it = d_->buttons.find(ctl::Settings); it != d_->buttons.end())
        it->second->setEnabled(d_->settingsPanel != nullptr);
}

void CChildView::setChannelPreferences(int channelCount, bool keepAspect) {
    d_->channelCount = channelCount;
    d_->keepAspect = keepAspect;
    // The channel count and aspect choice only affect where the pictures stand, so a new layout is
    // enough and playback goes on.
    relayout();
}

// --- what the panels ask of the view ---------------------------------------------------------

QWidget* CChildView::frame() const {
    return d_->frame;
}

player::VideoState* CChildView::channelPlayer(int channel) const {
    // Null for a channel without a player and for numbers other than 0 and 1, so callers can tell
    // from the result alone whether there is a picture.
    return channel == 0 ? d_->frontPlayer : channel == 1 ? d_->rearPlayer : nullptr;
}

int CChildView::shownChannels() const {
    return d_->channelCount;
}

bool CChildView::recordingLoaded() const {
    // One player is enough, as a recording may have only a front or only a rear file. Code that
    // runs after this test must still expect one of the two pointers to be null.
    return d_->frontPlayer || d_->rearPlayer;
}

MovieWndDlg* CChildView::videoWindow(int channel) {
    return channel == 0 || channel == 1 ? &d_->video[channel] : nullptr;
}

void CChildView::setContextRow(int row) {
    // Only remembered here. verifyContextRow reads it when the menu command arrives, and -1 stands
    // for no row.
    d_->contextRow = row;
}

void CChildView::setPlaylist(PlaylistPanel* playlist) {
    // Without a panel the view works on rows of its own, so filling, selecting and opening rows
    // need no special case.
    d_->playlist = playlist ? playlist : &d_->ownRows;
}

void CChildView::setControlPanel(ControlPanel* panel) {
    d_->control = panel ? panel : &d_->noControl;
}

void CChildView::setRepairStarter(std::function<bool(const std::u16string& key)> starter) {
    d_->repairStarter = std::move(starter);
}

unsigned CChildView::languageId() const {
    return d_->languageId;
}

DataDirStruct& CChildView::catalogue() {
    return d_->catalogue;
}

skin::ResStorage* CChildView::resources() const {
    return d_->res.get();
}

const QString& CChildView::frontReference() const {
    return d_->frontReference;
}

const QString& CChildView::rearReference() const {
    return d_->rearReference;
}

} // namespace kv::app
