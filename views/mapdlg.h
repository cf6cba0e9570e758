// The map page's host: shows the page from the program's resources on the web engine, runs the
// host's scripts on it, serves offline tiles from an MBTiles file and reports marker clicks to
// the owner as a release of its position slider.
#pragma once

#include "platform/messages.h"
#include "views/mbtiles_info.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QWebEngineProfile;
class QWebEngineView;

namespace kv::views {

// Where the map's tiles come from (viewer preferences "MapTileUrl", "MapTileAttribution",
// "MapMBTiles"). With an MBTiles file the map needs no connection.
struct TileSource {
    QString urlTemplate; // online tiles, "{z}", "{x}", "{y}" replaced
    QString attribution; // shown in the map's corner, as the tile service asks
    QString mbtilesPath; // an offline MBTiles file; empty: online tiles
    int maxZoom = 19;

    static TileSource fromPreferences();
};
inline constexpr const char* kDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr const char* kDefaultTileAttribution =
    "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors";

// The page's own address, and the scheme of its offline tiles ("mbtiles://tiles/z/x/y").
inline constexpr const char* kMapPageUrl = "qrc:/mappage/map.html";
inline constexpr const char* kTileScheme = "mbtiles";

// Readies the web engine for the map page, once; runs before main in every program that links
// this library (and may be called again, to no effect). It must run before the application
// object exists:
// registers the offline tile scheme, lets the engine share its drawing context, composites in
// software on a machine without a GPU (unless QTWEBENGINE_CHROMIUM_FLAGS is set), and turns the
// engine's sandbox off when running as root (where it cannot start otherwise).
void prepareMapEngine();

// The User-Agent of every tile request: "KorvaneViewer/<version>".
QByteArray mapUserAgent();

// The notice's texts for what the map itself finds, in the user's language.
struct MapNoticeTexts {
    QString noConnection; // tiles cannot be loaded
    QString notCovered;   // the offline map does not reach the position
    QString follow;       // the button that makes the map follow the car again
    QString noEngine;     // the display cannot run the map engine
};

// Why the map engine cannot run on this display (it draws through OpenGL, and without it the
// engine takes the program down), or empty when it can. Asked once; tests replace the question.
QString mapEngineProblem();
void setMapEngineCheck(std::function<QString()> check);

class MapBridge;
class MapWebPage;
class MBTilesHandler;
class TileRequestInterceptor;

class MapDlg : public QWidget {
public:
    MapDlg(QWidget* parent, const TileSource& source);
    ~MapDlg() override;

    // The window told of marker clicks, as a release of its position slider (that control id)
    // at the clicked point's index.
    void setOwner(platform::MessageTarget* owner, int positionSliderId) {
        owner_ = owner;
        positionSliderId_ = positionSliderId;
    }
    platform::MessageTarget* owner() const { return owner_; }
    int ownerSliderId() const { return positionSliderId_; }
    // A click on another recording of the trip's route: that recording's stretch number (as the
    // route's path text gives it) and the track index there.
    using RouteHandler = std::function<void(int stretch, int index)>;
    void setRouteHandler(RouteHandler handler) { routeHandler_ = std::move(handler); }
    const RouteHandler& routeHandler() const { return routeHandler_; }
    // Track points of the current recording; clicks are reported only while above 0.
    void setPointCount(int count) { pointCount_ = count; }
    int pointCount() const { return pointCount_; }

    // Runs "javascript:..." (or plain) script text once the page has loaded: 0 executed, 1
    // not ready.
    int runScript(const QString& text);
    // 1 when the map is up; -1 when it is not (and a page that is not loading is loaded
    // again), or when there is no connection.
    int checkPage();
    // 1 when connected (the marker is moved), else 0 (the notice is shown).
    int moveTo(double latitude, double longitude);
    // 1 when connected and the track was handed to the page, else 0 (the notice is shown). A
    // trip's route names the stretch of the recording shown (drawn over the rest); -1 for a plain
    // track.
    int addDrivePath(const QString& path, const QString& markers, int currentStretch = -1);
    int showNotice(bool show);
    // Why the recording shows no map, said by the notice while it covers the map.
    void setRecordingNotice(const QString& text);
    const QString& recordingNotice() const { return recordingNotice_; }
    // "No connection" while there is none; empty otherwise.
    const QString& connectionNotice() const { return connectionNotice_; }
    void setNoticeTexts(const MapNoticeTexts& texts);
    const MapNoticeTexts& noticeTexts() const { return noticeTexts_; }
    // The offline file's zooms and bounds (invalid when online).
    const MBTilesInfo& offlineInfo() const { return offlineInfo_; }
    // Loads the page again from the resources.
    void reload();

