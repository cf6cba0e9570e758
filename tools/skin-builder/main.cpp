// skin-builder: draws the viewer's skin in six languages and packs it, with the configuration,
// the camera model table and the default camera settings, into the encrypted resource archive.
#include "draw.h"
#include "kv_version.h"
#include "program_images.h"
#include "skin.h"
#include "texts.h"

#include "skin/aes.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

using namespace skinbuilder;

namespace {

// Draws the skin for each language and packs it into one encrypted zip, together with the
// configuration, model table and settings that the helpers return as bytes. main reads the
// options, then serves the contact sheet, the program images and the archive in that order, each
// only when asked for, and stops at the first failure. ArchiveWriter wraps libzip, which reads the
// entries' data only on closing, so it holds the buffers until then. The archive is built under a
// .part name and takes its real name once complete.
QByteArray configXml() {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cfg>\n  <language>1</language>\n";
    // The element numbers are the indexes into kSkinFolders: skin0 names the first folder, and so
    // on.
    for (int i = 0; i < kLanguageCount; ++i)
        xml += "  <skin" + QByteArray::number(i) + ">" + kSkinFolders[i] + "</skin" +
               QByteArray::number(i) + ">\n";
    xml += "  <passwordCheck>0</passwordCheck>\n</cfg>\n";
    return xml;
}

// Camera models the viewer recognises by the USB ids of their card reader.
QByteArray modelsXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pidinfo>\n"
           "  <model><name>KV-R4 2CH</name><vid>4B56</vid><pid>5204</pid></model>\n"
           "  <model><name>KV-R4 1CH</name><vid>4B56</vid><pid>5201</pid></model>\n"
           "  <model><name>KV-R3 2CH</name><vid>4B56</vid><pid>5203</pid></model>\n"
           "</pidinfo>\n";
}

// The camera's factory settings, in the order a settings file written from scratch has them.
QByteArray defaultSettings() {
    const std::pair<const char*, int> keys[] = {
        {"Driving Mode Accelerator", 4},
        {"Auto Parking", 1},
        {"Parking Accelerator", 1},
        {"Parking Motion", 1},
        {"Night Bright", 2},
        {"Speaker Volume", 2},
        {"LED Setting", 0},
        {"Bit rate", 0},
        {"Sharpness", 2},
        {"Driving Mode Frame", 0},
        {"Parking Mode Frame", 0},
        {"MIC Volume", 2},
        {"GPS Speed Display", 1},
        {"Reverse", 0},
        {"Language", 1},
        {"Memory Partition", 0},
        {"Partition Territory", 4},
        {"Time zone", 12},
        {"ACC Time", 2},
        {"CUT OFF VOL", 0},
        {"DPC type", 0},
        {"DPC SET", 1},
        {"GPS On Parking Mode", 1},
        {"Screen Saver Time", 0},
        {"PIP Mode", 0},
        {"LDWS", 0},
    };
    QByteArray ini;
    // One key=value line per entry, such as Time zone=12, ended by CR LF. The array order is the
    // file order.
    for (const auto& [key, value] : keys)
        ini += QByteArray(key) + "=" + QByteArray::number(value) + "\r\n";
    return ini;
}

// Owns the zip handle from a successful open until close gives it up. ok() has to be true before
// add or close is called, and after a failed add the writer is to be dropped, not closed.
class ArchiveWriter {
public:
    ArchiveWriter(const QString& path, const std::string& password) : password_(password) {
        int error = 0;
        // ZIP_TRUNCATE ignores what an existing file holds, so entries of a .part file left by a
        // broken run do not survive.
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip_)
            std::fprintf(stderr, "skin-builder: cannot create %s (libzip error %d)\n",
                         qPrintable(path), error);
    }
    // A handle is left only when close was not reached or failed. Discarding frees it and writes
    // nothing.
    ~ArchiveWriter() {
        if (zip_) zip_discard(zip_);
    }
    bool ok() const { return zip_ != nullptr; }

    bool add(const std::string& name, QByteArray data) {
        // The data moves into buffers_ before its address is taken, because libzip gets only the
        // pointer.
        buffers_.push_back(std::move(data));
        const QByteArray& b = buffers_.back();
        // The last argument, 0, tells libzip not to free the data, which belongs to buffers_.
        zip_source_t* src =
            zip_source_buffer(zip_, b.constData(), static_cast<zip_uint64_t>(b.size()), 0);
        if (!src) return fail(name);
        const zip_int64_t index =
            zip_file_add(zip_, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it has
            // to be freed here.
            zip_source_free(src);
            return fail(name);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // No zip_file_set_mtime here: with libzip 1.7 a changed time breaks the check byte of
        // traditionally encrypted entries, and readers then report a wrong password.
        if (zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_encryption(zip_, i, ZIP_EM_TRAD_PKWARE, password_.c_str()) != 0)
            return fail(name);
        return true;
    }
    // A failed zip_close leaves the handle valid, so it is kept for the message and the
    // destructor. After success it is gone and must be cleared, or it would be discarded a second
    // time.
    bool close() {
        if (zip_close(zip_) != 0) return fail("(closing)");
        zip_ = nullptr;
        return true;
    }

private:
    // Answers false in every case, so callers can report and return in one statement.
    bool fail(const std::string& what) {
        std::fprintf(stderr, "skin-builder: %s: %s\n", what.c_str(), zip_strerror(zip_));
        return false;
    }
    zip_t* zip_ = nullptr;
    std::string password_;
    std::deque<QByteArray> buffers_; // libzip reads them when the archive is closed
};

