/*
 * Installs an Xlib I/O error handler that names the lost display on standard error and ends the
 * process at once.
 */
#include "window/display_lost.h"

#include "host/exit_codes.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace host {

namespace {
int OnDisplayLost(Display* display) {
    const char* name = display ? XDisplayString(display) : nullptr;
    std::fprintf(stderr, "gorvanta: lost the connection to the display %s\n", name && *name ? name : "(unknown)");
    // _exit skips the flushing that exit does, so the message is flushed here first.
    std::fflush(stderr);
    _exit(host::kExitFailed);
}
}  // namespace

void EndWhenTheDisplayIsLost() { XSetIOErrorHandler(OnDisplayLost); }

}  // namespace host
