// The resource store: reads the encrypted archive and the documents and bitmaps inside it.
#include "skin/resstorage.h"

#include "platform/language.h"
#include "platform/registry.h"
#include "skin/aes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSaveFile>

#include <tinyxml2.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kv::skin {

// One skin component as LoadSkinDescription reads it. Records sit behind unique_ptr in tables_, so
// the bitmap pointers that GetImages hands out stay valid as long as the store does, provided
// bitmaps is not changed once the record is stored.
struct ResStorage::Item {
    SkinId id = 0;
    // Slot i belongs to name i of typeInfo(type).images, so absent bitmaps must still take up a
    // place.
    std::vector<QImage> bitmaps; // the type's count; a null image is "none"
    int x = 0, y = 0, width = 0, height = 0;
    SkinColour colours[4] = {}; // combobox: highlight bg, highlight fg, normal bg, normal fg
};

// The open zip handle with its lookup tables. The position in names equals the zip entry index,
// which lets FindEntry's result go straight to the zip calls.
struct ResStorage::Archive {
    zip_t* zip = nullptr;
    std::vector<QString> names; // entry names folded for lookup: lower case, '/' separators
    QHash<QString, int> index;  // folded name -> first entry of that name
    // Discarding closes the handle without writing anything back. The null check covers an Archive
    // that never received a handle.
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

namespace {

// The "type" text of skin.xml and the child names of "image" for that type, in slot order.
// Reordering images changes which bitmap callers find at each index.
struct TypeInfo {
    const char* name;
    std::vector<const char*> images;
};

// Indexed by SkinType.
const TypeInfo& typeInfo(SkinType t) {
    static const TypeInfo infos[] = {
        {"button", {"normal", "hover", "press", "disable", "mask"}},
        {"static", {"start", "middle", "end"}},
        {"slider", {"thumb_normal", "thumb_hover", "thumb_press", "thumb_disable", "blank"}},
        {"list",
         {"col_hdr_start", "col_hdr_span", "col_hdr_end", "hor_scrollbar_left_arrow",
          "hor_scrollbar_right_arrow", "hor_scrollbar_thumb", "hor_scrollbar_span",
          "ver_scrollbar_top", "ver_scrollbar_bottom", "ver_scrollbar_up_arrow",
          "ver_scrollbar_down_arrow", "ver_scrollbar_span", "ver_scrollbar_thumb"}},
        {"dummy", {"bg"}},
        {"combobox",
         {"combo_left", "combo_center", "combo_right", "list_top", "list_left", "list_right",
          "list_bottom"}},
    };
    // There is no range check: t must be one of the six enumerators, and the rows must stay in
    // SkinType's order.
    return infos[static_cast<int>(t)];
}

// Exact, case-sensitive match against the six names; a missing or unknown text gives none, and the
// skin loader then skips the item.
std::optional<SkinType> typeFromName(const char* name) {
    if (!name) return std::nullopt;
    for (int t = 0; t < 6; ++t)
        if (std::strcmp(typeInfo(static_cast<SkinType>(t)).name, name) == 0)
            return static_cast<SkinType>(t);
    return std::nullopt;
}

// The lookup orders matter only when one id exists under several types. An id that is both a
// static and a slider gets its images from the static but its rectangle and type from the slider,
// because the two lists swap these types.
constexpr SkinType kImagesOrder[] = {SkinType::Button, SkinType::Static, SkinType::Slider,
                                     SkinType::List,   SkinType::Dummy,  SkinType::Combobox};
constexpr SkinType kRectOrder[] = {SkinType::Button, SkinType::Slider, SkinType::Static,
                                   SkinType::List,   SkinType::Dummy,  SkinType::Combobox};

// Both the stored entry names and the names looked up go through this, so "cfg\cfg.xml" finds an
// entry stored as "CFG/cfg.xml".
QString foldName(const QString& name) {
    QString folded = name.toLower();
    folded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folded;
}

// Null when the parent, the child or its text is absent, so lookups can be chained without checks.
// The text belongs to the XML document and must not outlive it.
const char* childText(const tinyxml2::XMLElement* parent, const char* name) {
    const auto* e = parent ? parent->FirstChildElement(name) : nullptr;
    return e ? e->GetText() : nullptr;
}

// Decimal integer as "%d" reads it: the leading number, 0 when there is none.
int childInt(const tinyxml2::XMLElement* parent, const char* name) {
    const char* text = childText(parent, name);
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

// Hexadecimal number as "%x" reads it (an optional "0x" is accepted).
std::uint32_t hexValue(const char* text) {
    return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16)) : 0;
}

// Packs the r, g and b attributes with red in the low byte: r=10, g=36, b=106 gives 10 + 9216 +
// 6946816 = 6956042. Each component is cut to 8 bits, so 300 becomes 44; a missing attribute or
// element counts as 0.
SkinColour readColour(const tinyxml2::XMLElement* colour, const char* name) {
    const auto* e = colour ? colour->FirstChildElement(name) : nullptr;
    if (!e) return 0;
    auto component = [e](const char* attr) {
        const char* v = e->Attribute(attr);
        return v ? static_cast<std::uint32_t>(
                       static_cast<std::uint8_t>(std::strtol(v, nullptr, 10)))
                 : 0u;
    };
    return component("r") + 256 * component("g") + 65536 * component("b");
}

// Parses an extracted document; false when there was nothing to parse. Malformed XML yields what
// could be parsed, and missing parts read as absent.
bool parseDocument(const std::optional<QByteArray>& bytes, tinyxml2::XMLDocument& doc) {
    // The parse result is not checked; callers test for the root element instead and treat its
    // absence as an empty document.
    if (!bytes) return false;
    doc.Parse(bytes->constData(), static_cast<std::size_t>(bytes->size()));
    return true;
}

// Copies the message into a QString, so it stays usable after the zip error or file it came from
// is released.
QString zipErrorText(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

// Settles the archive path, the password and the language preference; no archive is opened here.
// An index of -1 means "not chosen yet" and is resolved by LoadConfiguration, while languageId()
// already answers 1033 in the meantime.
ResStorage::ResStorage(QString archivePath)
    : archivePath_(archivePath.isEmpty() ? DefaultArchivePath() : std::move(archivePath)) {
    archivePassword_ = QString::fromLatin1(BuiltInArchivePassword());
    const auto value = platform::RegistryKey().readString("LanguageID");
    if (!value) {
        languageIndex_ = -1;
        languageId_ = 1033;
        return;
    }
    // A stored "2" gives index 2 and language id 1028; a number outside 0..5 is treated like a
    // missing preference.
    const long n = platform::leadingInteger(*value);
    if (n >= 0 && n <= 5) {
        languageIndex_ = static_cast<int>(n);
        languageId_ = LanguageIdOf(languageIndex_);
    } else {
        languageIndex_ = -1;
    }
}

// Defined here because the header only declares Item and Archive, and unique_ptr needs the
// complete types to delete them.
ResStorage::~ResStorage() = default;

QString ResStorage::DefaultArchivePath() {
    return QDir::cleanPath(
        QFile::decodeName(QByteArray::fromStdString(platform::dataFilePath("ResStorage.dat"))));
}

// The result is an index into the table of LanguageIdOf and also the number in the configuration's
// "skin0" to "skin5" elements, so all three must keep the same order.
int ResStorage::DesktopLanguageIndex(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Korean:
        return 0;
    case QLocale::English:
        return 1;
    case QLocale::Chinese:
        // Traditional script where it is written so (Taiwan, Hong Kong, Macau), else simplified.
        if (locale.script() == QLocale::TraditionalChineseScript) return 2;
        if (locale.script() == QLocale::SimplifiedChineseScript) return 3;
        // Reached only when the locale's script is neither of the two; the territory then decides,
        // so Hong Kong gives 2 and any other Chinese locale not listed here gives 3.
        return locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong ||
                       locale.territory() == QLocale::Macao
                   ? 2
                   : 3;
    case QLocale::Russian:
        return 4;
    case QLocale::Spanish:
        return 5;
    default:
        return -1;
    }
}

std::uint16_t ResStorage::LanguageIdOf(int languageIndex) {
    static constexpr std::uint16_t ids[] = {1042, 1033, 1028, 2052, 1049, 1034};
    return languageIndex >= 0 && languageIndex <= 5 ? ids[languageIndex] : 1033;
}

bool ResStorage::IsOpen() const {
    return archive_ != nullptr;
}

// Builds the name index in a local Archive and assigns archive_ last, so a failed open leaves the
// store closed and can be tried again.
bool ResStorage::OpenArchive() {
    if (archive_) {
        errorText_ = QStringLiteral("The resource archive is already loaded.");
        return false;
    }
    int code = 0;
    // ZIP_CHECKCONS makes libzip apply stricter consistency checks and refuse an archive that does
    // not pass them.
    zip_t* zip =
        zip_open(QFile::encodeName(archivePath_).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        // A failed zip_open leaves only a code and no handle to ask, so an error object is built
        // from the code to get its text and must be released afterwards.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        errorText_ = QStringLiteral("Cannot open the resource archive %1: %2")
                         .arg(archivePath_, zipErrorText(&error));
        zip_error_fini(&error);
        return false;
    }
    // From here the Archive owns the handle and closes it on destruction.
    auto archive = std::make_unique<Archive>();
    archive->zip = zip;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // A nameless entry still gets an empty string, otherwise every later position would stop
        // matching its zip index.
        archive->names.push_back(name ? foldName(QString::fromUtf8(name)) : QString());
        // With duplicate names, also those differing only in case or slashes, the lowest index
        // wins.
        if (!archive->index.contains(archive->names.back()))
            archive->index.insert(archive->names.back(), static_cast<int>(i));
    }
    const QByteArray password = archivePassword_.toLatin1();
    // This only stores the password for later reads. A wrong one does not fail here but when an
    // encrypted entry is opened or read.
    zip_set_default_password(zip, password.constData());
    archive_ = std::move(archive);
    errorText_.clear();
    return true;
}

