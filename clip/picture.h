// One picture of a recording decoded by its index, for the user to draw on (the zones to blur in
// an export). Plain C++ only: no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::clip {

// A decoded picture: bytes B, G, R, A, `stride` bytes a row.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> bgra;
};

// The index of the picture shown at `seconds` from a recording's first picture (the last that
// starts at or before it), its picture count in `count` when given; -1 when the recording cannot
// be read or holds no index of its pictures.
int pictureAt(const std::string& path, double seconds, int* count = nullptr);

// Decodes picture `frame` (the numbering of pictureAt and of the exports' picture hooks): from
// the key picture at or before it, in display order. False with the reason in `error`.
bool decodePicture(const std::string& path, int frame, Picture& out, std::string* error);

} // namespace kv::clip
