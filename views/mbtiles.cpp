// An MBTiles file read for the offline map.
#include "views/mbtiles.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace kv::views {

namespace {
// Keeps one SQLite connection open for the life of the object and answers tile addresses from it.
// The constructor opens the file and reads its descriptive texts, tile() finds the connection
// again by its name, and the destructor closes and unregisters it. When opening fails the object
// still exists, but each tile() call returns nothing. Qt ties a connection to the thread that
// created it, so construction, lookups and destruction belong on one thread.
Q_LOGGING_CATEGORY(tilesLog, "kv.views.mbtiles", QtWarningMsg)

// The deepest zoom an address may name: deeper rows would not fit the row arithmetic.
constexpr int kMaxZoom = 30;

// The tile's picture type from its first bytes; MBTiles holds PNG, JPEG or WebP.
QByteArray tileMime(const QByteArray& data) {
    if (data.startsWith("\x89PNG")) return "image/png";
    if (data.startsWith("\xFF\xD8")) return "image/jpeg";
    // Bytes 4 to 7 of a RIFF file hold its size, so the format name is compared from byte 8.
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "image/webp";
    return "application/octet-stream";
}
} // namespace

MBTilesFile::MBTilesFile(const QString& path) {
    // Adding a connection under a name in use would replace the earlier one, so every object takes
    // a fresh number.
    static std::atomic<int> serial{0};
    connection_ = QStringLiteral("kv-mbtiles-%1").arg(++serial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    open_ = db.open();
    if (!open_) {
        qCWarning(tilesLog) << "MBTiles file not opened:" << path << db.lastError().text();
        return;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name, value FROM metadata WHERE name IN "
                                   "('name', 'description', 'attribution')")))
        return;
    while (query.next()) {
        const QString key = query.value(0).toString();
        // The last branch takes attribution without testing for it, relying on the query to return
        // just these three names.
        QString* text = key == QLatin1String("name")          ? &texts_.name
                        : key == QLatin1String("description") ? &texts_.description
                                                              : &texts_.attribution;
        *text = query.value(1).toString();
    }
}

MBTilesFile::~MBTilesFile() {
    {
        // The handle lives in its own block because Qt warns that a connection is still in use if
        // one exists at removal. Passing false avoids reopening the file just to close it.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

std::optional<MBTilesFile::Tile> MBTilesFile::tile(const QString& address) const {
    const QStringList parts = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!open_ || parts.size() != 3) return std::nullopt;
    bool okZ = false, okX = false, okY = false;
    const int z = parts[0].toInt(&okZ);
    const int x = parts[1].toInt(&okX);
    const int y = parts[2].section(QLatin1Char('.'), 0, 0).toInt(&okY);
    // The zoom is tested before the shifts, which would overflow an int from 31 on.
    if (!okZ || !okX || !okY || z < 0 || z > kMaxZoom || x < 0 || y < 0 || x >= (1 << z) ||
        y >= (1 << z))
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("SELECT tile_data FROM tiles WHERE zoom_level = ? AND "
                                 "tile_column = ? AND tile_row = ?"));
    query.addBindValue(z);
    query.addBindValue(x);
    // For "3/4/2.png" the row asked for is 8 - 1 - 2 = 5.
    query.addBindValue((1 << z) - 1 - y); // the file counts rows from the south
    if (!query.exec() || !query.next()) return std::nullopt;
    Tile tile;
    tile.data = query.value(0).toByteArray();
    tile.mime = tileMime(tile.data);
    return tile;
}

} // namespace kv::views
