// The resource store: the encrypted resource archive, its configuration, skin description,
// camera model table and default camera settings.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QLocale>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "skin/skinids.h"

namespace kv::skin {

// A rectangle as the skin lookups answer it: right and bottom are exclusive, so
// width = right - left. All zero for an unknown id.
struct SkinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    QRect toQRect() const { return QRect(left, top, width(), height()); }
    bool operator==(const SkinRect&) const = default;
};

// What the main view shows when Load() fails; ErrorText() holds the detail for diagnostics.
inline constexpr const char* kResourceDamagedText =
    "The resource file is damaged!! Please re-install the software.";

// A skin bitmap. Images are QImage::Format_RGB32 exactly as the BMP holds them: magenta
// RGB(255, 0, 255) is still in the pixels and marks what is transparent, because tinting,
// window shapes and transparent blits all key on it. Call MagentaToAlpha() once when a control
// applies its bitmaps to get a premultiplied ARGB copy for painting.
// Handles are owned by the store and live as long as it; nullptr means "none".
using SkinBitmap = const QImage*;

// The bitmaps of one skin component, in the record order of its type:
//   button:   normal, hover, press, disable, mask                                (5)
//   static:   start, middle, end                                                 (3)
//   slider:   thumb_normal, thumb_hover, thumb_press, thumb_disable, blank       (5)
//   list:     col_hdr_start, col_hdr_span, col_hdr_end, hor_scrollbar_left_arrow,
//             hor_scrollbar_right_arrow, hor_scrollbar_thumb, hor_scrollbar_span,
//             ver_scrollbar_top, ver_scrollbar_bottom, ver_scrollbar_up_arrow,
//             ver_scrollbar_down_arrow, ver_scrollbar_span, ver_scrollbar_thumb (13)
//   dummy:    bg                                                                 (1)
//   combobox: combo_left, combo_center, combo_right, list_top, list_left,
//             list_right, list_bottom                                            (7)
// Slots beyond the type's count, and bitmaps that are missing, are nullptr.
struct SkinImageSet {
    std::array<SkinBitmap, 13> images{};
    int count = 0; // how many slots the item's type fills (0 for an unknown id)
    SkinBitmap operator[](int i) const { return i >= 0 && i < 13 ? images[i] : nullptr; }
};

enum class SkinType { Button, Static, Slider, List, Dummy, Combobox };

// Combo box colours are r + 256 * g + 65536 * b (red in the low byte).
using SkinColour = std::uint32_t;

// A known camera model; names the camera's drive when its USB ids match.
struct ModelEntry {
    QString name; // at most 15 characters
    std::uint32_t vid = 0;
    std::uint32_t pid = 0;
};

// Receives the progress of the load; the main view forwards it to its loading dialog.
class LoadProgressSink {
public:
    virtual ~LoadProgressSink() = default;
    // A progress text such as "Loading the configuration file..." or "<caption> 42%".
    virtual void ShowLoadProgress(const QString& text) = 0;
    // The caption of the skin progress (text 169 of the language library) in the chosen language.
    virtual QString ProgressCaption(std::uint16_t languageId) = 0;
};

// A copy of a magenta-keyed bitmap with magenta turned into full transparency, made once when
// a control applies its bitmaps so painting never compares colours
// (QImage::Format_ARGB32_Premultiplied). A null image stays null.
QImage MagentaToAlpha(const QImage& image);

// Decodes a true-colour BMP file (14-byte file header, 40-byte information header, 24 or 32 bits
// per pixel, no compression) into a Format_RGB32 image. Every header field is checked against the
// buffer: anything inconsistent gives a null image, never a read outside the buffer.
QImage DecodeSkinBmp(const char* data, std::size_t size);

class ResStorage {
public:
    // Reads the language preference "LanguageID" from the registry store and builds the archive
    // password. archivePath defaults to DefaultArchivePath().
    explicit ResStorage(QString archivePath = QString());
    ~ResStorage();
    ResStorage(const ResStorage&) = delete;
    ResStorage& operator=(const ResStorage&) = delete;

    // "ResStorage.dat" beside the running executable, or in the installed data folder.
    static QString DefaultArchivePath();

