// Finishing a file libavformat wrote so the container walk reads it, with the camera's boxes.
#include "metadata/box.h"

#include "metadata/file_io.h"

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

// The boxes tidyBox opens to sift their children. It copies any other box whole, so an unknown box
// nested inside one of those stays.
bool isWrittenContainer(std::uint32_t type) {
    return type == fourCC("moov") || type == fourCC("trak") || type == fourCC("mdia") ||
           type == fourCC("minf") || type == fourCC("stbl") || type == fourCC("udta");
}

// Returns a copy of the box at data, calling itself for each child it keeps. It expects a header
// of 8 bytes and a size of at least 8. If a trak of 100 bytes loses a child of 20, its copy
// carries 80 in its length field, and the parent is then measured with those 80.
std::vector<std::uint8_t> tidyBox(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t type = be32(data + 4);
    if (!isWrittenContainer(type)) return {data, data + size};
    std::vector<std::uint8_t> out(data, data + 8);
    for (std::size_t pos = 8; pos + 8 <= size;) {
        const std::uint32_t childSize = be32(data + pos);
        // This check keeps the recursion's reads inside the parent, and a childSize of 0 would
        // leave pos standing still. Whatever follows such a child is left out of the copy.
        if (childSize < 8 || childSize > size - pos) break;
        const std::uint32_t childType = be32(data + pos + 4);
        if (isKnownBoxType(childType, false) || childType == fourCC("co64")) {
            const std::vector<std::uint8_t> child = tidyBox(data + pos, childSize);
            out.insert(out.end(), child.begin(), child.end());
        }
        // Moves by the child's size in the source, not by that of its trimmed copy.
        pos += childSize;
    }
    // The length is known only once the children are in. It fits 32 bits, as the copy is never
    // larger than its source, which finishWrittenFile holds to kMaxMoov.
    setBe32(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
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
        ~FdClose() {
            if (fd >= 0) fileCalls().close(fd);
        }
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
        if (readFullyAt(fd, h, 8, pos) != 8) break;
        std::uint64_t length = be32(h);
        if (length == 1) {
            if (readFullyAt(fd, h + 8, 8, pos + 8) != 8) break;
            length = be64(h + 8);
        }
        if (length < 8 || length > size - pos) break;
        if (be32(h + 4) == fourCC("moov")) {
            moovAt = pos;
            moovSize = length;
        }
        pos += length;
    }
    // An index that ends exactly where the file ends can be replaced without moving other bytes.
    // moovSize is still 0 when the loop met no moov, and the cap is tested before the buffer is
    // allocated.
    if (!moovSize || moovAt + moovSize != size || moovSize > kMaxMoov) {
        *error = "the written file has no index at its end";
        return false;
    }
    std::vector<std::uint8_t> moov(moovSize);
    if (readFullyAt(fd, moov.data(), moov.size(), moovAt) != moov.size()) {
        *error = "cannot read the written index back";
        return false;
    }
    std::vector<std::uint8_t> tail = tidyBox(moov.data(), moov.size());
    for (const auto& box : boxes)
        tail.insert(tail.end(), box.begin(), box.end());
    // Cutting the file first leaves no old index bytes behind a shorter tail. The media in front
    // keeps its place, so file offsets stored in the index still hold.
    if (::ftruncate(fd, static_cast<off_t>(moovAt)) != 0 ||
        !writeFully(fd, tail.data(), tail.size(), static_cast<off_t>(moovAt)) ||
        fileCalls().fsync(fd) != 0) {
        *error = std::string("cannot finish the output: ") + std::strerror(errno);
        return false;
    }
    // A close can be the first to report a failed write (on a network file system).
    const int closing = closer.fd;
    // Takes the descriptor away from the guard, which would otherwise close it a second time on
    // return.
    closer.fd = -1;
    if (fileCalls().close(closing) != 0) {
        *error = std::string("cannot finish the output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kv::detail
