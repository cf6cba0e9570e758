// The times beside the position slider: elapsed and total, and the recording's two clocks at
// the position, each saying whose it is: the camera's (its name's start plus the elapsed time)
// and, while the point has a fix, GPS time in the user's zone; the slider's tooltip tells the
// time under the pointer.
#include "app/childview.h"
#include "app/childview_state.h"

#include "app/timetext.h"
#include "catalogue/clock.h"
#include "player/player.h"
#include "settings/preferences.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>

namespace kv::app {

namespace {

constexpr double kAssumedFps = 30; // before a player knows the duration

// Shows the playing time under the pointer as the slider's tooltip.
class SliderTimeTip : public QObject {
public:
    // The filter is a child of the slider, so the slider deletes it and slider_ stays valid for
    // the filter's whole life. textAt turns a slider position into the text to show.
    SliderTimeTip(skin::CSliderCtrlEx* slider, std::function<QString(int)> textAt)
        : QObject(slider), slider_(slider), textAt_(std::move(textAt)) {
        // Without mouse tracking, moves reach the slider just while a button is held, and the tip
        // would not follow a hovering pointer.
        slider->setMouseTracking(true);
        slider->installEventFilter(this);
    }

protected:
    // Mouse moves are answered with the text at once and then passed on, so dragging the slider
    // still works. The ToolTip event is consumed, so the widget's own handling does not show the
    // tip a second time.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::ToolTip) {
            // Both events give the position relative to the slider, but through different classes
            // and accessors.
            const QPoint at = event->type() == QEvent::ToolTip
                                  ? static_cast<QHelpEvent*>(event)->pos()
                                  : static_cast<QMouseEvent*>(event)->position().toPoint();
            const QString text = textAt_(slider_->positionAt(at.x()));
            // An empty text, as given while no recording is loaded, takes down a tip still on the
            // screen.
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(slider_->mapToGlobal(at), text, slider_);
            // Setting the property sends the slider a ToolTipChange event, which comes back
            // through this filter and falls through to the final return, so there is no loop.
            slider_->setToolTip(text);
            return event->type() == QEvent::ToolTip;
        }
        return false;
    }

private:
    skin::CSliderCtrlEx* slider_;
    std::function<QString(int)> textAt_;
};

} // namespace

// Makes the three labels and the slider's time tip once the skin's controls are placed. The zone
// is read before the early return, because the track's clock texts use it even where no labels are
// made.
void CChildView::createTimeLabels() {
    d_->gpsZone = userTimeZone(readTimeZone());
    // When a neighbour to measure from is missing, no labels are made; updateTimeLabels checks for
    // that. The count also keeps the later lookup of the button from inserting an empty entry.
    if (!d_->bottomBar || !d_->speedValue || !d_->buttons.count(ctl::Previous)) return;
    // Between the speed's unit picture and the first transport button, in the speed box's rows.
    const QRect speed = d_->skinRects[d_->speedValue];
    // The unit picture reaching further right sets the edge, so switching between km/h and mph
    // does not touch the labels.
    const int left =
        std::max(d_->skinRects[d_->unitKmh].right(), d_->skinRects[d_->unitMph].right()) + 12;
    const int right = d_->skinRects[d_->buttons[ctl::Previous]].left() - 8;
    // Three rows share the speed box's height: 45 pixels give rows of 15 and a font of 13 pixels.
    // A low box still gets rows of 12, which may then reach below it.
    const int rowH = std::max(12, speed.height() / 3);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(rowH - 2);
    // The order is that of the rows from top to bottom; the third one, the GPS time, is drawn in a
    // dimmer colour.
    QLabel** labels[] = {&d_->playingTime, &d_->recordingTime, &d_->clockSource};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(d_->bottomBar);
        label->setFont(font);
        label->setStyleSheet(i == 2 ? QStringLiteral("color: #9a9aa8")
                                    : QStringLiteral("color: #dedede"));
        // Clicks go through the labels to what lies beneath them.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The width stops at zero where the button begins left of the units.
        const QRect r(left, speed.top() + i * rowH, std::max(0, right - left), rowH);
        d_->skinRects[label] = r;
        label->setGeometry(r);
        *labels[i] = label;
    }
    d_->playingTime->setObjectName(QStringLiteral("playingTime"));
    d_->recordingTime->setObjectName(QStringLiteral("recordingTime"));
    d_->clockSource->setObjectName(QStringLiteral("clockSource"));
    if (d_->positionSlider)
        new SliderTimeTip(d_->positionSlider, [this](int step) {
            return recordingLoaded() ? sliderTimeText(step) : QString();
        });
}

// Sets what the two clocks are reckoned from for the recording of this key. All three values are
// cleared first, so a recording without a front file or a catalogue entry shows no time of the one
// before it.
void CChildView::loadRecordingClock(const std::u16string& key) {
    d_->nameStart = {};
    d_->cameraZone.reset();
    d_->gpsTimes.clear();
    if (const auto front = d_->catalogue.path(key, kFrontChannel)) {
        d_->cameraZone = cardUtcOffset(*front);
        const QString name =
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(*front))).fileName();
        // A name that does not parse leaves nameStart invalid, and the camera's clock then stays
        // blank. The reading is held as UTC so that adding the elapsed time meets no daylight
        // saving jump; it does not claim that the camera runs on UTC.
        if (const auto n = parseRecordingName(name.toStdU16String()))
            d_->nameStart = QDateTime(QDate(n->year, n->month, n->day),
                                      QTime(n->hour, n->minute, n->second), Qt::UTC);
    }
    // Each sentence adds one entry, whatever time it yields, so the place in gpsTimes stays the
    // sentence's number, by which momentClockTexts looks it up next to trackPoints.
    if (const CatalogueEntry* entry = d_->catalogue.entry(key)) {
        const auto& gps = entry->front.gpsData;
        for (std::string_view s : sentenceTexts(gps.data(), gps.size()))
            d_->gpsTimes.push_back(sentenceTime(s));
    }
}

