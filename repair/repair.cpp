// Rebuilding a recording: reference set-up, walk of the broken file, a new file written with
// libavformat, then the index tidied for the camera's readers and the camera boxes added.
#include "repair/repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "metadata/box.h"
#include "metadata/file_io.h"
#include "repair/repair_internal.h"

namespace kv::repair {

using namespace detail;

namespace {

bool fail(Result& result, Status status, std::string message) {
    result.status = status;
    result.error = std::move(message);
    return false;
}

// Tells the progress; false, with `result` cancelled, when the caller asks to stop.
bool goOn(const Progress& progress, double fraction, Result& result) {
    return !progress || progress(fraction) || cancelled(result);
}

// Puts the camera boxes after the written index, where the camera writes them.
bool finishFile(const std::string& path, const Scan& scan, Result& result) {
    std::string error;
    if (!kv::detail::finishWrittenFile(path, scan.cameraBoxes, &error))
        return fail(result, Status::WriteFailed, error);
    result.cameraBoxes = static_cast<int>(scan.cameraBoxes.size());
    return true;
}

// The media data copied into the output under construction while the broken file is walked,
// at the place the writer will put it: where the samples lie one after another in the broken
// file, as they mostly do, the writer then finds their bytes there already and only writes the
// index around them.
class CopyAhead {
public:
    CopyAhead() = default;
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;
    ~CopyAhead() {
        stop_ = true;
        join();
    }
    // Copies [from, to) of `source` to `header` on in `path` on a thread of its own.
    void start(const File& source, const std::string& path, std::uint64_t header,
               std::uint64_t from, std::uint64_t to) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        header_ = header;
        from_ = from;
        copied_ = from;
        try {
            thread_ = std::thread([this, &source, to] {
                constexpr std::uint64_t kPiece = 8u << 20; // a stop is seen within one piece
                while (!stop_ && copied_ < to) {
                    loff_t in = static_cast<loff_t>(copied_.load());
                    loff_t out = static_cast<loff_t>(header_ + (copied_ - from_));
                    const ssize_t n = ::copy_file_range(
                        source.fd(), &in, fd_, &out,
                        static_cast<std::size_t>(std::min(kPiece, to - copied_)), 0);
                    if (n <= 0) break; // the writer copies what is not here
                    copied_ += static_cast<std::uint64_t>(n);
                }
            });
        } catch (const std::system_error&) { // no thread: the writer copies it all
            header_ = 0;
            join();
        }
    }
    // Waits for the copy; from then on covers() answers.
    void join() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) fileCalls().close(fd_);
        fd_ = -1;
    }
    bool started() const { return header_ > 0; }
    // Whether the `size` bytes at `pos` of the broken file are at `at` in the output already.
    bool covers(std::uint64_t at, std::uint64_t pos, std::uint64_t size) const {
        return started() && pos >= from_ && at == header_ + (pos - from_) && pos + size <= copied_;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> copied_{0}; // the broken file's bytes before this are copied
    std::uint64_t header_ = 0, from_ = 0;
    int fd_ = -1;
};

// The muxer's output file, written through our own calls so a failing write is seen as ours.
// The samples' bytes do not pass through the muxer: it is handed packets that point into a
// stand-in block, and where it writes one of them the sample is copied from the broken file
// inside the kernel instead, as cp copies, in runs as long as the samples lie one after another.
class OutputFile {
public:
    static constexpr int kBufferSize = 64 * 1024;
    OutputFile(const File& source, std::size_t largestSample, const CopyAhead& ahead)
        : source_(source), ahead_(ahead), standIn_(largestSample + AV_INPUT_BUFFER_PADDING_SIZE) {}
    ~OutputFile() {
        if (io_) av_freep(&io_->buffer);
        avio_context_free(&io_);
        if (fd_ >= 0) fileCalls().close(fd_);
    }
    // Opens path for writing from its start; null with errno set when it cannot.
    AVIOContext* open(const std::string& path) {
        // What was copied ahead stays; the rest of the file is written over.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (ahead_.started() ? 0 : O_TRUNC));
        if (fd_ < 0) return nullptr;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (buffer) io_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &write, &seek);
        if (!io_) {
            av_free(buffer);
            errno = ENOMEM;
            return nullptr;
        }
        io_->direct = 1; // every avio_write reaches write() with the muxer's own pointer
        return io_;
    }
    // The bytes to give the muxer for the next sample, which lies at pos in the broken file.
    std::uint8_t* standIn(std::uint64_t pos) {
        next_ = pos;
        return standIn_.data();
    }
    // Writes out what the muxer still holds and closes the file; false with errno set.
    bool close() {
        avio_flush(io_);
        if (io_->error < 0) {
            errno = AVUNERROR(io_->error);
            return false;
        }
        if (!copyPending()) return false;
        // Media data copied ahead past what the writer kept goes.
        if (ahead_.started() && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0) return false;
        const int fd = fd_;
        fd_ = -1;
        return fileCalls().close(fd) == 0;
    }

