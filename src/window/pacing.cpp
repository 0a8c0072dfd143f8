#include "window/pacing.h"

#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#include <time.h>
#endif

namespace host {

namespace {
// Retrace n is at n * 10^12 / 70086 ns: split so the product stays in 64 bits
// for as long as anybody plays.
constexpr uint64_t kRate = 70086;
constexpr uint64_t kNsTimesRate = 1000000000000ull;

// How early the sleep ends before the deadline, to be made up by spinning.
// With fine timer slack the kernel wakes us within a few tens of microseconds.
constexpr auto kSpin = std::chrono::microseconds(80);
}  // namespace

SteadyClock::time_point RetraceGrid::Tick(uint64_t n) const {
    uint64_t ns = (n / kRate) * kNsTimesRate + (n % kRate) * kNsTimesRate / kRate;
    return start_ + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns));
}

uint64_t RetraceGrid::NextAfter(SteadyClock::time_point t) const {
    if (t < start_) return 0;
    uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - start_).count());
    // floor(ns * rate / 10^12), again split to stay in 64 bits.
    uint64_t n = (ns / kNsTimesRate) * kRate + (ns % kNsTimesRate) * kRate / kNsTimesRate;
    while (Tick(n) <= t) ++n;
    while (n > 0 && Tick(n - 1) > t) --n;
    return n;
}

SteadyClock::time_point WaitStart(SteadyClock::time_point gameClock, SteadyClock::time_point now) {
    if (gameClock > now || now - gameClock > kWaitCatchUp) return now;
    return gameClock;
}

void UseFineTimers() {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
#endif
}

void SleepUntil(SteadyClock::time_point deadline) {
    auto wake = deadline - kSpin;
    if (SteadyClock::now() < wake) {
#if defined(__linux__)
        // steady_clock is CLOCK_MONOTONIC here; an absolute sleep does not
        // drift when a signal interrupts it.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
            if (SteadyClock::now() >= wake) break;
        }
#else
        std::this_thread::sleep_until(wake);
#endif
    }
    while (SteadyClock::now() < deadline) {
    }
}

}  // namespace host
