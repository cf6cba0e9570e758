// Player module life cycle: start-up, open and close, the read thread, stream opening, the
// refresh thread and the module's event thread.
#include "player/player.h"
#include "player/renderer.h"
#include "player/videostate.h"

#include "metadata/byte_source.h"
#include "metadata/file_io.h"
#include "platform/messages.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/time.h>
}

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace kv::player {

Q_LOGGING_CATEGORY(lcPlayer, "kv.player", QtWarningMsg)

std::atomic<double> RearSyncOffset{0.0};
std::atomic<int> audioVolume{50};
ModuleState module;

std::uint32_t fullViewWord() {
    return module.fullView;
}
int enlargedChannel() {
    const unsigned high = (module.fullView >> 16) & 0xFFFF;
    return high == 0xFFFF ? -1 : int(high);
}

void debugOut(const char* text) {
    qCDebug(lcPlayer, "%s", text);
}

static void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void pushEvent(int offset, void* data1, std::uint64_t serial) {
    {
        std::lock_guard guard(module.eventQueueLock);
        module.events.push_back({offset, data1, serial});
    }
    module.eventQueueCond.notify_one();
}

int queuedEvents(int offset) {
    std::lock_guard guard(module.eventQueueLock);
    return int(std::count_if(module.events.begin(), module.events.end(),
                             [&](const ModuleState::Event& e) { return e.offset == offset; }));
}

// ---------------------------------------------------------------------------------------------
// Renderers

static RenderStatus createRenderer(std::shared_ptr<RasterRenderImpl>& renderer,
                                   IPresentTarget* window, int logBase, bool first,
                                   const char* logFormat) {
    renderer = std::make_shared<RasterRenderImpl>(QSize(module.renderWidth, module.renderHeight));
    RenderStatus hr = renderer->OpenWindow(window, true);
    std::printf(logFormat, logBase, unsigned(hr));
    if (hr < 0) return hr;
    hr = renderer->CreateSurfaces(module.renderWidth, module.renderHeight,
                                  SurfaceFormat(module.surfaceFormat));
    std::printf(logFormat, logBase + 1, unsigned(hr));
    if (hr < 0 && first && !module.rgbMode) {
        // The surface format is not accepted: fall back to RGB matching the desktop.
        int bpp = 32;
        // A 24-bit X11 visual still stores 32 bits a pixel; anything shallower gets RGB565.
        if (qGuiApp && qGuiApp->primaryScreen())
            bpp = qGuiApp->primaryScreen()->depth() >= 24 ? 32 : 16;
        module.rgbMode = 1;
        module.desktopBpp = bpp;
        if (bpp == 32) {
            module.surfaceFormat = int(SurfaceFormat::A8R8G8B8);
        } else {
            module.surfaceFormat = int(SurfaceFormat::R5G6B5);
        }
        if (bpp > 0 && 1280 % bpp != 0) module.renderWidth = 1280 + (bpp - 1280 % bpp);
        renderer =
            std::make_shared<RasterRenderImpl>(QSize(module.renderWidth, module.renderHeight));
        hr = renderer->OpenWindow(window, true);
        if (hr >= 0)
            hr = renderer->CreateSurfaces(module.renderWidth, module.renderHeight,
                                          SurfaceFormat(module.surfaceFormat));
        std::printf(logFormat, logBase + 2, unsigned(hr));
    }
    if (hr >= 0) renderer->SetFillMode(1);
    std::fflush(stdout);
    return hr;
}

void releaseRenderers() {
    std::lock_guard guard(module.renderersLock);
    for (int c = 0; c < 2; ++c) {
        if (module.primary[c]) module.primary[c]->RemoveAllOverlays();
        module.primary[c].reset();
        module.secondary[c].reset();
    }
}

// At start-up only channel 0's primary renderer must succeed (with the RGB fallback); the
// others are logged and left out when they fail.
bool buildRenderers(bool reset) {
    std::lock_guard guard(module.renderersLock);
    const char* format = reset ? "[*%d] hr = 0x%08X\n" : "[%d] hr = 0x%08X\n";
    IPresentTarget* front = module.windows[0];
    IPresentTarget* rear = module.windows[1];
    if (!reset) {
        if (createRenderer(module.primary[0], front, 0, true, format) < 0) return false;
        // The logs of the later renderers follow the fallback's numbering.
        createRenderer(module.secondary[0], rear, 3, false, format);
        createRenderer(module.primary[1], rear, 5, false, format);
        createRenderer(module.secondary[1], front, 7, false, format);
        for (std::shared_ptr<RasterRenderImpl>* r :
             {&module.secondary[0], &module.primary[1], &module.secondary[1]}) {
            if (*r && (*r)->videoSize().isEmpty()) r->reset();
        }
        return true;
    }
    std::shared_ptr<RasterRenderImpl>* order[4] = {&module.primary[0], &module.secondary[0],
                                                   &module.primary[1], &module.secondary[1]};
    IPresentTarget* targets[4] = {front, rear, rear, front};
    for (int i = 0; i < 4; ++i) {
        if (createRenderer(*order[i], targets[i], 1 + 2 * i, false, format) < 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Event thread

static bool isLive(VideoState* is, std::uint64_t serial) {
    for (VideoState* p : module.live)
        if (p == is) return p->serial == serial;
    return false;
}

static void playerEventThread() {
    for (;;) {
        ModuleState::Event event{};
        {
            std::unique_lock guard(module.eventQueueLock);
            module.eventQueueCond.wait(guard, [] { return !module.events.empty(); });
            event = module.events.front();
            module.events.pop_front();
        }
        const int offset = event.offset;
        auto* is = static_cast<VideoState*>(event.data1);
        const std::uint64_t serial = event.serial;
        if (offset == kEvStop && !is) break;
        {
            std::lock_guard guard(module.eventLock);
            deviceWatchdog();
            switch (offset) {
            case kEvRefresh:
                if (isLive(is, serial)) {
                    if (!is->refreshThreadEnded) refreshPicture(is);
                    {
                        std::lock_guard pq(is->pictq.mutex);
                        is->refreshPending = 0;
                    }
                    is->refreshCond.notify_all();
                }
                break;
            case kEvStop:
                // A read thread gave up: it produces no pictures and counts as ended, so the
                // other channel keeps playing; the main view closes it later.
                if (isLive(is, serial)) debugOut("read thread failed\n");
                break;
            case kEvResume:
                if (isLive(is, serial)) {
                    is->paused = 0;
                    std::lock_guard pq(is->pictq.mutex);
                    is->frameTimer = wallClock();
                }
                break;
            case kEvChannelEnded:
                if (isLive(is, serial)) module.channelFinished[is->channel] = 1;
                break;
            default:
                break;
            }
        }
    }
}

// Asks the event thread to pace the player, then sleeps until the pacing wants to look again:
// when the next picture is due, or as soon as one is queued when none was waiting.
static void refreshThread(VideoState* is) {
    PictureQueue& pq = is->pictq;
    while (!is->abortRequest) {
        if (!is->refreshPending) {
            is->refreshPending = 1;
            pushEvent(kEvRefresh, is, is->serial);
        }
        std::unique_lock guard(pq.mutex);
        is->refreshCond.wait_for(guard, std::chrono::milliseconds(50),
                                 [&] { return is->refreshPending == 0 || is->abortRequest; });
        if (is->refreshPending) continue; // the event is still queued (or its player closing)
        const double wait = is->refreshWait;
        if (wait > 0)
            is->refreshCond.wait_for(guard, std::chrono::duration<double>(wait), [&] {
                return is->abortRequest || (is->refreshOnPicture && pq.count > 0) ||
                       (is->refreshOnPartner && is->partnerShown != is->partnerSeen);
            });
    }
    is->refreshThreadEnded = 1;
}

// ---------------------------------------------------------------------------------------------
// Streams

// Decoder options of the stream opening; frame threads keep 1080p decoding ahead of 4x
// playback, and two players share the machine. Each frame thread costs CPU time of its own, so
// there are few: on fewer than eight cores one thread per channel keeps up as well.
static void configureDecoder(AVCodecContext* avctx, const AVStream* st) {
    avctx->pkt_timebase = st->time_base;
    avctx->workaround_bugs = 1;
    avctx->lowres = 0;
    avctx->error_concealment = 3;
    avctx->skip_frame = AVDISCARD_DEFAULT;
    avctx->skip_idct = AVDISCARD_DEFAULT;
    avctx->skip_loop_filter = AVDISCARD_DEFAULT;
    avctx->idct_algo = FF_IDCT_AUTO;
    if (avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        const int cpus = av_cpu_count();
        avctx->thread_count = cpus < 8 ? 1 : std::clamp(cpus / 6, 2, 4);
        avctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    } else {
        avctx->thread_count = 1;
    }
}

// The channel layout to ask the sound output for: from SDL_AUDIO_CHANNELS when it names a
// count with a default layout, else the decoder's; without the downmix bits and with 3, 5 or
// more than 6 channels lowered to a count the output takes. False when nothing can be played.
static bool wantedAudioLayout(const AVCodecContext* avctx, ChannelLayout& wanted) {
    wanted.reset();
    bool fromEnv = false;
    if (const char* env = std::getenv("SDL_AUDIO_CHANNELS")) {
        av_channel_layout_default(&wanted.layout, std::atoi(env));
        fromEnv = wanted.layout.nb_channels > 0 && wanted.layout.order == AV_CHANNEL_ORDER_NATIVE;
    }
    if (!fromEnv) {
        wanted.reset();
        if (avctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && avctx->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&wanted.layout, &avctx->ch_layout);
        else
            av_channel_layout_default(&wanted.layout, avctx->ch_layout.nb_channels);
    }
    int channels = wanted.layout.nb_channels;
    if (wanted.layout.order == AV_CHANNEL_ORDER_NATIVE) {
        const std::uint64_t mask =
            wanted.layout.u.mask & ~std::uint64_t(AV_CH_LAYOUT_STEREO_DOWNMIX);
        wanted.reset();
        av_channel_layout_from_mask(&wanted.layout, mask);
        channels = wanted.layout.nb_channels;
    }
    while (channels == 3 || channels == 5 || channels > 6) {
        channels -= 1;
        wanted.reset();
        av_channel_layout_default(&wanted.layout, channels);
    }
    if (avctx->sample_rate <= 0 || channels == 0) {
        std::fprintf(stderr, "Invalid sample rate or channel count!\n");
        return false;
    }
    return true;
}

// The device's callback: the sound of the player the output plays for, else silence.
static void soundCallback(void* opaque, Uint8* stream, int len) {
    const auto* out = static_cast<const SoundOutput*>(opaque);
    if (out->player)
        audioCallback(out->player, stream, len);
    else if (len > 0)
        std::memset(stream, out->obtained.silence, std::size_t(len));
}

static void closeSoundOutput(std::unique_ptr<SoundOutput> out) {
    if (out) SDL_CloseAudioDevice(out->device); // waits for its thread, which drains a buffer
}

// The module's spare output when it was opened with request's format and still plays (a device
// unplugged meanwhile stops); else none, and the spare is closed.
static std::unique_ptr<SoundOutput> takeSpareSound(const SDL_AudioSpec& request) {
    std::unique_ptr<SoundOutput> spare;
    {
        std::lock_guard guard(module.soundLock);
        spare = std::move(module.spareSound);
    }
    if (spare && spare->asked.freq == request.freq && spare->asked.format == request.format &&
        spare->asked.channels == request.channels && spare->asked.samples == request.samples &&
        SDL_GetAudioDeviceStatus(spare->device) == SDL_AUDIO_PAUSED)
        return spare;
    closeSoundOutput(std::move(spare));
    return nullptr;
}

// Opens a device for request into a new output; none (with its message) when it cannot play.
static std::unique_ptr<SoundOutput> openSoundDevice(SDL_AudioSpec request) {
    auto out = std::make_unique<SoundOutput>();
    request.callback = soundCallback;
    request.userdata = out.get();
    out->asked = request;
    out->device = SDL_OpenAudioDevice(nullptr, 0, &request, &out->obtained, 0);
    if (out->device == 0) {
        std::fprintf(stderr, "SDL_OpenAudio: %s\n", SDL_GetError());
        return nullptr;
    }
    const SDL_AudioSpec& got = out->obtained;
    ChannelLayout layout;
    av_channel_layout_default(&layout.layout, got.channels);
    if (got.format != AUDIO_S16SYS || layout.layout.nb_channels <= 0) {
        if (got.format != AUDIO_S16SYS)
            std::fprintf(stderr, "SDL advised audio format %d is not supported!\n", got.format);
        else
            std::fprintf(stderr, "SDL advised channel count %d is not supported!\n", got.channels);
        closeSoundOutput(std::move(out));
        return nullptr;
    }
    return out;
}

void closeSpareSound() {
    std::unique_ptr<SoundOutput> spare;
    {
        std::lock_guard guard(module.soundLock);
        spare = std::move(module.spareSound);
    }
    closeSoundOutput(std::move(spare));
}

// Leaves the player's sound output, paused and playing for nobody, to the next player: when
// this returns its callback runs no more for this player.
static void leaveSoundOutput(VideoState* is) {
    std::unique_ptr<SoundOutput> out = std::move(is->sound);
    is->audioDevice = 0;
    if (!out) return;
    SDL_LockAudioDevice(out->device);
    out->player = nullptr;
    SDL_UnlockAudioDevice(out->device);
    SDL_PauseAudioDevice(out->device, 1);
    std::unique_ptr<SoundOutput> older;
    {
        std::lock_guard guard(module.soundLock);
        older = std::exchange(module.spareSound, std::move(out));
    }
    closeSoundOutput(std::move(older)); // two players had sound at once
}

// Gives the player a sound output for an opened audio decoder (the spare one when its format
// fits, else a new device) and sets the player's source and target audio parameters from what
// the output gave. False (with its message) when it cannot play.
static bool openSoundOutput(VideoState* is, const AVCodecContext* avctx,
                            const ChannelLayout& wanted, SDL_AudioSpec* obtained) {
    if (!module.audioAvailable) {
        std::fprintf(stderr, "SDL_OpenAudio: %s\n", "no sound system");
        return false;
    }
    SDL_AudioSpec request{};
    request.freq = avctx->sample_rate;
    request.format = AUDIO_S16SYS;
    request.channels = Uint8(wanted.layout.nb_channels);
    request.silence = 0;
    // About 20 ms a buffer at every rate (1024 samples at 44.1 and 48 kHz, 128 at 8 kHz): the
    // output's delay and the sound's steps against the picture stay short in time.
    request.samples = 64;
    while (request.samples * 2 <= avctx->sample_rate / 40)
        request.samples = Uint16(request.samples * 2);
    std::unique_ptr<SoundOutput> out = takeSpareSound(request);
    if (!out) out = openSoundDevice(request);
    if (!out) return false;
    *obtained = out->obtained;
    ChannelLayout obtainedLayout;
    av_channel_layout_default(&obtainedLayout.layout, obtained->channels);
    is->audioHwBufSize = int(obtained->size);
    is->audioSrcFmt = is->audioTgtFmt = AV_SAMPLE_FMT_S16;
    is->audioSrcFreq = is->audioTgtFreq = obtained->freq;
    av_channel_layout_uninit(&is->audioSrcLayout);
    av_channel_layout_uninit(&is->audioTgtLayout);
    av_channel_layout_copy(&is->audioSrcLayout, &obtainedLayout.layout);
    av_channel_layout_copy(&is->audioTgtLayout, &obtainedLayout.layout);
    // Paused (a spare is) until the stream starts; from here on its callback plays this player.
    SDL_LockAudioDevice(out->device);
    out->player = is;
    SDL_UnlockAudioDevice(out->device);
    is->audioDevice = out->device;
    is->sound = std::move(out);
    return true;
}

// Hands an opened video decoder to the player and starts the video decoding thread.
static void startVideo(VideoState* is, int index, CodecContextPtr avctx) {
    AVStream* st = is->ic->streams[index];
    is->videoStreamIndex = index;
    is->videoStream = st;
    is->videoCodec = std::move(avctx);
    is->videoTimeBase = st->time_base;
    const AVRational rate = av_guess_frame_rate(is->ic, st, nullptr);
    is->frameDelay = (rate.num > 0 && rate.den > 0) ? av_q2d(av_inv_q(rate)) : 0.04;
    packetQueueInit(&is->videoq);
    is->videoq.kind = 0;
    is->videoOpen = 1;
    is->videoThread = std::thread(videoDecodeThread, is);
}

// Hands an opened audio decoder to the player and starts the sound output.
static void startAudio(VideoState* is, int index, CodecContextPtr avctx) {
    is->audioStreamIndex = index;
    is->audioStream = is->ic->streams[index];
    is->audioTimeBase = is->audioStream->time_base;
    is->audioCodec = std::move(avctx);
    is->audioBuf2.assign(kAudioBufferBytes, 0);
    is->audioBufSize = 0;
    is->audioBufIndex = 0;
    is->audioDiffSeconds = 0;
    is->audioPkt.reset(av_packet_alloc());
    is->audioPktPending = false;
    is->audioDrained = false;
    packetQueueInit(&is->audioq);
    is->audioq.kind = 1;
    is->audioq.frontEnded = &module.channelEnded[0];
    is->audioOpen = 1;
    SDL_PauseAudioDevice(is->audioDevice, 0);
}

// Opens the decoder of a stream and starts it (and the sound output for audio). 0, or -1 when
// the stream cannot be played.
static int openStream(VideoState* is, int index) {
    AVFormatContext* ic = is->ic;
    if (index < 0 || unsigned(index) >= ic->nb_streams) return -1;
    AVStream* st = ic->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return -1;
    CodecContextPtr avctx(avcodec_alloc_context3(codec));
    if (!avctx || avcodec_parameters_to_context(avctx.get(), st->codecpar) < 0) return -1;
    configureDecoder(avctx.get(), st);
    const bool audio = avctx->codec_type == AVMEDIA_TYPE_AUDIO;
    ChannelLayout wanted;
    if (audio && !wantedAudioLayout(avctx.get(), wanted)) return -1;
    if (avcodec_open2(avctx.get(), codec, nullptr) < 0) return -1;
    SDL_AudioSpec obtained{};
    if (audio && !openSoundOutput(is, avctx.get(), wanted, &obtained)) return -1;

    st->discard = AVDISCARD_DEFAULT;
    if (avctx->codec_type == AVMEDIA_TYPE_VIDEO)
        startVideo(is, index, std::move(avctx));
    else if (audio)
        startAudio(is, index, std::move(avctx));
    return 0;
}

static void closeStream(VideoState* is, int index) {
    AVFormatContext* ic = is->ic;
    if (index < 0 || unsigned(index) >= ic->nb_streams) return;
    if (index == is->videoStreamIndex) {
        packetQueueAbort(&is->videoq);
        { std::lock_guard guard(is->pictq.mutex); }
        is->pictq.cond.notify_all();
        if (is->videoThread.joinable()) is->videoThread.join();
        packetQueueDestroy(&is->videoq);
        is->videoOpen = 0;
        is->videoCodec.reset();
        is->videoStream = nullptr;
        is->videoStreamIndex = -1;
    } else if (index == is->audioStreamIndex) {
        packetQueueAbort(&is->audioq);
        leaveSoundOutput(is); // waits for a running callback
        is->audioOpen = 0;
        packetQueueDestroy(&is->audioq);
        is->swr.reset();
        is->audioPkt.reset();
        is->audioBuf2.clear();
        is->audioFrame.reset();
        is->audioCodec.reset();
        is->audioStream = nullptr;
        is->audioStreamIndex = -1;
    }
    ic->streams[index]->discard = AVDISCARD_ALL;
}

static void pauseSound(VideoState* is) {
    if (is->audioDevice) SDL_PauseAudioDevice(is->audioDevice, 1);
}
static void resumeSound(VideoState* is) {
    if (is->audioDevice) SDL_PauseAudioDevice(is->audioDevice, 0);
    audioVolume = module.savedVolume.load();
}
static void muteSound() {
    if (audioVolume != 0) module.savedVolume = audioVolume.load();
    audioVolume = 0;
}

// Whether every picture of the recording has reached the display: the decoder delivered its
// last picture and nothing waits in the picture queue.
static bool videoDone(VideoState* is) {
    if (!is->videoOpen) return true;
    if (!is->videoDrained) return false;
    std::lock_guard guard(is->pictq.mutex);
    return is->pictq.count == 0;
}

static int interruptCallback(void* opaque) {
    return static_cast<VideoState*>(opaque)->abortRequest.load();
}

// ---------------------------------------------------------------------------------------------
// Input, with the storage fault seam

static std::mutex readFaultLock;
static ReadFault readFault; // under readFaultLock

void PlayerSetReadFault(ReadFault fault) {
    std::lock_guard guard(readFaultLock);
    readFault = std::move(fault);
}

// The recording as FFmpeg reads it: the descriptor we opened and checked ourselves, so the
// file whose type was checked is the one played (a FIFO put in its place between a check and
// an open by name would block the open for ever). Each read asks the fault hook first.
struct FileInput {
    int fd = -1;
    std::int64_t position = 0;
    ReadFault fault;
    std::string path;
};
constexpr int kInputBuffer = 64 * 1024;

static int inputRead(void* opaque, std::uint8_t* buf, int size) {
    auto* in = static_cast<FileInput*>(opaque);
    if (in->fault)
        if (const int error = in->fault(in->path, in->position)) return AVERROR(error);
    ssize_t got;
    do
        got = fileCalls().pread(in->fd, buf, std::size_t(size), off_t(in->position));
    while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    in->position += got;
    return int(got);
}

static std::int64_t inputSeek(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<FileInput*>(opaque);
    struct stat st {};
    const bool sized = ::fstat(in->fd, &st) == 0; // asked each time: the file may still grow
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return sized ? std::int64_t(st.st_size) : AVERROR(errno);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += in->position;
        break;
    case SEEK_END:
        if (!sized) return AVERROR(errno);
        offset += std::int64_t(st.st_size);
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    in->position = offset;
    return offset;
}

static void freeInput(AVIOContext* pb) {
    if (!pb) return;
    auto* in = static_cast<FileInput*>(pb->opaque);
    fileCalls().close(in->fd);
    delete in;
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

// The input for path when it is a regular file; null (with the reason on the error stream)
// when it is not or cannot be opened. Never blocks.
static AVIOContext* openFileInput(const std::string& path) {
    auto in = std::make_unique<FileInput>();
    errno = 0;
    in->fd = openRegularFile(path);
    if (in->fd < 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(),
                     errno == 0 ? "not a regular file" : std::strerror(errno));
        return nullptr;
    }
    {
        std::lock_guard guard(readFaultLock);
        in->fault = readFault;
    }
    in->path = path;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBuffer));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, kInputBuffer, 0, in.get(), inputRead,
                                                  nullptr, inputSeek)
                             : nullptr;
    if (!pb) {
        av_free(buffer);
        fileCalls().close(in->fd);
        return nullptr;
    }
    in.release();
    return pb;
}

// Opens an input of the player (its close interrupts the reads); null when it cannot be opened.
static AVFormatContext* openInputAt(VideoState* is, const std::string& path) {
    AVIOContext* input = openFileInput(path);
    if (!input) return nullptr;
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) {
        freeInput(input);
        return nullptr;
    }
    ic->interrupt_callback.callback = interruptCallback;
    ic->interrupt_callback.opaque = is;
    ic->pb = input;
    // On failure avformat_open_input frees the context, never an input of our own.
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) {
        freeInput(input);
        return nullptr;
    }
    return ic;
}

