// Private part of the composed export: the sound of several recordings joined into one stream.
// Each recording's sound is decoded by a decoder of its own, which drops the file's start-up
// samples as the file tells it; packets copied across a join would reach the next decoder
// without them and fall silent for a frame. The joined samples are encoded again (AAC), each
// recording's from where its pictures begin to where they end, silence where one has none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

#include "ffmpeg/holders.h"

namespace kv::clip::detail {

class JoinedSound {
public:
    // Hands an encoded packet (times in timeBase()) to the writer; false stops with `error` set.
    using Write = std::function<bool(AVPacket* packet, std::string& error)>;

    JoinedSound() = default;
    ~JoinedSound();
    JoinedSound(const JoinedSound&) = delete;
    JoinedSound& operator=(const JoinedSound&) = delete;

    // The encoder for sound as `first` holds it; false with the reason.
    bool open(const AVCodecParameters* first, bool globalHeader, std::string& error);
    const AVCodecContext* encoder() const { return encoder_.get(); }
    AVRational timeBase() const { return encoder_->time_base; }

    // A part's sound from sample `from` to `to` of the output (at the encoder's rate): `in` its
    // stream (null: silence) and `first` the time in the stream of the part's first picture.
    // The stretch up to `from` that no part filled is silence.
    bool startPart(const AVStream* in, std::int64_t from, std::int64_t to, std::int64_t first,
                   const Write& write, std::string& error);
    // Whether the part's sound is taken (a stream that decodes; another rate, channel count or
    // sample format is converted to the encoder's).
    bool partSounds() const { return decoder_ != nullptr; }
    // One packet of the part's stream.
    bool feed(const AVPacket* packet, const Write& write, std::string& error);
    // The part's last samples; then, at the end, the rest encoded, up to sample `end`.
    bool endPart(const Write& write, std::string& error);
    bool finish(std::int64_t end, const Write& write, std::string& error);

private:
    bool decoded(const Write& write, std::string& error);
    // Readies the converter for frame_ as the frame itself says its rate, channels and sample
    // format are (a stream's header may say otherwise); false when it cannot be converted.
    bool fit();
    bool convert(std::string& error); // frame_ to the encoder's format, in place
    bool silence(std::int64_t samples, const Write& write, std::string& error);
    bool push(std::uint8_t* const* data, int samples, const Write& write, std::string& error);
    bool encodeFull(bool all, const Write& write, std::string& error);
    bool send(const AVFrame* frame, const Write& write, std::string& error);

    av::CodecContextPtr encoder_, decoder_;
    av::ResamplerPtr resampler_; // the part's sound to the encoder's format; none: it is that
    int fitRate_ = 0, fitFormat_ = -1, fitChannels_ = 0; // what resampler_ converts from
    AVAudioFifo* fifo_ = nullptr;
    av::FramePtr frame_{av_frame_alloc()}, chunk_{av_frame_alloc()};
    av::PacketPtr packet_{av_packet_alloc()};
    AVRational inBase_{1, 1};
    std::int64_t pushed_ = 0;  // samples of the output handed to the fifo so far
    std::int64_t encoded_ = 0; // samples sent to the encoder
    std::int64_t from_ = 0, to_ = 0, first_ = 0;
};

} // namespace kv::clip::detail
