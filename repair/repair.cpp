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

// The muxer's output file, written through our own calls so a failing write is seen as ours.
// The samples' bytes do not pass through the muxer: it is handed packets that point into a
// stand-in block, and where it writes one of them the sample is copied from the broken file
// inside the kernel instead, as cp copies, in runs as long as the samples lie one after another.
class OutputFile {
public:
    static constexpr int kBufferSize = 64 * 1024;
    OutputFile(const File& source, std::size_t largestSample)
        : source_(source), standIn_(largestSample + AV_INPUT_BUFFER_PADDING_SIZE) {}
    ~OutputFile() {
        if (io_) av_freep(&io_->buffer);
        avio_context_free(&io_);
        if (fd_ >= 0) fileCalls().close(fd_);
    }
    // Opens path for writing from its start; null with errno set when it cannot.
    AVIOContext* open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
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
        if (data == self->standIn_.data()) { // a sample: copied from the broken file
            if (self->pendingLength_ && self->pendingFrom_ + self->pendingLength_ != self->next_ &&
                !self->copyPending())
                return AVERROR(errno);
            if (!self->pendingLength_) self->pendingFrom_ = self->next_;
            self->pendingLength_ += static_cast<std::uint64_t>(size);
            return size;
        }
        if (!self->copyPending()) return AVERROR(errno);
        return writeFully(self->fd_, data, static_cast<std::size_t>(size)) ? size : AVERROR(errno);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<OutputFile*>(opaque);
        if (!self->copyPending()) return AVERROR(errno);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->fd_, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // Copies the run of samples waiting, at the file's position; false with errno set.
    bool copyPending() {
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
        }
        return true;
    }

    const File& source_;
    std::vector<std::uint8_t> standIn_; // zeros: no muxer check mistakes them for anything
    std::uint64_t next_ = 0;            // where the sample being written lies in the broken file
    std::uint64_t pendingFrom_ = 0, pendingLength_ = 0; // written by the muxer, not yet copied
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
};

// Writes every sample found to `path` with new timing: one frame period per picture, one
// frame's samples per audio frame.
bool writeFile(const std::string& path, const File& file, const Setup& setup, const Scan& scan,
               Result& result, const Progress& progress, double from) {
    AVFormatContext* raw = nullptr;
    int rc =
        avformat_alloc_output_context2(&raw, nullptr, setup.quickTime ? "mov" : "mp4", nullptr);
    av::OutputPtr oc(raw); // its custom output is an OutputFile's, freed with it
    if (rc < 0 || !oc)
        return fail(result, Status::WriteFailed, "cannot set up the writer: " + avError(rc));
    oc->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* vs = avformat_new_stream(oc.get(), nullptr);
    if (!vs || avcodec_parameters_copy(vs->codecpar, setup.video.get()) < 0)
        return fail(result, Status::WriteFailed, "out of memory");
    vs->codecpar->codec_tag = 0;
    vs->time_base = setup.videoTimeBase;
    AVStream* as = nullptr;
    const bool withAudio = setup.audio && std::any_of(scan.samples.begin(), scan.samples.end(),
                                                      [](const Sample& s) { return !s.video; });
    if (withAudio) {
        as = avformat_new_stream(oc.get(), nullptr);
        if (!as || avcodec_parameters_copy(as->codecpar, setup.audio.get()) < 0)
            return fail(result, Status::WriteFailed, "out of memory");
        as->codecpar->codec_tag = 0;
        as->time_base = AVRational{1, setup.audio->sample_rate};
    }
    std::size_t largest = 0;
    for (const Sample& s : scan.samples)
        largest = std::max<std::size_t>(largest, s.size);
    OutputFile out(file, largest);
    oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    oc->pb = out.open(path);
    if (!oc->pb)
        return fail(result, Status::WriteFailed,
                    "cannot create " + path + ": " + std::strerror(errno));
    rc = avformat_write_header(oc.get(), nullptr);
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

} // namespace

bool detail::cancelled(Result& result) {
    return fail(result, Status::Cancelled, "the repair was cancelled");
}

Result repairRecording(const std::string& reference, const std::string& broken,
                       const std::string& output, const Progress& progress) {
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
    Scan scan;
    const bool scanned = scanBroken(file, setup, scan, result, progress, kScanShare);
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
    const std::string temporary = temporaryBeside(output);
    if (temporary.empty()) {
        if (!misfit())
            fail(result, Status::WriteFailed,
                 "cannot create a file beside " + output + ": " + std::strerror(errno));
        return result;
    }
    // The last chance to stop is before the rename: after it the output is there.
    bool written = writeFile(temporary, file, setup, scan, result, progress, kScanShare);
    written = !misfit() && written && !unreadable() && finishFile(temporary, scan, result) &&
              goOn(progress, 0.99, result);
    if (written && fileCalls().rename(temporary.c_str(), output.c_str(), 0) != 0)
        written = fail(result, Status::WriteFailed,
                       "cannot move the output into place: " + std::string(std::strerror(errno)));
    if (!written) {
        ::unlink(temporary.c_str());
        result.videoFrames = result.audioFrames = result.cameraBoxes = 0;
        return result;
    }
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
