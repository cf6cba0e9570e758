// Packet queues, the picture queue's read side and the clock arithmetic.
#include "player/videostate.h"

extern "C" {
#include <libavutil/time.h>
}

#include <chrono>

namespace kv::player {

// Packets travel from a producer to a consumer through a linked list guarded by a mutex, and
// marker packets keep their place among the data so that a consumer meets a seek in order. A queue
// is initialised before use, and aborting it releases a waiting consumer. The clocks are stored as
// a drift against wall time, so they run on between updates, and resuming from pause rebases that
// drift. Releasing a shown picture empties its slot and wakes whoever waits on the picture queue.
static const char kFlushText[] = "FLUSH";
AVPacket flushPacket = [] {
    AVPacket packet{};
    packet.pts = packet.dts = AV_NOPTS_VALUE;
    packet.pos = -1;
    packet.stream_index = -1;
    packet.data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(kFlushText));
    return packet;
}();

// A marker holds no media, so its pts and pos are free to carry the seek's target and number,
// which packetQueueGet hands on unchanged.
AVPacket seekFlushPacket(std::int64_t targetUs, std::int64_t seekNumber) {
    AVPacket packet = flushPacket;
    packet.pts = targetUs;
    packet.pos = seekNumber;
    return packet;
}

// The first packet a consumer gets is therefore a marker. Since kind is reset here, a kind chosen
// for the queue has to be set afterwards.
void packetQueueInit(StreamPacketQueue* q) {
    packetQueueFlush(q);
    {
        std::lock_guard guard(q->mutex);
        q->abort = false;
        q->kind = -1;
    }
    packetQueuePut(q, &flushPacket);
}

// The queue takes its own reference, so the caller still owns packet. On failure the result is -1
// and the queue is unchanged.
int packetQueuePut(StreamPacketQueue* q, AVPacket* packet) {
    AVPacket* copy = av_packet_alloc();
    if (!copy) return -1;
    if (isFlushPacket(packet)) {
        // The marker is never copied: the node carries its data pointer as it stands, and the
        // seek's target and number.
        copy->data = packet->data;
        copy->size = 0;
        copy->pts = packet->pts;
        copy->dts = AV_NOPTS_VALUE;
        copy->pos = packet->pos;
    } else if (av_packet_ref(copy, packet) < 0) {
        av_packet_free(&copy);
        return -1;
    }
    auto* node = new (std::nothrow) StreamPacketQueue::Node{copy, nullptr};
    if (!node) {
        av_packet_free(&copy);
        return -1;
    }
    {
        std::lock_guard guard(q->mutex);
        if (q->last)
            q->last->next = node;
        else
            q->first = node;
        q->last = node;
        q->count += 1;
        // The fixed overhead makes even an empty marker count; packetQueueGet subtracts the same
        // sum.
        q->byteSize += copy->size + kPacketOverhead;
    }
    q->cond.notify_all();
    return 0;
}

int packetQueueGet(StreamPacketQueue* q, AVPacket* out) {
    std::unique_lock guard(q->mutex);
    for (;;) {
        // Abort is tested first, so packets still queued are not delivered after it.
        if (q->abort) return -1;
        if (StreamPacketQueue::Node* node = q->first) {
            q->first = node->next;
            if (!q->first) q->last = nullptr;
            q->count -= 1;
            q->byteSize -= node->packet->size + kPacketOverhead;
            // Drops what the caller's packet still held, so one packet can be reused for
            // successive gets.
            av_packet_unref(out);
            if (isFlushPacket(node->packet)) {
                out->data = node->packet->data;
                out->size = 0;
                out->pts = node->packet->pts;
                out->pos = node->packet->pos;
                node->packet->data = nullptr;
            } else {
                av_packet_move_ref(out, node->packet);
            }
            av_packet_free(&node->packet);
            delete node;
            if (q->room && (q->byteSize <= q->roomBytes || q->count <= q->roomCount)) {
                // Disarms the request so it wakes once: with roomCount 5, the get that lowers
                // count to 5 wakes, and the next one does not, because neither total can reach -1.
                q->roomBytes = q->roomCount = -1;
                q->room->wake();
            }
            return 1;
        }
        if (q->kind == 1) // the sound callback must never wait
            return (q->frontEnded && q->frontEnded->load() == 1) ? -1 : 0;
        q->cond.wait(guard);
    }
}

void packetQueueFlush(StreamPacketQueue* q) {
    std::lock_guard guard(q->mutex);
    StreamPacketQueue::Node* node = q->first;
    while (node) {
        StreamPacketQueue::Node* next = node->next;
        if (isFlushPacket(node->packet)) node->packet->data = nullptr;
        av_packet_free(&node->packet);
        delete node;
        node = next;
    }
    q->first = q->last = nullptr;
    q->count = 0;
    q->byteSize = 0;
}

void packetQueueAbort(StreamPacketQueue* q) {
    {
        std::lock_guard guard(q->mutex);
        // Set under the mutex, so a consumer between its abort test and its wait cannot miss the
        // wakeup.
        q->abort = true;
    }
    q->cond.notify_all();
}

void packetQueueDestroy(StreamPacketQueue* q) {
    packetQueueFlush(q);
}

double wallClock() {
    return double(av_gettime()) / 1000000.0;
}

std::int64_t tickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double getAudioClock(VideoState* is) {
    if (is->paused) return is->audioCurrentPts;
    return is->audioPtsDrift + wallClock();
}

double getVideoClock(VideoState* is) {
    std::lock_guard guard(is->pictq.mutex);
    if (is->paused) return is->videoCurrentPts;
    return is->videoPtsDrift + wallClock();
}

// The video is the master clock; a recording without pictures follows its sound.
double getMasterClock(VideoState* is) {
    return is->videoOpen ? getVideoClock(is) : getAudioClock(is);
}

void setVideoClock(VideoState* is, double pts, std::int64_t pos) {
    is->videoCurrentPts = pts;
    is->frameLastPts = pts;
    is->videoCurrentPos = pos;
    // With pts 12 at wall time 1000 the drift is -988, so half a second later the clock reads
    // 12.5.
    is->videoPtsDrift = pts - wallClock();
    is->videoClockSet = 1;
}

void togglePause(VideoState* is) {
    if (is->paused) {
        std::lock_guard guard(is->pictq.mutex);
        const double now = wallClock();
        // The time spent paused moves the frame timer on, so the next picture is not late.
        is->frameTimer += now + is->videoPtsDrift - is->videoCurrentPts;
        // If that clock resumes at 1005, it jumps to 17 here; with ENOSYS it continues from 12,
        // with a drift of -993.
        if (is->readPauseResult != AVERROR(ENOSYS)) is->videoCurrentPts = is->videoPtsDrift + now;
        is->videoPtsDrift = is->videoCurrentPts - now;
    }
    is->paused = !is->paused;
}

void advanceReadSlot(VideoState* is) {
    PictureQueue& pq = is->pictq;
    // The renderers hold what they show; the decoder gets its picture back.
    PictureSlot& slot = pq.pictures[pq.readIndex];
    slot.frame.reset();
    slot.primary.image = QImage();
    slot.secondary.image = QImage();
    pq.readIndex = (pq.readIndex + 1) % kPictureSlots;
    {
        std::lock_guard guard(pq.mutex);
        // Lowered only after the slot is emptied, so a thread waiting for room does not fill a
        // slot still being cleared.
        pq.count -= 1;
    }
    pq.cond.notify_all();
}

} // namespace kv::player
