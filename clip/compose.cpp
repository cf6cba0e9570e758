// Composed export: the front is read packet by packet; each front picture is decoded, the rear
// picture shown at the same moment is found by its time, both are scaled into one BGRA canvas,
// drawn on and encoded; the front's sound packets are copied beside them. The parts of a trip
// go through one after the other, each one's times moved to follow the part before.
#include "clip/compose.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "clip/joined_sound.h"
#include "clip/temporary.h"
#include "ffmpeg/holders.h"
#include "metadata/byte_source.h"
#include "metadata/duration.h"

namespace kv::clip {

namespace {

using av::avError;

// Times closer than this are the same moment.
constexpr double kSameMoment = 1e-6;
// The inset's distance from the picture's edges, as a share of the picture's height.
constexpr double kPipMargin = 1.0 / 40;
// Pictures between two progress reports.
constexpr int kProgressEvery = 8;
constexpr std::uint32_t kOpaqueBlack = 0xff000000; // BGRA bytes 0, 0, 0, 255

int even(double v) {
    return std::max(2, int(std::lround(v / 2)) * 2);
}

// The largest rectangle of the source's shape inside the cell, centred in it.
Rect fit(int cellX, int cellY, int cellW, int cellH, int w, int h) {
    if (w <= 0 || h <= 0) return {};
    const double scale = std::min(double(cellW) / w, double(cellH) / h);
    Rect r;
    r.width = std::min(cellW, even(w * scale));
    r.height = std::min(cellH, even(h * scale));
    // Even offsets, so the picture's chroma lines up with the canvas's.
    r.x = cellX + (cellW - r.width) / 4 * 2;
    r.y = cellY + (cellH - r.height) / 4 * 2;
    return r;
}

bool fail(Result& result, Status status, std::string message) {
    result.status = status;
    result.error = std::move(message);
    return false;
}

struct Input {
    av::InputPtr format;
    av::CodecContextPtr decoder;
    av::ScalerPtr scaler;
    int video = -1, audio = -1;
    std::int64_t t0 = 0;      // the first picture's time in the index
    std::int64_t firstTs = 0; // decode times of the first and last picture of the stretch
    std::int64_t lastTs = 0;
    int scalerFormat = -1, scalerW = 0, scalerH = 0;
    av::ScalerPtr toBgra; // for the channel hook, at the picture's own size
    int toBgraFormat = -1, toBgraW = 0, toBgraH = 0;

    double seconds(std::int64_t ts) const {
        return double(ts - t0) * av_q2d(format->streams[video]->time_base);
    }
};

bool openInput(const std::string& path, const ChannelResult& stretch, Input& in, Result& result) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr);
    if (rc < 0) return fail(result, Status::ReadFailed, "cannot read " + path + ": " + avError(rc));
    in.format.reset(raw);
    in.video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    in.audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (in.video < 0) return fail(result, Status::ReadFailed, path + " holds no video");
    AVStream* vs = raw->streams[in.video];
    const int entries = avformat_index_get_entries_count(vs);
    if (entries <= stretch.lastFrame)
        return fail(result, Status::ReadFailed, path + " has no index of its pictures");
    in.t0 = avformat_index_get_entry(vs, 0)->timestamp;
    in.firstTs = avformat_index_get_entry(vs, stretch.firstFrame)->timestamp;
    in.lastTs = avformat_index_get_entry(vs, stretch.lastFrame)->timestamp;
    const AVCodec* codec = avcodec_find_decoder(vs->codecpar->codec_id);
    if (!codec) return fail(result, Status::ReadFailed, "no decoder for the pictures of " + path);
    in.decoder.reset(avcodec_alloc_context3(codec));
    if (!in.decoder) return fail(result, Status::WriteFailed, "out of memory");
    rc = avcodec_parameters_to_context(in.decoder.get(), vs->codecpar);
    if (rc >= 0) {
        in.decoder->pkt_timebase = vs->time_base;
        in.decoder->thread_count = 0;
        rc = avcodec_open2(in.decoder.get(), codec, nullptr);
    }
    if (rc < 0)
        return fail(result, Status::ReadFailed,
                    "cannot decode the pictures of " + path + ": " + avError(rc));
    // From the first picture the file is read from its top: a seek would pass over the sound's
    // start-up packet, which its decoder needs (see clip/joined_sound.h).
    if (stretch.firstFrame > 0) av_seek_frame(raw, in.video, in.firstTs, AVSEEK_FLAG_BACKWARD);
    return true;
}

// A converter of whole pictures from one size and format to another, on as many threads as the
// machine has (slices of the picture each on its own).
SwsContext* scaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df, int flags) {
    return kv::av::makeScaler(sw, sh, sf, dw, dh, df, flags, 0);
}

