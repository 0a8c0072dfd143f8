/*
 * Returns the program to its start-up condition for a new game: heap, game state and seed, zone
 * table, text and input state, palettes and break handler.
 */
#include "game/fresh_start.h"

#include <cstring>

#include "battlefield/sky.h"
#include "core/state.h"
#include "host/host.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

void ResetWholeGame(uint32_t heapSize) {
    HeapReset(heapSize);
    // ResetGameState never touches TankImage.
    for (PlayerRecord& p : PlayerTable) p.TankImage = nullptr;
    ResetGameState();  // the generator's seed too
    std::memset(ZoneTable, 0, sizeof ZoneTable);
    ResetTextState();
    ResetInputState();
    ResetGamePalette();
    std::memset(WorkingPalette.rgb, 0, sizeof WorkingPalette.rgb);
    host::SetBreakHandler(nullptr);
}
