// The drive chooser.
#include "app/usblistdlg.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::app {

// Chooses which mounted drive to open by matching its vid and pid against the model table. The
// constructor lists just the drives modelOf recognises, and stores with each line its index into
// drives, which is what run and the Open button answer. chooseDrive builds the dialog and calls
// run, which settles on the first line without entering an event loop.
const skin::ModelEntry* modelOf(const DriveIdentity& drive,
                                const std::vector<skin::ModelEntry>& models) {
    if (drive.vid == 0 && drive.pid == 0) return nullptr;
    for (const auto& m : models)
        if (m.vid == drive.vid && m.pid == drive.pid) return &m;
    return nullptr;
}

CUSBListDlg::CUSBListDlg(const std::vector<DriveIdentity>& drives,
                         const std::vector<skin::ModelEntry>& models, QWidget* parent)
    : QDialog(parent), list_(new QComboBox(this)) {
    list_->setObjectName(QString::number(kListId));
    for (int i = 0; i < int(drives.size()); ++i) {
        if (const skin::ModelEntry* model = modelOf(drives[size_t(i)], models))
            list_->addItem(
                QStringLiteral("Drive %1 (%2)")
                    .arg(QFile::decodeName(drives[size_t(i)].mountPoint.c_str()), model->name),
                i);
    }
    if (list_->count() > 0) list_->setCurrentIndex(0);

    auto* open = new QPushButton(QStringLiteral("Open"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    open->setDefault(true);
    connect(open, &QPushButton::clicked, this, [this] {
        chosen_ = list_->currentIndex() >= 0 ? list_->currentData().toInt() : -1;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        chosen_ = -1;
        reject();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

int CUSBListDlg::run() {
    // Reads the stored index, not the line number; an empty list gives -1 and a Rejected result.
    chosen_ = list_->count() > 0 ? list_->itemData(0).toInt() : -1;
    done(chosen_ >= 0 ? Accepted : Rejected);
    return chosen_;
}

int chooseDrive(const std::vector<DriveIdentity>& drives,
                const std::vector<skin::ModelEntry>& models, QWidget* parent) {
    CUSBListDlg dialog(drives, models, parent);
    return dialog.run();
}

} // namespace kv::app
