// The map panel: a skinned frame with a title bar, edges and a close button around the map
// page, docked below the right part of the main window and resized by a rubber band.
#pragma once

#include "panels/panels.h"
#include "panels/resizeband.h"
#include "panels/slideson.h"
#include "platform/messages.h"
#include "skin/resstorage.h"
#include "views/mapdlg.h"

#include <QRect>

namespace kv::skin {
class CButtonEx;
class CStaticEx;
} // namespace kv::skin

namespace kv::views {

class MapBGDlg : public app::CSlideSon, public app::MapPage, public platform::MessageTarget {
public:
    static constexpr int kTopBar = 23582, kLeftEdge = 23583, kRightEdge = 23584, kBottomBar = 23585,
                         kCloseButton = 23586;
    // The notice's texts for tiles that cannot be loaded and a place beyond the offline map.
    static constexpr unsigned kNoConnectionText = 345, kNotCoveredText = 346, kFollowText = 350,
                              kNoEngineText = 430;

    // parent: the main view (the panel docks to the view's frame).
    explicit MapBGDlg(QWidget* parent);
    ~MapBGDlg() override;

    // Builds the panel from the skin and starts the page; the store outlives the panel.
    void init(const skin::ResStorage* res, unsigned languageId, const TileSource& tiles);

    MapDlg* map() const { return map_; }
    // Shows the map on another tile source (a new page); the track is sent again by the view.
    void setTileSource(const TileSource& tiles);
    skin::CButtonEx* closeButton() const { return close_; }
    skin::CStaticEx* bar(int id) const;
    QSize minimumPanelSize() const { return skinSize_; }

    // MapPage
    void runScript(const QString& text) override {
        if (map_) map_->runScript(text);
    }
    int pageReady() override { return map_ ? map_->checkPage() : -1; }
    bool moveMarker(double latitude, double longitude) override {
        return map_ && map_->moveTo(latitude, longitude) == 1;
    }
    bool sendTrack(const QString& path, const QString& markers, int currentStretch) override {
        return map_ && map_->addDrivePath(path, markers, currentStretch) == 1;
    }
    void setFrameCount(int count) override {
        if (map_) map_->setPointCount(count);
    }
    void setNoticeText(const QString& text) override {
        if (map_) map_->setRecordingNotice(text);
    }
    void setTrackSourceText(const QString& text) override;
    QWidget* window() override { return this; }

    // The rubber-band resize, driven by the bars and edges (code: their hit code).
    void rubberBandRelease(int code) override;

    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();
    void makeMap(const TileSource& tiles, const QRect& where);

    MapDlg* map_ = nullptr;
    unsigned languageId_ = 1033;
    skin::CStaticEx* top_ = nullptr;
    skin::CStaticEx* left_ = nullptr;
    skin::CStaticEx* right_ = nullptr;
    skin::CStaticEx* bottom_ = nullptr;
    skin::CButtonEx* close_ = nullptr;
    QSize skinSize_;
    int closeFromRight_ = 0; // the close button's left edge, from the panel's right edge
};

} // namespace kv::views
