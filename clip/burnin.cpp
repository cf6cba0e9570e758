// Burned-in clips: decode, convert to BGRA for the overlay, convert back and encode with
// libx264, one picture at a time.
#include "clip/burnin.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "ffmpeg/holders.h"

namespace kv::clip::detail {

namespace {

using av::avError;

// Gives false back so that a caller can report and leave in one return statement. It writes
// through error unchecked, so the pointer must not be null.
bool failWith(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

} // namespace

struct BurnIn::State {
    av::CodecContextPtr decoder, encoder;
    av::FramePtr decoded, bgra, picture;
    av::PacketPtr packet;
    av::ScalerPtr toBgra, fromBgra;
    // Not owned: the stream belongs to its format context, which has to outlive the encoding
    // calls.
    AVStream* out = nullptr;
    // No decoded frame has format -1, so the first one makes receive() build toBgra.
    int sourceFormat = -1; // the pixel format and size the conversion to BGRA was made for
    int sourceWidth = 0, sourceHeight = 0;
};

BurnIn::BurnIn(PictureOverlay overlay, int channel, int firstFrame)
    : s_(std::make_unique<State>()), overlay_(std::move(overlay)), channel_(channel),
      nextFrame_(firstFrame) {}

// Defined here, where State is complete; the unique_ptr in the header could not delete it.
BurnIn::~BurnIn() = default;

// Has to succeed before send() or nextSource(), which use the decoder, encoder and frames made
// here without checking them.
bool BurnIn::open(const AVStream* in, AVStream* out, int globalHeader, std::string* error) {
    const AVCodecParameters* par = in->codecpar;
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) return failWith(error, "FFmpeg lacks the libx264 encoder");
    s_->encoder.reset(avcodec_alloc_context3(encoder));
    s_->decoded.reset(av_frame_alloc());
    s_->bgra.reset(av_frame_alloc());
    s_->picture.reset(av_frame_alloc());
    s_->packet.reset(av_packet_alloc());
    if (!s_->encoder || !s_->decoded || !s_->bgra || !s_->picture || !s_->packet)
        return failWith(error, "out of memory");
    if (!openDecoder(in, in->time_base, error)) return false;

    AVCodecContext* e = s_->encoder.get();
    e->width = par->width;
    e->height = par->height;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    // Decoder and encoder share one time base, so receive() can hand timestamps over without
    // rescaling them.
    e->time_base = in->time_base;
    const AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
    e->framerate = rate;
    // About one key frame a second: 30000/1001 gives 29, and a rate of 1/2 gives 0, raised to 1.
    // An unknown rate gives 30.
    e->gop_size = rate.num > 0 && rate.den > 0 ? std::max(1, rate.num / rate.den) : 30;
    e->max_b_frames = 0; // no composition offsets: the camera's readers know no "ctts"
    e->bit_rate = par->bit_rate > 0 ? par->bit_rate : 0;
    // Must be set before the encoder is opened: it then puts its parameter sets in the extradata,
    // which is copied to the stream below, instead of in front of key frames.
    if (globalHeader) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(e->priv_data, "preset", "veryfast", 0);
    // With no bit rate to match, the encoder aims at constant quality instead.
    if (e->bit_rate == 0) av_opt_set(e->priv_data, "crf", "20", 0);
    int rc = avcodec_open2(e, encoder, nullptr);
    if (rc < 0) return failWith(error, "cannot open the libx264 encoder: " + avError(rc));
    rc = avcodec_parameters_from_context(out->codecpar, e);
    if (rc < 0) return failWith(error, "out of memory");
    // Zero lets the container's writer choose the tag that fits it.
    out->codecpar->codec_tag = 0;
    // Only a wish: writing the header may change it, which is why encode() rescales to the
    // stream's own value.
    out->time_base = e->time_base;
    s_->out = out;

