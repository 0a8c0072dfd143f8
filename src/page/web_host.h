// The browser host: the picture on a canvas, the game's time on the page's
// virtual clock (page/page_clock.h), the keyboard and mouse from the
// page's events, the speaker on Web Audio, the settings file in IndexedDB.
// The page's side lives in web/gorvanta_lib.js; the calls between the two
// are declared in web_host.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"
#include "host/press_latch.h"
#include "page/page_clock.h"

namespace host {

class WebHost : public Host {
public:
    WebHost();

    // Starts the clock at clock (hundredths of a second after midnight) or,
    // when none is given, at the time of day.
    void Start(bool clockGiven, uint32_t clock);

    // The game's answers come from a recording, not from the page's input:
    // the page never sleeps then.
    bool playback = false;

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
    // A phone's own keyboard comes up while a field waits for text.
    void TextField(bool typing) override;
    void OnMark(GameMark mark) override;
    // Silences the speaker.
    void BeforeExit(int code) override;
    // Tells the page that the game has ended and stops the program: the
    // page shows what the game wrote last and offers to start again.
    [[noreturn]] void EndProcess(int code) override;

    // A value of the page's address (?name=value), or "" when absent.
    static std::string Query(const char* name);
    // The same, and whether the address has the name at all.
    static bool Query(const char* name, std::string& value);
    // Shows a line (UTF-8) on the page's text screen and ends the program
    // with exit code 2: a parameter of the page cannot be used.
    [[noreturn]] void Fail(const std::string& message);
    // The same with another exit code (a network game that cannot go on).
    [[noreturn]] void End(const std::string& message, int code);

private:
    // Virtual time moved on: once per retrace, the picture goes up and the
    // page waits for real time.
    void AfterAdvance();
    void YieldToPage();
    void PumpEvents();
    // True when a new picture went up.
    bool Present();
    // The retrace the game is at was due while the page slept: it runs on
    // at once, seeing the page as it was when the sleep began.
    bool CatchingUp() const;

    PageClock clock_;
    uint32_t clockStart_ = 0;  // time of day at virtual time 0, hundredths
    KeyBuffer keys_;
    // The buttons as the game sees them (a quick click or a tap is never lost).
    PressLatch latch_;
    int videoMode_ = 3;
    bool forcePresent_ = true;
    uint8_t shownVram_[kScreenWidth * kScreenHeight];
    uint8_t shownColours_[kPaletteBytes];
    uint32_t rgba_[kScreenWidth * kScreenHeight];
    // Sleeping while the game waits for input and nothing changes: the game
    // waited for input in this retrace; when last something happened
    // (virtual time); the real time the last sleep ended.
    bool inputWait_ = false;
    int64_t quietSinceUs_ = 0;
    double wokeAtMs_ = -1.0;
    uint16_t speakerHz_ = 0;
};

}  // namespace host
