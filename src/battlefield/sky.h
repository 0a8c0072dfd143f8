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

constexpr uint8_t kEarthColour = 26;
constexpr uint8_t kPanelColour = 8;
constexpr uint8_t kFirstSkyColour = 113;

inline uint8_t TankColour(int player) { return static_cast<uint8_t>(16 + player); }
inline uint8_t BaseTankColour(int player) { return static_cast<uint8_t>(27 + player); }
// Each battlefield row has its own sky entry: rows 23..165 use 113..255.
inline uint8_t SkyColour(int16_t y) { return static_cast<uint8_t>(y + 90); }

// The master palette of the battlefield and the dialogs.
extern Palette GamePalette;
// Puts the game palette back to its contents at program start.
void ResetGamePalette();

void DrawSky();
void UpdateTankColours();
