// Writes an MBTiles file of drawn map tiles.
#include "sample_tiles.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kv::tools {

namespace {
// Draws numbered street tiles and stores them in an SQLite database laid out as MBTiles.
// writeMBTiles turns the corners of the area into a range of columns and rows per zoom with tileX
// and tileY, has drawTile paint each tile, and inserts them in one transaction. Rows count from
// the north until the insert, which flips them. The label is drawn with a font, so a
// QGuiApplication must exist first.
constexpr double kPi = 3.14159265358979323846;
constexpr int kTileSize = 256;
} // namespace

// Spreads 360 degrees evenly over 2^z columns: longitude 0 at zoom 1 gives 180 / 360 * 2 = 1. The
// clamp puts longitude 180, which would be column n, into the last one.
int tileX(double longitude, int z) {
    const int n = 1 << z;
    return std::clamp(int(std::floor((longitude + 180.0) / 360.0 * n)), 0, n - 1);
}

// Web Mercator: the logarithm is pi near 85.05 degrees north and -pi at the same latitude south,
// which maps to 0 and n. At the equator it is 0, so zoom 1 gives row 1.
int tileY(double latitude, int z) {
    const int n = 1 << z;
    const double rad = latitude * kPi / 180.0;
    const double y = (1.0 - std::log(std::tan(rad) + 1.0 / std::cos(rad)) / kPi) / 2.0 * n;
    return std::clamp(int(std::floor(y)), 0, n - 1);
}

QByteArray drawTile(int z, int x, int y) {
    QImage tile(kTileSize, kTileSize, QImage::Format_RGB32);
    // Land in two shades, so neighbouring tiles tell apart.
    tile.fill((x + y) % 2 ? QColor(0xEE, 0xEA, 0xDF) : QColor(0xE4, 0xE8, 0xD8));
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    // A block of streets, the same on every tile so they join up at the edges.
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 9));
    for (int v : {64, 192}) {
        p.drawLine(0, v, kTileSize, v);
        p.drawLine(v, 0, v, kTileSize);
    }
    p.setPen(QPen(QColor(0xF7, 0xC9, 0x6B), 5));
    p.drawLine(0, 128, kTileSize, 128);
    p.setPen(QPen(QColor(0xC8, 0xC4, 0xBA), 1));
    p.drawRect(0, 0, kTileSize - 1, kTileSize - 1);
    p.setPen(QColor(0x70, 0x6C, 0x66));
    QFont font;
    font.setPixelSize(14);
    p.setFont(font);
    // The label box, 70 to 186 across and 70 to 120 down, lies clear of the streets at 64, 128 and
    // 192.
    p.drawText(QRect(70, 70, 116, 50), Qt::AlignCenter,
               QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png;
}

bool writeMBTiles(const QString& path, const TileArea& area, QString* error,
                  const TileTexts& texts) {
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("kv-sample-tiles-%1").arg(++serial);
    bool ok = false;
    {
        QFile::remove(path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        auto fail = [&](const QString& what) {
            if (error) *error = what + QStringLiteral(": ") + db.lastError().text();
            return false;
        };
        ok = [&] {
            if (!db.open()) return fail(QStringLiteral("open"));
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE TABLE metadata (name TEXT, value TEXT)")) ||
                !q.exec(QStringLiteral("CREATE TABLE tiles (zoom_level INTEGER, tile_column "
                                       "INTEGER, tile_row INTEGER, tile_data BLOB)")) ||
                !q.exec(QStringLiteral("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, "
                                       "tile_column, tile_row)")))
                return fail(QStringLiteral("schema"));
            const std::pair<const char*, QString> meta[] = {
                {"name", texts.name},
                {"description", texts.description},
                {"attribution", texts.attribution},
                {"format", QStringLiteral("png")},
                {"minzoom", QString::number(area.minZoom)},
                {"maxzoom", QString::number(area.maxZoom)},
                {"bounds", QStringLiteral("%1,%2,%3,%4")
                               .arg(area.west)
                               .arg(area.south)
                               .arg(area.east)
                               .arg(area.north)}};
            db.transaction();
            for (const auto& [key, value] : meta) {
                q.prepare(QStringLiteral("INSERT INTO metadata VALUES (?, ?)"));
                q.addBindValue(QString::fromLatin1(key));
                q.addBindValue(value);
                if (!q.exec()) return fail(QStringLiteral("metadata"));
            }
            for (int z = area.minZoom; z <= area.maxZoom; ++z) {
                const int x0 = tileX(area.west, z), x1 = tileX(area.east, z);
                const int y0 = tileY(area.north, z), y1 = tileY(area.south, z);
                for (int x = x0; x <= x1; ++x)
                    for (int y = y0; y <= y1; ++y) {
                        q.prepare(QStringLiteral("INSERT INTO tiles VALUES (?, ?, ?, ?)"));
                        q.addBindValue(z);
                        q.addBindValue(x);
                        q.addBindValue((1 << z) - 1 - y);
                        q.addBindValue(drawTile(z, x, y));
                        if (!q.exec()) return fail(QStringLiteral("tile"));
                    }
            }
            if (!db.commit()) return fail(QStringLiteral("commit"));
            return true;
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace kv::tools
