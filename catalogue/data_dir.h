// The recording catalogue: the recordings of a card, a folder or single files, paired front
// with rear, plus the current camera settings document.
#pragma once

#include "catalogue/ini.h"
#include "catalogue/trips.h"
#include "metadata/integrity.h"
#include "metadata/recording.h"
#include "platform/message_ids.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

// Recording modes, as read from the file name; kAllModes is the playlist filter for every mode.
inline constexpr int kModeNormal = 3;
inline constexpr int kModeEvent = 4;
inline constexpr int kModeParking = 5;
inline constexpr int kModeMotion = 6;
inline constexpr int kAllModes = 7;

// Catalogue channels: 1 is the front channel; any other value means the rear channel.
inline constexpr int kFrontChannel = 1;
inline constexpr int kRearChannel = 0;

// Messages the catalogue sends the main view, from the one table of message numbers.
// wParam 0: stop playback (no read error), the list is replaced.
inline constexpr unsigned kMsgCatalogueReplaced = platform::msg::StopPlayback;
inline constexpr unsigned kMsgSettingsOpened =
    platform::msg::SettingsChanged; // a settings file was opened

// Language texts the catalogue shows.
inline constexpr unsigned kTextAlreadyListed = 170;
inline constexpr unsigned kTextNotARecording = 171;
inline constexpr unsigned kTextFolderUnreadable = 204;
inline constexpr unsigned kTextSettingsUnreadable = 206;

// The playlist as the catalogue fills it. Implemented by the playlist widget.
class PlaylistRows {
public:
    virtual ~PlaylistRows() = default;
    // Deletes every row.
    virtual void clearRows() = 0;
    // Appends a row of five columns (mode, mode, date and time, front "O"/"X", rear "O"/"X")
    // carrying the catalogue key as its item data; answers the new row's index.
    virtual int addRow(const std::array<std::u16string, 5>& columns, const std::u16string& key) = 0;
};

// What the catalogue asks of the main view.
class CatalogueHost {
public:
    virtual ~CatalogueHost() = default;
    // Sends the main view one of the kMsg... messages.
    virtual void post(unsigned message, std::uintptr_t wParam) = 0;
    // A modal message box; text is language text stringId with the detail appended.
    virtual void messageBox(unsigned stringId, const std::u16string& text) = 0;
};

// What a recording's file name tells.
struct RecordingName {
    int mode = 0; // kModeNormal..kModeMotion
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool front = false; // channel letter 'F'; 'R' otherwise
};

// Parses a file name (no folder part, its characters as fromFileName gives them); none when it
// is not a recording's name.
std::optional<RecordingName> parseRecordingName(std::u16string_view name);
// The catalogue key of a recording path (as fromFileName gives it): 22 characters of the name,
// "_", the folder with its trailing '/', and "/E"; an exported clip's key (its name ends
// "-CH1.mp4" or "-CH2.mp4") then has the part of its name between the mode word and the channel
// digit. Empty when the name is shorter than 22 characters.
std::u16string catalogueKey(std::u16string_view path);

// The root of the card a file lies on (bytes): the file's folder is one of a card's four
// recording folders and that folder's parent is a card as scanCard takes one. Empty when the
// file lies on no card.
std::string cardRootOf(const std::string& file);
// The camera's settings file of the card at root.
std::string cardSettingsPath(const std::string& root);

// A catalogue entry's length before it is read.
inline constexpr double kDurationUnread = -2;

// One recording: the front file and its rear twin, as the file system names them. The twin's
// name has 'R' for the channel letter; an exported clip's front file, ending "-CH1.mp4", whose
// plain twin is missing, takes the one ending "-CH2.mp4" instead.
struct CatalogueEntry {
    std::string frontPath;
    std::optional<std::string> rearPath; // none when no twin was found
    int mode = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    RecordingMetadata front; // filled by readMetadata
    RecordingMetadata rear;
    // The front's track as recordingTrack (catalogue/imported_track.h) makes it, with a track
    // imported for it laid over the camera's own (trackImported); set with front.
    std::vector<TrackPoint> track;
    bool trackImported = false;
    // Seconds, from the front file's movie header (the rear's when the front gives none), read
    // by the first trip building; kDurationUnknown when neither gives one, kDurationUnread before.
    double duration = kDurationUnread;
};

