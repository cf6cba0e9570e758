// Finishing a file libavformat wrote so the container walk reads it, with the camera's boxes.
#include "metadata/box.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::detail {

namespace {

// Larger than any index of hours of recording; a bigger one is not a file we wrote.
constexpr std::uint64_t kMaxMoov = 256u << 20;

void setBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

bool isWrittenContainer(std::uint32_t type) {
    return type == fourCC("moov") || type == fourCC("trak") || type == fourCC("mdia") ||
           type == fourCC("minf") || type == fourCC("stbl") || type == fourCC("udta");
}

std::vector<std::uint8_t> tidyBox(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t type = be32(data + 4);
    if (!isWrittenContainer(type)) return {data, data + size};
    std::vector<std::uint8_t> out(data, data + 8);
    for (std::size_t pos = 8; pos + 8 <= size;) {
        const std::uint32_t childSize = be32(data + pos);
        if (childSize < 8 || childSize > size - pos) break;
        const std::uint32_t childType = be32(data + pos + 4);
        if (isKnownBoxType(childType, false) || childType == fourCC("co64")) {
            const std::vector<std::uint8_t> child = tidyBox(data + pos, childSize);
            out.insert(out.end(), child.begin(), child.end());
        }
        pos += childSize;
    }
    setBe32(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

bool writeAll(int fd, std::uint64_t pos, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool finishWrittenFile(const std::string& path, const std::vector<std::vector<std::uint8_t>>& boxes,
                       std::string* error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot reopen the output: ") + std::strerror(errno);
        return false;
    }
    struct FdClose {
        int fd;
        ~FdClose() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = "cannot read the output back";
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t pos = 0, moovAt = 0, moovSize = 0;
    while (pos + 8 <= size) {
        std::uint8_t h[16];
        if (::pread(fd, h, 8, static_cast<off_t>(pos)) != 8) break;
        std::uint64_t length = be32(h);
        if (length == 1) {
            if (::pread(fd, h + 8, 8, static_cast<off_t>(pos + 8)) != 8) break;
            length = be64(h + 8);
        }
        if (length < 8 || length > size - pos) break;
        if (be32(h + 4) == fourCC("moov")) {
            moovAt = pos;
            moovSize = length;
        }
        pos += length;
    }
    if (!moovSize || moovAt + moovSize != size || moovSize > kMaxMoov) {
        *error = "the written file has no index at its end";
        return false;
    }
    std::vector<std::uint8_t> moov(moovSize);
    if (::pread(fd, moov.data(), moov.size(), static_cast<off_t>(moovAt)) !=
        static_cast<ssize_t>(moov.size())) {
        *error = "cannot read the written index back";
        return false;
    }
    std::vector<std::uint8_t> tail = tidyBox(moov.data(), moov.size());
    for (const auto& box : boxes)
        tail.insert(tail.end(), box.begin(), box.end());
    if (::ftruncate(fd, static_cast<off_t>(moovAt)) != 0 || !writeAll(fd, moovAt, tail) ||
        ::fsync(fd) != 0) {
        *error = std::string("cannot finish the output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kv::detail
