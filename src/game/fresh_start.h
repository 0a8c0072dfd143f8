// The game as it stands when the program starts. Every start goes through
// here, and so does anything that runs the game again in one process (the
// tests, the fuzz targets).
#pragma once

#include <cstdint>

// Puts back everything the game keeps as it stands when the program starts:
// the game state, the generator's seed, the zone table, the text and input
// state, both palettes, no Ctrl-Break handler, and a fresh heap of heapSize
// bytes (the tank images go with the old heap).
void ResetWholeGame(uint32_t heapSize);
