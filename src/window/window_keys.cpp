/*
 * SDL keys are sorted into the window's own commands. Function keys, Pause, Print Screen and
 * Alt+Enter count at all times. Space, Tab and Esc count only during playback, and any other key
 * is Other.
 */
#include "window/window_keys.h"

namespace host {

bool IsModifierKey(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK: return true;
        default: return false;
    }
}

// F12 and Print Screen give ScreenshotSeen with Shift held. Pause is matched by keycode or
// scancode. Either Enter key with Alt gives Fullscreen. During playback, Tab gives the same Fast
// as F11.
WindowKey ClassifyWindowKey(const SDL_Keysym& k, bool playback) {
    const bool shift = (k.mod & KMOD_SHIFT) != 0;
    if (k.sym == SDLK_F1) return WindowKey::Help;
    if (k.sym == SDLK_PAUSE || k.scancode == SDL_SCANCODE_PAUSE) return WindowKey::Pause;
    if (k.sym == SDLK_F11) return WindowKey::Fast;
    if (k.sym == SDLK_F9) return WindowKey::VolumeDown;
    if (k.sym == SDLK_F10) return WindowKey::VolumeUp;
    if (k.sym == SDLK_F12 || k.sym == SDLK_PRINTSCREEN)
        return shift ? WindowKey::ScreenshotSeen : WindowKey::Screenshot;
    if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) return WindowKey::Fullscreen;
    if (k.sym == SDLK_F7) return WindowKey::CopyInvite;
    if (playback) {
        if (k.sym == SDLK_SPACE) return WindowKey::PlaybackPause;
        if (k.sym == SDLK_TAB) return WindowKey::Fast;
        if (k.sym == SDLK_ESCAPE) return WindowKey::PlaybackStop;
    }
    return WindowKey::Other;
}

}  // namespace host
