// Which of the window's own keys an SDL key is (window_state.h), or none.
#pragma once

#include <SDL.h>

#include "window/window_state.h"

namespace host {

// Ctrl+Pause is Ctrl-Break, not a window key: the host checks it first.
WindowKey ClassifyWindowKey(const SDL_Keysym& keysym, bool playback);

// Shift, Ctrl, Alt and the lock keys: no key of their own for anybody.
bool IsModifierKey(SDL_Keycode sym);

}  // namespace host
