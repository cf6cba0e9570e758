// File reads and writes through one table of system calls, which tests replace to make a
// chosen call fail or come up short; and the whole-file replacement every save uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kv {

// The system calls behind our file reads and writes. Each member behaves as the call of its
// name (its answer, errno); rename is renameat2 relative to the working folder, flags 0 being a
// plain rename. Opening, creating and asking about files stay direct: a fault there is a file
// that is not there, which tests make with real files.
struct FileCalls {
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    ssize_t (*pwrite)(int fd, const void* buffer, std::size_t size, off_t offset);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to, unsigned flags);
    dirent* (*readdir)(DIR* dir);
};

// The table in use: the real calls unless a test installed its own.
const FileCalls& fileCalls();
// The real calls, for a test's table to fall through to.
const FileCalls& systemFileCalls();
// Installs calls (which must outlive their use) for every thread; answers the table replaced.
// Tests only, while no other thread reads or writes files.
const FileCalls* setFileCalls(const FileCalls* calls);

// Reads up to size bytes at offset, again after a short answer or an interruption; answers how
// many arrived (fewer at the end of the file or on an error, errno then set).
std::size_t readFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);
// Writes all of size bytes, at offset or (offset < 0) at the file position, again after a
// short answer or an interruption. False on an error, with errno set (EIO for a write of none).
bool writeFully(int fd, const void* buffer, std::size_t size, off_t offset = -1);

// Replaces the file at path (the file system's bytes) by bytes: writes a temporary file beside it,
// flushes it to the disk and renames it over path, so a full or removed card keeps the old file
// whole. A symbolic link is followed and its target replaced. False on any failure, with the
// temporary file removed and errno set.
bool replaceFile(const std::string& path, std::string_view bytes);

} // namespace kv
