// The main view's layout: its skinned controls made from the skin description, their
// placement on every size change, and the rubber-band resize of the borderless frame.
#include "app/childview.h"
#include "app/childview_state.h"

#include "app/display.h"
#include "app/playlistdlg.h"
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

// One button of a table: its id, under which ViewState::buttons keeps it, its skin component, and
// the number of its tooltip in the view's texts.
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
// The buttons on the title strip. relayout walks this same table to keep them at the right end, so
// an entry added here is placed there too.
constexpr ButtonEntry kTopButtons[] = {
    {ctl::Close, ids::kCloseButton, 193},
    {ctl::Minimise, ids::kMinimiseButton, 192},
    {ctl::Settings, ids::kSettingsButton, 191},
    {ctl::Password, ids::kPasswordButton, 217},
};
constexpr unsigned kButtonStyle = skin::buttonstyle::MaskShape | skin::basestyle::TrackHover;

// Makes the view's skinned controls, each at its component relative to its parent's component
// and reporting to the view.
struct ControlMaker {
    ViewState& d;
    CChildView& view;

    // Places a control inside its parent and shows it. A control that should start hidden must
    // therefore be hidden after it is made, as createControls does with Pause.
    void place(QWidget* control, skin::SkinId component, skin::SkinId parentComponent) {
        const skin::SkinRect parent = d.res->GetRect(parentComponent);
        const QRect r = toRect(d.res->GetRect(component, parent.left, parent.top));
        // The rectangle is kept as the skin gives it and never overwritten with a shifted one.
        // relayout starts from it each time, so repeated size changes do not add up.
        d.skinRects[control] = r;
        control->setGeometry(r);
        control->show();
    }
    CStaticEx* label(QWidget* parent, int id, skin::SkinId component, skin::SkinId parentComponent,
                     unsigned style) {
        auto* s = new CStaticEx(parent, style, id);
        s->setNotifyWindow(&view);
        s->SetImages(d.res->GetImages(component));
        place(s, component, parentComponent);
        return s;
    }
    CButtonEx* button(QWidget* parent, const ButtonEntry& entry, skin::SkinId parentComponent) {
        const unsigned style =
            entry.id == ctl::Step ? kButtonStyle | skin::buttonstyle::AutoRepeat : kButtonStyle;
        auto* b = new CButtonEx(parent, style, entry.id);
        b->setNotifyWindow(&view);
        b->SetImages(d.res->GetImages(entry.component));
        place(b, entry.component, parentComponent);
        b->setToolTip(view.text(entry.tooltip));
        // relayout finds Play, Pause, Playlist and the top buttons through this id, so two buttons
        // must not share one.
        d.buttons[entry.id] = b;
        return b;
    }
    CSliderCtrlEx* slider(QWidget* parent, int id, skin::SkinId component,
                          skin::SkinId parentComponent, int max, int pos) {
        auto* s = new CSliderCtrlEx(
            parent, skin::basestyle::BackBuffer | skin::basestyle::AskBackground, id);
        s->setNotifyWindow(&view);
        s->SetImages(d.res->GetImages(component));
        s->SetRange(max);
        s->SetPos(pos);
        place(s, component, parentComponent);
        return s;
    }
};
} // namespace