int ResStorage::FindEntry(const QString& name) const {
    if (!archive_) return -1;
    return archive_->index.value(foldName(name), -1);
}

// Takes the size from the entry's statistics, reads exactly that many bytes, then confirms the end
// of the entry. An invalid index or a closed archive returns none without touching errorText_; the
// other failures set it.
std::optional<QByteArray> ResStorage::ExtractToMemory(int index) {
    if (!archive_ || index < 0 || static_cast<std::size_t>(index) >= archive_->names.size())
        return std::nullopt;
    zip_t* zip = archive_->zip;
    const auto entryName = [&] { return archive_->names[static_cast<std::size_t>(index)]; };
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known before the buffer is allocated, and entries above 256 MiB (268435456
    // bytes) are refused so that a false size cannot demand a huge allocation.
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || st.size > 256u * 1024 * 1024) {
        errorText_ =
            QStringLiteral("The resource archive entry %1 cannot be read.").arg(entryName());
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        errorText_ = QStringLiteral("The resource archive entry %1 cannot be read: %2")
                         .arg(entryName(), zipErrorText(zip_get_error(zip)));
        return std::nullopt;
    }
    // Left uninitialised because the loop either fills every byte or the buffer is dropped.
    QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_int64_t total = 0;
    bool ok = true;
    // zip_fread may deliver less than asked, so the loop continues from total. An end or error
    // before st.size bytes means damage.
    while (total < static_cast<zip_int64_t>(st.size)) {
        const zip_int64_t n =
            zip_fread(file, bytes.data() + total, st.size - static_cast<zip_uint64_t>(total));
        if (n <= 0) {
            ok = false;
            break;
        }
        total += n;
    }
    // Read to the end so the reader checks the CRC of the whole entry.
    char extra;
    // The extra read must return 0: 1 would mean the entry is longer than its stated size, and a
    // negative value reports an error such as a CRC mismatch.
    if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
    // The message has to be fetched before zip_fclose, since the error belongs to the file handle.
    if (!ok)
        errorText_ = QStringLiteral("The resource archive entry %1 is damaged: %2")
                         .arg(entryName(), zipErrorText(zip_file_get_error(file)));
    zip_fclose(file);
    if (!ok) return std::nullopt;
    return bytes;
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so an existing file at
// path survives a failed write.
bool ResStorage::ExtractToFile(int index, const QString& path) {
    const auto bytes = ExtractToMemory(index);
    if (!bytes) return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit()) {
        errorText_ = QStringLiteral("Cannot write %1.").arg(path);
        return false;
    }
    return true;
}

