// Test fixtures: archives written with libzip or Info-ZIP, BMP bytes, a private registry file.
#pragma once

#include "platform/registry.h"
#include "skin/aes.h"
#include "tests/settings/private_registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace kv::skin::test {

// A true-colour BMP of w x h pixels; pixel (x, y) is colour(x, y) as 0xRRGGBB.
template <typename ColourFn>
QByteArray makeBmp(int w, int h, int bits, ColourFn colour, bool topDown = false) {
    const int stride = (w * bits + 31) / 32 * 4;
    QByteArray b(54 + stride * h, '\0');
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(topDown ? -h : h));
    b[26] = 1;
    b[28] = char(bits);
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            char* px = b.data() + 54 + row * stride + x * (bits / 8);
            px[0] = char(c & 0xFF);
            px[1] = char((c >> 8) & 0xFF);
            px[2] = char((c >> 16) & 0xFF);
        }
    }
    return b;
}

inline QByteArray solidBmp(int w, int h, std::uint32_t rgb = 0x336699) {
    return makeBmp(w, h, 24, [rgb](int, int) { return rgb; });
}

using Entries = std::map<std::string, QByteArray>;

// Writes entries into a ZIP at path, deflated and encrypted (traditional PKWARE) with password.
inline bool writeZip(const QString& path, const Entries& entries, const std::string& password) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const auto& [name, data] : entries) {
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (i < 0 || zip_file_set_encryption(z, zip_uint64_t(i), ZIP_EM_TRAD_PKWARE,
                                             password.c_str()) != 0) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

inline QByteArray cfgXml(const char* language = "1") {
    QByteArray x = "<cfg>";
    if (language) x += "<language>" + QByteArray(language) + "</language>";
    for (int i = 0; i < 6; ++i)
        x += "<skin" + QByteArray::number(i) + ">s" + QByteArray::number(i) + "</skin" +
             QByteArray::number(i) + ">";
    return x + "<passwordCheck>1</passwordCheck></cfg>";
}

inline QByteArray modelsXml() {
    return "<pidinfo><model><name>First</name><vid>4b56</vid><pid>5204</pid></model>"
           "<model><name>Twin</name><vid>4B56</vid><pid>5204</pid></model>"
           "<other><name>A name much longer than fifteen</name><vid>0x10</vid></other></pidinfo>";
}

// A minimal, complete archive; skin is the content of every folder's skin.xml.
inline Entries minimalArchive(const QByteArray& skin) {
    Entries e;
    e["cfg/cfg.xml"] = cfgXml();
    e["cfg/pidinfo.xml"] = modelsXml();
    e["default/default_r4.ini"] = "Driving Mode Accelerator=4\r\nLDWS=0\r\n";
    for (int i = 0; i < 6; ++i)
        e["s" + std::to_string(i) + "/skin.xml"] = skin;
    return e;
}

// Points the registry store at a private file for the life of the object.
class PrivateRegistry : public kv::test::PrivateRegistry {
public:
    void setLanguage(const std::string& v) { platform::RegistryKey().writeString("LanguageID", v); }
};

} // namespace kv::skin::test