private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int write(void* opaque, const std::uint8_t* data, int size) {
#else
    static int write(void* opaque, std::uint8_t* data, int size) {
#endif
        auto* self = static_cast<OutputFile*>(opaque);
        const auto length = static_cast<std::uint64_t>(size);
        if (data == self->standIn_.data()) { // a sample: copied from the broken file
            // Already there (copied ahead), or to copy: runs of one kind, one after another.
            const bool there =
                self->ahead_.covers(self->at_ + self->pendingLength_, self->next_, length);
            if (self->pendingLength_ &&
                (self->pendingFrom_ + self->pendingLength_ != self->next_ ||
                 self->pendingThere_ != there) &&
                !self->copyPending())
                return AVERROR(errno);
            if (!self->pendingLength_) {
                self->pendingFrom_ = self->next_;
                self->pendingThere_ = there;
            }
            self->pendingLength_ += length;
            return size;
        }
        if (!self->copyPending()) return AVERROR(errno);
        if (!writeFully(self->fd_, data, static_cast<std::size_t>(size))) return AVERROR(errno);
        self->moved(length);
        return size;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<OutputFile*>(opaque);
        if (!self->copyPending()) return AVERROR(errno);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->fd_, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        if (at < 0) return AVERROR(errno);
        self->at_ = static_cast<std::uint64_t>(at);
        return int64_t(at);
    }

    // The file's position moved on by `length` bytes written.
    void moved(std::uint64_t length) {
        at_ += length;
        end_ = std::max(end_, at_);
    }

    // Copies the run of samples waiting, at the file's position; false with errno set.
    bool copyPending() {
        if (pendingLength_ && pendingThere_) {
            if (::lseek(fd_, static_cast<off_t>(pendingLength_), SEEK_CUR) < 0) return false;
            moved(pendingLength_);
            pendingLength_ = 0;
        }
        while (pendingLength_) {
            loff_t from = static_cast<loff_t>(pendingFrom_);
            const std::size_t asked =
                static_cast<std::size_t>(std::min<std::uint64_t>(pendingLength_, 1u << 30));
            const ssize_t n = ::copy_file_range(source_.fd(), &from, fd_, nullptr, asked, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                return copyThroughBuffer(); // a file system that cannot copy for us
            if (n <= 0) {
                if (n == 0) errno = EIO; // the broken file is shorter than it was
                return false;
            }
            pendingFrom_ += static_cast<std::uint64_t>(n);
            pendingLength_ -= static_cast<std::uint64_t>(n);
            moved(static_cast<std::uint64_t>(n));
        }
        return true;
    }

    bool copyThroughBuffer() {
        std::vector<std::uint8_t> block(
            static_cast<std::size_t>(std::min<std::uint64_t>(pendingLength_, 1u << 20)));
        while (pendingLength_) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(pendingLength_, block.size()));
            if (!source_.read(pendingFrom_, block.data(), n)) {
                errno = source_.readError() ? source_.readError() : EIO;
                return false;
            }
            if (!writeFully(fd_, block.data(), n)) return false;
            pendingFrom_ += n;
            pendingLength_ -= n;
            moved(n);
        }
        return true;
    }

    const File& source_;
    const CopyAhead& ahead_;
    std::vector<std::uint8_t> standIn_; // zeros: no muxer check mistakes them for anything
    std::uint64_t at_ = 0, end_ = 0;    // the file's position, and the end of what was written
    bool pendingThere_ = false;         // the samples waiting are in the file already
    std::uint64_t next_ = 0;            // where the sample being written lies in the broken file
    std::uint64_t pendingFrom_ = 0, pendingLength_ = 0; // written by the muxer, not yet copied
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
};

