#pragma once

#include <cstdint>

// 7 = start a game, 8 = leave the program.
uint8_t MainMenu();