QImage ResStorage::LoadSkinImage(const QByteArray& name) {
    return ReadSkinImage(name).value_or(QImage());
}

// Three outcomes: an image, a null image for a missing or undecodable entry, and none when the
// entry exists but cannot be extracted. Only the last makes LoadSkinDescription fail. The name is
// cut to 256 characters and the full path to 1023.
std::optional<QImage> ResStorage::ReadSkinImage(const QByteArray& name) {
    const QString entry = skinFolder_ + QLatin1Char('\\') + QString::fromUtf8(name).left(256);
    const int index = FindEntry(entry.left(1023));
    if (index < 0) return QImage();
    const auto bytes = ExtractToMemory(index);
    if (!bytes) return std::nullopt;
    return DecodeSkinBmp(bytes->constData(), static_cast<std::size_t>(bytes->size()));
}

// Unlike ReadSkinImage, a missing entry is an error here, and errorText_ names it.
std::optional<QByteArray> ResStorage::ReadDocument(const QString& name) {
    const int index = FindEntry(name);
    if (index < 0) {
        errorText_ = QStringLiteral("The resource archive has no entry %1.").arg(name);
        return std::nullopt;
    }
    return ExtractToMemory(index);
}

// The order of the steps matters: LoadConfiguration sets the skin folder and language id that
// LoadSkinDescription uses. A step that fails ends the load, and what earlier steps stored stays.
bool ResStorage::Load(LoadProgressSink* sink) {
    // loadedOnce_ is tested first, so a repeated call does not try to open the archive. An archive
    // opened beforehand through OpenArchive also makes this fail.
    if (loadedOnce_ || !OpenArchive()) {
        if (loadedOnce_) errorText_ = QStringLiteral("The resource archive is already loaded.");
        return false;
    }
    // Set only after a successful open: a failed open may be retried, a failure in a later step
    // may not.
    loadedOnce_ = true;
    if (sink) sink->ShowLoadProgress(QStringLiteral("Loading the configuration file..."));
    if (!LoadConfiguration() || !LoadSkinDescription(sink) || !LoadModels() ||
        !LoadDefaultSettings())
        return false;
    errorText_.clear();
    return true;
}

