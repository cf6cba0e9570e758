// File access and the codec set-up taken from the reference recording.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <numeric>

#include "metadata/file_io.h"
#include "repair/h264.h"
#include "repair/repair_internal.h"

namespace kv::repair::detail {

File::~File() {
    if (fd_ >= 0) fileCalls().close(fd_);
}

bool File::open(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the check below then
    // turns away anything but a regular file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        // Set after the close, which could change errno, because readSetup and repairRecording put
        // it into their messages.
        errno = EINVAL;
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool File::read(std::uint64_t pos, void* buffer, std::size_t length) const {
    errno = 0;
    if (readFullyAt(fd_, buffer, length, pos) == length) return true;
    int none = 0;
    if (pos < size_ && length <= size_ - pos)
        readError_.compare_exchange_strong(none, errno ? errno : EIO);
    return false;
}

// The pointer is good only until the next call, which may refill the block. Null means out of
// range, a failed read or a length over half a block; for the last, writeFile reads the sample
// into its own buffer.
const std::uint8_t* Window::at(std::uint64_t pos, std::size_t length) {
    if (length > kBlock / 2 || pos > file_.size() || length > file_.size() - pos) return nullptr;
    // A range that is not wholly in the block reloads it from pos on, so walking forward mostly
    // hits memory. The range checked above always fits in the new n bytes.
    if (pos < start_ || pos + length > start_ + data_.size()) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, file_.size() - pos));
        data_.resize(n);
        if (!file_.read(pos, data_.data(), n)) {
            // The buffer no longer matches start_, so it is emptied to make the next request read
            // again.
            data_.clear();
            return nullptr;
        }
        start_ = pos;
    }
    return data_.data() + (pos - start_);
}

namespace {

// Picture periods of recordings: from 480 pictures a second to one every five seconds (a
// time-lapse).
constexpr double kShortestFramePeriod = 1.0 / 480;
constexpr double kLongestFramePeriod = 5.0;

bool fail(Result& result, Status status, std::string message) {
    result.status = status;
    result.error = std::move(message);
    return false;
}

// Reads the NAL length size and the picture parameter set ids from an "avcC" record.
bool readAvcConfig(const std::uint8_t* p, int size, Setup& setup) {
    // The size is tested first, so a missing record of size 0 is never dereferenced. Extradata
    // that begins with a start code fails on its first byte, 0.
    if (size < 7 || p[0] != 1) return false;
    // The low two bits hold the length size less one: 3 means 4-byte lengths.
    setup.nalLengthSize = (p[4] & 3) + 1;
    int pos = 5;
    const int spsCount = p[pos++] & 31;
    // Sequence parameter sets are only stepped over: length bytes 00 19 move pos by 2 + 25. A
    // length that runs past the end is caught by the next size check.
    for (int i = 0; i < spsCount; ++i) {
        if (pos + 2 > size) return false;
        const int len = p[pos] << 8 | p[pos + 1];
        pos += 2 + len;
    }
    if (pos >= size) return false;
    const int ppsCount = p[pos++];
    for (int i = 0; i < ppsCount; ++i) {
        if (pos + 2 > size) return false;
        const int len = p[pos] << 8 | p[pos + 1];
        pos += 2;
        // A length below 2 cannot hold the header byte and an id.
        if (len < 2 || pos + len > size) return false;
        std::uint32_t id = 0;
        if (!h264::ppsId(p + pos, static_cast<std::size_t>(len), &id)) return false;
        setup.ppsIds.push_back(id);
        pos += len;
    }
    return spsCount > 0 && !setup.ppsIds.empty();
}

// The time between pictures, in the stream's time base: the most common step of the
// reference's index (the average over the file is skewed by its last picture).
int64_t framePeriod(AVStream* video) {
    // Counts how often each step occurs. For steps of 3000, 3000, 3000 and 4500 the result is
    // 3000, where the average would be 3375. On a tie the smallest step wins, as the map is sorted
    // and max_element returns the first maximum.
    std::map<int64_t, int> steps;
    const int entries = avformat_index_get_entries_count(video);
    for (int i = 1; i < entries; ++i) {
        const int64_t step = avformat_index_get_entry(video, i)->timestamp -
                             avformat_index_get_entry(video, i - 1)->timestamp;
        if (step > 0) ++steps[step];
    }
    if (!steps.empty())
        return std::max_element(steps.begin(), steps.end(),
                                [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    // Reached only when the index gives no positive step, for example with a single picture.
    const AVRational rate =
        video->r_frame_rate.num > 0 ? video->r_frame_rate : video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    // One picture's time in stream units: 25 pictures a second in a 1/90000 time base give 3600. A
    // result of 0 makes readSetup refuse the reference.
    return av_rescale_q(1, av_inv_q(rate), video->time_base);
}

// Every sample has a size, within the file; every step of time is forward. (A fragmented
// file's samples may not be indexed when it is opened: nothing to check then.)
bool sizesPlausible(AVStream* stream, std::uint64_t fileSize) {
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(stream, i);
        if (e->size <= 0 || e->pos < 0 || static_cast<std::uint64_t>(e->pos) > fileSize ||
            static_cast<std::uint64_t>(e->size) > fileSize - static_cast<std::uint64_t>(e->pos))
            return false;
        if (i > 0 && e->timestamp <= avformat_index_get_entry(stream, i - 1)->timestamp)
            return false;
    }
    return true;
}

// An AAC frame of the reference that decodes alone and uses all its bytes. The first frames
// are passed over: an encoder's first frame may be unlike the rest.
bool readSentinel(AVFormatContext* in, AVStream* audio, Setup& setup) {
    constexpr int kPacketsLooked = 400;
    PacketPtr packet(av_packet_alloc());
    CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_AAC)));
    FramePtr frame(av_frame_alloc());
    if (!packet || !decoder || !frame ||
        avcodec_parameters_to_context(decoder.get(), audio->codecpar) < 0 ||
        avcodec_open2(decoder.get(), nullptr, nullptr) < 0)
        return false;
    int seen = 0;
    for (int i = 0; i < kPacketsLooked && av_read_frame(in, packet.get()) >= 0; ++i) {
        const bool usable = packet->stream_index == audio->index && ++seen > 2;
        if (usable && avcodec_send_packet(decoder.get(), packet.get()) >= 0 &&
            avcodec_receive_frame(decoder.get(), frame.get()) == 0 &&
            frame->pkt_size == packet->size && frame->nb_samples == setup.audioFrameSamples &&
            avcodec_receive_frame(decoder.get(), frame.get()) == AVERROR(EAGAIN)) {
            setup.audioSentinel.assign(packet->data, packet->data + packet->size);
            return true;
        }
        av_packet_unref(packet.get());
    }
    return false;
}

