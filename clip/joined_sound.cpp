// The joined sound of a composition of several recordings: decoded part by part into one
// queue of samples, placed by the parts' times, encoded again in whole frames.
#include "clip/joined_sound.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kv::clip::detail {

namespace {

constexpr int kDefaultRate = 48000;
constexpr std::int64_t kBitRatePerChannel = 128000;
constexpr int kDefaultFrame = 1024;

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

} // namespace

JoinedSound::~JoinedSound() {
    if (fifo_) av_audio_fifo_free(fifo_);
}

bool JoinedSound::open(const AVCodecParameters* first, bool globalHeader, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return fail(error, "FFmpeg lacks an AAC encoder");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_ || !frame_ || !chunk_ || !packet_) return fail(error, "out of memory");
    AVCodecContext* e = encoder_.get();
    e->sample_rate = first->sample_rate > 0 ? first->sample_rate : kDefaultRate;
    // The usual layout of that many channels: the encoder takes no other order.
    av_channel_layout_default(&e->ch_layout, std::max(1, first->ch_layout.nb_channels));
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // Encoded a second time, the sound gets room enough not to lose more of itself: at least
    // what the file had, and no less than a clear rate per channel.
    e->bit_rate =
        std::max<std::int64_t>(first->bit_rate, kBitRatePerChannel * e->ch_layout.nb_channels);
    e->time_base = {1, e->sample_rate};
    if (globalHeader) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(e, codec, nullptr);
    if (rc < 0) return fail(error, "cannot open the sound encoder: " + av::avError(rc));
    const int frame = e->frame_size > 0 ? e->frame_size : kDefaultFrame;
    fifo_ = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 4 * frame);
    return fifo_ || fail(error, "out of memory");
}

bool JoinedSound::startPart(const AVStream* in, std::int64_t from, std::int64_t to,
                            std::int64_t first, const Write& write, std::string& error) {
    decoder_.reset();
    from_ = from;
    to_ = to;
    first_ = first;
    if (pushed_ < from && !silence(from - pushed_, write, error)) return false;
    resampler_.reset();
    // A stream that cannot be decoded stays silent; one at another rate, channel count or sample
    // format is converted to the encoder's, frame by frame (fit).
    const AVCodec* codec = in ? avcodec_find_decoder(in->codecpar->codec_id) : nullptr;
    if (!codec) return true;
    av::CodecContextPtr d(avcodec_alloc_context3(codec));
    if (!d || avcodec_parameters_to_context(d.get(), in->codecpar) < 0) return true;
    d->pkt_timebase = in->time_base;
    if (avcodec_open2(d.get(), codec, nullptr) < 0) return true;
    inBase_ = in->time_base;
    decoder_ = std::move(d);
    return true;
}

bool JoinedSound::feed(const AVPacket* packet, const Write& write, std::string& error) {
    if (!decoder_) return true;
    // A packet the decoder refuses leaves its stretch silent, as the file has no sound there.
    if (avcodec_send_packet(decoder_.get(), packet) < 0) return true;
    return decoded(write, error);
}

bool JoinedSound::decoded(const Write& write, std::string& error) {
    const AVRational rate{1, encoder_->sample_rate};
    for (;;) {
        if (avcodec_receive_frame(decoder_.get(), frame_.get()) < 0) return true;
        const std::unique_ptr<AVFrame, decltype(&av_frame_unref)> unref(frame_.get(),
                                                                        av_frame_unref);
        const std::int64_t ts = frame_->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? frame_->best_effort_timestamp
                                    : frame_->pts;
        if (ts == AV_NOPTS_VALUE || frame_->nb_samples <= 0) continue;
        // Converted, the frame holds the samples at the encoder's rate from the same moment; one
        // that cannot be is left out, as silence.
        if (!fit()) continue;
        if (resampler_ && !convert(error)) return false;
        if (frame_->nb_samples <= 0) continue;
        // Where the frame's first sample goes in the output; what lies before the part's start
        // or after its end is left out, a hole in the file's sound stays a hole of silence.
        const std::int64_t at = from_ + av_rescale_q(ts - first_, inBase_, rate);
        if (at >= to_) continue;
        if (at > pushed_ && !silence(at - pushed_, write, error)) return false;
        const std::int64_t skip = std::max<std::int64_t>(0, pushed_ - at);
        const std::int64_t count = std::min<std::int64_t>(frame_->nb_samples - skip, to_ - pushed_);
        if (count <= 0) continue;
        std::uint8_t* data[AV_NUM_DATA_POINTERS] = {};
        const int channels = std::min(encoder_->ch_layout.nb_channels, AV_NUM_DATA_POINTERS);
        for (int c = 0; c < channels; ++c)
            data[c] = frame_->extended_data[c] + skip * std::int64_t(sizeof(float));
        if (!push(data, int(count), write, error)) return false;
    }
}

