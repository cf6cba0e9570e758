// The map panel.
#include "views/mapbgdlg.h"

#include "platform/language.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/staticex.h"
#include "views/panelkeys.h"

#include <QKeyEvent>
#include <QWebEngineView>

#include <optional>

namespace kv::views {

namespace ids = skin::ids;
using skin::CStaticEx;

namespace {
constexpr unsigned kCloseTooltip = 198;
constexpr unsigned kBarStyle = skin::staticstyle::ThreeSlice | skin::basestyle::BackBuffer;
constexpr unsigned kEdgeStyle = skin::staticstyle::TileVertical;
} // namespace

MapBGDlg::MapBGDlg(QWidget* parent) : CSlideSon(parent) {
    // Qt then skips clearing the background before a paint, so the children have to cover the
    // panel: layoutControls spreads the bars, edges and map over its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MapBGDlg::~MapBGDlg() {
    // The map outlives this part of the panel (it is a child, deleted with the widget base):
    // it must no longer ask the panel whether it is tucked away.
    if (map_) map_->setCoveredQuery({});
}

// Makes the map child and gives it what the panel itself knows: place, key filter, covered query
// and translated texts. languageId_ must be set first, as the texts are loaded with it. Owner,
// point count, route handler and recording notice are left to the caller.
void MapBGDlg::makeMap(const TileSource& tiles, const QRect& where) {
    map_ = new MapDlg(this, tiles);
    map_->setGeometry(where);
    map_->setKeyFilter(this);
    // Docked behind the main window until it slides in, the map draws nothing.
    map_->setCoveredQuery([this] { return tucked(); });
    auto language = [&](unsigned number) {
        return QString::fromStdU16String(platform::loadWideString(number, languageId_));
    };
    map_->setNoticeTexts({.noConnection = language(kNoConnectionText),
                          .notCovered = language(kNotCoveredText),
                          .follow = language(kFollowText),
                          .noEngine = language(kNoEngineText)});
    map_->lower();
    map_->show();
}

void MapBGDlg::setTileSource(const TileSource& tiles) {
    if (!map_) return;
    // The page and its tile server belong to the source: a new one starts on the new source,
    // told what the old one was.
    const QRect where = map_->geometry();
    // What others have set on the old map is read before the delete. The texts are not among it,
    // since makeMap loads them again.
    platform::MessageTarget* owner = map_->owner();
    const int slider = map_->ownerSliderId();
    const int points = map_->pointCount();
    MapDlg::RouteHandler route = map_->routeHandler();
    const QString notice = map_->recordingNotice();
    delete map_;
    makeMap(tiles, where);
    map_->setOwner(owner, slider);
    map_->setPointCount(points);
    map_->setRouteHandler(std::move(route));
    map_->setRecordingNotice(notice);
}

void MapBGDlg::init(const skin::ResStorage* res, unsigned languageId, const TileSource& tiles) {
    const skin::SkinRect panel = res->GetRect(ids::kMapPanel);
    // The skin's size is both the starting size and the minimum that rubberBandRelease keeps.
    skinSize_ = QSize(panel.width(), panel.height());
    resize(skinSize_);
    auto rectOf = [&](skin::SkinId id) {
        return res->GetRect(id, panel.left, panel.top).toQRect();
    };

    languageId_ = languageId;
    makeMap(tiles, rectOf(ids::kMapPage));

    // label refers to the member pointer itself, so the loop below fills top_, left_, right_ and
    // bottom_ as it creates each control.
    struct Bar {
        CStaticEx*& label;
        int id;
        skin::SkinId component;
        unsigned style;
        unsigned edges;
    } bars[] = {
        {top_, kTopBar, ids::kMapTop, kBarStyle | skin::staticstyle::Caption,
         skin::edge::Left | skin::edge::Right | skin::edge::Top},
        {left_, kLeftEdge, ids::kMapLeft, kEdgeStyle, skin::edge::Left},
        {right_, kRightEdge, ids::kMapRight, kEdgeStyle, skin::edge::Right},
        {bottom_, kBottomBar, ids::kMapBottom, kBarStyle,
         skin::edge::Left | skin::edge::Right | skin::edge::Bottom},
    };
    for (Bar& b : bars) {
        b.label = new CStaticEx(this, b.style, b.id);
        b.label->SetImages(res->GetImages(b.component));
        b.label->setGeometry(rectOf(b.component));
        b.label->SetResizeTarget(this, b.edges);
        b.label->setNotifyWindow(this);
    }
    // The top bar says where the recording's track comes from.
    top_->SetTextStyle(80, 0xFFEC8D, 37);

    const QRect closeRect = rectOf(ids::kMapClose);
    // Kept as a distance so that the button follows the right edge: in a skin 400 wide with the
    // button at 370 it is 30, and at a width of 600 layoutControls moves the button to 570.
    closeFromRight_ = skinSize_.width() - closeRect.left();
    close_ = new skin::CButtonEx(top_, skin::buttonstyle::MaskShape | skin::basestyle::TrackHover,
                                 kCloseButton);
    close_->setNotifyWindow(this);
    close_->SetImages(res->GetImages(ids::kMapClose));
    // The button is a child of the top bar, so its panel coordinates are shifted by the bar's own
    // position.
    close_->setGeometry(closeRect.translated(-top_->pos()));
    close_->setToolTip(
        QString::fromStdU16String(platform::loadWideString(kCloseTooltip, languageId)));

    // The panel filters its own events too, so a key reaches handlePanelKey whether the focus is
    // on the panel or in the map page.
    installEventFilter(this);
    layoutControls();
}

void MapBGDlg::setTrackSourceText(const QString& text) {
    if (top_) top_->SetText(text);
}

CStaticEx* MapBGDlg::bar(int id) const {
    switch (id) {
    case kTopBar:
        return top_;
    case kLeftEdge:
        return left_;
    case kRightEdge:
        return right_;
    case kBottomBar:
        return bottom_;
    default:
        return nullptr;
    }
}

void MapBGDlg::layoutControls() {
    // A resize can arrive before init has made the parts; init calls this itself once they exist.
    if (!map_ || !top_ || !left_ || !right_ || !bottom_) return;
    const int W = width(), H = height();
    const int topH = top_->height(), bottomH = bottom_->height();
    const int leftW = left_->width(), rightW = right_->width();
    top_->setGeometry(0, 0, W, topH);
    close_->move(W - closeFromRight_, close_->y());
    left_->setGeometry(0, 0, leftW, H);
    right_->setGeometry(W - rightW, 0, rightW, H);
    bottom_->setGeometry(0, H - bottomH, W, bottomH);
    // With edges 8 wide, a top bar of 30 and a bottom bar of 20, a panel of 500 by 400 leaves the
    // map 484 by 350. A frame larger than the panel gives 0 instead of a negative size.
    map_->setGeometry(leftW, topH, std::max(0, W - leftW - rightW),
                      std::max(0, H - topH - bottomH));
    // The bars lie over the edges' ends; the page under everything.
    left_->raise();
    right_->raise();
    top_->raise();
    bottom_->raise();
    map_->lower();
}

void MapBGDlg::resizeEvent(QResizeEvent* event) {
    CSlideSon::resizeEvent(event);
    layoutControls();
}

platform::LResult MapBGDlg::onMessage(unsigned message, platform::WParam wParam, platform::LParam) {
    switch (message) {
    case platform::msg::Command:
        if (platform::commandOf(wParam).id == kCloseButton) hide();
        return 0;
    default:
        // Messages other than commands go to the label handling; a command from a control other
        // than the close button ends above without effect.
        onLabelMouse(message);
        return 0;
    }
}

void MapBGDlg::rubberBandRelease(int code) {
    const std::optional<QRect> band = band_.release();
    if (!band) return;
    clearPressInside();
    // right and bottom lie one past the last pixel, unlike QRect::right(), so the differences
    // below are the full width and height.
    int left = band->left(), top = band->top();
    int right = left + band->width(), bottom = top + band->height();
    // The skin size is the least the panel keeps; the edge opposite the dragged one stays.
    if (right - left < skinSize_.width()) {
        // With a minimum of 400, a left edge dragged to 700 against a right edge at 900 goes back
        // to 500; a right edge dragged to 700 with the left one at 500 goes out to 900.
        if (app::movesLeftEdge(code))
            left = right - skinSize_.width();
        else
            right = left + skinSize_.width();
    }
    if (bottom - top < skinSize_.height()) {
        if (app::movesTopEdge(code))
            top = bottom - skinSize_.height();
        else
            bottom = top + skinSize_.height();
    }
    placeTo(QPoint(left, top));
    resize(right - left, bottom - top);
    layoutControls();
}

// Key presses and releases are offered to handlePanelKey first; returning true stops those it
// takes from reaching the watched widget as well.
bool MapBGDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        if (handlePanelKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress,
                           master(), true))
            return true;
    return CSlideSon::eventFilter(watched, event);
}

} // namespace kv::views
