#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {
Host* g_host = nullptr;
BreakHandler g_breakHandler = nullptr;
}  // namespace

Host::Host() {
    std::memset(vram, 0, sizeof vram);
    std::memset(colourTable, 0, sizeof colourTable);
}

Host::~Host() {
    if (g_host == this) g_host = nullptr;
}

void Host::Exit(int code) {
    BeforeExit(code);
    std::fflush(stdout);
    std::exit(code);
}

Host& Current() {
    if (!g_host) {
        std::fputs("no host installed\n", stderr);
        std::abort();
    }
    return *g_host;
}

void Install(Host* h) { g_host = h; }

void SetBreakHandler(BreakHandler handler) { g_breakHandler = handler; }
BreakHandler GetBreakHandler() { return g_breakHandler; }

void BreakPressed() {
    if (g_breakHandler) g_breakHandler();
    // Before the game has installed its handler, break still ends the program.
    Current().Exit(0);
}

}  // namespace host
