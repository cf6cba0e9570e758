// Fuzz target: the configuration, skin description and model table. The first byte of the input
// picks the document the rest replaces; the others are small good ones. They are packed into an
// encrypted archive as the skin builder packs them and loaded through the resource store.
#include "skin/aes.h"
#include "skin/resstorage.h"

#include <QString>

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const char kConfiguration[] = "<cfg><language>1</language><skin1>skin_en</skin1></cfg>";
const char kSkin[] = "<component><item><type>dummy</type><id>0x10000001</id>"
                     "<location><x>0</x><y>0</y></location>"
                     "<size><width>10</width><height>10</height></size></item></component>";
const char kModels[] = "<pidinfo><model><name>cam</name><vid>0x1234</vid><pid>0x5678</pid>"
                       "</model></pidinfo>";
const char kDefaults[] = "Speaker Volume=3\r\n";

void add(zip_t* zip, const char* name, const void* data, std::size_t size) {
    zip_source_t* source = zip_source_buffer(zip, data, size, 0);
    const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) std::abort();
    zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/kv-fuzz-documents-" +
               std::to_string(getpid()) + ".dat";
    }();
    static const std::string password = kv::skin::BuiltInArchivePassword();
    std::remove(path.c_str());
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) std::abort();
    zip_set_default_password(zip, password.c_str());
    const int which = data[0] % 3;
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;
    add(zip, "cfg/cfg.xml", which == 0 ? static_cast<const void*>(body) : kConfiguration,
        which == 0 ? bodySize : sizeof kConfiguration - 1);
    add(zip, "skin_en/skin.xml", which == 1 ? static_cast<const void*>(body) : kSkin,
        which == 1 ? bodySize : sizeof kSkin - 1);
    add(zip, "cfg/pidinfo.xml", which == 2 ? static_cast<const void*>(body) : kModels,
        which == 2 ? bodySize : sizeof kModels - 1);
    add(zip, "default/default_r4.ini", kDefaults, sizeof kDefaults - 1);
    if (zip_close(zip) != 0) std::abort();

    {
        kv::skin::ResStorage store(QString::fromStdString(path));
        if (!store.Load() && store.ErrorText().isEmpty()) std::abort();
        for (const auto& model : store.Models())
            if (model.name.size() > 15) std::abort(); // names are cut to the table's width
        (void)store.FindModel(0x1234, 0x5678);
    }
    std::remove(path.c_str());
    return 0;
}