// A muxer of the reference's flavour with its picture stream and, with `withAudio`, its sound.
bool openMuxer(const Setup& setup, bool withAudio, av::OutputPtr& oc, AVStream** vs, AVStream** as,
               std::string* error) {
    AVFormatContext* raw = nullptr;
    const int rc =
        avformat_alloc_output_context2(&raw, nullptr, setup.quickTime ? "mov" : "mp4", nullptr);
    oc.reset(raw); // its custom output is an OutputFile's, freed with it
    if (rc < 0 || !oc) {
        *error = "cannot set up the writer: " + avError(rc);
        return false;
    }
    oc->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;
    *vs = avformat_new_stream(oc.get(), nullptr);
    *error = "out of memory";
    if (!*vs || avcodec_parameters_copy((*vs)->codecpar, setup.video.get()) < 0) return false;
    (*vs)->codecpar->codec_tag = 0;
    (*vs)->time_base = setup.videoTimeBase;
    *as = nullptr;
    if (withAudio) {
        *as = avformat_new_stream(oc.get(), nullptr);
        if (!*as || avcodec_parameters_copy((*as)->codecpar, setup.audio.get()) < 0) return false;
        (*as)->codecpar->codec_tag = 0;
        (*as)->time_base = AVRational{1, setup.audio->sample_rate};
    }
    error->clear();
    return true;
}

// Where the muxer will put the first sample: the length of what it writes before the media
// data, found by writing a header to nowhere; 0 when it cannot be told.
std::uint64_t headerLength(const Setup& setup, bool withAudio) {
    struct Place {
        int64_t at = 0, end = 0;
    } place;
    av::OutputPtr oc;
    AVStream *vs = nullptr, *as = nullptr;
    std::string error;
    if (!openMuxer(setup, withAudio, oc, &vs, &as, &error)) return 0;
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer) return 0;
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    using Data = const std::uint8_t*;
#else
    using Data = std::uint8_t*;
#endif
    AVIOContext* io = avio_alloc_context(
        buffer, kBuffer, 1, &place, nullptr,
        [](void* opaque, Data, int size) {
            auto* p = static_cast<Place*>(opaque);
            p->at += size;
            p->end = std::max(p->end, p->at);
            return size;
        },
        [](void* opaque, int64_t offset, int whence) -> int64_t {
            auto* p = static_cast<Place*>(opaque);
            if (whence & AVSEEK_SIZE) return p->end;
            if ((whence & ~AVSEEK_FORCE) != SEEK_SET) return AVERROR(EINVAL);
            return p->at = offset;
        });
    if (!io) {
        av_free(buffer);
        return 0;
    }
    oc->pb = io;
    const bool written = avformat_write_header(oc.get(), nullptr) >= 0;
    avio_flush(io);
    const bool fine = written && io->error == 0;
    oc.reset();
    av_freep(&io->buffer);
    avio_context_free(&io);
    return fine ? static_cast<std::uint64_t>(place.end) : 0;
}

