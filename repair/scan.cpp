// The walk over the broken file: its camera boxes, then its media data sample by sample.
// Video samples are runs of length-prefixed NAL units whose headers fit the reference's
// set-up; audio frames are sized by libavcodec's AAC decoder.
#include <algorithm>
#include <cstring>

#include "repair/h264.h"
#include "repair/repair_internal.h"

namespace kv::repair::detail {
namespace {

constexpr std::uint64_t kMaxCameraBox = 64u << 20;
// Several of the largest audio frames; a longer run of audio is sized window by window.
constexpr std::size_t kAudioWindow = 8u << 10;
// Far more samples than hours of recording hold; a file claiming more is not the camera's.
constexpr std::size_t kMaxSamples = std::size_t(1) << 23;
// An AAC frame holds at most 6144 bits per channel.
constexpr std::size_t kMaxAacFramePerChannel = 768;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool isCameraBox(const std::uint8_t* type) {
    // MD5J is left behind: its signature covers the broken file's bytes, not the rebuilt ones.
    static const char* const kTypes[] = {"GPSR", "SENS", "TIME", "GPSI", "FWVR", "ENCY", "PICT"};
    for (const char* t : kTypes)
        if (std::memcmp(type, t, 4) == 0) return true;
    return false;
}

bool printableType(const std::uint8_t* type) {
    for (int i = 0; i < 4; ++i)
        if (type[i] < 0x20 || type[i] > 0x7e) return false;
    return true;
}

struct Box {
    std::uint64_t start = 0, length = 0, header = 8;
    std::uint8_t type[4] = {};
    bool cut = false; // the box claims more bytes than the file holds
};

// The box at pos inside [pos, end); false when no box header is there.
bool boxAt(const File& file, std::uint64_t pos, std::uint64_t end, Box* box) {
    std::uint8_t h[16];
    if (pos > end || end - pos < 8 || !file.read(pos, h, 8)) return false;
    box->start = pos;
    std::memcpy(box->type, h + 4, 4);
    if (!printableType(box->type)) return false;
    std::uint64_t length = be32(h);
    box->header = 8;
    if (length == 1) {
        if (end - pos < 16 || !file.read(pos + 8, h + 8, 8)) return false;
        length = std::uint64_t(be32(h + 8)) << 32 | be32(h + 12);
        box->header = 16;
    } else if (length == 0) {
        length = end - pos; // runs to the end, as a box cut off mid-write may say
    }
    if (length < box->header) return false;
    box->cut = length > end - pos;
    box->length = box->cut ? end - pos : length;
    return true;
}

void keepCameraBox(const File& file, const Box& box, Scan& scan) {
    if (box.cut || box.length > kMaxCameraBox) return;
    std::vector<std::uint8_t> bytes(box.length);
    if (file.read(box.start, bytes.data(), bytes.size()))
        scan.cameraBoxes.push_back(std::move(bytes));
}

// Camera boxes inside a moov/udta that survived.
void collectFromMoov(const File& file, const Box& moov, Scan& scan) {
    const std::uint64_t end = moov.start + moov.length;
    for (std::uint64_t pos = moov.start + moov.header; pos < end;) {
        Box child;
        if (!boxAt(file, pos, end, &child)) return;
        if (std::memcmp(child.type, "udta", 4) == 0 || std::memcmp(child.type, "udat", 4) == 0) {
            const std::uint64_t udtaEnd = child.start + child.length;
            for (std::uint64_t p = child.start + child.header; p < udtaEnd;) {
                Box leaf;
                if (!boxAt(file, p, udtaEnd, &leaf)) break;
                if (isCameraBox(leaf.type)) keepCameraBox(file, leaf, scan);
                p = leaf.start + leaf.length;
            }
        }
        pos = child.start + child.length;
    }
}

enum class Found { None, Sample, Cut };

// Checks for a video sample (one picture: NAL units up to the next picture) at pos.
class VideoFinder {
public:
    VideoFinder(Window& window, const Setup& setup, std::uint64_t end)
        : window_(window), setup_(setup), end_(end) {}

