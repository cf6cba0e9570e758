// The recording catalogue: recognising, pairing and listing recordings.
#include "catalogue/data_dir.h"

#include "catalogue/imported_track.h"
#include "catalogue/text_codec.h"
#include "metadata/byte_source.h"
#include "metadata/file_io.h"
#include "metadata/integrity.h"
#include "platform/language.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kv {

namespace {

constexpr std::size_t kMinNameLength = 29;
constexpr std::size_t kKeyNameLength = 22;
constexpr std::size_t kChannelIndex = 23;
constexpr char kSeparator = '/';
constexpr std::string_view kSettingsFileName = "default_r4.ini";
constexpr std::size_t kMaxSettingLength = 1023;
// How the front channel's file of an exported clip ends; the rear's ends "-CH2.mp4".
constexpr std::string_view kFrontClipEnd = "-CH1.mp4";

// Whether name, relative to the folder open as dirFd (AT_FDCWD: name is a path), is readable.
bool isReadable(int dirFd, const char* name) {
    return ::faccessat(dirFd, name, R_OK, AT_EACCESS) == 0;
}

// Asks isReadable of every (folder, name) question, answering 1 or 0 in answers; on a few threads
// at once when there are many. Each answer is one system call, most of a full card's scan time,
// and the kernel answers them side by side.
void askReadable(const std::vector<std::pair<int, const char*>>& questions,
                 std::vector<signed char>& answers) {
    answers.assign(questions.size(), 0);
    constexpr std::size_t kPerThread = 1024;
    const std::size_t threads = std::min<std::size_t>(
        {4, std::max(1u, std::thread::hardware_concurrency()), questions.size() / kPerThread + 1});
    auto ask = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            answers[i] = isReadable(questions[i].first, questions[i].second) ? 1 : 0;
    };
    const std::size_t share = (questions.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    std::size_t from = share; // the calling thread takes the first share
    try {
        for (; from < questions.size(); from += share)
            helpers.emplace_back(ask, from, std::min(questions.size(), from + share));
    } catch (const std::system_error&) {
        ask(from, questions.size()); // no thread to be had: the rest here
    }
    ask(0, std::min(share, questions.size()));
    for (std::thread& t : helpers)
        t.join();
}

bool isAccessibleFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), R_OK | W_OK) == 0;
}

enum class ItemKind { File, Folder, Other };

struct FolderItem {
    std::string name; // the file system's bytes
    ItemKind kind = ItemKind::Other;
};

// Items directly in the folder dir, in the order the file system lists them. Their kinds come
// with the listing, so a scan need not ask about each file again. Only regular files (or links
// to them) are File: a FIFO, socket or device named like a recording is none. Closes dir.
// complete, when given, tells whether the whole folder was read (false when it could not be
// opened or its listing broke off; the items read until then are kept).
std::vector<FolderItem> listFolder(DIR* dir, bool* complete = nullptr) {
    std::vector<FolderItem> items;
    if (complete) *complete = dir != nullptr;
    if (!dir) return items;
    for (;;) {
        errno = 0;
        dirent* e = fileCalls().readdir(dir);
        if (!e) {
            if (complete && errno != 0) *complete = false;
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        ItemKind kind = e->d_type == DT_DIR   ? ItemKind::Folder
                        : e->d_type == DT_REG ? ItemKind::File
                                              : ItemKind::Other;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0)
                kind = S_ISDIR(st.st_mode)   ? ItemKind::Folder
                       : S_ISREG(st.st_mode) ? ItemKind::File
                                             : ItemKind::Other;
        }
        items.push_back({std::string(name), kind});
    }
    ::closedir(dir);
    return items;
}

std::vector<FolderItem> listFolder(const std::string& folder, bool* complete = nullptr) {
    return listFolder(::opendir(folder.c_str()), complete);
}

// A folder open for reading its items and asking about them by name; closed with the object.
class OpenFolder {
public:
    OpenFolder(int parentFd, const char* name)
        : fd_(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          missing_(fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) {}
    ~OpenFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return fd_; }
    // Whether there is no such folder (nothing, or something else, by that name).
    bool missing() const { return missing_; }
    // Lists the folder through a descriptor of its own, so fd() stays open for the lookups.
    std::vector<FolderItem> items(bool* complete) const {
        *complete = false;
        if (fd_ < 0) return {};
        const int listFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0) return {};
        DIR* dir = ::fdopendir(listFd);
        if (!dir) ::close(listFd);
        return listFolder(dir, complete);
    }

