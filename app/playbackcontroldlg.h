// The playback control bar shown at the bottom of the monitor over an enlarged channel: the
// transport buttons and sliders of the main view, forwarded to it; hides itself after five
// seconds once the mouse has left the bottom band.
#pragma once

#include "panels/panels.h"
#include "platform/messages.h"
#include "platform/timers.h"
#include "skin/resstorage.h"

#include <QDialog>

#include <functional>
#include <map>

namespace kv::skin {
class CButtonEx;
class CSliderCtrlEx;
class CStaticEx;
} // namespace kv::skin

namespace kv::app {

// What the playback control panel asks of the main view.
class ControlHost {
public:
    virtual void runCommand(int id) = 0; // the view's command of a button here
    virtual void leaveEnlarged(int channel) = 0;
    // A slider here moved: the view acts as if its own slider (notice.controlId) had.
    virtual void scroll(const platform::ScrollNotice& notice) = 0;

protected:
    ~ControlHost() = default;
};

class PlaybackControlDialog : public QDialog, public ControlPanel, public platform::MessageTarget {
public:
    // Control ids of the bar.
    static constexpr int kBackground = 23002, kPrevious = 23003, kPlay = 23004, kPause = 23005,
                         kStop = 23006, kStep = 23007, kNext = 23008, kCapture = 23009,
                         kDefog = 23010, kPosition = 23011, kVolume = 23012, kSpeed = 23013,
                         kSpeedValue = 23014, kSpeedRate = 23015, kUnitKmh = 23016,
                         kUnitMph = 23017;
    static constexpr unsigned kHideTimer = 1;
    static constexpr int kHideDelayMs = 5000;
    // Height of the band at the bottom of the monitor that keeps the bar shown.
    static constexpr int kBottomBand = 70;

    // owner: the main view. Created hidden.
    explicit PlaybackControlDialog(QWidget* owner);
    ~PlaybackControlDialog() override;

    // Builds the bar from the skin and puts it at the bottom centre of the primary screen.
    void init(ControlHost* view, const skin::ResStorage* res);
    // The main view's sliders the bar's sliders stand for.
    void setMainSliders(skin::CSliderCtrlEx* position, skin::CSliderCtrlEx* volume,
                        skin::CSliderCtrlEx* speed);

    // Shows "    ---" for v < 0, else "    v".
    void setSpeedValue(int v);
    int speedValue() const { return speedValue_; }

    // ControlPanel
    void setPlaying(bool playing) override;
    void setSpeedSlider(int pos) override;
    void setSpeedRateText(const QString& text) override;
    void setSpeedText(const QString& text) override;
    void setPositionRange(int max) override;
    void setPosition(int pos) override;
    void setPositionStretches(const std::vector<std::pair<double, double>>& stretches,
                              const std::vector<double>& marks) override;
    void setVolume(int pos) override;
    void setSpeedUnit(int unit) override;
    void showOver(QWidget* window) override;
    void place() override;
    void hidePanel() override;

    QWidget* control(int id) const;
    skin::CSliderCtrlEx* slider(int id) const;
    QString speedValueText() const;
    QString speedRateText() const;
    bool hideTimerRunning() const { return timers_.isActive(kHideTimer); }

    void onCommand(int id);
    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

    // Where the cursor is, in screen coordinates; tests replace it.
    using CursorSource = std::function<QPoint()>;
    static void setCursorSource(CursorSource source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restartHideTimer();
    void onTimer(unsigned id);
    void onHScroll(const platform::ScrollNotice& scroll);
    bool handleKey(QKeyEvent* key, bool down);
    static QPoint cursorPos();

    ControlHost* view_ = nullptr;
    const skin::ResStorage* res_ = nullptr;
    skin::CSliderCtrlEx* mainPosition_ = nullptr;
    skin::CSliderCtrlEx* mainVolume_ = nullptr;
    skin::CSliderCtrlEx* mainSpeed_ = nullptr;
    platform::IdTimers timers_;
    int speedValue_ = -1;

    skin::CStaticEx* background_ = nullptr;
    std::map<int, QWidget*> controls_;
};

} // namespace kv::app
