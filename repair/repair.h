// Rebuilding a recording whose index is missing or cut short, from a good recording of the
// same camera and channel: the media data is walked sample by sample and written again with a
// new index (stream copy, no re-encoding).
#pragma once

#include <functional>
#include <string>

namespace kv::repair {

enum class Status {
    Ok,
    ReadFailed,       // the reference or the broken file cannot be read
    BadReference,     // the reference is not a usable H.264 recording
    Mismatch,         // the broken file's pictures do not fit the reference's set-up
    NothingRecovered, // no whole video sample in the broken file
    WriteFailed,      // the output cannot be written
    Cancelled,        // the progress callback asked to stop
};

struct Result {
    Status status = Status::ReadFailed;
    std::string error;        // what went wrong, for the user; empty on success
    int videoFrames = 0;      // video samples written
    int audioFrames = 0;      // audio frames written
    bool droppedTail = false; // a last sample cut short by the end of the file was left out
    // What the written output lacks of the broken file, for the user: a sound track that
    // cannot be recovered, or the media data after a picture that does not decode. Empty when
    // every whole sample came back.
    std::string incomplete;
    int cameraBoxes = 0;      // camera boxes carried over from the broken file
    long long mediaBytes = 0; // media data walked in the broken file
};

// Called with the share of the work done, 0 to 1, on the caller's thread; false asks the
// repair to stop (it ends with Cancelled, as if it had failed: nothing left at the output).
using Progress = std::function<bool(double fraction)>;

// Writes the rebuilt recording to `output` (paths are bytes). The output is written to a
// temporary file beside it and renamed into place only when complete; on failure nothing is
// left at `output` that was not there before, and a cancelled repair is a failure too. The output
// may not be the reference or the broken file itself.
Result repairRecording(const std::string& reference, const std::string& broken,
                       const std::string& output, const Progress& progress = {});

// Exit status of the command-line front for a result: 5 for an output written without part
// of the recording (Result::incomplete).
int exitStatus(Status status);
int exitStatus(const Result& result);

} // namespace kv::repair
