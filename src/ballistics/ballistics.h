// The shot, the weapons where they land, hits, crumbling earth and falling
// tanks.
#pragma once

#include <cstdint>

// One shot of player p (the current player), until the battlefield is at rest.
void FireShot(uint8_t p);
// What a shot costs its player: the Laser's energy by the power it was fired
// with, one round of any other weapon.
void ChargeAmmunition(uint8_t p);

// Where a projectile's flight ended: the impact pixel and the last
// horizontal velocity. A column beyond the 16-bit range is held at the end
// of that range on its own side.
struct FlightEnd {
    int16_t x;
    int16_t y;
    double vx;
};
// The flight of player p's projectile alone, from the launch sound until it
// stops, with the dot removed and the shooter's LastImpactX set. FireShot
// hands the result to Impact.
FlightEnd FlyProjectile(uint8_t p);
// The weapon acts at (x, y); vx is the projectile's last horizontal velocity
// (only its sign matters). Then the aftermath: colours, crumbling, falls and
// chain explosions.
void Impact(int16_t x, int16_t y, int8_t weapon, double vx);
// One hit on tank k, paying the current player.
void HitTank(uint8_t k);
void Crumble();
void DropTanks();
void EraseTank(uint8_t i);

// A projectile flight that has not ended after this many steps (about four
// minutes at the default Speed) is taken to have left over the top of the
// screen. No flight that can end by itself outside a rebound round lasts
// this long.
constexpr uint32_t kFlightStepLimit = 200000;
// Where such a flight is taken to end: a row so far above the screen that no
// weapon reaches the battlefield from it.
constexpr int16_t kLostShotRow = -100;

// The explosion rings: outlines of ellipses with radii rx, ry round (x, y).
// Points off the battlefield are skipped. The triple forms act round
// x - 35, x and x + 35 and sound a tone per centre and angle.
void BlastRing(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t colour);
void TripleBlastRing(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t colour);
void ClearRing(int16_t x, int16_t y, int16_t rx, int16_t ry);
void TripleClearRing(int16_t x, int16_t y, int16_t rx, int16_t ry);
void FillRing(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t colour);