// One text for each entry of gpsTimes, in the same order and without the date. loadRecordingClock
// has to run first, or the texts belong to the recording before.
std::vector<QString> CChildView::trackClockTexts() const {
    std::vector<QString> times;
    times.reserve(d_->gpsTimes.size());
    for (const QDateTime& t : d_->gpsTimes)
        times.push_back(
            gpsClockText(t, d_->gpsZone, false, [this](unsigned n) { return text(n); }));
    return times;
}

// The front player is asked first, then the rear one. The duration comes in microseconds: 90500000
// gives 90.5 seconds. With no duration known, the slider's maximum is taken as a frame count: 1800
// gives 60 seconds.
double CChildView::recordingSeconds() const {
    player::VideoState* playing = d_->frontPlayer ? d_->frontPlayer : d_->rearPlayer;
    const std::int64_t us = playing ? player::PlayerGetDuration(playing) : 0;
    return us > 0 ? double(us) / 1e6 : positionSliderMax() / kAssumedFps;
}

// Gives the text for the label and the seconds into the recording itself. The second value stays
// within the recording even in a trip, since the camera's clock adds it to that recording's own
// start.
std::pair<QString, double> CChildView::playingTimeAt(int pos) const {
    const int max = positionSliderMax();
    const double total = recordingSeconds();
    // A position of 900 with a maximum of 1800 in a recording of 60 seconds gives 30. A maximum of
    // zero gives 0 instead of a division by zero.
    const double elapsed = max > 0 ? total * std::clamp(pos, 0, max) / max : 0;
    // In a trip: the trip's time, elapsed to the position of the recording shown.
    const TripTimeline& line = d_->timeline;
    // With the recording's stretch starting at 120 seconds, 30 seconds elapsed show as 150. The
    // player's duration may differ from the one the time line was laid out with, so the sum is
    // held to the trip's total.
    if (line.active())
        return {playingTimeText(
                    std::min(line.stretches[std::size_t(line.current)].from + elapsed, line.total),
                    line.total),
                elapsed};
    return {playingTimeText(elapsed, total), elapsed};
}

// In a trip the step counts along the whole trip, so it turns into seconds directly; for a
// recording alone it is a position that playingTimeAt understands.
QString CChildView::sliderTimeText(int step) const {
    const TripTimeline& line = d_->timeline;
    if (!line.active()) return playingTimeAt(step).first;
    return playingTimeText(double(step) / kTimelineStepsPerSecond, line.total);
}

// Fills all three labels for one position of the recording shown. With no recording loaded they
// are emptied, so no old times remain on the bar.
void CChildView::updateTimeLabels(int pos) {
    // The labels are made together or not at all, so testing one stands for all three.
    if (!d_->playingTime) return;
    if (!recordingLoaded() || d_->currentKey.empty()) {
        for (QLabel* l : {d_->playingTime, d_->recordingTime, d_->clockSource})
            l->clear();
        return;
    }
    const auto [playing, elapsed] = playingTimeAt(pos);
    d_->playingTime->setText(playing);
    const auto [camera, gps] = momentClockTexts(pos, elapsed);
    d_->recordingTime->setText(camera);
    d_->clockSource->setText(gps);
}

// Gives the camera's and the GPS text for the same moment. Either is empty when its source is
// missing, which blanks its label.
std::pair<QString, QString> CChildView::momentClockTexts(int pos, double elapsed) const {
    const auto textOf = [this](unsigned n) { return text(n); };
    // Each with its date while that fits the label, else the time of day alone.
    const auto fitted = [&](QLabel* label, const std::function<QString(bool)>& make) {
        // The long form is built and measured in the label's own font, so the choice follows the
        // width the label has now.
        const QString full = make(true);
        return label->fontMetrics().horizontalAdvance(full) <= label->width() ? full : make(false);
    };
    QString camera, gps;
    if (d_->nameStart.isValid()) {
        // Whole milliseconds are added: 12.345 seconds elapsed move the start by 12345.
        const QDateTime reading = d_->nameStart.addMSecs(qint64(elapsed * 1000));
        camera = fitted(d_->recordingTime, [&](bool withDate) {
            return cameraClockText(reading, d_->cameraZone.has_value(), withDate, textOf);
        });
    }
    // The two lists are filled separately and may differ in length, so the position is checked
    // against both before either is read.
    if (pos >= 0 && pos < int(d_->gpsTimes.size()) && pos < int(d_->trackPoints.size()) &&
        d_->trackPoints[size_t(pos)].isValidFix())
        gps = fitted(d_->clockSource, [&](bool withDate) {
            return gpsClockText(d_->gpsTimes[size_t(pos)], d_->gpsZone, withDate, textOf);
        });
    return {camera, gps};
}

// The labels are written again at the present position, so a new zone shows at once even while
// playback is paused.
void CChildView::setGpsZone(const std::string& zone) {
    d_->gpsZone = userTimeZone(zone);
    updateTimeLabels(positionSliderPos());
}

} // namespace kv::app
