// Internals of the player module: packet and picture queues, clocks, VideoState, module state.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "ffmpeg/holders.h"
#include "player/renderer.h"

namespace kv::player {

// The flush marker: recognised by the identity of its data pointer only.
extern AVPacket flushPacket;
inline bool isFlushPacket(const AVPacket* packet) {
    return packet->data == flushPacket.data;
}
// The marker a seek puts into the video queue carries where its pictures land: pts the target
// (microseconds on the player's time line), pos the seek's number. The queue's own marker
// carries neither (pts AV_NOPTS_VALUE).
AVPacket seekFlushPacket(std::int64_t targetUs, std::int64_t seekNumber);

inline constexpr int kPacketOverhead = 80; // bytes every queued packet counts besides its payload

// Read-ahead: the queues are full above kMaxQueueBytes together, or when neither the audio
// queue is within kMinAudioQueueBytes nor the video queue within kMinVideoQueuePackets.
inline constexpr int kMaxQueueBytes = 15 * 1024 * 1024;
inline constexpr int kMinAudioQueueBytes = 320 * 1024;
inline constexpr int kMinVideoQueuePackets = 5;
// Pacing steps after an open or a seek before the lock-step holds a channel's pictures.
inline constexpr int kJudgedBeforeLockStep = 90;
inline constexpr int kAudioBufferBytes = 768000; // resampler output
// How far sound and picture may drift apart before the sound is pulled back, and how long the
// gap is averaged over (seconds: the same at every sample rate and frame length; the average
// spans 20 AAC frames at 48 kHz).
inline constexpr double kAudioSyncThreshold = 0.010;
inline constexpr double kAudioDiffAverageSeconds = 20 * 1024 / 48000.0;

// Overlay ids on a channel's primary renderer: the speed caption (a grey text and a light
// copy 2 pixels right of and below it) and the rubber-band selection.
inline std::uint16_t speedCaptionOverlay(int channel) {
    return std::uint16_t(channel + 3);
}
inline std::uint16_t speedCaptionLightOverlay(int channel) {
    return std::uint16_t(channel + 5);
}
inline constexpr std::uint16_t kSelectionOverlay = 1;

using av::CodecContextPtr;
using av::FramePtr;
using av::PacketPtr;
using av::ResamplerPtr;

// A channel layout that is uninitialised when it goes.
struct ChannelLayout {
    AVChannelLayout layout{};
    ChannelLayout() = default;
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;
    ~ChannelLayout() { av_channel_layout_uninit(&layout); }
    void reset() { av_channel_layout_uninit(&layout); }
};

// FIFO of compressed packets between the read thread and one decoder.
// Wakes the read thread waiting for room in its queues: a queue's get signals it once the queue
// fell to the mark the reader left (no signal for takes that leave the queues full).
struct ReadWake {
    std::mutex mutex;
    std::condition_variable cond;
    bool woken = false; // under mutex
    void wake() {
        {
            std::lock_guard guard(mutex);
            woken = true;
        }
        cond.notify_one();
    }
};

struct StreamPacketQueue {
    struct Node {
        AVPacket* packet;
        Node* next;
    };
    // -1 after init; 0 video (get blocks), 1 audio (get never blocks). Set before the decoder runs.
    int kind = -1;
    Node* first = nullptr; // under mutex
    Node* last = nullptr;
    int count = 0;                  // queued packets, under mutex
    int byteSize = 0;               // sum of payload + kPacketOverhead, under mutex
    std::atomic<bool> abort{false}; // once set every get answers -1; written under mutex
    std::mutex mutex;
    std::condition_variable cond; // signalled on every put and on abort
    // Read by the audio queue's get: 1 once the front channel ended (the module's ChannelEnded[0]).
    const std::atomic<int>* frontEnded = nullptr;
    // The waiting reader's marks, under mutex: a get that leaves byteSize at or below roomBytes,
    // or count at or below roomCount, wakes `room` (-1: no mark).
    ReadWake* room = nullptr;
    int roomBytes = -1, roomCount = -1;

