// The steady 70.086 Hz retrace grid and sleeping to a deadline with far less
// than a millisecond of error, without spinning for more than the last sliver.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

using SteadyClock = std::chrono::steady_clock;

class RetraceGrid {
public:
    explicit RetraceGrid(SteadyClock::time_point start = SteadyClock::now()) : start_(start) {}

    // When retrace n begins.
    SteadyClock::time_point Tick(uint64_t n) const;
    // The first retrace that begins after t.
    uint64_t NextAfter(SteadyClock::time_point t) const;

private:
    SteadyClock::time_point start_;
};

// Where a Wait of the game starts counting: at the game's clock (the end of
// its last wait) while it is at most kWaitCatchUp behind now, so that a late
// wake-up or a little drawing does not stretch the waits after it; at now
// once the game has fallen further behind, so that it never races.
constexpr std::chrono::milliseconds kWaitCatchUp{20};
SteadyClock::time_point WaitStart(SteadyClock::time_point gameClock, SteadyClock::time_point now);

// Asks the kernel for fine-grained wake-ups (Linux timer slack), once per
// process; harmless where there is no such thing.
void UseFineTimers();

// Returns at deadline: sleeps for most of the time and spins only for the
// last fraction the kernel's wake-up might miss.
void SleepUntil(SteadyClock::time_point deadline);

}  // namespace host
