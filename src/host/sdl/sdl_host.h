// The SDL host: a window standing in for the VGA screen, a steady 70 Hz clock
// for the retrace, the keyboard and mouse, and a square wave for the speaker.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/host.h"

struct SDL_Window;
union SDL_Event;

namespace host {

struct SdlOptions {
    // Window size; 0 picks 1280 x 960 or the largest 4:3 size the desktop holds.
    int width = 0;
    int height = 0;
    bool audio = true;
    // Catch SIGINT as Ctrl-Break (the game's own program does; tests do not).
    bool catchSigint = true;
};

class SdlHost : public Host {
public:
    SdlHost();
    ~SdlHost() override;

    // Starts SDL's video (and audio, when there is a device); false when no
    // video is available.
    bool Open(const SdlOptions& options = SdlOptions());

    void SetVideoMode(int mode) override;
    void DoWaitRetrace() override;
    void DoWait(uint16_t ms) override;
    TimeOfDay DoNow() override;
    bool DoKeyWaiting() override;
    BiosKey DoReadKey() override;
    void DoFlushKeys() override;
    void DoPollMouse() override;
    void DoIdlePoint() override;
    void Speaker(uint16_t hz) override;
    void TextOut(const std::string& text) override;
    void BeforeExit(int code) override;

    // Handles every event waiting in SDL's queue.
    void PumpEvents();
    // Shows the picture now if it differs from what is on the window.
    void Present();
    // Borderless fullscreen on the window's display, or back.
    void ToggleFullscreen();
    // Writes the current picture as a PNG in the current directory and
    // returns its name ("" on failure).
    std::string Screenshot();

    SDL_Window* Window() const;
    bool Fullscreen() const;
    // A sound device to play on (it may be resting, closed, until a tone).
    bool AudioOpen() const;
    // The device is open now (its thread runs).
    bool AudioDeviceRunning() const;
    // Frames actually put on the window so far.
    uint64_t Presents() const;
    // When the last of them was put up.
    std::chrono::steady_clock::time_point LastPresent() const;
    // Retrace waits that slept until an event because nothing happened.
    uint64_t IdleWaits() const;
    std::string RendererName() const;

private:
    struct Impl;
    Impl* impl_;
    KeyBuffer keys_;

    void PumpEventsSoon();
    static bool NextEvent(Impl& m, SDL_Event& e);
    void PresentOncePerRetrace();
    void PresentToSurface();
    void OpenWindow();
    void CloseWindow();
    void RestAudioWhenSilent();
};

}  // namespace host
