// The page's clock. The game's time is virtual, as in the headless runner:
// a retrace wait moves it to the next tick (n / 70.086 s), Wait(ms) by ms,
// so the page plays exactly the game the runner plays. Real time follows
// it: the page runs ahead of real time inside a retrace and, once per
// retrace, waits for real time to catch up (and gives the browser its turn).
// A page that falls behind (a hidden tab, a slow machine) catches up no
// more than one retrace: the rest is time the game does not see.
#pragma once

#include <cstdint>
#include "host/host.h"

namespace host {

constexpr double kRetraceMs = 1000.0 / 70.086;

class PageClock {
public:
    // realStartMs: the real time (milliseconds, any steady origin) at which
    // virtual time 0 is due.
    explicit PageClock(double realStartMs = 0.0) : realOriginMs_(realStartMs) {}

    int64_t virtualUs = 0;
    // The last retrace tick waited for.
    uint64_t retraces = 0;

    void WaitRetrace();
    void Wait(uint16_t ms);

    // A retrace began in virtual time since the page last gave the browser
    // its turn: it is time to show the picture and wait for real time.
    bool YieldDue() const { return TickAt(virtualUs) > yieldedTick_; }
    // The page gives the browser its turn now.
    void Yielded() { yieldedTick_ = TickAt(virtualUs); }

    // How many milliseconds real time nowMs is before the present virtual
    // time (negative when behind). Further behind than one retrace, the
    // clock first lets the rest go, so that it is one retrace behind.
    double AheadMs(double nowMs);

    // The real time at which virtual time us is due.
    double RealMsOf(int64_t us) const { return realOriginMs_ + static_cast<double>(us) / 1000.0; }
    // Moved on whenever the clock let time go; a listener scheduling sound
    // on this clock starts afresh then.
    uint32_t Epoch() const { return epoch_; }

private:
    double realOriginMs_;
    uint64_t yieldedTick_ = 0;
    uint32_t epoch_ = 0;
};

}  // namespace host
