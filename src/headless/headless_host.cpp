/*
 * Implements the headless host's virtual time, scripted input and dumps. Advance and AdvanceFar
 * move virtualUs, track the current retrace tick and enforce the time limit. They also release a
 * scripted mouse press and, when a new tick begins, deliver `now key` and `break` lines.
 * DoIdlePoint delivers the other script lines, held back by readyAtUs_, which TakeWaits builds
 * from `wait` lines. BeforeExit closes the sound log and flushes standard output, so a lost write
 * fails the run.
 */
#include "headless/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "headless/dump.h"
#include "host/exit_codes.h"

namespace host {

HeadlessHost::HeadlessHost() = default;

void HeadlessHost::SetVideoMode(int mode) { videoMode = mode; }

void HeadlessHost::AdvanceFar(int64_t us) {
    // The next retrace's time is kept rather than the tick worked out twice.
    if (virtualUs != tickOfUs_) {
        tick_ = TickAt(virtualUs);
        nextTickUs_ = RetraceTimeUs(tick_ + 1);
    }
    // Lets retrace delivery run only when this advance reached a new tick.
    const uint64_t tickBefore = tick_;
    virtualUs += us;
    tickOfUs_ = virtualUs;
    if (virtualUs >= nextTickUs_) {
        tick_ = TickAt(virtualUs);
        nextTickUs_ = RetraceTimeUs(tick_ + 1);
    }
    // Compared in microseconds: with maxVirtualMs 500, the first advance past 500000 us calls
    // onTimeLimit and exits with kExitTimeLimit.
    if (maxVirtualMs >= 0 && virtualUs > maxVirtualMs * 1000) {
        if (onTimeLimit) onTimeLimit();
        Exit(kExitTimeLimit);
    }
    if (releaseAtUs_ >= 0 && virtualUs >= releaseAtUs_) {
        (scriptMouse ? *scriptMouse : mouse).buttons = 0;
        releaseAtUs_ = -1;
    }
    // Runs after the release and limit checks, once per advance even when several ticks were
    // crossed.
    if (tick_ > tickBefore) DeliverAtRetrace();
}

void HeadlessHost::DoWaitRetrace() {
    // Moving time to the tick's start also runs the retrace deliveries through AdvanceFar.
    retraces = NextRetraceAt(virtualUs);
    Advance(RetraceTimeUs(retraces) - virtualUs);
}

void HeadlessHost::DoWait(uint16_t ms) { Advance(static_cast<int64_t>(ms) * 1000); }

TimeOfDay HeadlessHost::DoNow() { return VirtualTimeOfDay(clockStart, virtualUs); }

bool HeadlessHost::DoKeyWaiting() { return !keys.Empty(); }

BiosKey HeadlessHost::DoReadKey() {
    // The BIOS waits for a key: an idle point, and time passes until one comes.
    while (keys.Empty()) {
        DoIdlePoint();
        if (keys.Empty()) DoWaitRetrace();
    }
    return keys.Pop();
}

void HeadlessHost::DoFlushKeys() { keys.Clear(); }

void HeadlessHost::Speaker(uint16_t hz) { speakerHz = hz; }

void HeadlessHost::LogSound(const char* what, uint16_t value) {
    if (std::strcmp(what, "Silence") == 0)
        std::fprintf(soundLog, "%lld %s\n", static_cast<long long>(VirtualMs()), what);
    else
        std::fprintf(soundLog, "%lld %s %u\n", static_cast<long long>(VirtualMs()), what, value);
}

void HeadlessHost::TextOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void HeadlessHost::BeforeExit(int) {
    // What the run wrote is its result: a write that failed on the way (the
    // error stays with the stream) or at the end fails the run.
    bool lost = false;
    if (soundLog) {
        // errno is cleared first so the message can tell a reported library error from a bare
        // write error.
        errno = 0;
        const bool failed = std::ferror(soundLog) != 0;
        if (std::fclose(soundLog) != 0 || failed) {
            std::fprintf(stderr, "gorvanta-headless: cannot write sound log %s: %s\n", soundLogName.c_str(),
                         errno ? std::strerror(errno) : "write error");
            lost = true;
        }
        soundLog = nullptr;
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gorvanta-headless: cannot write standard output: %s\n",
                     errno ? std::strerror(errno) : "write error");
        lost = true;
    }
    if (lost) EndProcess(kExitOutputLost);
}

