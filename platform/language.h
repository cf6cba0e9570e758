// The numbered interface texts in six languages, loaded from the language file beside the program.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace kv::platform {

// The language file, built from lang/; beside the programs in the build folder, in the shared
// data folder once installed.
inline constexpr const char* kLanguageFileName = "KorvaneViewerRes.dat";

// The six interface languages: Korean, English, Chinese (traditional), Chinese (simplified),
// Russian, Spanish.
inline constexpr std::array<unsigned, 6> kLanguageIds = {1042, 1033, 1028, 2052, 1049, 1034};
inline constexpr unsigned kEnglish = 1033;

enum class LanguageLoad {
    Loaded,
    Missing, // the file cannot be opened or read
    Damaged, // it can be read but is not a valid language file
};

// One loaded language file. Texts are UTF-8; loadWideString gives the same text in UTF-16.
// Loaded once at start-up, then read from any thread (reads do not change it).
class LanguageLibrary {
public:
    // Replaces the loaded texts with the file's; on failure nothing stays loaded.
    LanguageLoad load(const std::string& path);
    // The same over the file's bytes in memory.
    LanguageLoad loadFromBytes(std::string_view bytes);
    bool isLoaded() const { return loaded_; }
    const std::string& path() const { return path_; }

    // The text with that number in that language; "" when either is missing.
    std::string loadString(unsigned number, unsigned languageId) const;
    std::u16string loadWideString(unsigned number, unsigned languageId) const;

private:
    static std::uint64_t slot(unsigned number, unsigned languageId) {
        return (std::uint64_t(languageId) << 32) | number;
    }

    std::map<std::uint64_t, std::string> texts_;
    std::string path_;
    bool loaded_ = false;
};

// The folder of the running executable, with a trailing '/'; "" when it cannot be found.
std::string executableFolder();
// A data file of the program: beside the executable when it is there (the build folder), else in
// the installed data folder (<prefix>/share/korvane-viewer/ for <prefix>/bin/); the path beside
// the executable when neither exists.
std::string dataFilePath(const std::string& name);
// dataFilePath(kLanguageFileName).
std::string defaultLanguageFilePath();

// The process-wide library the viewer's texts come from (loaded by the application at start-up;
// tests load it themselves).
LanguageLibrary& languageLibrary();
// Loads the process-wide library, by default from defaultLanguageFilePath().
LanguageLoad loadLanguageLibrary(const std::string& path = {});
// Texts of the process-wide library.
std::string loadString(unsigned number, unsigned languageId);
std::u16string loadWideString(unsigned number, unsigned languageId);

// The start-up failure text for a missing or damaged language file: "Load <file name> fail!!".
std::string languageLoadFailureText();

// Every text number the viewer uses; each language file must hold all of them.
std::span<const unsigned> usedStringNumbers();

// The file format, shared with the build tool that writes it. All integers little-endian:
//   magic "KVLANG01" (8 bytes), u32 entry count, u32 text bytes, u32 FNV-1a of everything after
//   these 20 header bytes; entries of { u32 language, u32 number, u32 offset, u32 length } sorted
//   by (language, number) without repeats; then the UTF-8 texts the entries point into.
namespace languagefile {
inline constexpr std::string_view kMagic = "KVLANG01";
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kEntrySize = 16;
std::uint32_t checksum(std::string_view bytes);
} // namespace languagefile

} // namespace kv::platform