// A decoded picture turned into BGRA at its own size and handed to the channel hook, then held
// by `f` in place of what it held (its times kept). False when it cannot be converted.
bool throughHook(Input& in, AVFrame* f, const PictureOverlay& hook, int channel, int frame) {
    if (f->format != in.toBgraFormat || f->width != in.toBgraW || f->height != in.toBgraH) {
        in.toBgra.reset(scaler(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR));
        if (!in.toBgra) return false;
        in.toBgraFormat = f->format;
        in.toBgraW = f->width;
        in.toBgraH = f->height;
    }
    av::FramePtr bgra(av_frame_alloc());
    if (!bgra) return false;
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = f->width;
    bgra->height = f->height;
    if (av_frame_get_buffer(bgra.get(), 0) < 0 || av_frame_copy_props(bgra.get(), f) < 0)
        return false;
    sws_scale(in.toBgra.get(), f->data, f->linesize, 0, f->height, bgra->data, bgra->linesize);
    hook(bgra->data[0], f->width, f->height, bgra->linesize[0], channel, frame);
    av_frame_unref(f);
    av_frame_move_ref(f, bgra.get());
    return true;
}

// Scales a decoded picture into its rectangle of the canvas (BGRA, or the encoder's 4:2:0),
// mirrored when asked.
bool drawInto(Input& in, const AVFrame* f, const Rect& r, bool mirror, AVFrame* canvas) {
    if (r.width <= 0 || r.height <= 0) return true;
    const bool yuv = canvas->format == AV_PIX_FMT_YUV420P;
    if (f->format != in.scalerFormat || f->width != in.scalerW || f->height != in.scalerH) {
        in.scaler.reset(scaler(f->width, f->height, AVPixelFormat(f->format), r.width, r.height,
                               AVPixelFormat(canvas->format), SWS_BILINEAR));
        if (!in.scaler) return false;
        in.scalerFormat = f->format;
        in.scalerW = f->width;
        in.scalerH = f->height;
    }
    std::uint8_t* dst[4] = {};
    int dstStride[4] = {};
    const int planes = yuv ? 3 : 1;
    for (int i = 0; i < planes; ++i) {
        const int shift = i ? 1 : 0;
        const int bytes = yuv ? 1 : 4;
        dst[i] = canvas->data[i] + std::ptrdiff_t(r.y >> shift) * canvas->linesize[i] +
                 (r.x >> shift) * bytes;
        dstStride[i] = canvas->linesize[i];
    }
    sws_scale(in.scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    if (!mirror) return true;
    if (!yuv) {
        for (int y = 0; y < r.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(dst[0] + std::ptrdiff_t(y) * dstStride[0]);
            std::reverse(row, row + r.width);
        }
        return true;
    }
    for (int i = 0; i < planes; ++i) {
        const int shift = i ? 1 : 0;
        for (int y = 0; y < r.height >> shift; ++y) {
            std::uint8_t* row = dst[i] + std::ptrdiff_t(y) * dstStride[i];
            std::reverse(row, row + (r.width >> shift));
        }
    }
    return true;
}

// The rear channel's pictures by time: the one shown at a moment is the last that starts at or
// before it (the first one before the rear begins). Each decoded picture passes the channel hook,
// when there is one, as it is decoded, so none is missed or passed twice.
class RearPictures {
public:
    RearPictures(Input& in, const PictureOverlay& hook, int firstFrame)
        : in_(in), shown_(av_frame_alloc()), next_(av_frame_alloc()), packet_(av_packet_alloc()),
          hook_(hook), nextFrame_(firstFrame) {}
    bool ok() const { return shown_ && next_ && packet_; }

    // Null when the rear gave no picture at all.
    const AVFrame* at(double seconds) {
        if (!started_) {
            started_ = true;
            haveNext_ = decodeNext(next_.get());
        }
        while (haveNext_ && (!haveShown_ || timeOf(next_.get()) <= seconds + kSameMoment)) {
            std::swap(shown_, next_);
            haveShown_ = true;
            av_frame_unref(next_.get());
            haveNext_ = decodeNext(next_.get());
        }
        return haveShown_ ? shown_.get() : nullptr;
    }
    const std::string& error() const { return error_; }

private:
    double timeOf(const AVFrame* f) const {
        return in_.seconds(f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp
                                                                      : f->pts);
    }
    bool decodeNext(AVFrame* f) {
        for (;;) {
            int rc = avcodec_receive_frame(in_.decoder.get(), f);
            if (rc == 0) {
                if (hook_ && !throughHook(in_, f, hook_, 1, nextFrame_)) {
                    error_ = "cannot convert the rear pictures";
                    return false;
                }
                ++nextFrame_;
                return true;
            }
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                error_ = "cannot decode the rear pictures: " + avError(rc);
                return false;
            }
            if (flushed_) return false;
            rc = av_read_frame(in_.format.get(), packet_.get());
            if (rc < 0) {
                flushed_ = true;
                avcodec_send_packet(in_.decoder.get(), nullptr);
                continue;
            }
            const std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet_.get(),
                                                                              av_packet_unref);
            if (packet_->stream_index != in_.video) continue;
            const std::int64_t dts = packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts;
            if (dts < in_.firstTs) continue;
            if (dts > in_.lastTs) {
                flushed_ = true;
                avcodec_send_packet(in_.decoder.get(), nullptr);
                continue;
            }
            avcodec_send_packet(in_.decoder.get(), packet_.get());
        }
    }

    Input& in_;
    av::FramePtr shown_, next_;
    av::PacketPtr packet_;
    bool started_ = false, haveShown_ = false, haveNext_ = false, flushed_ = false;
    std::string error_;
    const PictureOverlay& hook_;
    int nextFrame_; // the rear source's index of the next decoded picture
};

