// The playback control bar.
#include "app/playbackcontroldlg.h"

#include "app/commands.h"
#include "app/display.h"
#include "app/trackdata.h"
#include "player/player.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"

#include <QCursor>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMetaObject>

namespace kv::app {

// Builds a floating control bar from the skin and passes its buttons, sliders and keys on to the
// main view through ControlHost. Control messages enter at onMessage() and leave as the view's own
// command or slider ids, while the setters carry the view's state back to the bar. One timer hides
// the bar: showing it, moving the mouse over it or pressing a button restarts the delay, and
// onTimer() decides by the cursor's height. init() must come first, because the controls exist
// only from then on; until then the setters change nothing on screen. setMainSliders() is needed
// before slider moves reach the view.
Q_LOGGING_CATEGORY(controlLog, "kv.app.control", QtWarningMsg)

namespace ids = skin::ids;
using skin::CButtonEx;
using skin::CSliderCtrlEx;
using skin::CStaticEx;

namespace {
// One source for the whole program, held in a function so that it exists at first use. While it is
// empty, cursorPos() asks Qt.
PlaybackControlDialog::CursorSource& cursorSource() {
    static PlaybackControlDialog::CursorSource source;
    return source;
}

constexpr unsigned kButtonStyle = skin::buttonstyle::MaskShape | skin::basestyle::TrackHover;
constexpr unsigned kSliderStyle = skin::basestyle::BackBuffer | skin::basestyle::AskBackground;

struct ButtonEntry {
    int id;
    skin::SkinId component;
    int viewCommand; // the main view's control doing the same
};
// Drives both the building in init() and the lookup in onCommand(). The ids here run without a gap
// from kPrevious to kDefog, and onCommand() drops ids outside that range, so a button added beyond
// it would be shown but do nothing.
constexpr ButtonEntry kButtons[] = {
    {PlaybackControlDialog::kPrevious, ids::kControlPrevious, ctl::Previous},
    {PlaybackControlDialog::kPlay, ids::kControlPlay, ctl::Play},
    {PlaybackControlDialog::kPause, ids::kControlPause, ctl::Pause},
    {PlaybackControlDialog::kStop, ids::kControlStop, ctl::Stop},
    {PlaybackControlDialog::kStep, ids::kControlStep, ctl::Step},
    {PlaybackControlDialog::kNext, ids::kControlNext, ctl::Next},
    {PlaybackControlDialog::kCapture, ids::kControlCapture, ctl::Capture},
    {PlaybackControlDialog::kDefog, ids::kControlDefog, ctl::Defog},
};
} // namespace

PlaybackControlDialog::PlaybackControlDialog(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint),
      timers_([this](unsigned id) { onTimer(id); }) {
    // The bar comes up without becoming the active window, so the keyboard stays with the window
    // that had it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt neither erases nor fills the bar, and paintEvent() draws nothing, so the background label
    // has to cover all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    // The bar filters its own events as well, so keys sent straight to it go through handleKey()
    // before QDialog acts on them.
    installEventFilter(this);
}

PlaybackControlDialog::~PlaybackControlDialog() {
    timers_.killTimer(kHideTimer);
}

void PlaybackControlDialog::setCursorSource(CursorSource source) {
    cursorSource() = std::move(source);
}

QPoint PlaybackControlDialog::cursorPos() {
    return cursorSource() ? cursorSource()() : QCursor::pos();
}

void PlaybackControlDialog::init(ControlHost* view, const skin::ResStorage* res) {
    view_ = view;
    res_ = res;
    const skin::SkinRect bar = res_->GetRect(ids::kControlPanel);
    resize(bar.width(), bar.height());
    move((screenWidth - bar.width()) / 2, screenHeight - bar.height());
    // Rectangles are taken relative to the bar's top left corner. The background label sits at 0,
    // 0 with the bar's full size, so the same coordinates serve for children of the bar and for
    // children of the label.
    auto rectOf = [&](skin::SkinId id) { return res_->GetRect(id, bar.left, bar.top).toQRect(); };

    background_ = new CStaticEx(this, skin::basestyle::BackBuffer, kBackground);
    background_->SetImages(res_->GetImages(ids::kControlPanel));
    background_->setGeometry(0, 0, bar.width(), bar.height());
    controls_[kBackground] = background_;

    for (const ButtonEntry& button : kButtons) {
        // The step button alone repeats while it is held down.
        const unsigned style =
            button.id == kStep ? kButtonStyle | skin::buttonstyle::AutoRepeat : kButtonStyle;
        auto* b = new CButtonEx(this, style, button.id);
        b->setNotifyWindow(this);
        b->SetImages(res_->GetImages(button.component));
        b->setGeometry(rectOf(button.component));
        controls_[button.id] = b;
    }
    // Play and Pause are never meant to show together: the bar starts as not playing, and
    // setPlaying() swaps the two.
    controls_[kPause]->hide();

    auto makeSlider = [&](int id, skin::SkinId component, int max, int pos) {
        auto* s = new CSliderCtrlEx(background_, kSliderStyle, id);
        s->setNotifyWindow(this);
        s->SetImages(res_->GetImages(component));
        s->SetRange(max);
        s->SetPos(pos);
        s->setGeometry(rectOf(component));
        controls_[id] = s;
    };
    makeSlider(kVolume, ids::kControlVolume, 128, 50);
    // The speed slider starts halfway, at 3 of 6, and the rate label below starts at 1x to go with
    // it.
    makeSlider(kSpeed, ids::kControlSpeed, 6, 3);
    makeSlider(kPosition, ids::kControlPosition, 100, 50);

    auto makeLabel = [&](int id, skin::SkinId component, unsigned style) {
        auto* l = new CStaticEx(background_, style, id);
        l->setNotifyWindow(this);
        l->SetImages(res_->GetImages(component));
        l->setGeometry(rectOf(component));
        controls_[id] = l;
        return l;
    };
    CStaticEx* value = makeLabel(kSpeedValue, ids::kControlSpeedValue,
                                 skin::staticstyle::Caption | skin::basestyle::BackBuffer |
                                     skin::basestyle::AskBackground);
    value->SetTextStyle(190, 0xFFEC8D, 36);
    makeLabel(kUnitKmh, ids::kControlUnitKmh, 0);
    makeLabel(kUnitMph, ids::kControlUnitMph, 0)->hide();
    CStaticEx* rate = makeLabel(kSpeedRate, ids::kControlSpeedRate, skin::staticstyle::Caption);
    rate->SetTextStyle(80, 0xFFEC8D, 37);
    rate->SetText(QStringLiteral("1x"));
    // No speed is known yet, so the label starts with dashes. This needs the label already in
    // controls_, or only the stored number would change.
    setSpeedValue(-1);

    // Any mouse movement over the bar keeps it up, whichever control it is over.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

// The pointers are only borrowed. A null one makes onHScroll() drop the moves of the matching
// slider.
void PlaybackControlDialog::setMainSliders(CSliderCtrlEx* position, CSliderCtrlEx* volume,
                                           CSliderCtrlEx* speed) {
    mainPosition_ = position;
    mainVolume_ = volume;
    mainSpeed_ = speed;
}

QWidget* PlaybackControlDialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// The cast holds because init() stores sliders under these three ids and other ids are turned
// away. Before init() the lookup gives null, and the callers test for that.
CSliderCtrlEx* PlaybackControlDialog::slider(int id) const {
    return id == kPosition || id == kVolume || id == kSpeed
               ? static_cast<CSliderCtrlEx*>(control(id))
               : nullptr;
}

QString PlaybackControlDialog::speedValueText() const {
    auto* l = static_cast<CStaticEx*>(control(kSpeedValue));
    return l ? l->Text() : QString();
}

QString PlaybackControlDialog::speedRateText() const {
    auto* l = static_cast<CStaticEx*>(control(kSpeedRate));
    return l ? l->Text() : QString();
}

// --- what the main view keeps in step -----------------------------------------------------------

void PlaybackControlDialog::setSpeedValue(int v) {
    speedValue_ = v;
    // Qualified, because the member speedValueText() hides the function of that name.
    // setSpeedText() changes the label alone, so calling it directly leaves speedValue() at the
    // older number.
    setSpeedText(app::speedValueText(v));
}

void PlaybackControlDialog::setPlaying(bool playing) {
    if (QWidget* b = control(kPlay)) b->setVisible(!playing);
    if (QWidget* b = control(kPause)) b->setVisible(playing);
}

void PlaybackControlDialog::setSpeedSlider(int pos) {
    if (CSliderCtrlEx* s = slider(kSpeed)) s->SetPos(pos);
}

void PlaybackControlDialog::setSpeedRateText(const QString& text) {
    if (auto* l = static_cast<CStaticEx*>(control(kSpeedRate))) l->SetText(text);
}

void PlaybackControlDialog::setSpeedText(const QString& text) {
    if (auto* l = static_cast<CStaticEx*>(control(kSpeedValue))) l->SetText(text);
}

void PlaybackControlDialog::setPositionRange(int max) {
    if (CSliderCtrlEx* s = slider(kPosition)) s->SetRange(max);
}

void PlaybackControlDialog::setPosition(int pos) {
    if (CSliderCtrlEx* s = slider(kPosition)) s->SetPos(pos);
}

void PlaybackControlDialog::setPositionStretches(
    const std::vector<std::pair<double, double>>& stretches, const std::vector<double>& marks) {
    if (CSliderCtrlEx* s = slider(kPosition)) {
        s->setStretches(stretches);
        s->setEventMarks(marks);
    }
}

void PlaybackControlDialog::setVolume(int pos) {
    if (CSliderCtrlEx* s = slider(kVolume)) s->SetPos(pos);
}

void PlaybackControlDialog::setSpeedUnit(int unit) {
    // Unit 1 shows mph; any other value shows km/h.
    if (QWidget* l = control(kUnitMph)) l->setVisible(unit == 1);
    if (QWidget* l = control(kUnitKmh)) l->setVisible(unit != 1);
}

// --- showing and hiding
// ---------------------------------------------------------------------------

void PlaybackControlDialog::place() {
    // Centres the bar on the display used by the viewer, which may differ from the primary screen
    // used in init(). With displayLeft 1920, displayWidth 1920 and a bar 800 wide, x is 1920 + 560
    // = 2480.
    move(displayLeft + (displayWidth - width()) / 2, displayHeight - height());
}

void PlaybackControlDialog::showOver(QWidget*) {
    // A hidden bar starts its hide delay through showEvent(). One already visible is only raised,
    // and its delay runs on.
    if (!isVisible()) show();
    raise();
}

void PlaybackControlDialog::hidePanel() {
    timers_.killTimer(kHideTimer);
    hide();
}

void PlaybackControlDialog::restartHideTimer() {
    // The running timer goes first, so the full delay counts from the latest activity.
    timers_.killTimer(kHideTimer);
    timers_.setTimer(kHideTimer, kHideDelayMs);
}

void PlaybackControlDialog::onTimer(unsigned id) {
    if (id != kHideTimer) return;
    // The bar stays while the mouse rests in the bottom band of the monitor.
    if (cursorPos().y() < displayHeight - kBottomBand) {
        timers_.killTimer(kHideTimer);
        hide();
    }
}

void PlaybackControlDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    restartHideTimer();
}

void PlaybackControlDialog::hideEvent(QHideEvent* event) {
    timers_.killTimer(kHideTimer);
    QDialog::hideEvent(event);
}

void PlaybackControlDialog::mouseMoveEvent(QMouseEvent* event) {
    restartHideTimer();
    QDialog::mouseMoveEvent(event);
}

void PlaybackControlDialog::paintEvent(QPaintEvent*) {
    // The background label covers the bar.
}

// --- commands, sliders, keys
// ----------------------------------------------------------------------

void PlaybackControlDialog::onCommand(int id) {
    if (id < kPrevious || id > kDefog) return;
    // Restarted before the view is looked at, so a press keeps the bar up even without a view.
    restartHideTimer();
    if (!view_) return;
    for (const ButtonEntry& button : kButtons)
        if (button.id == id) view_->runCommand(button.viewCommand);
}

void PlaybackControlDialog::onHScroll(const platform::ScrollNotice& scroll) {
    if (!view_) return;
    CSliderCtrlEx* main = nullptr;
    switch (scroll.controlId) {
    case kPosition:
        main = mainPosition_;
        break;
    case kVolume:
        main = mainVolume_;
        break;
    case kSpeed:
        main = mainSpeed_;
        break;
    default:
        return;
    }
    const unsigned code = scroll.code;
    // Position and volume are passed on only when the move ends, so a drag gives the view one
    // request. Speed also follows the thumb while it is dragged.
    const bool forward = code == skin::scrollcode::EndScroll ||
                         (scroll.controlId == kSpeed && code == skin::scrollcode::ThumbTrack);
    // The view acts as if its own slider had moved.
    if (forward && main) view_->scroll({code, main->ControlId(), scroll.position});
}

platform::LResult PlaybackControlDialog::onMessage(unsigned message, platform::WParam wParam,
                                                   platform::LParam lParam) {
    return platform::routeControlMessage(
        message, wParam, lParam, [this](int id) { onCommand(id); },
        [this](const platform::ScrollNotice& notice) { onHScroll(notice); });
}

bool PlaybackControlDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        // Moves over the bar itself are left to mouseMoveEvent(), which restarts the timer too.
        if (watched != this) restartHideTimer();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (handleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress))
            return true;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

bool PlaybackControlDialog::handleKey(QKeyEvent* key, bool down) {
    const int k = key->key();
    if (down) {
        if (k == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
            // Closing the main window ends the program; done after this event, since the bar
            // goes with the view.
            if (QWidget* frame = parentWidget() ? parentWidget()->window() : nullptr)
                QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
            return true;
        }
        // Taken here because QDialog would close on Escape and could press a default button on
        // Enter. Escape does its work on release.
        return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape;
    }
    // A held key can send repeated releases; letting them through would toggle playback again and
    // again.
    if (key->isAutoRepeat()) return false;
    if (k == Qt::Key_Space) {
        platform::sendTogglePlay(platform::mainViewWindow);
        qCDebug(controlLog, "VK_SPACE!!!!!!!!!!!!!!!!");
        return true;
    }
    if (k == Qt::Key_Escape) {
        qCDebug(controlLog, "VK_ESCAPE!!!!!!!!!!!!!!!!");
        const int channel = player::enlargedChannel();
        // A channel of -1 means none is enlarged; the key is then taken without effect.
        if (view_ && channel != -1) view_->leaveEnlarged(channel);
        return true;
    }
    return false;
}

} // namespace kv::app
