// File access and the codec set-up taken from the reference recording.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "metadata/file_io.h"
#include "repair/h264.h"
#include "repair/repair_internal.h"

namespace kv::repair::detail {

File::~File() {
    if (fd_ >= 0) fileCalls().close(fd_);
}

bool File::open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        errno = EINVAL;
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool File::read(std::uint64_t pos, void* buffer, std::size_t length) const {
    errno = 0;
    if (readFullyAt(fd_, buffer, length, pos) == length) return true;
    if (!readError_ && pos < size_ && length <= size_ - pos) readError_ = errno ? errno : EIO;
    return false;
}

const std::uint8_t* Window::at(std::uint64_t pos, std::size_t length) {
    if (length > kBlock / 2 || pos > file_.size() || length > file_.size() - pos) return nullptr;
    if (pos < start_ || pos + length > start_ + data_.size()) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, file_.size() - pos));
        data_.resize(n);
        if (!file_.read(pos, data_.data(), n)) {
            data_.clear();
            return nullptr;
        }
        start_ = pos;
    }
    return data_.data() + (pos - start_);
}

namespace {

bool fail(Result& result, Status status, std::string message) {
    result.status = status;
    result.error = std::move(message);
    return false;
}

// Reads the NAL length size and the picture parameter set ids from an "avcC" record.
bool readAvcConfig(const std::uint8_t* p, int size, Setup& setup) {
    if (size < 7 || p[0] != 1) return false;
    setup.nalLengthSize = (p[4] & 3) + 1;
    int pos = 5;
    const int spsCount = p[pos++] & 31;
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
    const AVRational rate =
        video->r_frame_rate.num > 0 ? video->r_frame_rate : video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale_q(1, av_inv_q(rate), video->time_base);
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
    setup.video.reset(avcodec_parameters_alloc());
    if (!setup.video || avcodec_parameters_copy(setup.video.get(), video->codecpar) < 0)
        return fail(result, Status::BadReference, "out of memory");

    // The longest picture the reference holds bounds what a length field may claim.
    std::uint32_t largest = 0;
    const int entries = avformat_index_get_entries_count(video);
    for (int i = 0; i < entries; ++i)
        largest = std::max<std::uint32_t>(largest, avformat_index_get_entry(video, i)->size);
    setup.maxNalLength = largest > 0 ? largest * 2 + (64u << 10) : (4u << 20);

    if (audio && audio->codecpar->codec_id == AV_CODEC_ID_AAC &&
        audio->codecpar->extradata_size >= 2 && audio->codecpar->sample_rate > 0) {
        setup.audio.reset(avcodec_parameters_alloc());
        if (!setup.audio || avcodec_parameters_copy(setup.audio.get(), audio->codecpar) < 0)
            return fail(result, Status::BadReference, "out of memory");
        setup.audioFrameSamples =
            audio->codecpar->frame_size > 0 ? audio->codecpar->frame_size : 1024;
    }
    // The brand says which flavour the camera writes.
    const AVDictionaryEntry* brand = av_dict_get(in->metadata, "major_brand", nullptr, 0);
    setup.quickTime = brand && std::strncmp(brand->value, "qt", 2) == 0;
    return true;
}

} // namespace kv::repair::detail