    // av_frame_get_buffer() sizes the buffers from format, width and height, so these come first.
    // Both frames are reused for every picture.
    s_->bgra->format = AV_PIX_FMT_BGRA;
    s_->bgra->width = e->width;
    s_->bgra->height = e->height;
    s_->picture->format = AV_PIX_FMT_YUV420P;
    s_->picture->width = e->width;
    s_->picture->height = e->height;
    if (av_frame_get_buffer(s_->bgra.get(), 0) < 0 || av_frame_get_buffer(s_->picture.get(), 0) < 0)
        return failWith(error, "out of memory");
    // Both ends have the encoder's size, so this converter serves the whole clip; toBgra waits
    // until a decoded frame shows its format.
    s_->fromBgra.reset(sws_getContext(e->width, e->height, AV_PIX_FMT_BGRA, e->width, e->height,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!s_->fromBgra) return failWith(error, "cannot convert the pictures");
    return true;
}

bool BurnIn::openDecoder(const AVStream* in, AVRational packetTimeBase, std::string* error) {
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder) return failWith(error, "no decoder for the source's pictures");
    // Drops any earlier decoder together with the pictures still in it, so nextSource() drains
    // that one first.
    s_->decoder.reset(avcodec_alloc_context3(decoder));
    if (!s_->decoder) return failWith(error, "out of memory");
    int rc = avcodec_parameters_to_context(s_->decoder.get(), in->codecpar);
    if (rc >= 0) {
        s_->decoder->pkt_timebase = packetTimeBase;
        rc = avcodec_open2(s_->decoder.get(), decoder, nullptr);
    }
    if (rc < 0) return failWith(error, "cannot decode the source's pictures: " + avError(rc));
    return true;
}

// Only the decoder is drained and replaced. The encoder is not flushed and nextFrame_ counts on,
// so the joined sources become one continuous stream.
bool BurnIn::nextSource(const AVStream* in, AVFormatContext* writer, std::string* error) {
    const int rc = avcodec_send_packet(s_->decoder.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF)
        return failWith(error, "cannot decode the source's pictures: " + avError(rc));
    return receive(writer, error) && openDecoder(in, s_->encoder->time_base, error);
}

bool BurnIn::send(const AVPacket* packet, AVFormatContext* writer, std::string* error) {
    // receive() empties the decoder after each packet, so it has room for the next one.
    // AVERROR_EOF means it is already draining.
    const int rc = avcodec_send_packet(s_->decoder.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF)
        return failWith(error, "cannot decode the source's pictures: " + avError(rc));
    if (!receive(writer, error)) return false;
    // The null packet also flushes the encoder, after the decoder's last pictures have gone in. It
    // can be sent once only: a flushed encoder refuses further input.
    return packet || encode(nullptr, writer, error);
}

bool BurnIn::receive(AVFormatContext* writer, std::string* error) {
    AVCodecContext* d = s_->decoder.get();
    for (;;) {
        int rc;
        rc = avcodec_receive_frame(d, s_->decoded.get());
        // Both are normal ends: the decoder wants another packet, or it is fully drained.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return failWith(error, "cannot decode the source's pictures: " + avError(rc));
        AVFrame* f = s_->decoded.get();
        const int w = s_->bgra->width, h = s_->bgra->height;
        if (f->format != s_->sourceFormat || f->width != s_->sourceWidth ||
            f->height != s_->sourceHeight) {
            s_->toBgra.reset(sws_getContext(f->width, f->height, AVPixelFormat(f->format), w, h,
                                            AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                            nullptr));
            s_->sourceFormat = f->format;
            s_->sourceWidth = f->width;
            s_->sourceHeight = f->height;
            if (!s_->toBgra) return failWith(error, "cannot convert the pictures");
        }
        // The encoder may still hold a reference to the previous picture's buffer. This moves to a
        // new buffer in that case, so that drawing does not alter a picture waiting to be encoded.
        if (av_frame_make_writable(s_->bgra.get()) < 0 ||
            av_frame_make_writable(s_->picture.get()) < 0)
            return failWith(error, "out of memory");
        sws_scale(s_->toBgra.get(), f->data, f->linesize, 0, f->height, s_->bgra->data,
                  s_->bgra->linesize);
        if (overlay_)
            overlay_(s_->bgra->data[0], w, h, s_->bgra->linesize[0], channel_, nextFrame_);
        // Counts each decoded picture, with or without an overlay, to keep the index in step with
        // the source.
        ++nextFrame_;
        sws_scale(s_->fromBgra.get(), s_->bgra->data, s_->bgra->linesize, 0, h, s_->picture->data,
                  s_->picture->linesize);
        s_->picture->pts =
            f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        // Clears the frame's fields as well, so it has to follow the reading of its timestamps.
        av_frame_unref(f);
        if (!encode(s_->picture.get(), writer, error)) return false;
    }
}

// One picture may yield no packet yet or several, so the loop takes whatever is ready. A null
// picture starts the flush and brings out the rest.
bool BurnIn::encode(const AVFrame* picture, AVFormatContext* writer, std::string* error) {
    AVCodecContext* e = s_->encoder.get();
    int rc = avcodec_send_frame(e, picture);
    if (rc < 0) return failWith(error, "cannot encode the pictures: " + avError(rc));
    for (;;) {
        AVPacket* p = s_->packet.get();
        rc = avcodec_receive_packet(e, p);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return failWith(error, "cannot encode the pictures: " + avError(rc));
        // Each picture lasts one frame period; without it the writer gives the last none, and
        // readers leave it out.
        if (p->duration <= 0 && e->framerate.num > 0)
            p->duration = av_rescale_q(1, av_inv_q(e->framerate), e->time_base);
        // Scales times and duration alike: a duration of 3000 in 1/90000 becomes 1000 in a stream
        // of 1/30000.
        av_packet_rescale_ts(p, e->time_base, s_->out->time_base);
        p->stream_index = s_->out->index;
        // Takes over the packet's data and leaves the packet blank, so the next round can reuse it
        // without an unref.
        rc = av_interleaved_write_frame(writer, p);
        if (rc < 0) return failWith(error, "cannot write the clip: " + avError(rc));
    }
}

} // namespace kv::clip::detail
