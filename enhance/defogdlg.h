// The defog panel: the current picture of each channel side by side, each zoomed, panned and
// defogged at its own strength, then saved or printed.
#pragma once

#include "platform/messages.h"
#include "platform/timers.h"
#include "skin/resstorage.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QThreadPool>

#include <functional>
#include <map>

namespace kv::skin {
class CSliderCtrlEx;
class CStaticEx;
} // namespace kv::skin

namespace kv::enhance {

class DefogDlg : public QDialog, public platform::MessageTarget {
public:
    // Control ids of the panel.
    static constexpr int kPicture1 = 1024, kPicture2 = 1025, kSave = 23502, kPrint = 23503,
                         kClose = 23504, kZoomIn1 = 23505, kZoomOut1 = 23506, kFit1 = 23507,
                         kZoomIn2 = 23508, kZoomOut2 = 23509, kFit2 = 23510, kFrameFirst = 23511,
                         kFrameLast = 23515, kStrength1 = 23516, kStrength2 = 23517,
                         kValue1 = 23518, kValue2 = 23519;
    // One-shot timers that start a channel's filter once the slider's message is handled.
    static constexpr unsigned kFilterTimer1 = 0x10000001, kFilterTimer2 = 0x10000002;
    static constexpr double kStartZoom = 0.5, kZoomStep = 0.1, kSmallestZoom = 0.2;
    static constexpr int kMaxStrength = 15;
    // Language texts.
    static constexpr unsigned kTipZoomIn = 194, kTipZoomOut = 195, kTipFit = 196, kTipClose = 198,
                              kTipSave = 199, kTipPrint = 200, kTextFileExists = 205;

    // owner: the main view. Created hidden.
    explicit DefogDlg(QWidget* owner);
    ~DefogDlg() override;

    // Builds the panel from the skin. tell shows a message box (the main view's).
    void init(const skin::ResStorage* res, unsigned languageId,
              std::function<void(const QString&)> tell);

    // The pictures of channel 1 (front) and 2 (rear); a null image is a channel without one.
    // Both channels return to untreated and fitted; a filter still running is forgotten.
    void setPictures(const QImage& front, const QImage& rear);

    // --- state, by channel 1 or 2 --------------------------------------------------------------
    const QImage& source(int channel) const { return state(channel).source; }
    const QImage& display(int channel) const { return state(channel).display; }
    double zoom(int channel) const { return state(channel).zoom; }
    QPoint offset(int channel) const { return state(channel).offset; }
    int strength(int channel) const { return state(channel).strength; }
    // The strength the picture shown was filtered with (0: untreated).
    int shownStrength(int channel) const { return state(channel).shownStrength; }
    bool filtering(int channel) const { return state(channel).running; }
    QWidget* control(int id) const;
    QWidget* pictureArea(int channel) const { return state(channel).area; }

    // Runs on the filter's worker before each run, with the channel and the strength: a test
    // holds a run there until it lets it go. None by default.
    using RunGate = std::function<void(int channel, int strength)>;
    void setRunGate(RunGate gate) { runGate_ = std::move(gate); }

    void onCommand(int id);
    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

private:
    friend class PictureArea;
    struct Channel {
        QImage source;
        QImage display;
        double zoom = kStartZoom;
        QPoint offset;
        int strength = 0;      // what the value static shows
        int requested = 0;     // the strength of the last release: what the picture should be
        int shownStrength = 0; // what the display picture was filtered with
        bool running = false;
        int runningStrength = 0;
        unsigned generation = 0; // counts new sources, so a result of an old one is dropped
        QWidget* area = nullptr;
        skin::CSliderCtrlEx* slider = nullptr;
        skin::CStaticEx* value = nullptr;
        QFutureWatcher<QImage>* watcher = nullptr;
    };
    Channel& state(int channel) { return channels_[channel == 2 ? 1 : 0]; }
    const Channel& state(int channel) const { return channels_[channel == 2 ? 1 : 0]; }

    void fit(int channel);
    void zoomBy(int channel, double step);
    void showStrength(int channel, int value);
    void onScroll(const platform::ScrollNotice& notice);
    void onTimer(unsigned id);
    void startFilter(int channel);
    void filterDone(int channel);
    void save();
    void print();

    // Drawing and panning of the picture areas.
    void paintArea(int channel, QPainter& painter);
    void press(int channel, QPoint pos);
    void drag(QPoint pos);
    void release(QPoint pos);

    Channel channels_[2];
    // The runs' own threads, one per channel: held in the global pool they would leave the
    // painting of this very panel, which Qt splits over that pool, waiting for a free thread.
    QThreadPool pool_;
    platform::IdTimers timers_;
    std::map<int, QWidget*> controls_;
    std::function<void(const QString&)> tell_;
    RunGate runGate_;
    unsigned languageId_ = 1033;
    bool dragging_ = false;
    int dragChannel_ = 1;
    QPoint lastPoint_[2];
};

} // namespace kv::enhance
