// Fuzz target: the container walk through a file on disk, as the catalogue reads recordings.
#include "metadata/byte_source.h"
#include "metadata/recording.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/kv-fuzz-file-" +
               std::to_string(getpid()) + ".mp4";
    }();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);

    kv::FileSource file(path);
    if (!file.isOpen() || file.size() != size) std::abort();
    kv::RecordingMetadata fromFile;
    fromFile.read(file);
    // The file and the same bytes in memory read alike.
    kv::MemorySource memory(data, size);
    kv::RecordingMetadata fromMemory;
    fromMemory.read(memory);
    if (fromFile.frameCount != fromMemory.frameCount || fromFile.gpsData != fromMemory.gpsData ||
        fromFile.sensorData != fromMemory.sensorData)
        std::abort();
    kv::RecordingMetadata byPath;
    byPath.read(path);
    if (byPath.frameCount != fromMemory.frameCount) std::abort();
    std::remove(path.c_str());
    return 0;
}
