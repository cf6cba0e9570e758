// The map page in the real web engine: offline tiles from a generated MBTiles file, online
// tiles from a loopback server that checks the User-Agent, the page functions through the host
// calls, a marker click reported as a slider release, no connection, and the panel's keys.
#include "mbtiles/mbtiles.h"
#include "platform/language.h"
#include "recorder.h"
#include "sample_tiles.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/staticex.h"
#include "skin/skinids.h"
#include "skin_fixture.h"
#include "views/mapbgdlg.h"
#include "views/mapbridge.h"
#include "views/mapdlg.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

namespace {

using kv::views::MapDlg;
using kv::views::TileSource;
using kvtest::waitFor;
namespace msg = kv::platform::msg;

constexpr double kLat = 47.37, kLng = 8.54; // where the drawn tiles are
// The click test gives this id to the map as that of the owner's slider and expects it back in the
// scroll message.
constexpr int kPositionSlider = 20017;

// Answers a script's value, waiting for it.
QVariant eval(MapDlg& map, const QString& code) {
    QVariant out;
    bool done = false;
    // The call returns at once and the result arrives later through the event loop, which waitFor
    // keeps running. A separate flag marks the arrival because a script without a result gives an
    // invalid value that looks like no answer yet.
    map.view()->page()->runJavaScript(code, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; })) << code.toStdString();
    return out;
}

// A track of n points going north-east from the tiles' centre, as the main view writes it (each
// point with its index and a clock time).
std::pair<QString, QString> track(int n) {
    QString path = QStringLiteral("["), markers = QStringLiteral("[");
    for (int i = 0; i < n; ++i) {
        const double lat = kLat + i * 0.00002, lng = kLng + i * 0.00003;
        path +=
            QString::asprintf("%s[%f, %f, %d, \"09:30:%02d\"]", i ? ", " : "", lat, lng, i, i % 60);
        if (i % 200 == 0)
            markers += QString::asprintf(
                "%s{\"title\": \"%f/%f\",\"lat\": \"%f\",\"lng\": \"%f\",\"desc\": \"%d\"}",
                i ? ", " : "", lat, lng, lat, lng, i);
    }
    return {path + QLatin1Char(']'), markers + QLatin1Char(']')};
}