private:
    int fd_;
    bool missing_;
};

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != kSeparator) path += kSeparator;
    path += name;
    return path;
}

template <typename Char> std::basic_string_view<Char> fileName(std::basic_string_view<Char> path) {
    const auto slash = path.rfind(Char('/'));
    return slash == std::basic_string_view<Char>::npos ? path : path.substr(slash + 1);
}

// Whether ".mov" or ".mp4", in any case, starts at index from or later.
bool hasVideoExtension(std::u16string_view name, std::size_t from) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (std::size_t i = from; i + 4 <= name.size(); ++i) {
        if (name[i] != u'.' || lower(name[i + 1]) != u'm') continue;
        const char16_t a = lower(name[i + 2]), b = lower(name[i + 3]);
        if ((a == u'o' && b == u'v') || (a == u'p' && b == u'4')) return true;
    }
    return false;
}

bool twoDigits(std::u16string_view name, std::size_t at, int max, int& out) {
    const char16_t a = name[at], b = name[at + 1];
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9') return false;
    out = (a - u'0') * 10 + (b - u'0');
    return out <= max;
}

// False only for a file name that cannot make a catalogue entry in a scan, told from its bytes
// without converting it: too short to be a recording's name (a character takes at least one
// byte), or a rear file's (the channel letter 'R' at index 23, where the characters before it
// are ASCII and so one byte each). Every other name goes through the full rules.
bool asciiPrefix(std::string_view bytes, std::size_t n);

bool mayMakeEntry(std::string_view nameBytes) {
    if (nameBytes.size() < kMinNameLength) return false;
    return nameBytes[kChannelIndex] != 'R' || !asciiPrefix(nameBytes, kChannelIndex);
}

std::u16string format(const char* fmt, int a, int b, int c, int d, int e, int f) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, a, b, c, d, e, f);
    return fromUtf8(buffer);
}

} // namespace

std::optional<RecordingName> parseRecordingName(std::u16string_view name) {
    if (name.size() < kMinNameLength || !hasVideoExtension(name, kMinNameLength))
        return std::nullopt;
    RecordingName r;
    for (std::size_t i = 0; i < 4; ++i) {
        if (name[i] < u'0' || name[i] > u'9') return std::nullopt;
        r.year = r.year * 10 + (name[i] - u'0');
    }
    if (!twoDigits(name, 5, 12, r.month) || !twoDigits(name, 8, 31, r.day) ||
        !twoDigits(name, 11, 23, r.hour) || !twoDigits(name, 15, 59, r.minute) ||
        !twoDigits(name, 19, 59, r.second))
        return std::nullopt;
    if (name[kChannelIndex] == u'F')
        r.front = true;
    else if (name[kChannelIndex] != u'R')
        return std::nullopt;
    const std::u16string_view mode = name.substr(25, 4);
    if (mode == u"norm")
        r.mode = kModeNormal;
    else if (mode == u"even")
        r.mode = kModeEvent;
    else if (mode == u"park")
        r.mode = kModeParking;
    else if (mode == u"moti")
        r.mode = kModeMotion;
    else
        return std::nullopt;
    return r;
}