// Writes every sample found to `path` with new timing: one frame period per picture, one
// frame's samples per audio frame. What `ahead` copied there already is not copied again.
bool writeFile(const std::string& path, const File& file, const Setup& setup, const Scan& scan,
               const CopyAhead& ahead, Result& result, const Progress& progress, double from) {
    const bool withAudio = setup.audio && std::any_of(scan.samples.begin(), scan.samples.end(),
                                                      [](const Sample& s) { return !s.video; });
    av::OutputPtr oc;
    AVStream *vs = nullptr, *as = nullptr;
    std::string error;
    if (!openMuxer(setup, withAudio, oc, &vs, &as, &error))
        return fail(result, Status::WriteFailed, error);
    std::size_t largest = 0;
    for (const Sample& s : scan.samples)
        largest = std::max<std::size_t>(largest, s.size);
    OutputFile out(file, largest, ahead);
    oc->pb = out.open(path);
    if (!oc->pb)
        return fail(result, Status::WriteFailed,
                    "cannot create " + path + ": " + std::strerror(errno));
    int rc = avformat_write_header(oc.get(), nullptr);
    if (rc < 0) return fail(result, Status::WriteFailed, "cannot write the header: " + avError(rc));

    const AVRational audioBase = as ? AVRational{1, setup.audio->sample_rate} : AVRational{1, 1};
    PacketPtr packet(av_packet_alloc());
    if (!packet) return fail(result, Status::WriteFailed, "out of memory");
    std::uint64_t total = 0, done = 0;
    for (const Sample& s : scan.samples)
        total += s.size;
    int videoIndex = 0, audioIndex = 0;
    int64_t audioAt = 0; // the next sound sample's time, in samples
    // Samples go out in the broken file's own order, which is already interleaved.
    for (const Sample& s : scan.samples) {
        if (!s.video && !as) continue;
        av_packet_unref(packet.get());
        packet->data = out.standIn(s.pos);
        packet->size = static_cast<int>(s.size);
        if (s.video) {
            const int64_t pts = av_rescale_q(int64_t(videoIndex) * setup.framePeriod,
                                             setup.videoTimeBase, vs->time_base);
            packet->pts = packet->dts = pts;
            packet->duration = av_rescale_q(int64_t(videoIndex + 1) * setup.framePeriod,
                                            setup.videoTimeBase, vs->time_base) -
                               pts;
            packet->stream_index = vs->index;
            if (s.key) packet->flags |= AV_PKT_FLAG_KEY;
            ++videoIndex;
        } else {
            const int64_t samples = setup.sound == SoundKind::Blocks
                                        ? int64_t(s.size) / setup.blockBytes * setup.blockSamples
                                        : setup.audioFrameSamples;
            const int64_t pts = av_rescale_q(audioAt, audioBase, as->time_base);
            packet->pts = packet->dts = pts;
            packet->duration = av_rescale_q(audioAt + samples, audioBase, as->time_base) - pts;
            audioAt += samples;
            packet->stream_index = as->index;
            packet->flags |= AV_PKT_FLAG_KEY;
            ++audioIndex;
        }
        rc = av_write_frame(oc.get(), packet.get());
        if (rc < 0)
            return fail(result, Status::WriteFailed, "cannot write " + path + ": " + avError(rc));
        done += s.size;
        if ((videoIndex + audioIndex) % 64 == 0 &&
            !goOn(progress,
                  from + (1 - from) * 0.98 * static_cast<double>(done) / static_cast<double>(total),
                  result))
            return false;
    }
    rc = av_write_trailer(oc.get());
    if (rc < 0)
        return fail(result, Status::WriteFailed, "cannot finish " + path + ": " + avError(rc));
    if (!out.close())
        return fail(result, Status::WriteFailed,
                    "cannot write " + path + ": " + std::strerror(errno));
    result.videoFrames = videoIndex;
    result.audioFrames = audioIndex;
    return true;
}

// A free name for the output under construction, in the output's own folder so the final
// rename stays on one file system.
std::string temporaryBeside(const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    std::string pattern = folder + ".repair-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {};
    // An ordinary new file for the user, not mkstemp's private one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask); // not every file system keeps modes; that is no failure
    ::close(fd);
    return pattern;
}

// Names in `result` what the output will lack: a sound that cannot be recovered, and what
// follows the first picture that does not decode, which the rebuild leaves out of `scan`. False
// (with `result` failed) when no picture is left.
bool noteWhatIsLeftOut(const File& file, const Setup& setup, Scan& scan, const std::string& broken,
                       Result& result) {
    // A sound the rebuild cannot recover is named, not left out in silence.
    const bool soundFound = std::any_of(scan.samples.begin(), scan.samples.end(),
                                        [](const Sample& s) { return !s.video; });
    if (!setup.soundName.empty() && !soundFound)
        result.incomplete =
            "the sound (" + setup.soundName + ") " +
            (setup.sound == SoundKind::None ? "is of a kind the repair cannot recover"
                                            : "was not found in " + broken) +
            ": the output has the pictures only";
    // What is written must decode: the rebuild stops before the first picture that does not.
    const std::size_t keep = firstUndecodable(file, setup, scan);
    if (file.readError()) return false;
    if (keep < scan.samples.size()) {
        scan.samples.resize(keep);
        const auto pictures = std::count_if(scan.samples.begin(), scan.samples.end(),
                                            [](const Sample& s) { return s.video; });
        if (pictures == 0) {
            return fail(result, Status::NothingRecovered,
                        "the first picture found in " + broken + " does not decode");
        }
        result.incomplete += std::string(result.incomplete.empty() ? "" : "; ") + "picture " +
                             std::to_string(pictures + 1) +
                             " does not decode; the repair stopped before it and kept the " +
                             std::to_string(pictures) + " pictures before it";
    }
    return true;
}