// Opens the player's input; false when it cannot be opened (is->ic is then null).
static bool openInput(VideoState* is) {
    is->ic = openInputAt(is, is->path);
    return is->ic != nullptr;
}

// The end of the pictures of an input, microseconds of its own time: the video stream's length
// where the file gives one, and at least its pictures at their rate (a muxer may leave the last
// picture's duration out of the stream's length); else the input's length.
static std::int64_t pictureEnd(AVFormatContext* ic, AVStream* video) {
    std::int64_t end = 0;
    if (video && video->duration > 0)
        end = av_rescale_q(video->duration, video->time_base, AV_TIME_BASE_Q);
    const AVRational rate = video ? av_guess_frame_rate(ic, video, nullptr) : AVRational{0, 1};
    if (video && video->nb_frames > 0 && rate.num > 0 && rate.den > 0)
        end = std::max(end, av_rescale_q(video->nb_frames, av_inv_q(rate), AV_TIME_BASE_Q));
    return end > 0 ? end : (ic->duration > 0 ? ic->duration : 0);
}

static void closeInputAt(AVFormatContext*& ic) {
    AVIOContext* own = ic && (ic->flags & AVFMT_FLAG_CUSTOM_IO) ? ic->pb : nullptr;
    avformat_close_input(&ic);
    freeInput(own);
}

