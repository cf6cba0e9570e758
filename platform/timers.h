// Timers by id, as windows use them, with a manual clock that tests advance by hand.
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <vector>

namespace kv::platform {

class ManualClock;

// A set of timers told apart by the caller's ids. Setting a running id restarts it with the new
// interval; every tick calls the callback with the id, on the owner's thread. While a
// ManualClock is installed, new timers run on that clock instead of real time.
class IdTimers : public QObject {
public:
    using Callback = std::function<void(unsigned id)>;

    explicit IdTimers(Callback callback, QObject* parent = nullptr);
    ~IdTimers() override;

    void setTimer(unsigned id, int intervalMs);
    void killTimer(unsigned id);
    bool isActive(unsigned id) const;
    // Interval of a running timer, -1 when the id is not running.
    int interval(unsigned id) const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class ManualClock;
    void fire(unsigned id);

    struct Entry {
        int qtTimer = 0; // Qt timer id; 0 while the timer runs on a manual clock
        int intervalMs = 0;
        ManualClock* clock = nullptr;
    };
    Callback callback_;
    std::map<unsigned, Entry> timers_;
};

// A clock for tests: installed, it takes every timer started afterwards and fires them only
// from advance(), in due order, as if that much time had passed.
class ManualClock {
public:
    ManualClock();  // installs itself
    ~ManualClock(); // uninstalls; timers still on it stop
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves time on by ms, firing every timer that falls due on the way (a 0 ms timer fires
    // at advance(0)).
    void advance(int ms);
    long long now() const { return now_; }

    static ManualClock* installed();

private:
    friend class IdTimers;
    void schedule(IdTimers* owner, unsigned id, int intervalMs);
    void cancel(IdTimers* owner, unsigned id);
    void cancelAll(IdTimers* owner);

    struct Due {
        IdTimers* owner;
        unsigned id;
        int intervalMs;
        long long due;
        unsigned long long seq; // keeps the start order among timers due at the same time
    };
    std::vector<Due> due_;
    long long now_ = 0;
    unsigned long long seq_ = 0;
};

} // namespace kv::platform
