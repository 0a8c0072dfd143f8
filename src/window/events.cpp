/*
 * Pumps SDL events for the window and turns them into game input. Next hands out an event kept by
 * SleepUntilEvent before polling the queue. Handle offers each key to the window controls first;
 * keys they pass become BIOS keys, joined with the character of the text event that follows. Mouse
 * and pad input update a window position and a button latch, which LookAtMouse turns into the
 * mouse driver's state. Signals only set a flag that later calls act on.
 */
#include "window/events.h"

#include <algorithm>
#include <cmath>
#include <csignal>

#include "host/cp437.h"
#include "host/geometry.h"
#include "ui/dialog.h"
#include "window/keys.h"
#include "window/window_keys.h"

namespace host {

namespace {
// SIGINT, SIGTERM and SIGHUP: the user or the desktop asks the game to end.
volatile std::sig_atomic_t g_sigint = 0;
// Only sets the flag; BreakOnSignal and WaitForClosing act on it later, outside the handler.
void OnSigint(int) { g_sigint = 1; }
}  // namespace

void WindowEvents::CatchSignals() {
    // Our own handler: SDL's would only queue a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnSigint);
}

bool WindowEvents::SignalCame() { return g_sigint != 0; }

void WindowEvents::BreakOnSignal() {
    // The flag is cleared before BreakPressed, so each signal leads to one break; SignalCame reads
    // it without clearing.
    if (g_sigint) {
        g_sigint = 0;
        BreakPressed();
    }
}

bool WindowEvents::Next(SDL_Event& e) {
    // An event kept by SleepUntilEvent comes out first, so waiting for it never loses it.
    if (haveWaited_) {
        haveWaited_ = false;
        e = waited_;
    } else if (SDL_PollEvent(&e) != 1) {
        return false;
    }
    lastActivity = SteadyClock::now();
    return true;
}

void WindowEvents::HandleWaiting() {
    SDL_Event e;
    while (Next(e)) Handle(e);
}

// Keeps the event it woke on for the next call of Next rather than handling it here.
bool WindowEvents::SleepUntilEvent(int ms) {
    haveWaited_ = SDL_WaitEventTimeout(&waited_, ms) == 1;
    return haveWaited_;
}

void WindowEvents::WaitAndHandle(int ms) {
    SDL_Event e;
    // Once one event arrives within ms, the rest already queued are handled without waiting again.
    if (SDL_WaitEventTimeout(&e, ms)) {
        Handle(e);
        while (Next(e)) Handle(e);
    }
}

void WindowEvents::WaitForClosing(const std::function<void()>& present) {
    // The window is presented before each wait, so it is redrawn at least every 250 ms even
    // without events; the signal flag stays set for later callers.
    while (!g_sigint) {
        present();
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 250)) continue;
        if (e.type == SDL_QUIT) break;
        // Esc closes only while the key help is hidden; otherwise it goes on to Handle and the
        // controls.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE && !controls_.HelpShown()) break;
        // Ctrl-Break closes it as well.
        if (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_PAUSE || e.key.keysym.scancode == SDL_SCANCODE_PAUSE) &&
            (e.key.keysym.mod & KMOD_CTRL))
            break;
        Handle(e);
    }
}

void WindowEvents::Handle(const SDL_Event& e) {
    // Text belongs to the key press right before it, and to nothing later.
    if (e.type != SDL_TEXTINPUT) {
        // Example: a key press followed by its text keeps expectText_; a mouse motion between them
        // clears it, so the text is taken as input without a key press.
        if (e.type != SDL_KEYDOWN) expectText_ = false;
        swallowText_ = false;
    }
    switch (e.type) {
        case SDL_QUIT: BreakPressed();
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_RESTORED)
                onExposed();
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Buttons held when focus goes are dropped, so none stays pressed if its release
                // goes to another window.
                buttons_ = 0;
                latch_.Set(0);
                controls_.FocusLost();
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) controls_.FocusGained();
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            // A character that belonged to the previous key never came.
            expectText_ = false;
            // After the break the key still goes on to the window controls and possibly the game.
            if ((k.sym == SDLK_PAUSE || k.scancode == SDL_SCANCODE_PAUSE) && (k.mod & KMOD_CTRL)) BreakPressed();
            if (WindowKeyDown(e)) {
                // Its character, if it types one, is the window's too.
                swallowText_ = true;
                break;
            }
            BiosKey key;
            // Key queues a finished BIOS key now; Text keeps the scan code and shift state in
            // textKey_ until the character arrives in the next text event; None drops the key.
            switch (KeyFromKeydown(k, key)) {
                case KeyRoute::Key:
                    keys.Push(key);
                    // Ctrl or Alt with a letter may still type it, right after.
                    swallowText_ = (k.mod & (KMOD_CTRL | KMOD_ALT)) != 0;
                    break;
                case KeyRoute::Text:
                    textKey_ = key;
                    expectText_ = true;
                    break;
                case KeyRoute::None: break;
            }
            break;
        }
        // Key releases reach only the window controls, never the game.
        case SDL_KEYUP: controls_.KeyUp(ClassifyWindowKey(e.key.keysym, controls_.playback)); break;
        case SDL_TEXTINPUT: {
            if (swallowText_) {
                swallowText_ = false;
                break;
            }
            // A paused game or a playback hears no typing.
            if (controls_.playback || controls_.Held()) {
                expectText_ = false;
                break;
            }
            BiosKey key = textKey_;
            if (!expectText_) {
                // Text without a key press (an input method): the shift
                // state of the moment, no scan code.
                BiosFlags(static_cast<uint16_t>(SDL_GetModState()), key);
                key.scan = 0;
            }
            expectText_ = false;
            // Each byte becomes its own BIOS key and only the first keeps the scan code: two
            // characters give (scan, c1) then (0, c2).
            for (uint8_t c : Utf8ToCp437(e.text.text)) {
                key.ascii = c;
                keys.Push(key);
                key.scan = 0;
            }
            break;
        }
        case SDL_MOUSEMOTION:
            mouseSeen_ = true;
            mouseWX_ = e.motion.x;
            mouseWY_ = e.motion.y;
            // The pad pointer restarts from the real mouse position, so pad movement continues
            // from there.
            padX_ = mouseWX_;
            padY_ = mouseWY_;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // A click closes the key help and is not the game's.
            if (e.type == SDL_MOUSEBUTTONDOWN && controls_.Click()) break;
            mouseSeen_ = true;
            mouseWX_ = e.button.x;
            mouseWY_ = e.button.y;
            padX_ = mouseWX_;
            padY_ = mouseWY_;
            // The driver's button bits: left 1, right 2, middle 4; any other button gives 0 and
            // changes nothing.
            uint8_t bit = 0;
            if (e.button.button == SDL_BUTTON_LEFT) bit = 1;
            if (e.button.button == SDL_BUTTON_RIGHT) bit = 2;
            if (e.button.button == SDL_BUTTON_MIDDLE) bit = 4;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                buttons_ = static_cast<uint8_t>(buttons_ | bit);
            else
                buttons_ = static_cast<uint8_t>(buttons_ & ~bit);
            latch_.Set(buttons_);
            break;
        }
        default: PadEvents(&e); break;
    }
}

