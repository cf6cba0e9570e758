// korvane-sample-tiles: an MBTiles file of drawn tiles over an area, for the map without a tile
// service.
#include "sample_tiles.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

// Turns the seven command line arguments into a TileArea and has writeMBTiles draw and store the
// tiles. The arguments are checked before any file is touched, so a usage error, answered with 2,
// leaves an existing output alone, while a failure in writing answers 1 with the reason on stderr.
int main(int argc, char** argv) {
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Eight counts the program name; QGuiApplication has already taken out the options Qt itself
    // understands.
    if (args.size() != 8) {
        std::fprintf(stderr, "usage: korvane-sample-tiles OUT.mbtiles SOUTH WEST NORTH EAST "
                             "MINZOOM MAXZOOM\n");
        return 2;
    }
    kv::tools::TileArea area;
    bool ok[6] = {};
    area.south = args[2].toDouble(&ok[0]);
    area.west = args[3].toDouble(&ok[1]);
    area.north = args[4].toDouble(&ok[2]);
    area.east = args[5].toDouble(&ok[3]);
    area.minZoom = args[6].toInt(&ok[4]);
    area.maxZoom = args[7].toInt(&ok[5]);
    for (bool b : ok)
        if (!b) {
            std::fprintf(stderr, "korvane-sample-tiles: not a number among the arguments\n");
            return 2;
        }
    // Up to zoom 20 the 1 << z of the tile maths stays well within an int.
    if (area.minZoom < 0 || area.maxZoom > 20 || area.minZoom > area.maxZoom) {
        std::fprintf(stderr, "korvane-sample-tiles: zooms must be 0 <= MINZOOM <= MAXZOOM <= 20\n");
        return 2;
    }
    QString error;
    if (!kv::tools::writeMBTiles(args[1], area, &error)) {
        std::fprintf(stderr, "korvane-sample-tiles: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
