// Video decoding into the picture queue, audio decoding and the sound callback.
#include "player/player.h"
#include "player/renderer.h"
#include "player/videostate.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kv::player {

static void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------------------------------------
// Video

// Result of one decoding step of the video thread.
enum class Decoded { Stop, Nothing, Flushed, Picture };

static Decoded getVideoFrame(VideoState* is, AVFrame* frame, AVPacket* pkt, std::int64_t* timestamp,
                             bool* emptyPacket) {
    AVCodecContext* ctx = is->videoCodec.get();
    if (!is->videoPktPending) {
        if (packetQueueGet(&is->videoq, pkt) < 0) return Decoded::Stop;
        if (isFlushPacket(pkt)) {
            pkt->data = nullptr;
            avcodec_flush_buffers(ctx);
            is->videoDrained = 0;
            PictureQueue& pq = is->pictq;
            std::unique_lock guard(pq.mutex);
            for (PictureSlot& slot : pq.pictures)
                slot.skip = 1;
            pq.cond.wait(guard, [&] { return pq.count == 0 || is->videoq.abort; });
            is->videoClockSet = 0;
            is->videoCurrentPos = -1;
            is->frameLastPts = double(AV_NOPTS_VALUE);
            is->frameLastDuration = 0;
            is->frameTimer = wallClock();
            is->videoFlushes += 1;
            return Decoded::Flushed;
        }
        is->videoPktPending = true;
    }
    *emptyPacket = pkt->size == 0; // end of file: drain the decoder
    if (*emptyPacket && is->videoDrained) {
        is->videoPktPending = false;
        return Decoded::Nothing;
    }
    const int sent = avcodec_send_packet(ctx, *emptyPacket ? nullptr : pkt);
    if (sent != AVERROR(EAGAIN)) is->videoPktPending = false; // taken, or refused for good
    const int ret = avcodec_receive_frame(ctx, frame);
    if (ret == 0) {
        *timestamp =
            frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
        return Decoded::Picture;
    }
    if (ret == AVERROR_EOF) is->videoDrained = 1;
    return Decoded::Nothing;
}

// Queues a decoded picture (frame != nullptr; its reference moves into the queue) or only
// advances the video clock (nullptr). The picture is converted here, on the decoding thread,
// for each renderer that will show it; first marks it to be shown even while the pictures are
// held. seekNumber is the number of the last seek whose marker V took: a picture waiting for a
// slot (all held by a pause) is dropped once a newer seek was performed, so that V takes that
// seek's marker. -1 on abort, 1 when a picture was queued, 0 otherwise.
static int queuePicture(VideoState* is, AVFrame* frame, double pts, std::int64_t pos, bool first,
                        std::int64_t seekNumber) {
    // A picture with its own timestamp (0 included: decoders that deliver late would otherwise
    // move the first picture) sets the clock; one without takes the clock.
    if (pts != 0 || (frame && frame->best_effort_timestamp != AV_NOPTS_VALUE))
        is->videoClock = pts;
    else
        pts = is->videoClock;
    const double frameDelay = is->frameDelay * (1 + 0.5 * (frame ? frame->repeat_pict : 0));
    is->videoClock += frameDelay;
    is->videoClockShared = is->videoClock;

    PictureQueue& pq = is->pictq;
    std::unique_lock guard(pq.mutex);
    pq.cond.wait(guard, [&] {
        return pq.count < kPictureSlots || is->videoq.abort || is->seeksPerformed != seekNumber;
    });
    if (is->videoq.abort) return -1;
    guard.unlock();
    if (!frame || is->seeksPerformed != seekNumber) return 0;

    // The write slot is the video thread's until it is counted in.
    PictureSlot& slot = pq.pictures[pq.writeIndex];
    slot.frame = FrameRef(av_frame_alloc());
    if (!slot.frame) return 0;
    av_frame_move_ref(slot.frame.get(), frame);
    slot.primary.image = QImage();
    slot.secondary.image = QImage();
    const int channel = is->channel;
    if (renderAllowed(channel)) {
        const HeldRenderers renderers = heldRenderers(channel);
        if (renderers.primary && is->displayOn)
            renderers.primary->PrepareFrame(slot.frame.get(), &slot.primary);
        if (renderers.secondary && is->secondaryDisplayOn)
            renderers.secondary->PrepareFrame(slot.frame.get(), &slot.secondary);
    }
    slot.duration = frameDelay;
    slot.pts = pts;
    slot.pos = pos;
    slot.skip = 0;
    slot.first = first ? 1 : 0;
    pq.writeIndex = (pq.writeIndex + 1) % kPictureSlots;
    guard.lock();
    pq.count += 1;
    guard.unlock();
    // Only a refresh thread waiting for a picture is woken: it tests refreshOnPicture with the
    // count under the same mutex before it waits, so none is missed, and one waiting for its
    // time is not woken for nothing.
    if (is->refreshOnPicture) is->refreshCond.notify_all();
    return 1;
}