bool HeadlessHost::LoadScript(const std::string& text, std::string& error) {
    std::vector<ScriptLine> lines;
    // The parse fills a fresh vector, so a bad script leaves the old one in place.
    if (!ParseScript(text, lines, error)) return false;
    script_.swap(lines);
    next_ = 0;
    // The new script starts now; leading waits count from here.
    readyAtUs_ = virtualUs;
    TakeWaits();  // the first line comes up now
    return true;
}

void HeadlessHost::NextLine() {
    ++next_;
    TakeWaits();
}

void HeadlessHost::TakeWaits() {
    // A script's waits add up to at most kMaxScriptWaitMs; the sum stays far
    // inside 64 bits all the same, whatever the virtual time.
    constexpr int64_t kFarFutureUs = INT64_MAX / 4;
    while (next_ < script_.size() && script_[next_].kind == ScriptLine::Wait) {
        // Waits count from the later of the last ready time and now, so wait 100 then wait 50 at
        // time 0 makes the next line ready at 150 ms; the min keeps the sum from overflowing.
        readyAtUs_ = std::min(kFarFutureUs, std::max(readyAtUs_, virtualUs)) + script_[next_].ms * 1000;
        ++next_;
    }
}

bool HeadlessHost::ScriptRanOut() const {
    // Run out only when every line is used, the last wait is over and no click still waits for its
    // release.
    return next_ >= script_.size() && virtualUs >= readyAtUs_ && releaseAtUs_ < 0;
}

void HeadlessHost::Dump(const std::string& name) {
    std::string error;
    if (WriteDump(*this, dumpDir, name, VirtualMs(), retraces, error)) return;
    std::fprintf(stderr, "gorvanta-headless: %s\n", error.c_str());
    Exit(kExitUsage);
}

void HeadlessHost::DoIdlePoint() {
    if (ScriptRanOut()) {
        if (idleHook) {
            idleHook();
        } else if (keys.Empty()) {
            // The game waits for input that will never come.
            Dump("end");
            Exit(kExitScriptRanOut);
        }
        return;
    }
    DeliverAtIdlePoint();
}

void HeadlessHost::DeliverAtIdlePoint() {
    while (next_ < script_.size() && virtualUs >= readyAtUs_) {
        const ScriptLine& line = script_[next_];
        switch (line.kind) {
            case ScriptLine::Dump:
                Dump(line.name);
                NextLine();
                continue;  // every dump that stands next, then one input
            case ScriptLine::Key:
                // A key line waits while the buffer still holds a key, so scripted keys reach the
                // game one at a time.
                if (!keys.Empty()) return;
                keys.Push(line.key);
                break;
            case ScriptLine::Mouse:
            case ScriptLine::Click:
            case ScriptLine::Hold: {
                MouseDriver& m = scriptMouse ? *scriptMouse : mouse;
                m.x = static_cast<int16_t>(line.x);
                m.y = static_cast<int16_t>(line.y);
                m.Clamp();
                if (line.kind == ScriptLine::Click) {
                    m.buttons = 1;
                    // A click's button goes up at the start of the next retrace tick; a hold's
                    // after its ms.
                    releaseAtUs_ = RetraceTimeUs(TickAt(virtualUs) + 1);
                } else if (line.kind == ScriptLine::Hold) {
                    m.buttons = 1;
                    releaseAtUs_ = virtualUs + line.ms * 1000;
                }
                break;
            }
            default: return;  // `now key` and `break` wait for the next retrace
        }
        NextLine();
        // At most one input line per idle point.
        return;
    }
}

void HeadlessHost::DeliverAtRetrace() {
    while (next_ < script_.size() && virtualUs >= readyAtUs_) {
        const ScriptLine& line = script_[next_];
        // At a new tick every ready `now key` and `break` line is handled in a row, stopping at
        // any other kind; a `now key` is pushed even when a key is buffered.
        if (line.kind == ScriptLine::NowKey) {
            keys.Push(line.key);
            NextLine();
        } else if (line.kind == ScriptLine::Break) {
            NextLine();
            BreakPressed();
        } else {
            return;
        }
    }
}

}  // namespace host