static void closeInput(VideoState* is) {
    closeInputAt(is->heldIc);
    closeInputAt(is->ic);
}

// Reads the stream parameters and opens the best video stream and, unless audio is disabled,
// the best audio stream related to it; starts the refresh thread. False when nothing can be
// played.
static bool openStreams(VideoState* is) {
    AVFormatContext* ic = is->ic;
    if (avformat_find_stream_info(ic, nullptr) < 0) {
        std::fprintf(stderr, "%s: could not find codec parameters\n", is->path.c_str());
        return false;
    }
    is->duration = ic->duration > 0 ? ic->duration : 0;
    if (ic->pb) ic->pb->eof_reached = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;

    const int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio =
        is->audioDisabled ? -1 : av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (audio >= 0) openStream(is, audio);
    if (video >= 0) openStream(is, video);
    is->pictureEndUs = pictureEnd(ic, is->videoStream);
    is->refreshThread = std::thread(refreshThread, is);
    if (is->videoStreamIndex < 0 && is->audioStreamIndex < 0) {
        std::fprintf(stderr, "%s: could not open codecs\n", is->path.c_str());
        return false;
    }
    return true;
}

// The stream of input ic that plays on in place of the current one at index: the best of its
// kind, with the same decoder parameters (the decoder goes on with it); -1 when there is none.
static int matchingStream(AVFormatContext* ic, const AVStream* current, int related) {
    const AVCodecParameters* a = current->codecpar;
    const int index = av_find_best_stream(ic, a->codec_type, -1, related, nullptr, 0);
    if (index < 0) return -1;
    const AVCodecParameters* b = ic->streams[index]->codecpar;
    const bool same =
        a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
        a->sample_rate == b->sample_rate && a->ch_layout.nb_channels == b->ch_layout.nb_channels &&
        a->extradata_size == b->extradata_size &&
        (a->extradata_size == 0 ||
         std::memcmp(a->extradata, b->extradata, std::size_t(a->extradata_size)) == 0);
    return same ? index : -1;
}

