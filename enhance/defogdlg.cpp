// The defog panel.
#include "enhance/defogdlg.h"

#include "enhance/capture.h"
#include "enhance/defog.h"
#include "platform/language.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace kv::enhance {

// Shows a front and a rear still, each with its own zoom, offset and defog strength, and saves or
// prints what is displayed. Control messages enter through onMessage() and become commands or
// slider notices. Releasing a slider stores the requested strength and sets a timer, the timer
// starts a run on the worker pool, and filterDone() takes the result back on the panel's thread.
// Each channel keeps its untouched source beside the displayed picture, so every run filters the
// source and strengths never pile up. init() must build the controls before a filter is started.
Q_LOGGING_CATEGORY(defogLog, "kv.enhance.defog", QtWarningMsg)

namespace ids = skin::ids;

namespace {
constexpr unsigned kButtonStyle = skin::buttonstyle::MaskShape | skin::basestyle::TrackHover;
constexpr unsigned kSliderStyle = skin::basestyle::BackBuffer | skin::basestyle::AskBackground;
constexpr unsigned kValueStyle = skin::staticstyle::Caption | skin::basestyle::AskBackground;

struct ButtonEntry {
    int id;
    skin::SkinId component; // where it sits
    skin::SkinId images;    // what it looks like
    // Number of a language text; init() loads the string in the panel's language.
    unsigned tooltip;
};
// The second channel's zoom and fit buttons sit at their own places but borrow the first channel's
// images, which is why place and images are separate ids.
constexpr ButtonEntry kButtons[] = {
    {DefogDlg::kSave, ids::kDefogSave, ids::kDefogSave, DefogDlg::kTipSave},
    {DefogDlg::kPrint, ids::kDefogPrint, ids::kDefogPrint, DefogDlg::kTipPrint},
    {DefogDlg::kClose, ids::kDefogClose, ids::kDefogClose, DefogDlg::kTipClose},
    {DefogDlg::kZoomIn1, ids::kDefogZoomIn1, ids::kDefogZoomIn1, DefogDlg::kTipZoomIn},
    {DefogDlg::kZoomOut1, ids::kDefogZoomOut1, ids::kDefogZoomOut1, DefogDlg::kTipZoomOut},
    {DefogDlg::kFit1, ids::kDefogFit1, ids::kDefogFit1, DefogDlg::kTipFit},
    {DefogDlg::kZoomIn2, ids::kDefogZoomIn2, ids::kDefogZoomIn1, DefogDlg::kTipZoomIn},
    {DefogDlg::kZoomOut2, ids::kDefogZoomOut2, ids::kDefogZoomOut1, DefogDlg::kTipZoomOut},
    {DefogDlg::kFit2, ids::kDefogFit2, ids::kDefogFit1, DefogDlg::kTipFit},
};

// The filter as the worker thread runs it: bitmap in, bitmap out (32-bit, ready to paint and
// save). A null result when OpenCV fails (out of memory).
QImage defogBitmap(const QImage& source, int strength) {
    // The exception is caught on the worker thread, so a failure reaches filterDone() as a null
    // picture and the one on display stays.
    try {
        // The source is already 32-bit RGB, so it becomes a 4-channel image, which DefogImage
        // accepts. The float result has 3 channels and comes back as a 24-bit bitmap.
        const QImage out = ImageToBitmap(DefogImage(BitmapToImage(source), strength));
        return out.convertToFormat(QImage::Format_RGB32);
    } catch (const cv::Exception& e) {
        qCWarning(defogLog) << "defog failed:" << e.what();
        return {};
    }
}
} // namespace

