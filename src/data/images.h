// Small images drawn here: the mouse pointer and the tank's template.
#pragma once

#include <cstdint>

// A PixelImage block: the arrow, tip at the top-left pixel; 0 is transparent.
extern const uint8_t PointerImage[4 + 12 * 12];

// A tank, 12 x 4: 16 stands for the tank's own colour, 1 for the tracks'
// wheels (colour 1, dark grey), 0 is transparent.
extern const uint8_t TankTemplate[4][12];