// A free name beside the output, so the final rename stays on one file system.
bool temporaryFor(const std::string& output, std::string& name, Result& result) {
    std::string error;
    name = detail::makeTemporaryBeside(output, ".compose-", &error);
    return !name.empty() || fail(result, Status::WriteFailed, error);
}

// The encoder and the writer of the composed file.
class Writer {
public:
    bool open(const ComposeRequest& request, const Geometry& g, const Input& front,
              const std::string& path, Result& result);
    // One composed picture (pts in the front's time base, from 0), or null at the end.
    bool encode(const AVFrame* picture, Result& result);
    // One packet of sound in time base `from`, already on the output's clock; null when the
    // output has no sound.
    bool copyAudio(AVPacket* packet, AVRational from, Result& result);
    // The sound stream's parameters, or null when the output has none.
    const AVCodecParameters* sound() const { return audio_ ? audio_->codecpar : nullptr; }
    // The joined sound of a composition of several parts, or null: its sound is copied.
    detail::JoinedSound* joined() const { return joined_.get(); }
    // Where the joined sound's packets go.
    detail::JoinedSound::Write soundWriter();
    // Ends the file; `end` is where its last picture ends (encoder's time base).
    bool finish(std::int64_t end, Result& result);

private:
    av::OutputPtr out_;
    av::CodecContextPtr encoder_;
    av::PacketPtr packet_{av_packet_alloc()};
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    std::int64_t lastAudioDts_ = AV_NOPTS_VALUE;
    std::unique_ptr<detail::JoinedSound> joined_;
    std::string path_;
};

bool Writer::open(const ComposeRequest& request, const Geometry& g, const Input& front,
                  const std::string& path, Result& result) {
    path_ = path;
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr);
    out_.reset(raw);
    if (rc < 0 || !out_ || !packet_)
        return fail(result, Status::WriteFailed, "cannot set up the writer: " + avError(rc));
    const char* name = request.codec == VideoCodec::Hevc ? "libx265" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return fail(result, Status::WriteFailed, std::string("FFmpeg lacks ") + name);
    encoder_.reset(avcodec_alloc_context3(codec));
    video_ = avformat_new_stream(out_.get(), nullptr);
    if (!encoder_ || !video_) return fail(result, Status::WriteFailed, "out of memory");
    const AVStream* vin = front.format->streams[front.video];
    AVCodecContext* e = encoder_.get();
    e->width = g.width;
    e->height = g.height;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->time_base = vin->time_base;
    const AVRational rate = vin->avg_frame_rate.num > 0 ? vin->avg_frame_rate : vin->r_frame_rate;
    e->framerate = rate;
    e->gop_size = rate.num > 0 && rate.den > 0 ? std::max(1, rate.num / rate.den) : 30;
    e->thread_count = 0;
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(e->priv_data, "preset", request.preset.c_str(), 0);
    av_opt_set_int(e->priv_data, "crf", std::clamp(request.crf, 0, 51), 0);
    if (request.codec == VideoCodec::Hevc)
        av_opt_set(e->priv_data, "x265-params", "log-level=error", 0);
    rc = avcodec_open2(e, codec, nullptr);
    if (rc < 0)
        return fail(result, Status::WriteFailed,
                    std::string("cannot open the ") + name + " encoder: " + avError(rc));
    if (avcodec_parameters_from_context(video_->codecpar, e) < 0)
        return fail(result, Status::WriteFailed, "out of memory");
    // "hvc1", the form players on every platform take.
    video_->codecpar->codec_tag = request.codec == VideoCodec::Hevc ? MKTAG('h', 'v', 'c', '1') : 0;
    video_->time_base = e->time_base;
    if (front.audio >= 0) {
        const AVStream* ain = front.format->streams[front.audio];
        audio_ = avformat_new_stream(out_.get(), nullptr);
        if (!audio_) return fail(result, Status::WriteFailed, "out of memory");
        if (request.parts.size() > 1) {
            joined_ = std::make_unique<detail::JoinedSound>();
            std::string error;
            if (!joined_->open(ain->codecpar, out_->oformat->flags & AVFMT_GLOBALHEADER, error))
                return fail(result, Status::WriteFailed, error);
            if (avcodec_parameters_from_context(audio_->codecpar, joined_->encoder()) < 0)
                return fail(result, Status::WriteFailed, "out of memory");
            audio_->time_base = joined_->timeBase();
        } else {
            if (avcodec_parameters_copy(audio_->codecpar, ain->codecpar) < 0)
                return fail(result, Status::WriteFailed, "out of memory");
            audio_->codecpar->codec_tag = 0;
            audio_->time_base = ain->time_base;
        }
    }
    rc = avio_open(&out_->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return fail(result, Status::WriteFailed, "cannot create " + path + ": " + avError(rc));
    rc = avformat_write_header(out_.get(), nullptr);
    if (rc < 0) return fail(result, Status::WriteFailed, "cannot write the header: " + avError(rc));
    return true;
}