// One channel's picture area: draws the picture and passes the mouse to the panel.
class PictureArea : public QWidget {
public:
    PictureArea(DefogDlg* panel, int channel, int id)
        : QWidget(panel), panel_(panel), channel_(channel) {
        setObjectName(QStringLiteral("picture%1").arg(id));
        // Qt does not clear the background of an opaque widget, so paintArea() has to cover every
        // pixel; its black surface does that.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        panel_->paintArea(channel_, painter);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Positions go to the panel in screen coordinates, because press(), drag() and release()
        // compare them with the area's rectangle on the screen.
        if (e->button() == Qt::LeftButton) panel_->press(channel_, e->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) panel_->drag(e->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) panel_->release(e->globalPosition().toPoint());
    }
    // Accepting the event keeps it from travelling on to the parent widget.
    void wheelEvent(QWheelEvent* e) override { e->accept(); } // the wheel does nothing

private:
    // Also the parent widget, which owns this area; the pointer is not owned here.
    DefogDlg* panel_;
    int channel_;
};

DefogDlg::DefogDlg(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      timers_([this](unsigned id) { onTimer(id); }) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One thread for each channel, since startFilter() allows a channel a single run at a time;
    // neither picture waits for the other.
    pool_.setMaxThreadCount(2);
    for (int c = 1; c <= 2; ++c) {
        Channel& ch = state(c);
        ch.watcher = new QFutureWatcher<QImage>(this);
        connect(ch.watcher, &QFutureWatcherBase::finished, this, [this, c] { filterDone(c); });
    }
}

DefogDlg::~DefogDlg() {
    timers_.killTimer(kFilterTimer1);
    timers_.killTimer(kFilterTimer2);
    // A run still going holds only its own copy of the picture; wait so none outlives the panel.
    for (Channel& ch : channels_) {
        // Cut the connection before waiting, so that filterDone() cannot run on a panel that is
        // being destroyed.
        ch.watcher->disconnect(this);
        ch.watcher->waitForFinished();
    }
}

void DefogDlg::init(const skin::ResStorage* res, unsigned languageId,
                    std::function<void(const QString&)> tell) {
    // Stored first, because the text lambda below reads the member; save() needs it again later.
    languageId_ = languageId;
    tell_ = std::move(tell);
    auto text = [&](unsigned number) {
        return QString::fromStdU16String(platform::loadWideString(number, languageId_));
    };
    const skin::SkinRect panel = res->GetRect(ids::kDefogPanel);
    resize(panel.width(), panel.height());
    auto rectOf = [&](skin::SkinId id) {
        return res->GetRect(id, panel.left, panel.top).toQRect();
    };

    // The frame and caption pieces are handles that move the panel.
    for (int i = 0; i <= kFrameLast - kFrameFirst; ++i) {
        // Control ids and skin ids advance together from their first values, so both ranges must
        // list the frame pieces in the same order.
        const skin::SkinId component = ids::kDefogFrameFirst + i;
        auto* frame = new skin::CStaticEx(
            this, skin::basestyle::BackBuffer | skin::staticstyle::MovesTarget, kFrameFirst + i);
        frame->SetImages(res->GetImages(component));
        frame->setGeometry(rectOf(component));
        frame->SetResizeTarget(this, 0);
        controls_[kFrameFirst + i] = frame;
    }
    const skin::SkinId areas[2] = {ids::kDefogPicture1, ids::kDefogPicture2};
    for (int c = 1; c <= 2; ++c) {
        auto* area = new PictureArea(this, c, c == 1 ? kPicture1 : kPicture2);
        area->setGeometry(rectOf(areas[c - 1]));
        state(c).area = area;
        controls_[c == 1 ? kPicture1 : kPicture2] = area;
    }
    for (const ButtonEntry& entry : kButtons) {
        auto* b = new skin::CButtonEx(this, kButtonStyle, entry.id);
        b->setNotifyWindow(this);
        b->SetImages(res->GetImages(entry.images));
        b->setGeometry(rectOf(entry.component));
        b->setToolTip(text(entry.tooltip));
        b->raise();
        controls_[entry.id] = b;
    }
    const std::tuple<int, skin::SkinId, int, skin::SkinId> strengths[2] = {
        {kStrength1, ids::kDefogStrength1, kValue1, ids::kDefogStrengthValue1},
        {kStrength2, ids::kDefogStrength2, kValue2, ids::kDefogStrengthValue2}};
    for (int c = 1; c <= 2; ++c) {
        const auto& [sliderId, sliderSkin, valueId, valueSkin] = strengths[c - 1];
        auto* s = new skin::CSliderCtrlEx(this, kSliderStyle, sliderId);
        s->setNotifyWindow(this);
        s->SetImages(res->GetImages(sliderSkin));
        s->SetRange(kMaxStrength);
        s->SetPos(0);
        s->setGeometry(rectOf(sliderSkin));
        auto* v = new skin::CStaticEx(this, kValueStyle, valueId);
        v->SetImages(res->GetImages(valueSkin));
        v->SetTextStyle(120, 0xFFFFFF, 0x25); // centred on one line
        v->setGeometry(rectOf(valueSkin));
        v->SetText(QStringLiteral("0"));
        // Both draw over the frame piece they lie on, which answers their background requests.
        for (int id = kFrameFirst; id <= kFrameLast; ++id)
            if (controls_[id]->geometry().contains(s->geometry())) {
                // The frame pieces must exist by now. Only the slider's rectangle is tested, the
                // value text takes the same piece, and if several pieces contain the slider the
                // last one wins.
                s->setBackgroundSource(controls_[id]);
                v->setBackgroundSource(controls_[id]);
            }
        state(c).slider = s;
        state(c).value = v;
        controls_[sliderId] = s;
        controls_[valueId] = v;
    }
    // Places pictures that were set before the areas existed; with no picture this only repaints.
    fit(1);
    fit(2);
}