// Told during a card scan how many of the card's files are taken in; answering false stops it.
using ScanProgress = std::function<bool(std::size_t done, std::size_t total)>;
// scanCard's answer when its progress stopped it.
inline constexpr int kScanStopped = -1;

// Result codes of addFile.
inline constexpr int kNotRecording = 0;
inline constexpr int kReplacedFront = 1;
inline constexpr int kRearFile = 2;

// The catalogue. Lives in the main view and runs on the GUI thread; path() and frameCount()
// may also be called from the repair worker while the GUI thread changes the catalogue.
// Paths are bytes as the file system gives them, with '/' separators; only regular files are
// recordings or settings files. Keys are UTF-16 (fromFileName of the path), so a name that is
// not UTF-8 keeps a key of its own.
class DataDirStruct {
public:
    explicit DataDirStruct(CatalogueHost* host = nullptr);
    virtual ~DataDirStruct();
    DataDirStruct(const DataDirStruct&) = delete;
    DataDirStruct& operator=(const DataDirStruct&) = delete;

    void setHost(CatalogueHost* host) { host_ = host; }
    // The interface language of the texts the catalogue loads (rows, message boxes).
    void setLanguage(unsigned languageId) { languageId_ = languageId; }
    unsigned language() const { return languageId_; }

    // Replaces the catalogue with a camera card's recordings and settings file. 0 (nothing
    // changed) unless root holds readable and writable "Blackbox" and "Event" folders. progress
    // is told once the card's folders are listed and after every file; when it stops the scan
    // (kScanStopped) the catalogue holds part of the card.
    int scanCard(const std::string& root, const ScanProgress& progress = {});
    // A card scanned into a catalogue of its own (on another thread, say) replaces this one's
    // recordings and settings document, as scanCard would have, and tells what the scan could
    // not read; scanned is left empty.
    void takeScan(DataDirStruct& scanned);
    // One file into the catalogue; see kNotRecording.. (3-6: a new entry of that mode).
    int addFile(const std::string& path, std::u16string* keyOut = nullptr);
    // The user opens one file: recordings join the list as a row, a "default_r4.ini" becomes
    // the settings document. 1 when a recording was taken in.
    int openFile(const std::string& path, PlaylistRows* list);
    // openFile for every file directly in folder. Always 1.
    int openFolder(const std::string& folder, PlaylistRows* list);
    // Rebuilds the rows: filter is a mode or kAllModes; ascending 1 oldest first, else newest
    // first. 0 when the catalogue is empty.
    int fillList(PlaylistRows* list, int filter, int ascending) const;

    // Runs the container walk on the entry's front and rear files.
    void readMetadata(const std::u16string& key);
    // The channel's frame count when above 0; 0 otherwise and for an unknown key.
    int frameCount(const std::u16string& key, int channel) const;
    // The front (kFrontChannel) or rear path; none when missing or empty.
    std::optional<std::string> path(const std::u16string& key, int channel) const;
    // The front channel's track, a track imported for it included; empty when there is none.
    std::span<const TrackPoint> trackPoints(const std::u16string& key) const;
    // Makes the entry's track again from its metadata read, after its import changed.
    void refreshTrack(const std::u16string& key);
    // The front channel's raw acceleration samples (24 bytes each); empty when there are none.
    std::span<const std::uint8_t> sensorSamples(const std::u16string& key) const;
    int sensorSampleCount(const std::u16string& key) const;
    const CatalogueEntry* entry(const std::u16string& key) const;
    std::size_t size() const { return entries_.size(); }

