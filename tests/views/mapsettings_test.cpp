// The map's tile source settings: an offline file is checked when chosen (its zooms and bounds
// shown), saved as the preference, and a file that is no MBTiles map is refused.
#include "platform/language.h"
#include "platform/registry.h"
#include "sample_tiles.h"
#include "skin_fixture.h"
#include "views/mapsettingsdlg.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kv::views::MapSettingsDlg;

class MapSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("KV_REGISTRY_FILE", dir_.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
        ASSERT_EQ(kv::platform::loadLanguageLibrary(
                      (kvtest::binDir() + QStringLiteral("/KorvaneViewerRes.dat")).toStdString()),
                  kv::platform::LanguageLoad::Loaded);
    }
    std::string preference(const char* name) {
        return kv::platform::RegistryKey().readString(name).value_or("(none)");
    }
    QTemporaryDir dir_;
};

TEST_F(MapSettingsTest, ChosenFileIsCheckedShownAndSaved) {
    const QString tiles = dir_.filePath(QStringLiteral("area.mbtiles"));
    ASSERT_TRUE(kv::tools::writeMBTiles(
        tiles,
        {.south = 47.3, .west = 8.5, .north = 47.4, .east = 8.6, .minZoom = 12, .maxZoom = 14}));
    const QString text = dir_.filePath(QStringLiteral("notes.mbtiles"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a map\n");
    }

    MapSettingsDlg dlg(nullptr, 1033);
    EXPECT_TRUE(dlg.onlineButton()->isChecked()) << "online by default";
    EXPECT_EQ(dlg.urlEdit()->text(), QString::fromLatin1(kv::views::kDefaultTileUrl));
    kv::views::TileSource saved;
    int savedCount = 0;
    dlg.setSavedHandler([&](const kv::views::TileSource& s) {
        saved = s;
        ++savedCount;
    });

    // A file that is no MBTiles map, a folder and a missing file are refused; nothing is saved.
    for (const QString& wrong : {text, dir_.path(), dir_.filePath(QStringLiteral("none"))}) {
        SCOPED_TRACE(wrong.toStdString());
        dlg.setFileChooser([&] { return wrong; });
        dlg.chooseFile();
        EXPECT_TRUE(dlg.offlineButton()->isChecked());
        EXPECT_EQ(dlg.checkLabel()->text(), QStringLiteral("This file is not an MBTiles map."));
        EXPECT_FALSE(dlg.save());
        EXPECT_EQ(preference("MapMBTiles"), "(none)");
    }
    EXPECT_EQ(savedCount, 0);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("none")))) << "no file made";

    // A map: its zooms and bounds are shown, and saving makes it the tile source.
    dlg.setFileChooser([&] { return tiles; });
    dlg.chooseFile();
    EXPECT_EQ(dlg.checkLabel()->text(),
              QStringLiteral("Zoom 12 to 14, latitude 47.3000 to 47.4000, longitude 8.5000 to "
                             "8.6000"));
    if (!qEnvironmentVariableIsEmpty("KV_SHOT_DIR"))
        dlg.grab().save(qEnvironmentVariable("KV_SHOT_DIR") + QStringLiteral("/map-settings.png"));
    ASSERT_TRUE(dlg.save());
    EXPECT_EQ(preference("MapMBTiles"), tiles.toStdString());
    EXPECT_EQ(savedCount, 1);
    EXPECT_EQ(saved.mbtilesPath, tiles);
    EXPECT_EQ(kv::views::TileSource::fromPreferences().mbtilesPath, tiles);

    // Opened again it shows the saved file; back to online tiles with an address of the user's.
    MapSettingsDlg again(nullptr, 1033);
    EXPECT_TRUE(again.offlineButton()->isChecked());
    EXPECT_EQ(again.fileEdit()->text(), tiles);
    again.onlineButton()->setChecked(true);
    again.urlEdit()->setText(QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(preference("MapMBTiles"), "");
    EXPECT_EQ(kv::views::TileSource::fromPreferences().urlTemplate,
              QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    again.urlEdit()->clear();
    EXPECT_FALSE(again.save()) << "an empty address is no tile source";
}

} // namespace