// At the end of the input's data: reads on in the next queued input when one opens with the
// same streams. The input before is held while its pictures are still shown, so a seek meanwhile
// goes back into it. False (the queue emptied of inputs that cannot follow) when there is none.
static bool switchToNextInput(VideoState* is) {
    for (;;) {
        VideoState::NextInput next;
        {
            std::lock_guard guard(is->nextLock);
            if (is->nextInputs.empty()) return false;
            next = is->nextInputs.front();
            is->nextInputs.pop_front();
        }
        if (next.startUs == kFollowOn)
            next.startUs = is->reading.startUs + pictureEnd(is->ic, is->videoStream);
        AVFormatContext* ic = openInputAt(is, next.path);
        if (ic && avformat_find_stream_info(ic, nullptr) < 0) closeInputAt(ic);
        const int video = ic && is->videoOpen ? matchingStream(ic, is->videoStream, -1) : -1;
        const int audio = ic && is->audioOpen ? matchingStream(ic, is->audioStream, video) : -1;
        if (!ic || (is->videoOpen && video < 0) || (is->audioOpen && audio < 0)) {
            std::fprintf(stderr, "%s: cannot play on in it\n", next.path.c_str());
            closeInputAt(ic);
            continue;
        }
        if (is->abortRequest) {
            closeInputAt(ic);
            return false;
        }
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            ic->streams[i]->discard =
                (int(i) == video || int(i) == audio) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        closeInputAt(is->heldIc); // two switches before the first was shown: the oldest goes
        is->heldIc = is->ic;
        is->heldVideoIndex = is->videoStreamIndex;
        is->heldAudioIndex = is->audioStreamIndex;
        is->ic = ic;
        is->videoStreamIndex = video;
        is->videoStream = video >= 0 ? ic->streams[video] : nullptr;
        is->audioStreamIndex = audio;
        is->audioStream = audio >= 0 ? ic->streams[audio] : nullptr;
        is->reading = next;
        {
            std::lock_guard guard(is->nextLock);
            is->pendingPath = next.path;
        }
        is->pendingDuration = ic->duration > 0 ? ic->duration : 0;
        is->pendingPictureEndUs = pictureEnd(ic, is->videoStream);
        is->pendingStartUs = next.startUs;
        return true;
    }
}

