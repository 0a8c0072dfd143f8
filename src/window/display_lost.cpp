#include "window/display_lost.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace host {

namespace {
int OnDisplayLost(Display* display) {
    const char* name = display ? XDisplayString(display) : nullptr;
    std::fprintf(stderr, "gorvanta: lost the connection to the display %s\n", name && *name ? name : "(unknown)");
    std::fflush(stderr);
    _exit(1);
}
}  // namespace

void EndWhenTheDisplayIsLost() { XSetIOErrorHandler(OnDisplayLost); }

}  // namespace host
