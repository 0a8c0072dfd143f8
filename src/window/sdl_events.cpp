// The SDL host's input: events, keyboard, mouse, gamepads and the
// window's own keys.
#include "window/sdl_host.h"
#include "window/sdl_host_impl.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/exit_codes.h"
#include "window/display_lost.h"
#include "window/frame.h"
#include "window/game_clock.h"
#include "window/gamepad.h"
#include "host/geometry.h"
#include "window/keys.h"
#include "window/overlay.h"
#include "window/pacing.h"
#include "window/scaler.h"
#include "window/speaker.h"
#include "window/window_keys.h"
#include "window/window_state.h"

namespace host {

void SdlHost::PumpEventsSoon() {
    // A dialog pass asks for the mouse three times and for keys once; one
    // look at the window system per millisecond is plenty.
    if (SteadyClock::now() - impl_->lastPump >= std::chrono::milliseconds(1)) PumpEvents();
}

// An event SDL already handed out during a wait (kept in m.waited) comes before any newly polled
// one. Each event returned updates lastActivity.
bool SdlHost::NextEvent(Impl& m, SDL_Event& e) {
    if (m.haveWaited) {
        m.haveWaited = false;
        e = m.waited;
    } else if (SDL_PollEvent(&e) != 1) {
        return false;
    }
    m.lastActivity = SteadyClock::now();
    return true;
}

// A pending interrupt acts before the queued events, then the queue is drained and the gamepads
// ticked. A pause set by any of these is honoured last, and HoldWhileHeld may not return until it
// ends.
void SdlHost::PumpEvents() {
    impl_->lastPump = SteadyClock::now();
    if (g_sigint) {
        g_sigint = 0;
        BreakPressed();
    }
    SDL_Event e;
    while (NextEvent(*impl_, e)) HandleEvent(e);
    PadEvents(nullptr);
    HoldWhileHeld();
}

// expectText and swallowText tie an SDL_TEXTINPUT to the key press just before it. Any other event
// ends that tie, and only a key press can set expectText again.
void SdlHost::HandleEvent(const SDL_Event& e) {
    Impl& m = *impl_;
    // Text belongs to the key press right before it, and to nothing later.
    if (e.type != SDL_TEXTINPUT) {
        if (e.type != SDL_KEYDOWN) m.expectText = false;
        m.swallowText = false;
    }
    switch (e.type) {
        case SDL_QUIT: BreakPressed();
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_RESTORED)
                m.forcePresent = true;
            // Losing focus releases every mouse button, so none stays down while the window cannot
            // see its release.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                m.buttons = 0;
                m.controls.FocusLost();
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) m.controls.FocusGained();
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            // A character that belonged to the previous key never came.
            m.expectText = false;
            // Ctrl+Pause breaks whether or not the window or the game also takes the key.
            if ((k.sym == SDLK_PAUSE || k.scancode == SDL_SCANCODE_PAUSE) && (k.mod & KMOD_CTRL)) BreakPressed();
            if (WindowKeyDown(e)) {
                // Its character, if it types one, is the window's too.
                m.swallowText = true;
                break;
            }
            BiosKey key;
            // Key yields a full BiosKey at once. Text only supplies the scan code and shift state,
            // and the character arrives in the next text event.
            switch (KeyFromKeydown(k, key)) {
                case KeyRoute::Key:
                    keys_.Push(key);
                    // Ctrl or Alt with a letter may still type it, right after.
                    m.swallowText = (k.mod & (KMOD_CTRL | KMOD_ALT)) != 0;
                    break;
                case KeyRoute::Text:
                    m.textKey = key;
                    m.expectText = true;
                    break;
                case KeyRoute::None: break;
            }
            break;
        }
        case SDL_KEYUP: m.controls.KeyUp(ClassifyWindowKey(e.key.keysym, m.controls.playback)); break;
        case SDL_TEXTINPUT: {
            if (m.swallowText) {
                m.swallowText = false;
                break;
            }
            // A paused game or a playback hears no typing.
            if (m.controls.playback || m.controls.Held()) {
                m.expectText = false;
                break;
            }
            BiosKey key = m.textKey;
            if (!m.expectText) {
                // Text without a key press (an input method): the shift
                // state of the moment, no scan code.
                BiosFlags(static_cast<uint16_t>(SDL_GetModState()), key);
                key.scan = 0;
            }
            m.expectText = false;
            // One text event may carry several characters. Each becomes a key, and only the first
            // keeps the scan code.
            for (uint8_t c : Utf8ToCp437(e.text.text)) {
                key.ascii = c;
                keys_.Push(key);
                key.scan = 0;
            }
            break;
        }
        case SDL_MOUSEMOTION:
            // padX and padY follow the mouse, so gamepad movement continues from where the pointer
            // is.
            m.mouseSeen = true;
            m.mouseWX = e.motion.x;
            m.mouseWY = e.motion.y;
            m.padX = m.mouseWX;
            m.padY = m.mouseWY;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // A click closes the key help and is not the game's.
            if (e.type == SDL_MOUSEBUTTONDOWN && m.controls.Click()) break;
            m.mouseSeen = true;
            m.mouseWX = e.button.x;
            m.mouseWY = e.button.y;
            m.padX = m.mouseWX;
            m.padY = m.mouseWY;
            // Button bits are left 1, right 2 and middle 4; any other button gives 0 and changes
            // nothing.
            uint8_t bit = 0;
            if (e.button.button == SDL_BUTTON_LEFT) bit = 1;
            if (e.button.button == SDL_BUTTON_RIGHT) bit = 2;
            if (e.button.button == SDL_BUTTON_MIDDLE) bit = 4;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                m.buttons = static_cast<uint8_t>(m.buttons | bit);
            else
                m.buttons = static_cast<uint8_t>(m.buttons & ~bit);
            break;
        }
        // Every event type not handled above goes to the gamepads.
        default: PadEvents(&e); break;
    }
}

