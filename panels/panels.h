// What the main view asks of its panels. The playlist, map, sensor and playback control panels
// implement these; until a panel exists the view uses one that does nothing.
#pragma once

#include "catalogue/data_dir.h"

#include <QString>

#include <functional>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace kv::app {

// The playlist as the main view drives it: the catalogue fills its rows.
class PlaylistPanel : public PlaylistRows {
public:
    virtual int rowCount() const = 0;
    // The catalogue key carried by a row; empty when the row has none or does not exist.
    virtual std::u16string rowKey(int row) const = 0;
    virtual std::vector<int> selectedRows() const = 0;
    // Makes row the only selected row and the selection mark, and scrolls it into view; a row
    // that does not exist (-1) leaves nothing selected.
    virtual void selectRow(int row) = 0;
    // The row drawn in the current-row colours; -1 none.
    virtual void setMarkedRow(int row) = 0;
    virtual void deleteRow(int row) = 0;
    virtual void repaintList() = 0;
    // Shows the rows under headers of the trips they belong to (or flat again).
    virtual void showTrips(bool) {}
    virtual bool showsTrips() const { return false; }
    // The panel window, null while there is none to show.
    virtual QWidget* window() { return nullptr; }
};

// The map page. The default one stands for a page that takes everything and shows nothing, so
// the display tick runs as it would with a page.
class MapPage {
public:
    virtual ~MapPage() = default;
    // Runs a "javascript:..." text on the page.
    virtual void runScript(const QString&) {}
    // 1 ready, -1 not ready.
    virtual int pageReady() { return 1; }
    // Moves the marker; true when the page took it.
    virtual bool moveMarker(double /*latitude*/, double /*longitude*/) { return true; }
    // Sends the track line (or a trip's route, currentStretch the recording shown; else -1) and
    // the markers; true when the page took them.
    virtual bool sendTrack(const QString& /*path*/, const QString& /*markers*/,
                           int /*currentStretch*/) {
        return true;
    }
    virtual void setFrameCount(int) {}
    // What the notice says while it covers the map (why this recording shows none).
    virtual void setNoticeText(const QString&) {}
    // Where the recording's track comes from (camera, imported, none), said on the panel.
    virtual void setTrackSourceText(const QString&) {}
    virtual QWidget* window() { return nullptr; }
};

// The acceleration graph of the sensor panel.
class SensorGraph {
public:
    virtual ~SensorGraph() = default;
    virtual void clear() {}
    // One sample's three lines (x, y, z), as 4000000 + trunc(v x 1000000).
    virtual void push(int /*x*/, int /*y*/, int /*z*/) {}
    virtual void redrawAt(int /*percent*/) {}
    virtual void showCurrent(double /*x*/, double /*y*/, double /*z*/) {}
    // A message over the graph in place of curves ("no samples"); empty: none.
    virtual void setMessage(const QString&) {}
    // The recording's event marks, as fractions 0..1 of it.
    virtual void setMarks(const std::vector<double>& /*fractions*/) {}
    // The recordings' joins while the graph shows a whole trip, as fractions 0..1; empty else.
    virtual void setBoundaries(const std::vector<double>& /*fractions*/) {}
    // The panel's choice of the whole trip or the recording alone: offered while the recording
    // belongs to a trip of several, checked while the trip is shown; changed tells the choice.
    virtual void setTripChoice(bool /*offered*/, bool /*checked*/,
                               std::function<void(bool)> /*changed*/) {}
    virtual QWidget* window() { return nullptr; }
};

// The playback control panel shown over an enlarged channel.
class ControlPanel {
public:
    virtual ~ControlPanel() = default;
    virtual void setPlaying(bool /*playing*/) {} // pause button shown while playing
    virtual void setSpeedSlider(int /*pos*/) {}
    virtual void setSpeedRateText(const QString&) {}
    virtual void setSpeedText(const QString&) {}
    virtual void setPositionRange(int /*max*/) {}
    virtual void setPosition(int /*pos*/) {}
    // The recordings of a trip the position slider spans, as start and end fractions of its
    // range (empty: one recording), and the event marks as fractions of it.
    virtual void setPositionStretches(const std::vector<std::pair<double, double>>& /*stretches*/,
                                      const std::vector<double>& /*marks*/) {}
    virtual void setVolume(int /*pos*/) {}
    virtual void setSpeedUnit(int /*unit*/) {}
    // Places the panel at the bottom of the enlarged channel and shows it over window.
    virtual void showOver(QWidget* /*window*/) {}
    virtual void place() {}
    virtual void hidePanel() {}
};

} // namespace kv::app
