// The tile source dialog.
#include "views/mapsettingsdlg.h"

#include "platform/language.h"
#include "platform/registry.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::views {

// Edits the stored tile source: load() copies the preferences into the widgets, the two radio
// buttons pick which half applies, and save() writes the picked half back. An offline path passes
// through checkFile(), whose answer is kept in fileAccepted_ so that save() need not open the file
// again. Whoever changes the path must therefore set that flag with it. The dialog closes as
// accepted only when save() succeeds.
MapSettingsDlg::MapSettingsDlg(QWidget* parent, unsigned languageId)
    : QDialog(parent), languageId_(languageId) {
    setObjectName(QStringLiteral("MapSettingsDlg"));
    setWindowTitle(text(kTitle));
    auto* layout = new QVBoxLayout(this);

    online_ = new QRadioButton(text(kOnline), this);
    layout->addWidget(online_);
    auto* form = new QFormLayout;
    url_ = new QLineEdit(this);
    url_->setMinimumWidth(420);
    attribution_ = new QLineEdit(this);
    form->addRow(text(kTileAddress), url_);
    form->addRow(text(kAttribution), attribution_);
    layout->addLayout(form);

    offline_ = new QRadioButton(text(kOffline), this);
    layout->addWidget(offline_);
    auto* row = new QHBoxLayout;
    file_ = new QLineEdit(this);
    file_->setReadOnly(true);
    chooseButton_ = new QPushButton(text(kChoose), this);
    row->addWidget(file_, 1);
    row->addWidget(chooseButton_);
    layout->addLayout(row);
    check_ = new QLabel(this);
    check_->setWordWrap(true);
    layout->addWidget(check_);

    auto* buttons = new QDialogButtonBox(this);
    saveButton_ = buttons->addButton(text(kSave), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    // Both buttons share one parent, so Qt makes them exclusive and any switch toggles the online
    // one; watching it alone is enough.
    connect(online_, &QRadioButton::toggled, this, [this] { updateEnabled(); });
    connect(chooseButton_, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    load();
}

QString MapSettingsDlg::text(unsigned number) const {
    return QString::fromStdU16String(platform::loadWideString(number, languageId_));
}

void MapSettingsDlg::load() {
    const TileSource source = TileSource::fromPreferences();
    url_->setText(source.urlTemplate);
    attribution_->setText(source.attribution);
    file_->setText(source.mbtilesPath);
    (source.mbtilesPath.isEmpty() ? online_ : offline_)->setChecked(true);
    // The saved file is checked anew, since it may have been moved or replaced after it was saved.
    // An empty path skips the check, so the line below clears the label instead.
    fileAccepted_ = !source.mbtilesPath.isEmpty() && checkFile(source.mbtilesPath);
    if (source.mbtilesPath.isEmpty()) check_->clear();
    // Needed even with the toggled connection: on a new dialog, checking the offline button leaves
    // the online one unchecked, so no signal comes.
    updateEnabled();
}

void MapSettingsDlg::updateEnabled() {
    const bool online = online_->isChecked();
    url_->setEnabled(online);
    attribution_->setEnabled(online);
    file_->setEnabled(!online);
    chooseButton_->setEnabled(!online);
}

bool MapSettingsDlg::checkFile(const QString& path) {
    const MBTilesInfo info = readMBTilesInfo(path);
    if (!info.valid) {
        check_->setText(text(kNotMBTiles));
        return false;
    }
    // Each arg() fills the lowest numbered marker left, so the text must number its markers in
    // this order: zooms, south, north, west, east. Four decimals turn 47.27 into 47.2700.
    check_->setText(text(kCovers)
                        .arg(info.minZoom)
                        .arg(info.maxZoom)
                        .arg(info.south, 0, 'f', 4)
                        .arg(info.north, 0, 'f', 4)
                        .arg(info.west, 0, 'f', 4)
                        .arg(info.east, 0, 'f', 4));
    return true;
}

void MapSettingsDlg::chooseFile() {
    const QString path =
        chooser_ ? chooser_()
                 : QFileDialog::getOpenFileName(this, text(kOffline), file_->text(), text(kFilter));
    // A cancel leaves the button, the path and its acceptance as they were.
    if (path.isEmpty()) return;
    offline_->setChecked(true);
    file_->setText(path);
    // A refused path stays in the field beside the reason, and save() returns false for it while
    // offline is selected.
    fileAccepted_ = checkFile(path);
}

bool MapSettingsDlg::save() {
    // Starting from the stored values keeps the online address and credit when an offline file is
    // saved; edits made to those fields are then not stored.
    TileSource source = TileSource::fromPreferences();
    if (offline_->isChecked()) {
        if (file_->text().isEmpty() || !fileAccepted_) return false;
        source.mbtilesPath = file_->text();
    } else {
        if (url_->text().trimmed().isEmpty()) return false;
        source.urlTemplate = url_->text().trimmed();
        source.attribution = attribution_->text();
        // load() selects offline whenever a path is stored, so choosing online has to clear it.
        source.mbtilesPath.clear();
    }
    platform::RegistryKey key;
    const bool written = key.writeString("MapTileUrl", source.urlTemplate.toStdString()) &&
                         key.writeString("MapTileAttribution", source.attribution.toStdString()) &&
                         key.writeString("MapMBTiles", source.mbtilesPath.toStdString());
    if (!written) return false;
    if (saved_) saved_(source);
    return true;
}

} // namespace kv::views
