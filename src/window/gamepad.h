// Game controllers (SDL's game controller mapping, plugged in and out while
// the game runs) as the keyboard and mouse: the D-pad and left stick are the
// arrow keys (the left shoulder held makes them Shift+arrows), A is Enter,
// B is Esc, X is S (Specials), the left and right triggers are PgDn and PgUp,
// Start is Pause, Back is F1; the right stick moves the pointer and the right
// shoulder is the left mouse button.
#pragma once

#include <SDL.h>

#include <map>
#include <vector>

#include "host/host.h"
#include "window/pacing.h"
#include "window/window_state.h"

namespace host {

struct PadOutput {
    std::vector<BiosKey> keys;          // for the game
    std::vector<WindowKey> windowKeys;  // for the window (Pause, Help)
    double moveX = 0, moveY = 0;        // pointer motion in window pixels
    bool buttonChanged = false;
    bool button = false;  // the left mouse button, when changed
};

class Gamepads {
public:
    // Starts SDL's game controllers; false when there are none to have.
    bool Open();
    void Close();
    ~Gamepads() { Close(); }

    // A controller event: true when it was one (out tells what follows).
    bool Event(const SDL_Event& e, SteadyClock::time_point now, PadOutput& out);
    // Key repeats of a held direction and the pointer's motion up to now;
    // windowHeight sets the pointer's speed.
    void Tick(SteadyClock::time_point now, int windowHeight, PadOutput& out);
    int Count() const { return static_cast<int>(pads_.size()); }

    // Stick positions beyond this count (of 32767).
    static constexpr int kDeadZone = 12000;

private:
    uint8_t Direction() const;  // the arrow's scan code, 0 for none
    void Arrow(PadOutput& out) const;

    bool up_ = false;
    std::map<SDL_JoystickID, SDL_GameController*> pads_;
    bool dpad_[4] = {false, false, false, false};  // up, down, left, right
    int leftX_ = 0, leftY_ = 0, rightX_ = 0, rightY_ = 0;
    bool triggerLeft_ = false, triggerRight_ = false;
    bool shift_ = false;
    uint8_t held_ = 0;
    SteadyClock::time_point nextRepeat_{};
    SteadyClock::time_point lastTick_{};
    bool ticked_ = false;
};

}  // namespace host
