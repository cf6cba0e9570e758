// What an MBTiles file covers: its zooms and bounds, checked before the map uses it and shown in
// the settings.
#pragma once

#include <QString>

namespace kv::views {

struct MBTilesInfo {
    bool valid = false; // an SQLite file with the format's tiles and metadata tables
    QString name, attribution;
    int minZoom = 0, maxZoom = 0;
    double south = 0, west = 0, north = 0, east = 0; // degrees; all 0 when unknown
    bool hasBounds() const { return south < north && west < east; }
    bool covers(double latitude, double longitude) const {
        return !hasBounds() ||
               (latitude >= south && latitude <= north && longitude >= west && longitude <= east);
    }
};

// Opens the file read-only and reads its zooms and bounds: from the metadata where it gives
// them, else from the tiles themselves. Not valid when the file cannot be opened, is no SQLite
// file or lacks the tables.
MBTilesInfo readMBTilesInfo(const QString& path);

} // namespace kv::views