// A seek before the input R read on to was shown: the shown input is read again and the other
// goes back to the front of the queue (unless requeue is false: the queue was cancelled).
static void goBackToShownInput(VideoState* is, bool requeue = true) {
    if (requeue) {
        std::lock_guard guard(is->nextLock);
        is->nextInputs.push_front(is->reading);
    }
    closeInputAt(is->ic);
    is->ic = is->heldIc;
    is->heldIc = nullptr;
    is->videoStreamIndex = is->heldVideoIndex;
    is->videoStream = is->videoStreamIndex >= 0 ? is->ic->streams[is->videoStreamIndex] : nullptr;
    is->audioStreamIndex = is->heldAudioIndex;
    is->audioStream = is->audioStreamIndex >= 0 ? is->ic->streams[is->audioStreamIndex] : nullptr;
    is->reading.startUs = is->shownStartUs;
}

// PlayerCancelQueued on R (the queue was emptied on G, so what G queued since stays): a read gone
// on into an input not shown yet goes back into the shown one, read again from the picture on
// screen (a seek there, unless the user's seek is already waiting).
static void dropReadOn(VideoState* is) {
    if (!is->heldIc || is->pendingStartUs.exchange(-1) < 0) return;
    goBackToShownInput(is, false);
    if (is->seekRequest) return;
    double shown;
    {
        std::lock_guard guard(is->pictq.mutex);
        shown = is->frameLastPts;
    }
    // No picture shown since the last seek (the flush cleared the time): where that seek went.
    const double own = shown - double(is->shownStartUs) / 1e6;
    const double duration = double(is->duration.load());
    is->seekFlags &= ~AVSEEK_FLAG_BYTE;
    if (shown != double(AV_NOPTS_VALUE) && std::isfinite(own))
        is->seekTarget = std::int64_t(std::clamp(own * 1e6, 0.0, std::max(duration, 0.0)));
    is->seekRange = 0;
    is->picturesJudged = 0;
    is->seekRequest = 1;
}