    int sizeSnapshot() {
        std::lock_guard guard(mutex);
        return byteSize;
    }
    int countSnapshot() {
        std::lock_guard guard(mutex);
        return count;
    }
};

void packetQueueInit(StreamPacketQueue* q); // empties, kind -1, then queues the flush marker
int packetQueuePut(StreamPacketQueue* q, AVPacket* packet); // 0, or -1 when the copy fails
// 1 packet moved into out (caller unrefs it), 0 nothing yet (audio only), -1 aborted / ended.
int packetQueueGet(StreamPacketQueue* q, AVPacket* out);
void packetQueueFlush(StreamPacketQueue* q); // drops every packet; abort and kind stay
void packetQueueAbort(StreamPacketQueue* q);
void packetQueueDestroy(StreamPacketQueue* q);

// One decoded picture waiting for display. The slot holds a reference to the decoder's own
// picture (no copy) and, for each renderer that shows it, the picture converted ahead to the
// window's size.
struct PictureSlot {
    double pts = 0;        // seconds
    double duration = 0;   // nominal frame period, seconds
    std::int64_t pos = -1; // file position of the picture's packet
    int skip = 0;          // 1: pass over without display (set on a flush)
    int first = 0;         // 1: the first picture since the start or a seek, shown even paused
    FrameRef frame;        // the decoded picture; nullptr once displayed
    PreparedPicture primary, secondary;
};

// Pictures waiting between the video decoding thread and the display pacing: decoding and
// converting the next ones overlaps the display of this one.
inline constexpr int kPictureSlots = 4;
struct PictureQueue {
    PictureSlot pictures[kPictureSlots];
    int count = 0;                // written, not yet consumed; under mutex
    int readIndex = 0;            // event thread only
    int writeIndex = 0;           // video thread only
    std::mutex mutex;             // guards count and the video clock fields
    std::condition_variable cond; // a slot consumed, or abort
};

struct VideoState;

// A sound device and the player it plays for. Closing a device waits out a few of its buffers,
// so a player's close leaves its device to the module and the next player with sound of the
// same format takes it. The device's callback plays for player, silence while there is none;
// player changes only under the device's lock, which the callback runs under, so once a change
// returns no callback runs for the player before any more.
struct SoundOutput {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec asked{};    // what it was opened with
    SDL_AudioSpec obtained{}; // what the device gave
    VideoState* player = nullptr;
};

// One channel player. Threads: G GUI, R read thread, V video decoding thread, E event thread,
// A sound callback. "plain word" fields are written by one thread and read unlocked by others.
struct VideoState {
    std::uint64_t serial = 0; // tells events of a closed player from those of a new one

    // Display (plain words, G writes).
    std::atomic<int> secondaryDisplayOn{0}; // pictures also shown through the zoom renderer
    // Pictures shown through the primary renderer: on from the open, as the threads may show
    // the first picture before the caller could turn it on, and that one is then never drawn.
    std::atomic<int> displayOn{1};

    std::thread readThread, videoThread, refreshThread;
    std::atomic<int> abortRequest{0}; // 1 stops all threads of the player
    // R waits here while its queues are full; woken by a get that made room, a seek and the
    // close. readWaits counts its waits (R writes, tests read).
    ReadWake readWake;
    std::atomic<int> readWaits{0};

    // Pause and seek (G writes, R/V/E read).
    std::atomic<int> paused{0};
    int lastPaused = 0; // R: pause state last passed on to the demultiplexer
    // Seek requests R has not performed yet: G counts one up after writing the target, R counts
    // down those it performed. Non-zero while a seek waits for R.
    std::atomic<int> seekRequest{0};
    // Seeks R performed (R numbers each one's marker) and the number of the last one whose
    // picture V queued: a seek is landing while they differ (seekLanding).
    std::atomic<std::int64_t> seeksPerformed{0};
    std::atomic<std::int64_t> seekLanded{0};
    int seekFlags = 0;
    std::atomic<std::int64_t> seekTarget{0}; // microseconds
    std::int64_t seekRange = 0;
    std::atomic<int> readPauseResult{0}; // R writes, the pause toggle reads