// A tile server on the loopback address: every request's User-Agent and path are kept.
class TileServer : public QTcpServer {
public:
    TileServer() {
        // Port 0 lets the system pick a free port, which urlTemplate() then reads back, so
        // parallel runs do not collide.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in several pieces, so they are gathered for each socket
                    // until the blank line that ends the headers. Answering earlier could miss the
                    // User-Agent.
                    request[s] += s->readAll();
                    if (!request[s].contains("\r\n\r\n")) return;
                    answer(s, request[s]);
                    request.remove(s);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString urlTemplate() const {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(serverPort());
    }
    std::vector<std::pair<QByteArray, QByteArray>> seen; // path, User-Agent

private:
    void answer(QTcpSocket* s, const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        // The request line is split at spaces and its second part is the path, so "GET
        // /13/4290/2868.png HTTP/1.1" gives zoom 13, column 4290 and row 2868. value() yields an
        // empty item for a missing part, so a malformed request does not read out of range.
        const QByteArray path = lines.value(0).split(' ').value(1);
        QByteArray agent;
        // Header names may come in any case, hence the lower-case comparison; the name with its
        // colon is 11 characters long, and the value is taken from the original line.
        for (const QByteArray& l : lines)
            if (l.toLower().startsWith("user-agent:")) agent = l.mid(11).trimmed();
        seen.emplace_back(path, agent);
        const QList<QByteArray> zxy = path.mid(1).split('/');
        const QByteArray png = kv::tools::drawTile(zxy.value(0).toInt(), zxy.value(1).toInt(),
                                                   zxy.value(2).split('.').value(0).toInt());
        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                 QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
        // The socket closes only after the pending bytes are written, so the picture is not cut
        // short.
        s->disconnectFromHost();
    }
    // Holds the unfinished requests by socket; an entry goes away once its request is answered.
    QHash<QTcpSocket*, QByteArray> request;
};

class MapPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tilesDir = new QTemporaryDir;
        // The area reaches 0.05 degrees to each side of the point where the tracks start, which
        // covers the longest track used here: 450 points go about 0.009 degrees north and 0.0135
        // east.
        kv::tools::TileArea area{.south = kLat - 0.05,
                                 .west = kLng - 0.05,
                                 .north = kLat + 0.05,
                                 .east = kLng + 0.05,
                                 .minZoom = 13,
                                 .maxZoom = 15};
        QString error;
        ASSERT_TRUE(kv::tools::writeMBTiles(mbtiles(), area, &error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete tilesDir;
        tilesDir = nullptr;
    }
    static QString mbtiles() { return tilesDir->filePath(QStringLiteral("tiles.mbtiles")); }

    MapDlg& open(const TileSource& source) {
        host.resize(628, 386);
        map = std::make_unique<MapDlg>(&host, source);
        map->resize(host.size());
        host.show();
        return *map;
    }
    MapDlg& openOffline() {
        TileSource s;
        s.mbtilesPath = mbtiles();
        open(s);
        EXPECT_TRUE(waitFor([&] { return map->mapUp(); }, 20000)) << "map never came up";
        return *map;
    }
    // The offline map showing a track of 450 points and the car at its start; clicks are told to
    // owner.
    MapDlg& openWithTrack(kvtest::MessageRecorder& owner) {
        MapDlg& m = openOffline();
        m.setOwner(&owner, kPositionSlider);
        m.setPointCount(450);
        const auto [path, markers] = track(450);
        EXPECT_EQ(m.addDrivePath(path, markers), 1);
        EXPECT_EQ(m.moveTo(kLat, kLng), 1); // lifts the notice off the map
        return m;
    }
    QString noticeText() {
        return eval(*map, QStringLiteral("document.getElementById('notice_text').textContent"))
            .toString();
    }
    QString notice() {
        return eval(*map, QStringLiteral("getComputedStyle(document.getElementById('notice'))"
                                         ".visibility"))
            .toString();
    }

    static QTemporaryDir* tilesDir;
    // Declared ahead of map, so it is destroyed after it. The other way round, the host would
    // delete the map as its child and the unique_ptr would then delete it again.
    QWidget host;
    std::unique_ptr<MapDlg> map;
};
QTemporaryDir* MapPageTest::tilesDir = nullptr;

// Gives the number of lines and markers on the map, then the point count, colour, opacity and
// width of the drive path. Without a path the point count is -1, which cannot be mistaken for an
// empty path.
const char* kLayers = "(function() { var p = 0, m = 0; _map.eachLayer(function(l) {"
                      "  if (l instanceof L.Polyline) ++p; else if (l instanceof L.Marker) ++m; });"
                      "  return [p, m, _drivePath ? _drivePath.getLatLngs().length : -1,"
                      "          _drivePath ? _drivePath.options.color : '',"
                      "          _drivePath ? _drivePath.options.opacity : 0,"
                      "          _drivePath ? _drivePath.options.weight : 0]; })()";

TEST_F(MapPageTest, OfflineTrackIsDrawnThenReplaced) {
    MapDlg& m = openOffline();
    EXPECT_EQ(m.checkPage(), 1);
    EXPECT_EQ(notice(), QStringLiteral("visible")) << "the notice covers the map until a move";
    const auto [path, markers] = track(450);
    ASSERT_EQ(m.addDrivePath(path, markers), 1);
    const QVariantList first = eval(m, QString::fromLatin1(kLayers)).toList();
    EXPECT_EQ(first.mid(2), (QVariantList{450, QStringLiteral("#FF0000"), 0.5, 3}));
    EXPECT_EQ(first.value(0), 1);
    const int pins = first.value(1).toInt();
    EXPECT_GT(pins, 1);
    // A pin's tooltip is its point's time, not its coordinates.
    EXPECT_EQ(eval(m, QStringLiteral("_markersArray[0].options.title")).toString(),
              QStringLiteral("09:30:00"));

    // A second track replaces the first: one line, its own pins.
    const auto [path2, markers2] = track(250);
    ASSERT_EQ(m.addDrivePath(path2, markers2), 1);
    const QVariantList second = eval(m, QString::fromLatin1(kLayers)).toList();
    EXPECT_EQ(second.mid(2), (QVariantList{250, QStringLiteral("#FF0000"), 0.5, 3}));
    EXPECT_EQ(second.value(0), 1);
    const int pins2 = second.value(1).toInt();
    EXPECT_EQ(eval(m, QStringLiteral("_markersArray.length")).toInt(), pins2);

    // MoveTo puts the current marker there, centres the map and lifts the notice.
    ASSERT_EQ(m.moveTo(kLat + 0.001, kLng + 0.002), 1);
    const QVariantList at = eval(m, QStringLiteral("[_currentPosMarker.getLatLng().lat, "
                                                   "_currentPosMarker.getLatLng().lng, "
                                                   "_currentPosMarker.options.title]"))
                                .toList();
    ASSERT_EQ(at.size(), 3);
    EXPECT_NEAR(at[0].toDouble(), kLat + 0.001, 1e-9);
    EXPECT_NEAR(at[1].toDouble(), kLng + 0.002, 1e-9);
    EXPECT_EQ(at[2].toString(), QStringLiteral("Current"));
    EXPECT_EQ(notice(), QStringLiteral("hidden"));
    EXPECT_EQ(eval(m, QString::fromLatin1(kLayers)).toList().value(1), pins2 + 1)
        << "the pins and the current position";

    // The drawn tiles reach the screen.
    ASSERT_TRUE(waitFor([&] { return m.tileLayerLoads() > 0; }, 20000));
    // The engine shows a new frame a little after the change: grab until the tiles are there.
    QImage shot;
    int land = 0;
    waitFor([&] {
        shot = m.view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        land = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) {
                const QRgb p = shot.pixel(x, y);
                land += p == qRgb(0xEE, 0xEA, 0xDF) || p == qRgb(0xE4, 0xE8, 0xD8);
            }
        return land > 100;
    });
    if (!qEnvironmentVariableIsEmpty("KV_SHOT_DIR"))
        shot.save(qEnvironmentVariable("KV_SHOT_DIR") + QStringLiteral("/map-page.png"));
    EXPECT_GT(land, 100) << "tile pixels in the grabbed map";
}

