// gorvanta: the game in a window.
#include <cstdio>

#include "game/startup.h"
#include "host/host.h"
#include "host/sdl/sdl_host.h"
#include "sanitizer_exit.h"

int main() {
    // Never destroyed: the program ends inside the game (Host::Exit) or when
    // the display goes, and no destructor may talk to SDL after either.
    static host::SdlHost* const sdl = new host::SdlHost;
    if (!sdl->Open()) return 1;
    host::Install(sdl);
    GameMain();
}
