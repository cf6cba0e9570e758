// fuzz-seed-maker OUT BIN: writes a seed corpus per fuzz target into OUT/<target>/, from small
// recordings made by the sample generator and the data files the build made in BIN.
#include "app/singleinstance.h"
#include "fuzz/repair/reference_options.h"
#include "metadata/recording.h"
#include "metadata/track_export.h"
#include "skin/aes.h"
#include "skin/resstorage.h"
#include "tools/sample-recording/sample_recording.h"
#include "tools/sample-tiles/sample_tiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <zip.h>

#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

namespace {

// Root of the corpus. main sets it from the first argument before anything is written; write() and
// smallArchive() build their paths on it.
QString out;

// Creates the target's directory on demand, so callers need no setup. An open failure or a short
// write is reported on stderr and returns false. main joins calls with &&, so a failure skips the
// rest of that one statement, while later `ok &=` statements still run.
bool write(const QString& target, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(out + QLatin1Char('/') + target);
    QFile file(out + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) return true;
    std::fprintf(stderr, "fuzz-seed-maker: cannot write %s\n", qPrintable(file.fileName()));
    return false;
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QByteArray constructor copies the bytes, so the result does not depend on the vector's
// lifetime.
QByteArray bytesOf(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// A small archive of the four documents, packed as the skin builder packs the real one.
QByteArray smallArchive(const QByteArray& cfg, const QByteArray& skin, const QByteArray& models,
                        const QByteArray& defaults) {
    const QString path = out + QStringLiteral("/small-archive.tmp");
    // ZIP_CREATE opens an archive that already exists, so a leftover from an interrupted run must
    // go first or its entries would mix with the new ones.
    QFile::remove(path);
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &code);
    if (!zip) return {};
    const std::string password = kv::skin::BuiltInArchivePassword();
    zip_set_default_password(zip, password.c_str());
    const std::pair<const char*, const QByteArray*> entries[] = {
        {"cfg/cfg.xml", &cfg},
        {"skin_en/skin.xml", &skin},
        {"cfg/pidinfo.xml", &models},
        {"default/default_r4.ini", &defaults}};
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the buffer owned by the caller, and libzip does not copy it.
        // The data is read only in zip_close(), so the four arrays must stay alive and unchanged
        // until then.
        zip_source_t* source = zip_source_buffer(zip, bytes->constData(), bytes->size(), 0);
        const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
        if (index >= 0)
            zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, nullptr);
    }
    // Entries are compressed, encrypted and written here, which is why the file is read back only
    // after the close succeeds.
    if (zip_close(zip) != 0) return {};
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz-seed-maker OUT BIN\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    out = QFile::decodeName(argv[1]);
    QDir().mkpath(out);
    const QString bin = QFile::decodeName(argv[2]);
    bool ok = true;

