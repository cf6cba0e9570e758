// The table of file system calls and the helpers that go through it.
#include "metadata/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// Lambdas without captures convert to the plain function pointers the table holds. The
// initializers have to keep the order of the members in FileCalls.
const FileCalls kSystemCalls = {
    .read = [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
    .pread = [](int fd, void* buffer, std::size_t size,
                off_t offset) { return ::pread(fd, buffer, size, offset); },
    .write = [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
    .pwrite = [](int fd, const void* buffer, std::size_t size,
                 off_t offset) { return ::pwrite(fd, buffer, size, offset); },
    .fsync = [](int fd) { return ::fsync(fd); },
    .close = [](int fd) { return ::close(fd); },
    .rename = [](const char* from, const char* to,
                 unsigned flags) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags); },
    .readdir = [](DIR* dir) { return ::readdir(dir); },
};

// Starts at the real table and is never set to null, so fileCalls can dereference it unchecked.
std::atomic<const FileCalls*> installed{&kSystemCalls};

} // namespace

// Loads the pointer anew on each call. The acquire pairs with the release in setFileCalls, so a
// thread that sees a new table also sees its members filled in.
const FileCalls& fileCalls() {
    return *installed.load(std::memory_order_acquire);
}

const FileCalls& systemFileCalls() {
    return kSystemCalls;
}

// Null brings the real calls back. Passing the answer to a later call restores the table that was
// in use before.
const FileCalls* setFileCalls(const FileCalls* calls) {
    return installed.exchange(calls ? calls : &kSystemCalls, std::memory_order_acq_rel);
}

std::size_t readFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = fileCalls().pread(fd, out + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file, a negative answer an error; both keep the count so far.
        // Asking for 8 bytes where 5 are left gives 5.
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

bool writeFully(int fd, const void* buffer, std::size_t size, off_t offset) {
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // write moves the file position itself, while pwrite leaves it alone and needs the offset
        // advanced by done.
        const ssize_t n = offset < 0 ? fileCalls().write(fd, from + done, size - done)
                                     : fileCalls().pwrite(fd, from + done, size - done,
                                                          off_t(offset + off_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes reports no error of its own, and callers build their message
            // from errno.
            if (n == 0) errno = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    // Write where a symbolic link points, so the link itself stays.
    std::string target = path;
    // realpath fails for a path that does not exist yet; target then stays as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // In the target's own folder, so the rename stays within one file system. mkostemp writes the
    // chosen name into this string.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Closing and unlinking may overwrite errno, so the cause is saved around them. open tells
    // whether fd still has to be closed.
    auto fail = [&](bool open) {
        const int saved = errno;
        if (open) fileCalls().close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    };
    // The new file gets the old one's permissions, or what a plain create would give.
    mode_t mode = 0;
    if (existed) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode); // not every file system keeps modes; that is no failure
    // The content has to be on the disk before the rename puts it under the target's name, or a
    // crash could leave that name on an incomplete file.
    if (!writeFully(fd, bytes.data(), bytes.size()) || fileCalls().fsync(fd) != 0)
        return fail(true);
    if (fileCalls().close(fd) != 0) return fail(false);
    if (fileCalls().rename(temp.c_str(), target.c_str(), 0) != 0) return fail(false);
    // The rename itself reaches the disk with its folder.
    const auto slash = target.rfind('/');
    // Keeps the slash, so that "/a" gives "/" and not an empty name.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fileCalls().fsync(dir);
        fileCalls().close(dir);
    }
    return true;
}

} // namespace kv