// Settles the language in the order registry preference, desktop locale, configuration, then takes
// the skin folder for it.
bool ResStorage::LoadConfiguration() {
    tinyxml2::XMLDocument doc;
    if (!parseDocument(ReadDocument(QStringLiteral("cfg\\cfg.xml")), doc)) return false;
    const auto* cfg = doc.FirstChildElement("cfg");
    if (!cfg) return true; // no skin folder: the skin description will not be found
    // No language chosen yet: the desktop's when it is one of ours, else the configuration's.
    if (languageIndex_ == -1) languageIndex_ = DesktopLanguageIndex(QLocale::system());
    if (languageIndex_ == -1) {
        const char* text = childText(cfg, "language");
        // A missing "language" element means index 1, English.
        languageIndex_ = text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 1;
    }
    // Only a number from the configuration can fail this test, as the other two sources give 0..5
    // or -1.
    if (languageIndex_ < 0 || languageIndex_ > 5) {
        errorText_ =
            QStringLiteral("The configuration names an unknown language %1.").arg(languageIndex_);
        return false;
    }
    languageId_ = LanguageIdOf(languageIndex_);
    // Index 3, for example, reads the folder from element "skin3". If that is absent, skinFolder_
    // stays empty.
    const std::string element = "skin" + std::to_string(languageIndex_);
    if (const char* folder = childText(cfg, element.c_str()))
        skinFolder_ = QString::fromUtf8(folder).left(255);
    return true;
}