// The bytes and samples of one block of a sound stored in blocks of a fixed size (PCM, IMA
// ADPCM); false for any other coding.
bool blockLayout(const AVCodecParameters* p, int* bytes, int* samples) {
    const int channels = p->ch_layout.nb_channels;
    if (channels <= 0) return false;
    if (p->codec_id == AV_CODEC_ID_ADPCM_IMA_QT) {
        *bytes = 34 * channels; // a two-byte preamble and 64 four-bit samples a channel
        *samples = 64;
        return true;
    }
    const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
    const int bits = av_get_bits_per_sample(p->codec_id);
    if (!d || std::strncmp(d->name, "pcm_", 4) != 0 || bits <= 0 || bits % 8) return false;
    *bytes = channels * bits / 8;
    *samples = 1;
    return true;
}

// The largest size every sample of the reference's sound but the last is a multiple of: runs
// of sound between pictures are made of such units.
std::uint32_t sampleUnit(AVStream* stream) {
    std::uint32_t unit = 0;
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i + 1 < entries; ++i)
        unit =
            std::gcd(unit, static_cast<std::uint32_t>(avformat_index_get_entry(stream, i)->size));
    return unit;
}

// What the rebuild can do with the reference's sound: AAC sized by its decoder, MP3 by its
// frame headers, PCM and IMA ADPCM in blocks of a fixed size. Another coding is named, and the
// rebuild gives pictures only.
bool readSound(AVFormatContext* in, AVStream* audio, Setup& setup, Result& result) {
    const AVCodecParameters* p = audio->codecpar;
    const AVCodecDescriptor* d = avcodec_descriptor_get(p->codec_id);
    setup.soundName = d && d->long_name ? d->long_name : avcodec_get_name(p->codec_id);
    if (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0) return true;
    SoundKind kind = SoundKind::None;
    if (p->codec_id == AV_CODEC_ID_AAC && p->extradata_size >= 2) {
        kind = SoundKind::Aac;
        setup.audioFrameSamples = p->frame_size > 0 ? p->frame_size : 1024;
    } else if (p->codec_id == AV_CODEC_ID_MP3) {
        kind = SoundKind::Mp3;
        // Layer III frames hold 1152 samples at MPEG-1 rates, 576 below them.
        setup.audioFrameSamples = p->sample_rate >= 32000 ? 1152 : 576;
    } else if (blockLayout(p, &setup.blockBytes, &setup.blockSamples)) {
        kind = SoundKind::Blocks;
        const std::uint32_t unit = sampleUnit(audio);
        setup.soundUnit = unit > 0 && unit % static_cast<std::uint32_t>(setup.blockBytes) == 0
                              ? unit
                              : static_cast<std::uint32_t>(setup.blockBytes);
    }
    if (kind == SoundKind::None) return true;
    setup.audio.reset(avcodec_parameters_alloc());
    if (!setup.audio || avcodec_parameters_copy(setup.audio.get(), p) < 0)
        return fail(result, Status::BadReference, "out of memory");
    setup.sound = kind;
    if (kind == SoundKind::Aac && !readSentinel(in, audio, setup))
        return fail(result, Status::BadReference, "the reference's sound cannot be decoded");
    return true;
}

} // namespace

