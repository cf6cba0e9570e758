// Timers by id: the Qt-backed path and the manual clock the control tests rely on.
#include "platform/timers.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using kv::platform::IdTimers;
using kv::platform::ManualClock;

TEST(IdTimers, RealTimersFireByIdUntilKilled) {
    std::vector<unsigned> fired;
    IdTimers timers([&](unsigned id) { fired.push_back(id); });
    timers.setTimer(0x20000001, 1);
    EXPECT_EQ(timers.interval(0x20000001), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fired.empty(); }, 10000));
    EXPECT_EQ(fired.front(), 0x20000001u);
    timers.killTimer(0x20000001);
    EXPECT_FALSE(timers.isActive(0x20000001));
    EXPECT_EQ(timers.interval(0x20000001), -1);
}

TEST(IdTimers, ManualClockFiresInDueOrderAndHonoursRestarts) {
    ManualClock clock;
    std::vector<std::pair<long long, unsigned>> fired; // (time, id)
    IdTimers* self = nullptr;
    IdTimers timers([&](unsigned id) {
        fired.emplace_back(clock.now(), id);
        if (id == 1) self->setTimer(1, 30); // restart with a new interval, as the repeat does
        if (id == 3) self->killTimer(3);    // one-shot
    });
    self = &timers;
    timers.setTimer(1, 10);
    timers.setTimer(2, 25);
    timers.setTimer(3, 0);
    clock.advance(0);
    clock.advance(60);
    const std::vector<std::pair<long long, unsigned>> expected = {
        {0, 3}, {10, 1}, {25, 2}, {40, 1}, {50, 2}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.now(), 60);
}

// A clock that goes away stops the timers on it instead of leaving them dangling.
TEST(IdTimers, TimersOutliveTheirClock) {
    int fired = 0;
    IdTimers timers([&](unsigned) { ++fired; });
    {
        ManualClock clock;
        timers.setTimer(9, 5);
        clock.advance(5);
    }
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timers.isActive(9));
}