namespace {
// Where the pictures of a seek land (V's own copy of what the seek's flush marker said): the
// pictures before the target are passed over, the first at or after it is queued and shown,
// paused or not. The last one passed over is kept for a seek beyond the last picture.
struct Landing {
    bool active = false;
    std::int64_t targetUs = 0; // on the player's time line
    std::int64_t number = 0;   // the seek's number (VideoState::seeksPerformed); kept once landed
};
} // namespace

void videoDecodeThread(VideoState* is) {
    const FramePtr framePtr(av_frame_alloc());
    const FramePtr lastPassedPtr(av_frame_alloc()); // the last picture a seek passed over
    const PacketPtr pktPtr(av_packet_alloc());
    if (!framePtr || !lastPassedPtr || !pktPtr) return;
    AVFrame* frame = framePtr.get();
    AVFrame* lastPassed = lastPassedPtr.get();
    AVPacket* pkt = pktPtr.get();
    const AVRational tb = is->videoTimeBase;
    Landing landing;
    // No picture queued since the start or the last flush: the next one is shown even while
    // paused (a pause before the first picture would leave the window black).
    bool firstPending = true;
    for (;;) {
        // Paused, the decoder rests, but not before the picture of the start or of a seek.
        while (is->paused && !is->videoq.abort) {
            if (landing.active || firstPending || seekLanding(is)) break;
            is->decoderIdle = 1;
            sleepMs(10);
        }
        is->decoderIdle = 0;
        std::int64_t timestamp = 0;
        bool emptyPacket = false;
        Decoded got = getVideoFrame(is, frame, pkt, &timestamp, &emptyPacket);
        if (got == Decoded::Stop) break;
        if (got == Decoded::Flushed) {
            av_frame_unref(lastPassed);
            firstPending = true;
            if (pkt->pts != AV_NOPTS_VALUE)
                landing = {.active = true, .targetUs = pkt->pts, .number = pkt->pos};
        }
        if (landing.active) {
            // Compared in the stream's time units: a target that rounding to microseconds put
            // just past a picture's time still lands on that picture.
            const bool before =
                got == Decoded::Picture &&
                timestamp < av_rescale_q_rnd(landing.targetUs, AV_TIME_BASE_Q, tb, AV_ROUND_DOWN);
            if (got == Decoded::Nothing && emptyPacket && is->videoDrained && lastPassed->buf[0]) {
                // The seek went past the last picture of the data (a recording cut short): that
                // picture is the one to show.
                av_frame_move_ref(frame, lastPassed);
                timestamp = frame->best_effort_timestamp == AV_NOPTS_VALUE
                                ? 0
                                : frame->best_effort_timestamp;
                got = Decoded::Picture;
            } else if (got != Decoded::Picture || before) {
                if (before) {
                    av_frame_unref(lastPassed);
                    av_frame_move_ref(lastPassed, frame);
                }
                if (!is->videoPktPending) av_packet_unref(pkt);
                av_frame_unref(frame);
                continue;
            }
        }
        if (!is->videoPktPending) av_packet_unref(pkt);

        // Repeated end-of-file packets after the last picture are no frames: the clock stays.
        int queued = 0;
        if (!(got == Decoded::Nothing && emptyPacket && is->videoDrained)) {
            const double pts = got == Decoded::Picture ? double(timestamp) * av_q2d(tb) : 0.0;
            queued = queuePicture(is, got == Decoded::Picture ? frame : nullptr, pts,
                                  got == Decoded::Picture ? frame->pkt_pos : -1,
                                  firstPending && got == Decoded::Picture, landing.number);
            if (queued < 0) break;
        }
        if (queued == 1) {
            firstPending = false;
            if (landing.active) {
                landing.active = false;
                is->seekLanded = landing.number;
            }
        }
        // A step ends once a picture is on its way to the screen.
        if (is->step && queued == 1) {
            is->step = 0;
            togglePause(is);
        }
        av_frame_unref(frame);
    }
}

// ---------------------------------------------------------------------------------------------
// Audio

namespace {

// A gap between sound and picture beyond which the sound is realigned at once (dropping or
// waiting) instead of being pulled back by at most 10 % of each frame.
constexpr double kAudioResyncGap = 0.5; // seconds

} // namespace

