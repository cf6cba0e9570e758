// Playback commands, the display pacing with the front/rear lock-step, and device recovery.
#include "player/player.h"
#include "player/renderer.h"
#include "player/videostate.h"

#include "platform/messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kv::player {

namespace {

constexpr double kLockStepTolerance = 0.05; // seconds either channel may run ahead
constexpr std::int64_t kRedrawWindowMs = 200;
const QString kCaptionFace = QStringLiteral("Ariel");

void removeSpeedCaption(VideoState* is) {
    if (!renderAllowed(is->channel)) return;
    if (RasterRenderImpl* r = module.primary[is->channel].get()) {
        r->RemoveOverlay(speedCaptionOverlay(is->channel));
        r->RemoveOverlay(speedCaptionLightOverlay(is->channel));
    }
}

struct Corners {
    int left, top, right, bottom;
};

// Window coordinates of a drag to an even-cornered rectangle in render coordinates.
Corners renderRect(VideoState* is, int x0, int y0, int x1, int y1) {
    QSize client(module.renderWidth, module.renderHeight);
    if (IPresentTarget* window = module.windows[is->channel]) {
        const QSize size = window->windowSize();
        if (size.width() > 0 && size.height() > 0) client = size;
    }
    auto scale = [](int v, int render, int clientSize) {
        int s = int(std::int64_t(v) * render / clientSize);
        if (s % 2 != 0) s += 1;
        return s;
    };
    const int sx0 = scale(x0, module.renderWidth, client.width());
    const int sx1 = scale(x1, module.renderWidth, client.width());
    const int sy0 = scale(y0, module.renderHeight, client.height());
    const int sy1 = scale(y1, module.renderHeight, client.height());
    const int left = std::min(sx0, sx1);
    const int top = std::min(sy0, sy1);
    return {left, top, left + std::abs(sx1 - sx0), top + std::abs(sy1 - sy0)};
}

void requestSeek(VideoState* is, std::int64_t target) {
    if (is->channel == 1) target -= std::int64_t(RearSyncOffset.load() * 1000000.0);
    if (target <= 0) target = 0;
    // A request the read thread has not taken yet is replaced: the newest target wins, so the
    // picture comes to stand where the user last sent it.
    is->seekFlags &= ~AVSEEK_FLAG_BYTE;
    is->seekTarget = target;
    is->seekRange = 0;
    is->picturesJudged = 0;
    is->seekRequest += 1;
    is->readWake.wake();
}

// The first picture of the input the read thread played on to makes it the shown one: its
// duration and start are those the position and the seeks then refer to.
static void takeShownInput(VideoState* is, double pts) {
    std::int64_t pending = is->pendingStartUs;
    if (pending < 0 || pts * 1e6 < double(pending) - is->frameDelay * 0.5e6) return;
    if (!is->pendingStartUs.compare_exchange_strong(pending, -1)) return; // a seek went back
    is->duration = is->pendingDuration.load();
    is->pictureEndUs = is->pendingPictureEndUs.load();
    is->shownStartUs = pending;
    {
        std::lock_guard guard(is->nextLock);
        is->shownPath = is->pendingPath;
    }
    is->inputsShown += 1;
}

// Shows the picture of a slot, or the current one again (slot nullptr: a redisplay).
void displayPicture(VideoState* is, const PictureSlot* slot) {
    const int channel = is->channel;
    if (slot && slot->frame) module.lastDisplayTick[channel] = tickCount();
    if (is->displayOn && renderAllowed(channel) && module.primary[channel]) {
        if (!slot)
            module.primary[channel]->Redisplay();
        else if (slot->frame)
            module.primary[channel]->ShowFrame(slot->frame.get(), &slot->primary);
    }
    if (is->secondaryDisplayOn && module.secondary[channel] && renderAllowed(channel)) {
        if (!slot)
            module.secondary[channel]->Redisplay();
        else if (slot->frame)
            module.secondary[channel]->ShowFrame(slot->frame.get(), &slot->secondary);
    }
}

// Seconds the channel's timeline is shifted onto the front's.
double timelineShift(int channel) {
    return channel == 1 ? RearSyncOffset.load() : 0.0;
}

// The lock-step: once both channels play, the next picture (at time `next`) waits while it
// would be more than kLockStepTolerance ahead of the other channel's picture on screen, so
// neither runs further ahead than that. A channel whose own next picture is earlier is never
// held, so two channels with pictures further apart than the tolerance still move in turn.
bool heldByLockStep(VideoState* is, double next) {
    const int channel = is->channel;
    const int other = 1 - channel;
    next += timelineShift(channel);
    module.publishedClock[channel] = is->frameLastPts + timelineShift(channel);
    module.nextClock[channel] = next;
    if (!module.players[other] || module.channelEnded[other] != 0 ||
        module.picturesDone[other] != 0)
        return false;
    return next > module.publishedClock[other] + kLockStepTolerance &&
           module.nextClock[other] < next;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Display pacing (event thread)

namespace {
constexpr double kLongestRefreshWait = 0.02; // seconds; commands are noticed within it

// When the refresh thread asks again: after wait seconds, or (onPicture) once a picture comes,
// or (onPartner) once the other channel shows one.
void refreshAgain(VideoState* is, double wait, bool onPicture, bool onPartner = false) {
    is->refreshWait = std::clamp(wait, 0.0, kLongestRefreshWait);
    is->refreshOnPicture = onPicture ? 1 : 0;
    std::lock_guard guard(is->pictq.mutex);
    is->refreshOnPartner = onPartner ? 1 : 0;
    is->partnerSeen = is->partnerShown; // a picture the other channel shows from now on counts
}

// A picture of this channel went to the screen: the other channel's refresh thread, when the
// lock-step holds it for this one, looks again at once. Event thread (module.live is ours).
void wakePartner(const VideoState* is) {
    for (VideoState* p : module.live) {
        if (p == is || p->channel != 1 - is->channel) continue;
        {
            std::lock_guard guard(p->pictq.mutex);
            if (!p->refreshOnPartner) continue;
            p->partnerShown += 1;
        }
        p->refreshCond.notify_all();
    }
}
} // namespace

void refreshPicture(VideoState* is) {
    refreshAgain(is, kLongestRefreshWait, false);
    if (!is->videoOpen) return;
    PictureQueue& pq = is->pictq;
    for (;;) {
        bool empty;
        {
            std::lock_guard guard(pq.mutex);
            empty = pq.count == 0;
        }
        if (empty) {
            refreshAgain(is, kLongestRefreshWait, true);
            return;
        }
        PictureSlot& slot = pq.pictures[pq.readIndex];
        if (slot.skip) {
            advanceReadSlot(is);
            continue;
        }
        // Paused: the pictures decoded ahead wait; a step lets the next one through, and the
        // first picture of the recording or of a seek is shown.
        if (is->holdPictures && !is->stepShow && !slot.first) {
            if (is->redisplayPending) {
                displayPicture(is, nullptr);
                is->redisplayPending = 0;
            }
            return;
        }
        const double lastDuration = slot.pts - is->frameLastPts;
        if (lastDuration > 0 && lastDuration < 10.0) is->frameLastDuration = lastDuration;
        const double delay = is->frameLastDuration / is->speed;
        const double now = wallClock();

        const int judged = is->picturesJudged++;
        if (judged > kJudgedBeforeLockStep && heldByLockStep(is, slot.pts)) {
            refreshAgain(is, kLongestRefreshWait, false, true);
            return;
        }

        double frameTimer;
        {
            std::lock_guard guard(pq.mutex);
            frameTimer = is->frameTimer;
        }
        if (!is->stepMode && now < frameTimer + delay) {
            if (is->redisplayPending) {
                displayPicture(is, nullptr);
                is->redisplayPending = 0;
            }
            // Not due yet: the refresh thread asks again when it is, and the other channel is
            // served meanwhile.
            refreshAgain(is, frameTimer + delay - now, false);
            return;
        }
        {
            std::lock_guard guard(pq.mutex);
            if (delay > 0)
                is->frameTimer += delay * std::max(1.0, std::floor((now - is->frameTimer) / delay));
            setVideoClock(is, slot.pts, slot.pos);
            // Taken for display, and a step's leave to show it used: a step from now on asks
            // for the picture after this one (PlayerStep looks under the same mutex).
            slot.skip = 1;
            if (is->holdPictures) is->stepShow = 0;
        }
        takeShownInput(is, slot.pts);
        displayPicture(is, &slot);
        module.publishedClock[is->channel] = slot.pts + timelineShift(is->channel);
        advanceReadSlot(is);
        wakePartner(is);
        refreshAgain(is, 0, false); // the next one may be due already
        return;
    }
}

// Before every event: notice a lost device of the front window, and retry a failed rebuild.
void deviceWatchdog() {
    const int countdown = module.resetCountdown;
    if (countdown <= 0) {
        if (module.primary[0] && !module.renderSuspended[0] && !module.renderSuspended[1] &&
            module.primary[0]->DeviceLost()) {
            module.renderSuspended[0] = module.renderSuspended[1] = 1;
            platform::postDeviceLost(platform::mainViewWindow);
        }
    }
    if (countdown == 1) {
        module.resetCountdown = 0;
        module.renderSuspended[0] = module.renderSuspended[1] = 1;
        platform::postDeviceLost(platform::mainViewWindow);
    } else if (countdown > 1) {
        module.resetCountdown = countdown - 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Commands (GUI thread)

void PlayerPlay(VideoState* is) {
    if (!is) return;
    is->speed = 1.0;
    is->step = 0;
    is->stepMode = 0;
    is->holdPictures = 0;
    is->stepShow = 0;
    module.renderSkipped[is->channel] = 0;
    pushEvent(kEvResume, is, is->serial);
    removeSpeedCaption(is);
}

void PlayerPause(VideoState* is) {
    if (!is) return;
    is->paused = 1;
    is->stepShow = 0;
    is->holdPictures = 1;
    is->stepMode = 0;
    removeSpeedCaption(is);
}

void PlayerStep(VideoState* is) {
    if (!is) return;
    is->speed = 1.0;
    is->stepMode = 1;
    is->holdPictures = 1;
    bool waiting = false;
    {
        std::lock_guard guard(is->pictq.mutex);
        is->stepShow = 1;
        for (int i = 0; i < is->pictq.count; ++i)
            waiting =
                waiting || !is->pictq.pictures[(is->pictq.readIndex + i) % kPictureSlots].skip;
    }
    if (waiting) {
        // The next picture is decoded already: it is shown, and the decoder stays paused.
        is->paused = 1;
    } else {
        if (is->paused) togglePause(is);
        is->step = 1;
    }
    removeSpeedCaption(is);
}

void PlayerSetSpeed(int faster, VideoState* is, int n) {
    if (!is) return;
    n = std::max(1, n);
    is->speed = faster ? double(n) : 1.0 / n;
    is->stepMode = 0;
    const int channel = is->channel;
    if (!renderAllowed(channel)) return;
    RasterRenderImpl* r = module.primary[channel].get();
    if (!r) return;
    r->RemoveOverlay(speedCaptionOverlay(channel));
    r->RemoveOverlay(speedCaptionLightOverlay(channel));
    if (faster && n == 1) {
        redrawPlayer(is, 0);
        return;
    }
    is->speedCaption =
        faster ? QString::asprintf("Speed: %dx", n) : QString::asprintf("Speed: 1/%dx", n);
    r->AddTextOverlay(speedCaptionOverlay(channel), is->speedCaption, 15, 15, 1500, 1000, 50,
                      0x7D7D7D, kCaptionFace, 255);
    r->AddTextOverlay(speedCaptionLightOverlay(channel), is->speedCaption, 17, 17, 1500, 1000, 50,
                      0xF0F0F0, kCaptionFace, 255);
    redrawPlayer(is, 0);
}

void PlayerSeekFraction(double fraction, VideoState* is) {
    if (!is) return;
    requestSeek(is, std::int64_t(fraction * double(is->duration)));
}

void PlayerSeekTime(VideoState* is, std::int64_t timeUs) {
    if (!is) return;
    requestSeek(is, timeUs);
}

double PlayerGetPosition(VideoState* is) {
    if (!is || module.channelFinished[is->channel] == 1) return -1;
    // A player whose read thread gave up holds the position until nothing else plays.
    if (is->failed && module.channelEnded[1 - is->channel] == 1) return -1;
    // The picture on screen, on the shown input's own time; before the first picture of the
    // recording or of a seek is shown, the decoder's clock. A decoder already in the input
    // played on to is at its end.
    double clock = is->videoClockShared;
    {
        std::lock_guard guard(is->pictq.mutex);
        if (is->videoClockSet) clock = is->frameLastPts;
    }
    clock -= double(is->shownStartUs) / 1e6;
    if (clock < 0) return 0;
    const std::int64_t duration = is->duration;
    if (duration <= 0) return 0;
    const double fraction = clock * 1000000.0 / double(duration);
    return is->pendingStartUs >= 0 ? std::min(fraction, 1.0) : fraction;
}

void redrawPlayer(VideoState* is, int includeSecondary) {
    const int channel = is->channel;
    const std::int64_t sinceDisplay = std::llabs(tickCount() - module.lastDisplayTick[channel]);
    if (!is->paused && sinceDisplay < kRedrawWindowMs && module.channelEnded[channel] != 1) {
        // The next picture repaints anyway; a slow speed repaints at the next pacing step.
        if (is->speed < 0.5) is->redisplayPending = 1;
        return;
    }
    if (!renderAllowed(channel)) return;
    if (module.primary[channel]) module.primary[channel]->Redisplay();
    if (includeSecondary && is->secondaryDisplayOn && module.secondary[channel])
        module.secondary[channel]->Redisplay();
}

void PlayerRedraw(VideoState* is, int includeSecondary) {
    if (is) redrawPlayer(is, includeSecondary);
}

void PlayerSetZoom(int on, VideoState* is, int x0, int y0, int x1, int y1) {
    if (!is || !is->displayOn) return;
    is->secondaryDisplayOn = on == 1 ? 1 : 0;
    const int channel = is->channel;
    if (on == 1) {
        const Corners rect = renderRect(is, x0, y0, x1, y1);
        if (module.renderSuspended[channel]) {
            module.renderSkipped[channel] = 1;
            return;
        }
        RasterRenderImpl* secondary = module.secondary[channel].get();
        if (!secondary) return;
        secondary->SetSourceRect(rect.left, rect.top, rect.right, rect.bottom);
        // Pictures go to the zoom view only while it is on: it starts from the one on screen.
        RasterRenderImpl* primary = module.primary[channel].get();
        if (const FrameRef shown = primary ? primary->CurrentFrame() : nullptr)
            secondary->ShowFrame(shown.get());
        else
            secondary->Redisplay();
        redrawPlayer(is, 1);
    } else {
        if (module.renderSuspended[channel]) {
            module.renderSkipped[channel] = 1;
            return;
        }
        if (module.primary[channel]) module.primary[channel]->RemoveOverlay(kSelectionOverlay);
        redrawPlayer(is, 1);
    }
}

void PlayerDrawSelection(VideoState* is, int x0, int y0, int x1, int y1) {
    if (!is || !is->displayOn) return;
    const int channel = is->channel;
    RasterRenderImpl* primary = module.primary[channel].get();
    if (renderAllowed(channel) && primary) primary->RemoveOverlay(kSelectionOverlay);
    const Corners rect = renderRect(is, x0, y0, x1, y1);
    if (renderAllowed(channel) && primary) {
        primary->AddRectangleOverlay(kSelectionOverlay, rect.left, rect.top, rect.right,
                                     rect.bottom, 6.0f, 0xFFFFFF, 255);
        redrawPlayer(is, 0);
    }
}

void PlayerSetFullView(VideoState* is, int on) {
    if (!is) return;
    const int channel = is->channel;
    RasterRenderImpl* primary = module.primary[channel].get();
    if (renderAllowed(channel) && primary) primary->RemoveOverlay(kSelectionOverlay);
    module.fullView = on ? std::uint32_t(on) + std::uint32_t(channel) * 65536u : 0xFFFF0000u;
    if (renderAllowed(channel) && primary) primary->Redisplay();
}

int PlayerCaptureFrame(VideoState* is, std::uint8_t* buffer, std::size_t capacity, int* width,
                       int* height, int* stride) {
    if (!is || !renderAllowed(is->channel)) return 1;
    RasterRenderImpl* primary = module.primary[is->channel].get();
    if (!primary) return 1;
    return primary->CopyCurrentPicture(buffer, capacity, width, height, stride) == kRenderOk ? 0
                                                                                             : 1;
}

void PlayerResetDevices() {
    if (!module.initialised) return;
    module.renderSuspended[0] = module.renderSuspended[1] = 1;
    // No wait for the players to notice: an upload under way holds its renderers
    // (heldRenderers), and no pacing step runs while they change.
    std::lock_guard guard(module.eventLock);
    releaseRenderers();
    if (buildRenderers(true)) {
        module.renderSuspended[0] = module.renderSuspended[1] = 0;
        module.resetCountdown = 0;
    } else {
        releaseRenderers();
        module.resetCountdown = 2000;
    }
}

void PlayerResetPictureState() {
    for (int c = 0; c < 2; ++c) {
        if (module.primary[c]) module.primary[c]->ResetPictureState();
        if (module.secondary[c]) module.secondary[c]->ResetPictureState();
    }
}

} // namespace kv::player