// Turns each "item" of skin.xml into an Item in the table of its type. Absent numbers become 0 and
// absent images null; only an unreadable document or a damaged image entry fails the load.
bool ResStorage::LoadSkinDescription(LoadProgressSink* sink) {
    tinyxml2::XMLDocument doc;
    if (!parseDocument(ReadDocument(skinFolder_ + QStringLiteral("\\skin.xml")), doc)) return false;
    const auto* component = doc.FirstChildElement("component");
    if (!component) return true;
    const QString caption = sink ? sink->ProgressCaption(languageId_) : QString();
    // Keyed by the file name as written and dropped when the load ends. QImage shares its pixels
    // between copies, so a bitmap used by many components is held once.
    QHash<QByteArray, QImage> decoded;
    int n = 0;
    for (const auto* item = component->FirstChildElement("item"); item;
         item = item->NextSiblingElement()) {
        // Counted before the type check, so skipped items also advance the progress: item 51 shows
        // 51 * 100 / 255 = 20 percent.
        ++n;
        const auto type = typeFromName(childText(item, "type"));
        if (!type) continue;
        if (sink) sink->ShowLoadProgress(QStringLiteral("%1 %2%").arg(caption).arg(n * 100 / 255));
        auto record = std::make_unique<Item>();
        record->id = hexValue(childText(item, "id"));
        const auto* location = item->FirstChildElement("location");
        record->x = childInt(location, "x");
        record->y = childInt(location, "y");
        const auto* size = item->FirstChildElement("size");
        record->width = childInt(size, "width");
        record->height = childInt(size, "height");
        const auto& info = typeInfo(*type);
        const auto* images = item->FirstChildElement("image");
        for (const char* slot : info.images) {
            const char* name = childText(images, slot);
            if (!name) {
                // The null image keeps the following slots at their fixed positions; GetImages
                // answers it as nullptr.
                record->bitmaps.emplace_back();
                continue;
            }
            // Components that show the same file share one decoded bitmap.
            auto cached = decoded.find(QByteArray(name));
            if (cached == decoded.end()) {
                // A missing image leaves its control without it; an entry that is there but
                // cannot be extracted (a CRC error, bad compressed data) is a damaged archive.
                std::optional<QImage> image = ReadSkinImage(QByteArray(name));
                // errorText_ has already been set by ExtractToMemory.
                if (!image) return false;
                cached = decoded.insert(QByteArray(name), std::move(*image));
            }
            record->bitmaps.push_back(*cached);
        }
        if (*type == SkinType::Combobox) {
            const auto* colour = item->FirstChildElement("color");
            // This order fixes the colour indexes that GetComboHighlightColour (0 and 1) and
            // GetComboNormalColour (2 and 3) read.
            const char* names[] = {"highlight_bg", "highlight_fg", "normal_bg", "normal_fg"};
            for (int i = 0; i < 4; ++i)
                record->colours[i] = readColour(colour, names[i]);
        }
        // The first record of an id stays; later duplicates are dropped.
        tables_[static_cast<int>(*type)].try_emplace(record->id, std::move(record));
    }
    return true;
}

// Appends the models in document order, which decides which one FindModel returns for a repeated
// vid and pid. A missing id reads as 0 and the model is still kept.
bool ResStorage::LoadModels() {
    tinyxml2::XMLDocument doc;
    if (!parseDocument(ReadDocument(QStringLiteral("cfg\\pidinfo.xml")), doc)) return false;
    const auto* table = doc.FirstChildElement("pidinfo");
    if (!table) return true;
    for (const auto* model = table->FirstChildElement("model"); model;
         model = model->NextSiblingElement()) {
        ModelEntry entry;
        if (const char* name = childText(model, "name"))
            entry.name = QString::fromUtf8(name).left(15);
        entry.vid = hexValue(childText(model, "vid"));
        entry.pid = hexValue(childText(model, "pid"));
        models_.push_back(std::move(entry));
    }
    return true;
}

