// Timers by id on Qt timers, or on a manual clock under test.
#include "platform/timers.h"

#include <QTimerEvent>

#include <algorithm>

namespace kv::platform {

namespace {
// Holds the clock constructed last; setTimer looks it up for each timer it starts.
ManualClock* installedClock = nullptr;
}

IdTimers::IdTimers(Callback callback, QObject* parent)
    : QObject(parent), callback_(std::move(callback)) {}

// QObject stops the Qt timers itself, but a manual clock holds plain pointers to this object,
// which must be gone before it is.
IdTimers::~IdTimers() {
    for (auto& [id, entry] : timers_)
        if (entry.clock) entry.clock->cancel(this, id);
}

void IdTimers::setTimer(unsigned id, int intervalMs) {
    // Keeps one timer per id: overwriting the entry alone would lose the old Qt timer's id and
    // leave it ticking.
    killTimer(id);
    Entry entry;
    entry.intervalMs = std::max(0, intervalMs);
    if (ManualClock* clock = ManualClock::installed()) {
        entry.clock = clock;
        clock->schedule(this, id, entry.intervalMs);
    } else {
        entry.qtTimer = startTimer(entry.intervalMs, Qt::PreciseTimer);
    }
    timers_[id] = entry;
}

void IdTimers::killTimer(unsigned id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The clock stored in the entry is asked, since another one may have been installed after the
    // timer started.
    if (it->second.clock)
        it->second.clock->cancel(this, id);
    else if (it->second.qtTimer)
        QObject::killTimer(it->second.qtTimer);
    timers_.erase(it);
}

bool IdTimers::isActive(unsigned id) const {
    return timers_.count(id) != 0;
}

int IdTimers::interval(unsigned id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? -1 : it->second.intervalMs;
}

void IdTimers::timerEvent(QTimerEvent* event) {
    for (auto& [id, entry] : timers_) {
        if (entry.qtTimer == event->timerId()) {
            // The callback may set or kill timers and so change the map, hence the return without
            // another look at it.
            fire(id);
            return;
        }
    }
    QObject::timerEvent(event);
}

void IdTimers::fire(unsigned id) {
    if (callback_) callback_(id);
}

ManualClock::ManualClock() {
    installedClock = this;
}

ManualClock::~ManualClock() {
    if (installedClock == this) installedClock = nullptr;
    // Timers still scheduled here simply stop; their owners forget the clock.
    for (const Due& d : due_) {
        // The entry is erased directly: killTimer would call cancel and change due_ during this
        // loop.
        auto it = d.owner->timers_.find(d.id);
        if (it != d.owner->timers_.end() && it->second.clock == this) d.owner->timers_.erase(it);
    }
}

ManualClock* ManualClock::installed() {
    return installedClock;
}

void ManualClock::schedule(IdTimers* owner, unsigned id, int intervalMs) {
    due_.push_back({owner, id, intervalMs, now_ + intervalMs, seq_++});
}

void ManualClock::cancel(IdTimers* owner, unsigned id) {
    std::erase_if(due_, [&](const Due& d) { return d.owner == owner && d.id == id; });
}

// With a 100 ms timer set at 0, advance(250) fires at 100 and 200, leaves it due at 300 and ends
// with now() at 250.
void ManualClock::advance(int ms) {
    const long long end = now_ + std::max(0, ms);
    for (;;) {
        auto next = std::min_element(due_.begin(), due_.end(), [](const Due& a, const Due& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == due_.end() || next->due > end) break;
        now_ = next->due;
        // A copy, because the callback may add to or erase from due_ and invalidate next. The step
        // of at least 1 ms below lets the loop end for a 0 ms timer.
        const Due fired = *next;
        // Periodic: re-arm before the callback, which may kill or restart the timer.
        next->due += std::max(1, fired.intervalMs);
        // A fresh number puts the timer behind others due at the same time.
        next->seq = seq_++;
        fired.owner->fire(fired.id);
    }
    now_ = end;
}

} // namespace kv::platform