    // A quick look at the bytes at a position: false when no NAL unit can start there.
    bool mayStartAt(const std::uint8_t* p, std::uint64_t available) const {
        const int lengthSize = setup_.nalLengthSize;
        if (available <= static_cast<std::uint64_t>(lengthSize)) return true; // let at() decide
        std::uint32_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = length << 8 | p[i];
        return length >= 2 && length <= setup_.maxNalLength &&
               h264::plausibleNalHeader(p[lengthSize]);
    }

    Found at(std::uint64_t pos, Sample* sample) {
        const std::uint64_t start = pos;
        const int lengthSize = setup_.nalLengthSize;
        bool sawSlice = false, key = false;
        h264::SliceHeader first;
        std::uint32_t lastFirstMb = 0;
        while (end_ - pos > static_cast<std::uint64_t>(lengthSize)) {
            const std::uint8_t* p = window_.at(pos, lengthSize + 1);
            if (!p) break;
            std::uint32_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = length << 8 | p[i];
            const std::uint8_t header = p[lengthSize];
            if (length < 2 || length > setup_.maxNalLength || !h264::plausibleNalHeader(header))
                break;
            const int type = h264::nalType(header);
            if (type == h264::kAccessUnitDelimiter && length != 2) break;
            const std::uint64_t next = pos + lengthSize + length;
            const bool cut = next > end_;
            if (h264::isSlice(type)) {
                const std::size_t peek = static_cast<std::size_t>(std::min<std::uint64_t>(
                    std::min<std::uint64_t>(length - 1, 16), end_ - pos - lengthSize - 1));
                const std::uint8_t* q = window_.at(pos + lengthSize + 1, peek);
                h264::SliceHeader slice;
                if (!q || !h264::readSliceHeader(q, peek, &slice) ||
                    std::find(setup_.ppsIds.begin(), setup_.ppsIds.end(), slice.ppsId) ==
                        setup_.ppsIds.end())
                    break;
                if (type == h264::kIdrSlice && slice.sliceType % 5 != 2 && slice.sliceType % 5 != 4)
                    break;
                if (sawSlice) {
                    // Another slice of the same picture continues it; a first slice begins
                    // the next picture.
                    if (slice.firstMb == 0) break;
                    if (slice.firstMb <= lastFirstMb || slice.ppsId != first.ppsId) break;
                } else {
                    first = slice;
                }
                if (cut) return Found::Cut;
                sawSlice = true;
                key = key || type == h264::kIdrSlice;
                lastFirstMb = slice.firstMb;
            } else {
                if (sawSlice) break; // parameter sets, SEI and delimiters open a picture
                if (cut) return type == h264::kSei ? Found::Cut : Found::None;
            }
            pos = next;
        }
        if (!sawSlice) return Found::None;
        sample->pos = start;
        sample->size = static_cast<std::uint32_t>(pos - start);
        sample->video = true;
        sample->key = key;
        return Found::Sample;
    }

private:
    Window& window_;
    const Setup& setup_;
    std::uint64_t end_;
};

// Sizes runs of raw AAC frames. The decoder consumes one frame of a longer packet per call
// and reports, with each frame, the bytes of the packet not yet consumed before it; the
// difference between two frames is the first frame's size.
class AudioSizer {
public:
    AudioSizer(Window& window, const Setup& setup, std::uint64_t end, VideoFinder& video)
        : window_(window), setup_(setup), end_(end), video_(video) {}

