// The headless host: an in-memory screen and colour table, virtual time,
// scripted input and dumps. No window, no audio, no sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/host.h"

namespace host {

class HeadlessHost : public Host {
public:
    HeadlessHost();

    void SetVideoMode(int mode) override;
    void WaitRetrace() override;
    void Wait(uint16_t ms) override;
    TimeOfDay Now() override;
    bool KeyWaiting() override;
    BiosKey ReadKey() override;
    void FlushKeys() override;
    void Speaker(uint16_t hz) override;
    void TextOut(const std::string& text) override;
    void IdlePoint() override;

    // Virtual time since start, in microseconds, and retraces seen.
    int64_t virtualUs = 0;
    uint64_t retraces = 0;
    // Time of day at virtual time 0, in hundredths of a second.
    uint32_t clockStart = 12u * 360000u;
    int videoMode = 3;
    uint16_t speakerHz = 0;
    KeyBuffer keys;

    // In-process tests: called at every idle point instead of the script, to
    // feed input and look at the screen.
    std::function<void()> idleHook;

    // Puts a key into the keyboard buffer (dropped when the buffer is full).
    void PushKey(const BiosKey& k) { keys.Push(k); }

private:
    void Advance(int64_t us);
};

}  // namespace host
