// The game palette's fixed layout, the sky of each time of day, and the tank
// colours that darken with damage.
#pragma once

#include <cstdint>

#include "ui/graphics.h"

// The battlefield: x 7..312, y 23..165.
constexpr int16_t kFieldLeft = 7;
constexpr int16_t kFieldRight = 312;
constexpr int16_t kFieldTop = 23;
constexpr int16_t kFieldBottom = 165;

// Each battlefield row has its own sky entry: rows 23..165 use 113..255.
inline uint8_t SkyColour(int16_t y) { return static_cast<uint8_t>(y + 90); }

// The master palette of the battlefield and the dialogs.
extern Palette GamePalette;
// Puts the game palette back to its contents at program start.
void ResetGamePalette();

// Paints the sky rows for the time of day (drawing one when it is "Random")
// and sets the sky and earth entries of GamePalette. Does not load it.
void DrawSky();
// Darkens each taking-part tank's live colour with its Damage; black at 19.
void UpdateTankColours();
// Sets one tank's live colour for the given damage (the Laser recolours only
// the tank it hits). Does not load the palette.
void SetTankColour(uint8_t player, int8_t damage);
