// The main view: start-up, messages, commands, playback commands, speed, enlarging a channel.
#include "app/childview.h"

#include "app/display.h"
#include "app/loadingdlg.h"
#include "app/msgbox.h"
#include "app/playbackcontroldlg.h"
#include "app/playlistdlg.h"
#include "app/repair.h"
#include "app/trackdata.h"
#include "catalogue/ini.h"
#include "platform/language.h"
#include "platform/registry.h"
#include "player/player.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "skin/controls/taskbarnotifier.h"
#include "views/sensordlg.h"

#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace kv::app {

Q_LOGGING_CATEGORY(viewLog, "kv.app.view", QtWarningMsg)

CChildView::CChildView(QWidget* frame)
    : QWidget(frame), frame_(frame), catalogue_(this),
      timers_([this](unsigned id) { onTimer(id); }) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    for (int c = 0; c < 2; ++c) {
        video_[c].setParent(this);
        video_[c].setOwner(this);
        video_[c].setChannel(c);
    }
}

CChildView::~CChildView() {
    repair_.reset(); // a repair under way ends first
    timers_.killTimer(timer::Display);
    // The panels call back into the view; they go first.
    settingsPanel_.reset();
    playlist_ = &ownRows_;
    control_ = &noControl_;
    playlistDlg_.reset();
    controlDlg_.reset();
    delete loading_;
    loading_ = nullptr;
    if (frontPlayer_) player::PlayerClose(frontPlayer_);
    if (rearPlayer_) player::PlayerClose(rearPlayer_);
    frontPlayer_ = rearPlayer_ = nullptr;
    if (playerStarted_) player::PlayerShutdown();
    if (platform::mainViewWindow == this) platform::mainViewWindow = nullptr;
}

QString CChildView::text(unsigned number) const {
    return QString::fromStdU16String(platform::loadWideString(number, languageId_));
}

int CChildView::alert(const QString& message, int kind) {
    restoreEnlarged();
    return app::messageBox(message, kind ? MessageKind::Question : MessageKind::Information, this);
}

void CChildView::restoreEnlarged() {
    if (enlargedView_ != -1) setEnlarged(false, enlargedView_);
}

bool CChildView::create(const ViewOptions& options) {
    loading_ = new LoadingMsgDlg(this);
    if (options.showLoadingDialog) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            loading_->move(screen->geometry().center() - loading_->rect().center());
        loading_->show();
        loading_->repaint();
    }

    for (auto& v : video_)
        v.show();
    playerStarted_ = player::PlayerInit(&video_[0], &video_[1]) == 1;
    if (!playerStarted_)
        app::messageBox(QString::fromUtf8(player::kNoDeviceMessage), MessageKind::Error, this);

    res_ = std::make_unique<skin::ResStorage>(options.archivePath);
    if (!res_->Load(this)) {
        qCWarning(viewLog) << "resource archive:" << res_->ErrorText();
        loading_->hide();
        delete loading_;
        loading_ = nullptr;
        app::messageBox(QString::fromLatin1(kResourceDamagedText), MessageKind::Error, this);
        return false;
    }
    languageId_ = res_->languageId();

    sensorDlg_ = std::make_unique<views::SensorDlg>(this);
    sensorDlg_->init(res_.get(), languageId_);
    sensorDlg_->setSide(CSlideSon::kSideBelow);
    sensorDlg_->setAlignment(CSlideSon::kAlignLeft);
    {
        const skin::SkinRect r = res_->GetRect(skin::ids::kSensorPanel);
        sensorDlg_->placeAt(r.left, r.top, r.right, r.bottom);
        sensorDlg_->slideIn();
    }
    setSensorGraph(sensorDlg_.get());

    // The settings panel reads the viewer preferences; the view takes its own from it.
    settingsPanel_ = makeSettingsPanel(*this);
    const ViewerPreferences preferences = settingsPanel_->preferences();
    channelCount_ = preferences.numberOfChannel;
    keepAspect_ = preferences.oneChannelDisplay != 0;
    speedUnit_ = preferences.unitOfSpeed;
    // The loader's password check is 0; the viewer preference PasswordCheck turns it on.
    passwordRequired_ = std::max(res_->passwordCheck(), readPasswordCheck());
    const QByteArray defaults = res_->GetDefaultSettings();
    catalogue_.replaceSettings(
        ini::parse(std::string_view(defaults.constData(), size_t(defaults.size()))));

    controlDlg_ = std::make_unique<PlaybackControlDialog>(this);
    controlDlg_->init(this, res_.get());
    setControlPanel(controlDlg_.get());

    createControls();
    updatePanelButtons();
    controlDlg_->setMainSliders(positionSlider_, volumeSlider_, speedSlider_);

    playlistDlg_ = std::make_unique<PlaylistDlg>(this);
    playlistDlg_->init(this, res_.get(), languageId_, &catalogue_);
    setPlaylist(playlistDlg_.get());
    playlistDlg_->setSide(CSlideSon::kSideBelow);
    playlistDlg_->setAlignment(CSlideSon::kAlignCentre);
    const skin::SkinRect panel = res_->GetRect(skin::ids::kPlaylistPanel);
    playlistDlg_->placeAt(panel.left, panel.top, panel.right, panel.bottom);
    playlistDlg_->slideIn();
    dockPanels();

    catalogue_.setLanguage(languageId_);

    repair_ = std::make_unique<RepairWorker>(*this);
    setRepairStarter([this](const std::u16string& key) { return repair_->startRepair(key); });

    startDrives(options);

    loading_->hide();
    showSpeed(-1);
    if (passwordRequired_ > 0) settingsPanel_->askPassword(false);
    return true;
}