bool readSetup(const std::string& path, Setup& setup, Result& result) {
    File probe;
    if (!probe.open(path))
        return fail(result, Status::ReadFailed,
                    "cannot read the reference " + path + ": " + std::strerror(errno));
    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    av::InputPtr in(raw);
    if (rc < 0)
        return fail(result, Status::BadReference,
                    "the reference " + path + " is not a playable recording: " + avError(rc));
    const std::string formatName = in->iformat->name;
    if (formatName.find("mp4") == std::string::npos && formatName.find("mov") == std::string::npos)
        return fail(result, Status::BadReference,
                    "the reference " + path + " is not an MP4 or MOV recording");
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* s = in->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video) video = s;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !audio) audio = s;
    }
    if (!video) return fail(result, Status::BadReference, "the reference has no video track");
    if (video->codecpar->codec_id != AV_CODEC_ID_H264)
        return fail(result, Status::BadReference,
                    std::string("the reference's video is ") +
                        avcodec_get_name(video->codecpar->codec_id) +
                        ", not H.264: it cannot be the same camera");
    if (!readAvcConfig(video->codecpar->extradata, video->codecpar->extradata_size, setup))
        return fail(result, Status::BadReference,
                    "the reference's video carries no usable H.264 parameter sets");
    setup.videoTimeBase = video->time_base;
    setup.framePeriod = framePeriod(video);
    if (setup.framePeriod <= 0)
        return fail(result, Status::BadReference, "the reference's frame rate is unknown");
    // A time scale of 0 (read as one tick a second) or lying durations give a picture period
    // no camera records at; the rebuilt file would claim hours for seconds of pictures.
    const double period = static_cast<double>(setup.framePeriod) * av_q2d(setup.videoTimeBase);
    if (!(period >= kShortestFramePeriod && period <= kLongestFramePeriod))
        return fail(result, Status::BadReference,
                    "the reference's timing cannot describe a recording (one picture every " +
                        std::to_string(period) + " s)");
    if (!sizesPlausible(video, probe.size()) || (audio && !sizesPlausible(audio, probe.size())))
        return fail(result, Status::BadReference,
                    "the reference's sample sizes cannot describe a recording");
    // Pictures stored out of display order need their order rebuilt from the slices, which the
    // rebuild does not do: it would write them in the wrong order.
    if (video->codecpar->video_delay > 0)
        return fail(result, Status::BadReference,
                    "the reference stores pictures out of display order (B-frames), which the "
                    "repair cannot rebuild");
    setup.video.reset(avcodec_parameters_alloc());
    if (!setup.video || avcodec_parameters_copy(setup.video.get(), video->codecpar) < 0)
        return fail(result, Status::BadReference, "out of memory");

    // The longest picture the reference holds bounds what a length field may claim.
    std::uint32_t largest = 0;
    const int entries = avformat_index_get_entries_count(video);
    for (int i = 0; i < entries; ++i)
        largest = std::max<std::uint32_t>(largest, avformat_index_get_entry(video, i)->size);
    setup.maxNalLength = largest > 0 ? largest * 2 + (64u << 10) : (4u << 20);

    if (audio && !readSound(in.get(), audio, setup, result)) return false;
    // The brand says which flavour the camera writes.
    const AVDictionaryEntry* brand = av_dict_get(in->metadata, "major_brand", nullptr, 0);
    setup.quickTime = brand && std::strncmp(brand->value, "qt", 2) == 0;
    return true;
}

} // namespace kv::repair::detail
