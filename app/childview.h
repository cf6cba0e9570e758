// The main view: the one window inside the main frame and the controller of the viewer. It owns
// the panels, the resource store, the catalogue and the two players; routes every command and
// custom message; lays out its skinned controls; opens recordings and runs the display tick.
#pragma once

#include "app/commands.h"
#include "app/keys.h"
#include "app/moviewnd.h"
#include "catalogue/data_dir.h"
#include "panels/panels.h"
#include "platform/messages.h"
#include "skin/resstorage.h"

#include <QByteArrayList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::settings {
struct SettingsPanelHost;
}

namespace kv::app {

class ClipExportDlg;
struct ViewState;

// How the view starts; tests point it at their own files.
struct ViewOptions {
    QString archivePath; // the resource archive; empty: "ResStorage.dat" beside the program
    bool showLoadingDialog = true;
    std::string mountTable; // where camera drives are looked for; empty: the system's
    // From how big a card scan (files in its folders) and a signature check (bytes) show the
    // wait dialog with progress and Cancel; below, the work ends before a dialog would matter.
    std::size_t scanProgressFiles = 2000;
    std::uint64_t verifyProgressBytes = std::uint64_t(32) << 20;
};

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
                          DefogNothingLoaded = 227, Cancel = 260, CardScanCancelled = 261,
                          Verifying = 262, VerifyCancelled = 263, MarksColumn = 340, NextMark = 341,
                          PreviousMark = 342, NoGpsData = 343, NoGpsFix = 344, NoSensorData = 347,
                          ByTrip = 380, BlurFacesAndPlates = 470, BlurNotAvailable = 471,
                          BlurDrawnZones = 472, ZonesTitle = 473, ZonesHint = 474,
                          ZoneRectangle = 475, ZoneEllipse = 476, ZoneRemoveLast = 477,
                          ZonesBlur = 478;
}

inline constexpr const char* kResourceDamagedText =
    "The resource file is damaged!! Please re-install the software.";
inline constexpr const char* kRepairThreadErrorText = "Cteate Thread 'ThreadRepair' Error";

