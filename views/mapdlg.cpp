// The map page's host.
#include "views/mapdlg.h"

#include "kv_version.h"
#include "platform/registry.h"
#include "skin/controls/basewnd.h"
#include "views/mapbridge.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QOpenGLContext>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

#include <unistd.h>

// The page's resources live in this static library.
static void initMapPageResources() {
    // The linker may drop a static library's resource initialiser unless something refers to it.
    // The macro declares a global function, so it has to be used outside any namespace.
    Q_INIT_RESOURCE(mappage);
}

namespace kv::views {

// Debug messages stay silent unless the category is enabled; warnings are shown by default.
Q_LOGGING_CATEGORY(mapLog, "kv.views.map", QtWarningMsg)

namespace {
// A stored but empty value counts as missing, so clearing a setting brings its fallback back.
QString preference(const char* name, const QString& fallback) {
    const auto value = platform::RegistryKey().readString(name);
    return value && !value->empty() ? QString::fromStdString(*value) : fallback;
}

// Whether the machine has a GPU the engine could draw on (a DRM render node).
bool hasRenderNode() {
    // Checks renderD128 to renderD135. A node this user may not read counts as absent, since the
    // engine could not draw on it either.
    for (int node = 128; node < 136; ++node)
        if (::access(QByteArray("/dev/dri/renderD" + QByteArray::number(node)).constData(), R_OK) ==
            0)
            return true;
    return false;
}

} // namespace

// An MBTiles path decides the mode: when it is not empty the map runs offline and the address
// template is not used for tiles.
TileSource TileSource::fromPreferences() {
    TileSource s;
    s.urlTemplate = preference("MapTileUrl", QString::fromLatin1(kDefaultTileUrl));
    s.attribution = preference("MapTileAttribution", QString::fromLatin1(kDefaultTileAttribution));
    s.mbtilesPath = preference("MapMBTiles", QString());
    return s;
}

// Must run before the application object is made: Qt reads the shared context attribute and the
// engine's environment at startup, and custom URL schemes have to be registered by then. Later
// calls return at once, so the scheme is registered a single time.
void prepareMapEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    // Chromium refuses to start as root while its sandbox is on. A value the user has set is left
    // alone.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without a GPU the engine's own GPU process would only rasterise and composite through
    // software OpenGL a second time: it composites in software instead. A user's own flags stay.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS") && !hasRenderNode())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(kTileScheme);
    // Host syntax gives the address a host but no port or user part, which lets requestStarted
    // check for the host "tiles".
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {
// Every program that links the map panel readies the engine before its application object.
const bool enginePrepared = [] {
    prepareMapEngine();
    return true;
}();
} // namespace

QByteArray mapUserAgent() {
    return QByteArrayLiteral("KorvaneViewer/" KV_VERSION_STRING);
}

// --- the page's side -----------------------------------------------------------------------

QString MapBridge::tileUrl() const {
    if (offline()) return QStringLiteral("%1://tiles/{z}/{x}/{y}").arg(QLatin1String(kTileScheme));
    return host_->tileSource().urlTemplate;
}

QString MapBridge::attribution() const {
    return offline() ? host_->attribution().toHtmlEscaped() : host_->attribution();
}

QString MapBridge::imageSources() const {
    // Policy sources are separated by spaces. When the template yields no valid origin nothing is
    // added, and the page is left with local pictures only.
    QString sources = QStringLiteral("qrc: %1:").arg(QLatin1String(kTileScheme));
    if (!offline()) {
        const TileOrigin origin(host_->tileSource().urlTemplate);
        if (origin.isValid()) sources += QLatin1Char(' ') + origin.policySource();
    }
    return sources;
}

TileOrigin::TileOrigin(const QString& urlTemplate) {
    QString address = urlTemplate;
    // Without "://" indexOf gives -1 and hostAt becomes 2, so the test for 3 or more below also
    // means that the separator was found.
    const qsizetype hostAt = address.indexOf(QLatin1String("://")) + 3;
    if (hostAt >= 3 && address.mid(hostAt).startsWith(QLatin1String("{s}."))) {
        anySubdomain = true;
        address.remove(hostAt, 4);
    }
    // Braces would fail the strict parse, so each placeholder becomes a plain 0. A "{s}" left
    // anywhere but the front of the host is treated the same way and does not stand for a
    // subdomain.
    for (const char* field : {"{z}", "{x}", "{y}", "{r}", "{s}"})
        address.replace(QLatin1String(field), QStringLiteral("0"));
    const QUrl url(address, QUrl::StrictMode);
    const QString name = url.host();
    // Letters, digits, dots and dashes only: the name goes into the page's policy as it is.
    const bool plain = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ||
               c == QLatin1Char('-');
    });
    if (!url.isValid() || !plain ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    scheme = url.scheme();
    host = name;
    // This is -1 when the template names no port; matches() then expects an address without one,
    // and policySource() leaves it out.
    port = url.port();
}