TEST_F(MapPageTest, WithoutConnectionTheNoticeStaysAndNothingIsDrawn) {
    TileServer server; // never asked: nothing may be fetched without a connection
    TileSource s;
    s.urlTemplate = server.urlTemplate();
    open(s);
    map->setConnectionQuery([] { return false; });
    map->setNoticeTexts({.noConnection = QStringLiteral("no connection"),
                         .notCovered = {},
                         .follow = {},
                         .noEngine = {}});
    ASSERT_TRUE(waitFor([&] { return map->pageReady(); }, 20000));
    EXPECT_EQ(map->checkPage(), -1);
    const auto [path, markers] = track(300);
    EXPECT_EQ(map->addDrivePath(path, markers), 0);
    EXPECT_EQ(map->moveTo(kLat, kLng), 0);
    EXPECT_EQ(
        eval(*map, QStringLiteral("[_drivePath === null, _currentPosMarker === null]")).toList(),
        (QVariantList{true, true}));
    EXPECT_EQ(notice(), QStringLiteral("visible"));
    // The host's texts reach the page a little after they change.
    EXPECT_TRUE(waitFor([&] { return noticeText() == QStringLiteral("no connection"); }))
        << noticeText().toStdString();
}

// The notice says in words why it covers the map: what the recording lacks, and a position the
// offline map does not reach.
TEST_F(MapPageTest, NoticeSaysWhyNoMapIsShown) {
    MapDlg& m = openOffline();
    m.setNoticeTexts({.noConnection = QStringLiteral("no connection"),
                      .notCovered = QStringLiteral("not covered"),
                      .follow = {},
                      .noEngine = {}});
    m.setRecordingNotice(QStringLiteral("no track"));
    ASSERT_EQ(m.showNotice(true), 0);
    EXPECT_TRUE(waitFor([&] { return noticeText() == QStringLiteral("no track"); }))
        << noticeText().toStdString();
    EXPECT_EQ(notice(), QStringLiteral("visible"));

    ASSERT_EQ(m.moveTo(kLat, kLng), 1);
    EXPECT_EQ(notice(), QStringLiteral("hidden"));
    ASSERT_EQ(m.moveTo(-33.9, 151.2), 1); // far beyond the file's bounds
    EXPECT_EQ(notice(), QStringLiteral("visible"));
    EXPECT_EQ(noticeText(), QStringLiteral("not covered"));
    ASSERT_EQ(m.moveTo(kLat, kLng), 1); // back on the map
    EXPECT_EQ(notice(), QStringLiteral("hidden"));
    EXPECT_EQ(m.offlineInfo().minZoom, 13);
    EXPECT_EQ(m.offlineInfo().maxZoom, 15);
}

// The web engine costs the program's start nothing until the map is first seen.
TEST_F(MapPageTest, EngineStartsWhenTheMapFirstShows) {
    TileSource s;
    s.mbtilesPath = mbtiles();
    map = std::make_unique<MapDlg>(&host, s);
    EXPECT_EQ(map->view(), nullptr);
    EXPECT_EQ(map->offlineInfo().maxZoom, 15) << "the file is read at once";
    // Shown and hidden again before the events run, as a closed panel is while the window is
    // made: no engine.
    host.show();
    host.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(map->view(), nullptr);
    host.show();
    ASSERT_TRUE(waitFor([&] { return map->view() != nullptr; }));
    EXPECT_TRUE(map->view()->isVisible());
    EXPECT_TRUE(waitFor([&] { return map->mapUp(); }, 20000));
}

// The page is told only what changes it, and nothing while no one can see it.
TEST_F(MapPageTest, DrawsOnlyChangesAndNothingWhileHiddenOrOffScreen) {
    kvtest::MessageRecorder owner;
    MapDlg& m = openWithTrack(owner);
    auto marker = [&] {
        const QVariantList at = eval(m, QStringLiteral("[_currentPosMarker.getLatLng().lat, "
                                                       "_currentPosMarker.getLatLng().lng]"))
                                    .toList();
        return at.size() == 2 ? std::pair(at[0].toDouble(), at[1].toDouble()) : std::pair(0., 0.);
    };
    const int sent = m.scriptsSent();
    // A display tick on the same point: the move and the lifted notice again.
    ASSERT_EQ(m.moveTo(kLat, kLng), 1);
    ASSERT_EQ(m.runScript(QStringLiteral("javascript:ShowNotice(false);")), 0);
    EXPECT_EQ(m.scriptsSent(), sent);
    ASSERT_EQ(m.showNotice(true), 0);
    ASSERT_EQ(m.moveTo(kLat, kLng), 1); // lifts it again
    EXPECT_EQ(m.scriptsSent(), sent + 2);
    EXPECT_EQ(notice(), QStringLiteral("hidden"));

    struct Case {
        const char* what;
        std::function<void()> away, back;
    } cases[] = {
        {"hidden", [&] { host.hide(); }, [&] { host.show(); }},
        {"off the screen", [&] { host.move(-20000, -20000); }, [&] { host.move(0, 0); }},
    };
    double step = 0;
    for (const Case& c : cases) {
        c.away();
        QCoreApplication::processEvents();
        EXPECT_FALSE(m.onScreen()) << c.what;
        EXPECT_FALSE(m.view()->page()->isVisible()) << c.what;
        EXPECT_EQ(m.view()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen)
            << c.what;
        const int before = m.scriptsSent();
        step += 0.002;
        for (int tick = 1; tick <= 5; ++tick) {
            ASSERT_EQ(m.moveTo(kLat + step * tick / 5, kLng), 1);
            ASSERT_EQ(m.showNotice(false), 0);
        }
        EXPECT_EQ(m.scriptsSent(), before) << c.what;
        c.back();
        QCoreApplication::processEvents();
        EXPECT_TRUE(m.onScreen()) << c.what;
        EXPECT_EQ(m.view()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active)
            << c.what;
        EXPECT_EQ(m.scriptsSent(), before + 1) << c.what << ": only the last place";
        EXPECT_NEAR(marker().first, kLat + step, 1e-9) << c.what;
        EXPECT_EQ(notice(), QStringLiteral("hidden")) << c.what;
    }
}