// How far the frame starting at the audio clock is ahead of the picture it will be heard with
// (negative: behind): the picture then is the one of now plus what is already in the output
// before it.
static double soundAhead(VideoState* is) {
    return is->audioClock - (getMasterClock(is) + is->audioOutputAhead);
}

// Samples wanted from a frame of nbSamples at `rate` so that the audio clock follows the video
// clock. The gap is averaged and compared in time, not in frames or samples, which last 128 ms
// at 8 kHz but 21 ms at 48 kHz.
static int synchronizeAudio(VideoState* is, int nbSamples, int rate) {
    int wanted = nbSamples;
    if (!is->videoOpen || rate <= 0) return wanted;
    const double diff = soundAhead(is);
    if (std::fabs(diff) < 10.0) {
        const double seconds = double(nbSamples) / rate;
        const double coef = std::exp(std::log(0.01) * seconds / kAudioDiffAverageSeconds);
        is->audioDiffCum = diff + coef * is->audioDiffCum;
        if (is->audioDiffSeconds < kAudioDiffAverageSeconds) {
            is->audioDiffSeconds += seconds;
        } else {
            const double avg = is->audioDiffCum * (1.0 - coef);
            if (std::fabs(avg) >= kAudioSyncThreshold) {
                wanted = nbSamples + int(diff * rate);
                const int minSamples = nbSamples * (100 - 10) / 100;
                const int maxSamples = nbSamples * (100 + 10) / 100;
                wanted = std::clamp(wanted, minSamples, maxSamples);
            }
        }
    } else {
        is->audioDiffSeconds = 0;
        is->audioDiffCum = 0;
    }
    return wanted;
}

// Takes the next packet of the audio queue as the one to decode, handling the flush marker
// and setting the audio clock from its timestamp. 1 taken, 0 nothing queued, -1 ended.
static int takeAudioPacket(VideoState* is) {
    for (;;) {
        const int got = packetQueueGet(&is->audioq, is->audioPkt.get());
        if (got <= 0) return got;
        if (isFlushPacket(is->audioPkt.get())) {
            is->audioPkt->data = nullptr;
            avcodec_flush_buffers(is->audioCodec.get());
            is->audioDrained = false;
            is->audioFrameReady = false;
            is->audioResync = true;
            is->audioFlushes += 1;
            continue;
        }
        if (is->audioPkt->pts != AV_NOPTS_VALUE)
            is->audioClock = av_q2d(is->audioTimeBase) * double(is->audioPkt->pts);
        is->audioPktPending = true;
        return 1;
    }
}

// What to do with a decoded frame that starts at the audio clock and lasts length seconds.
enum class Fit { Play, Drop, Wait };

// Normally a frame plays and the compensation keeps the sound with the picture. After the
// start, a flush or a return to 1x, and whenever the gap grew beyond kAudioResyncGap, the
// sound first drops what the picture has passed or waits (silence) for the picture to reach
// it, then plays on from the picture's time.
static Fit fitToPicture(VideoState* is, double length) {
    if (!is->videoOpen) return Fit::Play;
    if (!is->videoClockSet || is->videoFlushes < is->audioFlushes) return Fit::Wait;
    const double diff = soundAhead(is);
    if (!is->audioResync) {
        if (std::fabs(diff) < kAudioResyncGap) return Fit::Play;
        is->audioResync = true;
    }
    if (diff + length / 2 < 0) return Fit::Drop;
    if (diff - length / 2 > 0) return Fit::Wait;
    // Within half a frame (64 ms of AAC at 8 kHz): the rest is cut from the frame's start or
    // played as silence before it, so the sound starts exactly with the picture.
    is->audioAlign = diff;
    is->audioResync = false;
    is->audioDiffSeconds = 0;
    is->audioDiffCum = 0;
    return Fit::Play;
}

