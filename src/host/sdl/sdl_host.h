// The SDL host: a window standing in for the VGA screen, a steady 70 Hz clock
// for the retrace, the keyboard and mouse, and a square wave for the speaker.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace host {

class SdlHost : public Host {
public:
    SdlHost();
    ~SdlHost() override;

    // Opens the window; false when no video is available.
    bool Open();

    void SetVideoMode(int mode) override;
    void WaitRetrace() override;
    void Wait(uint16_t ms) override;
    TimeOfDay Now() override;
    bool KeyWaiting() override;
    BiosKey ReadKey() override;
    void FlushKeys() override;
    void PollMouse() override;
    void Speaker(uint16_t hz) override;
    void TextOut(const std::string& text) override;
    void BeforeExit(int code) override;

private:
    struct Impl;
    Impl* impl_;
    KeyBuffer keys_;

    void PumpEvents();
    void Present();
    void SleepUntil(uint64_t counter);
};

}  // namespace host