    AVFormatContext* ic = nullptr;         // R opens streams; G reads duration
    std::atomic<std::int64_t> duration{0}; // microseconds; 0 unknown
    int audioStreamIndex = -1, videoStreamIndex = -1;
    AVStream* audioStream = nullptr;
    AVStream* videoStream = nullptr;
    CodecContextPtr audioCodec;
    CodecContextPtr videoCodec;
    StreamPacketQueue audioq, videoq;
    std::atomic<int> videoOpen{0}, audioOpen{0};

    // Clocks (seconds). The video fields below are set by E when a picture is shown, by V on a
    // flush and by the pause toggle; all under pictq.mutex.
    std::atomic<double> audioClock{0};      // A: end of the last decoded audio data
    std::atomic<double> audioCurrentPts{0}; // A: audio position at the last callback
    std::atomic<double> audioPtsDrift{0};   // A: that position minus the callback's wall clock
    double videoCurrentPts = 0;             // picture on screen
    double videoPtsDrift = 0;               // that time minus the wall clock when it was set
    std::int64_t videoCurrentPos = -1;      // file position of the picture on screen; -1 unknown
    double frameTimer = 0;                  // wall clock at which the last picture was due
    double frameLastPts = 0;                // time of the last picture taken for display
    double frameLastDuration = 0;           // E: its plausible duration (0..10 s)
    // 1 once a picture set the video clock; cleared by R on a seek and by V on a flush. The
    // sound waits for it, since the clock means nothing before.
    std::atomic<int> videoClockSet{0};

    // Audio (A, after R opened it).
    std::unique_ptr<SoundOutput> sound; // R: the output while the audio stream is open
    SDL_AudioDeviceID audioDevice = 0;  // R: its device, 0 without
    // Sound against picture, averaged over the last kAudioDiffAverageSeconds of sound, and how
    // much sound has been measured since the last reset.
    double audioDiffCum = 0, audioDiffSeconds = 0;
    std::vector<std::uint8_t> audioBuf2; // resampler output, kAudioBufferBytes
    std::uint8_t silenceBuf[1024] = {};
    const std::uint8_t* audioBuf = nullptr;
    unsigned audioBufSize = 0, audioBufIndex = 0;
    int audioWriteBufSize = 0;
    // A: how long the sound already put into this callback's buffer plays before the next
    // decoded frame starts; the frame is to be heard that much after the picture of now.
    double audioOutputAhead = 0;
    double audioAlign = 0; // A: seconds of silence (> 0) or of sound to drop (< 0) at a resync
    // Flush markers the sound (A) and the video decoding (V) have taken. A seek puts one into
    // each queue; until the pictures have taken theirs, the video clock may still be one of a
    // picture from before the seek, and the sound must not line up with it.
    int audioFlushes = 0;
    std::atomic<int> videoFlushes{0};
    PacketPtr audioPkt;           // packet being decoded
    bool audioPktPending = false; // audioPkt still has to be sent to the decoder
    bool audioDrained = false;    // the decoder gave its last frame after an empty packet
    bool audioFrameReady = false; // audioFrame holds a decoded frame not yet handed out
    // Set at the start, after a flush and when the speed returns to 1x: the sound drops what
    // is behind the picture, or plays silence until the picture reaches it, before it plays on.
    bool audioResync = true;
    double lastSpeed = 1.0; // A: the speed at the previous callback
    AVSampleFormat audioSrcFmt = AV_SAMPLE_FMT_NONE, audioTgtFmt = AV_SAMPLE_FMT_S16;
    AVChannelLayout audioSrcLayout{}, audioTgtLayout{};
    int audioSrcFreq = 0, audioTgtFreq = 0;
    int audioHwBufSize = 0;
    ResamplerPtr swr;
    FramePtr audioFrame;
    std::atomic<double> audioCallbackTime{0};

    // Video decoding (V).
    double videoClock = 0; // V: time of the next picture to be decoded
    std::atomic<double> videoClockShared{
        0};                           // copy of videoClock for R (end rules) and G (position)
    std::atomic<int> videoDrained{0}; // the decoder delivered its last picture after end of file
    std::atomic<int> decoderIdle{0};  // 1 while V waits out a pause
    bool videoPktPending = false; // V: the packet taken last still has to be sent to the decoder
    double frameDelay = 0;        // nominal frame period of the stream, set before V starts
    PictureQueue pictq;

