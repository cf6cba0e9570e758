// Writes an MBTiles file of drawn map tiles, so the map can be shown and tested without a tile
// service.
#pragma once

#include <QImage>
#include <QString>

namespace kv::tools {

struct TileArea {
    double south = 0, west = 0, north = 0, east = 0; // degrees
    int minZoom = 0, maxZoom = 0;
};

// The tile with its numbers and a few drawn streets, as PNG data.
QByteArray drawTile(int z, int x, int y);
// Tile column and row (counted from the north) of a position at zoom z.
int tileX(double longitude, int z);
int tileY(double latitude, int z);

// The file's texts about itself, as written; a hostile file's are whatever its maker liked.
struct TileTexts {
    QString name = QStringLiteral("Korvane sample tiles");
    QString description;
    QString attribution = QStringLiteral("Drawn sample tiles");
};

// Writes every tile of the area, rows counted from the south as the format stores them, and the
// format's metadata. False (with why) when the file cannot be written.
bool writeMBTiles(const QString& path, const TileArea& area, QString* error = nullptr,
                  const TileTexts& texts = {});

} // namespace kv::tools