namespace {
// What sets an exported clip's key apart from its source's: the part of the clip's name after
// the mode word up to its channel digit ("-CH" for a clip of a camera's recording), which its
// front and rear files share. Empty for any other name.
std::u16string_view clipPart(std::u16string_view name) {
    constexpr std::size_t kDigitAndExtension = 5; // "1.mp4"
    for (std::u16string_view end : {u"-CH1.mp4", u"-CH2.mp4"})
        if (name.size() >= kMinNameLength + end.size() && name.ends_with(end))
            return name.substr(kMinNameLength, name.size() - kMinNameLength - kDigitAndExtension);
    return {};
}

// The key of the file name in folder (its trailing '/' included); name has 22 characters or more.
// A clip's key ends with its clip part, so a clip beside its source is an entry of its own, right
// after the source's.
std::u16string keyOf(std::u16string_view folder, std::u16string_view name) {
    const std::u16string_view clip = clipPart(name);
    std::u16string key;
    key.reserve(kKeyNameLength + folder.size() + 3 + clip.size());
    key.append(name.substr(0, kKeyNameLength));
    key += u'_';
    key += folder;
    key += u"/E";
    key += clip;
    return key;
}

// Whether the first n bytes are ASCII, so that each is one character of the name.
bool asciiPrefix(std::string_view bytes, std::size_t n) {
    for (std::size_t i = 0; i < n && i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    return true;
}
} // namespace

std::u16string catalogueKey(std::u16string_view path) {
    const std::u16string_view name = fileName(path);
    if (name.size() < kKeyNameLength) return {};
    return keyOf(path.substr(0, path.size() - name.size()), name);
}

namespace {
// A card's recording folders, in the order a scan reads them.
constexpr std::string_view kCardFolders[] = {"Blackbox", "Event", "Parking", "ParkingEvent"};

// A card holds readable and writable "Blackbox" and "Event" folders.
bool isCardRoot(const std::string& root) {
    return !root.empty() && isAccessibleFolder(joinPath(root, "Blackbox")) &&
           isAccessibleFolder(joinPath(root, "Event"));
}
} // namespace

std::string cardRootOf(const std::string& file) {
    const std::size_t slash = file.rfind(kSeparator);
    if (slash == std::string::npos || slash == 0) return {};
    const std::string_view folder = std::string_view(file).substr(0, slash);
    const std::size_t up = folder.rfind(kSeparator);
    if (up == std::string_view::npos) return {};
    if (std::find(std::begin(kCardFolders), std::end(kCardFolders), folder.substr(up + 1)) ==
        std::end(kCardFolders))
        return {};
    const std::string root =
        up == 0 ? std::string(1, kSeparator) : std::string(folder.substr(0, up));
    return isCardRoot(root) ? root : std::string();
}

std::string cardSettingsPath(const std::string& root) {
    return joinPath(root, kSettingsFileName);
}

DataDirStruct::DataDirStruct(CatalogueHost* host) : host_(host) {}

DataDirStruct::~DataDirStruct() = default;

int DataDirStruct::scanCard(const std::string& root, const ScanProgress& progress) {
    if (!isCardRoot(root)) return 0;
    if (host_) host_->post(kMsgCatalogueReplaced, 0);
    clear();
    untold_.clear();
    loadSettings(joinPath(root, kSettingsFileName));
    // Each folder is read once through its descriptor and its files are asked about by name,
    // relative to it: the kernel need not walk the whole path again for every file. All four
    // are listed first, so progress knows how many files there are.
    struct Folder {
        std::string dir;
        std::unique_ptr<OpenFolder> open;
        std::vector<FolderItem> items;
        ListedFiles files;   // views of items' names
        std::u16string text; // dir as characters, for the keys
    };
    const OpenFolder card(AT_FDCWD, root.c_str());
    std::vector<Folder> folders;
    std::vector<std::string> unreadable;
    folders.reserve(4);
    std::size_t total = 0;
    for (const std::string_view folderName : kCardFolders) {
        const std::string name(folderName);
        Folder& f = folders.emplace_back();
        f.dir = joinPath(root, name);
        f.text = fromFileName(joinPath(f.dir, ""));
        f.open = card.fd() >= 0 ? std::make_unique<OpenFolder>(card.fd(), name.c_str())
                                : std::make_unique<OpenFolder>(AT_FDCWD, f.dir.c_str());
        // A folder the camera has not made yet is no fault; one that breaks off is told, and
        // what was read of it is listed.
        bool complete = false;
        f.items = f.open->items(&complete);
        if (!complete && !f.open->missing()) unreadable.push_back(f.dir);
        f.files.reserve(f.items.size());
        for (const FolderItem& item : f.items)
            if (item.kind == ItemKind::File) f.files.emplace(item.name, -1);
        total += f.files.size();
    }
    std::size_t done = 0;
    if (progress && !progress(done, total)) return kScanStopped;
    // Whether each file that may be a recording can be opened for reading, asked all at once.
    std::vector<std::pair<int, const char*>> questions;
    std::vector<signed char*> slots;
    for (Folder& f : folders)
        for (const FolderItem& item : f.items)
            if (item.kind == ItemKind::File && item.name.size() >= kMinNameLength) {
                questions.emplace_back(f.open->fd(), item.name.c_str());
                slots.push_back(&f.files.find(item.name)->second);
            }
    std::vector<signed char> answers;
    askReadable(questions, answers);
    for (std::size_t i = 0; i < slots.size(); ++i)
        *slots[i] = answers[i];
    for (const Folder& f : folders)
        for (const FolderItem& item : f.items)
            if (item.kind == ItemKind::File) {
                if (mayMakeEntry(item.name))
                    addRecording(joinPath(f.dir, item.name), true, &f.files, nullptr, f.open->fd(),
                                 &f.text);
                if (progress && !progress(++done, total)) return kScanStopped;
            }
    for (const std::string& folder : unreadable)
        report(kTextFolderUnreadable, folder);
    return 1;
}

void DataDirStruct::takeScan(DataDirStruct& scanned) {
    if (host_) host_->post(kMsgCatalogueReplaced, 0);
    {
        std::scoped_lock lock(mutex_, scanned.mutex_);
        entries_ = std::move(scanned.entries_);
        scanned.entries_.clear();
        settingsPath_ = std::move(scanned.settingsPath_);
        scanned.settingsPath_.clear();
    }
    settings_ = std::move(scanned.settings_);
    scanned.settings_ = IniDocument();
    unreadableSettings_ = std::move(scanned.unreadableSettings_);
    scanned.unreadableSettings_.clear();
    // What the scan could not read is told now, by the catalogue the user sees.
    for (const auto& [stringId, path] : scanned.untold_)
        report(stringId, path);
    scanned.untold_.clear();
}

int DataDirStruct::addFile(const std::string& path, std::u16string* keyOut) {
    return addRecording(path, false, nullptr, keyOut);
}

int DataDirStruct::addRecording(const std::string& path, bool notFolder,
                                const ListedFiles* siblings, std::u16string* keyOut, int folderFd,
                                const std::u16string* folderText) {
    // The name is checked before the file system is asked: the answer is the same, and a scan
    // of a full card spends its time in these calls. Its rules count characters, so they read
    // the name as characters; bytes that are not UTF-8 stay distinct escapes.
    const std::string_view nameBytes = fileName(std::string_view(path));
    const std::u16string name = fromFileName(nameBytes);
    const std::optional<RecordingName> parsed = parseRecordingName(name);
    if (!parsed) return kNotRecording;
    // A rear file never makes an entry of its own and a scan ignores the answer; its twin's
    // lookup checks it.
    if (siblings && !parsed->front) return kRearFile;
    // Asked relative to the listed folder when the caller holds it open, unless the listing
    // already holds the answer.
    const bool relative = notFolder && folderFd >= 0;
    auto listedAnswer = [&](std::string_view file) -> signed char {
        if (!siblings) return -1;
        const auto found = siblings->find(file);
        return found == siblings->end() ? -1 : found->second;
    };
    const signed char known = relative ? listedAnswer(nameBytes) : -1;
    if (!(known >= 0  ? known == 1
          : relative  ? isReadable(folderFd, path.c_str() + (path.size() - nameBytes.size()))
          : notFolder ? isReadable(AT_FDCWD, path.c_str())
                      : isReadableRegularFile(path)))
        return kNotRecording;
    const std::size_t folderLength = path.size() - nameBytes.size();
    std::u16string key = keyOf(folderText ? std::u16string_view(*folderText)
                                          : std::u16string_view(fromFileName(
                                                std::string_view(path).substr(0, folderLength))),
                               name);

    const auto it = entries_.lower_bound(key);
    if (it != entries_.end() && it->first == key) {
        if (!parsed->front) return kRearFile;
        std::lock_guard lock(mutex_);
        it->second->frontPath = path;
        return kReplacedFront;
    }
    if (!parsed->front) return kRearFile; // its entry is made when the front twin arrives

    auto entry = std::make_unique<CatalogueEntry>();
    entry->frontPath = path;
    entry->mode = parsed->mode;
    entry->year = parsed->year;
    entry->month = parsed->month;
    entry->day = parsed->day;
    entry->hour = parsed->hour;
    entry->minute = parsed->minute;
    entry->second = parsed->second;
    // The twin differs only in the channel letter of the name. Names carry through UTF-16 and
    // back unchanged, so where the letter is the 24th byte the bytes are changed in place.
    std::string rearBytes;
    if (asciiPrefix(nameBytes, kChannelIndex + 1)) {
        rearBytes = nameBytes;
        rearBytes[kChannelIndex] = 'R';
    } else {
        std::u16string rearName = name;
        rearName[kChannelIndex] = u'R';
        rearBytes = toFileName(rearName);
    }
    std::string rear;
    rear.reserve(folderLength + rearBytes.size());
    rear.append(path, 0, folderLength);
    rear += rearBytes;
    auto readableTwin = [&](const std::string& twinBytes, const std::string& twin) {
        if (siblings && !siblings->count(twinBytes)) return false;
        const signed char twinKnown = relative ? listedAnswer(twinBytes) : -1;
        return twinKnown >= 0 ? twinKnown == 1
               : relative     ? isReadable(folderFd, twinBytes.c_str())
               : siblings     ? isReadable(AT_FDCWD, twin.c_str())
                              : isReadableRegularFile(twin);
    };
    if (readableTwin(rearBytes, rear)) {
        entry->rearPath = std::move(rear);
    } else if (rearBytes.ends_with(kFrontClipEnd)) {
        // An exported clip: the rear channel's file ends "-CH2.mp4" where the front's ends
        // "-CH1.mp4". Taken only when the plain twin is missing, so a recording that has one
        // keeps it.
        rearBytes[rearBytes.size() - 5] = '2';
        rear[rear.size() - 5] = '2';
        if (readableTwin(rearBytes, rear)) entry->rearPath = std::move(rear);
    }
    if (keyOut) *keyOut = key;
    {
        std::lock_guard lock(mutex_);
        entries_.emplace_hint(it, std::move(key), std::move(entry));
    }
    return parsed->mode;
}

int DataDirStruct::openFile(const std::string& path, PlaylistRows* list) {
    if (!isReadableRegularFile(path)) return 0;
    const std::string_view name = fileName(std::string_view(path));
    if (name == "." || name == "..") return 0;
    if (name == kSettingsFileName) {
        loadSettings(path);
        if (host_) host_->post(kMsgSettingsOpened, 0);
        return 0;
    }
    std::u16string key;
    const int code = addFile(path, &key);
    if (code >= kModeNormal && code <= kModeMotion) {
        if (list) list->addRow(rowColumns(*entries_.at(key)), key);
        return 1;
    }
    if (code == kRearFile) return 1;
    if (code == kReplacedFront)
        showMessage(kTextAlreadyListed, path);
    else if (hasVideoExtension(fromFileName(name), 0))
        showMessage(kTextNotARecording, path);
    return 0;
}

int DataDirStruct::openFolder(const std::string& folder, PlaylistRows* list) {
    bool complete = false;
    for (const FolderItem& item : listFolder(folder, &complete))
        openFile(joinPath(folder, item.name), list);
    if (!complete) showMessage(kTextFolderUnreadable, folder);
    return 1;
}

int DataDirStruct::fillList(PlaylistRows* list, int filter, int ascending) const {
    if (list) list->clearRows();
    if (entries_.empty()) return 0;
    auto add = [&](const auto& item) {
        if (list && (filter == kAllModes || item.second->mode == filter))
            list->addRow(rowColumns(*item.second), item.first);
    };
    if (ascending == 1)
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            add(*it);
    else
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            add(*it);
    return 1;
}

std::array<std::u16string, 5> DataDirStruct::rowColumns(const CatalogueEntry& entry) const {
    unsigned modeText = 165;
    switch (entry.mode) {
    case kModeEvent:
        modeText = 166;
        break;
    case kModeParking:
        modeText = 203;
        break;
    case kModeMotion:
        modeText = 209;
        break;
    default:
        break;
    }
    const std::u16string mode = loadText(modeText);
    return {mode, mode,
            format("%04d-%02d-%02d %02d:%02d:%02d", entry.year, entry.month, entry.day, entry.hour,
                   entry.minute, entry.second),
            entry.frontPath.empty() ? u"X" : u"O",
            entry.rearPath && !entry.rearPath->empty() ? u"O" : u"X"};
}

std::u16string DataDirStruct::loadText(unsigned number) const {
    return platform::loadWideString(number, languageId_);
}

void DataDirStruct::showMessage(unsigned stringId, const std::string& path) const {
    // Shown text: a byte that is not UTF-8 shows as U+FFFD.
    if (host_) host_->messageBox(stringId, loadText(stringId) + u" (" + fromUtf8(path) + u" )");
}

void DataDirStruct::report(unsigned stringId, const std::string& path) {
    if (host_)
        showMessage(stringId, path);
    else
        untold_.emplace_back(stringId, path);
}

const CatalogueEntry* DataDirStruct::find(const std::u16string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.get();
}

namespace {

// The entry's track from its front metadata and the import kept for it.
void setTrack(CatalogueEntry& e) {
    TrackSource source = TrackSource::None;
    e.track = recordingTrack(e.frontPath, e.front, &source);
    e.trackImported = source == TrackSource::Imported;
    if (!e.trackImported)
        e.track.resize(std::min<std::size_t>(e.front.trackPointCount, e.track.size()));
}

} // namespace

void DataDirStruct::readMetadata(const std::u16string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    CatalogueEntry& e = *it->second;
    if (!e.frontPath.empty()) e.front.read(e.frontPath);
    if (e.rearPath && !e.rearPath->empty()) e.rear.read(*e.rearPath);
    setTrack(e);
}

void DataDirStruct::refreshTrack(const std::u16string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && !it->second->frontPath.empty()) setTrack(*it->second);
}