// The output under construction, removed unless kept.
struct Temporary {
    const std::string& output;
    std::string path; // empty until made
    bool keep = false;
    bool make() {
        if (path.empty()) path = temporaryBeside(output);
        return !path.empty();
    }
    ~Temporary() {
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

} // namespace

bool detail::cancelled(Result& result) {
    return fail(result, Status::Cancelled, "the repair was cancelled");
}

Result repairRecording(const std::string& reference, const std::string& broken,
                       const std::string& output, const Progress& progress) {
    // A lying reference must not make the demuxer build a gigabyte index.
    kv::av::limitAllocations();
    Result result;
    if (isSameFile(output, broken) || isSameFile(output, reference)) {
        fail(result, Status::WriteFailed, "the output may not be the reference or the broken file");
        return result;
    }
    Setup setup;
    if (!goOn(progress, 0, result) || !readSetup(reference, setup, result)) return result;
    File file;
    if (!file.open(broken)) {
        fail(result, Status::ReadFailed, "cannot read " + broken + ": " + std::strerror(errno));
        return result;
    }
    constexpr double kScanShare = 0.3;
    // A read error must not pass for the end of the recording: a repair of what came before it
    // would look whole.
    auto unreadable = [&] {
        if (file.readError() == 0) return false;
        fail(result, Status::ReadFailed,
             "cannot read " + broken + ": " + std::strerror(file.readError()));
        return true;
    };
    // The output is made as soon as the media data is found, and its bytes copied there while
    // the walk goes on.
    Temporary temporary{output, {}, false};
    CopyAhead ahead;
    const std::uint64_t header = headerLength(setup, setup.audio != nullptr);
    Scan scan;
    const bool scanned = scanBroken(file, setup, scan, result, progress, kScanShare,
                                    [&](std::uint64_t from, std::uint64_t to) {
                                        if (header && temporary.make())
                                            ahead.start(file, temporary.path, header, from, to);
                                    });
    if (unreadable() || !scanned) return result;
    result.droppedTail = scan.droppedTail;
    if (std::none_of(scan.samples.begin(), scan.samples.end(),
                     [](const Sample& s) { return s.video; })) {
        fail(result, Status::NothingRecovered,
             "no picture of the reference's kind was found in " + broken +
                 " (another codec, or no whole picture left)");
        return result;
    }
    // Whether the pictures fit the reference is decoded beside the rest of the work; a file
    // that does not fit leaves nothing, as the output is still under its temporary name.
    const auto firstKey = std::find_if(scan.samples.begin(), scan.samples.end(),
                                       [](const Sample& s) { return s.video && s.key; });
    std::future<bool> fitting =
        std::async(std::launch::async,
                   [&file, &setup,
                    key = firstKey == scan.samples.end() ? std::optional<Sample>()
                                                         : std::optional<Sample>(*firstKey)] {
                       return !key || pictureFitsSetup(file, setup, *key);
                   });
    auto misfit = [&] {
        if (fitting.get()) return false;
        fail(result, Status::Mismatch,
             "the pictures of " + broken +
                 " do not fit the reference (another picture size, codec set-up or channel)");
        return true;
    };
    if (!noteWhatIsLeftOut(file, setup, scan, broken, result)) {
        if (!misfit()) unreadable();
        return result;
    }
    ahead.join();
    if (!temporary.make()) {
        if (!misfit())
            fail(result, Status::WriteFailed,
                 "cannot create a file beside " + output + ": " + std::strerror(errno));
        return result;
    }
    // The last chance to stop is before the rename: after it the output is there.
    bool written =
        writeFile(temporary.path, file, setup, scan, ahead, result, progress, kScanShare);
    written = !misfit() && written && !unreadable() && finishFile(temporary.path, scan, result) &&
              goOn(progress, 0.99, result);
    if (written && fileCalls().rename(temporary.path.c_str(), output.c_str(), 0) != 0)
        written = fail(result, Status::WriteFailed,
                       "cannot move the output into place: " + std::string(std::strerror(errno)));
    if (!written) {
        result.videoFrames = result.audioFrames = result.cameraBoxes = 0;
        return result;
    }
    temporary.keep = true;
    result.status = Status::Ok;
    result.error.clear();
    if (progress) progress(1.0);
    return result;
}

int exitStatus(const Result& result) {
    return result.status == Status::Ok && !result.incomplete.empty() ? 5
                                                                     : exitStatus(result.status);
}

int exitStatus(Status status) {
    switch (status) {
    case Status::Ok:
        return 0;
    case Status::ReadFailed:
    case Status::WriteFailed:
        return 1;
    case Status::BadReference:
    case Status::Mismatch:
        return 3;
    case Status::NothingRecovered:
        return 4;
    case Status::Cancelled:
        return 130; // as a shell tells a program stopped by Ctrl+C
    }
    return 1;
}

} // namespace kv::repair