TEST_F(MapPageTest, OnlineTilesCarryOurUserAgentAndStayOnThisMachine) {
    TileServer server;
    ASSERT_TRUE(server.isListening());
    TileSource s;
    s.urlTemplate = server.urlTemplate();
    s.attribution = QString::fromLatin1(kv::views::kDefaultTileAttribution);
    open(s);
    std::vector<QUrl> requests;
    map->setRequestObserver([&](const QUrl& u) { requests.push_back(u); });
    map->setConnectionQuery([] { return true; });
    ASSERT_TRUE(waitFor([&] { return map->mapUp(); }, 20000));
    ASSERT_EQ(map->moveTo(kLat, kLng), 1);
    ASSERT_TRUE(waitFor([&] { return map->tileLayerLoads() > 0; }, 20000))
        << server.seen.size() << " tile requests";
    ASSERT_FALSE(server.seen.empty());
    for (const auto& [path, agent] : server.seen)
        EXPECT_EQ(agent, kv::views::mapUserAgent()) << path.toStdString();
    for (const QUrl& u : requests) {
        // Only web requests have to stay on this machine; other schemes, such as those that serve
        // the page itself, are passed over.
        if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https")) {
            EXPECT_EQ(u.host(), QStringLiteral("127.0.0.1")) << u.toString().toStdString();
        }
    }
    EXPECT_TRUE(eval(*map, QStringLiteral("document.querySelector('.leaflet-control-attribution')"
                                          ".textContent"))
                    .toString()
                    .contains(QStringLiteral("OpenStreetMap")));
    // A click on the attribution's link leaves the page where it is.
    eval(*map,
         QStringLiteral(
             "document.querySelector('.leaflet-control-attribution a[href*=copyright]').click()"));
    // There is no event for a navigation that does not happen, so the test gives it a fixed time
    // and then checks that the address is unchanged.
    QTest::qWait(200);
    EXPECT_EQ(map->view()->url(), QUrl(QString::fromLatin1(kv::views::kMapPageUrl)));
}

// An offline map file is outside input. Its attribution here asks for a picture and a
// full-window layer from another host: it shows as the characters it holds, and the page asks
// for nothing but its own resources and tiles. Markup that reaches the page another way is held
// by the page's policy: no picture from elsewhere, no inline style.
TEST_F(MapPageTest, HostileMapFileShowsItsTextAsTextAndReachesNoOtherHost) {
    TileServer elsewhere;
    ASSERT_TRUE(elsewhere.isListening());
    const QString other = QStringLiteral("http://127.0.0.1:%1").arg(elsewhere.serverPort());
    const QString hostile = QStringLiteral("<img src=\"%1/img.png\"><div id=\"cover\" style=\""
                                           "position:fixed;left:0;top:0;width:100%;height:100%;"
                                           "z-index:99999;background:url(%1/bg.png)\">x</div>")
                                .arg(other);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("hostile.mbtiles"));
    const kv::tools::TileArea area{.south = kLat - 0.01,
                                   .west = kLng - 0.01,
                                   .north = kLat + 0.01,
                                   .east = kLng + 0.01,
                                   .minZoom = 14,
                                   .maxZoom = 14};
    ASSERT_TRUE(kv::tools::writeMBTiles(
        file, area, nullptr, {.name = hostile, .description = hostile, .attribution = hostile}));
    TileSource s;
    s.mbtilesPath = file;
    open(s);
    std::vector<QUrl> requests;
    map->setRequestObserver([&](const QUrl& u) { requests.push_back(u); });
    ASSERT_TRUE(waitFor([&] { return map->mapUp(); }, 20000)) << "map never came up";
    ASSERT_EQ(map->moveTo(kLat, kLng), 1);
    ASSERT_TRUE(waitFor([&] { return map->tileLayerLoads() > 0; }, 20000));

    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{hostile}).toJson(QJsonDocument::Compact));
    EXPECT_EQ(eval(*map, QStringLiteral("String([document.querySelector("
                                        "'.leaflet-control-attribution').textContent.indexOf(%1[0])"
                                        " >= 0, document.querySelectorAll('#cover, "
                                        ".leaflet-control-attribution img').length])")
                             .arg(literal))
                  .toString(),
              QStringLiteral("true,0"))
        << "the attribution is not shown as its text";

    eval(*map,
         QStringLiteral("window._kvRefused = [];"
                        "document.addEventListener('securitypolicyviolation', function(e) {"
                        "  _kvRefused.push(e.violatedDirective); });"
                        "var d = document.createElement('div');"
                        "d.innerHTML = '<img src=\"%1/put.png\"><p style=\"color:red\">p</p>';"
                        "document.body.appendChild(d);")
             .arg(other));
    QVariantList refused;
    EXPECT_TRUE(waitFor([&] {
        refused = eval(*map, QStringLiteral("_kvRefused")).toList();
        return refused.size() >= 2;
    })) << refused.size()
        << " refusals";

    for (const QUrl& u : requests) {
        EXPECT_TRUE(u.scheme() == QLatin1String("qrc") || u.scheme() == QLatin1String("mbtiles"))
            << u.toString().toStdString();
    }
    EXPECT_TRUE(elsewhere.seen.empty()) << elsewhere.seen.front().first.toStdString();

    // The map library moves the map by writing styles from its script, which the policy allows:
    // a pan shifts the map's pane.
    EXPECT_EQ(eval(*map, QStringLiteral("var before = _map.getCenter();"
                                        "_map.panBy([120, 60], {animate: false});"
                                        "String([!_map.getCenter().equals(before),"
                                        " document.querySelector('.leaflet-map-pane')"
                                        ".style.transform])"))
                  .toString(),
              QStringLiteral("true,translate3d(-120px, -60px, 0px)"));
}

