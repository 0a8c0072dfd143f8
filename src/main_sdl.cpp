// gorvanta: the game in a window (alone, or as a network game's host or guest).
#include <cstdio>

#include "game/startup.h"
#include "host/host.h"
#include "host/sdl/net_window.h"
#include "host/sdl/sdl_host.h"
#include "sanitizer_exit.h"

int main(int argc, char** argv) {
    // Never destroyed: the program ends inside the game (Host::Exit) or when
    // the display goes, and no destructor may talk to SDL after either.
    static host::SdlHost* const sdl = new host::SdlHost;
    if (!sdl->Open()) return 1;
    host::Install(sdl);
    const int code = host::SetUpNetworkPlay(*sdl, argc, argv);
    if (code >= 0) return code;
    GameMain();
}