    std::string path;                   // full path of the recording, local 8-bit encoding
    int audioDisabled = 0;              // 1: never open an audio stream
    std::atomic<int> step{0};           // 1 after a step command
    std::atomic<int> refreshPending{0}; // 1 while a refresh event of this player is queued
    int channel = 0;
    std::atomic<double> speed{1.0};
    QString speedCaption;
    std::atomic<int> picturesJudged{0};     // E; reset to 0 on every seek (G)
    std::atomic<int> stepMode{0};           // 1: show the next picture without waiting
    std::atomic<int> refreshThreadEnded{0}; // pacing stops for a player whose refresh thread ended
    std::atomic<int> redisplayPending{0};   // G asks E to present the current picture again
    // Pause holds the pictures already decoded: from a pause until play or a seek none is shown
    // but the one a step lets through (stepShow).
    std::atomic<int> holdPictures{0};
    std::atomic<int> stepShow{0};
    // E tells the refresh thread when to ask again: in refreshWait seconds, or as soon as a
    // picture is queued (refreshOnPicture), or once the other channel showed one while the
    // lock-step holds this one (refreshOnPartner, partnerShown counts them). Under pictq.mutex
    // with refreshCond, which only the refresh thread waits on.
    std::atomic<double> refreshWait{0};
    std::atomic<int> refreshOnPicture{0};
    std::atomic<int> refreshOnPartner{0};
    int partnerShown = 0, partnerSeen = 0;
    std::condition_variable refreshCond;
    std::atomic<int> failed{0}; // the read thread gave up (no codecs, no stream info)

