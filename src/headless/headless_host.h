// The headless host: an in-memory screen and colour table, virtual time,
// scripted input and dumps. No window, no audio, no sleeping.
//
// Virtual time advances only when the game waits: WaitRetrace moves it to the
// next retrace tick (n / 70.086 s), Wait(ms) by ms. The time of day is the
// start clock plus virtual time.
//
// Input comes from a script (LoadScript; docs/headless.md has the language).
// The game waits for input at idle points: a pass of a dialog loop, and a
// key read with an empty keyboard buffer. At each idle point the host writes
// the dumps that stand next in the script, then delivers at most one input
// line (key, mouse, click, hold). `now key` and `break` happen at the next
// retrace tick, `wait MS` holds back the line after it for MS ms. When the
// script has run out at an idle point, the run ends: dump "end" and exit
// code 3 (or, in-process, idleHook takes over).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "headless/script.h"
#include "host/exit_codes.h"
#include "host/host.h"

namespace host {

class HeadlessHost : public Host {
public:
    HeadlessHost();

    void SetVideoMode(int mode) override;
    void DoWaitRetrace() override;
    void DoWait(uint16_t ms) override;
    TimeOfDay DoNow() override;
    bool DoKeyWaiting() override;
    BiosKey DoReadKey() override;
    void DoFlushKeys() override;
    void Speaker(uint16_t hz) override;
    // Most runs keep no sound log: a call costs a test.
    void OnSound(const char* what, uint16_t value) override {
        if (soundLog) LogSound(what, value);
    }
    void TextOut(const std::string& text) override;
    void DoIdlePoint() override;
    void BeforeExit(int code) override;

    // Replaces the script with the lines of text, to be played from now on.
    // On a bad line returns false, keeps the old script and sets error to
    // "line N: what is wrong".
    bool LoadScript(const std::string& text, std::string& error);

    // Virtual time since start, in microseconds, and the index of the last
    // retrace tick waited for.
    int64_t virtualUs = 0;
    uint64_t retraces = 0;
    // Time of day at virtual time 0, in hundredths of a second.
    uint32_t clockStart = 12u * 360000u;
    int videoMode = 3;
    uint16_t speakerHz = 0;
    KeyBuffer keys;

    // Where dumps go.
    std::string dumpDir = ".";
    // When set, one line per Tone, Silence and Wait: "<ms> Tone <hz>",
    // "<ms> Silence", "<ms> Wait <ms>", at the virtual time of the call. The
    // host closes it when the program ends; soundLogName names it then if
    // it could not be written.
    std::FILE* soundLog = nullptr;
    std::string soundLogName;
    // When not negative, the program ends with exit code 4 as soon as
    // virtual time passes this many milliseconds.
    int64_t maxVirtualMs = -1;
    // Called when that time has passed, before the program ends (a network
    // guest leaves the game instead of ending it).
    std::function<void()> onTimeLimit;

    // In-process tests: called at every idle point once the script (if any)
    // has run out, instead of ending the run; it feeds input and looks at the
    // screen.
    std::function<void()> idleHook;

    // Where the script's mouse lines and releases go; the game's mouse when
    // unset. A network guest keeps its own machine's mouse apart from the
    // game's, which comes from the host.
    MouseDriver* scriptMouse = nullptr;

    // Puts a key into the keyboard buffer (dropped when the buffer is full).
    void PushKey(const BiosKey& k) { keys.Push(k); }

    int64_t VirtualMs() const { return virtualUs / 1000; }
    // Writes dumpDir/name.scr, .pal, .png and .json now; a dump that cannot
    // be written ends the program with exit code 2.
    void Dump(const std::string& name);

private:
    [[gnu::noinline, gnu::cold]] void LogSound(const char* what, uint16_t value);
    // Moves virtual time on by us. Most advances are waits of a millisecond
    // that reach no new retrace, with no button to release and no time
    // limit: only the time moves. The others take AdvanceFar.
    void Advance(int64_t us) {
        const int64_t after = virtualUs + us;
        if (virtualUs == tickOfUs_ && after < nextTickUs_ && releaseAtUs_ < 0 && maxVirtualMs < 0)
            virtualUs = tickOfUs_ = after;
        else
            AdvanceFar(us);
    }
    [[gnu::noinline]] void AdvanceFar(int64_t us);
    // The retrace tick at virtual time tickOfUs_, and when the next begins.
    int64_t tickOfUs_ = -1;
    uint64_t tick_ = 0;
    int64_t nextTickUs_ = 0;
    // The line after the current one comes up.
    void NextLine();
    // `wait` lines start when they come up: they move readyAtUs_ on.
    void TakeWaits();
    bool ScriptRanOut() const;
    void DeliverAtIdlePoint();
    void DeliverAtRetrace();

    std::vector<ScriptLine> script_;
    size_t next_ = 0;
    // The next line is not delivered before this virtual time (`wait`).
    int64_t readyAtUs_ = 0;
    // A pressed mouse button goes up at this virtual time; -1: none pending.
    int64_t releaseAtUs_ = -1;
};

}  // namespace host
