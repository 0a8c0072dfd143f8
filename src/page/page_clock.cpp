/*
 * Moves virtual time by retrace ticks or milliseconds and compares it with real time, letting go
 * of any lag beyond one retrace.
 */
#include "page/page_clock.h"

#include "host/host.h"

namespace host {

void PageClock::WaitRetrace() {
    retraces = NextRetraceAt(virtualUs);
    virtualUs = RetraceTimeUs(retraces);
}

void PageClock::Wait(uint16_t ms) { virtualUs += static_cast<int64_t>(ms) * 1000; }

double PageClock::AheadMs(double nowMs) {
    double ahead = RealMsOf(virtualUs) - nowMs;
    if (ahead < -kRetraceMs) {
        // Moving the origin by the excess leaves ahead at exactly -kRetraceMs: 50 ms behind
        // becomes about 14.27 ms behind.
        realOriginMs_ += -kRetraceMs - ahead;
        ahead = -kRetraceMs;
        ++epoch_;
    }
    return ahead;
}

}  // namespace host
