// The narrow faces the main view shows the rooms it owns: each room holds only the one it needs
// and calls the view back through it.
#pragma once

#include "app/clipexport.h"
#include "app/playbackcontroldlg.h"
#include "app/playlistdlg.h"
#include "app/repair.h"

namespace kv::app {

class CChildView;

class ViewHosts final : public PlaylistHost,
                        public ControlHost,
                        public ClipExportHost,
                        public RepairHost {
public:
    explicit ViewHosts(CChildView& view) : view_(view) {}

    // Playlist and playback control.
    void openRow(int row) override;
    void deleteSelectedRows() override;
    void runCommand(int id) override;
    void verifyRow(int row) override;
    void showPlaylistButton() override;
    void leaveEnlarged(int channel) override;
    void scroll(const platform::ScrollNotice& notice) override;
    // Clip export and repair.
    QString text(unsigned number) const override;
    void rememberClipFolder(const QString& folder) override;
    DataDirStruct& catalogue() override;
    QString frontReference() const override;
    QString rearReference() const override;
    QWidget* dialogOwner() override;

private:
    CChildView& view_;
};

} // namespace kv::app
