// Whether a window manager looks after the game's window. Without one (a
// bare X server, a kiosk) nobody acts on a request for full screen, and the
// window does it by hand.
#pragma once

struct SDL_Window;

namespace host {

// True when a window manager that follows the desktop's conventions runs on
// the window's X display, and for every window system other than X (their
// compositors always manage windows).
bool WindowManagerPresent(SDL_Window* window);

}  // namespace host