// Tile addresses come from the page: only plain numbers inside the zoom's grid name a tile.
TEST_F(MapPageTest, TileAddressesAreReadStrictly) {
    const kv::views::MBTilesFile file(mbtiles());
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.texts().attribution, QStringLiteral("Drawn sample tiles"));
    const int x = kv::tools::tileX(kLng, 14), y = kv::tools::tileY(kLat, 14);
    const QString at = QStringLiteral("%1/%2").arg(x).arg(y);
    const struct {
        QString address;
        bool found;
    } cases[] = {
        {QStringLiteral("14/") + at, true},
        {QStringLiteral("/14/") + at + QStringLiteral(".png"), true},
        {QStringLiteral("+14/") + at, false},
        {QStringLiteral(" 14/") + at, false},
        {QStringLiteral("14\u0000/") + at, false},
        {QStringLiteral("\u0661\u0664/") + at, false}, // digits of another script
        {QStringLiteral("14/%1/-0").arg(x), false},
        {QStringLiteral("14/%1/16384").arg(x), false}, // one row past the grid
        {QStringLiteral("31/0/0"), false},
        {QStringLiteral("14/") + at + QStringLiteral("/1"), false},
    };
    for (const auto& c : cases) {
        const auto tile = file.tile(c.address);
        EXPECT_EQ(tile.has_value(), c.found) << c.address.toStdString();
        if (tile) {
            EXPECT_EQ(tile->mime, "image/png");
        }
    }
}

// The online tile host named in the page's policy and let through by the request filter: only
// the template's own scheme, host and port ("{s}." standing for any subdomain); a template whose
// host is no plain name allows no online picture at all.
TEST(TileOrigin, OnlyTheTemplatesHostIsAllowed) {
    const struct {
        const char* urlTemplate;
        const char* policy; // "" when no online host is allowed
        const char* allowed;
        const char* refused;
    } cases[] = {
        {kv::views::kDefaultTileUrl, "https://tile.openstreetmap.org",
         "https://tile.openstreetmap.org/3/4/5.png", "http://tile.openstreetmap.org/3/4/5.png"},
        {"https://{s}.tiles.example/{z}/{x}/{y}.png", "https://*.tiles.example",
         "https://b.tiles.example/1/1/1.png", "https://tiles.example.evil/1/1/1.png"},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", "http://127.0.0.1:8080",
         "http://127.0.0.1:8080/0/0/0.png", "http://127.0.0.1:8081/0/0/0.png"},
        {"https://a;img-src*.example/{z}/{x}/{y}", "", "", "https://a/0.png"},
        {"file:///srv/tiles/{z}/{x}/{y}.png", "", "", "file:///srv/tiles/0/0/0.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urlTemplate);
        const kv::views::TileOrigin origin(QString::fromLatin1(c.urlTemplate));
        EXPECT_EQ(origin.isValid() ? origin.policySource() : QString(), QLatin1String(c.policy));
        if (*c.allowed) {
            EXPECT_TRUE(origin.matches(QUrl(QLatin1String(c.allowed))));
        }
        EXPECT_FALSE(origin.matches(QUrl(QLatin1String(c.refused))));
    }
}

// The page's own marker element is clicked where a user would: the owner hears a release of
// its position slider at the marker's track index.
TEST_F(MapPageTest, MarkerClickReportsItsTrackIndex) {
    kvtest::MessageRecorder owner;
    MapDlg& m = openWithTrack(owner);
    const QVariantList p =
        eval(m, QStringLiteral("(function() { _map.setView(_markersArray[0].getLatLng(), 15,"
                               " {animate: false}); var k = _markersArray[1];"
                               " var c = _map.latLngToContainerPoint(k.getLatLng());"
                               " return [c.x, c.y, k.options.kvIndex]; })()"))
            .toList();
    ASSERT_EQ(p.size(), 3);
    const int expected = p[2].toInt();
    ASSERT_GT(expected, 0);
    QWidget* input = m.view()->focusProxy();
    ASSERT_NE(input, nullptr);
    const QPoint at(p[0].toInt(), p[1].toInt() - 20);
    QTest::mouseClick(input, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitFor([&] { return !owner.got.empty(); }))
        << "no report of the click at " << at.x() << "," << at.y();
    ASSERT_EQ(owner.got.size(), 1u);
    const auto [message, w, l] = owner.got[0];
    EXPECT_EQ(message, msg::HScroll);
    const auto scroll = kv::platform::scrollOf(w, l);
    EXPECT_EQ(scroll.code, 8u);
    EXPECT_EQ(scroll.controlId, kPositionSlider);
    EXPECT_EQ(scroll.position, expected);

    // Without points (no recording) a click says nothing.
    owner.got.clear();
    m.setPointCount(0);
    eval(m,
         QStringLiteral("_markersArray[2].fire('click', {latlng: _markersArray[2].getLatLng()})"));
    QTest::qWait(100);
    EXPECT_TRUE(owner.got.empty());
}