void WindowEvents::NoteScreen() {
    // A dialog on screen, recognised by its keys, decides the controls' screen; otherwise it is
    // the game screen, marked Computers while the computers play.
    const std::vector<std::string> dialogKeys = DialogKeysNow();
    if (!dialogKeys.empty()) {
        controls_.screen = ScreenOfDialog(dialogKeys);
    } else {
        controls_.screen = GameScreen();
        if (computersPlay) controls_.screen.kind = GameScreen::Computers;
    }
}

bool WindowEvents::WindowKeyDown(const SDL_Event& e) {
    const SDL_Keysym& k = e.key.keysym;
    // A modifier on its own never reaches the controls; it is swallowed during playback or while
    // the game is held, otherwise it goes on to KeyFromKeydown.
    if (IsModifierKey(k.sym)) return controls_.playback || controls_.Held();
    // Noted before each key, so the controls judge the key by what is on screen now.
    NoteScreen();
    const WindowAction action =
        controls_.KeyDown(ClassifyWindowKey(k, controls_.playback), e.key.repeat != 0, SteadyClock::now());
    // ToGame lets the key through to the game; any other action is carried out and the key is
    // consumed.
    if (action == WindowAction::ToGame) return false;
    onAction(action);
    return true;
}

void WindowEvents::PadEvents(const SDL_Event* e) {
    const SteadyClock::time_point now = SteadyClock::now();
    PadOutput out;
    // With an event only pad events go further; without one this is a tick, run only while a pad
    // is connected and given the window height.
    if (e) {
        if (!pads_.Event(*e, now, out)) return;
    } else {
        if (pads_.Count() == 0) return;
        int ww = 0, wh = 0;
        if (window_) SDL_GetWindowSize(window_, &ww, &wh);
        pads_.Tick(now, wh, out);
    }
    if (!out.windowKeys.empty()) NoteScreen();
    for (WindowKey wk : out.windowKeys) {
        const WindowAction a = controls_.KeyDown(wk, false, now);
        if (a != WindowAction::ToGame) onAction(a);
    }
    for (const BiosKey& key : out.keys)
        if (controls_.KeyDown(WindowKey::Other, false, now) == WindowAction::ToGame) keys.Push(key);
    // A pad press that the key help takes as a click is not the game's, as with the mouse;
    // releases always pass.
    if (out.buttonChanged && !(out.button && controls_.Click())) {
        buttons_ = static_cast<uint8_t>(out.button ? (buttons_ | 1) : (buttons_ & ~1));
        latch_.Set(buttons_);
        mouseSeen_ = true;
    }
    if ((std::fabs(out.moveX) > 1e-9 || std::fabs(out.moveY) > 1e-9) && window_) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        // Kept in doubles so small moves add up, and clamped to the window: width 640, padX_ 639.4
        // plus 2.0 gives 639, and mouseWX_ becomes 639.
        padX_ = std::min(std::max(padX_ + out.moveX, 0.0), static_cast<double>(ww - 1));
        padY_ = std::min(std::max(padY_ + out.moveY, 0.0), static_cast<double>(wh - 1));
        mouseWX_ = static_cast<int>(padX_);
        mouseWY_ = static_cast<int>(padY_);
        mouseSeen_ = true;
    }
}

void WindowEvents::LookAtMouse(MouseDriver& mouse, uint64_t tick) {
    // Until mouse or pad input has been seen, the driver's position is only clamped to its range;
    // after that the window position is mapped to the screen on each call.
    if (mouseSeen_ && window_) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        WindowToScreen(mouseWX_, mouseWY_, ww, wh, mouse, mouse.x, mouse.y);
    } else {
        mouse.Clamp();
    }
    // The buttons are always read through the latch for this tick, not from buttons_.
    mouse.buttons = latch_.Look(tick);
}

}  // namespace host
