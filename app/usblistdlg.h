// The drive chooser: the mounted camera drives, one line each; it closes at once with the first.
#pragma once

#include "catalogue/drives.h"
#include "skin/resstorage.h"

#include <QDialog>

#include <vector>

class QComboBox;

namespace kv::app {

class CUSBListDlg : public QDialog {
public:
    static constexpr int kListId = 1026;

    // drives: as the start-up search found them; models: the camera model table.
    CUSBListDlg(const std::vector<DriveIdentity>& drives,
                const std::vector<skin::ModelEntry>& models, QWidget* parent = nullptr);

    // The index into drives of the chosen line, or -1. With at least one line the first one is
    // chosen without asking, as the start-up needs no answer from the user.
    int run();
    // The line chosen with Open; -1 after Cancel.
    int chosen() const { return chosen_; }
    QComboBox* list() const { return list_; }

private:
    QComboBox* list_;
    int chosen_ = -1;
};

// The first model whose ids both equal the drive's; none for an unidentified drive.
const skin::ModelEntry* modelOf(const DriveIdentity& drive,
                                const std::vector<skin::ModelEntry>& models);

// Index into drives of the camera drive to open, or -1 when none belongs to a known model.
int chooseDrive(const std::vector<DriveIdentity>& drives,
                const std::vector<skin::ModelEntry>& models, QWidget* parent = nullptr);

} // namespace kv::app
