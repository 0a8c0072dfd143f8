// The browser host: the picture on a canvas, the game's time on the page's
// virtual clock (page/page_clock.h), the keyboard and mouse from the
// page's events, the speaker on Web Audio, the settings file in IndexedDB.
// The page's side lives in web/gorvanta_lib.js; the calls between the two
// are declared in web_host.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"
#include "page/page_clock.h"

namespace host {

class WebHost : public Host {
public:
    WebHost();

    // Starts the clock at clock (hundredths of a second after midnight) or,
    // when none is given, at the time of day.
    void Start(bool clockGiven, uint32_t clock);

    void SetVideoMode(int mode) override;
    void DoWaitRetrace() override;
    void DoWait(uint16_t ms) override;
    TimeOfDay DoNow() override;
    bool DoKeyWaiting() override;
    BiosKey DoReadKey() override;
    void DoFlushKeys() override;
    void DoPollMouse() override;
    void DoIdlePoint() override;
    int DoReadConfig(uint8_t* bytes, int max) override;
    bool DoSaveConfig(const uint8_t* bytes, int size) override;
    void Speaker(uint16_t hz) override;
    void TextOut(const std::string& text) override;
    void OnMark(GameMark mark) override;
    // Silences the speaker.
    void BeforeExit(int code) override;
    // Tells the page that the game has ended and stops the program: the
    // page shows what the game wrote last and offers to start again.
    [[noreturn]] void EndProcess(int code) override;

    // A value of the page's address (?name=value), or "" when absent.
    static std::string Query(const char* name);
    // Shows a line on the page's text screen and ends the program.
    [[noreturn]] void Fail(const std::string& message);

private:
    // Virtual time moved on: once per retrace, the picture goes up and the
    // page waits for real time.
    void AfterAdvance();
    void YieldToPage();
    void PumpEvents();
    void Present();

    PageClock clock_;
    uint32_t clockStart_ = 0;  // time of day at virtual time 0, hundredths
    KeyBuffer keys_;
    int videoMode_ = 3;
    bool forcePresent_ = true;
    uint8_t shownVram_[kScreenWidth * kScreenHeight];
    uint8_t shownColours_[kPaletteBytes];
    uint32_t rgba_[kScreenWidth * kScreenHeight];
};

}  // namespace host