int DataDirStruct::frameCount(const std::u16string& key, int channel) const {
    std::lock_guard lock(mutex_);
    const CatalogueEntry* e = find(key);
    if (!e) return 0;
    const int count = channel == kFrontChannel ? e->front.frameCount : e->rear.frameCount;
    return count > 0 ? count : 0;
}

std::optional<std::string> DataDirStruct::path(const std::u16string& key, int channel) const {
    std::lock_guard lock(mutex_);
    const CatalogueEntry* e = find(key);
    if (!e) return std::nullopt;
    if (channel == kFrontChannel)
        return e->frontPath.empty() ? std::nullopt : std::optional(e->frontPath);
    if (!e->rearPath || e->rearPath->empty()) return std::nullopt;
    return e->rearPath;
}

std::span<const TrackPoint> DataDirStruct::trackPoints(const std::u16string& key) const {
    const CatalogueEntry* e = find(key);
    if (!e) return {};
    return e->track;
}

std::span<const std::uint8_t> DataDirStruct::sensorSamples(const std::u16string& key) const {
    const CatalogueEntry* e = find(key);
    if (!e || e->front.sensorDataSize <= 0) return {};
    return {e->front.sensorData.data(), std::min<std::size_t>(std::size_t(e->front.sensorDataSize),
                                                              e->front.sensorData.size())};
}