// Converts the ready frame into the target format; its size in bytes, or -1 when it had to be
// given up.
static int convertAudioFrame(VideoState* is) {
    AVFrame* f = is->audioFrame.get();
    const auto format = AVSampleFormat(f->format);
    const int channels = f->ch_layout.nb_channels;
    const int dataSize = av_samples_get_buffer_size(nullptr, channels, f->nb_samples, format, 1);
    AVChannelLayout decLayout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && channels > 0)
        av_channel_layout_copy(&decLayout, &f->ch_layout);
    else
        av_channel_layout_default(&decLayout, channels);
    const int wanted = synchronizeAudio(is, f->nb_samples, f->sample_rate);

    if (format != is->audioSrcFmt ||
        av_channel_layout_compare(&decLayout, &is->audioSrcLayout) != 0 ||
        f->sample_rate != is->audioSrcFreq || (wanted != f->nb_samples && !is->swr)) {
        SwrContext* made = nullptr;
        const int ok =
            swr_alloc_set_opts2(&made, &is->audioTgtLayout, is->audioTgtFmt, is->audioTgtFreq,
                                &decLayout, format, f->sample_rate, 0, nullptr);
        is->swr.reset(made);
        if (ok < 0 || !is->swr || swr_init(is->swr.get()) < 0) {
            std::fprintf(stderr,
                         "Cannot create sample rate converter for conversion of %d Hz %s "
                         "%d channels to %d "
                         "Hz %s %d channels!\n",
                         f->sample_rate, av_get_sample_fmt_name(format), channels, is->audioTgtFreq,
                         av_get_sample_fmt_name(is->audioTgtFmt), is->audioTgtLayout.nb_channels);
            is->swr.reset();
            av_channel_layout_uninit(&decLayout);
            return -1;
        }
        is->audioSrcFmt = format;
        av_channel_layout_uninit(&is->audioSrcLayout);
        av_channel_layout_copy(&is->audioSrcLayout, &decLayout);
        is->audioSrcFreq = f->sample_rate;
    }
    av_channel_layout_uninit(&decLayout);

    int size = 0;
    const int tgtChannels = is->audioTgtLayout.nb_channels;
    const int tgtBytes = av_get_bytes_per_sample(is->audioTgtFmt);
    if (is->swr) {
        const int outCount = kAudioBufferBytes / tgtChannels / tgtBytes;
        if (wanted != f->nb_samples &&
            swr_set_compensation(is->swr.get(),
                                 (wanted - f->nb_samples) * is->audioTgtFreq / f->sample_rate,
                                 wanted * is->audioTgtFreq / f->sample_rate) < 0) {
            std::fprintf(stderr, "swr_set_compensation() failed\n");
            return -1;
        }
        std::uint8_t* out = is->audioBuf2.data();
        const int converted =
            swr_convert(is->swr.get(), &out, outCount,
                        const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        if (converted < 0) {
            std::fprintf(stderr, "audio_resample() failed\n");
            return -1;
        }
        if (converted == outCount) {
            std::fprintf(stderr, "warning: audio buffer is probably too small\n");
            if (swr_init(is->swr.get()) < 0) is->swr.reset();
        }
        is->audioBuf = is->audioBuf2.data();
        size = converted * tgtChannels * tgtBytes;
    } else {
        is->audioBuf = f->data[0];
        size = dataSize;
    }
    return size;
}

// Applies a pending alignment to the converted frame of `size` bytes in is->audioBuf: silence
// before it (sound ahead of the picture) or its first samples dropped (behind). The new size.
static int alignAudioFrame(VideoState* is, int size) {
    const int frameBytes =
        is->audioTgtLayout.nb_channels * av_get_bytes_per_sample(is->audioTgtFmt);
    const double align = is->audioAlign;
    is->audioAlign = 0;
    int bytes = int(std::lround(std::fabs(align) * is->audioTgtFreq)) * frameBytes;
    if (align < 0) {
        bytes = std::min(bytes, size);
        is->audioBuf += bytes;
        return size - bytes;
    }
    std::uint8_t* out = is->audioBuf2.data();
    bytes = std::min(bytes, (int(is->audioBuf2.size()) - size) / frameBytes * frameBytes);
    if (bytes <= 0) return size;
    std::memmove(out + bytes, is->audioBuf, std::size_t(size));
    std::memset(out, 0, std::size_t(bytes));
    is->audioBuf = out;
    return size + bytes;
}

