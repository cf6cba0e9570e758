// The map's tile source in the settings: online tiles (an address template and the credit the
// service asks for) or an offline MBTiles file, checked when chosen.
#pragma once

#include "views/mapdlg.h"
#include "views/mbtiles_info.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::views {

class MapSettingsDlg : public QDialog {
public:
    // Texts of the dialog, by number.
    static constexpr unsigned kTitle = 351, kOnline = 352, kTileAddress = 353, kAttribution = 354,
                              kOffline = 355, kChoose = 356, kNotMBTiles = 357, kCovers = 358,
                              kFilter = 359, kSave = 360;

    MapSettingsDlg(QWidget* parent, unsigned languageId);

    // The chooser of the offline file (a file dialog by default); an empty answer is a cancel.
    void setFileChooser(std::function<QString()> chooser) { chooser_ = std::move(chooser); }
    // Told the tile source once it is saved.
    void setSavedHandler(std::function<void(const TileSource&)> saved) {
        saved_ = std::move(saved);
    }

    // Shows the preferences as they stand.
    void load();
    // Asks for an offline file and checks it: a file that is no MBTiles map is refused.
    void chooseFile();
    // Writes the preferences; false (and nothing written) while the chosen file is refused or
    // the online address is empty.
    bool save();

    QRadioButton* onlineButton() const { return online_; }
    QRadioButton* offlineButton() const { return offline_; }
    QLineEdit* urlEdit() const { return url_; }
    QLineEdit* fileEdit() const { return file_; }
    QLabel* checkLabel() const { return check_; }
    QPushButton* saveButton() const { return saveButton_; }

private:
    QString text(unsigned number) const;
    // Checks the file and says what it holds; true when it is an MBTiles map.
    bool checkFile(const QString& path);
    void updateEnabled();

    unsigned languageId_;
    std::function<QString()> chooser_;
    std::function<void(const TileSource&)> saved_;
    QRadioButton* online_ = nullptr;
    QRadioButton* offline_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* attribution_ = nullptr;
    QLineEdit* file_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QLabel* check_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    bool fileAccepted_ = false;
};

} // namespace kv::views
