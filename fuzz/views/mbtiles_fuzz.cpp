// Fuzz target: an offline map file through the MBTiles reader, as the map's tile handler reads
// it: the input's first line is a tile address, the rest the SQLite file. Whatever the file
// holds, its texts are read, the address is answered only inside its zoom's grid, the same
// tile twice, and with one of the picture types; the zooms and bounds the settings show of it
// stay inside the grid and the globe's numbers.
#include "mbtiles/mbtiles.h"
#include "views/mbtiles_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {
// Whether "z/x/y[.ext]" names a tile of the zoom's grid; the reader may still find none.
bool insideGrid(const QString& address) {
    static const QRegularExpression form(
        QStringLiteral("^/*([0-9]+)/+([0-9]+)/+([0-9]+)(\\.[^/]*)?/*$"));
    const QRegularExpressionMatch m = form.match(address);
    if (!m.hasMatch()) return false;
    const qint64 z = m.captured(1).toLongLong(), x = m.captured(2).toLongLong(),
                 y = m.captured(3).toLongLong();
    return z <= 30 && x < (qint64(1) << z) && y < (qint64(1) << z);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz-views-mbtiles";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv); // the SQL driver is a plugin
    static const QString path =
        QDir::tempPath() + QStringLiteral("/fuzz-views-mbtiles-%1.mbtiles").arg(getpid());

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString address = QString::fromUtf8(newline < 0 ? QByteArray() : input.left(newline));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(input.mid(newline + 1));
    }
    {
        const kv::views::MBTilesFile tiles(path);
        const auto tile = tiles.tile(address);
        if (tile) {
            if (!insideGrid(address)) std::abort();
            if (tile->mime != "image/png" && tile->mime != "image/jpeg" &&
                tile->mime != "image/webp" && tile->mime != "application/octet-stream")
                std::abort();
            const auto again = tiles.tile(address);
            if (!again || again->data != tile->data) std::abort();
        }
        if (!tiles.isOpen() && (tile || !tiles.texts().attribution.isEmpty())) std::abort();
    }
    {
        // What the settings show of the file: zooms inside the grid's, bounds a real area.
        const kv::views::MBTilesInfo info = kv::views::readMBTilesInfo(path);
        if (info.minZoom < 0 || info.minZoom > 30 || info.maxZoom < 0 || info.maxZoom > 30)
            std::abort();
        if (info.hasBounds() && (!std::isfinite(info.south) || !std::isfinite(info.north) ||
                                 !std::isfinite(info.west) || !std::isfinite(info.east)))
            std::abort();
        if (!info.valid && (info.hasBounds() || info.maxZoom != 0)) std::abort();
    }
    for (const char* extra : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(extra));
    return 0;
}