bool Writer::encode(const AVFrame* picture, Result& result) {
    AVCodecContext* e = encoder_.get();
    int rc = avcodec_send_frame(e, picture);
    if (rc < 0)
        return fail(result, Status::WriteFailed, "cannot encode the pictures: " + avError(rc));
    for (;;) {
        AVPacket* p = packet_.get();
        rc = avcodec_receive_packet(e, p);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0)
            return fail(result, Status::WriteFailed, "cannot encode the pictures: " + avError(rc));
        // Each picture lasts one frame period; without it the writer gives the last none.
        if (p->duration <= 0 && e->framerate.num > 0)
            p->duration = av_rescale_q(1, av_inv_q(e->framerate), e->time_base);
        av_packet_rescale_ts(p, e->time_base, video_->time_base);
        p->stream_index = video_->index;
        rc = av_interleaved_write_frame(out_.get(), p);
        if (rc < 0)
            return fail(result, Status::WriteFailed, "cannot write " + path_ + ": " + avError(rc));
    }
}

bool Writer::copyAudio(AVPacket* packet, AVRational from, Result& result) {
    av_packet_rescale_ts(packet, from, audio_->time_base);
    // Where one recording's sound meets the next, their packets may overlap by part of one;
    // the writer takes only rising times.
    if (lastAudioDts_ != AV_NOPTS_VALUE && packet->dts <= lastAudioDts_) {
        const std::int64_t shift = lastAudioDts_ + 1 - packet->dts;
        packet->dts += shift;
        packet->pts += shift;
    }
    lastAudioDts_ = packet->dts;
    packet->stream_index = audio_->index;
    packet->pos = -1;
    const int rc = av_interleaved_write_frame(out_.get(), packet);
    if (rc < 0)
        return fail(result, Status::WriteFailed, "cannot write " + path_ + ": " + avError(rc));
    return true;
}

detail::JoinedSound::Write Writer::soundWriter() {
    return [this](AVPacket* packet, std::string& error) {
        Result r;
        if (copyAudio(packet, joined_->timeBase(), r)) return true;
        error = r.error;
        return false;
    };
}

bool Writer::finish(std::int64_t end, Result& result) {
    if (!encode(nullptr, result)) return false;
    if (joined_) {
        std::string error;
        const std::int64_t samples = av_rescale_q(end, encoder_->time_base, joined_->timeBase());
        if (!joined_->finish(samples, soundWriter(), error))
            return fail(result, Status::WriteFailed, error);
    }
    int rc = av_write_trailer(out_.get());
    if (rc >= 0) rc = avio_closep(&out_->pb);
    if (rc < 0)
        return fail(result, Status::WriteFailed, "cannot finish " + path_ + ": " + avError(rc));
    return true;
}

// Everything one export holds while it runs.
struct Job {
    explicit Job(const ComposeRequest& r) : request(r) {}
    const ComposeRequest& request;
    Geometry geometry;
    Input front, rear; // of the part in play
    bool hasRear = false;
    Writer writer;
    AVRational timeBase{};       // the encoder's: the first part's front's
    std::int64_t partStart = 0;  // where the part in play begins on the output's clock
    std::int64_t partEnd = 0;    // where the last picture written ends on the output's clock
    std::int64_t frameTicks = 1; // one picture period of the part in play on the output's clock
    int partDone = 0, partTotal = 0;
    av::FramePtr canvas{av_frame_alloc()}, picture{av_frame_alloc()}, decoded{av_frame_alloc()};
    av::ScalerPtr toYuv;
    // With overlay areas the pictures are composed in 4:2:0 and only the areas pass through
    // BGRA for the overlay, each by its own pair of conversions.
    bool direct = false;
    std::vector<Rect> areas;
    std::vector<std::pair<av::ScalerPtr, av::ScalerPtr>> areaScalers;
    int nextFrame = 0; // the overlay's frame of the next decoded picture
    int done = 0, total = 1;
    std::unique_ptr<RearPictures> rearPictures;
};