    // Appends the audio frames found from pos on, up to the next picture; answers the position
    // after them (pos when no audio frame starts there).
    std::uint64_t run(std::uint64_t pos, std::vector<Sample>& out) {
        if (!setup_.audio) return pos;
        // Mostly the next picture is near: the frames fill the gap up to it exactly, and the
        // decoder need not look past the last of them.
        const std::uint64_t next = nextPicture(pos);
        if (next && fillGap(pos, next, out)) return next;
        if (!ready()) return pos;
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kAudioWindow, end_ - pos));
        const std::uint8_t* data = window_.at(pos, length);
        if (!data || av_new_packet(packet_.get(), static_cast<int>(length)) < 0) return pos;
        std::memcpy(packet_->data, data, length);
        if (!send()) return pos;
        const bool reachesEnd = pos + length == end_;
        const int channels = setup_.audio->ch_layout.nb_channels;
        std::uint64_t frameStart = 0; // start of the frame decoded last; 0: none yet
        for (;;) {
            const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (rc == 0) {
                const bool fits = frame_->nb_samples == setup_.audioFrameSamples &&
                                  frame_->ch_layout.nb_channels == channels &&
                                  frame_->pkt_size > 0 &&
                                  static_cast<std::size_t>(frame_->pkt_size) <= length;
                const std::uint64_t start =
                    fits ? pos + (length - static_cast<std::size_t>(frame_->pkt_size)) : 0;
                av_frame_unref(frame_.get());
                if (!fits) stale_ = true;
                if (!fits || (frameStart == 0 && start != pos) ||
                    (frameStart && start <= frameStart))
                    return frameStart ? endByVideo(frameStart, out) : pos;
                if (frameStart) {
                    push(frameStart, start, out);
                    Sample probe;
                    if (video_.at(start, &probe) != Found::None) return start;
                }
                frameStart = start;
            } else if (rc == AVERROR(EAGAIN)) {
                // The whole packet is consumed: the last frame runs to its end, unless the
                // packet stopped short of the media data's end.
                if (!frameStart) return pos;
                if (reachesEnd) {
                    push(frameStart, end_, out);
                    return end_;
                }
                return frameStart;
            } else {
                return frameStart ? endByVideo(frameStart, out) : pos;
            }
        }
    }

private:
    // The start of the first picture after pos within one audio window; 0 when none.
    std::uint64_t nextPicture(std::uint64_t pos) {
        const std::uint64_t limit = std::min<std::uint64_t>(end_, pos + kAudioWindow);
        const std::uint8_t* bytes = window_.at(pos, static_cast<std::size_t>(limit - pos));
        if (!bytes) return 0;
        for (std::uint64_t q = pos + 1; q < limit; ++q) {
            if (!video_.mayStartAt(bytes + (q - pos), limit - q)) continue;
            Sample probe;
            if (video_.at(q, &probe) == Found::Sample) return q;
        }
        return 0;
    }

    // Decodes [pos, next) as whole audio frames; false (and nothing added) when it is not.
    bool fillGap(std::uint64_t pos, std::uint64_t next, std::vector<Sample>& out) {
        const std::size_t length = static_cast<std::size_t>(next - pos);
        const std::uint8_t* data = window_.at(pos, length);
        if (!data || !ready() || av_new_packet(packet_.get(), static_cast<int>(length)) < 0)
            return false;
        std::memcpy(packet_->data, data, length);
        if (!send()) return false;
        const std::size_t first = out.size();
        std::uint64_t frameStart = 0;
        for (;;) {
            const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (rc == AVERROR(EAGAIN) && frameStart) { // every byte up to the picture used
                push(frameStart, next, out);
                clean_ = true;
                return true;
            }
            const bool fits = rc == 0 && fitsLayout() && frame_->pkt_size > 0 &&
                              static_cast<std::size_t>(frame_->pkt_size) <= length;
            const std::uint64_t start =
                fits ? pos + (length - static_cast<std::size_t>(frame_->pkt_size)) : 0;
            av_frame_unref(frame_.get());
            if (rc == 0 && !fits) stale_ = true;
            if (!fits || (frameStart == 0 && start != pos) || (frameStart && start <= frameStart)) {
                out.resize(first);
                return false;
            }
            if (frameStart) push(frameStart, start, out);
            frameStart = start;
        }
    }