// --- messages ------------------------------------------------------------------------------

platform::LResult CChildView::onMessage(unsigned message, platform::WParam wParam,
                                        platform::LParam lParam) {
    namespace msg = platform::msg;
    const QString* textArg = platform::messageText(message, lParam);
    switch (message) {
    case msg::LoadingText:
        return loading_ && textArg ? platform::sendLoadingText(loading_, *textArg) : 0;
    case msg::OpenFolder:
        return openCard(textArg ? *textArg : QString(), true) ? 1 : 0;
    case msg::OpenFile:
        if (textArg && catalogue_.openFile(QFile::encodeName(*textArg).toStdString(), playlist_)) {
            modeFilter_ = kAllModes;
            return 1;
        }
        return 0;
    case msg::SettingsChanged:
        if (settingsPanel_) settingsPanel_->refresh();
        return 0;
    case msg::HeaderRightClick:
        showFilterMenu(platform::headerClickPoint(wParam, lParam));
        return 0;
    case msg::HeaderClick:
        if (playlist_->rowCount() > 0) {
            sortAscending_ = !sortAscending_;
            catalogue_.fillList(playlist_, modeFilter_, sortAscending_ ? 1 : 0);
            markCurrentRow();
        }
        return 0;
    case msg::DeviceLost:
        qCDebug(viewLog, "------> reset");
        player::PlayerResetDevices();
        return 0;
    case msg::StopPlayback:
        stop(false);
        if (platform::stopForReadError(wParam)) alert(text(text::CannotPlay));
        return 0;
    case msg::GraphSeek:
        if (recordingLoaded())
            seekTo(int(double(platform::graphSeekPlace(lParam)) / 100.0 *
                       double(positionSliderMax()) / 100.0));
        return 0;
    case msg::TogglePlay:
        if (recordingLoaded()) {
            if (stopped_)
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
        if (arrivedDrivePath_.isEmpty()) return 0;
        if (notifier_) notifier_->Hide();
        drivePath_ = arrivedDrivePath_;
        if (loading_) loading_->show();
        frame_->hide();
        hidePanels();
        if (loading_) platform::sendLoadingText(loading_, text(text::CardLoading));
        timers_.setTimer(timer::OpenAnnouncedCard, 10);
        return 0;
    case msg::Command:
        onCommand(platform::commandOf(wParam).id);
        return 0;
    case msg::HScroll:
        onHScroll(platform::scrollOf(wParam, lParam));
        return 0;
    case skin::mousemsg::Move: {
        const int code = skin::CStaticEx::LastHitCode();
        if (code >= skin::hit::Left && code <= skin::hit::BottomRight && edgeLeftButton_)
            rubberBandMove(code, edgeCursor_);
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
    if (loading_) platform::sendLoadingText(loading_, progress);
}

QString CChildView::ProgressCaption(std::uint16_t language) {
    return QString::fromStdU16String(platform::loadWideString(169, language));
}

void CChildView::onTimer(unsigned id) {
    switch (id) {
    case timer::Display:
        displayTick();
        break;
    case timer::SensorSlide:
        timers_.killTimer(id);
        if (sensorDlg_) sensorDlg_->slideIn();
        dockPanels();
        break;
    case timer::MapSlide:
        timers_.killTimer(id);
        break;
    case timer::PlaylistSlide:
        timers_.killTimer(id);
        if (playlistDlg_) {
            playlistDlg_->slideIn();
            playlistDlg_->setAttached(true);
            if (auto* b = buttons_[ctl::Playlist]) b->hide();
        }
        dockPanels();
        break;
    case timer::OpenAnnouncedCard:
        timers_.killTimer(id);
        openAnnouncedCard();
        break;
    default:
        break;
    }
}

void CChildView::openAnnouncedCard() {
    if (!openCard(drivePath_, false)) alert(text(text::CardNotOpened));
    if (loading_) loading_->hide();
    frame_->show();
    restorePanels();
}

void CChildView::onHScroll(const platform::ScrollNotice& scroll) {
    const int id = scroll.controlId;
    const unsigned code = scroll.code;
    const int pos = scroll.position;
    if (id == ctl::Position && code == skin::scrollcode::EndScroll)
        seekTo(pos);
    else if (id == ctl::Volume && code == skin::scrollcode::EndScroll)
        setVolume(pos);
    else if (id == ctl::Speed && code == skin::scrollcode::EndScroll)
        setSpeed(pos, true);
    else if (id == ctl::Speed && code == skin::scrollcode::ThumbTrack)
        setSpeed(pos, false);
}

void CChildView::onCommand(int id) {
    switch (id) {
    case ctl::Close:
        // Closing destroys this view: let the message that got here finish first.
        QMetaObject::invokeMethod(
            frame_, [frame = frame_] { frame->close(); }, Qt::QueuedConnection);
        break;
    case ctl::Minimise:
        frame_->showMinimized();
        break;
    case ctl::Settings:
        if (settingsPanel_) {
            settingsPanel_->refresh();
            settingsPanel_->showPanel();
        }
        break;
    case ctl::Password:
        if (settingsPanel_ && passwordRequired_ > 0) settingsPanel_->askPassword(true);
        break;
    case ctl::Sensor:
        if (sensorDlg_ && sensorDlg_->isVisible()) {
            sensorDlg_->hide();
        } else if (sensorDlg_) {
            const skin::SkinRect r = res_->GetRect(skin::ids::kSensorPanel);
            sensorDlg_->placeAt(r.left, r.top, r.right, r.bottom);
            timers_.setTimer(timer::SensorSlide, 0);
        }
        break;
    case ctl::Map:
        if (QWidget* w = map_->window()) {
            if (w->isVisible())
                w->hide();
            else
                timers_.setTimer(timer::MapSlide, 0);
        }
        break;
    case ctl::Playlist:
        if (playlistDlg_ && !playlistDlg_->isVisible()) {
            const skin::SkinRect r = res_->GetRect(skin::ids::kPlaylistPanel);
            playlistDlg_->placeAt(r.left, r.top, r.right, r.bottom);
            timers_.setTimer(timer::PlaylistSlide, 0);
        }
        break;
    case ctl::Previous:
        previous();
        break;
    case ctl::Play:
        play();
        break;
    case ctl::Pause:
        pause();
        break;
    case ctl::Stop:
        stop(false);
        break;
    case ctl::Next:
        next();
        break;
    case ctl::Step:
        step();
        break;
    case ctl::Capture:
        showCaptureMenu();
        break;
    case ctl::Defog:
        if (!recordingLoaded()) alert(text(text::DefogNothingLoaded));
        break;
    case cmd::FilterNormal:
        setFilter(kModeNormal);
        break;
    case cmd::FilterEvent:
        setFilter(kModeEvent);
        break;
    case cmd::FilterParking:
        setFilter(kModeParking);
        break;
    case cmd::FilterMotion:
        setFilter(kModeMotion);
        break;
    case cmd::FilterAll:
        setFilter(kAllModes);
        break;
    case cmd::OpenFolder: {
        drivePath_.clear();
        drivePath_ = QFileDialog::getExistingDirectory(this, text(text::FolderBrowserTitle));
        const QString path = drivePath_;
        platform::sendOpenFolder(this, path);
        break;
    }
    case cmd::OpenFiles: {
        const QStringList files = QFileDialog::getOpenFileNames(
            this, QString(), QString(),
            QStringLiteral("MP4 File (*.mp4);;MOV File (*.mov);;INI File (*.ini)"));
        for (const QString& f : files) {
            modeFilter_ = kAllModes;
            catalogue_.openFile(QFile::encodeName(f).toStdString(), playlist_);
        }
        break;
    }
    case cmd::CaptureToFile:
        captureToFile();
        break;
    case cmd::CaptureToPrinter:
        captureToPrinter();
        break;
    case cmd::Verify:
        verifyContextRow();
        break;
    default:
        break;
    }
}

void CChildView::verifyContextRow() {
    if (contextRow_ < 0) return;
    const std::u16string key = playlist_->rowKey(contextRow_);
    if (key.empty()) {
        alert(text(text::CannotPlay));
        return;
    }
    alert(text(catalogue_.verify(key) == 1 ? text::Intact : text::NotIntact));
}

void CChildView::setFilter(int mode) {
    modeFilter_ = mode;
    sortAscending_ = true;
    catalogue_.fillList(playlist_, mode, 1);
    markCurrentRow();
}

void CChildView::showFilterMenu(QPoint globalPos) {
    QMenu menu(this);
    const std::pair<unsigned, int> items[] = {{text::AllModes, cmd::FilterAll},
                                              {text::ModeNormal, cmd::FilterNormal},
                                              {text::ModeEvent, cmd::FilterEvent},
                                              {text::ModeMotion, cmd::FilterMotion},
                                              {text::ModeParking, cmd::FilterParking}};
    for (const auto& [number, id] : items)
        menu.addAction(text(number))->setData(id);
    if (QAction* chosen = menu.exec(globalPos)) onCommand(chosen->data().toInt());
}

void CChildView::showCaptureMenu() {
    if (!recordingLoaded()) return;
    QMenu menu(this);
    menu.addAction(text(text::CaptureToFile))->setData(cmd::CaptureToFile);
    menu.addAction(text(text::CaptureToPrinter))->setData(cmd::CaptureToPrinter);
    if (QAction* chosen = menu.exec(QCursor::pos())) onCommand(chosen->data().toInt());
}

// --- opening ------------------------------------------------------------------------------------

bool CChildView::openCard(const QString& path, bool folderToo) {
    if (path.isEmpty()) return false;
    if (catalogue_.scanCard(QFile::encodeName(path).toStdString())) {
        modeFilter_ = kAllModes;
        // The list is oldest first again, so the next header click turns it round.
        sortAscending_ = true;
        catalogue_.fillList(playlist_, kAllModes, 1);
        if (settingsPanel_) settingsPanel_->refresh();
        return true;
    }
    if (folderToo) {
        catalogue_.openFolder(QFile::encodeName(path).toStdString(), playlist_);
        modeFilter_ = kAllModes;
        return true;
    }
    return false;
}

void CChildView::openPaths(const QStringList& paths, bool startFirstRow) {
    for (const QString& given : paths) {
        const QFileInfo info(given);
        const QString path = info.absoluteFilePath();
        if (info.isDir())
            platform::sendOpenFolder(this, path);
        else if (info.isFile())
            platform::sendOpenFile(this, path);
        else
            qCWarning(viewLog) << "not a folder or file:" << given;
    }
    if (startFirstRow && !recordingLoaded() && playlist_->rowCount() > 0) openRow(0);
}

// --- playback commands
// ----------------------------------------------------------------------------

void CChildView::setPlayButtons(bool playing) {
    if (auto* b = buttons_[ctl::Play]) b->setVisible(!playing);
    if (auto* b = buttons_[ctl::Pause]) b->setVisible(playing);
    control_->setPlaying(playing);
}

void CChildView::play() {
    if (!recordingLoaded()) {
        const std::vector<int> rows = playlist_->selectedRows();
        if (rows.size() == 1) openRow(rows.front());
        return;
    }
    speedCode_ = 1;
    player::PlayerPlay(frontPlayer_);
    player::PlayerPlay(rearPlayer_);
    setPlayButtons(true);
    stopped_ = false;
}

void CChildView::pause() {
    if (!recordingLoaded()) return;
    setPlayButtons(false);
    player::PlayerPause(frontPlayer_);
    player::PlayerPause(rearPlayer_);
    stopped_ = true;
    setSpeed(3, false);
}

void CChildView::stop(bool keepRow) {
    stopped_ = true;
    speedCode_ = 1;
    if (!keepRow) {
        currentRow_ = markedRow_ = -1;
        deletedCurrentAt_ = -1;
        playlist_->setMarkedRow(-1);
    }
    closePlayers(true);
    showSpeed(-1);
    currentKey_.clear();
}

void CChildView::closePlayers(bool showPlayButtons) {
    if (timers_.isActive(timer::Display)) {
        timers_.killTimer(timer::Display);
        player::PlayerClose(frontPlayer_);
        player::PlayerClose(rearPlayer_);
        frontPlayer_ = rearPlayer_ = nullptr;
        if (showPlayButtons) setPlayButtons(false);
    }
    map_->runScript(QStringLiteral("javascript:ShowNotice(true);"));
    graph_->clear();
    for (auto& v : video_)
        v.clearPicture();
    setPositionSliders(0);
    speedCode_ = 1;
    playlist_->repaintList();
    accelSamples_.clear();
    accelShown_ = false;
}

void CChildView::step() {
    if (!recordingLoaded()) return;
    speedCode_ = 1;
    setPlayButtons(false);
    player::PlayerStep(frontPlayer_);
    player::PlayerStep(rearPlayer_);
    refreshCounter_ = 2;
}

void CChildView::previous() {
    if (currentRow_ >= 0 && currentRow_ < playlist_->rowCount())
        openNeighbour(currentRow_ - 1);
    else if (currentRow_ < 0 && deletedCurrentAt_ >= 0)
        openNeighbour(deletedCurrentAt_ - 1); // the row before the deleted one
}

void CChildView::next() {
    if (currentRow_ >= 0 && currentRow_ < playlist_->rowCount())
        openNeighbour(currentRow_ + 1);
    else if (currentRow_ < 0 && deletedCurrentAt_ >= 0)
        openNeighbour(deletedCurrentAt_); // the row that followed the deleted one stands there now
}

void CChildView::openNeighbour(int row) {
    if (row < 0 || row >= playlist_->rowCount()) return;
    if (!openRow(row)) {
        currentRow_ = markedRow_ = -1;
        deletedCurrentAt_ = -1;
        playlist_->setMarkedRow(-1);
        playlist_->repaintList();
    }
}

void CChildView::setSpeed(int pos, bool apply) {
    const SpeedStep s = speedStep(pos);
    pos = std::clamp(pos, 0, 6);
    if (speedSlider_) speedSlider_->SetPos(pos);
    control_->setSpeedSlider(pos);
    speedCode_ = s.code;
    if (apply) {
        if (!recordingLoaded() || stopped_) {
            setSpeed(3, false);
            return;
        }
        const int faster = speedCode_ > 0 ? 1 : 0;
        const int factor = std::abs(speedCode_);
        player::PlayerSetSpeed(faster, frontPlayer_, factor);
        player::PlayerSetSpeed(faster, rearPlayer_, factor);
    }
    if (speedRate_) speedRate_->SetText(s.caption);
    control_->setSpeedRateText(s.caption);
}

void CChildView::setVolume(int pos) {
    pos = std::clamp(pos, 0, 128);
    if (volumeSlider_) volumeSlider_->SetPos(pos);
    control_->setVolume(pos);
    player::audioVolume = pos;
}

// --- enlarging a channel ------------------------------------------------------------------------

void CChildView::placeVideoAtSkin(int channel) {
    video_[channel].setGeometry(channel == 0 ? frontSkinRect_ : rearSkinRect_);
}

void CChildView::setEnlarged(bool on, int c) {
    if (c != 0 && c != 1) return;
    QScreen* screen = frame_->screen() ? frame_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        displayLeft = screen->availableGeometry().left();
        displayWidth = screen->geometry().width();
        displayHeight = screen->geometry().height();
    }
    video_[c].setEnlargedFlag(on);
    MovieWndDlg& other = video_[1 - c];
    if (player::VideoState* p = channelPlayer(c)) {
        if (player::VideoState* o = channelPlayer(1 - c)) player::PlayerSetDisplayOn(o, on ? 0 : 1);
        player::PlayerSetFullView(p, on ? 1 : 0);
        if (on) {
            savedFramePos_ = frame_->geometry();
            // The whole monitor, even one smaller than the frame's normal minimum.
            savedMinimumSize_ = frame_->minimumSize();
            frame_->setMinimumSize(0, 0);
            enlargedView_ = c;
            control_->place();
            frame_->setGeometry(displayLeft, 0, displayWidth, displayHeight);
            frame_->raise();
            resize(frame_->size());
            relayout();
            other.hide();
            hidePanels();
        } else {
            enlargedView_ = -1;
            control_->hidePanel();
            restoreMinimumSize();
            frame_->setGeometry(savedFramePos_);
            resize(frame_->size());
            if (c == 1 || channelCount_ == 2) placeVideoAtSkin(c);
            relayout();
            other.show();
            restorePanels();
        }
        if (c == 0) video_[0].update();
        return;
    }
    enlargedView_ = -1;
    control_->hidePanel();
    restoreMinimumSize();
    const QPoint at = savedFramePos_.isNull() ? frame_->pos() : savedFramePos_.topLeft();
    frame_->setGeometry(QRect(at, QSize(minWidth_, minHeight_)));
    resize(frame_->size());
    placeVideoAtSkin(c);
    relayout();
    other.show();
    restorePanels();
}

void CChildView::restoreMinimumSize() {
    if (savedMinimumSize_.isValid()) frame_->setMinimumSize(savedMinimumSize_);
    savedMinimumSize_ = QSize();
}

void CChildView::showControlPanelOver(MovieWndDlg* window) {
    control_->showOver(window);
}

void CChildView::hidePanels() {
    hiddenPanels_.clear();
    QWidget* settings = settingsPanel_ ? settingsPanel_->window() : nullptr;
    for (QWidget* w : {map_->window(), graph_->window(), playlist_->window(), settings}) {
        if (w && w->isVisible()) {
            hiddenPanels_.emplace_back(w);
            w->hide();
        }
    }
}

void CChildView::restorePanels() {
    for (const auto& w : hiddenPanels_)
        if (w) w->show();
    hiddenPanels_.clear();
    dockPanels();
}

void CChildView::repositionPanels() {
    if (player::enlargedChannel() == 0 || player::enlargedChannel() == 1 || enlargedView_ != -1)
        return;
    dockPanels();
}

void CChildView::dockPanels() {
    // The playlist, the list to open recordings from, hangs nearest.
    CSlideSon::stackDocked({playlistDlg_.get(), sensorDlg_.get()});
}

// --- playlist rows ---------------------------------------------------------------------------

void CChildView::deleteSelectedRows() {
    std::vector<int> rows = playlist_->selectedRows();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return;
    // Where the current row stands once the rows above it are gone.
    const int current = currentRow_;
    const bool currentDeleted = std::binary_search(rows.begin(), rows.end(), current);
    const int shifted =
        current - int(std::lower_bound(rows.begin(), rows.end(), current) - rows.begin());
    // Last first, so the indexes of the rows still to go stay valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::u16string key = playlist_->rowKey(*it);
        if (!key.empty() && key == currentKey_ && recordingLoaded()) {
            stop(false);
            currentKey_.clear();
        }
        catalogue_.remove(key);
        playlist_->deleteRow(*it);
    }
    if (current >= 0) {
        if (currentDeleted) {
            currentRow_ = markedRow_ = -1;
            deletedCurrentAt_ = shifted; // previous and next go from where it stood
        } else {
            currentRow_ = markedRow_ = shifted;
        }
    }
    // Nothing stays selected: a second Delete must not reach the recording being watched.
    playlist_->selectRow(-1);
    playlist_->setMarkedRow(markedRow_);
    playlist_->repaintList();
}

int CChildView::rowOfCurrentKey() const {
    if (currentKey_.empty()) return -1;
    for (int r = 0; r < playlist_->rowCount(); ++r)
        if (playlist_->rowKey(r) == currentKey_) return r;
    return -1;
}

void CChildView::markCurrentRow() {
    const int found = rowOfCurrentKey();
    if (found >= 0) playlist_->selectRow(found);
    markedRow_ = found;
    // The rows were filled again: the loaded recording's row is wherever it now stands, and
    // one that is no longer listed has no neighbours.
    if (!currentKey_.empty()) currentRow_ = found;
    deletedCurrentAt_ = -1;
    playlist_->setMarkedRow(found);
    playlist_->repaintList();
}

// --- window events ------------------------------------------------------------------------------

void CChildView::paintEvent(QPaintEvent*) {
    // The children cover the view.
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (bottomBar_ && title_ && leftEdge_ && rightEdge_) relayout();
}

void CChildView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        qCDebug(viewLog, "VK_ESCAPE!!!!!!!!!!!!!!!!");
        restoreEnlarged();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool CChildView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        edgeCursor_ = move->globalPosition().toPoint();
        edgeLeftButton_ = move->buttons() & Qt::LeftButton;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* CChildView::control(int id) const {
    if (auto it = buttons_.find(id); it != buttons_.end()) return it->second;
    switch (id) {
    case ctl::TitleStrip:
        return title_;
    case ctl::LeftEdge:
        return leftEdge_;
    case ctl::Separator:
        return separator_;
    case ctl::RightEdge:
        return rightEdge_;
    case ctl::BottomBar:
        return bottomBar_;
    case ctl::Volume:
        return volumeSlider_;
    case ctl::Speed:
        return speedSlider_;
    case ctl::Position:
        return positionSlider_;
    case ctl::SpeedValue:
        return speedValue_;
    case ctl::SpeedRate:
        return speedRate_;
    case ctl::UnitKmh:
        return unitKmh_;
    case ctl::UnitMph:
        return unitMph_;
    default:
        return nullptr;
    }
}

QString CChildView::speedValueText() const {
    return speedValue_ ? speedValue_->Text() : QString();
}
QString CChildView::speedRateText() const {
    return speedRate_ ? speedRate_->Text() : QString();
}
int CChildView::positionSliderPos() const {
    return positionSlider_ ? positionSlider_->GetPos() : 0;
}
int CChildView::positionSliderMax() const {
    return positionSlider_ ? positionSlider_->RangeMax() : 0;
}

void CChildView::setPositionSliders(int pos) {
    if (positionSlider_) positionSlider_->SetPos(pos);
    control_->setPosition(pos);
}

void CChildView::setPositionRange(int max) {
    if (positionSlider_) positionSlider_->SetRange(max);
    control_->setPositionRange(max);
}

void CChildView::setMapPage(MapPage* map) {
    map_ = map ? map : &noMap_;
    updatePanelButtons();
}

void CChildView::setSensorGraph(SensorGraph* graph) {
    graph_ = graph ? graph : &noGraph_;
    updatePanelButtons();
}

void CChildView::updatePanelButtons() {
    if (auto it = buttons_.find(ctl::Map); it != buttons_.end())
        it->second->setEnabled(map_->window() != nullptr);
    if (auto it = buttons_.find(ctl::Sensor); it != buttons_.end())
        it->second->setEnabled(graph_->window() != nullptr);
    if (auto it = buttons_.find(ctl::Settings); it != buttons_.end())
        it->second->setEnabled(settingsPanel_ != nullptr);
}

void CChildView::setChannelPreferences(int channelCount, bool keepAspect) {
    channelCount_ = channelCount;
    keepAspect_ = keepAspect;
    relayout();
}

} // namespace kv::app
