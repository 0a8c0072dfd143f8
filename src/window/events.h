// The window's events: the keyboard (the game's keys into its BIOS buffer,
// the window's own keys to its controls), the mouse, game controllers, the
// window's own events (exposed, focus), the signals that stand for
// Ctrl-Break, and the waits that sleep until an event comes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

#include "host/host.h"
#include "host/press_latch.h"
#include "window/gamepad.h"
#include "window/pacing.h"
#include "window/window_state.h"

namespace host {

class WindowEvents {
public:
    // controls hear the window's own keys and clicks; window is the host's
    // window (null while there is none), read when it is needed.
    WindowEvents(WindowControls& controls, SDL_Window* const& window) : controls_(controls), window_(window) {}

    // A window key's action for the host (a screenshot, full screen, the
    // playback's end), told once the controls have taken the key.
    std::function<void(WindowAction)> onAction;
    // The window must show its whole picture again (exposed, resized,
    // restored).
    std::function<void()> onExposed;

    // SIGINT, SIGTERM and SIGHUP: the user or the desktop asks the game to
    // end. Caught from now on, and taken as Ctrl-Break at the next look.
    static void CatchSignals();
    // A signal came and was not taken yet.
    static bool SignalCame();
    // Ctrl-Break, when a signal came (then this does not return).
    static void BreakOnSignal();

    // The next event: the one a sleep took first, or one waiting in SDL's
    // queue; false when there is none.
    bool Next(SDL_Event& e);
    void Handle(const SDL_Event& e);
    // Handles every event waiting.
    void HandleWaiting();
    // Game controllers: a held direction's repeats and the pointer's motion
    // up to now.
    void PadTick() { PadEvents(nullptr); }
    // Sleeps until an event comes, or ms pass; true when one came (it is
    // handled with the next look). With a null pointer SDL would leave a
    // marker that hides the next key from a poll, so it is a real event.
    bool SleepUntilEvent(int ms);
    // Waits up to ms for an event, then handles it and every one behind it.
    void WaitAndHandle(int ms);
    // Until Esc (outside the key help), Ctrl-Break, a signal or the window's
    // closing: present before every wait, every other event handled.
    void WaitForClosing(const std::function<void()>& present);

    // The game's BIOS key buffer.
    KeyBuffer keys;
    // Where the pointer stands (in the mouse driver's range) and the
    // buttons the game sees at its retrace tick.
    void LookAtMouse(MouseDriver& mouse, uint64_t tick);
    // A computer's turn is under way (the key help says Esc stops it).
    bool computersPlay = false;
    // When the last event was taken.
    SteadyClock::time_point lastActivity;

    bool OpenGamepads() { return pads_.Open(); }
    int GamepadCount() const { return pads_.Count(); }

private:
    // Window keys and clicks: true when the event was the window's.
    bool WindowKeyDown(const SDL_Event& e);
    void PadEvents(const SDL_Event* e);
    // What the game's screen answers to, for the key help.
    void NoteScreen();

    WindowControls& controls_;
    SDL_Window* const& window_;
    SDL_Event waited_{};  // taken by a sleep, handled by the next look
    bool haveWaited_ = false;

    // Mouse in window coordinates, from events.
    bool mouseSeen_ = false;
    int mouseWX_ = 0, mouseWY_ = 0;
    uint8_t buttons_ = 0;
    // The buttons as the game sees them: every change seen by a look, so
    // that a quick click is never lost.
    PressLatch latch_;

    // A key press whose character comes with the next SDL_TEXTINPUT.
    BiosKey textKey_;
    bool expectText_ = false;
    bool swallowText_ = false;

    Gamepads pads_;
    double padX_ = 0, padY_ = 0;
};

}  // namespace host