    // Whether tiles can be had: always with an MBTiles file; online, unless the system reports
    // no connection (unknown counts as connected; failing tiles then show the notice).
    bool connected() const;
    // Keys typed into the page go to filter first (the page's input widget comes and goes with
    // its loads).
    void setKeyFilter(QObject* filter) { keyFilter_ = filter; }
    // Tests see the address of every request the page makes.
    void setRequestObserver(std::function<void(const QUrl&)> observer);
    // Tests replace the system's connected-state query.
    void setConnectionQuery(std::function<bool()> query) { connectionQuery_ = std::move(query); }

    bool pageReady() const { return pageReady_; }
    bool mapUp() const { return mapUp_; }
    int tileLayerLoads() const { return tileLayerLoads_; }
    const TileSource& tileSource() const { return source_; }
    // What the map's corner credits: the setting (markup) for online tiles, the file's own
    // text for offline.
    QString attribution() const;
    QWebEngineView* view() const { return view_; }
    // The engine starts, and the page loads, when the map first shows.
    // Without the map engine the panel shows one line saying why, and no page ever loads.
    bool engineOff() const { return engineOff_ != nullptr; }
    QString engineOffText() const;

    // From the page.
    void onMapReady() { mapUp_ = true; }
    void onTilesLoaded() { ++tileLayerLoads_; }
    void onMarkerClicked(const QString& index);
    void onRouteClicked(int stretch, int index);

    // Whether the map is where a user can see it: shown, its window not minimised and some of
    // it on a screen. Off it the page is hidden and frozen and no script runs; what the page
    // would have been told is told when it shows again.
    bool onScreen() const;
    // The owner tells when its panel, though shown, lies behind another window.
    void setCoveredQuery(std::function<bool()> query) { coveredQuery_ = std::move(query); }
    // Scripts handed to the page since it loaded, for tests: a move or a notice that changes
    // nothing on the page is not sent.
    int scriptsSent() const { return scriptsSent_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TileSource source_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<TileRequestInterceptor> interceptor_;
    std::unique_ptr<MBTilesHandler> tiles_;
    MapBridge* bridge_ = nullptr;
    MapWebPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QLabel* engineOff_ = nullptr; // the line shown instead of the page when there is no engine
    platform::MessageTarget* owner_ = nullptr;
    int positionSliderId_ = 0;
    RouteHandler routeHandler_;
    int pointCount_ = 0;
    bool pageReady_ = false; // the page has loaded
    bool loading_ = false;
    bool mapUp_ = false; // the page's map is up ("InitVal" true)
    int tileLayerLoads_ = 0;
    std::function<bool()> connectionQuery_;
    QObject* keyFilter_ = nullptr;
    QString recordingNotice_, connectionNotice_;
    MapNoticeTexts noticeTexts_;
    MBTilesInfo offlineInfo_;
    // Sets the connection notice from connected(); answers connected().
    bool noteConnection();
    // The page's drawing follows onScreen(): hidden and frozen off it; on it again, the held
    // scripts and the last move and notice are sent.
    void updateShown();
    void send(const QString& code);
    void sendNotice(bool show);
    void sendMove(double latitude, double longitude);

    // Starts the web engine and loads the page, once: on the panel's first showing.
    void startEngine();

    // Starts the engine a turn of the event loop later if the map is on the screen then.
    void startWhenSeen();

    bool engineStarted_ = false;
    bool startPending_ = false;
    std::function<bool()> coveredQuery_;
    std::function<void(const QUrl&)> requestObserver_; // until the interceptor is there
    bool shown_ = false;                               // the page is visible and active
    QObject* watchedWindow_ = nullptr;
    int scriptsSent_ = 0;
    // What the page was last told, and what it is to be told when it shows again.
    struct Place {
        double latitude, longitude;
        bool operator==(const Place&) const = default;
    };
    std::optional<Place> sentPlace_, heldPlace_;
    int sentNotice_ = -1, heldNotice_ = -1; // -1 none, 0 lifted, 1 shown
    QStringList heldScripts_;
};

} // namespace kv::views