// Builds the window from the outside in: frame size, video windows, strips, then the controls that
// have a strip as parent. The control dialog must already exist, because applySpeedUnit uses it
// without a check.
void CChildView::createControls() {
    const skin::SkinRect main = d_->res->GetRect(ids::kMainWindow);
    // A skin without a usable main window size falls back to 975 by 490. The size chosen is also
    // the smallest one allowed and the base from which relayout measures how far the window has
    // grown.
    const int w = main.width() > 0 ? main.width() : 975;
    const int h = main.height() > 0 ? main.height() : 490;
    d_->minWidth = w;
    d_->minHeight = h;
    // Centred on the screen: 975 wide on 1920 gives x = 472. A window as large as the screen or
    // larger starts at 0, not at a negative position.
    const int x = w < screenWidth ? (screenWidth - w) / 2 : 0;
    const int y = h < screenHeight ? (screenHeight - h) / 2 : 0;
    d_->frame->setGeometry(x, y, w, h);
    resize(w, h);

    d_->frontSkinRect = toRect(d_->res->GetRect(ids::kFrontVideo, main.left, main.top));
    d_->rearSkinRect = toRect(d_->res->GetRect(ids::kRearVideo, main.left, main.top));
    d_->video[0].setGeometry(d_->frontSkinRect);
    d_->video[1].setGeometry(d_->rearSkinRect);

    ControlMaker make{*d_, *this};

    using namespace skin::staticstyle;
    const unsigned backBuffer = skin::basestyle::BackBuffer;
    d_->title = make.label(this, ctl::TitleStrip, ids::kTitleStrip, ids::kMainWindow,
                           ThreeSlice | backBuffer);
    // The title strip can pull the left, right and top edges of the frame; the bottom edge belongs
    // to the bottom bar.
    d_->title->SetResizeTarget(d_->frame, skin::edge::Left | skin::edge::Right | skin::edge::Top);
    for (const ButtonEntry& button : kTopButtons)
        make.button(d_->title, button, ids::kTitleStrip);
    // Making the button has shown it, so it is hidden again here when no password is required.
    d_->buttons[ctl::Password]->setVisible(d_->passwordRequired != 0);

    d_->leftEdge = make.label(this, ctl::LeftEdge, ids::kLeftEdge, ids::kMainWindow, TileVertical);
    d_->leftEdge->SetResizeTarget(d_->frame, skin::edge::Left);
    d_->separator =
        make.label(this, ctl::Separator, ids::kSeparator, ids::kMainWindow, TileVertical);
    // No edge: the whole separator moves the window.
    d_->separator->SetResizeTarget(d_->frame, MovesTarget);
    d_->rightEdge =
        make.label(this, ctl::RightEdge, ids::kRightEdge, ids::kMainWindow, TileVertical);
    d_->rightEdge->SetResizeTarget(d_->frame, skin::edge::Right);
    d_->bottomBar = make.label(this, ctl::BottomBar, ids::kBottomBar, ids::kMainWindow,
                               ThreeSlice | backBuffer);
    d_->bottomBar->SetResizeTarget(d_->frame,
                                   skin::edge::Left | skin::edge::Right | skin::edge::Bottom);

    for (const ButtonEntry& button : kBottomButtons)
        make.button(d_->bottomBar, button, ids::kBottomBar);
    // Pause takes the same place as Play in relayout, so only one of the two may be visible; at
    // start that is Play.
    d_->buttons[ctl::Pause]->hide();

    // The volume and speed sliders are children of this panel, not of the bar, so relayout moves
    // the panel and they go with it.
    d_->sliderPanel =
        make.label(d_->bottomBar, ctl::BottomBar, ids::kSliderPanel, ids::kBottomBar, backBuffer);
    d_->volumeSlider =
        make.slider(d_->sliderPanel, ctl::Volume, ids::kVolumeSlider, ids::kSliderPanel, 128, 50);
    // Positions 0 to 6 with 3 as normal speed, which matches the "1x" first shown by the rate
    // label.
    d_->speedSlider =
        make.slider(d_->sliderPanel, ctl::Speed, ids::kSpeedSlider, ids::kSliderPanel, 6, 3);
    // The range of 100 only serves until a recording is shown, which sets the range from its frame
    // count.
    d_->positionSlider =
        make.slider(d_->bottomBar, ctl::Position, ids::kPositionSlider, ids::kBottomBar, 100, 0);

    d_->speedValue =
        make.label(d_->bottomBar, ctl::SpeedValue, ids::kSpeedValue, ids::kBottomBar, Caption);
    d_->speedValue->SetTextStyle(190, 0xFFEC8D, 36);
    d_->unitKmh = make.label(d_->bottomBar, ctl::UnitKmh, ids::kUnitKmh, ids::kBottomBar, 0);
    d_->unitMph = make.label(d_->bottomBar, ctl::UnitMph, ids::kUnitMph, ids::kBottomBar, 0);
    d_->speedRate =
        make.label(d_->bottomBar, ctl::SpeedRate, ids::kSpeedRate, ids::kBottomBar, Caption);
    d_->speedRate->SetTextStyle(80, 0xFFEC8D, 37);
    d_->speedRate->SetText(QStringLiteral("1x"));

    for (QWidget* label :
         {static_cast<QWidget*>(d_->title), static_cast<QWidget*>(d_->leftEdge),
          static_cast<QWidget*>(d_->rightEdge), static_cast<QWidget*>(d_->bottomBar)})
        label->installEventFilter(this);

    // Video windows below the skin's edges and strips.
    for (auto& v : d_->video)
        v.lower();

    createTimeLabels();
    // Both unit labels were shown when they were made; this hides the one not in use.
    applySpeedUnit(d_->speedUnit);
    relayout();
}

