// Clip export: a stretch of a recording written into new files by stream copy (video and audio),
// with the camera's GPS and G-sensor boxes cut to the same stretch, so the viewer opens the clip
// with its track, graph and speed. Plain C++ only: no Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::clip {

enum class Status {
    Ok,
    BadRange,    // the stretch is empty or lies outside the recording
    ReadFailed,  // a source cannot be read or holds no video
    WriteFailed, // an output cannot be written
    Cancelled,   // the progress callback asked to stop
    BadRequest,  // what was asked cannot be done that way (a blur in a stream copy)
};

// One channel: the recording to cut and the file to write (paths are bytes).
struct Channel {
    std::string source;
    std::string output;
};

// Draws onto one picture of a clip before it is encoded again: a 32-bit BGRA picture (bytes B,
// G, R, A; `stride` bytes a row), the channel (0 front, 1 rear) and the picture's index in its
// source. Called on the export's thread.
using PictureOverlay = std::function<void(std::uint8_t* bgra, int width, int height, int stride,
                                          int channel, int sourceFrame)>;

struct Request {
    std::vector<Channel> channels; // front first; every output is written, or none is
    double start = 0;              // seconds from the first picture
    double end = 0;                // seconds from the first picture, after start
    // Empty: the pictures are copied as they are. Set: they are decoded, drawn on and encoded
    // again (H.264 by libx264); the clip still begins at the key picture.
    PictureOverlay burnIn;
    // Changes each picture before burnIn draws on it (the privacy blur), every picture of each
    // channel once, in display order. A stream copy cannot change a picture: the request is
    // refused (Status::BadRequest) unless the pictures are encoded again (encode, or a burnIn).
    PictureOverlay blur;
    // The pictures decoded and encoded again even without a burn-in.
    bool encode = false;
};

// What one written clip holds, in the source's numbering of pictures.
struct ChannelResult {
    int firstFrame = 0;           // the key picture at or before the start: the clip begins there
    int lastFrame = 0;            // the picture shown at the end
    int audioPackets = 0;         // audio packets copied
    int trackPoints = 0;          // GPS sentence records kept
    int samples = 0;              // G-sensor samples kept
    double firstFrameSeconds = 0; // where the clip begins in the source
};

struct Result {
    Status status = Status::ReadFailed;
    std::string error; // what went wrong, for the user; empty on success
    std::vector<ChannelResult> channels;
};

// Called on the caller's thread with the share of the work done, 0 to 1; answering false stops
// the export.
using Progress = std::function<bool(double fraction)>;

// Writes every channel's clip. Each output is written to a temporary file beside it and all are
// renamed into place only when every one is complete; on failure or cancel nothing is left that
// was not there before. The sources are only read.
Result exportClip(const Request& request, const Progress& progress = {});

// What exportClip would copy, found without writing anything: each channel's first and last
// picture and where the clip begins (the counts of points, samples and packets stay 0), or the
// error exportClip would give before it writes.
Result planClip(const Request& request);

// The clip's file name for a source: its name without the extension, then "-CH1.mp4" for the
// front channel (0) or "-CH2.mp4" for the rear (1). The source's own channel letter stays in
// it, so the viewer tells the clips apart as it tells the recordings.
std::string clipFileName(const std::string& source, int channel);

} // namespace kv::clip
