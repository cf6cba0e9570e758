// Fuzz target: the resource archive as the viewer opens it: a zip read through libzip with the
// archive password, its entries listed and extracted, its documents and bitmaps loaded.
#include "skin/resstorage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/kv-fuzz-archive-" +
               std::to_string(getpid()) + ".dat";
    }();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);

    {
        kv::skin::ResStorage store(QString::fromStdString(path));
        const bool loaded = store.Load();
        // A failed load says why; a successful one has the documents it needs.
        if (!loaded && store.ErrorText().isEmpty()) std::abort();
        if (store.IsOpen()) {
            for (const char* name : {"cfg\\cfg.xml", "cfg\\pidinfo.xml", "nothing"}) {
                const int index = store.FindEntry(QString::fromLatin1(name));
                if (index >= 0) (void)store.ExtractToMemory(index);
            }
            (void)store.LoadSkinImage(QByteArrayLiteral("bk.bmp"));
        }
    }
    std::remove(path.c_str());
    return 0;
}
