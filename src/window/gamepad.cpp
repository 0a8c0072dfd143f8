/*
 * Turns SDL game controller events into BIOS keys, window keys, pointer motion and the left
 * button, gathered in a PadOutput the caller reads. Event keeps the state of every held control
 * (D-pad, sticks, triggers, shoulders) shared by all plugged controllers and presses keys on
 * changes; Tick, called repeatedly, repeats a held arrow and adds right-stick motion for the time
 * since the last tick. Open must succeed before plugged controllers are taken up.
 */
#include "window/gamepad.h"

#include <cmath>

#include "window/keys.h"

namespace host {

namespace {
constexpr auto kRepeatDelay = std::chrono::milliseconds(400);
constexpr auto kRepeatEvery = std::chrono::milliseconds(70);
constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
// The trigger counts as pressed past half way.
constexpr int kTriggerPress = 16000;

BiosKey Key(uint8_t ascii, uint8_t scan) {
    BiosKey k;
    k.ascii = ascii;
    k.scan = scan;
    return k;
}
}  // namespace

bool Gamepads::Open() {
    // Only success is remembered, so a failed start is tried again on the next call.
    if (!up_) up_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return up_;
}

void Gamepads::Close() {
    for (auto& p : pads_) SDL_GameControllerClose(p.second);
    pads_.clear();
    // The subsystem is quit only if Open started it, so Close twice, or after a failed Open, is
    // harmless.
    if (up_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    up_ = false;
}

uint8_t Gamepads::Direction() const {
    // The D-pad wins over the stick, and among its buttons up, then down, then left, then right.
    if (dpad_[0]) return kUp;
    if (dpad_[1]) return kDown;
    if (dpad_[2]) return kLeft;
    if (dpad_[3]) return kRight;
    const int ax = std::abs(leftX_), ay = std::abs(leftY_);
    if (ax < kDeadZone && ay < kDeadZone) return 0;
    // The larger axis decides and a tie goes to the horizontal: X -20000 and Y 15000 give left,
    // while X 5000 and Y 10000 are both in the dead zone and give none.
    if (ax >= ay) return leftX_ < 0 ? kLeft : kRight;
    return leftY_ < 0 ? kUp : kDown;
}

void Gamepads::Arrow(PadOutput& out) const {
    BiosKey k = Key(0, held_);
    BiosFlags(shift_ ? KMOD_LSHIFT : 0, k);
    out.keys.push_back(k);
}

bool Gamepads::Event(const SDL_Event& e, SteadyClock::time_point now, PadOutput& out) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // Taken as a controller event even when the subsystem is not up, but no controller is
            // opened.
            if (!up_) return true;
            SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
            if (pad) {
                const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                // One entry per joystick instance; a second open of the same one is closed again.
                if (pads_.count(id))
                    SDL_GameControllerClose(pad);
                else
                    pads_[id] = pad;
            }
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            // For a removal SDL puts the instance id in which, the map's key.
            auto it = pads_.find(e.cdevice.which);
            if (it != pads_.end()) {
                SDL_GameControllerClose(it->second);
                pads_.erase(it);
            }
            // Whatever it held is let go.
            for (bool& d : dpad_) d = false;
            // The state is shared, so every controller's held controls are cleared, not only the
            // removed one's; returning here skips the direction check, so no arrow is pressed.
            leftX_ = leftY_ = rightX_ = rightY_ = 0;
            triggerLeft_ = triggerRight_ = shift_ = false;
            held_ = 0;
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_DPAD_UP: dpad_[0] = down; break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN: dpad_[1] = down; break;
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: dpad_[2] = down; break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: dpad_[3] = down; break;
                case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: shift_ = down; break;
                case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
                    // The button's change is reported, not its state alone, so the caller can tell
                    // a release from nothing.
                    out.buttonChanged = true;
                    out.button = down;
                    break;
                case SDL_CONTROLLER_BUTTON_A:
                    // A, B and X give a key on the press only; their release gives nothing.
                    if (down) out.keys.push_back(Key(13, 0x1C));
                    break;
                case SDL_CONTROLLER_BUTTON_B:
                    if (down) out.keys.push_back(Key(27, 0x01));
                    break;
                case SDL_CONTROLLER_BUTTON_X:
                    if (down) out.keys.push_back(Key('s', 0x1F));
                    break;
                case SDL_CONTROLLER_BUTTON_START:
                    if (down) out.windowKeys.push_back(WindowKey::Pause);
                    break;
                case SDL_CONTROLLER_BUTTON_BACK:
                    if (down) out.windowKeys.push_back(WindowKey::Help);
                    break;
                default: break;
            }
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int v = e.caxis.value;
            switch (e.caxis.axis) {
                case SDL_CONTROLLER_AXIS_LEFTX: leftX_ = v; break;
                case SDL_CONTROLLER_AXIS_LEFTY: leftY_ = v; break;
                case SDL_CONTROLLER_AXIS_RIGHTX: rightX_ = v; break;
                case SDL_CONTROLLER_AXIS_RIGHTY: rightY_ = v; break;
                case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                    // A key only when the trigger first crosses the threshold; another needs it to
                    // fall below and cross again. The left trigger's scan code is PageDown's in
                    // the keyboard table.
                    if (!triggerLeft_ && v >= kTriggerPress) out.keys.push_back(Key(0, 0x51));
                    triggerLeft_ = v >= kTriggerPress;
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                    if (!triggerRight_ && v >= kTriggerPress) out.keys.push_back(Key(0, 0x49));
                    triggerRight_ = v >= kTriggerPress;
                    break;
                default: break;
            }
            break;
        }
        default: return false;
    }
    // A new direction presses its arrow at once; holding it repeats.
    const uint8_t dir = Direction();
    // Releasing sets held_ to 0, which stops Tick's repeats; a change from one direction straight
    // to another presses the new arrow and restarts the delay.
    if (dir != held_) {
        held_ = dir;
        if (dir) {
            Arrow(out);
            // Pressed at 0 ms, the arrow repeats near 400, 470, 540 ms, each repeat timed from the
            // Tick that made the last one.
            nextRepeat_ = now + kRepeatDelay;
        }
    }
    return true;
}

void Gamepads::Tick(SteadyClock::time_point now, int windowHeight, PadOutput& out) {
    if (held_ && now >= nextRepeat_) {
        Arrow(out);
        nextRepeat_ = now + kRepeatEvery;
    }
    // The first Tick has nothing to measure from, so it moves the pointer nothing.
    const double dt = ticked_ ? std::chrono::duration<double>(now - lastTick_).count() : 0.0;
    lastTick_ = now;
    ticked_ = true;
    // Full deflection crosses the window's height in a second and a half.
    auto speed = [&](int v) {
        if (std::abs(v) < kDeadZone) return 0.0;
        // Speed grows with the square of the deflection past the dead zone: with windowHeight 600,
        // full deflection is 400 px/s and half way between dead zone and full is 100 px/s.
        const double f = (std::abs(v) - kDeadZone) / (32767.0 - kDeadZone);
        return (v < 0 ? -1.0 : 1.0) * f * f * windowHeight / 1.5;
    };
    // Steps are capped at 0.1 s, so a long gap between ticks cannot throw the pointer across the
    // window; motion adds to what out already holds.
    out.moveX += speed(rightX_) * (dt > 0.1 ? 0.1 : dt);
    out.moveY += speed(rightY_) * (dt > 0.1 ? 0.1 : dt);
}

}  // namespace host
