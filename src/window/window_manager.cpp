#include "window/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace host {

namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The window named by a window's property, 0 when it has none (or the window
// is gone).
Window WindowProperty(Display* d, Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return found;
}

}  // namespace

bool WindowManagerPresent(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* d = info.info.x11.display;
    // A running manager names a window of its own on the root window, and
    // that window names itself; one that has gone leaves the first behind.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    XSync(d, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreXError);
    const Window own = WindowProperty(d, DefaultRootWindow(d), check);
    const bool present = own != 0 && WindowProperty(d, own, check) == own;
    XSync(d, False);
    XSetErrorHandler(previous);
    return present;
}

}  // namespace host
