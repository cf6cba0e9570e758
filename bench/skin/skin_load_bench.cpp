// skin_load_bench [ARCHIVE] [ROUNDS]: times the whole load of the resource store (goal: at most
// 100 ms) and, as a peer in the same run, Info-ZIP's unzip extracting the same entries to
// /dev/null.
#include "platform/registry.h"
#include "skin/aes.h"
#include "skin/resstorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString archive =
        argc > 1 ? QFile::decodeName(argv[1]) : kv::skin::ResStorage::DefaultArchivePath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    // A private registry with English chosen, so the run neither reads nor writes the user's.
    QTemporaryDir dir;
    const QByteArray registry = QFile::encodeName(dir.filePath("registry.ini"));
    setenv("KV_REGISTRY_FILE", registry.constData(), 1);
    kv::platform::RegistryKey().writeString("LanguageID", "1");

    std::vector<double> load, unzip;
    int items = 0;
    QString folder;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = nowMs();
        kv::skin::ResStorage store(archive);
        if (!store.Load()) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(store.ErrorText()));
            return 1;
        }
        load.push_back(nowMs() - t0);
        folder = store.skinFolder();
        items = 0;
        for (kv::skin::SkinId id = 0x10000000; id <= 0x100000FF; ++id)
            items += store.GetType(id).has_value();
    }

    // The same entries: configuration, models, default settings and the chosen skin folder.
    const QString password = QString::fromStdString(kv::skin::BuiltInArchivePassword());
    const QStringList args = {"-qq",   "-p",    "-P",        password,
                              archive, "cfg/*", "default/*", folder + "/*"};
    for (int r = 0; r < rounds; ++r) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const double t0 = nowMs();
        p.start("unzip", args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "unzip failed (exit %d)\n", p.exitCode());
            return 1;
        }
        unzip.push_back(nowMs() - t0);
    }

    const double l = median(load), u = median(unzip);
    std::printf("resource load (%s, %d components of 0x100000xx): median %.1f ms over %d rounds "
                "(goal <= 100 ms): %s\n",
                qPrintable(folder), items, l, rounds, l <= 100.0 ? "met" : "MISSED");
    std::printf("unzip -p of the same entries to /dev/null:           median %.1f ms\n", u);
    std::printf(
        "ratio load / unzip: %.2f (the load also parses the XML and decodes every bitmap)\n",
        l / u);
    return 0;
}
