// Loading and validating the language file.
#include "platform/language.h"

#include "platform/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <filesystem>
#include <vector>

namespace kv::platform {

namespace {

// The whole of a regular file; false for anything else. Opened without blocking, so a FIFO in
// the file's place is refused rather than waited on, and the type is checked on what was opened.
bool readRegularFile(const std::string& path, std::string& out) {
    // O_CLOEXEC keeps the descriptor from leaking into a program started by exec while the file is
    // open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile file;
    // On success QFile owns the descriptor and closes it on every later return; if open fails it
    // is still ours, hence the explicit close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll gives no error by itself, so a read that failed partway would otherwise pass for a
    // short file. out is written only after this check.
    if (file.error() != QFileDevice::NoError) return false;
    out = bytes.toStdString();
    return true;
}

// Little-endian, whatever the host's byte order. The caller must make sure at + 3 is inside bytes.
// The unsigned char casts stop a byte such as 0xFF from sign-extending over the higher bytes.
std::uint32_t readU32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

constexpr auto makeUsedNumbers() {
    // The size must match the loops: 68 - 3 = 65 numbers, then 5, then 25, giving 95.
    std::array<unsigned, 95> numbers{};
    std::size_t n = 0;
    for (unsigned i = 160; i <= 227; ++i)
        if (i != 172 && i != 204 && i != 206) numbers[n++] = i;
    for (unsigned i = 240; i <= 244; ++i)
        numbers[n++] = i;
    for (unsigned i = 300; i <= 324; ++i)
        numbers[n++] = i;
    return numbers;
}
constexpr auto kUsedNumbers = makeUsedNumbers();
// Too few numbers would leave a trailing 0 and fail here; too many would index past the array,
// which constant evaluation rejects.
static_assert(kUsedNumbers.back() == 324);

} // namespace

namespace languagefile {

std::uint32_t checksum(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    // Xor first, then multiply, modulo 2^32. The build tool must use the same order and the same
    // unsigned bytes.
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace languagefile

LanguageLoad LanguageLibrary::load(const std::string& path) {
    texts_.clear();
    loaded_ = false;
    path_ = path;
    // A folder or FIFO in the file's place cannot be read: it is missing, and never blocks.
    std::string bytes;
    if (!readRegularFile(path, bytes)) return LanguageLoad::Missing;
    const LanguageLoad result = loadFromBytes(bytes);
    // Set again because loadFromBytes clears it; a damaged file's path is therefore kept too.
    path_ = path;
    return result;
}

LanguageLoad LanguageLibrary::loadFromBytes(std::string_view bytes) {
    using namespace languagefile;
    texts_.clear();
    loaded_ = false;
    path_.clear();
    // The size test comes first so that the header reads below stay in bounds.
    if (bytes.size() < kHeaderSize || bytes.substr(0, kMagic.size()) != kMagic)
        return LanguageLoad::Damaged;
    const std::uint64_t entries = readU32(bytes, 8);
    const std::uint64_t textBytes = readU32(bytes, 12);
    // Computed in 64 bits, so large counts cannot wrap round to a matching size. Two entries with
    // 10 text bytes need exactly 20 + 32 + 10 = 62 bytes.
    if (kHeaderSize + entries * kEntrySize + textBytes != bytes.size())
        return LanguageLoad::Damaged;
    if (checksum(bytes.substr(kHeaderSize)) != readU32(bytes, 16)) return LanguageLoad::Damaged;
    const std::string_view texts = bytes.substr(kHeaderSize + entries * kEntrySize);
    std::map<std::uint64_t, std::string> loaded;
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::size_t at = kHeaderSize + i * kEntrySize;
        // The language fills the high half, so numeric key order is the file's (language, number)
        // order.
        const std::uint64_t key = slot(readU32(bytes, at + 4), readU32(bytes, at));
        const std::uint64_t offset = readU32(bytes, at + 8);
        const std::uint64_t length = readU32(bytes, at + 12);
        // Keys must rise strictly, which also refuses duplicates. The first entry is exempt
        // because previous has no real key yet. Offsets count from the start of the texts.
        if ((i > 0 && key <= previous) || offset + length > texts.size())
            return LanguageLoad::Damaged;
        const std::string_view text = texts.substr(offset, length);
        if (!isValidUtf8(text)) return LanguageLoad::Damaged;
        // Keys arrive in ascending order, so the end hint makes each insertion constant time.
        loaded.emplace_hint(loaded.end(), key, std::string(text));
        previous = key;
    }
    // Replaced only once every entry has passed, so a failure midway leaves the library empty, not
    // half filled.
    texts_ = std::move(loaded);
    loaded_ = true;
    return LanguageLoad::Loaded;
}

std::string LanguageLibrary::loadString(unsigned number, unsigned languageId) const {
    auto it = texts_.find(slot(number, languageId));
    return it == texts_.end() ? std::string() : it->second;
}

std::u16string LanguageLibrary::loadWideString(unsigned number, unsigned languageId) const {
    return fromUtf8(loadString(number, languageId));
}

std::string executableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return exe.parent_path().string() + '/';
}

std::string dataFilePath(const std::string& name) {
    const std::string folder = executableFolder();
    const std::string beside = folder + name;
    std::error_code ec;
    // With no folder, beside is the bare name, resolved against the working directory. From
    // /usr/bin/ the fallback is /usr/bin/../share/korvane-viewer/ plus the name.
    if (folder.empty() || std::filesystem::exists(beside, ec)) return beside;
    const std::string installed = folder + "../share/korvane-viewer/" + name;
    return std::filesystem::exists(installed, ec) ? installed : beside;
}

std::string defaultLanguageFilePath() {
    return dataFilePath(kLanguageFileName);
}

LanguageLibrary& languageLibrary() {
    // Built on first use, once even if threads race here. Loading takes no lock, so it must finish
    // before other threads read.
    static LanguageLibrary library;
    return library;
}

LanguageLoad loadLanguageLibrary(const std::string& path) {
    return languageLibrary().load(path.empty() ? defaultLanguageFilePath() : path);
}

std::string loadString(unsigned number, unsigned languageId) {
    return languageLibrary().loadString(number, languageId);
}

std::u16string loadWideString(unsigned number, unsigned languageId) {
    return languageLibrary().loadWideString(number, languageId);
}

std::string languageLoadFailureText() {
    return std::string("Load ") + kLanguageFileName + " fail!!";
}

std::span<const unsigned> usedStringNumbers() {
    return kUsedNumbers;
}

} // namespace kv::platform