bool ResStorage::LoadDefaultSettings() {
    const int index = FindEntry(QStringLiteral("default\\default_r4.ini"));
    if (index < 0) {
        errorText_ = QStringLiteral("The resource archive has no entry default\\default_r4.ini.");
        return false;
    }
    // The defaults pass through a private temporary file (mode 0600), removed once read.
    const QString tempDir = QDir::tempPath();
    if (tempDir.isEmpty()) {
        errorText_ = QStringLiteral("There is no temporary folder.");
        return false;
    }
    // mkstemp replaces the six X's in place, so the pattern must be a writable buffer and tempPath
    // can be derived only after the call.
    QByteArray pattern = QFile::encodeName(QDir(tempDir).filePath(QStringLiteral("vXXXXXX")));
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        errorText_ = QStringLiteral("Cannot create a temporary file in %1: %2")
                         .arg(tempDir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QString tempPath = QFile::decodeName(pattern);
    bool ok = false;
    // A failed extraction leaves ok false but does not return, so the file is still closed and
    // removed below.
    if (const auto bytes = ExtractToMemory(index)) {
        ok = true;
        // write may accept only part of the data; done tracks the progress, and a call interrupted
        // by a signal is simply repeated.
        for (qsizetype done = 0; ok && done < bytes->size();) {
            const ssize_t n = ::write(fd, bytes->constData() + done,
                                      static_cast<std::size_t>(bytes->size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                done += n;
        }
        if (!ok) errorText_ = QStringLiteral("Cannot write the temporary file %1.").arg(tempPath);
    }
    ::close(fd);
    // The file is read back only after it was written completely and closed.
    if (ok) {
        QFile in(tempPath);
        ok = in.open(QIODevice::ReadOnly);
        if (ok)
            defaultSettings_ = in.readAll();
        else
            errorText_ = QStringLiteral("Cannot read the temporary file %1.").arg(tempPath);
    }
    ::unlink(pattern.constData());
    return ok;
}

// Returns the first match in the given order, which must hold six types. The pointer stays owned
// by the table.
const ResStorage::Item* ResStorage::Find(SkinId id, const SkinType* order) const {
    for (int i = 0; i < 6; ++i) {
        const auto& table = tables_[static_cast<int>(order[i])];
        if (auto it = table.find(id); it != table.end()) return it->second.get();
    }
    return nullptr;
}

SkinImageSet ResStorage::GetImages(SkinId id) const {
    SkinImageSet set;
    const Item* item = Find(id, kImagesOrder);
    if (!item) return set;
    // At most 13, the slot count of the list type, so the loop fits the fixed array of
    // SkinImageSet.
    set.count = static_cast<int>(item->bitmaps.size());
    for (int i = 0; i < set.count; ++i)
        set.images[static_cast<std::size_t>(i)] =
            item->bitmaps[static_cast<std::size_t>(i)].isNull()
                ? nullptr
                : &item->bitmaps[static_cast<std::size_t>(i)];
    return set;
}

// An item at (10, 20) of size 100 x 30 with origin (4, 5) gives left 6, top 15, right 106, bottom
// 45. The origin shifts the rectangle without changing its size.
SkinRect ResStorage::GetRect(SkinId id, int ox, int oy) const {
    const Item* item = Find(id, kRectOrder);
    if (!item) return {};
    return {item->x - ox, item->y - oy, item->x + item->width - ox, item->y + item->height - oy};
}

// Uses the order of GetRect, so type and rectangle come from the same record even when an id
// exists in several tables.
std::optional<SkinType> ResStorage::GetType(SkinId id) const {
    for (SkinType t : kRectOrder)
        if (tables_[static_cast<int>(t)].count(id)) return t;
    return std::nullopt;
}

SkinColour ResStorage::GetComboHighlightColour(int which) const {
    const auto& table = tables_[static_cast<int>(SkinType::Combobox)];
    const auto it = table.find(ids::kOptTimeZoneCombo);
    // Any value of which other than 1 selects the foreground. A result of 0 may be black or a
    // missing item.
    return it == table.end() ? 0 : it->second->colours[which == 1 ? 0 : 1];
}

SkinColour ResStorage::GetComboNormalColour(int which) const {
    const auto& table = tables_[static_cast<int>(SkinType::Combobox)];
    const auto it = table.find(ids::kOptTimeZoneCombo);
    return it == table.end() ? 0 : it->second->colours[which == 1 ? 2 : 3];
}

// Linear search that returns a copy, so the result does not depend on the store's lifetime.
std::optional<ModelEntry> ResStorage::FindModel(std::uint32_t vid, std::uint32_t pid) const {
    for (const auto& m : models_)
        if (m.vid == vid && m.pid == pid) return m;
    return std::nullopt;
}

} // namespace kv::skin
