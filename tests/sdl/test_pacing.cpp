#include <gtest/gtest.h>

#include <chrono>

#include "window/pacing.h"

using host::SteadyClock;
using std::chrono::milliseconds;

TEST(Pacing, AWaitCountsFromTheGamesClockWhileTheGameKeepsUp) {
    const SteadyClock::time_point now = SteadyClock::time_point() + std::chrono::hours(1);
    struct Case {
        milliseconds behind;  // how far the game's clock stands behind now
        bool fromClock;
    };
    // A late wake-up or some drawing: the next wait still ends where the
    // game's clock says, so a sweep's tones keep their length. Fallen far
    // behind (or a clock ahead of now): from now, without racing.
    for (Case c : {Case{milliseconds(0), true}, Case{milliseconds(3), true}, Case{host::kWaitCatchUp, true},
                   Case{host::kWaitCatchUp + milliseconds(1), false}, Case{milliseconds(500), false},
                   Case{milliseconds(-2), false}}) {
        SCOPED_TRACE(testing::Message() << c.behind.count() << " ms behind");
        const SteadyClock::time_point clock = now - c.behind;
        EXPECT_EQ(host::WaitStart(clock, now), c.fromClock ? clock : now);
    }
}
