// Private parts of the map host: the object the page reaches through the web channel, the
// page that stays on its own address, the offline tile server and the tile request header.
#pragma once

#include "mbtiles/mbtiles.h"
#include "views/mapdlg.h"

#include <QByteArray>
#include <QObject>
#include <QVariantList>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace kv::views {

// The one host online tiles come from, taken from the tile address template: its scheme, host
// and port, with "{s}." at the front of the host standing for any subdomain. Invalid when the
// template names no plain http or https host; then no online picture is allowed at all.
struct TileOrigin {
    explicit TileOrigin(const QString& urlTemplate);
    bool isValid() const { return !host.isEmpty(); }
    bool matches(const QUrl& url) const;
    // As a source of the page's content-security policy: "https://*.tile.example:8080".
    QString policySource() const;

    QString scheme, host; // host without the subdomain when anySubdomain
    int port = -1;
    bool anySubdomain = false;
};

class MapBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tileUrl READ tileUrl CONSTANT)
    Q_PROPERTY(QString attribution READ attribution CONSTANT)
    Q_PROPERTY(QString imageSources READ imageSources CONSTANT)
    Q_PROPERTY(bool offline READ offline CONSTANT)
    Q_PROPERTY(int maxZoom READ maxZoom CONSTANT)
    // What the notice says, in the user's language: why this recording shows no map (none or no
    // fix), why no tiles come (no connection), and that the offline map ends before this place.
    Q_PROPERTY(QString recordingNotice READ recordingNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString connectionNotice READ connectionNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString noConnectionText READ noConnectionText NOTIFY noticeChanged)
    Q_PROPERTY(QString notCoveredText READ notCoveredText NOTIFY noticeChanged)
    Q_PROPERTY(QString followText READ followText NOTIFY noticeChanged) // the follow button
    // The offline map's south, west, north and east; empty when online or unknown.
    Q_PROPERTY(QVariantList bounds READ bounds CONSTANT)
public:
    MapBridge(MapDlg* host, QObject* parent) : QObject(parent), host_(host) {}
    QString tileUrl() const;
    // As markup for the map's corner: the setting as it stands (the user's own), an offline
    // file's text escaped, so it shows as the characters it holds.
    QString attribution() const;
    // Where the page's pictures may come from: our resources, the offline tiles, the online
    // tile host.
    QString imageSources() const;
    bool offline() const { return !host_->tileSource().mbtilesPath.isEmpty(); }
    // An offline file's deepest zoom: deeper the map would show no tiles.
    int maxZoom() const {
        const MBTilesInfo& info = host_->offlineInfo();
        return offline() && info.valid && info.maxZoom > 0 ? info.maxZoom
                                                           : host_->tileSource().maxZoom;
    }
    QString recordingNotice() const { return host_->recordingNotice(); }
    QString connectionNotice() const { return host_->connectionNotice(); }
    QString noConnectionText() const { return host_->noticeTexts().noConnection; }
    QString notCoveredText() const { return host_->noticeTexts().notCovered; }
    QString followText() const { return host_->noticeTexts().follow; }
    QVariantList bounds() const;

signals:
    void noticeChanged();

public slots:
    void mapReady() { host_->onMapReady(); }
    void tilesLoaded() { host_->onTilesLoaded(); }
    void markerClicked(const QString& index) { host_->onMarkerClicked(index); }
    void routeClicked(int stretch, int index) { host_->onRouteClicked(stretch, index); }

private:
    MapDlg* host_;
};

// Stays on the map page: links (the attribution's, say) and other navigations are refused,
// and the page's console goes to the diagnostic log.
class MapWebPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;
};

// Serves "mbtiles://tiles/z/x/y" from the tiles table of an MBTiles file (rows counted from
// the south, as the format stores them).
class MBTilesHandler : public QWebEngineUrlSchemeHandler {
public:
    explicit MBTilesHandler(const QString& path) : file_(path) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    const MBTilesFile& file() const { return file_; }

private:
    MBTilesFile file_;
};

// Names the application on every request for online tiles, as tile services ask.
// A request to any other host is blocked, behind the page's own policy.
class TileRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    TileRequestInterceptor(QByteArray userAgent, TileOrigin origin)
        : userAgent_(std::move(userAgent)), origin_(std::move(origin)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    std::function<void(const QUrl&)> observer;

private:
    QByteArray userAgent_;
    TileOrigin origin_;
};

} // namespace kv::views
