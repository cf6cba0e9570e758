// The walk over the broken file: its camera boxes, then its media data sample by sample.
// Video samples are runs of length-prefixed NAL units whose headers fit the reference's
// set-up; audio frames are sized by libavcodec's AAC decoder.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether two zero bytes followed by 0, 1 or 2 lie in b[0, n). Zero pairs are rare in coded
// pictures (their encapsulation breaks them up), so sixteen bytes are looked at a time for one.
bool holdsStartCode(const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 1));
        const int pairs = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero)));
        if (!pairs) continue;
        for (int k = 0; k < 16; ++k)
            if ((pairs >> k) & 1 && i + k + 2 < n && b[i + k + 2] <= 2) return true;
    }
#endif
    for (; i + 2 < n; ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] <= 2) return true;
    return false;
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
            if (!payloadClean(pos + lengthSize, std::min(next, end_))) break;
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
    // Whether the bytes of a NAL unit are free of what its encapsulation rules out: two zero
    // bytes followed by 0, 1 or 2, which would read as a start code. Audio bytes, zeros written
    // over a lost stretch and a length that runs past its unit into the next samples seldom
    // are.
    bool payloadClean(std::uint64_t from, std::uint64_t to) {
        constexpr std::size_t kPiece = 256u << 10;
        while (to - from > 2) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, to - from));
            const std::uint8_t* b = window_.at(from, n);
            if (!b) return false;
            if (holdsStartCode(b, n)) return false;
            if (n == to - from) break;
            from += n - 2; // the next piece looks again at the last two bytes
        }
        return true;
    }

    Window& window_;
    const Setup& setup_;
    std::uint64_t end_;
};

// Sizes runs of raw AAC frames. The decoder consumes one frame of a longer packet per call
// and reports, with each frame, the bytes of the packet not yet consumed before it; the
// difference between two frames is the first frame's size. Where the last frame of a run ends
// the decoder cannot say (what follows is not audio), so each run is closed by decoding its
// bytes followed by the reference's sentinel frame: the sentinel comes out whole only when the
// run's last frame ends exactly where the sentinel was put.
class AudioSizer {
public:
    AudioSizer(Window& window, const Setup& setup, std::uint64_t end, VideoFinder& video)
        : window_(window), setup_(setup), end_(end), video_(video) {}

    // Appends the audio frames found from pos on, up to the next picture; answers the position
    // after them (pos when no whole audio frame starts there).
    std::uint64_t run(std::uint64_t pos, std::vector<Sample>& out) {
        if (setup_.sound != SoundKind::Aac) return pos;
        // Mostly the next picture is near: the frames fill the gap up to it exactly.
        const std::uint64_t next = nextPicture(pos);
        if (next && framesEndAt(pos, next, out)) return next;
        if (!ready()) return pos;
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kAudioWindow, end_ - pos));
        const std::uint8_t* data = window_.at(pos, length);
        if (!data || av_new_packet(packet_.get(), static_cast<int>(length)) < 0) return pos;
        std::memcpy(packet_->data, data, length);
        if (!send()) return pos;
        const bool reachesEnd = pos + length == end_;
        std::uint64_t frameStart = 0; // start of the frame decoded last; 0: none yet
        for (;;) {
            const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (rc == 0) {
                const bool fits = fitsLayout() && frame_->pkt_size > 0 &&
                                  static_cast<std::size_t>(frame_->pkt_size) <= length;
                const std::uint64_t start =
                    fits ? pos + (length - static_cast<std::size_t>(frame_->pkt_size)) : 0;
                av_frame_unref(frame_.get());
                if (!fits) stale_ = true;
                if (!fits || (frameStart == 0 && start != pos) ||
                    (frameStart && start <= frameStart))
                    return frameStart ? endBySearch(frameStart, out) : pos;
                if (frameStart) {
                    push(frameStart, start, out);
                    Sample probe;
                    if (video_.at(start, &probe) != Found::None) return start;
                }
                frameStart = start;
            } else if (rc == AVERROR(EAGAIN)) {
                // The whole packet is consumed: the last frame runs to its end if it is whole,
                // or the packet stopped short of the media data's end.
                if (!frameStart) return pos;
                if (reachesEnd) return framesEndAt(frameStart, end_, out) ? end_ : frameStart;
                return frameStart;
            } else {
                return frameStart ? endBySearch(frameStart, out) : pos;
            }
        }
    }

