// The inside of the SDL host, shared by its files: sdl_host.cpp (the
// window's life, time and sound), sdl_present.cpp (the picture) and
// sdl_events.cpp (keyboard, mouse, gamepads and the window's own keys).
#pragma once

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "host/geometry.h"
#include "window/frame.h"
#include "window/game_clock.h"
#include "window/gamepad.h"
#include "window/overlay.h"
#include "window/pacing.h"
#include "window/scaler.h"
#include "window/sdl_host.h"
#include "window/speaker.h"
#include "window/window_keys.h"
#include "window/window_state.h"

namespace host {

// SIGINT, SIGTERM and SIGHUP: the user or the desktop asks the game to end.
extern volatile std::sig_atomic_t g_sigint;

constexpr int kFramePixels = kScreenWidth * kScreenHeight;

inline int64_t Microseconds(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

struct SdlHost::Impl {
    SdlOptions options;
    bool videoUp = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;   // 320 x 200, nearest
    SDL_Texture* scaled = nullptr;  // integer multiple, linear to the window
    int scaledW = 0, scaledH = 0;
    bool targets = false;
    bool software = false;
    // No GPU: the picture is scaled straight into the window's surface and
    // only the rows that changed are redrawn and sent.
    bool surfaceMode = false;
    SDL_Surface* surface = nullptr;  // the one last drawn into
    std::vector<uint32_t> staging;   // for a surface not in 32-bit XRGB
    SharpScaler scaler;
    bool fullscreen = false;
    int windowedW = 0, windowedH = 0;
    bool forcePresent = true;
    uint64_t presents = 0;

    RetraceGrid grid;
    int64_t fixedClock = -1;  // hundredths of a second since midnight
    bool clockStarted = false;
    SteadyClock::time_point clockStart;
    SteadyClock::time_point lastPump;
    // The last present or event: after half a second of neither, a retrace
    // wait sleeps until an event comes instead (see DoWaitRetrace).
    SteadyClock::time_point lastActivity;
    SteadyClock::time_point lastPresentAt;
    bool eventsWake = false;  // the video driver can sleep until an event
    SDL_Event waited{};       // taken by such a sleep, handled by PumpEvents
    bool haveWaited = false;
    uint64_t idleWaits = 0;
    // The game is waiting for input (a dialog's pass, a key read): only then
    // may a retrace wait sleep until an event. A flight off the screen or a
    // fade that changes nothing also presents nothing, but must keep time.
    bool inputWait = false;
    uint64_t lastPresentTick = ~0ull;
    uint32_t argb[kFramePixels];
    // What the window shows now, to skip presenting the same picture again.
    uint8_t shownVram[kFramePixels];
    uint8_t shownColours[kPaletteBytes];

    // Mouse in window coordinates, from events.
    bool mouseSeen = false;
    int mouseWX = 0, mouseWY = 0;
    uint8_t buttons = 0;

    // A key press whose character comes with the next SDL_TEXTINPUT.
    BiosKey textKey;
    bool expectText = false;
    bool swallowText = false;

    SdlSpeaker speaker;
    // The game's clock, in steady-clock microseconds: where its last wait
    // ended (the retrace it waited for, the end of a Wait). Speaker changes
    // are stamped with it, so the time the game spends between waits does
    // not jitter the sound.
    int64_t gameUs = 0;
    uint16_t speakerHz = 0;  // what the game last set

    // The window's own controls (pause, fast, help, volume, playback keys),
    // the game's clock they steer, and what the overlay shows now.
    WindowControls controls;
    GameClock clock;
    RetraceGrid presentGrid;  // real time: the monitor's pace
    bool holding = false;
    std::vector<WindowControls::Box> boxes;
    std::string shownOverlay;
    SDL_Texture* overlay = nullptr;
    int overlayW = 0, overlayH = 0;
    std::string settingsPath;
    WindowSettings settings;
    Gamepads pads;
    double padX = 0, padY = 0;
    std::string title = "Gorvanta";
};

}  // namespace host
