/*
 * Keeps a virtual clock that only the game's waits move on. WaitRetrace jumps to the next retrace
 * boundary, Wait adds milliseconds, and Now reads the clock as clockStart plus elapsed virtual
 * time. Keys come from the in-memory buffer that PushKey fills. A read on an empty buffer hands
 * control to IdlePoint, which runs the test hook or else ends the run with code 3.
 */
#include "host/headless/headless_host.h"

#include <cstdio>

namespace host {

namespace {
// Retrace n comes at n * 10^9 / 70086 microseconds.
int64_t RetraceTimeUs(uint64_t n) { return static_cast<int64_t>(n * 1000000000ull / 70086ull); }
}  // namespace

HeadlessHost::HeadlessHost() = default;

void HeadlessHost::SetVideoMode(int mode) { videoMode = mode; }

void HeadlessHost::Advance(int64_t us) { virtualUs += us; }

void HeadlessHost::WaitRetrace() {
    // The loop skips boundaries already passed, so the wait ends strictly after now. With
    // virtualUs 20000, retrace 2 at 28536 is the first later one, so time advances 8536 µs.
    uint64_t next = retraces + 1;
    while (RetraceTimeUs(next) <= virtualUs) ++next;
    Advance(RetraceTimeUs(next) - virtualUs);
    retraces = next;
}

void HeadlessHost::Wait(uint16_t ms) { Advance(static_cast<int64_t>(ms) * 1000); }

TimeOfDay HeadlessHost::Now() {
    // Dividing µs by 10000 gives hundredths, and the modulo wraps past midnight. From the default
    // start of 12:00 (4320000), 90 s of virtual time gives 12:01:30.00.
    uint64_t hundredths = (clockStart + static_cast<uint64_t>(virtualUs / 10000)) % (24ull * 360000ull);
    TimeOfDay t;
    t.hours = static_cast<uint8_t>(hundredths / 360000);
    t.minutes = static_cast<uint8_t>(hundredths / 6000 % 60);
    t.seconds = static_cast<uint8_t>(hundredths / 100 % 60);
    t.hundredths = static_cast<uint8_t>(hundredths % 100);
    return t;
}

bool HeadlessHost::KeyWaiting() { return !keys.Empty(); }

BiosKey HeadlessHost::ReadKey() {
    while (keys.Empty()) IdlePoint();
    return keys.Pop();
}

void HeadlessHost::FlushKeys() { keys.Clear(); }

void HeadlessHost::Speaker(uint16_t hz) { speakerHz = hz; }

void HeadlessHost::TextOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void HeadlessHost::IdlePoint() {
    if (idleHook) {
        idleHook();
        return;
    }
    // Without a script there is nothing more to come: the run is over.
    Exit(3);
}

}  // namespace host