bool TileOrigin::matches(const QUrl& url) const {
    if (!isValid() || url.scheme() != scheme || url.port() != port) return false;
    const QString name = url.host();
    // The leading dot keeps whole labels apart: for tile.example, a.tile.example matches, while
    // mytile.example and the bare tile.example do not.
    return anySubdomain ? name.endsWith(QLatin1Char('.') + host) : name == host;
}

QString TileOrigin::policySource() const {
    return scheme + QStringLiteral("://") + (anySubdomain ? QStringLiteral("*.") : QString()) +
           host + (port >= 0 ? QLatin1Char(':') + QString::number(port) : QString());
}

QVariantList MapBridge::bounds() const {
    const MBTilesInfo& info = host_->offlineInfo();
    if (!offline() || !info.hasBounds()) return {};
    return {info.south, info.west, info.north, info.east};
}

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // The whole address is compared, so even the same page with another query or fragment is
    // refused, in the main frame and in subframes alike.
    const bool ours = url == QUrl(QString::fromLatin1(kMapPageUrl));
    if (!ours) qCDebug(mapLog) << "navigation refused:" << url.toString() << isMainFrame;
    return ours;
}

void MapWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                          int line, const QString& source) {
    qCDebug(mapLog) << source << line << message;
}

// --- offline tiles ---------------------------------------------------------------------------

void MBTilesHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    // Another method, another host or a tile the file does not hold all end as an empty optional,
    // and the page gets a plain "not found".
    const std::optional<MBTilesFile::Tile> tile =
        job->requestMethod() == "GET" && url.host() == QLatin1String("tiles")
            ? file_.tile(url.path())
            : std::nullopt;
    if (!tile) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the reply after this method has returned, so the buffer belongs to the job
    // and is deleted with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(tile->data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(tile->mime, buffer);
}

void TileRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // The observer is told of each request before it is decided on, so it also sees those that are
    // blocked.
    if (observer) observer(info.requestUrl());
    const QString scheme = info.requestUrl().scheme();
    // Other schemes, such as the page's resources and the offline tiles, pass untouched. With an
    // offline map the origin is built from an empty template and matches nothing, so every http or
    // https request is blocked below.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    if (!origin_.matches(info.requestUrl())) {
        qCDebug(mapLog) << "request blocked:" << info.requestUrl().toString();
        info.block(true);
        return;
    }
    info.setHttpHeader("User-Agent", userAgent_);
}

// --- the host ------------------------------------------------------------------------------

namespace {
// A static inside the function exists from its first use, whatever the order in which other files
// initialise their globals.
std::function<QString()>& engineCheck() {
    static std::function<QString()> check;
    return check;
}
} // namespace

void setMapEngineCheck(std::function<QString()> check) {
    engineCheck() = std::move(check);
}

QString mapEngineProblem() {
    // A check that has been set is asked on each call. The built-in probe below runs once and its
    // answer holds for the rest of the process; it needs the application object.
    if (engineCheck()) return engineCheck()();
    static const QString problem = [] {
        // Off screen the engine draws into memory, without the display's OpenGL.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) return QString();
        QOpenGLContext context;
        return context.create() ? QString()
                                : QStringLiteral("this display offers no OpenGL, which it needs");
    }();
    return problem;
}

// Sets up only the parts that need no engine; profile, view and page wait for startEngine. The
// tile file is opened here, so its attribution and bounds are known early.
MapDlg::MapDlg(QWidget* parent, const TileSource& source) : QWidget(parent), source_(source) {
    initMapPageResources();
    bridge_ = new MapBridge(this, this); // notices change before the page is there to show them
    if (!source_.mbtilesPath.isEmpty()) {
        tiles_ = std::make_unique<MBTilesHandler>(source_.mbtilesPath);
        offlineInfo_ = readMBTilesInfo(source_.mbtilesPath);
    }
}