bool JoinedSound::fit() {
    AVCodecContext* e = encoder_.get();
    AVFrame* f = frame_.get();
    if (f->sample_rate == e->sample_rate && f->format == e->sample_fmt &&
        f->ch_layout.nb_channels == e->ch_layout.nb_channels) {
        resampler_.reset();
        return true;
    }
    if (resampler_ && f->sample_rate == fitRate_ && f->format == fitFormat_ &&
        f->ch_layout.nb_channels == fitChannels_)
        return true;
    resampler_.reset();
    if (f->sample_rate <= 0 || f->format < 0 || f->ch_layout.nb_channels <= 0) return false;
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &e->ch_layout, e->sample_fmt, e->sample_rate, &f->ch_layout,
                            AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
        swr_init(made) < 0) {
        swr_free(&made);
        return false;
    }
    resampler_.reset(made);
    fitRate_ = f->sample_rate;
    fitFormat_ = f->format;
    fitChannels_ = f->ch_layout.nb_channels;
    return true;
}

bool JoinedSound::convert(std::string& error) {
    const AVCodecContext* e = encoder_.get();
    av::FramePtr out(av_frame_alloc());
    if (!out) return fail(error, "out of memory");
    out->format = e->sample_fmt;
    out->sample_rate = e->sample_rate;
    if (av_channel_layout_copy(&out->ch_layout, &e->ch_layout) < 0)
        return fail(error, "out of memory");
    out->pts = frame_->pts;
    out->best_effort_timestamp = frame_->best_effort_timestamp;
    // What a frame leaves in the converter comes out with the next one.
    if (swr_convert_frame(resampler_.get(), out.get(), frame_.get()) < 0) {
        out->nb_samples = 0; // a frame that cannot be converted is left out, as silence
    }
    av_frame_unref(frame_.get());
    av_frame_move_ref(frame_.get(), out.get());
    return true;
}

bool JoinedSound::silence(std::int64_t samples, const Write& write, std::string& error) {
    const AVCodecContext* e = encoder_.get();
    const int frame = e->frame_size > 0 ? e->frame_size : kDefaultFrame;
    std::uint8_t** quiet = nullptr;
    if (av_samples_alloc_array_and_samples(&quiet, nullptr, e->ch_layout.nb_channels, frame,
                                           e->sample_fmt, 0) < 0)
        return fail(error, "out of memory");
    const std::unique_ptr<std::uint8_t*, void (*)(std::uint8_t**)> hold(quiet,
                                                                        [](std::uint8_t** p) {
                                                                            av_freep(&p[0]);
                                                                            av_freep(&p);
                                                                        });
    av_samples_set_silence(quiet, 0, frame, e->ch_layout.nb_channels, e->sample_fmt);
    while (samples > 0) {
        const int n = int(std::min<std::int64_t>(samples, frame));
        if (!push(quiet, n, write, error)) return false;
        samples -= n;
    }
    return true;
}

bool JoinedSound::push(std::uint8_t* const* data, int samples, const Write& write,
                       std::string& error) {
    // The queue only reads the planes; its interface takes them as writable.
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(const_cast<std::uint8_t**>(data)),
                            samples) < samples)
        return fail(error, "out of memory");
    pushed_ += samples;
    return encodeFull(false, write, error);
}

// Encodes the queued samples in whole frames; with `all` the last, shorter one too, filled up
// with silence.
bool JoinedSound::encodeFull(bool all, const Write& write, std::string& error) {
    const AVCodecContext* e = encoder_.get();
    const int frame = e->frame_size > 0 ? e->frame_size : kDefaultFrame;
    while (av_audio_fifo_size(fifo_) >= frame || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(frame, av_audio_fifo_size(fifo_));
        av_frame_unref(chunk_.get());
        chunk_->nb_samples = frame;
        chunk_->format = e->sample_fmt;
        chunk_->sample_rate = e->sample_rate;
        if (av_channel_layout_copy(&chunk_->ch_layout, &e->ch_layout) < 0 ||
            av_frame_get_buffer(chunk_.get(), 0) < 0)
            return fail(error, "out of memory");
        if (n < frame)
            av_samples_set_silence(chunk_->extended_data, n, frame - n, e->ch_layout.nb_channels,
                                   e->sample_fmt);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->extended_data), n);
        chunk_->pts = encoded_;
        encoded_ += frame;
        if (!send(chunk_.get(), write, error)) return false;
    }
    return true;
}

bool JoinedSound::send(const AVFrame* frame, const Write& write, std::string& error) {
    int rc = avcodec_send_frame(encoder_.get(), frame);
    if (rc < 0) return fail(error, "cannot encode the sound: " + av::avError(rc));
    for (;;) {
        rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return fail(error, "cannot encode the sound: " + av::avError(rc));
        const bool ok = write(packet_.get(), error);
        av_packet_unref(packet_.get());
        if (!ok) return false;
    }
}

bool JoinedSound::endPart(const Write& write, std::string& error) {
    if (!decoder_) return true;
    avcodec_send_packet(decoder_.get(), nullptr);
    const bool ok = decoded(write, error);
    decoder_.reset();
    return ok;
}

bool JoinedSound::finish(std::int64_t end, const Write& write, std::string& error) {
    if (!endPart(write, error)) return false;
    if (pushed_ < end && !silence(end - pushed_, write, error)) return false;
    return encodeFull(true, write, error) && send(nullptr, write, error);
}

} // namespace kv::clip::detail
