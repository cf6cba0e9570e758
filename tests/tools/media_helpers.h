// Test helpers: box trees of files, decoding with FFmpeg's libraries, a scratch folder of the
// test program, the files in a folder and what a command prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::testing {

// The folder "<name>-<process id>" under TEST_TMPDIR (or the system's temporary folder), made
// when missing: the test program's own scratch space.
std::filesystem::path scratchFolder(const std::string& name);

// What a shell command writes to its standard output; empty when it does not start.
std::string shellOutput(const std::string& command);

// The names of the entries of a folder, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& folder);

struct BoxNode {
    std::string type;
    uint64_t offset = 0;
    uint64_t size = 0;         // as declared in the header
    std::vector<uint8_t> head; // first payload bytes (up to 16)
    std::vector<BoxNode> children;
    const BoxNode* child(const std::string& t) const;
    std::vector<std::string> childTypes() const;
};

std::vector<uint8_t> readFile(const std::filesystem::path& path);
// Top-level boxes with the children of moov, trak, mdia, minf, stbl and udta.
std::vector<BoxNode> boxTree(const std::vector<uint8_t>& data);
std::vector<std::string> types(const std::vector<BoxNode>& boxes);
// Payload of the first box of `type` anywhere in the tree, or empty.
std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& data, const std::vector<BoxNode>& boxes,
                               const std::string& type);

// Video packets the demuxer reports; -1 when the file does not open.
int countVideoPackets(const std::string& path);

// Decodes every video frame, scales it to each of `sizes` (BGRA) and hands the frame
// number, the scaled size and the picture to `check`.
struct Size {
    int width, height;
};
template <typename F>
int forEachScaledFrame(const std::string& path, const std::vector<Size>& sizes, F check);

// Decoded mono audio as floats (first channel; float and 16-bit sound); empty when there is
// none.
std::vector<float> decodeAudio(const std::string& path, int* sampleRate);

// Implementation of forEachScaledFrame without templates.
using FrameCheck = void (*)(void* ctx, int frame, int width, int height, const uint8_t* bgra,
                            int stride);
int forEachScaledFrameRaw(const std::string& path, const std::vector<Size>& sizes, FrameCheck check,
                          void* ctx);

template <typename F>
int forEachScaledFrame(const std::string& path, const std::vector<Size>& sizes, F check) {
    return forEachScaledFrameRaw(
        path, sizes,
        [](void* ctx, int frame, int w, int h, const uint8_t* bgra, int stride) {
            (*static_cast<F*>(ctx))(frame, w, h, bgra, stride);
        },
        &check);
}

} // namespace kv::testing
