// The card notifier: slide timers, painting, hover and click; the desktop notification route.
#include "skin/controls/taskbarnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace kv::skin {

namespace {
// Shows a short clickable notice either as a picture card sliding in from a screen edge or as a
// desktop notification over D-Bus. Create picks the route and Show follows it. For the card,
// onTimer drives the states: the appear timer slides it in, the stay timer holds it, the disappear
// timer slides it back to start_, and Hide resets it. direction_, start_ and pos_ carry the slide
// between ticks. A click on the card and the notification's action both end in clicked, which
// posts to parent_.
constexpr const char* kPicturePath = ":/program/bitmap314-notifier.png";
constexpr const char* kNoticeService = "org.freedesktop.Notifications";
constexpr const char* kNoticePath = "/org/freedesktop/Notifications";
constexpr const char* kOpenAction = "open";
} // namespace

// The notice as a desktop notification: the service draws and places it; its "Open" action
// stands for the click.
class DesktopNotice : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotice(std::function<void()> open) : open_(std::move(open)) {
        // The slot is named by string, so its name and argument types must match actionInvoked
        // exactly; a mismatch compiles and shows up only as a failed connect at run time.
        QDBusConnection::sessionBus().connect(kNoticeService, kNoticePath, kNoticeService,
                                              "ActionInvoked", this,
                                              SLOT(actionInvoked(uint, QString)));
    }

    void show(const QString& text, int timeoutMs) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kNoticeService, kNoticePath, kNoticeService, "Notify");
        // The order and D-Bus types of these arguments are fixed by the Notify call, hence the
        // explicit qint32. id_ asks the service to replace that notice, and 0 asks for a new one.
        // The action list holds pairs of key and label.
        call << QStringLiteral("Korvane Viewer") << id_ << QString() << text << QString()
             << QStringList{kOpenAction, QStringLiteral("Open")} << QVariantMap()
             << qint32(timeoutMs);
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        // The call does not block, so the id is known only once the reply arrives. An error reply
        // leaves id_ as it was; the watcher is released either way.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    QDBusPendingReply<uint> reply = *w;
                    if (reply.isValid()) id_ = reply.value();
                    w->deleteLater();
                });
    }

    void close() {
        if (id_ == 0) return;
        QDBusMessage call = QDBusMessage::createMethodCall(kNoticeService, kNoticePath,
                                                           kNoticeService, "CloseNotification");
        call << id_;
        QDBusConnection::sessionBus().asyncCall(call);
        // Forgotten at once, so the next show asks for a new notice and a late action for the
        // closed one no longer matches.
        id_ = 0;
    }

    uint id() const { return id_; }

private slots:
    void actionInvoked(uint id, const QString& key) {
        // The signal can also concern notices of other programs, so both the id and the key must
        // match. The test for 0 keeps anything from matching while no notice is known.
        if (id != 0 && id == id_ && key == QLatin1String(kOpenAction)) open_();
    }

private:
    std::function<void()> open_;
    uint id_ = 0; // the shown notification, replaced by the next one; 0 none
};

