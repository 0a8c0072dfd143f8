/*
 * Every plain Host call the game makes goes to the attached answer stream when there is one, and
 * otherwise to the host's own Do* methods. Mark tells the stream first and then always calls
 * OnMark. Exit detaches the stream before telling it, then runs BeforeExit and EndProcess.
 * Alongside sit the clock arithmetic for virtual time, the global current host, and the break
 * handler.
 */
#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/answers.h"
#include "host/config_file.h"
#include "host/exit_codes.h"

namespace host {

namespace {
BreakHandler g_breakHandler = nullptr;
}  // namespace

uint32_t HundredthsOf(const TimeOfDay& t) {
    // 01:02:03.04 gives ((1*60+2)*60+3)*100+4 = 372304.
    return ((t.hours * 60u + t.minutes) * 60u + t.seconds) * 100u + t.hundredths;
}

TimeOfDay TimeOfDayAt(uint64_t hundredths) {
    // The modulo wraps any count into one day: kHundredthsPerDay + 5 gives 00:00:00.05.
    const uint32_t h = static_cast<uint32_t>(hundredths % kHundredthsPerDay);
    TimeOfDay t;
    t.hours = static_cast<uint8_t>(h / 360000);
    t.minutes = static_cast<uint8_t>(h / 6000 % 60);
    t.seconds = static_cast<uint8_t>(h / 100 % 60);
    t.hundredths = static_cast<uint8_t>(h % 100);
    return t;
}

bool ParseTimeOfDay(const std::string& text, uint32_t& hundredths) {
    // Exactly two digits in each field.
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
    uint32_t v[4] = {0, 0, 0, 0};
    for (size_t f = 0; f < 4; ++f) {
        for (size_t i = 0; i < 2; ++i) {
            // Field f has its digits at f*3 and f*3+1, that is positions 0-1, 3-4, 6-7 and 9-10.
            const char c = text[f * 3 + i];
            if (c < '0' || c > '9') return false;
            v[f] = v[f] * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    // Two digits cannot exceed 99, so the hundredths field needs no range check.
    if (v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
    TimeOfDay t;
    t.hours = static_cast<uint8_t>(v[0]);
    t.minutes = static_cast<uint8_t>(v[1]);
    t.seconds = static_cast<uint8_t>(v[2]);
    t.hundredths = static_cast<uint8_t>(v[3]);
    hundredths = HundredthsOf(t);
    return true;
}

int64_t RetraceTimeUs(uint64_t n) { return static_cast<int64_t>(n * 1000000000ull / 70086ull); }

// This is the inverse of RetraceTimeUs. Retrace 1 begins at 14268 µs: TickAt(14267) is 0 and
// TickAt(14268) is 1, because (14269*70086-1)/10^9 = 1.
uint64_t TickAt(int64_t us) { return (static_cast<uint64_t>(us + 1) * 70086ull - 1ull) / 1000000000ull; }

TimeOfDay VirtualTimeOfDay(uint32_t startHundredths, int64_t us) {
    // us/10000 truncates to whole hundredths, and TimeOfDayAt wraps the sum past midnight.
    return TimeOfDayAt(startHundredths + static_cast<uint64_t>(us / 10000));
}

Host::Host() {
    std::memset(vram, 0, sizeof vram);
    std::memset(colourTable, 0, sizeof colourTable);
}

Host::~Host() {
    // Clears the global so that Current() reports that no host is installed instead of handing out
    // a destroyed host.
    if (detail::g_current == this) detail::g_current = nullptr;
}

void Host::WaitRetrace() {
    // When a stream is attached it takes the call, with PassKind naming which one, in place of the
    // machine's DoWaitRetrace.
    if (stream)
        stream->Pass(*this, PassKind::WaitRetrace, 0);
    else
        DoWaitRetrace();
}

void Host::Wait(uint16_t ms) {
    if (stream)
        stream->Pass(*this, PassKind::Wait, ms);
    else
        DoWait(ms);
}

void Host::FlushKeys() {
    if (stream)
        stream->Pass(*this, PassKind::FlushKeys, 0);
    else
        DoFlushKeys();
}

void Host::IdlePoint() {
    if (stream)
        stream->Pass(*this, PassKind::IdlePoint, 0);
    else
        DoIdlePoint();
}

TimeOfDay Host::Now() { return stream ? stream->Now(*this) : DoNow(); }
bool Host::KeyWaiting() { return stream ? stream->KeyWaiting(*this) : DoKeyWaiting(); }
BiosKey Host::ReadKey() { return stream ? stream->ReadKey(*this) : DoReadKey(); }

void Host::PollMouse() {
    if (stream)
        stream->PollMouse(*this);
    else
        DoPollMouse();
}

int Host::ReadConfig(uint8_t* bytes, int max) {
    return stream ? stream->ReadConfig(*this, bytes, max) : DoReadConfig(bytes, max);
}

bool Host::SaveConfig(const uint8_t* bytes, int size) {
    return stream ? stream->SaveConfig(*this, bytes, size) : DoSaveConfig(bytes, size);
}

void Host::Mark(GameMark mark) {
    if (stream) stream->Mark(*this, mark);
    OnMark(mark);
}

// Where no_config_file.cpp is linked, reads give -1 and saves give false.
int Host::DoReadConfig(uint8_t* bytes, int max) { return ReadConfigFile(kConfigFileName, bytes, max); }

bool Host::DoSaveConfig(const uint8_t* bytes, int size) { return WriteConfigFile(kConfigFileName, bytes, size); }

void Host::Exit(int code) {
    // Clearing the stream first means calls made while leaving, including a nested Exit, reach the
    // Do* methods and never re-tell the stream.
    if (AnswerStream* s = stream) {
        stream = nullptr;  // whatever happens while leaving is not the game's
        s->OnExit(*this, code);
    }
    BeforeExit(code);
    EndProcess(code);
    // This keeps the [[noreturn]] promise even if an override of EndProcess returns.
    std::abort();  // an EndProcess that came back would run the game on
}

void Host::EndProcess(int code) {
    std::fflush(stdout);
    std::exit(code);
}

namespace detail {
Host* g_current = nullptr;

void NoHostInstalled() {
    std::fputs("no host installed\n", stderr);
    std::abort();
}
}  // namespace detail

void Install(Host* h) { detail::g_current = h; }

void SetBreakHandler(BreakHandler handler) { g_breakHandler = handler; }
BreakHandler GetBreakHandler() { return g_breakHandler; }

void BreakPressed() {
    // The stream hears of a break only when a host is installed and has a stream attached. The
    // break itself runs in every case.
    if (detail::g_current && detail::g_current->stream) detail::g_current->stream->OnBreak(*detail::g_current);
    RunBreakHandler();
}

void RunBreakHandler() {
    if (g_breakHandler) g_breakHandler();
    // Before the game has installed its handler, break still ends the program.
    Current().Exit(kExitGameEnded);
}

}  // namespace host