// Performs the pending seek: the queues get the flush marker, the channel plays again.
static void performSeek(VideoState* is) {
    if (is->heldIc && is->pendingStartUs.exchange(-1) >= 0) goBackToShownInput(is);
    is->seekBaseUs = is->reading.startUs;
    is->endPacketsPut = false;
    AVFormatContext* ic = is->ic;
    const int channel = is->channel;
    // The requests counted before the target is read are the ones done here; a newer one,
    // written meanwhile, stays counted and is performed next.
    const int requests = is->seekRequest;
    const std::int64_t target = is->seekTarget.load();
    const int ret = avformat_seek_file(ic, -1, INT64_MIN, target, INT64_MAX, is->seekFlags);
    if (ret < 0) {
        std::fprintf(stderr, "%s: error while seeking\n", ic->url);
    } else {
        // Playing again from another place: the channel has not reached its end.
        module.channelEnded[channel] = 0;
        module.picturesDone[channel] = 0;
        is->videoClockSet = 0; // the sound waits for the first picture at the target
        if (is->audioOpen) {
            packetQueueFlush(&is->audioq);
            packetQueuePut(&is->audioq, &flushPacket);
        }
        if (is->videoOpen) {
            // Numbered once the packets from before are gone, so that V, told a seek is on its
            // way, decodes none of them while paused; the marker tells V where to land.
            packetQueueFlush(&is->videoq);
            const std::int64_t number = is->seeksPerformed + 1;
            {
                // Under the picture queue's mutex: V may wait there for a slot the pause holds.
                std::lock_guard guard(is->pictq.mutex);
                is->seeksPerformed = number;
            }
            is->pictq.cond.notify_all();
            AVPacket marker = seekFlushPacket(target + is->seekBaseUs, number);
            packetQueuePut(&is->videoq, &marker);
        }
    }
    is->seekRequest -= requests;
    if (is->audioOpen) resumeSound(is);
    av_read_play(ic);
}

// The read-ahead limit: both queues together above kMaxQueueBytes, or neither below its
// minimum (audio kMinAudioQueueBytes, video kMinVideoQueuePackets).
static bool queuesFull(VideoState* is) {
    const int audioBytes = is->audioOpen ? is->audioq.sizeSnapshot() : 0;
    const int videoBytes = is->videoOpen ? is->videoq.sizeSnapshot() : 0;
    return audioBytes + videoBytes > kMaxQueueBytes ||
           !((is->audioOpen && audioBytes <= kMinAudioQueueBytes) ||
             (is->videoOpen && is->videoq.countSnapshot() <= kMinVideoQueuePackets));
}

// Puts one empty packet into a queue that holds none, to drain its decoder.
static void putEndPacket(StreamPacketQueue* q, int streamIndex) {
    if (q->countSnapshot() != 0) return;
    PacketPtr empty(av_packet_alloc());
    if (!empty) return;
    empty->stream_index = streamIndex;
    packetQueuePut(q, empty.get());
}

// At the end of the data: drains the decoders and applies the end rules. True when both
// channels have ended and the read loop is done.
static bool endOfData(VideoState* is) {
    const int channel = is->channel;
    is->endPacketsPut = true;
    if (is->videoOpen) putEndPacket(&is->videoq, is->videoStreamIndex);
    if (is->audioOpen && (is->audioCodec->codec->capabilities & AV_CODEC_CAP_DELAY))
        putEndPacket(&is->audioq, is->audioStreamIndex);
    sleepMs(10);
    // The end of the data is the end of the channel, wherever the container's index says the
    // recording stops: a recording cut short ends with its last whole picture. Other speeds
    // are silent, so there the pictures alone decide.
    const bool pictures = videoDone(is);
    module.picturesDone[channel] = pictures ? 1 : 0;
    const bool sound = !is->audioOpen || is->audioq.countSnapshot() == 0 || is->speed != 1.0;
    if (!pictures || !sound || (is->videoOpen && is->videoq.countSnapshot() != 0)) return false;
    module.channelEnded[channel] = 1;
    if (is->audioOpen) {
        pauseSound(is);
        muteSound();
    }
    if (module.channelEnded[1 - channel] != 1) return false; // the first to end waits
    debugOut("(1)EOF!!!!!!!!!!!!!!!!!!!\n");
    return true;
}

// Waits while the queues are full until a decoder's get made room (the marks left on the
// queues), a seek or the close; never per packet, and no wake-up for a take that leaves the
// queues full. The time-out only bounds a wake-up missed for a pause.
static void waitForRoom(VideoState* is) {
    {
        std::lock_guard guard(is->readWake.mutex);
        is->readWake.woken = false;
    }
    const int audioBytes = is->audioOpen ? is->audioq.sizeSnapshot() : 0;
    const int videoBytes = is->videoOpen ? is->videoq.sizeSnapshot() : 0;
    const int excess = audioBytes + videoBytes - kMaxQueueBytes;
    auto mark = [&](StreamPacketQueue& q, int bytes, int count) {
        std::lock_guard guard(q.mutex);
        q.room = &is->readWake;
        q.roomBytes = bytes;
        q.roomCount = count;
    };
    // Over the limit together: either queue falling by the excess; else either queue falling
    // to its minimum.
    if (is->audioOpen) mark(is->audioq, excess > 0 ? audioBytes - excess : kMinAudioQueueBytes, -1);
    if (is->videoOpen)
        mark(is->videoq, excess > 0 ? videoBytes - excess : -1,
             excess > 0 ? -1 : kMinVideoQueuePackets);
    if (!queuesFull(is)) return; // a get made room before the marks were set
    is->readWaits += 1;
    std::unique_lock guard(is->readWake.mutex);
    is->readWake.cond.wait_for(guard, std::chrono::milliseconds(100), [&] {
        return is->readWake.woken || is->abortRequest || is->seekRequest ||
               is->paused != is->lastPaused;
    });
}

enum class ReadResult { Packet, EndOfData, Retry, Stop };

