// The main view's state: what it owns and what it knows of the loaded recording. Private to
// the view's own files; tests read it through ViewProbe.
#pragma once

#include "app/capture.h"
#include "app/childview.h"
#include "app/moviewnd.h"
#include "app/playlistrows.h"
#include "app/triptimeline.h"
#include "app/windowplace.h"
#include "catalogue/data_dir.h"
#include "catalogue/drives.h"
#include "metadata/recording.h"
#include "panels/panels.h"
#include "panels/resizeband.h"
#include "platform/messages.h"
#include "platform/timers.h"
#include "settings/settingspanel.h"
#include "skin/resstorage.h"

#include <QDateTime>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QTimeZone>
#include <QWidget>

#include <deque>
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
class MapBGDlg;
class SensorDlg;
class MapSettingsDlg;
} // namespace kv::views

namespace kv::enhance {
class DefogDlg;
}

namespace kv::app {

class ClipExportDlg;
class LoadingMsgDlg;
class ViewHosts;
class PlaybackControlDialog;
class PlaylistDlg;
class RepairWorker;

// Playing a trip on within the same players (app/childview_playon.cpp).
struct PlayOnState {
    std::deque<std::u16string> queued;   // queued in the front player after the current, in order
    std::deque<std::u16string> rearKeys; // the rear player's, from the one it shows on
    bool rearPlaced = false; // the rear waits, placed, for the first of rearKeys to start
    int frontShown = 0;      // the front's PlayerInputsShown once the current one became current
    bool tripQueued = false; // the rest of the trip was looked for (once a recording, not a tick)
};

struct ViewState {
    ViewState(QWidget* frameWindow, CatalogueHost* host, std::function<void(unsigned)> onTimer);
    ~ViewState();

    QWidget* frame;
    // Owned members, in the order they are made.
    DataDirStruct catalogue;
    std::unique_ptr<skin::ResStorage> res;
    MovieWndDlg video[2];
    LoadingMsgDlg* loading = nullptr;
    platform::IdTimers timers;
    CaptureBuffers capture;

    // What the rooms below call the view back through; it outlives them.
    std::unique_ptr<ViewHosts> hosts;
    // The panels of this build, made at start-up (children of the view, destroyed first).
    std::unique_ptr<PlaybackControlDialog> controlDlg;
    std::unique_ptr<views::SensorDlg> sensorDlg;
    std::unique_ptr<views::MapBGDlg> mapDlg;
    std::unique_ptr<PlaylistDlg> playlistDlg;
    std::unique_ptr<enhance::DefogDlg> defogDlg;
    std::unique_ptr<settings::SettingsPanel> settingsPanel;
    // Panels; the do-nothing ones stand in until a real panel is set.
    PlaylistRowsModel ownRows;
    MapPage noMap;
    SensorGraph noGraph;
    ControlPanel noControl;
    PlaylistPanel* playlist = &ownRows;
    MapPage* map = &noMap;
    SensorGraph* graph = &noGraph;
    ControlPanel* control = &noControl;
    std::function<bool(const std::u16string&)> repairStarter;
    std::unique_ptr<RepairWorker> repair;               // ThreadRepair and its wait dialog
    std::unique_ptr<ClipExportDlg> clipDlg;             // the last clip export's dialog
    std::unique_ptr<views::MapSettingsDlg> mapSettings; // made when first opened

    // Controls (children; Qt deletes them).
    skin::CStaticEx* title = nullptr;
    skin::CStaticEx* leftEdge = nullptr;
    skin::CStaticEx* separator = nullptr;
    skin::CStaticEx* rightEdge = nullptr;
    skin::CStaticEx* bottomBar = nullptr;
    skin::CStaticEx* sliderPanel = nullptr;
    skin::CSliderCtrlEx* volumeSlider = nullptr;
    skin::CSliderCtrlEx* speedSlider = nullptr;
    skin::CSliderCtrlEx* positionSlider = nullptr;
    skin::CStaticEx* speedValue = nullptr;
    skin::CStaticEx* unitKmh = nullptr;
    skin::CStaticEx* unitMph = nullptr;
    skin::CStaticEx* speedRate = nullptr;
    QLabel* playingTime = nullptr;   // "elapsed / total"
    QLabel* recordingTime = nullptr; // the camera clock's date and time at the position
    QLabel* clockSource = nullptr;   // GPS time there in the user's zone, where it has a fix
    std::map<int, skin::CButtonEx*> buttons;
    // Skin rectangles (relative to the parent's component) of the controls relayout moves.
    std::map<const QWidget*, QRect> skinRects;
    QRect frontSkinRect, rearSkinRect;
    int minWidth = 975;
    int minHeight = 490;