    // Small recordings of both flavours, with the camera's boxes at the top and in udta, and one
    // as other muxers write it: fragmented, with B-frames.
    for (int flavour = 0; flavour < 3; ++flavour) {
        kv::samplerec::Options o;
        o.format = flavour ? kv::samplerec::Container::Mov : kv::samplerec::Container::Mp4;
        o.boxes =
            flavour == 1 ? kv::samplerec::BoxPlacement::Udta : kv::samplerec::BoxPlacement::Top;
        o.fragmented = flavour == 2;
        o.bFrames = flavour == 2 ? 2 : 0;
        o.width = 64;
        o.height = 64;
        o.fps = 10;
        o.seconds = 1;
        o.toneHz = 0;
        const std::string path = (out + QStringLiteral("/seed.tmp")).toStdString();
        std::string error;
        if (!kv::samplerec::generateRecording(path, o, nullptr, &error)) {
            std::fprintf(stderr, "fuzz-seed-maker: %s\n", error.c_str());
            return 1;
        }
        const QByteArray recording = readFile(QString::fromStdString(path));
        kv::RecordingMetadata m;
        m.read(path);
        QFile::remove(QString::fromStdString(path));
        const QString name = QStringLiteral("seed-%1").arg(flavour);
        ok &=
            write("metadata-walk", name, recording) && write("metadata-file", name, recording) &&
            write("metadata-gpsr", name, bytesOf(m.gpsData)) &&
            write("app-track-text", name, bytesOf(m.gpsData)) &&
            write("app-sensor-graph", name, QByteArray(1, char(flavour)) + bytesOf(m.sensorData)) &&
            // A clip from 0.2 s to 0.8 s, behind the start and length bytes.
            write("clip-export", name, QByteArray("\x02\x05", 2) + recording);
        // The recording's track as our export writes it, for the import readers.
        const auto points = kv::exportPoints(m.gpsData.data(), m.gpsData.size());
        for (const auto& [target, format] : {std::pair{"metadata-track-gpx", kv::TrackFormat::Gpx},
                                             std::pair{"metadata-track-kml", kv::TrackFormat::Kml},
                                             std::pair{"metadata-track-csv", kv::TrackFormat::Csv}})
            ok &= write(QString::fromLatin1(target), name,
                        QByteArray::fromStdString(kv::writeTrack(points, format, "seed")));
    }
    // The KML shapes our export does not write: a gx:Track and points at time stamps.
    ok &= write("metadata-track-kml", "gx-track",
                "<kml xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Placemark><gx:Track>"
                "<when>2026-03-18T10:00:00Z</when><when>2026-03-18T10:00:01.5+01:00</when>"
                "<gx:coord>151.2 -33.8 10</gx:coord><gx:coord>151.3 -33.9 10</gx:coord>"
                "</gx:Track></Placemark><Placemark><TimeStamp><when>2026-03-18T10:00:02Z</when>"
                "</TimeStamp><Point><coordinates>151.3,-33.9,0</coordinates></Point></Placemark>"
                "</kml>");
    // Broken recordings of the repair target's camera: without index, and cut inside the media
    // data.
    for (const auto broken : {kv::samplerec::Broken::NoMoov, kv::samplerec::Broken::Truncated}) {
        kv::samplerec::Options o = kv::fuzzseeds::repairCamera(2);
        o.broken = broken;
        const std::string path = (out + QStringLiteral("/seed.tmp")).toStdString();
        std::string error;
        if (!kv::samplerec::generateRecording(path, o, nullptr, &error)) {
            std::fprintf(stderr, "fuzz-seed-maker: %s\n", error.c_str());
            return 1;
        }
        ok &=
            write("repair-scan", broken == kv::samplerec::Broken::NoMoov ? "no-moov" : "truncated",
                  readFile(QString::fromStdString(path)));
        QFile::remove(QString::fromStdString(path));
    }
    // Samples no camera writes: not a number, infinities, huge, tiny and negative zero, in a box
    // whose length claims more than the file holds, with a partial record at the end.
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const float values[] = {nan,    inf,   -inf, 1e30f, -1e30f, 2000.5f,
                                1e-45f, -0.0f, 4.0f, -4.0f, 0.25f,  -1.5f};
        QByteArray payload(1, char(3));
        for (std::size_t i = 0; i < std::size(values); i += 3) {
            payload.append(reinterpret_cast<const char*>(&values[i]), 3 * sizeof(float));
            payload.append(12, '\0'); // the record's unused second half
        }
        payload.append(10, '\x7f');
        ok &= write("app-sensor-graph", "corrupt", payload);
    }

    // Hand-over messages as a later start sends them, whole (first byte 0) and as a body behind
    // the header the target makes (first byte 1).
    {
        const QByteArray message =
            kv::app::SingleInstance::encodeMessage(
                {"/media/card", "/tmp/2026_01_15_09h_40m_00s_F_norm.mp4", "/tmp/not \xFF UTF-8"})
                .value_or(QByteArray());
        ok &= write("app-handover", "whole", QByteArray(1, '\0') + message) &&
              write("app-handover", "body", QByteArray(1, '\1') + message.mid(8));
    }
    // Offline map files, plain and with hostile texts, behind the address of one of their tiles.
    {
        const double lat = 47.37, lng = 8.54;
        const kv::tools::TileArea area{
            .south = lat, .west = lng, .north = lat, .east = lng, .minZoom = 0, .maxZoom = 1};
        const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">&amp;");
        const QString path = out + QStringLiteral("/tiles.tmp");
        for (int hostile = 0; hostile < 2; ++hostile) {
            kv::tools::TileTexts texts;
            if (hostile) texts = {.name = markup, .description = markup, .attribution = markup};
            ok &= kv::tools::writeMBTiles(path, area, nullptr, texts);
            const QByteArray address = QStringLiteral("1/%1/%2.png\n")
                                           .arg(kv::tools::tileX(lng, 1))
                                           .arg(kv::tools::tileY(lat, 1))
                                           .toUtf8();
            ok &= write("views-mbtiles", hostile ? "hostile-texts" : "plain",
                        address + readFile(path));
            QFile::remove(path);
        }
    }

    ok &= write("platform-language", "language-file",
                readFile(bin + QStringLiteral("/KorvaneViewerRes.dat")));
    ok &= write("catalogue-name", "front", "2024_01_05_10h_20m_30s_F_norm.mp4") &&
          write("catalogue-name", "rear", "2024_12_31_23h_59m_59s_R_event.mov");

    // The documents of the built archive.
    kv::skin::ResStorage store(bin + QStringLiteral("/ResStorage.dat"));
    if (!store.OpenArchive()) {
        std::fprintf(stderr, "fuzz-seed-maker: %s\n", qPrintable(store.ErrorText()));
        return 1;
    }
    auto entry = [&store](const char* name) {
        return store.ExtractToMemory(store.FindEntry(QString::fromLatin1(name))).value_or("");
    };
    const QByteArray cfg = entry("cfg/cfg.xml"), models = entry("cfg/pidinfo.xml"),
                     skin = entry("skin_en/skin.xml"), defaults = entry("default/default_r4.ini");
    ok &= write("skin-documents", "cfg", QByteArray(1, '\0') + cfg) &&
          write("skin-documents", "skin", QByteArray(1, '\1') + skin) &&
          write("skin-documents", "models", QByteArray(1, '\2') + models);
    ok &= write("catalogue-ini", "defaults", defaults) &&
          write("catalogue-ini", "sections",
                "; exported\r\n[main]\r\nSpeaker Volume=3 ; loud\r\n#Speaker Volume=2\r\n"
                ";[old] Mic=1\r\n[other]\r\nTime Zone=9\r\n\r\nbroken line\r\n");
    ok &= write("skin-archive", "small", smallArchive(cfg, skin.left(4096), models, defaults));
    ok &= write("skin-bmp", "button", entry("skin_en/combo_list_top.bmp"));
    return ok ? 0 : 1;
}