// Decodes until one frame is ready in the target format; its size in bytes, or < 0 when
// nothing is to be played now.
static int audioDecodeFrame(VideoState* is) {
    AVCodecContext* ctx = is->audioCodec.get();
    for (;;) {
        if (!is->audioFrame) is->audioFrame.reset(av_frame_alloc());
        if (!is->audioFrame) return AVERROR(ENOMEM);
        if (is->paused || is->audioq.abort) return -1;
        if (!is->audioFrameReady) {
            if (is->audioPktPending) {
                const bool empty = is->audioPkt->size == 0;
                const int sent =
                    (empty && is->audioDrained)
                        ? AVERROR_EOF
                        : avcodec_send_packet(ctx, empty ? nullptr : is->audioPkt.get());
                if (sent != AVERROR(EAGAIN)) {
                    is->audioPktPending = false;
                    av_packet_unref(is->audioPkt.get());
                }
            }
            const int ret =
                is->audioDrained ? AVERROR_EOF : avcodec_receive_frame(ctx, is->audioFrame.get());
            if (ret == AVERROR_EOF) is->audioDrained = true;
            if (ret != 0) {
                if (is->audioPktPending) continue;
                if (takeAudioPacket(is) <= 0) return -1;
                continue;
            }
            is->audioFrameReady = true;
        }
        AVFrame* f = is->audioFrame.get();
        const double length = f->sample_rate > 0 ? double(f->nb_samples) / f->sample_rate : 0;
        const Fit fit = fitToPicture(is, length);
        if (fit == Fit::Wait) return -1; // the frame stays ready for a later callback
        is->audioFrameReady = false;
        int size = fit == Fit::Play ? convertAudioFrame(is) : -1;
        if (size > 0 && is->audioAlign != 0) size = alignAudioFrame(is, size);
        const int channels = f->ch_layout.nb_channels;
        const int bytes = av_get_bytes_per_sample(AVSampleFormat(f->format));
        if (channels > 0 && f->sample_rate > 0 && bytes > 0)
            is->audioClock = is->audioClock + length;
        av_frame_unref(f);
        if (size >= 0) return size;
    }
}

// At other speeds the sound is silent: drop the queued sound the pictures have passed, so that
// returning to 1x plays the sound of the picture on screen.
static void dropPassedSound(VideoState* is) {
    if (!is->videoClockSet || !is->videoOpen) return;
    const double now = getMasterClock(is);
    const double timeBase = av_q2d(is->audioTimeBase);
    bool dropped = false;
    for (;;) {
        if (!is->audioPktPending && takeAudioPacket(is) <= 0) break;
        const AVPacket* pkt = is->audioPkt.get();
        if (pkt->size == 0 || pkt->pts == AV_NOPTS_VALUE ||
            double(pkt->pts + pkt->duration) * timeBase >= now)
            break;
        av_packet_unref(is->audioPkt.get());
        is->audioPktPending = false;
        dropped = true;
    }
    if (dropped) {
        avcodec_flush_buffers(is->audioCodec.get());
        is->audioDrained = false;
        is->audioFrameReady = false;
    }
}

void audioCallback(void* opaque, Uint8* stream, int len) {
    auto* is = static_cast<VideoState*>(opaque);
    if (len < 1) return;
    std::memset(stream, 0, std::size_t(len));
    const double callbackTime = wallClock();
    is->audioCallbackTime = callbackTime;
    if (is->speed != 1.0) { // other speeds play silence
        is->lastSpeed = is->speed;
        dropPassedSound(is);
        return;
    }
    if (is->lastSpeed != 1.0) {
        // Back at 1x: what was decoded before the change is stale.
        is->lastSpeed = 1.0;
        is->audioBufIndex = is->audioBufSize;
        is->audioFrameReady = false;
        is->audioResync = true;
    }
    const int tgtChannels = is->audioTgtLayout.nb_channels;
    const int frameBytes = tgtChannels * av_get_bytes_per_sample(is->audioTgtFmt);
    const int volume = std::clamp(audioVolume.load(), 0, SDL_MIX_MAXVOLUME);
    const double bytesPerSecond = double(is->audioTgtFreq) * frameBytes;
    const int wantedBytes = len;
    while (len > 0) {
        if (is->audioBufIndex >= is->audioBufSize) {
            is->audioOutputAhead = double(wantedBytes - len) / bytesPerSecond;
            const int size = audioDecodeFrame(is);
            if (size < 0) {
                is->audioBuf = is->silenceBuf;
                is->audioBufSize = unsigned(sizeof is->silenceBuf / frameBytes * frameBytes);
            } else {
                is->audioBufSize = unsigned(size);
            }
            is->audioBufIndex = 0;
            if (is->audioBufSize == 0) continue;
        }
        const int chunk = std::min(len, int(is->audioBufSize - is->audioBufIndex));
        SDL_MixAudioFormat(stream, is->audioBuf + is->audioBufIndex, AUDIO_S16SYS, Uint32(chunk),
                           volume);
        len -= chunk;
        stream += chunk;
        is->audioBufIndex += unsigned(chunk);
    }
    is->audioWriteBufSize = int(is->audioBufSize - is->audioBufIndex);
    const double pts =
        is->audioClock - double(2 * is->audioHwBufSize + is->audioWriteBufSize) / bytesPerSecond;
    is->audioCurrentPts = pts;
    is->audioPtsDrift = pts - callbackTime;
}

} // namespace kv::player