bool allocate(Job& job, Result& result) {
    if (!job.canvas || !job.picture || !job.decoded)
        return fail(result, Status::WriteFailed, "out of memory");
    const Geometry& g = job.geometry;
    job.canvas->format = AV_PIX_FMT_BGRA;
    job.picture->format = AV_PIX_FMT_YUV420P;
    for (AVFrame* f : {job.canvas.get(), job.picture.get()}) {
        f->width = g.width;
        f->height = g.height;
        if (av_frame_get_buffer(f, 0) < 0)
            return fail(result, Status::WriteFailed, "out of memory");
    }
    job.direct = !job.request.overlay || job.request.overlayAreas;
    if (!job.direct) {
        job.toYuv.reset(scaler(g.width, g.height, AV_PIX_FMT_BGRA, g.width, g.height,
                               AV_PIX_FMT_YUV420P, SWS_POINT));
        if (!job.toYuv) return fail(result, Status::WriteFailed, "cannot convert the pictures");
        return true;
    }
    if (!job.request.overlay) return true;
    for (int y = 0; y < g.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(job.canvas->data[0] +
                                                     std::ptrdiff_t(y) * job.canvas->linesize[0]);
        std::fill(row, row + g.width, kOpaqueBlack);
    }
    for (const Rect& a : job.request.overlayAreas(g.width, g.height)) {
        // Clipped to the picture, on even lines, 16 columns wide each: the converters' vector
        // code writes whole groups of columns, which must not reach past an area's edge.
        const int x0 = std::clamp(a.x, 0, g.width) & ~15, y0 = std::clamp(a.y, 0, g.height) & ~1;
        const int x1 = std::min(g.width, (std::clamp(a.x + a.width, 0, g.width) + 15) & ~15);
        const int y1 = std::min(g.height, (std::clamp(a.y + a.height, 0, g.height) + 1) & ~1);
        if (x1 - x0 < 2 || y1 - y0 < 2) continue;
        const Rect r{x0, y0, x1 - x0, y1 - y0};
        job.areas.push_back(r);
        job.areaScalers.emplace_back(
            sws_getContext(r.width, r.height, AV_PIX_FMT_YUV420P, r.width, r.height,
                           AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr),
            sws_getContext(r.width, r.height, AV_PIX_FMT_BGRA, r.width, r.height,
                           AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
        if (!job.areaScalers.back().first || !job.areaScalers.back().second)
            return fail(result, Status::WriteFailed, "cannot convert the pictures");
    }
    return true;
}

// The planes of a 4:2:0 picture, or of a BGRA one, at a rectangle's top left.
void planesAt(const AVFrame* f, const Rect& r, std::uint8_t* data[4], int stride[4]) {
    const bool yuv = f->format == AV_PIX_FMT_YUV420P;
    for (int i = 0; i < (yuv ? 3 : 1); ++i) {
        const int shift = i ? 1 : 0;
        data[i] = f->data[i] + std::ptrdiff_t(r.y >> shift) * f->linesize[i] +
                  (r.x >> shift) * (yuv ? 1 : 4);
        stride[i] = f->linesize[i];
    }
}

// Black in the encoder's 4:2:0 (limited range): Y 16, U and V 128.
void fillBlack(AVFrame* f) {
    for (int i = 0; i < 3; ++i) {
        const int shift = i ? 1 : 0;
        for (int y = 0; y < f->height >> shift; ++y)
            std::memset(f->data[i] + std::ptrdiff_t(y) * f->linesize[i], i ? 128 : 16,
                        std::size_t(f->width >> shift));
    }
}

// Each overlay area of a picture composed in 4:2:0 turned to BGRA on the canvas, or back.
void convertAreas(Job& job, bool toBgra) {
    for (std::size_t i = 0; i < job.areas.size(); ++i) {
        std::uint8_t *yuv[4] = {}, *bgra[4] = {};
        int yuvStride[4] = {}, bgraStride[4] = {};
        planesAt(job.picture.get(), job.areas[i], yuv, yuvStride);
        planesAt(job.canvas.get(), job.areas[i], bgra, bgraStride);
        if (toBgra)
            sws_scale(job.areaScalers[i].first.get(), yuv, yuvStride, 0, job.areas[i].height, bgra,
                      bgraStride);
        else
            sws_scale(job.areaScalers[i].second.get(), bgra, bgraStride, 0, job.areas[i].height,
                      yuv, yuvStride);
    }
}

// The overlay on the areas of a picture composed in 4:2:0: each area to BGRA, drawn on, back.
void overlayAreas(Job& job) {
    convertAreas(job, true);
    AVFrame* canvas = job.canvas.get();
    job.request.overlay(canvas->data[0], canvas->width, canvas->height, canvas->linesize[0], 0,
                        job.nextFrame);
    convertAreas(job, false);
}

// Composes, draws on and encodes one decoded front picture.
bool composeOne(Job& job, const AVFrame* f, const Progress& progress, Result& result) {
    const Geometry& g = job.geometry;
    if (av_frame_make_writable(job.picture.get()) < 0)
        return fail(result, Status::WriteFailed, "out of memory");
    AVFrame* canvas = job.direct ? job.picture.get() : job.canvas.get();
    if (job.direct) {
        fillBlack(canvas);
    } else {
        // Opaque black, so what the overlay draws half-transparent on the bands stays as drawn.
        for (int y = 0; y < g.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(canvas->data[0] +
                                                         std::ptrdiff_t(y) * canvas->linesize[0]);
            std::fill(row, row + g.width, kOpaqueBlack);
        }
    }
    const std::int64_t ts =
        f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (!drawInto(job.front, f, g.front, false, canvas))
        return fail(result, Status::WriteFailed, "cannot convert the pictures");
    if (job.hasRear) {
        const AVFrame* r = job.rearPictures->at(job.front.seconds(ts));
        if (!job.rearPictures->error().empty())
            return fail(result, Status::ReadFailed, job.rearPictures->error());
        if (r && !drawInto(job.rear, r, g.rear, job.request.mirror, canvas))
            return fail(result, Status::WriteFailed, "cannot convert the pictures");
    }
    if (job.direct && job.request.overlay) {
        overlayAreas(job);
    } else if (!job.direct) {
        job.request.overlay(canvas->data[0], g.width, g.height, canvas->linesize[0], 0,
                            job.nextFrame);
        sws_scale(job.toYuv.get(), canvas->data, canvas->linesize, 0, g.height, job.picture->data,
                  job.picture->linesize);
    }
    ++job.nextFrame;
    const AVRational tb = job.front.format->streams[job.front.video]->time_base;
    job.picture->pts = job.partStart + av_rescale_q(ts - job.front.firstTs, tb, job.timeBase);
    job.partEnd = std::max(job.partEnd, job.picture->pts + job.frameTicks);
    if (!job.writer.encode(job.picture.get(), result)) return false;
    ++job.done;
    ++job.partDone;
    if (progress && job.done % kProgressEvery == 0 && !progress(0.99 * job.done / job.total))
        return fail(result, Status::Cancelled, "cancelled");
    return true;
}

bool drain(Job& job, const Progress& progress, Result& result) {
    for (;;) {
        const int rc = avcodec_receive_frame(job.front.decoder.get(), job.decoded.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0)
            return fail(result, Status::ReadFailed,
                        "cannot decode the front pictures: " + avError(rc));
        const PictureOverlay& hook = job.request.channelPictures;
        const bool ok =
            (!hook || throughHook(job.front, job.decoded.get(), hook, 0, job.nextFrame) ||
             fail(result, Status::WriteFailed, "cannot convert the front pictures")) &&
            composeOne(job, job.decoded.get(), progress, result);
        av_frame_unref(job.decoded.get());
        if (!ok) return false;
    }
}

// Whether a front's sound can go on in the output's sound stream as it is.
bool sameSound(const AVCodecParameters* out, const AVCodecParameters* in) {
    return out && in->codec_id == out->codec_id && in->sample_rate == out->sample_rate &&
           in->ch_layout.nb_channels == out->ch_layout.nb_channels;
}

// The front's sound of the part in play: which packets are taken, and where they go.
struct SoundWindow {
    AVStream* stream = nullptr; // null: none taken
    std::int64_t first = 0;     // the part's first picture, in the stream's time
    std::int64_t end = 0;       // where its last picture ends
    std::int64_t offset = 0;    // what moves a copied packet onto the output's clock
    std::int64_t lead = 0;      // joined sound: packets this far before `first` go to its decoder
};

// Sets up the part's sound: copied when the output's is of the same kind, else left out; with
// a joined sound, decoded from a little before the first picture (the decoder needs the packet
// before it) and placed by the part's pictures.
bool openPartSound(Job& job, SoundWindow& w, Result& result) {
    AVFormatContext* in = job.front.format.get();
    AVStream* vin = in->streams[job.front.video];
    AVStream* ain = job.front.audio >= 0 ? in->streams[job.front.audio] : nullptr;
    detail::JoinedSound* joined = job.writer.joined();
    if (joined) {
        const AVRational samples = joined->timeBase();
        const std::int64_t end =
            job.partStart +
            av_rescale_q(job.front.lastTs - job.front.firstTs, vin->time_base, job.timeBase) +
            job.frameTicks;
        std::string error;
        if (!joined->startPart(ain, av_rescale_q(job.partStart, job.timeBase, samples),
                               av_rescale_q(end, job.timeBase, samples),
                               ain ? av_rescale_q(job.front.firstTs, vin->time_base, ain->time_base)
                                   : 0,
                               job.writer.soundWriter(), error))
            return fail(result, Status::WriteFailed, error);
        if (!joined->partSounds()) ain = nullptr;
    } else if (ain && !sameSound(job.writer.sound(), ain->codecpar)) {
        ain = nullptr;
    }
    w.stream = ain;
    if (!ain) return true;
    const double frameSeconds = vin->avg_frame_rate.num > 0 ? 1 / av_q2d(vin->avg_frame_rate) : 0;
    w.first = av_rescale_q(job.front.firstTs, vin->time_base, ain->time_base);
    w.offset = w.first - av_rescale_q(job.partStart, job.timeBase, ain->time_base);
    w.end =
        std::int64_t(std::ceil((double(job.front.lastTs) * av_q2d(vin->time_base) + frameSeconds) /
                                   av_q2d(ain->time_base) -
                               kSameMoment));
    w.lead = joined ? av_rescale_q(1, AVRational{1, 10}, ain->time_base) : 0;
    return true;
}

// One sound packet of the part: copied, or handed to the joined sound; `done` once past its end.
bool partSound(Job& job, const SoundWindow& w, AVPacket* packet, bool& done, Result& result) {
    if (packet->pts == AV_NOPTS_VALUE || packet->pts < w.first - w.lead) return true;
    if (packet->pts >= w.end) {
        done = true;
        return true;
    }
    if (detail::JoinedSound* joined = job.writer.joined()) {
        std::string error;
        return joined->feed(packet, job.writer.soundWriter(), error) ||
               fail(result, Status::WriteFailed, error);
    }
    packet->pts -= w.offset;
    packet->dts = packet->dts != AV_NOPTS_VALUE ? packet->dts - w.offset : packet->pts;
    return job.writer.copyAudio(packet, w.stream->time_base, result);
}

// Reads the front's stretch of the part in play: pictures composed and encoded, sound copied
// or joined, both from where the part begins on the output's clock.
bool runPart(Job& job, const Progress& progress, Result& result) {
    AVFormatContext* in = job.front.format.get();
    AVStream* vin = in->streams[job.front.video];
    const AVRational rate = vin->avg_frame_rate.num > 0 ? vin->avg_frame_rate : vin->r_frame_rate;
    job.frameTicks = rate.num > 0 && rate.den > 0
                         ? std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), job.timeBase))
                         : 1;
    SoundWindow sound;
    if (!openPartSound(job, sound, result)) return false;
    av::PacketPtr packet(av_packet_alloc());
    if (!packet) return fail(result, Status::WriteFailed, "out of memory");
    bool videoDone = false, audioDone = !sound.stream;
    while (!(videoDone && audioDone)) {
        int rc = av_read_frame(in, packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0)
            return fail(result, Status::ReadFailed, "cannot read the front: " + avError(rc));
        const std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet.get(),
                                                                          av_packet_unref);
        if (packet->stream_index == job.front.video) {
            const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (dts < job.front.firstTs) continue;
            if (dts > job.front.lastTs) {
                videoDone = true;
                continue;
            }
            rc = avcodec_send_packet(job.front.decoder.get(), packet.get());
            if (rc < 0)
                return fail(result, Status::ReadFailed,
                            "cannot decode the front pictures: " + avError(rc));
            if (!drain(job, progress, result)) return false;
        } else if (sound.stream && packet->stream_index == job.front.audio) {
            if (!partSound(job, sound, packet.get(), audioDone, result)) return false;
        }
    }
    avcodec_send_packet(job.front.decoder.get(), nullptr);
    if (!drain(job, progress, result)) return false;
    if (detail::JoinedSound* joined = job.writer.joined()) {
        std::string error;
        if (!joined->endPart(job.writer.soundWriter(), error))
            return fail(result, Status::WriteFailed, error);
    }
    if (job.partDone != job.partTotal)
        return fail(result, Status::ReadFailed,
                    "the front gave " + std::to_string(job.partDone) + " of the " +
                        std::to_string(job.partTotal) + " pictures of the export");
    return true;
}

