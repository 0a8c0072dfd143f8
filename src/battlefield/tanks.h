#pragma once

#include <cstdint>

// Places the tanks of the taking-part players and drops and draws them.
void PlaceTanks();
// Draws player p's tank, removing the barrel at DrawnAngle first and drawing
// it at Angle.
void DrawTank(uint8_t p);