    // Hands the packet to the decoder, which keeps its own reference to the bytes.
    bool send() {
        const int rc = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        return rc >= 0;
    }

    bool fitsLayout() const {
        return frame_->nb_samples == setup_.audioFrameSamples &&
               frame_->ch_layout.nb_channels == setup_.audio->ch_layout.nb_channels;
    }

    // The decoder, emptied of what the last run left in it. Video bytes decoded as audio at
    // the end of a run may change its channel set-up; it is then made again.
    bool ready() {
        if (decoder_ && !stale_ &&
            decoder_->ch_layout.nb_channels == setup_.audio->ch_layout.nb_channels) {
            if (!clean_) avcodec_flush_buffers(decoder_.get());
            clean_ = false;
            return true;
        }
        return open();
    }

    bool open() {
        stale_ = false;
        decoder_.reset(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_AAC)));
        if (!frame_) frame_.reset(av_frame_alloc());
        if (!packet_) packet_.reset(av_packet_alloc());
        if (!decoder_ || !frame_ || !packet_) return false;
        decoder_->thread_count = 1;
        return avcodec_parameters_to_context(decoder_.get(), setup_.audio.get()) >= 0 &&
               avcodec_open2(decoder_.get(), nullptr, nullptr) >= 0;
    }

    void push(std::uint64_t start, std::uint64_t end, std::vector<Sample>& out) {
        out.push_back({start, static_cast<std::uint32_t>(end - start), false, false});
    }

    // The frame at start was decoded, but what followed it was not audio: it ends where the
    // next picture begins.
    std::uint64_t endByVideo(std::uint64_t start, std::vector<Sample>& out) {
        const std::uint64_t limit = std::min<std::uint64_t>(
            end_,
            start + kMaxAacFramePerChannel * std::max(1, setup_.audio->ch_layout.nb_channels));
        const std::uint8_t* bytes = window_.at(start, static_cast<std::size_t>(limit - start));
        for (std::uint64_t q = start + 1; q < limit; ++q) {
            if (bytes && !video_.mayStartAt(bytes + (q - start), limit - q)) continue;
            Sample probe;
            if (video_.at(q, &probe) != Found::None) {
                push(start, q, out);
                return q;
            }
        }
        if (limit == end_ && decodesAlone(start, end_)) {
            push(start, end_, out);
            return end_;
        }
        return start;
    }

    bool decodesAlone(std::uint64_t start, std::uint64_t end) {
        const std::uint8_t* data = window_.at(start, static_cast<std::size_t>(end - start));
        if (!data || !ready() || av_new_packet(packet_.get(), static_cast<int>(end - start)) < 0)
            return false;
        std::memcpy(packet_->data, data, static_cast<std::size_t>(end - start));
        if (!send()) return false;
        const bool ok = avcodec_receive_frame(decoder_.get(), frame_.get()) == 0 &&
                        frame_->nb_samples == setup_.audioFrameSamples;
        av_frame_unref(frame_.get());
        return ok;
    }

    Window& window_;
    const Setup& setup_;
    std::uint64_t end_;
    VideoFinder& video_;
    CodecContextPtr decoder_;
    bool stale_ = false; // the decoder gave a frame of another layout: make it again
    bool clean_ = false; // the decoder used up everything it was given
    FramePtr frame_;
    PacketPtr packet_;
};

} // namespace