// The size of a recording's pictures as its header gives them; false when it cannot be read.
bool pictureSize(const std::string& path, int& width, int& height) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) return false;
    const av::InputPtr format(raw);
    const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return false;
    width = raw->streams[video]->codecpar->width;
    height = raw->streams[video]->codecpar->height;
    return width > 0 && height > 0;
}

// Each part's stretches (front, then rear when it has one) beside the plan; false with the
// reason in the plan's result.
bool planParts(const ComposeRequest& request, const std::vector<TripPart>& parts, ComposePlan& plan,
               std::vector<Result>& stretches) {
    Result& result = plan.result;
    if (parts.empty()) return fail(result, Status::ReadFailed, "no recording to compose");
    int base = 0;
    for (const TripPart& part : parts) {
        Request r;
        r.start = part.start;
        r.end = part.end;
        if (r.end < 0) {
            r.end = readDuration(part.front);
            if (r.end <= 0)
                return fail(result, Status::ReadFailed, "cannot read the length of " + part.front);
        }
        r.channels.push_back({part.front, request.output});
        if (!part.rear.empty()) r.channels.push_back({part.rear, request.output + ".rear"});
        Result planned = planClip(r);
        if (planned.status != Status::Ok) {
            result = std::move(planned);
            return false;
        }
        plan.frameBases.push_back(base);
        base += planned.channels[0].lastFrame + 1;
        stretches.push_back(std::move(planned));
    }
    if (request.parts.empty()) {
        result.channels = stretches[0].channels;
    } else {
        for (const Result& s : stretches)
            result.channels.push_back(s.channels[0]);
    }
    result.status = Status::Ok;
    return true;
}

