// File and memory byte sources.
#include "metadata/byte_source.h"

#include "metadata/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

int openRegularFile(const std::string& path, std::uint64_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    if (size) *size = std::uint64_t(st.st_size);
    return fd;
}

bool isSameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool isReadableRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool readRegularFile(const std::string& path, std::string& out) {
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0) return false;
    std::string text;
    bool ok = true;
    try {
        // The size is a first guess only: the file may grow or shrink while it is read.
        text.resize(std::size_t(size < (1u << 20) ? size + 1 : (1u << 20)));
        std::size_t used = 0;
        for (;;) {
            if (used == text.size()) text.resize(text.size() * 2);
            const ssize_t got = fileCalls().read(fd, text.data() + used, text.size() - used);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ok = false;
            if (got <= 0) break;
            used += std::size_t(got);
        }
        text.resize(used);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    fileCalls().close(fd);
    if (ok) out = std::move(text);
    return ok;
}

FileSource::FileSource(const std::string& path) {
    // Folders, FIFOs and other non-files are not recordings, and opening one must not block.
    fd_ = openRegularFile(path, &size_);
    if (fd_ < 0) size_ = 0;
}

FileSource::~FileSource() {
    if (fd_ >= 0) fileCalls().close(fd_);
}

std::size_t FileSource::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    return readFullyAt(fd_, out, n, offset);
}

std::size_t FileSource::read(std::uint64_t offset, void* out, std::size_t n) {
    if (fd_ < 0 || n == 0 || offset >= size_ || offset > std::uint64_t(INT64_MAX) - n) return 0;
    auto* to = static_cast<std::uint8_t*>(out);
    // Nothing lies past the size the file had when opened; asking there would only cost a
    // system call more at the end of every walk.
    const std::size_t left = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
    const bool inWindow = offset >= windowStart_ && offset + n <= windowStart_ + windowLength_;
    if (!inWindow && n >= kWindowSize) return readAt(offset, to, left);
    // Small reads (box headers and fields, which lie close together) come from one window
    // read ahead, so a walk costs a few system calls rather than one per header.
    if (!inWindow) {
        windowStart_ = offset;
        windowLength_ = readAt(offset, window_,
                               std::size_t(std::min<std::uint64_t>(kWindowSize, size_ - offset)));
    }
    const std::uint64_t from = offset - windowStart_;
    const std::size_t count =
        from >= windowLength_ ? 0 : std::min<std::size_t>(n, windowLength_ - std::size_t(from));
    if (count) std::memcpy(to, window_ + from, count);
    return count;
}

std::size_t MemorySource::read(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= size_) return 0;
    const std::size_t avail = size_ - std::size_t(offset);
    const std::size_t count = n < avail ? n : avail;
    if (count) std::memcpy(out, data_ + offset, count);
    return count;
}

} // namespace kv