// Reads one packet into its queue. Stop after a read error (posted to the main view) or when
// our own close interrupted the read.
static ReadResult readOnePacket(VideoState* is, AVPacket* pkt) {
    AVFormatContext* ic = is->ic;
    const int ret = av_read_frame(ic, pkt);
    if (ret < 0) {
        // A read the close interrupted fails with FFmpeg's exit code: no read error.
        if (ret == AVERROR_EXIT || is->abortRequest || (ic->pb && ic->pb->error == AVERROR_EXIT))
            return ReadResult::Stop;
        const bool eof = ret == AVERROR_EOF || (ic->pb && avio_feof(ic->pb));
        if (ic->pb && ic->pb->error) {
            std::fprintf(stderr, "[%d] READ Error, ic->pb->error = %d\n", is->channel,
                         ic->pb->error);
            platform::postStopPlayback(platform::mainViewWindow, true, is->serial);
            return ReadResult::Stop;
        }
        if (eof) return ReadResult::EndOfData;
        sleepMs(100);
        return ReadResult::Retry;
    }
    // Sound is queued at every speed: at other speeds the output drops what the pictures have
    // passed, so returning to 1x finds the sound of the picture on screen.
    const bool audio = pkt->stream_index == is->audioStreamIndex;
    if (audio || pkt->stream_index == is->videoStreamIndex) {
        // An input played on: its times in the first input's time base, moved to its start.
        const AVRational from = ic->streams[pkt->stream_index]->time_base;
        const AVRational to = audio ? is->audioTimeBase : is->videoTimeBase;
        if (is->reading.startUs != 0 || av_cmp_q(from, to) != 0) {
            const std::int64_t shift = av_rescale_q(is->reading.startUs, AV_TIME_BASE_Q, to);
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = av_rescale_q(pkt->pts, from, to) + shift;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = av_rescale_q(pkt->dts, from, to) + shift;
            pkt->duration = av_rescale_q(pkt->duration, from, to);
        }
        packetQueuePut(audio ? &is->audioq : &is->videoq, pkt);
    }
    av_packet_unref(pkt);
    return ReadResult::Packet;
}

static bool queuedInput(VideoState* is) {
    std::lock_guard guard(is->nextLock);
    return !is->nextInputs.empty();
}

static void readThread(VideoState* is) {
    const int channel = is->channel;
    PacketPtr pkt(av_packet_alloc());
    bool ended = false;
    const bool opened = pkt && openStreams(is);
    if (opened) {
        module.lastDisplayTick[channel] = tickCount();
        bool eof = false;
        while (!is->abortRequest) {
            if (is->cancelQueued.exchange(0)) dropReadOn(is);
            // The input before is let go once a picture of the one read on to was shown.
            if (is->heldIc && is->pendingStartUs < 0) closeInputAt(is->heldIc);
            if (is->seekRequest) {
                performSeek(is);
                eof = false;
            } else if (is->paused != is->lastPaused) {
                is->lastPaused = is->paused;
                if (is->lastPaused)
                    is->readPauseResult = av_read_pause(is->ic);
                else
                    av_read_play(is->ic);
            }
            if (!eof && queuesFull(is)) {
                waitForRoom(is);
                continue;
            }
            if (eof && !is->endPacketsPut && is->pendingStartUs >= 0 && queuedInput(is)) {
                // One input read on to at a time, so the position, a seek and the switch all
                // know which input is shown: the next waits until its first picture is (looked
                // at again every 20 ms; a short recording's data lasts far longer).
                std::unique_lock guard(is->readWake.mutex);
                is->readWake.cond.wait_for(guard, std::chrono::milliseconds(20),
                                           [&] { return is->readWake.woken; });
                is->readWake.woken = false;
                continue;
            }
            if (eof) {
                eof = false;
                if (!is->endPacketsPut && switchToNextInput(is)) continue;
                if (is->cancelQueued) continue; // a read gone on may go back first
                if (endOfData(is)) {
                    ended = true;
                    break;
                }
                continue;
            }
            const ReadResult got = readOnePacket(is, pkt.get());
            if (got == ReadResult::Stop) break;
            if (got == ReadResult::EndOfData) eof = true;
        }
        if (!ended) {
            while (!is->abortRequest)
                sleepMs(100);
        }
    }
    pkt.reset();
    if (is->audioStreamIndex >= 0) closeStream(is, is->audioStreamIndex);
    if (is->videoStreamIndex >= 0) closeStream(is, is->videoStreamIndex);
    leaveSoundOutput(is); // an output given to a stream that never started
    if (ended) {
        // Sent as the player, not the bare channel: a notice still queued when the player is
        // closed must not mark the next recording on the channel finished.
        pushEvent(kEvChannelEnded, is, is->serial);
        is->abortRequest = 1;
    } else if (!opened) {
        is->failed = 1;
        module.channelEnded[channel] = 1;
        pushEvent(kEvStop, is, is->serial);
    }
}

// ---------------------------------------------------------------------------------------------
// Module operations

int PlayerInit(IPresentTarget* frontWindow, IPresentTarget* rearWindow) {
    if (module.initialised) return 1;
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_flags(AV_LOG_SKIP_REPEATED);
    kv::av::limitAllocations();
    // The application owns SIGINT and SIGTERM; SDL would turn them into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) return 0;
    // Without a sound device the player still shows pictures.
    module.audioAvailable = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!module.audioAvailable) std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
    module.rgbMode = 0;
    module.renderWidth = 1280;
    module.renderHeight = 720;
    module.surfaceFormat = int(SurfaceFormat::YUY2);
    module.windows[0] = frontWindow;
    module.windows[1] = rearWindow;
    {
        std::lock_guard guard(module.eventQueueLock);
        module.events.clear();
    }
    module.eventThread = std::thread(playerEventThread);
    module.initialised = true;
    if (!buildRenderers(false)) {
        PlayerShutdown();
        return 0;
    }
    module.renderSkipped[0] = module.renderSkipped[1] = 1;
    return 1;
}

void PlayerShutdown() {
    if (!module.initialised) return;
    pushEvent(kEvStop, nullptr, 0);
    if (module.eventThread.joinable()) module.eventThread.join();
    releaseRenderers();
    module.initialised = false;
    closeSpareSound();
    if (module.audioAvailable) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    module.audioAvailable = false;
}

VideoState* PlayerOpen(const QString& folder, int channel, const char* fileName,
                       int audioDisabled) {
    if (!fileName) {
        std::fprintf(stderr, "Failed to initialize VideoState!\n");
        return nullptr;
    }
    std::string path = QFile::encodeName(folder.left(2047)).toStdString();
    if (!path.empty() && path.back() != '/') path += '/';
    path += std::string_view(fileName).substr(0, 1023);
    return PlayerOpenPath(path, channel, audioDisabled);
}

