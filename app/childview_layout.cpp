// The main view's layout: its skinned controls made from the skin description, their
// placement on every size change, and the rubber-band resize of the borderless frame.
#include "app/childview.h"

#include "app/display.h"
#include "player/player.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"

namespace kv::app {

namespace ids = skin::ids;
using skin::CButtonEx;
using skin::CSliderCtrlEx;
using skin::CStaticEx;

namespace {
QRect toRect(const skin::SkinRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

struct ButtonEntry {
    int id;
    skin::SkinId component;
    unsigned tooltip;
};
// The transport and panel buttons of the bottom bar, in creation order.
constexpr ButtonEntry kBottomButtons[] = {
    {ctl::Previous, ids::kPreviousButton, 181}, {ctl::Play, ids::kPlayButton, 183},
    {ctl::Pause, ids::kPauseButton, 182},       {ctl::Stop, ids::kStopButton, 184},
    {ctl::Step, ids::kStepButton, 185},         {ctl::Next, ids::kNextButton, 186},
    {ctl::Capture, ids::kCaptureButton, 187},   {ctl::Defog, ids::kDefogButton, 189},
    {ctl::Map, ids::kMapButton, 188},           {ctl::Sensor, ids::kSensorButton, 190},
    {ctl::Playlist, ids::kPlaylistButton, 197},
};
constexpr ButtonEntry kTopButtons[] = {
    {ctl::Close, ids::kCloseButton, 193},
    {ctl::Minimise, ids::kMinimiseButton, 192},
    {ctl::Settings, ids::kSettingsButton, 191},
    {ctl::Password, ids::kPasswordButton, 217},
};
constexpr unsigned kButtonStyle = skin::buttonstyle::MaskShape | skin::basestyle::TrackHover;
} // namespace

void CChildView::createControls() {
    const skin::SkinRect main = res_->GetRect(ids::kMainWindow);
    const int w = main.width() > 0 ? main.width() : 975;
    const int h = main.height() > 0 ? main.height() : 490;
    minWidth_ = w;
    minHeight_ = h;
    const int x = w < screenWidth ? (screenWidth - w) / 2 : 0;
    const int y = h < screenHeight ? (screenHeight - h) / 2 : 0;
    frame_->setGeometry(x, y, w, h);
    resize(w, h);

    frontSkinRect_ = toRect(res_->GetRect(ids::kFrontVideo, main.left, main.top));
    rearSkinRect_ = toRect(res_->GetRect(ids::kRearVideo, main.left, main.top));
    video_[0].setGeometry(frontSkinRect_);
    video_[1].setGeometry(rearSkinRect_);

    // Each control sits at its component relative to its parent's component.
    auto place = [&](QWidget* control, skin::SkinId component, skin::SkinId parentComponent) {
        const skin::SkinRect parent = res_->GetRect(parentComponent);
        const QRect r = toRect(res_->GetRect(component, parent.left, parent.top));
        skinRects_[control] = r;
        control->setGeometry(r);
        control->show();
    };
    auto makeStatic = [&](QWidget* parent, int id, skin::SkinId component,
                          skin::SkinId parentComponent, unsigned style) {
        auto* s = new CStaticEx(parent, style, id);
        s->SetNotifyWindow(this);
        s->SetImages(res_->GetImages(component));
        place(s, component, parentComponent);
        return s;
    };
    auto makeButton = [&](QWidget* parent, const ButtonEntry& button,
                          skin::SkinId parentComponent) {
        const unsigned style =
            button.id == ctl::Step ? kButtonStyle | skin::buttonstyle::AutoRepeat : kButtonStyle;
        auto* b = new CButtonEx(parent, style, button.id);
        b->SetNotifyWindow(this);
        b->SetImages(res_->GetImages(button.component));
        place(b, button.component, parentComponent);
        b->setToolTip(text(button.tooltip));
        buttons_[button.id] = b;
        return b;
    };
    auto makeSlider = [&](QWidget* parent, int id, skin::SkinId component,
                          skin::SkinId parentComponent, int max, int pos) {
        auto* s = new CSliderCtrlEx(
            parent, skin::basestyle::BackBuffer | skin::basestyle::AskBackground, id);
        s->SetNotifyWindow(this);
        s->SetImages(res_->GetImages(component));
        s->SetRange(max);
        s->SetPos(pos);
        place(s, component, parentComponent);
        return s;
    };

    using namespace skin::staticstyle;
    const unsigned backBuffer = skin::basestyle::BackBuffer;
    title_ = makeStatic(this, ctl::TitleStrip, ids::kTitleStrip, ids::kMainWindow,
                        ThreeSlice | backBuffer);
    title_->SetResizeTarget(frame_, skin::edge::Left | skin::edge::Right | skin::edge::Top);
    for (const ButtonEntry& button : kTopButtons)
        makeButton(title_, button, ids::kTitleStrip);
    buttons_[ctl::Password]->setVisible(passwordRequired_ != 0);

    leftEdge_ = makeStatic(this, ctl::LeftEdge, ids::kLeftEdge, ids::kMainWindow, TileVertical);
    leftEdge_->SetResizeTarget(frame_, skin::edge::Left);
    separator_ = makeStatic(this, ctl::Separator, ids::kSeparator, ids::kMainWindow, TileVertical);
    // No edge: the whole separator moves the window.
    separator_->SetResizeTarget(frame_, MovesTarget);
    rightEdge_ = makeStatic(this, ctl::RightEdge, ids::kRightEdge, ids::kMainWindow, TileVertical);
    rightEdge_->SetResizeTarget(frame_, skin::edge::Right);
    bottomBar_ = makeStatic(this, ctl::BottomBar, ids::kBottomBar, ids::kMainWindow,
                            ThreeSlice | backBuffer);
    bottomBar_->SetResizeTarget(frame_, skin::edge::Left | skin::edge::Right | skin::edge::Bottom);

    for (const ButtonEntry& button : kBottomButtons)
        makeButton(bottomBar_, button, ids::kBottomBar);
    buttons_[ctl::Pause]->hide();

    sliderPanel_ =
        makeStatic(bottomBar_, ctl::BottomBar, ids::kSliderPanel, ids::kBottomBar, backBuffer);
    volumeSlider_ =
        makeSlider(sliderPanel_, ctl::Volume, ids::kVolumeSlider, ids::kSliderPanel, 128, 50);
    speedSlider_ = makeSlider(sliderPanel_, ctl::Speed, ids::kSpeedSlider, ids::kSliderPanel, 6, 3);
    positionSlider_ =
        makeSlider(bottomBar_, ctl::Position, ids::kPositionSlider, ids::kBottomBar, 100, 0);

    speedValue_ =
        makeStatic(bottomBar_, ctl::SpeedValue, ids::kSpeedValue, ids::kBottomBar, Caption);
    speedValue_->SetTextStyle(190, 0xFFEC8D, 36);
    unitKmh_ = makeStatic(bottomBar_, ctl::UnitKmh, ids::kUnitKmh, ids::kBottomBar, 0);
    unitMph_ = makeStatic(bottomBar_, ctl::UnitMph, ids::kUnitMph, ids::kBottomBar, 0);
    speedRate_ = makeStatic(bottomBar_, ctl::SpeedRate, ids::kSpeedRate, ids::kBottomBar, Caption);
    speedRate_->SetTextStyle(80, 0xFFEC8D, 37);
    speedRate_->SetText(QStringLiteral("1x"));

    for (QWidget* label : {static_cast<QWidget*>(title_), static_cast<QWidget*>(leftEdge_),
                           static_cast<QWidget*>(rightEdge_), static_cast<QWidget*>(bottomBar_)})
        label->installEventFilter(this);

    // Video windows below the skin's edges and strips.
    for (auto& v : video_)
        v.lower();

    applySpeedUnit(speedUnit_);
    relayout();
}

void CChildView::applySpeedUnit(int unit) {
    speedUnit_ = unit;
    if (unitMph_) unitMph_->setVisible(unit == 1);
    if (unitKmh_) unitKmh_->setVisible(unit != 1);
    control_->setSpeedUnit(unit);
}

void CChildView::relayout() {
    if (!bottomBar_ || !title_ || !leftEdge_ || !rightEdge_ || frame_->isMaximized()) return;
    const int W = width(), H = height();
    const int lw = skinRects_[leftEdge_].width();
    const int rw = skinRects_[rightEdge_].width();
    const int sw = skinRects_[separator_].width();
    const int barH = skinRects_[bottomBar_].height();
    const int fx = frontSkinRect_.left(), fy = frontSkinRect_.top();
    const int vh = H - barH - fy;

    bottomBar_->setGeometry(0, H - barH, W, barH);

    MovieWndDlg& front = video_[0];
    MovieWndDlg& rear = video_[1];
    if (channelCount_ == 2) {
        const int half = (W - lw - rw - sw) / 2;
        front.setGeometry(fx, fy, half, vh);
        separator_->setGeometry(lw + half, 0, sw, H);
        separator_->show();
        rear.setGeometry(lw + half + sw, fy, half, vh);
        rear.setEnabled(true);
    } else {
        const int aw = W - lw - rw;
        if (!keepAspect_) {
            front.setGeometry(lw, fy, aw, vh);
        } else {
            const int w16 = int(vh * 1.7777778);
            if (aw < w16) {
                const int h = int(aw / 1.7777778);
                front.setGeometry(lw, fy + (vh - h) / 2, aw, h);
            } else {
                front.setGeometry(lw + (aw - w16) / 2, fy, w16, vh);
            }
        }
        // The disabled rear window fills the video area behind the front picture, so the bars
        // beside a kept aspect are black.
        rear.setGeometry(fx, fy, aw, vh);
        rear.show();
        rear.setEnabled(false);
        rear.stackUnder(&front);
        separator_->hide();
    }

    // The bottom group stays centred; the position slider stretches.
    const int shift = (W - minWidth_) / 2;
    for (QWidget* w : bottomBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto it = skinRects_.find(w);
        if (it == skinRects_.end()) continue;
        QRect r = it->second;
        if (w == positionSlider_)
            r.setWidth(r.width() + W - minWidth_);
        else if (w == buttons_[ctl::Playlist])
            r.moveLeft((W - r.width()) / 2);
        else if (w == buttons_[ctl::Pause])
            r = skinRects_[buttons_[ctl::Play]].translated(shift, 0);
        else
            r.translate(shift, 0);
        w->setGeometry(r);
    }

    title_->setGeometry(0, 0, W, skinRects_[title_].height());
    leftEdge_->setGeometry(0, 0, lw, H);
    rightEdge_->setGeometry(W - rw, 0, rw, H);
    for (const ButtonEntry& button : kTopButtons) {
        CButtonEx* b = buttons_[button.id];
        b->setGeometry(skinRects_[b].translated(W - minWidth_, 0));
    }

    if (enlargedView_ != -1) {
        MovieWndDlg& big = video_[enlargedView_];
        big.setGeometry(0, 0, W, H);
        big.raise();
        video_[1 - enlargedView_].hide();
    }
}

// --- rubber-band resize --------------------------------------------------------------------------

void CChildView::rubberBandMove(int code, QPoint cursor) {
    band_.move(frame_->geometry(), code, cursor);
}

void CChildView::rubberBandRelease(int code) {
    const std::optional<QRect> band = band_.release();
    if (!band) return;
    int left = band->left(), top = band->top(), right = left + band->width(),
        bottom = top + band->height();
    if (right - left < minWidth_) {
        if (movesRightEdge(code))
            right = left + minWidth_;
        else
            left = right - minWidth_;
    }
    if (bottom - top < minHeight_) {
        if (movesBottomEdge(code))
            bottom = top + minHeight_;
        else
            top = bottom - minHeight_;
    }
    // Even video sizes: both windows get the same even width, the picture an even height.
    const int lw = skinRects_[leftEdge_].width(), rw = skinRects_[rightEdge_].width();
    const int sw = skinRects_[separator_].width(), barH = skinRects_[bottomBar_].height();
    int g = (right - left) - lw - rw - sw;
    if (g % 2) {
        right += 1;
        g += 1;
    }
    if ((g / 2) % 2) right += 2;
    if (((bottom - top) - barH - frontSkinRect_.top()) % 2) bottom += 1;
    const QRect target(left, top, right - left, bottom - top);
    frame_->setGeometry(target);
    resize(target.size());
    relayout();
}

} // namespace kv::app
