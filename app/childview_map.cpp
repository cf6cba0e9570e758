// The map's tile source settings from the settings panel: a saved source replaces the map's page
// at once, and the loaded recording's track is sent to the new page.
#include "app/childview.h"
#include "app/childview_state.h"

#include "views/mapbgdlg.h"
#include "views/mapsettingsdlg.h"

namespace kv::app {

void CChildView::openMapSettings() {
    if (!d_->mapSettings) {
        QWidget* over = d_->settingsPanel ? d_->settingsPanel->window() : this;
        d_->mapSettings = std::make_unique<views::MapSettingsDlg>(over, d_->languageId);
        d_->mapSettings->setWindowModality(Qt::WindowModal);
        d_->mapSettings->setSavedHandler([this](const views::TileSource& source) {
            if (!d_->mapDlg) return;
            d_->mapDlg->setTileSource(source);
            if (!d_->trackPoints.empty()) d_->mapState = -1; // asked again, then sent
        });
    }
    d_->mapSettings->load();
    d_->mapSettings->open();
}

} // namespace kv::app
