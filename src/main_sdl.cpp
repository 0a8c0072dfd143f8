// gorvanta: the game in a window.
#include <cstdio>

#include "game/startup.h"
#include "host/host.h"
#include "host/sdl/sdl_host.h"

int main() {
    static host::SdlHost sdl;
    if (!sdl.Open()) return 1;
    host::Install(&sdl);
    GameMain();
}
