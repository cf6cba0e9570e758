// Private parts of the map host: the object the page reaches through the web channel, the
// page that stays on its own address, the offline tile server and the tile request header.
#pragma once

#include "views/mapdlg.h"

#include <QByteArray>
#include <QObject>
#include <QSqlDatabase>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace kv::views {

class MapBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tileUrl READ tileUrl CONSTANT)
    Q_PROPERTY(QString attribution READ attribution CONSTANT)
    Q_PROPERTY(bool offline READ offline CONSTANT)
    Q_PROPERTY(int maxZoom READ maxZoom CONSTANT)
public:
    MapBridge(MapDlg* host, QObject* parent) : QObject(parent), host_(host) {}
    QString tileUrl() const;
    QString attribution() const;
    bool offline() const { return !host_->tileSource().mbtilesPath.isEmpty(); }
    int maxZoom() const { return host_->tileSource().maxZoom; }

public slots:
    void mapReady() { host_->onMapReady(); }
    void tilesLoaded() { host_->onTilesLoaded(); }
    void markerClicked(const QString& index) { host_->onMarkerClicked(index); }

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
    explicit MBTilesHandler(const QString& path);
    ~MBTilesHandler() override;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // The file's own "attribution" metadata; empty when it has none.
    const QString& attribution() const { return attribution_; }

private:
    QString connection_;
    QString attribution_;
    bool open_ = false;
};

// Names the application on every request for online tiles, as tile services ask.
class TileRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit TileRequestInterceptor(QByteArray userAgent) : userAgent_(std::move(userAgent)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    std::function<void(const QUrl&)> observer;

private:
    QByteArray userAgent_;
};

} // namespace kv::views
