/*
 * Runs the page's game on a virtual microsecond clock: WaitRetrace moves it to the next retrace,
 * Wait adds milliseconds, and AheadMs measures it against real time. ParseTimeOfDay reads
 * HH:MM:SS.hh text.
 */
#include "host/web/page_clock.h"

#include "host/host.h"

namespace host {

int64_t RetraceTimeUs(uint64_t n) { return static_cast<int64_t>(n * 1000000000ull / 70086ull); }

// The inverse of RetraceTimeUs: the last retrace at or before us. Retrace 1 falls at 14268 µs, so
// TickAt(14267) is 0 and TickAt(14268) is 1.
uint64_t TickAt(int64_t us) { return (static_cast<uint64_t>(us + 1) * 70086ull - 1ull) / 1000000000ull; }

void PageClock::WaitRetrace() {
    retraces = TickAt(virtualUs) + 1;
    virtualUs = RetraceTimeUs(retraces);
}

void PageClock::Wait(uint16_t ms) { virtualUs += static_cast<int64_t>(ms) * 1000; }

double PageClock::AheadMs(double nowMs) {
    double ahead = RealMsOf(virtualUs) - nowMs;
    // When virtual time is more than a retrace behind real time, the extra lag is dropped by
    // moving the origin instead of being caught up.
    if (ahead < -kRetraceMs) {
        realOriginMs_ += -kRetraceMs - ahead;
        ahead = -kRetraceMs;
        ++epoch_;
    }
    return ahead;
}

bool ParseTimeOfDay(const std::string& text, uint32_t& hundredths) {
    // Exactly two digits in each field.
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
    uint32_t v[4] = {0, 0, 0, 0};
    for (int f = 0; f < 4; ++f) {
        for (int i = 0; i < 2; ++i) {
            const char c = text[static_cast<size_t>(f * 3 + i)];
            if (c < '0' || c > '9') return false;
            v[f] = v[f] * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
    TimeOfDay t;
    t.hours = static_cast<uint8_t>(v[0]);
    t.minutes = static_cast<uint8_t>(v[1]);
    t.seconds = static_cast<uint8_t>(v[2]);
    t.hundredths = static_cast<uint8_t>(v[3]);
    hundredths = HundredthsOf(t);
    return true;
}

}  // namespace host