bool scanBroken(const File& file, const Setup& setup, Scan& scan, Result& result,
                const Progress& progress, double share) {
    bool haveMedia = false;
    for (std::uint64_t pos = 0; pos < file.size();) {
        Box box;
        if (!boxAt(file, pos, file.size(), &box)) break;
        if (std::memcmp(box.type, "mdat", 4) == 0 && !haveMedia) {
            haveMedia = true;
            scan.mediaStart = box.start + box.header;
            scan.mediaEnd = box.start + box.length;
        } else if (isCameraBox(box.type)) {
            keepCameraBox(file, box, scan);
        } else if (std::memcmp(box.type, "moov", 4) == 0 && !box.cut) {
            collectFromMoov(file, box, scan);
        }
        pos = box.start + box.length;
    }
    if (!haveMedia) {
        result.status = Status::NothingRecovered;
        result.error = "the broken file holds no media data";
        return false;
    }

    Window window(file);
    VideoFinder video(window, setup, scan.mediaEnd);
    AudioSizer audio(window, setup, scan.mediaEnd, video);
    const double span =
        static_cast<double>(std::max<std::uint64_t>(1, scan.mediaEnd - scan.mediaStart));
    std::uint64_t reported = scan.mediaStart;
    for (std::uint64_t pos = scan.mediaStart; pos < scan.mediaEnd;) {
        if (progress && pos - reported >= (4u << 20)) {
            if (!progress(share * static_cast<double>(pos - scan.mediaStart) / span))
                return cancelled(result);
            reported = pos;
        }
        if (scan.samples.size() > kMaxSamples) {
            result.status = Status::NothingRecovered;
            result.error = "the broken file's media data does not look like a recording";
            return false;
        }
        Sample sample;
        const Found found = video.at(pos, &sample);
        if (found == Found::Sample) {
            scan.samples.push_back(sample);
            pos += sample.size;
            continue;
        }
        if (found == Found::Cut) {
            scan.droppedTail = true;
            break;
        }
        const std::uint64_t next = audio.run(pos, scan.samples);
        if (next > pos) {
            pos = next;
            continue;
        }
        // Neither: damaged bytes, a stream the reference does not have, or a sample cut by the
        // end of the file. Go on at the next picture, if there is one.
        std::uint64_t q = pos + 1;
        while (q < scan.mediaEnd && video.at(q, &sample) == Found::None)
            ++q;
        if (q >= scan.mediaEnd) {
            scan.droppedTail = true;
            break;
        }
        pos = q;
    }
    result.mediaBytes = static_cast<long long>(scan.mediaEnd - scan.mediaStart);
    if (progress && !progress(share)) return cancelled(result);
    return true;
}

} // namespace kv::repair::detail

namespace kv::repair::detail {

bool picturesFitSetup(const File& file, const Setup& setup, const Scan& scan) {
    // The first key picture shows another picture size or parameter set at once.
    constexpr int kPictures = 1;
    auto first = std::find_if(scan.samples.begin(), scan.samples.end(),
                              [](const Sample& s) { return s.video && s.key; });
    if (first == scan.samples.end()) return true; // nothing to start decoding from
    CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!decoder || !frame || !packet) return false;
    decoder->thread_count = 1;
    // Slices read with another picture size or parameter set end in errors; make them count.
    decoder->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    if (avcodec_parameters_to_context(decoder.get(), setup.video.get()) < 0 ||
        avcodec_open2(decoder.get(), nullptr, nullptr) < 0)
        return false;
    int sent = 0, good = 0;
    auto drain = [&]() {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            const bool fits =
                frame->width == setup.video->width && frame->height == setup.video->height &&
                frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
            av_frame_unref(frame.get());
            if (!fits) return false;
            ++good;
        }
    };
    for (auto it = first; it != scan.samples.end() && sent < kPictures; ++it) {
        if (!it->video) continue;
        if (av_new_packet(packet.get(), static_cast<int>(it->size)) < 0 ||
            !file.read(it->pos, packet->data, it->size))
            return false;
        if (it->key) packet->flags |= AV_PKT_FLAG_KEY;
        const int rc = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 || !drain()) return false;
        ++sent;
    }
    if (avcodec_send_packet(decoder.get(), nullptr) < 0 || !drain()) return false;
    return good > 0;
}

} // namespace kv::repair::detail