QWidget* DefogDlg::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// --- pictures --------------------------------------------------------------------------------

void DefogDlg::setPictures(const QImage& front, const QImage& rear) {
    const QImage* given[2] = {&front, &rear};
    for (int c = 1; c <= 2; ++c) {
        Channel& ch = state(c);
        // One 32-bit format for every source means the filter, the painting and the saving deal
        // with a single pixel layout. A null picture marks an absent channel.
        ch.source =
            given[c - 1]->isNull() ? QImage() : given[c - 1]->convertToFormat(QImage::Format_RGB32);
        ch.display = ch.source;
        ch.requested = ch.shownStrength = 0;
        // A run on the previous picture may still be going. Its stored generation no longer
        // matches, so filterDone() drops its result instead of showing it over the new picture.
        ++ch.generation;
        timers_.killTimer(c == 1 ? kFilterTimer1 : kFilterTimer2);
    }
    fit(1);
    fit(2);
}

void DefogDlg::showStrength(int channel, int value) {
    Channel& ch = state(channel);
    // The number on the label only. The strength to run is in requested and the one in the
    // displayed picture is in shownStrength; the three can differ.
    ch.strength = value;
    if (ch.value) ch.value->SetText(QString::number(value));
}

void DefogDlg::fit(int channel) {
    Channel& ch = state(channel);
    if (ch.source.isNull() || !ch.area) {
        if (ch.area) ch.area->update();
        return;
    }
    const QSize area = ch.area->size();
    // The width fills the area and the height is centred. A 1600 x 900 picture in a 400 x 300 area
    // gets zoom 0.25, is 225 high and starts at y = 37. A picture taller than the area gets a
    // negative y and loses as much at the top as at the bottom.
    ch.zoom = double(area.width()) / ch.display.width();
    ch.offset = QPoint(0, int((area.height() - ch.zoom * ch.display.height()) * 0.5));
    ch.area->update();
    // The strength shows 0 while the picture stays as it is.
    showStrength(channel, 0);
    // Also cancels work under way: a waiting timer finds nothing to start, and a run in progress
    // no longer matches the request, so its result is dropped.
    ch.requested = 0;
    if (ch.slider) ch.slider->SetPos(0);
}