// Opens the part's front and rear at their stretches, ready for runPart; `base` is what the
// frames given to the hooks add to the part's picture indexes.
bool openPart(Job& job, const TripPart& part, const Result& stretch, int base, Result& result) {
    job.rearPictures.reset();
    job.front = Input();
    job.rear = Input();
    if (!openInput(part.front, stretch.channels[0], job.front, result)) return false;
    job.hasRear = !part.rear.empty();
    if (job.hasRear) {
        if (!openInput(part.rear, stretch.channels[1], job.rear, result)) return false;
        job.rearPictures = std::make_unique<RearPictures>(job.rear, job.request.channelPictures,
                                                          base + stretch.channels[1].firstFrame);
        if (!job.rearPictures->ok()) return fail(result, Status::WriteFailed, "out of memory");
    }
    job.partDone = 0;
    job.partTotal = stretch.channels[0].lastFrame - stretch.channels[0].firstFrame + 1;
    return true;
}

} // namespace

Geometry composeGeometry(const ComposeRequest& request, int frontWidth, int frontHeight,
                         int rearWidth, int rearHeight) {
    Geometry g;
    switch (request.size) {
    case OutputSize::P720:
        g.width = 1280, g.height = 720;
        break;
    case OutputSize::P1080:
        g.width = 1920, g.height = 1080;
        break;
    case OutputSize::Source:
        g.width = even(frontWidth), g.height = even(frontHeight);
        break;
    }
    const bool rear = rearWidth > 0 && rearHeight > 0;
    if (!rear || request.layout == Layout::Pip) {
        g.front = fit(0, 0, g.width, g.height, frontWidth, frontHeight);
        if (!rear) return g;
        const double share = std::clamp(request.pipWidth, 0.1, 0.5);
        const int margin = even(g.height * kPipMargin);
        const Rect box = fit(0, 0, even(g.width * share), g.height, rearWidth, rearHeight);
        const bool left = request.corner == Corner::TopLeft || request.corner == Corner::BottomLeft;
        const bool top = request.corner == Corner::TopLeft || request.corner == Corner::TopRight;
        g.rear = {left ? margin : g.width - margin - box.width,
                  top ? margin : g.height - margin - box.height, box.width, box.height};
    } else if (request.layout == Layout::Side) {
        const int half = even(g.width / 2.0 - 1);
        g.front = fit(0, 0, half, g.height, frontWidth, frontHeight);
        g.rear = fit(g.width - half, 0, half, g.height, rearWidth, rearHeight);
    } else {
        const int half = even(g.height / 2.0 - 1);
        g.front = fit(0, 0, g.width, half, frontWidth, frontHeight);
        g.rear = fit(0, g.height - half, g.width, half, rearWidth, rearHeight);
    }
    return g;
}