// Unit 1 is miles per hour and every other value counts as kilometres per hour. Exactly one of the
// two unit labels is visible afterwards.
void CChildView::applySpeedUnit(int unit) {
    d_->speedUnit = unit;
    if (d_->unitMph) d_->unitMph->setVisible(unit == 1);
    if (d_->unitKmh) d_->unitKmh->setVisible(unit != 1);
    d_->control->setSpeedUnit(unit);
    // The trips' distances and top speeds follow the unit too.
    if (d_->playlistDlg) d_->playlistDlg->refreshTripHeaders();
}

// Places everything anew from the current size and the stored skin rectangles, so it can be called
// at any time and as often as needed. The enlarged channel comes last because it overrides the
// normal placement.
void CChildView::relayout() {
    // A size change can come before the controls are made. The separator needs no test of its own:
    // it is created before the bottom bar, which is tested.
    if (!d_->bottomBar || !d_->title || !d_->leftEdge || !d_->rightEdge) return;
    const int W = width(), H = height();
    const int lw = d_->skinRects[d_->leftEdge].width();
    const int rw = d_->skinRects[d_->rightEdge].width();
    const int sw = d_->skinRects[d_->separator].width();
    const int barH = d_->skinRects[d_->bottomBar].height();
    const int fx = d_->frontSkinRect.left(), fy = d_->frontSkinRect.top();
    // The picture height is what remains between the top of the front video and the bottom bar:
    // 490 high with a bar of 100 and a top of 40 leaves 350.
    const int vh = H - barH - fy;

    d_->bottomBar->setGeometry(0, H - barH, W, barH);

    MovieWndDlg& front = d_->video[0];
    MovieWndDlg& rear = d_->video[1];
    if (d_->channelCount == 2) {
        // With 975 wide and 5 each for both edges and the separator, each half is 480. An odd
        // remainder would leave one pixel uncovered at the right, which rubberBandRelease avoids
        // by evening the width.
        const int half = (W - lw - rw - sw) / 2;
        front.setGeometry(fx, fy, half, vh);
        d_->separator->setGeometry(lw + half, 0, sw, H);
        d_->separator->show();
        rear.setGeometry(lw + half + sw, fy, half, vh);
        rear.setEnabled(true);
    } else {
        const int aw = W - lw - rw;
        if (!d_->keepAspect) {
            front.setGeometry(lw, fy, aw, vh);
        } else {
            // The width a 16:9 picture needs at this height. For a height of 360 it is 640: an
            // area 800 wide leaves bars of 80 at each side, while one 500 wide gives a picture 281
            // high, set 39 lower.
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
        // Enlarging the front channel hides the rear window, so it has to be shown again here to
        // serve as background.
        rear.show();
        rear.setEnabled(false);
        // A rear window that was enlarged has been raised to the top, and without this it would
        // cover the front picture.
        rear.stackUnder(&front);
        d_->separator->hide();
    }

    // The bottom group stays centred; the position slider stretches.
    const int shift = (W - d_->minWidth) / 2;
    // Only direct children are moved. Those inside the slider panel keep their place in it and
    // would otherwise be shifted twice.
    for (QWidget* w :
         d_->bottomBar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto it = d_->skinRects.find(w);
        if (it == d_->skinRects.end()) continue;
        QRect r = it->second;
        // With a window 200 wider than the minimum, the position slider keeps its left end and
        // grows by 200, Playlist is centred on the bar itself, and the others move right by 100.
        // Pause uses Play's rectangle so that the two swap in place.
        if (w == d_->positionSlider)
            r.setWidth(r.width() + W - d_->minWidth);
        else if (w == d_->buttons[ctl::Playlist])
            r.moveLeft((W - r.width()) / 2);
        else if (w == d_->buttons[ctl::Pause])
            r = d_->skinRects[d_->buttons[ctl::Play]].translated(shift, 0);
        else
            r.translate(shift, 0);
        w->setGeometry(r);
    }

    d_->title->setGeometry(0, 0, W, d_->skinRects[d_->title].height());
    d_->leftEdge->setGeometry(0, 0, lw, H);
    d_->rightEdge->setGeometry(W - rw, 0, rw, H);
    for (const ButtonEntry& button : kTopButtons) {
        CButtonEx* b = d_->buttons[button.id];
        // The whole growth is added here, not half of it, so these buttons keep their distance
        // from the right edge.
        b->setGeometry(d_->skinRects[b].translated(W - d_->minWidth, 0));
    }

    // While a channel is enlarged the view's own strips and controls are hidden, not only
    // stacked under it: hidden, none can draw over the picture whatever order the repaints come
    // in (the speed-rate label, updated by a pause, showed through it).
    const bool enlarged = d_->enlargedView != -1;
    // Setting visibility both ways also brings the strips back on the first relayout after the
    // enlargement ends.
    for (QWidget* w : {static_cast<QWidget*>(d_->title), static_cast<QWidget*>(d_->leftEdge),
                       static_cast<QWidget*>(d_->rightEdge), static_cast<QWidget*>(d_->bottomBar)})
        w->setVisible(!enlarged);
    if (enlarged) {
        d_->separator->hide();
        MovieWndDlg& big = d_->video[d_->enlargedView];
        big.setGeometry(0, 0, W, H);
        big.raise();
        d_->video[1 - d_->enlargedView].hide();
    }
}

// --- rubber-band resize --------------------------------------------------------------------------

void CChildView::rubberBandMove(int code, QPoint cursor) {
    // Only the band follows the pointer; the frame keeps its geometry until rubberBandRelease.
    d_->band.move(d_->frame->geometry(), code, cursor);
}

void CChildView::rubberBandRelease(int code) {
    const std::optional<QRect> band = d_->band.release();
    // Without a band there was no drag to finish, and the frame stays as it is.
    if (!band) return;
    // The right and bottom edges are computed because QRect::right() and bottom() lie one pixel
    // inside; this way right - left is the true width.
    int left = band->left(), top = band->top(), right = left + band->width(),
        bottom = top + band->height();
    // The dragged edge gives way and the opposite one stays. With a minimum of 975, a right edge
    // pulled to 900 from a left of 100 ends at 1075; a left edge pulled to 300 against a right of
    // 1000 ends at 25.
    if (right - left < d_->minWidth) {
        if (movesRightEdge(code))
            right = left + d_->minWidth;
        else
            left = right - d_->minWidth;
    }
    if (bottom - top < d_->minHeight) {
        if (movesBottomEdge(code))
            bottom = top + d_->minHeight;
        else
            top = bottom - d_->minHeight;
    }
    // Even video sizes: both windows get the same even width, the picture an even height.
    const int lw = d_->skinRects[d_->leftEdge].width(), rw = d_->skinRects[d_->rightEdge].width();
    const int sw = d_->skinRects[d_->separator].width(),
              barH = d_->skinRects[d_->bottomBar].height();
    int g = (right - left) - lw - rw - sw;
    // A shared width of 957 first becomes 958, whose half of 479 is odd, so two more pixels make
    // it 960 and each window 480. The frame only grows here, so it cannot fall below the minimum
    // enforced above.
    if (g % 2) {
        right += 1;
        g += 1;
    }
    if ((g / 2) % 2) right += 2;
    // The same height as relayout gives the picture, so one extra pixel is enough to make it even.
    if (((bottom - top) - barH - d_->frontSkinRect.top()) % 2) bottom += 1;
    const QRect target(left, top, right - left, bottom - top);
    d_->frame->setGeometry(target);
    // relayout reads the view's own width and height, so the view must have its new size before it
    // runs.
    resize(target.size());
    relayout();
}

} // namespace kv::app
