// The main view: the one window inside the main frame and the controller of the viewer. It owns
// the panels, the resource store, the catalogue and the two players; routes every command and
// custom message; lays out its skinned controls; opens recordings and runs the display tick.
#pragma once

#include "app/capture.h"
#include "app/moviewnd.h"
#include "app/panels.h"
#include "app/playlistrows.h"
#include "app/resizeband.h"
#include "catalogue/data_dir.h"
#include "catalogue/drives.h"
#include "metadata/recording.h"
#include "platform/messages.h"
#include "platform/timers.h"
#include "skin/resstorage.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv::skin {
class CButtonEx;
class CStaticEx;
class CSliderCtrlEx;
class CTaskbarNotifier;
} // namespace kv::skin

namespace kv::views {
class SensorDlg;
} // namespace kv::views

namespace kv::app {

class LoadingMsgDlg;
class PlaybackControlDialog;
class PlaylistDlg;
class RepairWorker;

// How the view starts; tests point it at their own files.
struct ViewOptions {
    QString archivePath; // the resource archive; empty: "ResStorage.dat" beside the program
    bool showLoadingDialog = true;
    std::string mountTable; // where camera drives are looked for; empty: the system's
};

// Control ids of the view's own controls.
namespace ctl {
inline constexpr int Password = 20000, Close = 20001, Minimise = 20002, Settings = 20003,
                     Volume = 20004, Sensor = 20005, Playlist = 20006, Previous = 20007,
                     Play = 20008, Pause = 20009, Stop = 20010, Next = 20011, Step = 20012,
                     Capture = 20013, Map = 20015, Defog = 20016, Position = 20017, Speed = 20018,
                     TitleStrip = 20020, LeftEdge = 20021, Separator = 20022, RightEdge = 20023,
                     BottomBar = 20024, SpeedValue = 20025, SpeedRate = 20027, UnitKmh = 20028,
                     UnitMph = 20029;
} // namespace ctl

// Menu commands.
namespace cmd {
inline constexpr int FilterNormal = 32771, FilterEvent = 32772, FilterMotion = 32773,
                     FilterParking = 32774, FilterAll = 32775, OpenFolder = 32777,
                     OpenFiles = 32778, CaptureToFile = 32779, CaptureToPrinter = 32780,
                     Verify = 32781;
}

// Timers of the view.
namespace timer {
inline constexpr unsigned Display = 0x20000001, SensorSlide = 0x20000005, MapSlide = 0x20000006,
                          PlaylistSlide = 0x20000007, OpenAnnouncedCard = 0x20000009;
inline constexpr int kDisplayIntervalMs = 500;
} // namespace timer

// Language texts the view shows.
namespace text {
inline constexpr unsigned FolderBrowserTitle = 160, ModeNormal = 165, ModeEvent = 166,
                          CardNotOpened = 168, NotifierCaption = 173, CardLoading = 174,
                          AllModes = 175, CannotPlay = 178, CaptureToFile = 179,
                          CaptureToPrinter = 180, ModeParking = 203, Intact = 207, NotIntact = 208,
                          ModeMotion = 209, AskRepair = 210, FrontMissing = 213, FileExists = 205,
                          DefogNothingLoaded = 227;
}

inline constexpr const char* kResourceDamagedText =
    "The resource file is damaged!! Please re-install the software.";
inline constexpr const char* kRepairThreadErrorText = "Cteate Thread 'ThreadRepair' Error";

class CChildView : public QWidget,
                   public platform::MessageTarget,
                   public MovieWndOwner,
                   public CatalogueHost,
                   public skin::LoadProgressSink {
public:
    // frame: the top-level window the view fills (moved and resized by the layout).
    explicit CChildView(QWidget* frame);
    ~CChildView() override;

    // The start-up sequence. False when the resource archive cannot be loaded (the message box
    // has been shown); the view must then be destroyed.
    bool create(const ViewOptions& options);

    // --- messages and commands ---------------------------------------------------------------
    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;
    void onCommand(int id);

    // --- operations --------------------------------------------------------------------------
    bool openCard(const QString& path, bool folderToo);
    // Opens folders (as msg::OpenFolder) and files (as msg::OpenFile) as if dropped; with
    // startFirstRow and nothing loaded, the first playlist row then starts.
    void openPaths(const QStringList& paths, bool startFirstRow);
    bool openRow(int row);
    void play();
    void pause();
    void stop(bool keepRow);
    void step();
    void previous();
    void next();
    void setSpeed(int pos, bool apply);
    void seekTo(int pos);
    void setVolume(int pos);
    void showSpeed(double knots);
    void setEnlarged(bool on, int channel) override;
    void hidePanels();
    void restorePanels();
    void deleteSelectedRows();
    void markCurrentRow();
    void relayout();
    // The frame moved or changed size: attached docked panels follow it (not while a channel
    // is enlarged).
    void repositionPanels();
    void applySpeedUnit(int unit);
    void displayTick();
    // The playlist row a context command (verify) works on; -1 none.
    void setContextRow(int row) { contextRow_ = row; }

    // --- panels -------------------------------------------------------------------------------
    // The panels are the view's; these replace the ones that do nothing (tests, later panels).
    void setPlaylist(PlaylistPanel* playlist) { playlist_ = playlist ? playlist : &ownRows_; }
    void setMapPage(MapPage* map);
    void setSensorGraph(SensorGraph* graph);
    void setControlPanel(ControlPanel* panel) { control_ = panel ? panel : &noControl_; }
    // Starts the repair worker on a catalogue key; false when it cannot start. Without one the
    // view does not offer repair.
    void setRepairStarter(std::function<bool(const std::u16string& key)> starter) {
        repairStarter_ = std::move(starter);
    }

    // --- state, for the panels and tests --------------------------------------------------
    player::VideoState* channelPlayer(int channel) const override {
        return channel == 0 ? frontPlayer_ : channel == 1 ? rearPlayer_ : nullptr;
    }
    int shownChannels() const override { return channelCount_; }
    bool recordingLoaded() const override { return frontPlayer_ || rearPlayer_; }
    MovieWndDlg* videoWindow(int channel) override {
        return channel == 0 || channel == 1 ? &video_[channel] : nullptr;
    }
    void showControlPanelOver(MovieWndDlg* window) override;

    DataDirStruct& catalogue() { return catalogue_; }
    skin::ResStorage* resources() const { return res_.get(); }
    PlaylistPanel* playlist() const { return playlist_; }
    PlaylistDlg* playlistPanel() const { return playlistDlg_.get(); }
    PlaybackControlDialog* controlPanel() const { return controlDlg_.get(); }
    views::SensorDlg* sensorPanel() const { return sensorDlg_.get(); }
    SettingsPanel* settingsPanel() const { return settingsPanel_.get(); }
    LoadingMsgDlg* loadingDialog() const { return loading_; }
    skin::CTaskbarNotifier* notifier() const { return notifier_.get(); }
    const QString& drivePath() const { return drivePath_; }
    const QString& arrivedDrive() const { return arrivedDrivePath_; }
    platform::IdTimers& timers() { return timers_; }
    QWidget* control(int id) const;
    unsigned languageId() const { return languageId_; }
    const std::u16string& currentKey() const { return currentKey_; }
    int currentRow() const { return currentRow_; }
    int markedRow() const { return markedRow_; }
    bool stopped() const { return stopped_; }
    int speedCode() const { return speedCode_; }
    int refreshCounter() const { return refreshCounter_; }
    int modeFilter() const { return modeFilter_; }
    bool sortAscending() const { return sortAscending_; }
    int channelCount() const { return channelCount_; }
    // The settings panel changed the channel preferences: both channels or one, and whether one
    // channel keeps 16:9. Lays the view out again.
    void setChannelPreferences(int channelCount, bool keepAspect);
    int speedUnit() const { return speedUnit_; }
    int positionIndex() const { return positionIndex_; }
    int mapState() const { return mapState_; }
    const QString& pendingPath() const { return pendingPath_; }
    const QString& pendingMarkers() const { return pendingMarkers_; }
    const QString& frontReference() const { return frontReference_; }
    const QString& rearReference() const { return rearReference_; }
    QString speedValueText() const;
    QString speedRateText() const;
    int positionSliderPos() const;
    int positionSliderMax() const;
    int minWidth() const { return minWidth_; }
    int minHeight() const { return minHeight_; }
    QRect savedFramePos() const { return savedFramePos_; }

    // The language text with that number in the view's language.
    QString text(unsigned number) const;

    // --- rubber-band resize of the borderless frame (driven by the edge labels) -----------
    // code: hit code of the pressed edge (10..17); globalPos: the cursor.
    void rubberBandMove(int code, QPoint globalPos);
    void rubberBandRelease(int code);
    QRect rubberBand() const { return band_.rect(); }

    // CatalogueHost
    void post(unsigned message, std::uintptr_t wParam) override;
    void messageBox(unsigned stringId, const std::u16string& text) override;
    // LoadProgressSink
    void ShowLoadProgress(const QString& text) override;
    QString ProgressCaption(std::uint16_t languageId) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Watches the resize-edge labels for where the cursor is while they are dragged.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void onTimer(unsigned id);
    void onHScroll(const platform::ScrollNotice& scroll);
    void closePlayers(bool showPlayButtons);
    // Opens the row for previous or next; a row that cannot play leaves no current row.
    void openNeighbour(int row);
    // The playlist row of the loaded recording's key; -1 when it is not listed.
    int rowOfCurrentKey() const;
    void setPlayButtons(bool playing);
    void restoreEnlarged();
    void setFilter(int mode);
    void showFilterMenu(QPoint globalPos);
    void showCaptureMenu();
    // Capture of the shown pictures to files and to the printer (app/capture.cpp).
    void captureToFile();
    void captureToPrinter();
    void verifyContextRow();
    void openAnnouncedCard();
    // Camera drives (childview_drives.cpp): the notifier, the start-up search and the watcher.
    void startDrives(const ViewOptions& options);
    void volumeArrived(const QString& mountPoint);
    void volumeRemoved(const QString& mountPoint);
    void placeVideoAtSkin(int channel);
    void restoreMinimumSize();
    // Hangs the docked panels below the frame so that none covers another.
    void dockPanels();
    // Buttons of panels this build does not have yet are shown disabled.
    void updatePanelButtons();
    void setPositionSliders(int pos);
    void setPositionRange(int max);
    QWidget* frame() const { return frame_; }
    // A message box about the loaded recording: an enlarged channel returns to normal first.
    int alert(const QString& text, int kind = 0);

    QWidget* frame_;
    // Owned members, in the order they are made.
    DataDirStruct catalogue_;
    std::unique_ptr<skin::ResStorage> res_;
    MovieWndDlg video_[2];
    LoadingMsgDlg* loading_ = nullptr;
    platform::IdTimers timers_;
    CaptureBuffers capture_;

    // The panels of this build, made at start-up (children of the view, destroyed first).
    std::unique_ptr<PlaybackControlDialog> controlDlg_;
    std::unique_ptr<views::SensorDlg> sensorDlg_;
    std::unique_ptr<PlaylistDlg> playlistDlg_;
    std::unique_ptr<SettingsPanel> settingsPanel_;
    // Panels; the do-nothing ones stand in until a real panel is set.
    PlaylistRowsModel ownRows_;
    MapPage noMap_;
    SensorGraph noGraph_;
    ControlPanel noControl_;
    PlaylistPanel* playlist_ = &ownRows_;
    MapPage* map_ = &noMap_;
    SensorGraph* graph_ = &noGraph_;
    ControlPanel* control_ = &noControl_;
    std::function<bool(const std::u16string&)> repairStarter_;
    std::unique_ptr<RepairWorker> repair_; // ThreadRepair and its wait dialog

    // Controls (children; Qt deletes them).
    skin::CStaticEx* title_ = nullptr;
    skin::CStaticEx* leftEdge_ = nullptr;
    skin::CStaticEx* separator_ = nullptr;
    skin::CStaticEx* rightEdge_ = nullptr;
    skin::CStaticEx* bottomBar_ = nullptr;
    skin::CStaticEx* sliderPanel_ = nullptr;
    skin::CSliderCtrlEx* volumeSlider_ = nullptr;
    skin::CSliderCtrlEx* speedSlider_ = nullptr;
    skin::CSliderCtrlEx* positionSlider_ = nullptr;
    skin::CStaticEx* speedValue_ = nullptr;
    skin::CStaticEx* unitKmh_ = nullptr;
    skin::CStaticEx* unitMph_ = nullptr;
    skin::CStaticEx* speedRate_ = nullptr;
    std::map<int, skin::CButtonEx*> buttons_;
    // Skin rectangles (relative to the parent's component) of the controls relayout moves.
    std::map<const QWidget*, QRect> skinRects_;
    QRect frontSkinRect_, rearSkinRect_;
    int minWidth_ = 975;
    int minHeight_ = 490;

    // Playback state (GUI thread).
    player::VideoState* frontPlayer_ = nullptr;
    player::VideoState* rearPlayer_ = nullptr;
    bool playerStarted_ = false; // PlayerInit succeeded
    int enlargedView_ = -1;      // channel shown over the whole monitor; -1 none
    std::u16string currentKey_;
    int currentRow_ = -1;
    int markedRow_ = -1;
    // Where the current row stood when it was deleted (the index of the row after it); -1 none.
    int deletedCurrentAt_ = -1;
    bool stopped_ = true;
    int speedCode_ = 1;
    int refreshCounter_ = 0;
    int modeFilter_ = kAllModes;
    bool sortAscending_ = true;
    std::u16string repairKey_;
    unsigned languageId_ = 1033;
    int channelCount_ = 2;
    bool keepAspect_ = false;
    int speedUnit_ = 0;
    int passwordRequired_ = 0;
    QString drivePath_;
    QString arrivedDrivePath_;
    QRect savedFramePos_;
    QSize savedMinimumSize_; // the frame's minimum while a channel is enlarged
    int contextRow_ = -1;
    std::vector<QPointer<QWidget>> hiddenPanels_;

    // The loaded recording's display.
    int positionIndex_ = 0;
    std::vector<TrackPoint> trackPoints_;
    std::vector<AccelSample> accelSamples_;
    bool accelShown_ = false;
    int mapState_ = -1;
    QString pendingPath_, pendingMarkers_;
    int endTicks_ = 0;
    QString frontReference_, rearReference_;

    ResizeBand band_;
    QPoint edgeCursor_;           // screen position of the last move over a resize-edge label
    bool edgeLeftButton_ = false; // the left button was down during that move

    // Camera drives; the watcher goes first, so no arrival reaches a view being destroyed.
    DriveSources driveSources_;
    std::unique_ptr<skin::CTaskbarNotifier> notifier_;
    std::unique_ptr<DriveWatcher> driveWatcher_;
};

} // namespace kv::app