// Frees a player whose threads have stopped: its input, its sound layouts and itself.
struct PlayerFree {
    void operator()(VideoState* is) const {
        closeInput(is);
        av_channel_layout_uninit(&is->audioSrcLayout);
        av_channel_layout_uninit(&is->audioTgtLayout);
        delete is;
    }
};
using PlayerPtr = std::unique_ptr<VideoState, PlayerFree>;

// A player on the list of those events may refer to, taken off it again unless kept.
class LiveEntry {
public:
    explicit LiveEntry(VideoState* is) : is_(is) {
        std::lock_guard guard(module.eventLock);
        is->serial = module.nextSerial++;
        module.live.push_back(is);
    }
    LiveEntry(const LiveEntry&) = delete;
    LiveEntry& operator=(const LiveEntry&) = delete;
    ~LiveEntry() {
        if (is_) takeOff(is_);
    }
    void keep() { is_ = nullptr; }
    // After this no event of the player is handled any more.
    static void takeOff(VideoState* is) {
        std::lock_guard guard(module.eventLock);
        module.live.erase(std::remove(module.live.begin(), module.live.end(), is),
                          module.live.end());
    }

private:
    VideoState* is_;
};

static VideoState* openFailed() {
    std::fprintf(stderr, "Failed to initialize VideoState!\n");
    return nullptr;
}

// PlayerOpenPath with the input's time 0 at startUs on the player's time line.
static VideoState* openPlaced(const std::string& path, int channel, int audioDisabled,
                              std::int64_t startUs) {
    if (!module.initialised || channel < 0 || channel > 1) return openFailed();
    PlayerPtr is(new (std::nothrow) VideoState);
    if (!is) return openFailed();
    is->path = path;
    is->shownPath = path;
    is->audioDisabled = audioDisabled;
    is->channel = channel;
    is->speed = 1.0;
    if (startUs > 0) {
        // Placed ahead of the other channel: its pictures wait for it from the first, and the
        // channel's window shows no picture of the stretch before meanwhile.
        is->reading.startUs = startUs;
        is->shownStartUs = startUs;
        is->picturesJudged = kJudgedBeforeLockStep + 1;
        module.nextClock[channel] =
            double(startUs) / 1e6 + (channel == 1 ? RearSyncOffset.load() : 0.0);
        std::lock_guard guard(module.renderersLock);
        for (auto* r : {&module.primary[channel], &module.secondary[channel]})
            if (*r && !module.renderSuspended[channel]) (*r)->ResetPictureState();
    }

    if (!openInput(is.get())) return openFailed();
    is->duration = is->ic->duration > 0 ? is->ic->duration : 0;
    LiveEntry live(is.get());
    module.channelFinished[channel] = 0;
    module.channelEnded[channel] = 0;
    module.picturesDone[channel] = 0;
    if (channel == 1) module.publishedClock[0] = 0;
    try {
        is->readThread = std::thread(readThread, is.get());
    } catch (...) {
        module.channelEnded[channel] = 1;
        return openFailed();
    }
    live.keep();
    module.players[channel] = is.get();
    return is.release();
}

VideoState* PlayerOpenPath(const std::string& path, int channel, int audioDisabled) {
    return openPlaced(path, channel, audioDisabled, 0);
}

VideoState* PlayerOpenPathAt(const std::string& path, int channel, std::int64_t startUs) {
    return openPlaced(path, channel, 1, std::max<std::int64_t>(0, startUs));
}

void PlayerClose(VideoState* is) {
    if (!is) return;
    const int channel = is->channel;
    if (module.players[channel] == is) module.players[channel] = nullptr;
    if (!module.renderSuspended[channel] && module.primary[channel]) {
        module.primary[channel]->RemoveOverlay(speedCaptionOverlay(channel));
        module.primary[channel]->RemoveOverlay(speedCaptionLightOverlay(channel));
        module.primary[channel]->RemoveOverlay(kSelectionOverlay);
        redrawPlayer(is, 1);
    }
    module.renderSkipped[channel] = 1;
    module.channelEnded[channel] = 1;
    {
        std::lock_guard guard(is->pictq.mutex);
        is->abortRequest = 1;
    }
    is->pictq.cond.notify_all();
    is->refreshCond.notify_all();
    is->readWake.wake();
    if (is->readThread.joinable()) is->readThread.join();
    if (is->refreshThread.joinable()) is->refreshThread.join();
    LiveEntry::takeOff(is);
    PlayerFree()(is);
}

int PlayerQueueNext(VideoState* is, const std::string& path, std::int64_t startUs) {
    if (!is || (startUs < 0 && startUs != kFollowOn)) return 0;
    std::lock_guard guard(is->nextLock);
    is->nextInputs.push_back({path, startUs});
    return 1;
}

int PlayerCancelQueued(VideoState* is, const std::vector<std::string>& then) {
    if (!is) return 0;
    bool any;
    {
        // In one step with the read's look at the queue: it never finds it empty between.
        std::lock_guard guard(is->nextLock);
        any = !is->nextInputs.empty() || is->pendingStartUs >= 0;
        is->nextInputs.clear();
        for (const std::string& path : then)
            is->nextInputs.push_back({path, kFollowOn});
        is->cancelQueued = 1;
    }
    is->readWake.wake();
    return any ? 1 : 0;
}

std::string PlayerShownPath(VideoState* is) {
    if (!is) return {};
    std::lock_guard guard(is->nextLock);
    return is->shownPath;
}

int PlayerInputsShown(VideoState* is) {
    return is ? is->inputsShown.load() : 0;
}

std::int64_t PlayerInputStart(VideoState* is) {
    return is ? is->shownStartUs.load() : 0;
}

std::int64_t PlayerGetPictureEnd(VideoState* is) {
    return is ? is->pictureEndUs.load() : 0;
}

std::uint64_t PlayerId(VideoState* is) {
    return is ? is->serial : 0;
}

void PlayerSetDisplayOn(VideoState* is, int on) {
    if (is) is->displayOn = on ? 1 : 0;
}
int PlayerGetDisplayOn(VideoState* is) {
    return is ? is->displayOn.load() : 0;
}

std::int64_t PlayerGetDuration(VideoState* is) {
    return is ? is->duration.load() : 0;
}

} // namespace kv::player
