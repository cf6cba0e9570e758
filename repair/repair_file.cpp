// Repair in place: the working file, the check of the rebuilt file and the renames.
#include "repair/repair_file.h"

#include "ffmpeg/holders.h"
#include "metadata/file_io.h"
#include "metadata/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv::repair {

namespace {

constexpr int kMaxOriginalNames = 1000;

bool nameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Renames without ever replacing what is at `to`.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (fileCalls().rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

// The rebuilt file opens and has the frames the rebuild wrote.
bool checkRebuilt(const std::string& path, int frames) {
    RecordingMetadata meta;
    meta.read(path);
    if (frames <= 0 || meta.frameCount != frames) return false;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) return false;
    const av::InputPtr in(raw);
    return av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
}

} // namespace

RepairFileResult repairFile(const std::string& broken, const std::string& reference,
                            const repair::Progress& progress) {
    RepairFileResult result;
    const std::size_t slash = broken.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : broken.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? broken : broken.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos ? "" : name.substr(dot);

    // A name of our own beside the broken file, held until the end: removed on every failure.
    std::string rebuiltPath = folder + ".repairing-XXXXXX" + suffix;
    const int fd = ::mkostemps(rebuiltPath.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        result.workingFileFailed = true;
        result.error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return result;
    }
    ::close(fd);
    struct Remover {
        const std::string& path;
        bool keep = false;
        ~Remover() {
            if (!keep) ::unlink(path.c_str());
        }
    } remover{rebuiltPath};

    const Result r = repairRecording(reference, broken, rebuiltPath, progress);
    if (r.status != Status::Ok) {
        result.cancelled = r.status == Status::Cancelled;
        result.workingFileFailed =
            r.status == Status::ReadFailed || r.status == Status::WriteFailed;
        result.error = r.error;
        return result;
    }
    if (!checkRebuilt(rebuiltPath, r.videoFrames)) {
        result.error = "the rebuilt file does not play";
        return result;
    }
    // The last point to stop: from here the broken file changes its name.
    if (progress && !progress(1.0)) {
        result.cancelled = true;
        result.error = "the repair was cancelled";
        return result;
    }

    // The broken file keeps its bytes under a free "original_" name...
    std::string keptPath;
    for (int n = 1; n < kMaxOriginalNames && keptPath.empty(); ++n) {
        const std::string candidate =
            (n == 1 ? std::string("original_") : "original_" + std::to_string(n) + "_") + name;
        const std::string path = folder + candidate;
        if (nameTaken(path)) continue;
        if (renameNoReplace(broken, path)) {
            keptPath = path;
            result.keptAs = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (keptPath.empty()) {
        result.error = "cannot rename " + broken + ": " + std::strerror(errno);
        return result;
    }
    // ...and the rebuilt file takes its name and its permissions; should that fail, the broken
    // file goes back.
    if (struct stat was{}; ::stat(keptPath.c_str(), &was) == 0)
        ::chmod(rebuiltPath.c_str(), was.st_mode & 07777);
    if (!renameNoReplace(rebuiltPath, broken)) {
        result.error = std::string("cannot put the rebuilt file in place: ") + std::strerror(errno);
        result.workingFileFailed = true;
        // Should the broken file not go back either, its new name is told, not dropped.
        if (renameNoReplace(keptPath, broken)) result.keptAs.clear();
        return result;
    }
    remover.keep = true; // its name is the recording's now
    result.ok = true;
    result.incomplete = r.incomplete;
    return result;
}

} // namespace kv::repair