void MapDlg::startEngine() {
    if (engineStarted_) return;
    // Set before the check, so a display without OpenGL is not tried again. page_ then stays null:
    // reload and updateShown return at once, and runScript answers 1 because the page never
    // becomes ready.
    engineStarted_ = true;
    if (const QString problem = mapEngineProblem(); !problem.isEmpty()) {
        qCWarning(mapLog) << "the map is off:" << problem;
        engineOff_ = new QLabel(noticeTexts_.noEngine.isEmpty()
                                    ? QStringLiteral("The map is off: %1.").arg(problem)
                                    : noticeTexts_.noEngine,
                                this);
        engineOff_->setAlignment(Qt::AlignCenter);
        engineOff_->setWordWrap(true);
        // Light on the panel's dark ground, where the map would be.
        QPalette colours = engineOff_->palette();
        colours.setColor(QPalette::Window, QColor(32, 34, 40));
        colours.setColor(QPalette::WindowText, QColor(220, 224, 230));
        engineOff_->setPalette(colours);
        engineOff_->setAutoFillBackground(true);
        engineOff_->setGeometry(rect());
        engineOff_->show();
        return;
    }
    // A profile of its own, kept in memory: the tile handler and header reach no other page.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpUserAgent(QString::fromLatin1(mapUserAgent()));
    interceptor_ = std::make_unique<TileRequestInterceptor>(
        mapUserAgent(),
        TileOrigin(source_.mbtilesPath.isEmpty() ? source_.urlTemplate : QString()));
    // Hands over an observer that was set before the interceptor existed.
    interceptor_->observer = std::move(requestObserver_);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    if (tiles_) profile_->installUrlSchemeHandler(kTileScheme, tiles_.get());

    view_ = new QWebEngineView(this);
    // The view owns the page and the page owns its channel, so deleting the view takes down all
    // three.
    page_ = new MapWebPage(profile_, view_);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    auto* channel = new QWebChannel(page_);
    // The page finds the bridge under the name "host"; its properties, signal and slots are the
    // whole interface between the two sides.
    channel->registerObject(QStringLiteral("host"), bridge_);
    page_->setWebChannel(channel);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    view_->setGeometry(rect());
    view_->show();

    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        loading_ = true;
        pageReady_ = false;
        mapUp_ = false;
        // A new page knows nothing yet, and is sent its track again by the view.
        sentPlace_.reset();
        // -1 means the page's notice state is unknown, so the next request is sent whether it
        // shows or hides.
        sentNotice_ = -1;
        heldScripts_.clear();
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        loading_ = false;
        // A load can also finish on another address, so success alone does not make the page
        // ready.
        pageReady_ = ok && page_->url() == QUrl(QString::fromLatin1(kMapPageUrl));
        // The engine's inner widget takes the keys, not the view. Installing the same filter again
        // after a later load does not call it twice.
        if (QWidget* input = view_->focusProxy(); input && keyFilter_)
            input->installEventFilter(keyFilter_);
    });
    // Comes last, so the load's signals find their handlers connected and the scheme handler and
    // interceptor in place.
    reload();
}

MapDlg::~MapDlg() {
    // The page goes before the profile, handler and interceptor it uses.
    delete view_;
    view_ = nullptr;
    page_ = nullptr;
    // tiles_ is destroyed as a member, before the QWidget base deletes the profile, so the profile
    // must let go of the handler first.
    if (tiles_ && profile_) profile_->removeUrlSchemeHandler(tiles_.get());
}

void MapDlg::setRequestObserver(std::function<void(const QUrl&)> observer) {
    if (interceptor_)
        interceptor_->observer = std::move(observer);
    else
        requestObserver_ = std::move(observer);
}

QString MapDlg::engineOffText() const {
    return engineOff_ ? engineOff_->text() : QString();
}

QString MapDlg::attribution() const {
    return tiles_ ? tiles_->file().texts().attribution : source_.attribution;
}

