// Random-access byte sources the container walks read from: a file on disk or a memory buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kv {

// Opens path read-only when it is a regular file (a symbolic link to one included); -1 for a
// folder, FIFO, device or socket, or when it cannot be opened. Never blocks: the file is opened
// non-blocking and its type checked on the open descriptor, so a FIFO put in place of a checked
// file cannot stall the caller. The descriptor is blocking again when returned; size, when given,
// receives the file's size.
int openRegularFile(const std::string& path, std::uint64_t* size = nullptr);
// Whether path names a regular file we may read (by its type, without opening it).
bool isReadableRegularFile(const std::string& path);
// Whether both paths name one existing file (the same device and inode).
bool isSameFile(const std::string& a, const std::string& b);
// The whole content of a regular file; false (out untouched) when path is none or a read fails.
bool readRegularFile(const std::string& path, std::string& out);

// What the walks need from a recording: its size and reads at an offset. A short
// answer from read() means end of data or a read error; the walks treat both alike.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Copies up to n bytes from offset into out; answers how many arrived.
    virtual std::size_t read(std::uint64_t offset, void* out, std::size_t n) = 0;
};

// A read-only file. isOpen() is false when the file could not be opened.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override;

private:
    // A page: box headers lie a few hundred bytes apart where they are dense (inside "moov"),
    // and larger reads (payloads) go straight to their destination.
    static constexpr std::size_t kWindowSize = 4096;
    std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint8_t window_[kWindowSize]; // the bytes from windowStart_ read ahead
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
};

// A buffer in memory, not owned; it must outlive the source.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace kv
