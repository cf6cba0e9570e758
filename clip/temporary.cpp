// The exports' temporary files.
#include "clip/temporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::clip::detail {

std::string makeTemporaryBeside(const std::string& output, const char* prefix, std::string* error) {
    const std::size_t slash = output.rfind('/');
    // Keeps its slash: "/a/b.mp4" gives "/a/", a bare name gives nothing and so the current
    // directory.
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    std::string pattern = folder + prefix + "XXXXXX";
    // Replaces the six X in place, so they must end the pattern, which afterwards holds the file's
    // real name.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot create a file in " + (folder.empty() ? std::string(".") : folder) + ": " +
                 std::strerror(errno);
        return {};
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    return pattern;
}

} // namespace kv::clip::detail
