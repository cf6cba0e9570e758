// The sensor panel: the three acceleration curves of the playing recording with the playback
// cursor and the values there, docked below the left part of the main window.
#pragma once

#include "panels/panels.h"
#include "panels/slideson.h"
#include "platform/messages.h"
#include "skin/resstorage.h"

namespace kv::skin {
class CButtonEx;
class CStaticEx;
} // namespace kv::skin

class QMenu;

namespace kv::views {

class C2DPushGraph;

class SensorDlg : public app::CSlideSon, public app::SensorGraph, public platform::MessageTarget {
public:
    static constexpr int kGraphId = 1012;
    static constexpr int kBackgroundId = 23572, kCloseButton = 23573;
    // Value range of the curves: a sample component a is pushed as 4 000 000 + a × 1 000 000.
    static constexpr int kMaximum = 8000000;

    // parent: the main view (the panel docks to the view's frame).
    explicit SensorDlg(QWidget* parent);
    ~SensorDlg() override;

    // Builds the panel from the skin; the store outlives the panel.
    void init(const skin::ResStorage* res, unsigned languageId);
    static constexpr unsigned kWholeTripText = 381;

    // Before a recording's samples: empty lines, cursor at 0, values 0.
    void reset();
    void pushSample(int x, int y, int z);

    // SensorGraph
    void clear() override { reset(); }
    void push(int x, int y, int z) override { pushSample(x, y, z); }
    void redrawAt(int percent) override;
    void showCurrent(double x, double y, double z) override;
    void setMarks(const std::vector<double>& fractions) override;
    void setMessage(const QString& text) override;
    void setBoundaries(const std::vector<double>& fractions) override;
    void setTripChoice(bool offered, bool checked, std::function<void(bool)> changed) override;
    // The panel's menu (a right click on it): "Whole trip", checkable, greyed without a trip.
    QMenu* makeMenu();
    QWidget* window() override { return this; }

    C2DPushGraph* graph() const { return graph_; }
    skin::CButtonEx* closeButton() const { return close_; }

    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    C2DPushGraph* graph_ = nullptr;
    skin::CStaticEx* background_ = nullptr;
    skin::CButtonEx* close_ = nullptr;
    QColor markColour_{255, 255, 255}; // the skin's highlight
    unsigned languageId_ = 1033;
    bool tripOffered_ = false, tripChecked_ = false;
    std::function<void(bool)> tripChanged_;
};

} // namespace kv::views