void usage() {
    std::fprintf(
        stderr,
        "usage: skin-builder [--out FILE] [--contact-sheet FILE.png] [--sheet-language 0-5] "
        "[--program-images DIR]\n"
        "  --out             write the encrypted resource archive (ResStorage.dat)\n"
        "  --contact-sheet   write a PNG of every component and state for review\n"
        "  --program-images  write the program's own pictures (loading, notifier, map notice,\n"
        "                    drag cursor as PNG; the repair wait animation as GIF)\n");
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "skin-builder")) return 0;
    // QGuiApplication picks its platform plugin when it is built, so this has to come before it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString out, sheet, programImages;
    int sheetLanguage = 1;
    // Each option takes the next argument as its value; one that stands last without a value falls
    // through to the usage text, like an unknown option.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = QFile::decodeName(argv[++i]);
        else if (a == "--contact-sheet" && i + 1 < argc)
            sheet = QFile::decodeName(argv[++i]);
        else if (a == "--sheet-language" && i + 1 < argc)
            sheetLanguage = std::atoi(argv[++i]);
        else if (a == "--program-images" && i + 1 < argc)
            programImages = QFile::decodeName(argv[++i]);
        else {
            usage();
            return 2;
        }
    }
    if (out.isEmpty() && sheet.isEmpty() && programImages.isEmpty()) {
        usage();
        return 2;
    }
    // A number out of range falls back to language 1, while text that is no number reads as 0 and
    // picks language 0.
    if (sheetLanguage < 0 || sheetLanguage >= kLanguageCount) sheetLanguage = 1;

    // The sheet shows a single language, unlike the archive, which gets them all.
    if (!sheet.isEmpty()) {
        const Skin skin = buildSkin(sheetLanguage);
        if (!contactSheet(skin).save(sheet, "PNG")) {
            std::fprintf(stderr, "skin-builder: cannot write %s\n", qPrintable(sheet));
            return 1;
        }
    }
    if (!programImages.isEmpty() && !writeProgramImages(programImages)) {
        std::fprintf(stderr, "skin-builder: cannot write the program images into %s\n",
                     qPrintable(programImages));
        return 1;
    }
    // A run for the sheet or the program images alone is complete here.
    if (out.isEmpty()) return 0;

    const QString partial = out + QStringLiteral(".part");
    {
        ArchiveWriter zip(partial, kv::skin::BuiltInArchivePassword());
        if (!zip.ok()) return 1;
        // The chain stops at the first entry that fails, and ok carries the failure past both
        // loops to the check below.
        bool ok = zip.add("cfg/cfg.xml", configXml()) && zip.add("cfg/pidinfo.xml", modelsXml()) &&
                  zip.add("default/default_r4.ini", defaultSettings());
        for (int lang = 0; ok && lang < kLanguageCount; ++lang) {
            const Skin skin = buildSkin(lang);
            const std::string folder = kSkinFolders[lang];
            ok = zip.add(folder + "/skin.xml", skin.xml());
            for (const auto& [name, image] : skin.files) {
                if (!ok) break;
                ok = zip.add(folder + "/" + name, encodeBmp(image));
            }
        }
        if (!ok || !zip.close()) {
            QFile::remove(partial);
            return 1;
        }
    }
    // QFile::rename does not replace an existing file, so the old archive is removed, but only
    // after the new one has been fully written.
    QFile::remove(out);
    if (!QFile::rename(partial, out)) {
        std::fprintf(stderr, "skin-builder: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