// The view's state lives in ViewState (app/childview_state.h), reached as d_ in the view's own
// files. A panel is wired in where create() makes the panels, its commands are routed in
// onCommand; panels reach the view through the operations below and its messages.
class CChildView : public QWidget,
                   public platform::MessageTarget,
                   public MovieWndOwner,
                   public KeyTarget,
                   private CatalogueHost,
                   private skin::LoadProgressSink {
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
    // path: the file system's bytes.
    bool openCard(const QByteArray& path, bool folderToo);
    // Opens folders (as msg::OpenFolder) and files (as msg::OpenFile) as if dropped, by the
    // file system's bytes; a recording on a card lists its whole card and plays. Otherwise, with
    // startFirstRow and nothing loaded, the first playlist row then starts.
    void openPaths(const QByteArrayList& paths, bool startFirstRow);
    // The start-up password was entered: what waited for it is opened now.
    void unlock();
    bool locked() const;
    bool openRow(int row);
    void play();
    void pause();
    void stop(bool keepRow);
    void step();
    void previous();
    void next();
    void setSpeed(int pos, bool apply);
    void seekTo(int pos);
    // The window's place, maximised state and open panels between runs (app/windowplace.h):
    // restored at start-up, the panels once the password (if asked) is entered; stored on close.
    void restoreWindowPlace();
    void reopenPanels();
    void storeWindowPlace();
    // Called as the frame moves or changes size: keeps its last normal geometry.
    void noteFrameGeometry();
    // The keyboard's actions (app/keys.h).
    void keyAction(const KeyBinding& binding, QPoint globalPointer) override;
    void setVolume(int pos);
    void showSpeed(double knots);
    void setEnlarged(bool on, int channel) override;
    void hidePanels();
    void restorePanels();
    void deleteSelectedRows();
    void markCurrentRow();
    void relayout();
    // A channel fills the monitor.
    bool channelEnlarged() const;
    // The frame moved or changed size: attached docked panels follow it (not while a channel
    // is enlarged).
    void repositionPanels();
    void applySpeedUnit(int unit);
    void displayTick();
    // The playlist row a context command (verify) works on; -1 none.
    void setContextRow(int row);

    // --- clip export (app/clipexport.cpp) ----------------------------------------------------
    // Sets the clip's start (0) or end (1) mark where the loaded recording stands.
    void setClipMark(int which);
    // Both marks gone; keepTrip keeps where they stand on the trip's time line, as when another
    // recording of the trip opens, so a clip can span the join.
    void clearClipMarks(bool keepTrip = false);
    // A mark as a fraction 0..1 of the recording; negative when it is not set.
    double clipMark(int which) const;
    // Opens the export dialog for the stretch between the marks, or says what is missing.
    void openClipExport();
    // The dialog of the last export; null before the first.
    ClipExportDlg* clipExportDialog() const;
    // The folder the next export offers.
    void rememberClipFolder(const QString& folder);

    // --- event marks (app/childview_marks.cpp) ------------------------------------------------
    // The front samples' index of each jolt of a listed recording (walked once, then known).
    std::vector<int> eventMarksOf(const std::u16string& key);
    int eventMarkCount(const std::u16string& key);
    // direction > 0: the next mark after the position, else the one before; when none is left,
    // the nearest playlist recording that has marks opens at its first (last) one.
    void jumpToMark(int direction);

    // The map's tile source settings (app/childview_map.cpp); a saved source shows at once.
    void openMapSettings();

    // --- panels -------------------------------------------------------------------------------
    // The panels are the view's; these replace the ones that do nothing (tests, later panels).
    void setPlaylist(PlaylistPanel* playlist);
    void setMapPage(MapPage* map);
    void setSensorGraph(SensorGraph* graph);
    void setControlPanel(ControlPanel* panel);
    // Starts the repair worker on a catalogue key; false when it cannot start. Without one the
    // view does not offer repair.
    void setRepairStarter(std::function<bool(const std::u16string& key)> starter);
    // The settings panel changed the channel preferences: both channels or one, and whether one
    // channel keeps 16:9. Lays the view out again.
    void setChannelPreferences(int channelCount, bool keepAspect);

    // --- what the panels ask of the view -------------------------------------------------------
    player::VideoState* channelPlayer(int channel) const override;
    int shownChannels() const override;
    bool recordingLoaded() const override;
    MovieWndDlg* videoWindow(int channel) override;
    void showControlPanelOver(MovieWndDlg* window) override;
    // The view's control with that id (ctl::...); null when there is none.
    QWidget* control(int id) const;
    // The language text with that number in the view's language.
    QString text(unsigned number) const;
    unsigned languageId() const;
    DataDirStruct& catalogue();
    skin::ResStorage* resources() const;
    // The files of the last recording that played: the repair's references.
    const QString& frontReference() const;
    const QString& rearReference() const;

    // --- rubber-band resize of the borderless frame (driven by the edge labels) -----------
    // code: hit code of the pressed edge (10..17); globalPos: the cursor.
    void rubberBandMove(int code, QPoint globalPos);
    void rubberBandRelease(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Watches the resize-edge labels for where the cursor is while they are dragged.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct ViewProbe;
    // CatalogueHost
    void post(unsigned message, std::uintptr_t wParam) override;
    void messageBox(unsigned stringId, const std::u16string& text) override;
    // LoadProgressSink
    void ShowLoadProgress(const QString& text) override;
    QString ProgressCaption(std::uint16_t languageId) override;

    void createControls();
    // What the settings panel asks of the view.
    settings::SettingsPanelHost settingsPanelHost();
    void onTimer(unsigned id);
    void onHScroll(const platform::ScrollNotice& scroll);
    void closePlayers(bool showPlayButtons);
    // What the view shows of a recording besides its pictures: the position slider's range
    // (frames), the graph, the event marks, the clock, the track and the trip's route on the map.
    void showRecording(const std::u16string& key, int frames);
    // The one place that says which recording the view plays: called once a row opened and once
    // the players played on into the next recording of its trip without reopening
    // (app/childview_playon.cpp). Sets the current key and row (the playlist's marked row
    // follows), and d_->tripOffset: seconds from its trip's start to its own (0 alone in a trip).
    // What follows the recording playing (the trip's slider) hooks on here.
    void recordingBecameCurrent(const std::u16string& key, int row);
    // Opens the row for previous or next; a row that cannot play leaves no current row.
    void openNeighbour(int row);
    // At the end of recording `ended` of a trip: opens the trip's next recording
    // (app/childview_trips.cpp); false when there is none listed, and the next row plays as before.
    bool playNextOfTrip(const std::u16string& ended);
    // The recordings of key's trip that play after it, in order (repeats passed over), up to the
    // first that is not listed.
    std::vector<std::u16string> restOfTrip(const std::u16string& key) const;
    // Playing a trip on within the same players (app/childview_playon.cpp). Once a row opened:
    // the rest of its trip is queued in both players.
    void startPlayOn();
    // Queues the rest of the trip when it is not yet, and opens the rear placed where the next
    // recording starts when the one playing has no rear; again on every display tick, as where
    // the front's pictures end is known only once it has read its streams.
    void queuePlayOn();
    // The rest of the trip that can be queued, with each front file.
    std::vector<std::pair<std::u16string, std::string>> playableRest();
    // The rear files of the recordings queued after key (the current one's: all), while each has
    // one.
    std::vector<std::string> rearsAfter(const std::u16string& key);
    // Queues in the rear player the rears of the recordings queued after its last one.
    void queueRears();
    // The rear player no longer plays the recording the front plays.
    bool rearLost() const;
    // On the display tick: once the front shows the next recording's first picture it becomes
    // current (recordingBecameCurrent) and the one after is queued; true then.
    bool followPlayOn();
    bool switchPlayOn();
    // After the list changed: what was queued is dropped when it is no longer the next listed.
    void checkPlayOn();
    void closeRearPlayer();
    // The map's line for the recording just opened (its track loaded): its trip's whole route
    // when the trip has other recordings to show, else its own track.
    void loadTripRoute(const std::u16string& key);
    // A click on the map on stretch `stretch` of the trip's route at track index `index`: a seek
    // when it is the recording shown, else that recording opened there.
    void openRoutePoint(int stretch, int index);
    // The graph of the trip's whole route (when chosen and there is one): every recording's
    // samples in turn, the joins marked, the recording's own marks in their place. Else the
    // graph stays the recording's and the panel offers the choice while there is a route.
    void loadTripGraph();
    // The graph cursor's percent at fraction f of the recording shown.
    int graphPercent(double f) const;
    // A click on the trip's graph at ten-thousandths place: that recording opened at that
    // sample; false while the graph shows the recording alone.
    bool graphSeekInTrip(int place);
    // The panel's choice changed: the graph loaded again for the recording shown.
    void chooseTripGraph(bool wholeTrip);
    // The position slider's span for the recording of key becoming current, trip its trip
    // (app/childview_trips.cpp): the whole trip, with its joins, gaps and marks, while it belongs
    // to a trip of several; else the recording alone, the slider counting its frames.
    void loadTripTimeline(const Trip& trip, const std::u16string& key);
    // The slider step (frames alone, trip time in a trip) of a frame of the recording shown.
    int sliderStepOf(int frame) const;
    // A seek to a slider step: a frame alone; in a trip, the recording there opened at the
    // picture there (a step in a gap: the next recording's start).
    void seekToStep(int step);
    // A seek to trip seconds of the time line; false while the recording plays alone.
    bool seekInTrip(double seconds);
    // The seconds on the trip's time line of a frame of the recording shown, which may lie
    // outside it (a key's seek past either end).
    double tripSecondsOf(int frame) const;
    // The event marks for the position slider: the recording's, or every recording's of the
    // trip, as fractions of the slider's span.
    std::vector<double> sliderEventMarks();
    // A fraction of the recording shown as a fraction of the slider's span.
    double sliderFraction(double recordingFraction) const;
    // Where a clip mark stands on the slider: on the trip's time line where it was set there
    // (app/clipexport.cpp); -1 none.
    double clipMarkOnSlider(int which) const;
    // The slider's tooltip: "elapsed / total" at a step.
    QString sliderTimeText(int step) const;
    // The playlist by trip on or off, kept for the next start.
    void toggleTripView();
    // The playlist row of the loaded recording's key; -1 when it is not listed.
    int rowOfKey(const std::u16string& key) const; // -1 when no row holds it
    int rowOfCurrentKey() const;
    void setPlayButtons(bool playing);
    void restoreEnlarged();
    void setFilter(int mode);
    void showFilterMenu(QPoint globalPos);
    void showCaptureMenu();
    // The position slider's keys and its menu of the clip marks and export.
    void installClipKeys();
    void showPositionMenu(QPoint globalPos);
    // The time labels beside the position slider (app/childview_time.cpp).
    void createTimeLabels();
    void loadRecordingClock(const std::u16string& key);
    // The clock time (GPS, "HH:mm:ss") of each track point; empty where its sentence has none.
    std::vector<QString> trackClockTexts() const;
    void updateTimeLabels(int pos);
    // The texts of the camera clock and of GPS time (empty without a fix) at a position, elapsed
    // seconds into the recording, each with its date while that fits its label.
    std::pair<QString, QString> momentClockTexts(int pos, double elapsed) const;
    // The zone GPS times are shown in: an IANA name, empty (or unknown) for the system's.
    void setGpsZone(const std::string& zone);
    double recordingSeconds() const;
    // "elapsed / total" at a slider position, and the elapsed seconds.
    std::pair<QString, double> playingTimeAt(int pos) const;
    // Finds the loaded recording's marks and shows them on the slider and the graph.
    void showEventMarks(const std::u16string& key);
    // Capture of the shown pictures to files and to the printer (app/capture.cpp).
    void captureToFile();
    void captureToPrinter();
    // Grabs both channels into the defog panel and shows it.
    void openDefog();
    void verifyContextRow();
    void openAnnouncedCard();
    // Camera drives (childview_drives.cpp): the notifier, the start-up search and the watcher.
    void startDrives(const ViewOptions& options);
    // Looks for camera cards among the removable drives and opens the one the user picks.
    void searchDrives();
    void volumeArrived(const QString& mountPoint);
    void volumeRemoved(const QString& mountPoint);
    void placeVideoAtSkin(int channel);
    void restoreMinimumSize();
    void updateFrameShape();
    // Hangs the docked panels below the frame so that none covers another.
    void dockPanels();
    // Buttons of panels this build does not have yet are shown disabled.
    void updatePanelButtons();
    void setPositionSliders(int pos);
    void setPositionRange(int max);
    QWidget* frame() const;
    // A message box about the loaded recording: an enlarged channel returns to normal first.
    int alert(const QString& text, int kind = 0);

    int positionSliderPos() const;
    int positionSliderMax() const;

    std::unique_ptr<ViewState> d_;
};

} // namespace kv::app
