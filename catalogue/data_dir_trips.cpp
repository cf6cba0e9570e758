// The catalogue's trips: lengths read once per entry, trips built from the entries.
#include "catalogue/data_dir.h"

#include "catalogue/imported_track.h"
#include "metadata/duration.h"
#include "platform/utf8.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace kv {

namespace {

// For "/card/Event/a.mp4" this gives "Event". A bare file name or a file directly under "/" gives
// an empty view. The result points into path, so path must outlive it.
std::string_view folderNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return {};
    const std::string_view folder = path.substr(0, slash);
    const std::size_t up = folder.rfind('/');
    return up == std::string_view::npos ? folder : folder.substr(up + 1);
}

// A negative answer from readDuration counts as no length, and only then is the rear file opened.
// Failure comes back as kDurationUnknown rather than kDurationUnread, so a file that gives no
// length is not tried again.
double lengthOf(const std::string& front, const std::string& rear) {
    double d = readDuration(front);
    if (d < 0 && !rear.empty()) d = readDuration(rear);
    return d < 0 ? kDurationUnknown : d;
}

void readLength(CatalogueEntry& e) {
    e.duration = lengthOf(e.frontPath, e.rearPath.value_or(std::string()));
}

// A card's worth of lengths is read by a few threads: each file costs an open and two small
// reads, mostly waiting on the file system. Each thread reads only the indices it was given.
constexpr std::size_t kLengthsPerThread = 256;
constexpr unsigned kMaxLengthThreads = 4;

// Calls read for the indices below count and returns only when every call has finished. read may
// run on several threads at once, so it must touch nothing but what belongs to its index.
void readEach(std::size_t count, const std::function<void(std::size_t)>& read,
              const std::atomic<bool>* stop) {
    // 600 files give 600 / 256 = 2 threads, and the cap of 4 is reached at 1024. Below 512 the
    // work stays on the calling thread. hardware_concurrency may answer 0, hence the floor of 1.
    const unsigned threads =
        unsigned(std::min<std::size_t>({count / kLengthsPerThread, kMaxLengthThreads,
                                        std::max(1u, std::thread::hardware_concurrency())}));
    const auto run = [&](std::size_t from, std::size_t step) {
        // With 3 threads, thread 1 takes indices 1, 4, 7 and so on, so no index is read twice.
        // stop is looked at before each file; one already begun is finished.
        for (std::size_t i = from; i < count && !(stop && stop->load()); i += step)
            read(i);
    };
    if (threads <= 1) return run(0, 1);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(run, t, threads);
    // The threads use count, read and stop by reference, so they must end before this function
    // returns.
    for (std::thread& th : pool)
        th.join();
}

// The pointers must be distinct, since each entry's duration is written without a lock.
void readEntryLengths(const std::vector<CatalogueEntry*>& unread) {
    readEach(
        unread.size(), [&](std::size_t i) { readLength(*unread[i]); }, nullptr);
}

} // namespace

namespace {

// Copies the duration as it stands, so lengths must be read before the result goes to buildTrips.
TripRecording tripRecordingOf(const std::u16string& key, const CatalogueEntry& e) {
    return {.key = key,
            .kind = tripKindOf(e.mode, folderNameOf(e.frontPath)),
            .start = recordingStart(e.year, e.month, e.day, e.hour, e.minute, e.second),
            .duration = e.duration,
            .rear = e.rearPath && !e.rearPath->empty()};
}

// The trip of one recording is looked for among the recordings of its kind that start within
// this many seconds of it, so only their lengths are read; the window doubles while the trip
// found comes near its edges (a recording before the window would have to last half the window
// to reach it: camera files last minutes).
constexpr std::int64_t kTripWindowSeconds = 2 * 3600;

} // namespace

std::vector<Trip> DataDirStruct::trips(double maxGapSeconds) {
    std::vector<CatalogueEntry*> unread;
    for (const auto& [key, e] : entries_)
        if (e->duration == kDurationUnread) unread.push_back(e.get());
    readEntryLengths(unread);
    std::vector<TripRecording> recordings;
    recordings.reserve(entries_.size());
    // A second pass, because the durations copied here were filled in only just above.
    for (const auto& [key, e] : entries_)
        recordings.push_back(tripRecordingOf(key, *e));
    return buildTrips(std::move(recordings), maxGapSeconds);
}

