// korvane-sample-tiles: an MBTiles file of drawn tiles over an area, for the map without a tile
// service.
#include "kv_version.h"
#include "sample_tiles.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {
const char kUsage[] =
    "usage: korvane-sample-tiles [--name TEXT] [--description TEXT] [--attribution TEXT]\n"
    "                            OUT.mbtiles SOUTH WEST NORTH EAST MINZOOM MAXZOOM\n"
    "Writes an MBTiles file of drawn map tiles covering the area between the latitudes SOUTH\n"
    "and NORTH and the longitudes WEST and EAST (degrees) at zoom levels MINZOOM to MAXZOOM\n"
    "(0 to 20), for the viewer's offline map.\n"
    "  --name, --description, --attribution TEXT   the file's texts about itself\n"
    "  -h, --help   show this help\n"
    "  --version    print the version\n"
    "Exit status: 0 written, 1 the file cannot be written, 2 wrong usage.\n";
} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-sample-tiles")) return 0;
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    // Options before the area set the file's texts, which a test may make hostile.
    kv::tools::TileTexts texts;
    while (args.size() > 2 && args[1].startsWith(QLatin1String("--"))) {
        QString* text = args[1] == QLatin1String("--name")          ? &texts.name
                        : args[1] == QLatin1String("--description") ? &texts.description
                        : args[1] == QLatin1String("--attribution") ? &texts.attribution
                                                                    : nullptr;
        if (!text) break;
        *text = args[2];
        args.remove(1, 2);
    }
    if (args.size() != 8) {
        std::fputs(kUsage, stderr);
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
    if (area.minZoom < 0 || area.maxZoom > 20 || area.minZoom > area.maxZoom) {
        std::fprintf(stderr, "korvane-sample-tiles: zooms must be 0 <= MINZOOM <= MAXZOOM <= 20\n");
        return 2;
    }
    QString error;
    if (!kv::tools::writeMBTiles(args[1], area, &error, texts)) {
        std::fprintf(stderr, "korvane-sample-tiles: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