void DefogDlg::zoomBy(int channel, double step) {
    Channel& ch = state(channel);
    if (ch.source.isNull()) return;
    // The offset is left alone, so the picture grows and shrinks from its top left corner. The
    // lower limit keeps repeated steps from reaching a zero or negative size.
    ch.zoom = std::max(kSmallestZoom, ch.zoom + step);
    ch.area->update();
}

// --- the filter ------------------------------------------------------------------------------

void DefogDlg::onScroll(const platform::ScrollNotice& notice) {
    const int channel = notice.controlId == kStrength1 ? 1 : notice.controlId == kStrength2 ? 2 : 0;
    if (!channel) return;
    Channel& ch = state(channel);
    const int pos = std::clamp(notice.position, 0, kMaxStrength);
    // While the thumb moves only the number follows; the filter waits for the release.
    if (notice.code == skin::scrollcode::ThumbTrack) {
        showStrength(channel, pos);
        return;
    }
    if (notice.code != skin::scrollcode::EndScroll || ch.source.isNull()) return;
    showStrength(channel, pos);
    ch.requested = pos;
    if (pos > 0) {
        // The run starts from the event loop, after this notice has been handled.
        timers_.setTimer(channel == 1 ? kFilterTimer1 : kFilterTimer2, 0);
    } else {
        // Strength 0 needs no filter: the source itself is shown again, and fit() also resets zoom
        // and position.
        ch.display = ch.source;
        ch.shownStrength = 0;
        fit(channel);
    }
}

void DefogDlg::onTimer(unsigned id) {
    if (id != kFilterTimer1 && id != kFilterTimer2) return;
    // Killed on its first tick, so each request starts the filter once.
    timers_.killTimer(id);
    startFilter(id == kFilterTimer1 ? 1 : 2);
}

void DefogDlg::startFilter(int channel) {
    Channel& ch = state(channel);
    // One run per channel at a time: a newer strength waits for it and then runs.
    if (ch.running || ch.source.isNull() || ch.requested <= 0) return;
    ch.running = true;
    ch.runningStrength = ch.requested;
    const unsigned generation = ch.generation;
    const QImage source = ch.source; // shared, read-only in the worker
    const int strength = ch.requested;
    // Kept with the run, because ch.generation may have moved on by the time it finishes.
    ch.watcher->setProperty("generation", generation);
    ch.watcher->setFuture(QtConcurrent::run(&pool_, [gate = runGate_, channel, source, strength] {
        // The gate, when set, runs on the worker thread ahead of the filter and can hold it up. It
        // is captured by copy, so the worker does not touch the panel.
        if (gate) gate(channel, strength);
        return defogBitmap(source, strength);
    }));
    setCursor(Qt::BusyCursor);
    ch.area->update();
}

void DefogDlg::filterDone(int channel) {
    Channel& ch = state(channel);
    ch.running = false;
    const QImage result = ch.watcher->future().result();
    // Both tests are needed. If a run at 5 is going and the user releases at 9, the strengths
    // differ and 9 runs next. If new pictures arrive and the user picks 5 again, the strengths
    // agree and only the generation tells that the result belongs to the old picture.
    const bool current = ch.watcher->property("generation").toUInt() == ch.generation &&
                         ch.runningStrength == ch.requested;
    if (current && !result.isNull()) {
        ch.display = result;
        ch.shownStrength = ch.runningStrength;
    }
    // The cursor is shared by both channels, so it stays busy until neither is running.
    if (!channels_[0].running && !channels_[1].running) unsetCursor();
    ch.area->update();
    // A release during the run asked for another strength: run again with the newest one.
    if (!current && ch.requested > 0) startFilter(channel);
}

// --- drawing and panning ---------------------------------------------------------------------