CTaskbarNotifier::CTaskbarNotifier(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      timers_([this](unsigned id) { onTimer(id); }) {
    // Together with the window flag that refuses focus, this lets the card appear without taking
    // the keyboard from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt does not clear the background, so paintEvent has to cover the whole widget; it does
    // because place sizes the window to the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    SetFonts();
}

// Defined here because DesktopNotice is a complete type only in this source, and the owning
// pointer needs that to delete it.
CTaskbarNotifier::~CTaskbarNotifier() = default;

unsigned CTaskbarNotifier::desktopNoticeId() const {
    return desktop_ ? desktop_->id() : 0;
}

void CTaskbarNotifier::Create(platform::MessageTarget* parent) {
    // A Wayland client cannot place its own top-level windows on the screen, which the slide
    // depends on. The prefix test also accepts variants such as wayland-egl.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    Create(parent, wayland ? Backend::DesktopNotification : Backend::Window);
}

void CTaskbarNotifier::Create(platform::MessageTarget* parent, Backend backend) {
    parent_ = parent;
    backend_ = backend;
    // The callback holds a bare this; that works because the notifier owns the notice, which
    // therefore cannot outlive it.
    if (backend_ == Backend::DesktopNotification)
        desktop_ = std::make_unique<DesktopNotice>([this] { clicked(); });
    else
        desktop_.reset();
    Hide();
}

void CTaskbarNotifier::SetFonts() {
    normalFont_ = QFont(QStringLiteral("Arial"));
    normalFont_.setPointSize(9);
    normalFont_.setWeight(QFont::Normal);
    normalFont_.setItalic(false);
    normalFont_.setUnderline(false);
    // Copied after the normal font is complete, so the two differ only in the underline. A change
    // to normalFont_ below this line would not reach the hover font.
    hoverFont_ = normalFont_;
    hoverFont_.setUnderline(true);
}

void CTaskbarNotifier::setTextColours(QColor normal, QColor hover) {
    normalColour_ = normal;
    hoverColour_ = hover;
}

bool CTaskbarNotifier::LoadPicture() {
    return SetPicture(QImage(QString::fromLatin1(kPicturePath)));
}

bool CTaskbarNotifier::SetPicture(const QImage& picture) {
    // A null image is refused and the earlier picture stays.
    if (picture.isNull()) return false;
    // RGB32 has no alpha, which fits a widget that promises to paint itself opaque.
    picture_ = picture.convertToFormat(QImage::Format_RGB32);
    return true;
}

// Prefers the areas_ callback, then the screen of the parent widget, then the primary screen. With
// no screen both rectangles are empty, which Show treats as the bottom side.
CTaskbarNotifier::ScreenAreas CTaskbarNotifier::currentAreas() const {
    if (areas_) return areas_();
    QScreen* screen = parentWidget() ? parentWidget()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return {screen->geometry(), screen->availableGeometry()};
}

void CTaskbarNotifier::Show(const QString& text) {
    text_ = text;
    if (backend_ == Backend::DesktopNotification) {
        // The notification asks for the card's whole run: slide in, stay and slide out.
        desktop_->show(text, kTimeToShowMs + kTimeToStayMs + kTimeToHideMs);
        return;
    }
    const int w = picture_.width(), h = picture_.height();
    // Too small a picture would make the step count 0; there is nothing to slide then.
    if (w < 2 || h < 2) return;
    raise();
    timeToShow_ = kTimeToShowMs;
    timeToStay_ = kTimeToStayMs;
    timeToHide_ = kTimeToHideMs;

    const auto [screen, work] = currentAreas();
    const int left = work.x(), top = work.y();
    const int right = work.x() + work.width(), bottom = work.y() + work.height();
    enum Side { Right, Left, Top, Bottom } side = Bottom;
    // The side is read from what a panel cuts off the screen. On a 1920 pixel wide screen at x =
    // 0, a work area 1860 wide starting at 0 means the panel is on the right, and one starting at
    // 60 means it is on the left. A narrower work area wins over a lower one, and without any
    // panel the side stays Bottom.
    if (work.width() < screen.width())
        side = work.x() == screen.x() ? Right : Left;
    else if (work.height() < screen.height() && work.y() != screen.y())
        side = Top;

    switch (state_) {
    case Hidden: {
        // s is the distance to slide: the picture's width from the sides, its height from top or
        // bottom.
        int s = h;
        switch (side) {
        case Right:
            direction_ = FromRight, s = w, start_ = {right, bottom - h};
            break;
        case Left:
            direction_ = FromLeft, s = w, start_ = {left - w, bottom - h};
            break;
        case Top:
            direction_ = FromTop, start_ = {right - w, top - h};
            break;
        case Bottom:
            // Starts just past the work area: with a work area of 1920x1040 at the origin and a
            // picture of 240x120, start_ is (1680, 1040) and the slide ends at y = 920.
            direction_ = FromBottom, start_ = {right - w, bottom};
            break;
        }
        // Spreads the slide time over s / 2 ticks, so a distance of 120 gets 60. The size check
        // above keeps the divisor from being 0.
        showDelay_ = timeToShow_ / (s / 2);
        hideDelay_ = timeToHide_ / (s / 2);
        pos_ = start_;
        QWidget::show();
        timers_.setTimer(kTimerAppear, showDelay_);
        break;
    }
    case Showing:
        // The card is already out, so only the text is repainted and the stay timer set again for
        // it.
        repaint();
        timers_.setTimer(kTimerStay, timeToStay_);
        break;
    case Disappearing:
        // Stops the slide out and puts the card back at its full position. The slide runs along
        // one axis, so only that coordinate is corrected.
        timers_.killTimer(kTimerDisappear);
        timers_.setTimer(kTimerStay, timeToStay_);
        switch (side) {
        case Right:
            pos_.setX(right - w);
            break;
        case Left:
            pos_.setX(left);
            break;
        case Top:
            pos_.setY(top);
            break;
        case Bottom:
            pos_.setY(bottom - h);
            break;
        }
        place();
        repaint();
        break;
    case Appearing:
        // The slide goes on with the new text; the stay timer is set when it arrives, so the text
        // still gets its full stay.
        repaint();
        break;
    }
}

void CTaskbarNotifier::Hide() {
    if (desktop_) desktop_->close();
    // Each state names the timers that may be running, so a new timer or state needs its case here
    // too.
    switch (state_) {
    case Appearing:
        timers_.killTimer(kTimerAppear);
        break;
    case Showing:
        timers_.killTimer(kTimerStay);
        break;
    case Disappearing:
        // A Show while sliding out leaves the stay running in this state.
        timers_.killTimer(kTimerDisappear);
        timers_.killTimer(kTimerStay);
        break;
    case Hidden:
        break;
    }
    setGeometry(0, 0, 0, 0);
    pos_ = {};
    QWidget::hide();
    state_ = Hidden;
}

void CTaskbarNotifier::place() {
    // The size is set each time as well, because Hide shrinks the geometry to nothing.
    setGeometry(pos_.x(), pos_.y(), picture_.width(), picture_.height());
}

void CTaskbarNotifier::onTimer(unsigned id) {
    const int w = picture_.width(), h = picture_.height();
    switch (id) {
    case kTimerAppear: {
        // Set on the first tick and not in Show, so a second Show before that tick takes the
        // Hidden case again and starts from start_.
        state_ = Appearing;
        bool moving = true;
        switch (direction_) {
        case FromTop:
            // The test comes before the step and its result is kept in moving: the tick that finds
            // the distance covered does not move but switches to the stay. If the distance is not
            // a multiple of kStep, the card overshoots by less than one step.
            if ((moving = pos_.y() - start_.y() < h)) pos_.ry() += kStep;
            break;
        case FromLeft:
            if ((moving = pos_.x() - start_.x() < w)) pos_.rx() += kStep;
            break;
        case FromRight:
            if ((moving = start_.x() - w < pos_.x())) pos_.rx() -= kStep;
            break;
        case FromBottom:
            if ((moving = start_.y() - h < pos_.y())) pos_.ry() -= kStep;
            break;
        }
        if (moving) {
            place();
        } else {
            timers_.killTimer(kTimerAppear);
            timers_.setTimer(kTimerStay, timeToStay_);
            state_ = Showing;
        }
        break;
    }
    case kTimerStay:
        // Stopped on its first tick, so the stay runs once per setting.
        timers_.killTimer(kTimerStay);
        timers_.setTimer(kTimerDisappear, hideDelay_);
        break;
    case kTimerDisappear: {
        state_ = Disappearing;
        bool moving = true;
        // The appear cases reversed: each direction steps back until pos_ reaches start_, outside
        // the work area.
        switch (direction_) {
        case FromTop:
            if ((moving = start_.y() < pos_.y())) pos_.ry() -= kStep;
            break;
        case FromLeft:
            if ((moving = start_.x() < pos_.x())) pos_.rx() -= kStep;
            break;
        case FromRight:
            if ((moving = pos_.x() < start_.x())) pos_.rx() += kStep;
            break;
        case FromBottom:
            if ((moving = pos_.y() < start_.y())) pos_.ry() += kStep;
            break;
        }
        if (moving) {
            place();
        } else {
            timers_.killTimer(kTimerDisappear);
            // Hide also resets pos_ and state_, so the next Show begins a fresh slide.
            Hide();
        }
        break;
    }
    default:
        break;
    }
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, picture_);
    if (text_.isEmpty() || textRect_.isEmpty()) return;
    p.setFont(hovering_ ? hoverFont_ : normalFont_);
    p.setPen(hovering_ ? hoverColour_ : normalColour_);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    const QFontMetrics metrics(p.font());
    // Measures the wrapped text first: in a rectangle 40 high, two lines of 15 fit and are drawn
    // wrapped, while three need 45 and fall to the single cut line.
    if (metrics.boundingRect(textRect_, flags, text_).height() <= textRect_.height())
        p.drawText(textRect_, flags, text_);
    else // too long for the rectangle: one line, cut with an ellipsis
        p.drawText(textRect_, Qt::AlignCenter,
                   metrics.elidedText(text_, Qt::ElideRight, textRect_.width()));
}

void CTaskbarNotifier::enterEvent(QEnterEvent*) {
    if (hovering_) return;
    hovering_ = true;
    repaint();
}

void CTaskbarNotifier::leaveEvent(QEvent*) {
    hovering_ = false;
    repaint();
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) clicked();
}

void CTaskbarNotifier::clicked() {
    // Only posts the click; the card's timers and state stay untouched, so it goes on until they
    // run out or Hide is called.
    platform::postNotifierClicked(parent_);
}

} // namespace kv::skin

#include "taskbarnotifier.moc"