    // The catalogue's recordings as trips (catalogue/trips.h). Each recording's length is read
    // from its file the first time and kept with its entry.
    std::vector<Trip> trips(double maxGapSeconds = kDefaultTripGapSeconds);
    // The same lengths read away from the catalogue (a card's worth can take seconds): the
    // files not read yet, their lengths read on any thread, and those kept with their entries.
    struct LengthToRead {
        std::u16string key;
        std::string front, rear;
        double duration = kDurationUnread;
    };
    std::vector<LengthToRead> unreadLengths() const;
    // Stops between files once stop turns true, leaving the rest unread.
    static void readLengths(std::vector<LengthToRead>& files,
                            const std::atomic<bool>* stop = nullptr);
    // Kept only where the entry still has that front file and no length yet.
    void keepLengths(const std::vector<LengthToRead>& read);
    // The trip the recording of key belongs to, reading only the lengths of the recordings near
    // it; an empty trip (no recordings) for an unknown key.
    Trip tripOf(const std::u16string& key, double maxGapSeconds = kDefaultTripGapSeconds);
    // The trip of a recording file as the viewer would build it: the catalogue is filled with
    // the card the file lies on, else with the recordings of its folder; an empty trip when the
    // file is no recording of it.
    Trip tripOfFile(const std::string& file, double maxGapSeconds = kDefaultTripGapSeconds);
    // The trip's distance, top speed and event marks (at thresholdG) from its recordings' front
    // files: the metadata an entry holds, else a walk of its own that is not kept.
    void readStats(Trip& trip, double thresholdG) const;

    // Takes the entry out; an unknown key changes nothing.
    void remove(const std::u16string& key);
    // Empties the catalogue and forgets the settings path (the document stays).
    void clear();

    // The integrity check of the entry's front file: 1 intact, 0 not (or no signature, or an
    // empty key), -1 no such entry or the file cannot be opened, kVerifyStopped when progress
    // stopped it. May run on a worker thread, as path() may.
    int verify(const std::u16string& key, const VerifyProgress& progress = {}) const;

    // The current settings document: a whole settings file, whose unnamed section the settings
    // operations work on. A file that cannot be read (a read error) is told to the user; it and
    // a missing file give an empty document.
    void loadSettings(const std::string& path);
    std::u16string getSetting(const std::u16string& key) const; // at most 1023 characters
    bool setSetting(const std::u16string& key, const std::u16string& value);
    // Writes the document to the settings path (replacing the file whole, or not at all); false
    // when there is none or it fails, and when it is the file loadSettings could not read.
    bool saveSettings();
    void replaceSettings(const IniRecords& records);
    // Makes path the one saveSettings writes to (export).
    void setSettingsPath(const std::string& path) { settingsPath_ = path; }
    const std::string& settingsPath() const { return settingsPath_; }

private:
    // A listed folder's files by name, with whether each can be opened for reading: 1 yes, 0
    // no, -1 not asked yet.
    using ListedFiles = std::unordered_map<std::string_view, signed char>;
    // addFile; notFolder when the caller knows path is no folder, siblings the folder's files
    // when the caller has listed it (the rear twin is looked up there first, and an answer
    // there is taken), folderFd that folder open when the caller holds it (its files are asked
    // about by name), folderText the folder part of path as fromFileName gives it, when the
    // caller has it.
    int addRecording(const std::string& path, bool notFolder, const ListedFiles* siblings,
                     std::u16string* keyOut, int folderFd = -1,
                     const std::u16string* folderText = nullptr);
    std::u16string loadText(unsigned number) const;
    void showMessage(unsigned stringId, const std::string& path) const;
    // A file or folder that could not be read: shown now, or kept for takeScan without a host.
    void report(unsigned stringId, const std::string& path);
    std::array<std::u16string, 5> rowColumns(const CatalogueEntry& entry) const;
    const CatalogueEntry* find(const std::u16string& key) const;

    // Ordered by plain comparison of the keys' UTF-16 units. Entries are heap objects so a
    // reader holding the lock sees a stable entry; structural changes take mutex_.
    std::map<std::u16string, std::unique_ptr<CatalogueEntry>> entries_;
    std::string settingsPath_;       // empty when none
    std::string unreadableSettings_; // the settings file that is there but could not be read
    std::vector<std::pair<unsigned, std::string>> untold_; // report()s made without a host
    unsigned languageId_ = 1033;
    IniDocument settings_;
    CatalogueHost* host_ = nullptr;
    mutable std::mutex mutex_; // guards entries_ against the repair worker's path()/frameCount()
};

} // namespace kv