// The paths are copied, so the list stays valid when entries are later removed or replaced.
std::vector<DataDirStruct::LengthToRead> DataDirStruct::unreadLengths() const {
    std::vector<LengthToRead> files;
    for (const auto& [key, e] : entries_)
        if (e->duration == kDurationUnread)
            files.push_back({key, e->frontPath, e->rearPath.value_or(std::string())});
    return files;
}

void DataDirStruct::readLengths(std::vector<LengthToRead>& files, const std::atomic<bool>* stop) {
    readEach(
        files.size(),
        [&](std::size_t i) { files[i].duration = lengthOf(files[i].front, files[i].rear); }, stop);
}

void DataDirStruct::keepLengths(const std::vector<LengthToRead>& read) {
    for (const LengthToRead& r : read) {
        const auto found = entries_.find(r.key);
        // The entry may have been removed, replaced or measured since the list was made. Lengths
        // skipped by a stop are still kDurationUnread and are passed over too.
        if (found != entries_.end() && r.duration != kDurationUnread &&
            found->second->duration == kDurationUnread && found->second->frontPath == r.front)
            found->second->duration = r.duration;
    }
}

Trip DataDirStruct::tripOf(const std::u16string& key, double maxGapSeconds) {
    const CatalogueEntry* entry = find(key);
    if (!entry) return {};
    const TripRecording self = tripRecordingOf(key, *entry);
    // Tries 2, 4, 8 hours and so on either side of the recording. It ends at the latest when the
    // window holds every recording of the kind.
    for (std::int64_t window = kTripWindowSeconds;; window *= 2) {
        std::vector<CatalogueEntry*> unread;
        std::vector<std::pair<const std::u16string*, CatalogueEntry*>> near;
        bool whole = true; // every recording of the kind lies in the window
        for (const auto& [k, e] : entries_) {
            // The duration may still be unread here; only kind and start are used.
            const TripRecording r = tripRecordingOf(k, *e);
            if (r.kind != self.kind) continue;
            if (r.start < self.start - window || r.start > self.start + window) {
                whole = false;
                continue;
            }
            near.emplace_back(&k, e.get());
            if (e->duration == kDurationUnread) unread.push_back(e.get());
        }
        readEntryLengths(unread);
        std::vector<TripRecording> recordings;
        recordings.reserve(near.size());
        for (const auto& [k, e] : near)
            recordings.push_back(tripRecordingOf(*k, *e));
        for (Trip& t : buildTrips(std::move(recordings), maxGapSeconds)) {
            if (t.indexOf(key) < 0) continue;
            // In the first window (7200 s) the trip must start less than 3600 s before this
            // recording, and its end plus the gap must fall less than 7200 s after it. A trip
            // starting 70 minutes earlier is looked for again with 4 hours, where the limit is 2
            // hours. Otherwise recordings outside the window might still belong to it.
            const bool inside = double(t.start) > double(self.start - window / 2) &&
                                t.end + maxGapSeconds < double(self.start + window);
            if (whole || inside) return std::move(t);
            break;
        }
        // No wider window could add a recording, so going on would loop forever.
        if (whole) return {};
    }
}

// Refills this catalogue as a side effect. The folder is opened when the file lies on no card or
// the card's scan does not answer 1.
Trip DataDirStruct::tripOfFile(const std::string& file, double maxGapSeconds) {
    const std::size_t slash = file.rfind('/');
    const std::string root = cardRootOf(file);
    if (root.empty() || scanCard(root) != 1)
        openFolder(slash == std::string::npos ? "." : file.substr(0, slash), nullptr);
    // The key contains the folder part, so a bare "a.mp4" is looked up as "./a.mp4", matching the
    // "." opened above.
    const std::string path = slash == std::string::npos ? "./" + file : file;
    return tripOf(catalogueKey(fromFileName(path)), maxGapSeconds);
}

void DataDirStruct::readStats(Trip& trip, double thresholdG) const {
    readTripStats(trip,
                  [&](std::size_t i, std::vector<TrackPoint>& track, std::vector<int>& marks) {
                      const CatalogueEntry* e = find(trip.recordings[i].key);
                      if (!e) return false;
                      RecordingMetadata walked;
                      const RecordingMetadata* m = &e->front;
                      // Both sizes at 0 are taken as metadata not read yet. A recording that truly
                      // has neither is therefore walked again on each call. walked is declared
                      // outside this block because m may point to it until the figures are read.
                      if (m->gpsDataSize == 0 && m->sensorDataSize == 0) {
                          walked.read(e->frontPath);
                          m = &walked;
                      }
                      readRecordingFigures(e->frontPath, *m, thresholdG, track, marks);
                      return true;
                  });
}

} // namespace kv