private:
    // The start of the first picture after pos within one audio window; 0 when none.
    std::uint64_t nextPicture(std::uint64_t pos) {
        const std::uint64_t limit = std::min<std::uint64_t>(end_, pos + kAudioWindow);
        const std::uint8_t* bytes = held(pos, limit);
        if (!bytes) return 0;
        for (std::uint64_t q = pos + 1; q < limit; ++q) {
            if (!video_.mayStartAt(bytes + (q - pos), limit - q)) continue;
            Sample probe;
            if (video_.at(q, &probe) == Found::Sample) return q;
        }
        return 0;
    }

    // Decodes [pos, end) followed by the sentinel. When the bytes are whole audio frames that
    // end exactly at `end`, appends them and answers true; otherwise adds nothing.
    bool framesEndAt(std::uint64_t pos, std::uint64_t end, std::vector<Sample>& out) {
        const std::size_t length = static_cast<std::size_t>(end - pos);
        const std::size_t sentinel = setup_.audioSentinel.size();
        if (length == 0 || length > kAudioWindow) return false;
        const std::uint8_t* data = window_.at(pos, length);
        if (!data || !ready() ||
            av_new_packet(packet_.get(), static_cast<int>(length + sentinel)) < 0)
            return false;
        std::memcpy(packet_->data, data, length);
        std::memcpy(packet_->data + length, setup_.audioSentinel.data(), sentinel);
        if (!send()) return false;
        const std::size_t total = length + sentinel;
        const std::size_t first = out.size();
        std::uint64_t frameStart = 0;
        for (;;) {
            const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            const bool fits = rc == 0 && fitsLayout() && frame_->pkt_size > 0 &&
                              static_cast<std::size_t>(frame_->pkt_size) <= total;
            const std::uint64_t start =
                fits ? pos + (total - static_cast<std::size_t>(frame_->pkt_size)) : 0;
            av_frame_unref(frame_.get());
            if (rc == 0 && !fits) stale_ = true;
            if (!fits || (frameStart == 0 && start != pos) || (frameStart && start <= frameStart) ||
                start > end) {
                out.resize(first);
                return false;
            }
            if (frameStart) push(frameStart, start, out);
            if (start == end) { // the sentinel, begun where it was put: it must be all that is left
                const bool whole =
                    avcodec_receive_frame(decoder_.get(), frame_.get()) == AVERROR(EAGAIN);
                av_frame_unref(frame_.get());
                if (!whole) {
                    out.resize(first);
                    return false;
                }
                clean_ = true;
                return true;
            }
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
    // next picture (or the media data's end) begins, at the first such place where it ends
    // whole.
    std::uint64_t endBySearch(std::uint64_t start, std::vector<Sample>& out) {
        const std::uint64_t limit = std::min<std::uint64_t>(
            end_,
            start + kMaxAacFramePerChannel * std::max(1, setup_.audio->ch_layout.nb_channels));
        const std::uint8_t* bytes = held(start, limit);
        for (std::uint64_t q = start + 1; q <= limit; ++q) {
            if (q < limit) {
                if (bytes && !video_.mayStartAt(bytes + (q - start), limit - q)) continue;
                Sample probe;
                if (video_.at(q, &probe) == Found::None) continue;
            } else if (limit != end_) {
                break;
            }
            if (framesEndAt(start, q, out)) return q;
        }
        // Nothing the scan knows follows it (damaged bytes, zeros, a sample cut by the end of
        // the file): the frame is kept when it ends whole anywhere.
        for (std::uint64_t q = start + 1; q < limit; ++q)
            if (framesEndAt(start, q, out)) return q;
        return start;
    }

    // A copy of [from, to) (at most one audio window) that stays valid while the picture checks
    // move the read block.
    const std::uint8_t* held(std::uint64_t from, std::uint64_t to) {
        const std::uint8_t* bytes = window_.at(from, static_cast<std::size_t>(to - from));
        if (!bytes) return nullptr;
        held_.assign(bytes, bytes + (to - from));
        return held_.data();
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
    std::vector<std::uint8_t> held_;
};

// The length of the MPEG audio layer III frame whose header is at p, when the header fits the
// reference's sound (its sample rate: a container's channel count may not match the frames');
// 0 otherwise.
std::uint32_t mp3FrameLength(const std::uint8_t* p, const AVCodecParameters& sound) {
    const std::uint32_t h = be32(p);
    if ((h >> 21) != 0x7ff) return 0;
    const unsigned version = (h >> 19) & 3; // 0: 2.5, 2: 2, 3: 1
    const unsigned layer = (h >> 17) & 3;   // 1: layer III
    const unsigned bitrateIndex = (h >> 12) & 15, rateIndex = (h >> 10) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const int kBitrates[2][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int kRates[3] = {44100, 48000, 32000};
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    if (rate != sound.sample_rate) return 0;
    const int kbps = kBitrates[version == 3 ? 0 : 1][bitrateIndex];
    const int padding = (h >> 9) & 1;
    return static_cast<std::uint32_t>((version == 3 ? 144000 : 72000) * kbps / rate + padding);
}

// Runs of sound that are not AAC: MPEG audio frames one after another, each sized by its
// header; or PCM and IMA ADPCM, whole units of the reference's usual sample up to the next
// picture.
class OtherSound {
public:
    OtherSound(Window& window, const Setup& setup, std::uint64_t end, bool mediaCut,
               VideoFinder& video)
        : window_(window), setup_(setup), end_(end), mediaCut_(mediaCut), video_(video) {}

    std::uint64_t run(std::uint64_t pos, std::vector<Sample>& out) {
        if (setup_.sound == SoundKind::Mp3) return mp3(pos, out);
        if (setup_.sound == SoundKind::Blocks) return blocks(pos, out);
        return pos;
    }

private:
    std::uint64_t mp3(std::uint64_t pos, std::vector<Sample>& out) {
        while (end_ - pos >= 4) {
            const std::uint8_t* p = window_.at(pos, 4);
            const std::uint32_t length = p ? mp3FrameLength(p, *setup_.audio) : 0;
            if (length < 4 || length > end_ - pos) break; // not a frame, or one cut short
            out.push_back({pos, length, false, false});
            pos += length;
        }
        return pos;
    }

    std::uint64_t blocks(std::uint64_t pos, std::vector<Sample>& out) {
        const std::uint64_t unit = setup_.soundUnit, block = setup_.blockBytes;
        // No camera leaves more than a few seconds of sound between two pictures: a longer
        // stretch is not sound, and the walk looks for the next picture instead.
        const std::uint64_t longest = std::max<std::uint64_t>(
            kLongestRun, std::uint64_t(kLongestRunSeconds) * setup_.audio->sample_rate /
                             setup_.blockSamples * block);
        // The recording's last sound sample may be shorter than the others: near the end a
        // picture is looked for after every block.
        const std::uint64_t tail = 4 * unit + setup_.maxNalLength;
        std::uint64_t q = pos;
        while (q < end_) {
            if (q - pos >= longest) return pos;
            const std::uint64_t step = end_ - q <= tail ? block : unit;
            if (end_ - q < step) break;
            q += step;
            if (q == end_) break;
            Sample probe;
            const Found found = video_.at(q, &probe);
            if ((q - pos) % unit == 0 ? found != Found::None : pictureThere(q, found, probe)) break;
        }
        for (std::uint64_t at = pos; at < q; at += unit) {
            const std::uint64_t size = std::min(unit, q - at);
            // A short piece that runs into the end of media data cut short is a sample cut
            // short.
            if (size < unit && end_ - q < block && mediaCut_) return at;
            out.push_back({at, static_cast<std::uint32_t>(size), false, false});
        }
        return q;
    }

    // Between whole units of sound (only the last sample is shorter), a picture is taken only
    // when something the walk knows follows it: sound bytes seldom pass for a whole picture,
    // and then hardly ever end where another begins.
    bool pictureThere(std::uint64_t q, Found found, const Sample& picture) {
        if (found != Found::Sample) return false;
        const std::uint64_t after = q + picture.size;
        Sample next;
        return after == end_ || video_.at(after, &next) != Found::None;
    }

    static constexpr std::uint64_t kLongestRun = 256u << 10;
    static constexpr int kLongestRunSeconds = 2;
    Window& window_;
    const Setup& setup_;
    std::uint64_t end_;
    bool mediaCut_; // the media data claims more bytes than the file holds
    VideoFinder& video_;
};

} // namespace

bool scanBroken(const File& file, const Setup& setup, Scan& scan, Result& result,
                const Progress& progress, double share, const MediaFound& mediaFound) {
    bool haveMedia = false, mediaCut = false;
    for (std::uint64_t pos = 0; pos < file.size();) {
        Box box;
        if (!boxAt(file, pos, file.size(), &box)) break;
        if (std::memcmp(box.type, "mdat", 4) == 0 && !haveMedia) {
            haveMedia = true;
            scan.mediaStart = box.start + box.header;
            scan.mediaEnd = box.start + box.length;
            mediaCut = box.cut;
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
    if (mediaFound) mediaFound(scan.mediaStart, scan.mediaEnd);

    Window window(file);
    VideoFinder video(window, setup, scan.mediaEnd);
    AudioSizer aac(window, setup, scan.mediaEnd, video);
    OtherSound other(window, setup, scan.mediaEnd, mediaCut, video);
    const double span =
        static_cast<double>(std::max<std::uint64_t>(1, scan.mediaEnd - scan.mediaStart));
    std::uint64_t reported = scan.mediaStart;
    bool skipped = false; // bytes were passed over since the last sample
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
            sample.check = skipped;
            skipped = false;
            scan.samples.push_back(sample);
            pos += sample.size;
            continue;
        }
        if (found == Found::Cut) {
            scan.droppedTail = true;
            break;
        }
        const std::uint64_t next = setup.sound == SoundKind::Aac ? aac.run(pos, scan.samples)
                                                                 : other.run(pos, scan.samples);
        if (next > pos) {
            pos = next;
            skipped = false;
            continue;
        }
        // Neither: damaged bytes, a stream the reference does not have, or a sample cut by the
        // end of the file. Go on at the next picture, if there is one. The pictures on either
        // side of bytes passed over are the ones whose ends were not confirmed by what follows
        // them: they are decoded before they are kept.
        skipped = true;
        if (!scan.samples.empty() && scan.samples.back().video) scan.samples.back().check = true;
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

namespace {

// Decodes pictures one at a time with the reference's set-up and tells whether each came out
// whole: no decoding error, no concealed damage, the reference's picture size.
class PictureCheck {
public:
    bool open(const Setup& setup) {
        setup_ = &setup;
        decoder_.reset(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!decoder_ || !frame_ || !packet_) return false;
        decoder_->thread_count = 1; // an error belongs to the picture just sent
        // Damage the decoder would conceal ends in an error instead.
        decoder_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
        return avcodec_parameters_to_context(decoder_.get(), setup.video.get()) >= 0 &&
               avcodec_open2(decoder_.get(), nullptr, nullptr) >= 0;
    }
    // Sends one picture and takes what comes out; false at the first fault.
    bool decode(const File& file, const Sample& s) {
        if (av_new_packet(packet_.get(), static_cast<int>(s.size)) < 0 ||
            !file.read(s.pos, packet_->data, s.size))
            return false;
        if (s.key) packet_->flags |= AV_PKT_FLAG_KEY;
        const int rc = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        return rc >= 0 && drain();
    }
    bool finish() { return avcodec_send_packet(decoder_.get(), nullptr) >= 0 && drain(); }
    void reset() { avcodec_flush_buffers(decoder_.get()); }
    int whole() const { return whole_; }

private:
    bool drain() {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            const bool fits =
                frame_->width == setup_->video->width && frame_->height == setup_->video->height &&
                frame_->decode_error_flags == 0 && !(frame_->flags & AV_FRAME_FLAG_CORRUPT);
            av_frame_unref(frame_.get());
            if (!fits) return false;
            ++whole_;
        }
    }

    const Setup* setup_ = nullptr;
    CodecContextPtr decoder_;
    FramePtr frame_;
    PacketPtr packet_;
    int whole_ = 0;
};

} // namespace

bool pictureFitsSetup(const File& file, const Setup& setup, const Sample& key) {
    PictureCheck check;
    return check.open(setup) && check.decode(file, key) && check.finish() && check.whole() > 0;
}

bool picturesFitSetup(const File& file, const Setup& setup, const Scan& scan) {
    // The first key picture shows another picture size or parameter set at once.
    auto first = std::find_if(scan.samples.begin(), scan.samples.end(),
                              [](const Sample& s) { return s.video && s.key; });
    return first == scan.samples.end() || pictureFitsSetup(file, setup, *first);
}

std::size_t firstUndecodable(const File& file, const Setup& setup, const Scan& scan) {
    const std::vector<Sample>& samples = scan.samples;
    std::size_t gop = samples.size(); // the latest key picture
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].video && samples[i].key) gop = i;
        if (!samples[i].video || !samples[i].check) continue;
        if (gop == samples.size()) return i; // nothing to decode it from
        // From the key picture before it, so the pictures it refers to are there.
        PictureCheck check;
        if (!check.open(setup)) return i;
        for (std::size_t j = gop; j <= i; ++j)
            if (samples[j].video && !check.decode(file, samples[j])) return j;
        if (!check.finish()) return i;
    }
    return samples.size();
}

} // namespace kv::repair::detail
