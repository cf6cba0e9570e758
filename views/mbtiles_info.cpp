// The zooms and bounds of an MBTiles file.
#include "views/mbtiles_info.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace kv::views {

namespace {

// Reads a file's coverage in steps that each fill only what the one before left open: metadata
// first, then the zoom range of the tiles, then the extent of the tiles at the deepest zoom. The
// order matters, because the last step needs maxZoom settled. The two helpers turn a tile's column
// or row into the degrees of its west or north edge, so the opposite edge is that of the next
// tile. The SQLite connection lasts for one call.
double tileLongitude(int x, int z) {
    return x / double(1 << z) * 360.0 - 180.0;
}
// Inverts the Web Mercator projection. At zoom 1, row 0 gives about 85.05 degrees, the map's top,
// and row 1 gives 0, the equator.
double tileLatitude(int y, int z) { // y counted from the north
    const double n = std::numbers::pi - 2.0 * std::numbers::pi * y / double(1 << z);
    return 180.0 / std::numbers::pi * std::atan(std::sinh(n));
}

} // namespace

MBTilesInfo readMBTilesInfo(const QString& path) {
    MBTilesInfo info;
    const QFileInfo file(path);
    // SQLite would make an empty database of a missing name, and opens no folder or FIFO.
    if (!file.isFile() || !file.isReadable()) return info;
    static std::atomic<int> serial{0};
    const QString connection = QStringLiteral("kv-mbtiles-info-%1").arg(++serial);
    {
        // The database and query objects must be gone before removeDatabase() below, hence the
        // enclosing block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // SQLite can open a file without reading it, so these queries are what prove the
            // format and the columns. Empty tables pass too, as a query without rows still
            // succeeds.
            const bool tables =
                q.exec(QStringLiteral("SELECT zoom_level, tile_column, tile_row, tile_data FROM "
                                      "tiles LIMIT 1")) &&
                q.exec(QStringLiteral("SELECT name, value FROM metadata LIMIT 1"));
            if (tables) {
                info.valid = true;
                bool minSet = false, maxSet = false;
                q.exec(QStringLiteral("SELECT name, value FROM metadata"));
                while (q.next()) {
                    const QString key = q.value(0).toString(), value = q.value(1).toString();
                    bool ok = false;
                    if (key == QLatin1String("name")) info.name = value;
                    if (key == QLatin1String("attribution")) info.attribution = value;
                    if (key == QLatin1String("minzoom")) {
                        const int z = value.toInt(&ok);
                        // A value that is no number or lies outside 0 to 30 leaves the flag unset,
                        // so the tiles decide instead. The limit also keeps 1 << z within an int.
                        if (ok && z >= 0 && z <= 30) info.minZoom = z, minSet = true;
                    }
                    if (key == QLatin1String("maxzoom")) {
                        const int z = value.toInt(&ok);
                        if (ok && z >= 0 && z <= 30) info.maxZoom = z, maxSet = true;
                    }
                    if (key == QLatin1String("bounds")) {
                        // The order is west, south, east, north, as in "5.9,45.8,10.5,47.8". A box
                        // with west not below east, such as 170 to -170, is passed over and the
                        // extent comes from the tiles.
                        const QStringList b = value.split(QLatin1Char(','));
                        double v[4] = {};
                        bool all = b.size() == 4;
                        for (int i = 0; all && i < 4; ++i) {
                            v[i] = b[i].trimmed().toDouble(&ok);
                            all = ok && std::isfinite(v[i]);
                        }
                        if (all && v[0] < v[2] && v[1] < v[3]) {
                            info.west = v[0], info.south = v[1], info.east = v[2],
                            info.north = v[3];
                        }
                    }
                }
                if (!minSet || !maxSet) {
                    // MIN and MAX over an empty table still return one row, holding nulls; the
                    // null test then keeps the zooms as they are.
                    if (q.exec(QStringLiteral("SELECT MIN(zoom_level), MAX(zoom_level) FROM "
                                              "tiles")) &&
                        q.next() && !q.value(0).isNull()) {
                        if (!minSet) info.minZoom = std::clamp(q.value(0).toInt(), 0, 30);
                        if (!maxSet) info.maxZoom = std::clamp(q.value(1).toInt(), 0, 30);
                    }
                }
                if (!info.hasBounds()) {
                    q.prepare(QStringLiteral("SELECT MIN(tile_column), MAX(tile_column), "
                                             "MIN(tile_row), MAX(tile_row) FROM tiles WHERE "
                                             "zoom_level = ?"));
                    // The deepest zoom has the smallest tiles and so the tightest box. If it has
                    // no tiles the bounds stay 0, and covers() then accepts every position.
                    q.addBindValue(info.maxZoom);
                    if (q.exec() && q.next() && !q.value(0).isNull()) {
                        const int z = info.maxZoom;
                        const int last = (1 << z) - 1;
                        // Clamping keeps stray columns and rows inside the world. At zoom 2 with
                        // columns and rows 1 to 2, last is 3 and the rows from the north are again
                        // 1 to 2, giving -90 to 90 in longitude and about -66.5 to 66.5 in
                        // latitude.
                        const int x0 = std::clamp(q.value(0).toInt(), 0, last),
                                  x1 = std::clamp(q.value(1).toInt(), 0, last);
                        // Rows are counted from the south.
                        const int north = last - std::clamp(q.value(3).toInt(), 0, last),
                                  south = last - std::clamp(q.value(2).toInt(), 0, last);
                        info.west = tileLongitude(x0, z);
                        // One is added because the box ends at the far edge of the last tile, not
                        // at its near one.
                        info.east = tileLongitude(x1 + 1, z);
                        info.north = tileLatitude(north, z);
                        info.south = tileLatitude(south + 1, z);
                    }
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return info;
}

} // namespace kv::views