    // Inputs played on after this one (the next recordings of a trip). At the end of an input's
    // data R opens the next and reads on into the same queues, its times moved to where the
    // caller placed it on the player's time line, so the decoders, the clocks, the speed, the
    // pause and the sound simply go on. Both time bases stay those of the first input.
    struct NextInput {
        std::string path;
        std::int64_t startUs = 0; // its time 0 on the player's time line
    };
    std::mutex nextLock;
    std::deque<NextInput> nextInputs;                    // under nextLock
    AVRational videoTimeBase{1, 1}, audioTimeBase{1, 1}; // set before V and A start
    NextInput reading;                                   // R: the input being read
    AVFormatContext* heldIc = nullptr; // R: the input before, while its pictures are still shown
    int heldVideoIndex = -1, heldAudioIndex = -1;
    bool endPacketsPut = false; // R: the decoders were told the data ended (no switch then)
    // Start on the time line of the input whose picture is shown (E, and R going back), of the
    // input R read on to that has no picture shown yet (-1 none: E takes it with its first
    // picture), and that one's duration.
    std::atomic<std::int64_t> shownStartUs{0};
    std::atomic<std::int64_t> pendingStartUs{-1};
    std::atomic<std::int64_t> pendingDuration{0};
    // The end of the pictures of the shown input (its own time, microseconds) and of the pending.
    std::atomic<std::int64_t> pictureEndUs{0}, pendingPictureEndUs{0};
    std::atomic<int> inputsShown{0};    // E: switches seen on screen
    std::string shownPath, pendingPath; // under nextLock: the input shown, the one read on to
    std::atomic<int> cancelQueued{0};   // G asks R to drop the inputs queued (PlayerCancelQueued)
    std::atomic<std::int64_t> seekBaseUs{0}; // R: start of the input a seek went into
};

// A seek was performed and the picture at its target is not queued yet.
inline bool seekLanding(const VideoState* is) {
    return is->seeksPerformed != is->seekLanded;
}

// Module-wide state shared by both channels.
struct ModuleState {
    std::atomic<int> channelEnded[2] = {1, 1};    // reached its end or has no player
    std::atomic<int> channelFinished[2] = {0, 0}; // stopped at its end; position -1
    // R: every picture of the channel's data has been shown (its sound may still play); the
    // other channel is then no longer held by the lock-step.
    std::atomic<int> picturesDone[2] = {0, 0};
    std::atomic<std::int64_t> lastDisplayTick[2] = {0, 0}; // ms, last picture displayed
    std::atomic<int> renderSuspended[2] = {0, 0};
    std::atomic<int> renderSkipped[2] = {0, 0};
    std::atomic<VideoState*> players[2] = {nullptr, nullptr};
    std::atomic<double> publishedClock[2] = {0, 0}; // last picture time of each channel (lock-step)
    std::atomic<double> nextClock[2] = {0, 0};      // E: time of each channel's next picture
    std::atomic<int> savedVolume{50};
    IPresentTarget* windows[2] = {nullptr, nullptr};
    int renderWidth = 1280, renderHeight = 720;
    int rgbMode = 0;
    int desktopBpp = 16;
    int surfaceFormat = 0; // SurfaceFormat value
    // The renderers of each channel. Replaced only under renderersLock (by PlayerInit and
    // PlayerResetDevices, which also hold eventLock, so the event and GUI threads use them
    // directly); a video thread holds a copy for each upload (heldRenderers), so a rebuild
    // never frees a renderer while a picture is going into it.
    std::shared_ptr<RasterRenderImpl> primary[2];
    std::shared_ptr<RasterRenderImpl> secondary[2];
    std::mutex renderersLock;
    std::atomic<int> resetCountdown{0};
    std::atomic<std::uint32_t> fullView{0xFFFF0000u};
    std::atomic<bool> initialised{false};
    bool audioAvailable = false;
    // The sound output the last player with sound left, paused, for the next one; closed by
    // PlayerShutdown or when one of another format is needed.
    std::mutex soundLock;
    std::unique_ptr<SoundOutput> spareSound; // under soundLock
    std::thread eventThread;
    // The event thread's queue: it sleeps until an event comes.
    struct Event {
        int offset;
        void* data1;
        std::uint64_t serial;
    };
    std::mutex eventQueueLock;
    std::condition_variable eventQueueCond;
    std::deque<Event> events; // under eventQueueLock
    // Held by the event thread while it handles an event; PlayerClose takes it to know that no
    // event of a closing player is being handled.
    std::mutex eventLock;
    std::vector<VideoState*> live; // players events may refer to; under eventLock
    std::uint64_t nextSerial = 1;
};
extern ModuleState module;

// Internal events of the event thread; data1 the player, with its serial.
enum EventOffset { kEvRefresh = 0, kEvStop = 1, kEvResume = 2, kEvChannelEnded = 3, kEvCount = 4 };
void pushEvent(int offset, void* data1, std::uint64_t serial);
// Events of a kind still queued.
int queuedEvents(int offset);

// Clocks.
double wallClock();       // seconds
std::int64_t tickCount(); // ms
double getAudioClock(VideoState* is);
double getVideoClock(VideoState* is);
double getMasterClock(VideoState* is);
void setVideoClock(VideoState* is, double pts, std::int64_t pos); // caller holds pictq.mutex
void togglePause(VideoState* is);
void advanceReadSlot(VideoState* is);

// Decoding and sound.
void videoDecodeThread(VideoState* is);
void audioCallback(void* opaque, Uint8* stream, int len);
// Closes the sound output no player plays through (it waits out the device's buffers).
void closeSpareSound();
// Pacing and watchdog (event thread).
void refreshPicture(VideoState* is);
void deviceWatchdog();
// Repaint of PlayerRedraw for a player known to exist.
void redrawPlayer(VideoState* is, int includeSecondary);

// Renderers: the four are built crosswise on the two windows (reset: the rebuild after a lost
// device, which stops at the first failure); false when they could not be built.
bool buildRenderers(bool reset);
void releaseRenderers();

// A channel's renderers held for one upload by its video thread.
struct HeldRenderers {
    std::shared_ptr<RasterRenderImpl> primary, secondary;
};
inline HeldRenderers heldRenderers(int channel) {
    std::lock_guard guard(module.renderersLock);
    return {module.primary[channel], module.secondary[channel]};
}

// "Unless suspended": while the device is rebuilt a renderer call is skipped and noted.
inline bool renderAllowed(int channel) {
    if (module.renderSuspended[channel]) {
        module.renderSkipped[channel] = 1;
        return false;
    }
    module.renderSkipped[channel] = 0;
    return true;
}

// Diagnostics for a developer, off by default.
void debugOut(const char* text);

} // namespace kv::player
