// Private parts of the repair library: file access, the reference's set-up and the walk over
// the broken file's media data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "repair/repair.h"

#include "ffmpeg/holders.h"

namespace kv::repair::detail {

using av::avError;
using av::CodecContextPtr;
using av::CodecParametersPtr;
using av::FramePtr;
using av::PacketPtr;

// A regular file opened for reading; byte ranges read with pread.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    // False for anything that is not a readable regular file.
    bool open(const std::string& path);
    std::uint64_t size() const { return size_; }
    bool read(std::uint64_t pos, void* buffer, std::size_t length) const;
    int fd() const { return fd_; }
    // The errno of the first read that failed within the file's size (a read error, or the file
    // cut shorter while read); 0 when every read came back whole. The walks read only within the
    // size, so such a failure is never the end of the data.
    int readError() const { return readError_.load(); }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    mutable std::atomic<int> readError_{0}; // reads may run on two threads
};

// A sliding block of a file, so a walk reads large blocks instead of one header at a time.
class Window {
public:
    static constexpr std::size_t kBlock = 1 << 20;
    explicit Window(const File& file) : file_(file) {}
    // `length` bytes at `pos` (length up to kBlock / 2), or null when they are not all there.
    const std::uint8_t* at(std::uint64_t pos, std::size_t length);

private:
    const File& file_;
    std::vector<std::uint8_t> data_;
    std::uint64_t start_ = 0;
};

// How the sound's samples are told apart in the media data.
enum class SoundKind {
    None,   // no sound, or one the rebuild cannot recover
    Aac,    // raw AAC frames, sized by the decoder
    Mp3,    // MPEG audio frames, sized by their headers
    Blocks, // PCM or IMA ADPCM: blocks of a fixed size
};

// What the reference recording gives: codec set-up, stream layout and timing.
struct Setup {
    CodecParametersPtr video;
    AVRational videoTimeBase{1, 90000};
    int64_t framePeriod = 0;  // time between pictures, in videoTimeBase
    CodecParametersPtr audio; // none when the reference has no sound the rebuild can recover
    SoundKind sound = SoundKind::None;
    std::string soundName;        // the reference's sound coding, for messages; empty: no sound
    int audioFrameSamples = 1024; // AAC, MP3: samples of one frame
    int blockBytes = 0;           // Blocks: bytes of one block, every channel
    int blockSamples = 0;         // Blocks: samples of one block
    std::uint32_t soundUnit = 0;  // Blocks: what the reference's samples are multiples of
                                  // (whole blocks); a run of sound is whole units
    // One whole AAC frame of the reference. Decoded after a stretch of the broken file, it
    // comes out whole only when the stretch ends exactly where an audio frame ends: the
    // decoder alone cannot tell where the last frame of a packet stops when video follows.
    std::vector<std::uint8_t> audioSentinel;
    int nalLengthSize = 4;
    std::vector<std::uint32_t> ppsIds; // picture parameter sets a slice may name
    std::uint32_t maxNalLength = 0;    // a NAL unit longer than this is not the camera's
    bool quickTime = false;            // write the QuickTime flavour, as the reference is
};

// Marks `result` cancelled; false, for the caller to return.
bool cancelled(Result& result);

// Reads the reference. On failure `result` carries the status and the message.
bool readSetup(const std::string& path, Setup& setup, Result& result);

struct Sample {
    std::uint64_t pos = 0;
    std::uint32_t size = 0;
    bool video = false;
    bool key = false;
    bool check = false; // a picture next to bytes passed over: decoded before it is kept
};

struct Scan {
    std::vector<Sample> samples; // in file order
    std::uint64_t mediaStart = 0, mediaEnd = 0;
    bool droppedTail = false;
    std::vector<std::vector<std::uint8_t>> cameraBoxes; // whole boxes, header included
};

// Finds the media data and the camera boxes of the broken file and walks the media data
// sample by sample. Reports progress from 0 to `share`; tells `mediaFound` where the media data
// lies before walking it.
using MediaFound = std::function<void(std::uint64_t start, std::uint64_t end)>;
bool scanBroken(const File& file, const Setup& setup, Scan& scan, Result& result,
                const Progress& progress, double share, const MediaFound& mediaFound = {});

// Decodes the first key picture with the reference's set-up: false when it does not fit it.
// pictureFitsSetup decodes the key picture given; it may run beside other work on the file.
bool picturesFitSetup(const File& file, const Setup& setup, const Scan& scan);
bool pictureFitsSetup(const File& file, const Setup& setup, const Sample& key);

// The index of the first sample that must not be kept: the first picture to be checked that
// does not decode whole (or one before it, from its key picture on, that does not); the count
// of samples when all may be kept.
std::size_t firstUndecodable(const File& file, const Setup& setup, const Scan& scan);

} // namespace kv::repair::detail
