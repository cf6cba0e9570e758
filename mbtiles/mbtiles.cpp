// An MBTiles file read for the offline map.
#include "mbtiles/mbtiles.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>
#include <limits>

namespace kv::views {

namespace {
Q_LOGGING_CATEGORY(tilesLog, "kv.views.mbtiles", QtWarningMsg)

// The deepest zoom an address may name: deeper rows would not fit the row arithmetic.
constexpr int kMaxZoom = 30;

// A tile number as the map writes it: ASCII digits only (no sign, space or other digits), short
// enough for any grid; -1 otherwise.
int tileNumber(QStringView text) {
    if (text.isEmpty() || text.size() > 10) return -1;
    qint64 n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n <= std::numeric_limits<int>::max() ? int(n) : -1;
}

// The tile's picture type from its first bytes; MBTiles holds PNG, JPEG or WebP.
QByteArray tileMime(const QByteArray& data) {
    if (data.startsWith("\x89PNG")) return "image/png";
    if (data.startsWith("\xFF\xD8")) return "image/jpeg";
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "image/webp";
    return "application/octet-stream";
}
} // namespace

MBTilesFile::MBTilesFile(const QString& path) {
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
        QString* text = key == QLatin1String("name")          ? &texts_.name
                        : key == QLatin1String("description") ? &texts_.description
                                                              : &texts_.attribution;
        *text = query.value(1).toString();
    }
}

MBTilesFile::~MBTilesFile() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

std::optional<MBTilesFile::Tile> MBTilesFile::tile(const QString& address) const {
    const QStringList parts = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!open_ || parts.size() != 3) return std::nullopt;
    const int z = tileNumber(parts[0]);
    const int x = tileNumber(parts[1]);
    const int y = tileNumber(QStringView(parts[2]).left(parts[2].indexOf(QLatin1Char('.'))));
    if (z < 0 || z > kMaxZoom || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("SELECT tile_data FROM tiles WHERE zoom_level = ? AND "
                                 "tile_column = ? AND tile_row = ?"));
    query.addBindValue(z);
    query.addBindValue(x);
    query.addBindValue((1 << z) - 1 - y); // the file counts rows from the south
    if (!query.exec() || !query.next()) return std::nullopt;
    Tile tile;
    tile.data = query.value(0).toByteArray();
    tile.mime = tileMime(tile.data);
    return tile;
}

} // namespace kv::views