    // Playback state (GUI thread).
    player::VideoState* frontPlayer = nullptr;
    player::VideoState* rearPlayer = nullptr;
    bool playerStarted = false;              // PlayerInit succeeded
    int enlargedView = -1;                   // channel shown over the whole monitor; -1 none
    int volumeBeforeMute = -1;               // the volume M brings back; -1 when not muted by M
    std::optional<WindowPlace> panelsToOpen; // the stored panels, until they are opened
    QRect normalFrameGeometry; // the frame's last geometry neither maximised nor enlarged
    std::u16string currentKey;
    // Seconds from the start of the current recording's trip (its first recording's name) to the
    // current recording's start; 0 when it is alone or first in its trip.
    double tripOffset = 0;
    PlayOnState playOn;
    int currentRow = -1;
    int markedRow = -1;
    // Where the current row stood when it was deleted (the index of the row after it); -1 none.
    int deletedCurrentAt = -1;
    bool stopped = true;
    int speedCode = 1;
    int refreshCounter = 0;
    int modeFilter = kAllModes;
    bool sortAscending = true;
    std::u16string repairKey;
    unsigned languageId = 1033;
    int channelCount = 2;
    bool keepAspect = false;
    int speedUnit = 0;
    int passwordRequired = 0;
    // Until the start-up password is entered nothing is opened: what asks for it meanwhile
    // (the paths handed over, the search for a camera card, cards that arrive) waits here.
    bool locked = false;
    struct {
        std::vector<std::pair<QByteArrayList, bool>> paths; // with startFirstRow
        bool driveSearch = false;
        std::vector<QString> arrivals; // mount points
    } waiting;
    QString drivePath;
    QString arrivedDrivePath;
    QRect savedFramePos;
    QSize savedMinimumSize; // the frame's minimum while a channel is enlarged
    int contextRow = -1;
    std::vector<QPointer<QWidget>> hiddenPanels;
    std::size_t scanProgressFiles = 0;     // ViewOptions: from when a scan shows its progress
    std::uint64_t verifyProgressBytes = 0; // and a signature check

    // The loaded recording's display.
    int positionIndex = 0;
    std::vector<TrackPoint> trackPoints;
    std::vector<AccelSample> accelSamples;
    bool accelShown = false;
    int mapState = -1;
    QString pendingPath, pendingMarkers;
    // The trip's route the map shows while the recording belongs to a trip of several: the keys
    // of its stretches in order, and which of them is the recording shown; empty and -1 else.
    std::vector<std::u16string> routeKeys;
    int routeStretch = -1;
    // The graph of the whole trip (the panel's choice): the first sample of each stretch of the
    // route in it and their count; empty and 0 while it shows the recording alone.
    bool graphWholeTrip = false;
    std::vector<int> graphStarts;
    int graphTotal = 0;
    // The position slider's span while the recording belongs to a trip of several; inactive
    // while it plays alone, when the slider's steps are its front frames. While it is active
    // the slider counts trip time and these keep the position in frames of the recording.
    TripTimeline timeline;
    int framePos = 0, frameMax = 0;
    int endTicks = 0;
    QDateTime nameStart;           // the start its file name gives (camera clock); invalid none
    std::optional<int> cameraZone; // the camera's offset from UTC its card says; none unknown
    QTimeZone gpsZone = QTimeZone::systemTimeZone(); // the zone GPS times are shown in
    std::vector<QDateTime> gpsTimes; // UTC time of each track point's sentence; invalid none
    std::vector<int> eventMarks;     // front sample index of each jolt, in order
    int lastMark = -1;               // the mark the last jump went to; -1 none
    struct FoundMarks {
        std::vector<int> marks;
        int samples = 0; // the front samples they were found among
    };
    std::map<std::string, FoundMarks> eventMarkCache; // by front file path
    double clipMarks[2] = {-1, -1}; // clip start and end, fractions of the recording; -1 none
    // The same marks by the recording they were set in, while a trip of several played: they
    // keep their place when another recording of the trip opens, so a clip may span the join.
    struct TripClipMark {
        std::u16string key;  // the recording's; empty none
        double fraction = 0; // of that recording
    };
    TripClipMark clipMarkTrip[2];
    QString clipFolder; // where the last clip went
    QString frontReference, rearReference;

    ResizeBand band;
    QPoint edgeCursor;           // screen position of the last move over a resize-edge label
    bool edgeLeftButton = false; // the left button was down during that move

    // Camera drives; the watcher goes first, so no arrival reaches a view being destroyed.
    DriveSources driveSources;
    std::unique_ptr<skin::CTaskbarNotifier> notifier;
    std::unique_ptr<DriveWatcher> driveWatcher;
};

// What tests read of the main view: its state and the texts its controls show.
struct ViewProbe {
    static const ViewState& state(const CChildView& view) { return *view.d_; }
    static QString speedValueText(const CChildView& view);
    static QString speedRateText(const CChildView& view);
    static int positionSliderPos(const CChildView& view) { return view.positionSliderPos(); }
    static int positionSliderMax(const CChildView& view) { return view.positionSliderMax(); }
};

} // namespace kv::app
