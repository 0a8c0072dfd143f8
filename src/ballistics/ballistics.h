// The shot, the weapons where they land, hits, crumbling earth and falling
// tanks.
#pragma once

#include <cstdint>

// One shot of player p (the current player), until the battlefield is at rest.
void FireShot(uint8_t p);
// The weapon acts at (x, y); vx is the projectile's last horizontal velocity
// (only its sign matters). Then the aftermath: colours, crumbling, falls and
// chain explosions.
void Impact(int16_t x, int16_t y, int8_t weapon, double vx);
// One hit on tank k, paying the current player.
void HitTank(uint8_t k);
// Redraws the current player's credits on the panel.
void ShowCredits();
void Crumble();
void DropTanks();
void EraseTank(uint8_t i);