void DefogDlg::paintArea(int channel, QPainter& painter) {
    const Channel& ch = state(channel);
    const QRect area = ch.area->rect();
    // Composed off screen and copied in one step, so the black ground never shows before the
    // picture.
    QImage surface(area.size(), QImage::Format_RGB32);
    surface.fill(Qt::black);
    if (!ch.display.isNull()) {
        QPainter p(&surface);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(ch.offset, QSize(int(ch.display.width() * ch.zoom),
                                           int(ch.display.height() * ch.zoom))),
                    ch.display);
        if (ch.running) {
            // Working: the picture dims and a bar runs along the bottom.
            p.fillRect(surface.rect(), QColor(0, 0, 0, 96));
            p.fillRect(QRect(0, area.height() - 4, area.width(), 4), QColor(0xFF, 0xEC, 0x8D));
        }
    }
    painter.drawImage(0, 0, surface);
}

void DefogDlg::press(int channel, QPoint pos) {
    const QRect r(state(channel).area->mapToGlobal(QPoint(0, 0)), state(channel).area->size());
    if (!r.contains(pos)) return;
    dragging_ = true;
    dragChannel_ = channel;
    // Each later move adds its distance from this point to the offset and then replaces it: from
    // (100, 100) to (110, 105) shifts the picture by (10, 5).
    lastPoint_[channel - 1] = pos;
}

void DefogDlg::drag(QPoint pos) {
    if (!dragging_) return;
    Channel& ch = state(dragChannel_);
    const QRect r(ch.area->mapToGlobal(QPoint(0, 0)), ch.area->size());
    // Points outside the area are skipped and the last point stays, so on return the picture
    // catches up with the whole distance.
    if (!r.contains(pos)) return;
    ch.offset += pos - lastPoint_[dragChannel_ - 1];
    lastPoint_[dragChannel_ - 1] = pos;
    ch.area->update();
}

void DefogDlg::release(QPoint pos) {
    if (!dragging_) return;
    Channel& ch = state(dragChannel_);
    const QRect r(ch.area->mapToGlobal(QPoint(0, 0)), ch.area->size());
    // A release outside the area ends the drag where the last inside point left the picture.
    if (r.contains(pos) && !ch.source.isNull()) {
        ch.offset += pos - lastPoint_[dragChannel_ - 1];
        ch.area->update();
    }
    dragging_ = false;
}

// --- commands ----------------------------------------------------------------------------------

void DefogDlg::save() {
    const QString exists =
        QString::fromStdU16String(platform::loadWideString(kTextFileExists, languageId_));
    const QImage none;
    // The displayed picture is saved at its full size, whatever the zoom. A null image tells
    // saveStills() to leave that channel out.
    saveStills(this, state(1).source.isNull() ? none : state(1).display,
               state(2).source.isNull() ? none : state(2).display,
               {.exists = exists, .tell = tell_});
}

void DefogDlg::print() {
    // Each picture is a print job with its own dialog; cancelling the front one still leads to the
    // rear one.
    for (int c = 1; c <= 2; ++c)
        if (!state(c).display.isNull()) printBitmap(this, state(c).display, tell_);
}

void DefogDlg::onCommand(int id) {
    switch (id) {
    case kSave:
        save();
        break;
    case kPrint:
        print();
        break;
    case kClose:
        reject();
        break;
    case kZoomIn1:
    case kZoomIn2:
        // A step adds to the zoom factor and does not multiply it, so the same step changes a
        // small picture relatively more.
        zoomBy(id == kZoomIn1 ? 1 : 2, kZoomStep);
        break;
    case kZoomOut1:
    case kZoomOut2:
        zoomBy(id == kZoomOut1 ? 1 : 2, -kZoomStep);
        break;
    case kFit1:
    case kFit2:
        fit(id == kFit1 ? 1 : 2);
        break;
    default:
        break;
    }
}

platform::LResult DefogDlg::onMessage(unsigned message, platform::WParam wParam,
                                      platform::LParam lParam) {
    return platform::routeControlMessage(
        message, wParam, lParam, [this](int id) { onCommand(id); },
        [this](const platform::ScrollNotice& notice) { onScroll(notice); });
}

} // namespace kv::enhance