    // The whole load: archive, configuration, skin description, model table, default settings.
    // Runs once; a second call fails and changes nothing. On failure ErrorText() says why.
    bool Load(LoadProgressSink* sink = nullptr);
    // What went wrong in the last failed operation (empty after success).
    const QString& ErrorText() const { return errorText_; }

    // --- archive ---------------------------------------------------------------------------
    // Opens the archive if it is not open yet; true only when this call opened it.
    bool OpenArchive();
    bool IsOpen() const;
    // Entry index of name, ignoring case, with '\' and '/' alike; -1 when missing or not open.
    int FindEntry(const QString& name) const;
    // The whole entry, decrypted and inflated, CRC-checked; none on any failure.
    std::optional<QByteArray> ExtractToMemory(int index);
    // The whole entry written to path (replacing a file there); false on any failure, in which
    // case no partial file is left behind.
    bool ExtractToFile(int index, const QString& path);
    // Entry skinFolder + "\" + name decoded as a skin BMP; a null image when missing or damaged.
    QImage LoadSkinImage(const QByteArray& name);

    // --- lookups ---------------------------------------------------------------------------
    // Bitmaps of the component; order of tables: button, static, slider, list, dummy, combobox.
    SkinImageSet GetImages(SkinId id) const;
    // Rectangle of the component relative to the origin (ox, oy); order of tables: button,
    // slider, static, list, dummy, combobox.
    SkinRect GetRect(SkinId id, int ox = 0, int oy = 0) const;
    // Type of the component as GetRect finds it; none for an unknown id.
    std::optional<SkinType> GetType(SkinId id) const;
    // Colours of the combo box item kOptTimeZoneCombo: background when which == 1, else
    // foreground; 0 when that item is missing.
    SkinColour GetComboHighlightColour(int which) const;
    SkinColour GetComboNormalColour(int which) const;
    // First model whose vid and pid both match; none otherwise.
    std::optional<ModelEntry> FindModel(std::uint32_t vid, std::uint32_t pid) const;
    const std::vector<ModelEntry>& Models() const { return models_; }
    // The bytes of "default\default_r4.ini" (the camera's settings-file format, 8-bit text).
    const QByteArray& GetDefaultSettings() const { return defaultSettings_; }

    // --- readable state --------------------------------------------------------------------
    int languageIndex() const { return languageIndex_; }     // 0..5, -1 until known
    std::uint16_t languageId() const { return languageId_; } // 1042, 1033, 1028, 2052, 1049, 1034
    const QString& skinFolder() const { return skinFolder_; }
    int passwordCheck() const { return 0; }
    const QString& archivePath() const { return archivePath_; }
    // The password the archive is encrypted with (derived at construction).
    const QString& archivePassword() const { return archivePassword_; }

    // Language id of a language index 0..5, 1033 for any other.
    static std::uint16_t LanguageIdOf(int languageIndex);
    // The interface language (0..5) of a desktop locale; -1 when it is none of the six.
    static int DesktopLanguageIndex(const QLocale& locale);

private:
    struct Item;
    struct Archive;
    bool LoadConfiguration();
    bool LoadSkinDescription(LoadProgressSink* sink);
    // LoadSkinImage, telling a damaged entry (none, with errorText_ set) from a missing or
    // undecodable one (a null image).
    std::optional<QImage> ReadSkinImage(const QByteArray& name);
    bool LoadModels();
    bool LoadDefaultSettings();
    const Item* Find(SkinId id, const SkinType* order) const;
    std::optional<QByteArray> ReadDocument(const QString& name);

    QString archivePath_;
    QString archivePassword_;
    QString skinFolder_;
    int languageIndex_ = 0;
    std::uint16_t languageId_ = 1033;
    bool loadedOnce_ = false;
    QString errorText_;
    std::unique_ptr<Archive> archive_;
    // One table per type, keyed by id; std::map keeps records (and the bitmaps they own) in place.
    std::array<std::map<SkinId, std::unique_ptr<Item>>, 6> tables_;
    std::vector<ModelEntry> models_;
    QByteArray defaultSettings_;
};

} // namespace kv::skin
