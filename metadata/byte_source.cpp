// File and memory byte sources.
#include "metadata/byte_source.h"

#include <cstring>
#include <sys/stat.h>

namespace kv {

FileSource::FileSource(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return;
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Directories and other non-files are not recordings.
        std::fclose(file_);
        file_ = nullptr;
        return;
    }
    size_ = std::uint64_t(st.st_size);
}

FileSource::~FileSource() {
    if (file_) std::fclose(file_);
}

std::size_t FileSource::read(std::uint64_t offset, void* out, std::size_t n) {
    if (!file_ || n == 0 || offset >= size_) return 0;
    if (offset != filePos_) {
        if (offset > std::uint64_t(INT64_MAX) || fseeko(file_, off_t(offset), SEEK_SET) != 0)
            return 0;
        filePos_ = offset;
    }
    const std::size_t got = std::fread(out, 1, n, file_);
    filePos_ += got;
    if (got < n) std::clearerr(file_);
    return got;
}

std::size_t MemorySource::read(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= size_) return 0;
    const std::size_t avail = size_ - std::size_t(offset);
    const std::size_t count = n < avail ? n : avail;
    if (count) std::memcpy(out, data_ + offset, count);
    return count;
}

} // namespace kv
