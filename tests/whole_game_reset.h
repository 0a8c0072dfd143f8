// The game back as it stands when the program starts, in this process: for
// the tests and the fuzz targets, which run it again and again.
// Header-only, so that the fuzz targets need none of the tests' support.
#pragma once

#include <cstring>

#include "battlefield/sky.h"
#include "core/random.h"
#include "core/state.h"
#include "host/host.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

// Puts back everything the game keeps as it stands when the program starts:
// the game state, the generator's seed, the zone table, the text and input
// state, both palettes, no Ctrl-Break handler, and a fresh heap of the
// host's size (the tank images go with the old heap).
inline void ResetWholeGame(const host::Host& h) {
    HeapReset(h.heapSize);
    for (PlayerRecord& p : PlayerTable) p.TankImage = nullptr;
    ResetGameState();
    RandomSeed = 0;
    std::memset(ZoneTable, 0, sizeof ZoneTable);
    ResetTextState();
    ResetInputState();
    ResetGamePalette();
    std::memset(WorkingPalette.rgb, 0, sizeof WorkingPalette.rgb);
    host::SetBreakHandler(nullptr);
}
