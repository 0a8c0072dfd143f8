#pragma once

#include <cstdint>

// The far end of a barrel relative to its base point (TankX + 4, TankY):
// 5 pixels in the direction of the angle (degrees from the vertical, positive
// to the right).
struct BarrelOffset {
    int16_t dx, dy;
};
BarrelOffset BarrelEnd(int8_t angle);

// Places the tanks of the taking-part players and drops and draws them.
void PlaceTanks();
// Draws player p's tank, removing the barrel at DrawnAngle first and drawing
// it at Angle.
void DrawTank(uint8_t p);