bool SdlHost::WindowKeyDown(const SDL_Event& e) {
    Impl& m = *impl_;
    const SDL_Keysym& k = e.key.keysym;
    // A modifier pressed alone belongs to the window only during playback or a pause; otherwise it
    // goes on to KeyFromKeydown.
    if (IsModifierKey(k.sym)) return m.controls.playback || m.controls.Held();
    // The repeat flag tells the controls an auto-repeat apart from a first press.
    const WindowAction action =
        m.controls.KeyDown(ClassifyWindowKey(k, m.controls.playback), e.key.repeat != 0, SteadyClock::now());
    if (action == WindowAction::ToGame) return false;
    DoWindowAction(static_cast<int>(action));
    return true;
}

void SdlHost::DoWindowAction(int action) {
    Impl& m = *impl_;
    switch (static_cast<WindowAction>(action)) {
        case WindowAction::Screenshot: Screenshot(false); break;
        case WindowAction::ScreenshotSeen: Screenshot(true); break;
        case WindowAction::Fullscreen: ToggleFullscreen(); break;
        case WindowAction::StopPlayback:
            if (onStopPlayback) onStopPlayback();
            break;
        case WindowAction::None:
        case WindowAction::ToGame: break;
    }
    // Every action, None included, reapplies gain and rate, so any change the controls made to
    // volume or speed reaches the speaker and the clock.
    m.speaker.SetGain(m.controls.Gain());
    ApplyRate();
}

void SdlHost::PadEvents(const SDL_Event* e) {
    Impl& m = *impl_;
    const SteadyClock::time_point now = SteadyClock::now();
    PadOutput out;
    if (e) {
        // With an event, a false return means the pads did not take it, and nothing below runs.
        if (!m.pads.Event(*e, now, out)) return;
    } else {
        // Without an event this is a periodic tick, skipped when no pad is known; Tick gets the
        // window height.
        if (m.pads.Count() == 0) return;
        int ww = 0, wh = 0;
        if (m.window) SDL_GetWindowSize(m.window, &ww, &wh);
        m.pads.Tick(now, wh, out);
    }
    for (WindowKey wk : out.windowKeys) {
        const WindowAction a = m.controls.KeyDown(wk, false, now);
        if (a != WindowAction::ToGame) DoWindowAction(static_cast<int>(a));
    }
    for (const BiosKey& key : out.keys)
        if (m.controls.KeyDown(WindowKey::Other, false, now) == WindowAction::ToGame) keys_.Push(key);
    // A press the controls take as a click leaves the buttons alone. A pad drives bit 1 only.
    if (out.buttonChanged && !(out.button && m.controls.Click())) {
        m.buttons = static_cast<uint8_t>(out.button ? (m.buttons | 1) : (m.buttons & ~1));
        m.mouseSeen = true;
    }
    if ((std::fabs(out.moveX) > 1e-9 || std::fabs(out.moveY) > 1e-9) && m.window) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m.window, &ww, &wh);
        // Fractional motion builds up in padX and padY, is clamped to the window and then
        // truncated to whole pixels. For example, 0.4 per tick moves the pointer one pixel on the
        // third tick.
        m.padX = std::min(std::max(m.padX + out.moveX, 0.0), static_cast<double>(ww - 1));
        m.padY = std::min(std::max(m.padY + out.moveY, 0.0), static_cast<double>(wh - 1));
        m.mouseWX = static_cast<int>(m.padX);
        m.mouseWY = static_cast<int>(m.padY);
        m.mouseSeen = true;
    }
}