void MapDlg::reload() {
    if (!page_) return;
    // A frozen page is made active first, as it could not run its load while frozen.
    if (page_->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    // Set here as well as in loadStarted, which may come later: a checkPage in between must not
    // start a second load.
    loading_ = true;
    pageReady_ = false;
    mapUp_ = false;
    page_->load(QUrl(QString::fromLatin1(kMapPageUrl)));
}

void MapDlg::resizeEvent(QResizeEvent*) {
    if (view_) view_->setGeometry(rect());
    if (engineOff_) engineOff_->setGeometry(rect());
}

void MapDlg::showEvent(QShowEvent*) {
    // The engine starts when the map is first seen, not with the program.
    if (!engineStarted_) startWhenSeen();
    // The top-level window's moves and minimising decide too; it may change with the parent.
    if (QWidget* top = window(); top != watchedWindow_) {
        // When the panel has moved to another top-level window, the filter leaves the old one, so
        // its moves no longer drive this map.
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    updateShown();
}

void MapDlg::hideEvent(QHideEvent*) {
    updateShown();
}

bool MapDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Until the engine runs, each of these events is another chance to start it, for
            // example when the window is restored or moved back onto a screen.
            if (!engineStarted_)
                startWhenSeen();
            else
                updateShown();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MapDlg::startWhenSeen() {
    // After the events already queued: a panel shown and hidden again while the window is made
    // (a closed panel docks behind it first) never starts it, and the first window does not
    // wait for it.
    if (startPending_) return;
    startPending_ = true;
    // One timer serves all the requests made before it fires. If the map is out of sight by then
    // nothing starts, and a later show or window event asks again. With this as context, a deleted
    // map cancels the call.
    QTimer::singleShot(0, this, [this] {
        startPending_ = false;
        if (!onScreen()) return;
        startEngine();
        updateShown();
    });
}

bool MapDlg::onScreen() const {
    if (!isVisible() || width() <= 0 || height() <= 0) return false;
    if (coveredQuery_ && coveredQuery_()) return false;
    const QWidget* top = window();
    if (top->isMinimized()) return false;
    // Touching a screen is enough. On a single screen 1920 wide, a map 400 wide at x 1900 is shown
    // and one at x 2000 is not.
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Off screen platforms report a screen too; none at all is taken as shown.
    return screens.isEmpty() || std::any_of(screens.begin(), screens.end(), [&](QScreen* s) {
               return s->geometry().intersects(area);
           });
}

// Moves the page between shown and hidden. While shown_ is false the send methods hold their work;
// becoming shown again delivers it.
void MapDlg::updateShown() {
    if (!page_) return;
    using State = QWebEnginePage::LifecycleState;
    if (!onScreen()) {
        // Hidden, the engine draws nothing; frozen, the page runs no timers either. Applied
        // each time: the view shows its page again whenever it is shown itself.
        shown_ = false;
        if (page_->isVisible()) page_->setVisible(false);
        // A page can be frozen only once it is invisible, hence the order. One that is still
        // loading stays active so that it can finish.
        if (pageReady_ && page_->lifecycleState() == State::Active)
            page_->setLifecycleState(State::Frozen);
        return;
    }
    if (shown_) return;
    shown_ = true;
    if (page_->lifecycleState() != State::Active) page_->setLifecycleState(State::Active);
    page_->setVisible(true);
    if (!pageReady_) return;
    // Scripts go first, so a held track is there before the marker moves. shown_ is already true,
    // so sendMove and sendNotice below send instead of holding again.
    for (const QString& code : std::exchange(heldScripts_, {}))
        send(code);
    if (const std::optional<Place> place = std::exchange(heldPlace_, std::nullopt))
        sendMove(place->latitude, place->longitude);
    // A held move clears a held notice, so one that is still here was asked for after the move and
    // must follow it. The values are -1 for none, 0 for hide and 1 for show.
    if (const int notice = std::exchange(heldNotice_, -1); notice >= 0) sendNotice(notice == 1);
}

void MapDlg::send(const QString& code) {
    ++scriptsSent_;
    page_->runJavaScript(code);
}

void MapDlg::sendNotice(bool show) {
    if (!shown_) {
        // Only the latest request is kept, unlike scripts, which queue in full.
        heldNotice_ = show ? 1 : 0;
        return;
    }
    // The page's own reasons (failing tiles, a place beyond the offline map) it shows itself.
    if (sentNotice_ == int(show)) return;
    sentNotice_ = int(show);
    send(show ? QStringLiteral("ShowNotice(true);") : QStringLiteral("ShowNotice(false);"));
}

void MapDlg::sendMove(double latitude, double longitude) {
    if (!shown_) {
        // Each new place replaces the held one, so a map that comes back into view jumps straight
        // to the latest position.
        heldPlace_ = Place{latitude, longitude};
        heldNotice_ = -1; // the move lifts the notice
        return;
    }
    // The same place with the notice already lifted changes nothing on the page.
    const Place place{latitude, longitude};
    // After a notice was shown even the same place is sent again, because MoveTo is also what
    // lifts the notice.
    if (sentPlace_ == place && sentNotice_ == 0) return;
    sentPlace_ = place;
    sentNotice_ = 0;
    // asprintf formats in the C locale, so the script gets a decimal point under any user locale:
    // MoveTo(37.566500, 126.978000). Six decimals are about 0.1 m of latitude.
    send(QString::asprintf("MoveTo(%f, %f);", latitude, longitude));
}

// An offline map needs no network and counts as connected. Otherwise only a definite
// "disconnected" counts as offline; when the system cannot tell, the map is tried.
bool MapDlg::connected() const {
    if (!source_.mbtilesPath.isEmpty()) return true;
    if (connectionQuery_) return connectionQuery_();
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) return true;
    return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

// Returns 0 when the script was sent or held and 1 when the page is not ready, in which case it is
// dropped. moveTo and addDrivePath use 1 for success instead.
int MapDlg::runScript(const QString& text) {
    if (!pageReady_) return 1;
    QString code = text;
    // "javascript:" is 11 characters long; runJavaScript takes the bare code.
    if (code.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)) code.remove(0, 11);
    // The notice is told only when it changes: the view asks for it on every display tick.
    if (code == QLatin1String("ShowNotice(true);") || code == QLatin1String("ShowNotice(false);")) {
        sendNotice(code == QLatin1String("ShowNotice(true);"));
        return 0;
    }
    if (shown_)
        send(code);
    else
        heldScripts_ << code;
    return 0;
}

void MapDlg::setRecordingNotice(const QString& text) {
    recordingNotice_ = text;
    emit bridge_->noticeChanged();
}

void MapDlg::setNoticeTexts(const MapNoticeTexts& texts) {
    noticeTexts_ = texts;
    if (engineOff_ && !texts.noEngine.isEmpty()) engineOff_->setText(texts.noEngine);
    emit bridge_->noticeChanged();
}

// Called on each check, move and track, so the signal goes out only when the text really changes.
// An empty text means connected.
bool MapDlg::noteConnection() {
    const bool up = connected();
    const QString text = up ? QString() : noticeTexts_.noConnection;
    if (text != connectionNotice_) {
        connectionNotice_ = text;
        emit bridge_->noticeChanged();
    }
    return up;
}

// Answers 1 once the map is up and -1 until then. Calling it repeatedly is also the retry: a
// failed load leaves loading_ false, so the next call loads again.
int MapDlg::checkPage() {
    if (!noteConnection()) {
        runScript(QStringLiteral("javascript:ShowNotice(true);"));
        return -1;
    }
    if (mapUp_) return 1;
    // A page still loading is left to finish; reloading it would only start it over.
    if (!loading_) reload();
    return -1;
}

int MapDlg::moveTo(double latitude, double longitude) {
    if (!noteConnection()) {
        runScript(QStringLiteral("javascript:ShowNotice(true);"));
        return 0;
    }
    // The result tells of the connection alone: before the page is ready the place is neither sent
    // nor held, and 1 is still returned.
    if (pageReady_) sendMove(latitude, longitude);
    return 1;
}

int MapDlg::addDrivePath(const QString& path, const QString& markers, int currentStretch) {
    if (!noteConnection()) {
        runScript(QStringLiteral("javascript:ShowNotice(true);"));
        qCDebug(mapLog, "AddDrivePath not connected");
        return 0;
    }
    // path and markers go into the call as they are, so they must already be valid script
    // expressions. The three-argument arg() fills all places in one pass, so a "%2" inside path
    // would not be replaced.
    const int failed = runScript(QStringLiteral("javascript:AddDrivePath(%1, %2, %3);")
                                     .arg(path, markers, QString::number(currentStretch)));
    qCDebug(mapLog, failed ? "AddDrivePath connected False" : "AddDrivePath connected True");
    return failed ? 0 : 1;
}

int MapDlg::showNotice(bool show) {
    return runScript(show ? QStringLiteral("javascript:ShowNotice(true);")
                          : QStringLiteral("javascript:ShowNotice(false);"));
}

void MapDlg::onMarkerClicked(const QString& index) {
    bool ok = false;
    const int point = index.toInt(&ok);
    // Text that is not a number, a negative index, a missing owner or a recording without points
    // makes the click do nothing.
    if (!ok || point < 0 || !owner_ || pointCount_ <= 0) return;
    // The click is reported as the end of a drag on the position slider, so the owner handles it
    // like a slider released at that point.
    platform::sendScroll(
        owner_,
        {.code = skin::scrollcode::EndScroll, .controlId = positionSliderId_, .position = point});
}

void MapDlg::onRouteClicked(int stretch, int index) {
    // Stretch and index both count from 0; only negative values are refused here.
    if (stretch < 0 || index < 0 || pointCount_ <= 0 || !routeHandler_) return;
    routeHandler_(stretch, index);
}

} // namespace kv::views