// A click on the line between two pins seeks to the track point under it, not to a pin.
TEST_F(MapPageTest, ClickOnTheLineSeeksToTheNearestPoint) {
    kvtest::MessageRecorder owner;
    MapDlg& m = openWithTrack(owner);
    // Midway between the first two pins, where no pin stands.
    const QVariantList p =
        eval(m, QStringLiteral("(function() { var a = _markersArray[0].options.kvIndex,"
                               " b = _markersArray[1].options.kvIndex, k = Math.round((a + b) / 2);"
                               " var q = _drivePathCoordinates[k];"
                               " var c = _map.latLngToContainerPoint(L.latLng(q[0], q[1]));"
                               " return [c.x, c.y, k, b - a]; })()"))
            .toList();
    ASSERT_EQ(p.size(), 4);
    ASSERT_GT(p[3].toInt(), 4) << "the pins stand too close to click between them";
    QTest::mouseClick(m.view()->focusProxy(), Qt::LeftButton, {},
                      QPoint(p[0].toInt(), p[1].toInt()));
    ASSERT_TRUE(waitFor([&] { return !owner.got.empty(); })) << "the line's click was not told";
    const auto [message, w, l] = owner.got[0];
    EXPECT_EQ(message, msg::HScroll);
    EXPECT_NEAR(kv::platform::scrollOf(w, l).position, p[2].toInt(), 1);
}

// A trip's route of two recordings, 150 points each, the second going on where the first ends:
// the whole route is one line, the recording shown (the first) is drawn broader over it in
// another colour, and a click on the second's stretch names that stretch and the point under the
// click, while a click on the first's own stretch still seeks within it.
TEST_F(MapPageTest, TripRouteHighlightsTheRecordingShownAndOpensAnotherWhereClicked) {
    kvtest::MessageRecorder owner;
    MapDlg& m = openOffline();
    m.setOwner(&owner, kPositionSlider);
    m.setPointCount(150);
    std::vector<std::pair<int, int>> opened; // stretch, index
    m.setRouteHandler([&](int stretch, int index) { opened.emplace_back(stretch, index); });
    QString path = QStringLiteral("[");
    for (int i = 0; i < 300; ++i)
        path += QString::asprintf("%s[%f, %f, %d, \"\", %d]", i ? ", " : "", kLat + i * 0.00002,
                                  kLng + i * 0.00003, i % 150, i / 150);
    path += QLatin1Char(']');
    ASSERT_EQ(m.addDrivePath(path, QStringLiteral("[]"), 0), 1);
    ASSERT_EQ(m.moveTo(kLat, kLng), 1);
    const QVariantList layers = eval(m, QString::fromLatin1(kLayers)).toList();
    EXPECT_EQ(layers.value(0), 2);
    EXPECT_EQ(layers.value(2), 300) << "the route holds both recordings";
    const QVariantList own =
        eval(m, QStringLiteral("(function() { var l = _currentStretchPath.getLatLngs();"
                               " return [l.length, l[0].lat, l[l.length - 1].lat,"
                               " _currentStretchPath.options.color,"
                               " _currentStretchPath.options.weight]; })()"))
            .toList();
    ASSERT_EQ(own.size(), 5);
    EXPECT_EQ(own[0], 150);
    EXPECT_NEAR(own[1].toDouble(), kLat, 1e-6);
    EXPECT_NEAR(own[2].toDouble(), kLat + 149 * 0.00002, 1e-6);
    EXPECT_NE(own[3].toString(), layers.value(3).toString());
    EXPECT_GT(own[4].toInt(), layers.value(5).toInt());

    // A place on each stretch between its pins, where a user clicks the line itself.
    const auto clickBetweenPins = [&](int stretch) {
        const QVariantList p =
            eval(m, QStringLiteral("(function() { var ks = [];"
                                   " _markersArray.forEach(function(k) {"
                                   "   if (k.options.kvStretch === %1) ks.push(k); });"
                                   " var a = _drivePathCoordinates.findIndex(function(q) {"
                                   "   return q[4] === %1 && q[2] === ks[0].options.kvIndex; });"
                                   " var gap = ks[1].options.kvIndex - ks[0].options.kvIndex;"
                                   " var q = _drivePathCoordinates[a + Math.round(gap / 2)];"
                                   " var c = _map.latLngToContainerPoint(L.latLng(q[0], q[1]));"
                                   " return [c.x, c.y, q[2], gap]; })()")
                        .arg(stretch))
                .toList();
        EXPECT_EQ(p.size(), 4);
        EXPECT_GT(p.value(3).toInt(), 4) << "the pins stand too close to click between them";
        QTest::mouseClick(m.view()->focusProxy(), Qt::LeftButton, {},
                          QPoint(p.value(0).toInt(), p.value(1).toInt()));
        return p.value(2).toInt();
    };
    const int there = clickBetweenPins(1);
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); })) << "the other stretch's click not told";
    EXPECT_EQ(opened[0].first, 1);
    EXPECT_NEAR(opened[0].second, there, 1);
    EXPECT_TRUE(owner.got.empty()) << "no seek within the recording shown";

    const int here = clickBetweenPins(0);
    ASSERT_TRUE(waitFor([&] { return !owner.got.empty(); })) << "the own stretch's click not told";
    const auto [message, w, l] = owner.got[0];
    EXPECT_EQ(message, msg::HScroll);
    EXPECT_NEAR(kv::platform::scrollOf(w, l).position, here, 1);
    EXPECT_EQ(opened.size(), 1u);
}

