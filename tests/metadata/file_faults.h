// Faults put into our file calls for a test: writes that stop at byte N, a rename, flush or close
// that fails, reads that come back short or fail, a folder listing that breaks off.
#pragma once

#include "metadata/file_io.h"

#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>

namespace kv::test {

struct FileFaults {
    long long failWriteAt = -1; // writes (all files together) stop after this many bytes; -1 never
    int writeError = ENOSPC;
    int fsyncError = 0;     // every flush fails with this; 0 none
    int closeError = 0;     // every close fails with this (the descriptor is closed)
    int failRename = 0;     // the n-th rename from now (1 the next) fails; 0 none...
    int renamesFailing = 1; // ...and this many from it on
    int renameError = EIO;
    std::size_t readChunk = 0;    // every read answers at most this many bytes; 0 no cap
    std::string failReadsOf = {}; // reads of files whose path holds this fail with readError...
    long long failReadAt = 0;     // ...from this offset of the file on
    int readError = EIO;
    std::string failListingOf =
        {};                      // listings of folders whose path holds this break off with EIO...
    int listedBeforeFailing = 0; // ...after this many entries
};

// Installs the faults until destroyed. One at a time, on the test's thread.
class InjectedFaults {
public:
    explicit InjectedFaults(FileFaults faults) {
        faults_ = faults;
        written_ = renames_ = listed_ = 0;
        previous_ = setFileCalls(&kCalls);
    }
    ~InjectedFaults() { setFileCalls(previous_); }
    InjectedFaults(const InjectedFaults&) = delete;
    InjectedFaults& operator=(const InjectedFaults&) = delete;

    static long long written() { return written_; } // bytes that reached files
    static int renames() { return renames_; }       // renames asked for

private:
    static const FileCalls& real() { return systemFileCalls(); }

    static std::string pathOf(int fd) {
        char link[64], target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target);
        return n > 0 ? std::string(target, std::size_t(n)) : std::string();
    }
    // How many of size bytes at offset a read may answer; -1 (errno set) when it fails.
    static ssize_t readable(int fd, std::size_t size, off_t offset) {
        if (faults_.readChunk && size > faults_.readChunk) size = faults_.readChunk;
        if (faults_.failReadsOf.empty() ||
            pathOf(fd).find(faults_.failReadsOf) == std::string::npos)
            return ssize_t(size);
        if (offset >= faults_.failReadAt) {
            errno = faults_.readError;
            return -1;
        }
        return ssize_t(std::min<long long>(size, faults_.failReadAt - offset));
    }
    static ssize_t writable(std::size_t size) {
        if (faults_.failWriteAt < 0 || written_ + (long long)size <= faults_.failWriteAt)
            return ssize_t(size);
        if (written_ >= faults_.failWriteAt) {
            errno = faults_.writeError;
            return -1;
        }
        return ssize_t(faults_.failWriteAt - written_); // a short write, then the error
    }

    static inline FileFaults faults_;
    static inline long long written_ = 0;
    static inline int renames_ = 0;
    static inline int listed_ = 0;

    static inline const FileCalls kCalls = {
        .read = [](int fd, void* buffer, std::size_t size) -> ssize_t {
            const ssize_t allowed = readable(fd, size, ::lseek(fd, 0, SEEK_CUR));
            return allowed < 0 ? -1 : real().read(fd, buffer, std::size_t(allowed));
        },
        .pread = [](int fd, void* buffer, std::size_t size, off_t offset) -> ssize_t {
            const ssize_t allowed = readable(fd, size, offset);
            return allowed < 0 ? -1 : real().pread(fd, buffer, std::size_t(allowed), offset);
        },
        .write = [](int fd, const void* buffer, std::size_t size) -> ssize_t {
            const ssize_t allowed = writable(size);
            const ssize_t n = allowed < 0 ? -1 : real().write(fd, buffer, std::size_t(allowed));
            if (n > 0) written_ += n;
            return n;
        },
        .pwrite = [](int fd, const void* buffer, std::size_t size, off_t offset) -> ssize_t {
            const ssize_t allowed = writable(size);
            const ssize_t n =
                allowed < 0 ? -1 : real().pwrite(fd, buffer, std::size_t(allowed), offset);
            if (n > 0) written_ += n;
            return n;
        },
        .fsync = [](int fd) -> int {
            if (!faults_.fsyncError) return real().fsync(fd);
            errno = faults_.fsyncError;
            return -1;
        },
        .close = [](int fd) -> int {
            const int rc = real().close(fd);
            if (!faults_.closeError) return rc;
            errno = faults_.closeError;
            return -1;
        },
        .rename = [](const char* from, const char* to, unsigned flags) -> int {
            ++renames_;
            if (!faults_.failRename || renames_ < faults_.failRename ||
                renames_ >= faults_.failRename + faults_.renamesFailing)
                return real().rename(from, to, flags);
            errno = faults_.renameError;
            return -1;
        },
        .readdir = [](DIR* dir) -> dirent* {
            if (!faults_.failListingOf.empty() &&
                pathOf(::dirfd(dir)).find(faults_.failListingOf) != std::string::npos &&
                listed_++ >= faults_.listedBeforeFailing) {
                errno = EIO;
                return nullptr;
            }
            return real().readdir(dir);
        },
    };

    const FileCalls* previous_ = nullptr;
};

} // namespace kv::test