void SdlHost::ApplyRate() {
    Impl& m = *impl_;
    const double rate = m.controls.Rate();
    // The clock is reset only when the rate really changed, beyond rounding noise.
    if (std::fabs(rate - m.clock.Rate()) > 1e-9) m.clock.SetRate(rate);
}

void SdlHost::HoldWhileHeld() {
    Impl& m = *impl_;
    ApplyRate();
    // holding stops a nested call from starting a second pause loop.
    if (m.holding || !m.controls.Held()) return;
    m.holding = true;
    // The speaker stops with the game and sounds on where it was.
    if (m.speakerHz) m.speaker.Set(0, SdlSpeaker::NowUs());
    while (m.controls.Held()) {
        Present();
        const SteadyClock::time_point now = SteadyClock::now();
        const SteadyClock::time_point wake = m.controls.OverlayChangesAt(now);
        // Waits at most 250 ms, less if the overlay changes sooner, and never under 1 ms. For
        // example, a change 40 ms away gives 40, and one already due gives 1.
        int timeout = 250;
        if (wake != SteadyClock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
            if (left < timeout) timeout = left < 1 ? 1 : static_cast<int>(left);
        }
        SDL_Event e;
        // After the first event, the rest of the queue is drained before the next present.
        if (SDL_WaitEventTimeout(&e, timeout)) {
            HandleEvent(e);
            while (NextEvent(m, e)) HandleEvent(e);
        }
        RestAudioWhenSilent();
        PadEvents(nullptr);
        if (g_sigint) {
            g_sigint = 0;
            BreakPressed();
        }
    }
    m.holding = false;
    m.lastActivity = SteadyClock::now();
    // The game's clock restarts where the pause ends, so the resumed tone is stamped at this
    // moment rather than back before the pause.
    m.gameUs = Microseconds(SteadyClock::now());
    if (m.speakerHz) m.speaker.Set(m.speakerHz, m.gameUs);
    m.forcePresent = true;
    ApplyRate();
}

bool SdlHost::DoKeyWaiting() {
    PumpEventsSoon();
    return !keys_.Empty();
}

BiosKey SdlHost::DoReadKey() {
    // Each pass marks an input wait, which lets DoWaitRetrace sleep until an event instead of
    // waking on every retrace.
    while (!DoKeyWaiting()) {
        impl_->inputWait = true;
        DoWaitRetrace();
    }
    return keys_.Pop();
}

// Only sets the flag; the next retrace wait reads it and clears it.
void SdlHost::DoIdlePoint() { impl_->inputWait = true; }

void SdlHost::DoFlushKeys() {
    // Keys typed up to now count as waiting, so they go too.
    PumpEvents();
    keys_.Clear();
}

void SdlHost::DoPollMouse() {
    PumpEventsSoon();
    // Until a mouse or pad has given a position, the existing coordinates are only clamped.
    if (impl_->mouseSeen && impl_->window) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(impl_->window, &ww, &wh);
        WindowToScreen(impl_->mouseWX, impl_->mouseWY, ww, wh, mouse, mouse.x, mouse.y);
    } else {
        mouse.Clamp();
    }
    // The buttons come from the event state whether or not a position was seen.
    mouse.buttons = impl_->buttons;
}

}  // namespace host