int DataDirStruct::sensorSampleCount(const std::u16string& key) const {
    const CatalogueEntry* e = find(key);
    return e ? e->front.sampleCount() : 0;
}

const CatalogueEntry* DataDirStruct::entry(const std::u16string& key) const {
    return find(key);
}

void DataDirStruct::remove(const std::u16string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

void DataDirStruct::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    settingsPath_.clear();
}

int DataDirStruct::verify(const std::u16string& key, const VerifyProgress& progress) const {
    if (key.empty()) return 0;
    std::optional<std::string> front = path(key, kFrontChannel);
    if (!front) {
        std::fprintf(stderr, "%s can't be opened.\n", toUtf8(key).c_str());
        return -1;
    }
    return verifyFile(*front, progress);
}

void DataDirStruct::loadSettings(const std::string& path) {
    // The whole file is kept, other sections too, so a save writes back every line of it.
    unreadableSettings_.clear();
    if (!ini::loadDocument(path, settings_)) {
        settings_.records.clear();
        settings_.byteOrderMark = false;
        // A file that is there but cannot be read is not saved over: its lines are not known.
        // (What is no file at all, a folder or FIFO, is passed over; no save replaces it.)
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            unreadableSettings_ = path;
            report(kTextSettingsUnreadable, path);
        }
    }
    settings_.path = path;
    settingsPath_ = path;
}

std::u16string DataDirStruct::getSetting(const std::u16string& key) const {
    std::u16string value = fromLocal8Bit(ini::getValue(toLocal8Bit(key), "", settings_.records));
    if (value.size() > kMaxSettingLength) value.resize(kMaxSettingLength);
    return value;
}

bool DataDirStruct::setSetting(const std::u16string& key, const std::u16string& value) {
    return ini::setValue(toLocal8Bit(key), toLocal8Bit(value), "", settings_.records);
}

bool DataDirStruct::saveSettings() {
    if (settingsPath_.empty()) return false;
    if (settingsPath_ == unreadableSettings_) {
        errno = EIO;
        return false;
    }
    return ini::save(settingsPath_, settings_.records, settings_.byteOrderMark);
}

void DataDirStruct::replaceSettings(const IniRecords& records) {
    settings_.records = records;
}

} // namespace kv