// Pins stand at least 60 pixels apart at every zoom: few when zoomed out, more when zoomed in;
// the car is drawn above them.
TEST_F(MapPageTest, PinsAreThinnedToTheZoomAndTheCarIsAboveThem) {
    MapDlg& m = openOffline();
    const auto [path, markers] = track(450);
    ASSERT_EQ(m.addDrivePath(path, markers), 1);
    ASSERT_EQ(m.moveTo(kLat, kLng), 1);
    std::vector<int> counts;
    for (int zoom : {13, 14, 15}) { // the zooms the file holds
        const QVariantList r =
            eval(m,
                 QStringLiteral("(function() { _map.setZoom(%1, {animate: false});"
                                " var near = Infinity;"
                                " for (var i = 1; i < _markersArray.length; ++i)"
                                "   near = Math.min(near, _map.latLngToLayerPoint("
                                "     _markersArray[i].getLatLng()).distanceTo("
                                "     _map.latLngToLayerPoint(_markersArray[i - 1].getLatLng())));"
                                " return [_markersArray.length, near]; })()")
                     .arg(zoom))
                .toList();
        ASSERT_EQ(r.size(), 2);
        SCOPED_TRACE(zoom);
        counts.push_back(r[0].toInt());
        if (counts.back() > 1) {
            EXPECT_GE(r[1].toDouble(), 60.0);
        }
    }
    EXPECT_LT(counts[0], counts[1]);
    EXPECT_LT(counts[1], counts[2]);
    EXPECT_LE(counts[2], 450);
    EXPECT_TRUE(eval(m, QStringLiteral("(function() { var top = 0;"
                                       " _markersArray.forEach(function(k) {"
                                       "   top = Math.max(top, +k._icon.style.zIndex); });"
                                       " return +_currentPosMarker._icon.style.zIndex > top; })()"))
                    .toBool());
}

// A new track is fitted whole; the map follows the car until the user drags it, and the follow
// button brings following back.
TEST_F(MapPageTest, TrackIsFittedThenFollowedUntilTheUserPans) {
    MapDlg& m = openOffline();
    m.setNoticeTexts(
        {.noConnection = {}, .notCovered = {}, .follow = QStringLiteral("follow"), .noEngine = {}});
    ASSERT_TRUE(waitFor([&] { return eval(m, QStringLiteral("_host.followText")) == "follow"; }));
    const auto [path, markers] = track(450);
    ASSERT_EQ(m.addDrivePath(path, markers), 1);
    EXPECT_TRUE(
        eval(m, QStringLiteral("_map.getBounds().contains(_drivePath.getBounds())")).toBool());
    ASSERT_EQ(m.moveTo(kLat, kLng), 1);
    EXPECT_TRUE(
        eval(m, QStringLiteral("_map.getBounds().contains(_drivePath.getBounds())")).toBool())
        << "a car inside the fitted track moves no map";

    const char* centre = "[_map.getCenter().lat, _map.getCenter().lng]";
    eval(m, QStringLiteral("_map.fire('dragstart')"));
    const QVariantList before = eval(m, QString::fromLatin1(centre)).toList();
    ASSERT_EQ(m.moveTo(kLat + 0.04, kLng + 0.04), 1); // far off the track: not followed
    EXPECT_EQ(eval(m, QString::fromLatin1(centre)).toList(), before);
    EXPECT_EQ(
        eval(m, QStringLiteral("document.querySelector('.kv-follow').textContent")).toString(),
        QStringLiteral("follow"));

    eval(m, QStringLiteral("document.querySelector('.kv-follow').click()"));
    const QVariantList after = eval(m, QString::fromLatin1(centre)).toList();
    ASSERT_EQ(after.size(), 2);
    EXPECT_NEAR(after[0].toDouble(), kLat + 0.04, 1e-4);
    EXPECT_NEAR(after[1].toDouble(), kLng + 0.04, 1e-4);
    EXPECT_EQ(eval(m, QStringLiteral("document.querySelector('.kv-follow') === null")).toBool(),
              true);
}

// A suite of its own that reuses the fixture. The tiles are written anew for it, which works
// because the first suite's teardown sets the directory pointer back to null.
class MapPanelTest : public MapPageTest {};