std::vector<TripPart> partsOf(const ComposeRequest& request) {
    if (!request.parts.empty()) return request.parts;
    return {TripPart{
        .front = request.front, .rear = request.rear, .start = request.start, .end = request.end}};
}

ComposePlan planCompose(const ComposeRequest& request) {
    ComposePlan plan;
    std::vector<Result> stretches;
    planParts(request, partsOf(request), plan, stretches);
    return plan;
}

int frameBaseOf(const ComposeRequest& request, const ComposePlan& plan, const std::string& front) {
    const std::vector<TripPart> parts = partsOf(request);
    for (std::size_t k = 0; k < parts.size() && k < plan.frameBases.size(); ++k)
        if (parts[k].front == front || isSameFile(parts[k].front, front)) return plan.frameBases[k];
    return -1;
}

Result composeClip(const ComposeRequest& request, const Progress& progress) {
    const std::vector<TripPart> parts = partsOf(request);
    ComposePlan plan;
    std::vector<Result> stretches;
    if (!planParts(request, parts, plan, stretches)) return plan.result;
    Result result;
    Job job(request);
    if (!openPart(job, parts[0], stretches[0], 0, result)) return result;
    // The picture's layout: the first front's size, and the first rear's of the trip.
    const AVCodecParameters* fp = job.front.format->streams[job.front.video]->codecpar;
    int rearWidth = 0, rearHeight = 0;
    for (const TripPart& part : parts) {
        if (part.rear.empty()) continue;
        if (!pictureSize(part.rear, rearWidth, rearHeight)) {
            fail(result, Status::ReadFailed, "cannot read " + part.rear);
            return result;
        }
        break;
    }
    job.geometry = composeGeometry(request, fp->width, fp->height, rearWidth, rearHeight);
    job.timeBase = job.front.format->streams[job.front.video]->time_base;
    job.nextFrame = stretches[0].channels[0].firstFrame;
    job.total = 0;
    for (const Result& s : stretches)
        job.total += s.channels[0].lastFrame - s.channels[0].firstFrame + 1;
    std::string temporary;
    if (!allocate(job, result) || !temporaryFor(request.output, temporary, result)) return result;
    bool ok = job.writer.open(request, job.geometry, job.front, temporary, result);
    for (std::size_t k = 0; ok && k < parts.size(); ++k) {
        if (k > 0) {
            ok = openPart(job, parts[k], stretches[k], plan.frameBases[k], result);
            job.nextFrame = plan.frameBases[k] + stretches[k].channels[0].firstFrame;
            job.partStart = job.partEnd;
        }
        ok = ok && runPart(job, progress, result);
    }
    ok = ok && job.writer.finish(job.partEnd, result);
    job.writer = Writer(); // closes the file before it is renamed or removed
    if (!ok) {
        ::unlink(temporary.c_str());
        return result;
    }
    if (::rename(temporary.c_str(), request.output.c_str()) != 0) {
        fail(result, Status::WriteFailed,
             "cannot move the export into place: " + std::string(std::strerror(errno)));
        ::unlink(temporary.c_str());
        return result;
    }
    if (progress) progress(1.0);
    return plan.result;
}

std::string composedFileName(const std::string& front) {
    const std::size_t slash = front.rfind('/');
    std::string name = slash == std::string::npos ? front : front.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + "-composed.mp4";
}

} // namespace kv::clip