// A display that cannot run the map engine: the panel says so in one line of the language's
// text, no page is made or loaded, and the host's calls do nothing (the map stays "not ready").
TEST_F(MapPanelTest, WithoutTheMapEngineThePanelSaysWhy) {
    const kv::skin::ResStorage* res = kvtest::builtSkin();
    ASSERT_NE(res, nullptr);
    kv::views::setMapEngineCheck([] { return QStringLiteral("no OpenGL here"); });
    QWidget master;
    master.resize(1000, 540);
    master.show();
    kv::views::MapBGDlg panel(&master);
    panel.init(res, 1033, TileSource{});
    panel.show();
    ASSERT_TRUE(waitFor([&] { return panel.map()->engineOff(); }));
    kv::views::setMapEngineCheck({});
    MapDlg* page = panel.map();
    EXPECT_TRUE(page->engineOff());
    EXPECT_EQ(page->view(), nullptr);
    EXPECT_EQ(page->engineOffText(), QString::fromStdU16String(kv::platform::loadWideString(
                                         kv::views::MapBGDlg::kNoEngineText, 1033)));
    EXPECT_FALSE(page->engineOffText().isEmpty());
    auto* line = page->findChild<QLabel*>();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->geometry(), page->rect());
    EXPECT_EQ(page->checkPage(), -1);
    EXPECT_EQ(page->runScript(QStringLiteral("javascript:ShowNotice(true);")), 1);
    EXPECT_EQ(page->addDrivePath(QStringLiteral("[]"), QStringLiteral("[]")), 0);
    page->moveTo(37.5, 127.0);
    panel.resize(panel.width() + 40, panel.height() + 20);
    EXPECT_EQ(line->geometry(), page->rect());
}

// Docked behind the main window until it slides in, the map starts no engine and draws nothing.
TEST_F(MapPanelTest, TuckedBehindTheWindowTheMapWaits) {
    const kv::skin::ResStorage* res = kvtest::builtSkin();
    ASSERT_NE(res, nullptr);
    QWidget master;
    master.resize(1000, 540);
    master.show();
    kv::views::MapBGDlg panel(&master);
    panel.init(res, 1033, TileSource{});
    panel.placeAt(0, 0, panel.width(), panel.height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.map()->onScreen());
    EXPECT_EQ(panel.map()->view(), nullptr);
    panel.slideIn();
    EXPECT_TRUE(waitFor([&] { return panel.map()->view() != nullptr; }));
    EXPECT_TRUE(panel.map()->onScreen());
}

TEST_F(MapPanelTest, PanelLayoutKeysAndClose) {
    const kv::skin::ResStorage* res = kvtest::builtSkin();
    ASSERT_NE(res, nullptr);
    kvtest::MessageRecorder view;
    QWidget master;
    master.resize(1000, 540);
    master.show();
    kv::views::MapBGDlg panel(&master);
    TileSource s;
    s.mbtilesPath = mbtiles();
    panel.init(res, 1033, s);
    panel.show();
    const kv::skin::SkinRect size = res->GetRect(kv::skin::ids::kMapPanel);
    ASSERT_EQ(panel.size(), QSize(size.width(), size.height()));
    // The skin keeps both rectangles in the same coordinates, so the panel's corner is passed
    // along to get the page's place inside the panel.
    const QRect page = res->GetRect(kv::skin::ids::kMapPage, size.left, size.top).toQRect();
    EXPECT_EQ(panel.map()->geometry(), page);

    // Larger: the page takes the growth, the close button keeps its distance from the right.
    const int closeFromRight = panel.width() - panel.closeButton()->mapTo(&panel, QPoint()).x();
    panel.resize(panel.width() + 100, panel.height() + 50);
    EXPECT_EQ(panel.map()->size(), page.size() + QSize(100, 50));
    EXPECT_EQ(panel.width() - panel.closeButton()->mapTo(&panel, QPoint()).x(), closeFromRight);
    // A rubber band below the least size stops at the skin size, its right edge kept.
    const QRect before = panel.frameGeometry();
    // Drags the left border to 50 pixels from the right edge, which is narrower than allowed. The
    // width has to stop at the minimum, and the height must not change.
    panel.rubberBandMove(kv::skin::hit::Left, QPoint(before.right() - 50, before.center().y()));
    panel.rubberBandRelease(kv::skin::hit::Left);
    EXPECT_EQ(panel.size(), QSize(panel.minimumPanelSize().width(), before.height()));
    EXPECT_EQ(panel.frameGeometry().right(), before.right());

    // A press alone does nothing: Return and Escape must not close the panel, as they would a
    // plain dialog, and Space acts only when it is released.
    for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        QTest::keyPress(&panel, Qt::Key(key));
        EXPECT_TRUE(panel.isVisible()) << key;
    }
    EXPECT_TRUE(view.got.empty());
    QTest::keyRelease(&panel, Qt::Key_Space);
    ASSERT_EQ(view.got.size(), 1u);
    EXPECT_EQ(std::get<0>(view.got[0]), msg::TogglePlay);
    // Keys typed into the page go the same way.
    ASSERT_TRUE(waitFor([&] { return panel.map()->pageReady(); }, 20000));
    QWidget* input = panel.map()->view()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::keyPress(input, Qt::Key_Escape);
    QTest::keyRelease(input, Qt::Key_Space);
    EXPECT_TRUE(panel.isVisible());
    // The Escape press adds nothing and the Space release adds one message, so the count goes from
    // one to two.
    EXPECT_EQ(view.got.size(), 2u);

    QTest::mouseClick(panel.closeButton(), Qt::LeftButton, {},
                      panel.closeButton()->rect().center());
    EXPECT_TRUE(waitFor([&] { return !panel.isVisible(); }));
}

} // namespace
