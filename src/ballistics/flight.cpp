// The shot from the muzzle to the impact: the projectile's flight under
// gravity and wind, and the Laser's beam.
#include <cmath>
#include <cstdint>

#include "ballistics/ballistics.h"
#include "ballistics/common.h"
#include "battlefield/sky.h"
#include "core/random.h"
#include "core/state.h"
#include "panel/fields.h"
#include "ui/graphics.h"
#include "ui/sound.h"

using namespace ballistics;

namespace {

constexpr double kDt = 0.01;

// A low gravity carries a shot tens of thousands of columns away: where it
// is, and whether it is over the field, are judged on the whole rounded
// value, never on its low 16 bits.
inline int64_t RoundWide(double v) { return RoundHalfAway(v); }

// A column or row that must fit 16 bits keeps its side of the field.
inline int16_t Saturate16(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

struct Muzzle {
    double x, h;  // column and height (200 - row)
    double sinA, cosA;
};

// The muzzle lies on an ellipse round the barrel's base, 8 pixels to the
// side for a level barrel and 7 above for an upright one.
Muzzle MuzzleOf(const PlayerRecord& p) {
    const double a = p.Angle;
    Muzzle m;
    m.x = p.TankX + 8.0 * std::sin((180.0 - a) * kPi / 180.0) + 4.0;
    const double y0 = p.TankY + 7.0 * std::cos((180.0 - a) * kPi / 180.0);
    m.h = 200.0 - y0;
    m.sinA = std::cos((a - 90.0) * kPi / 180.0);
    m.cosA = std::sin((a + 90.0) * kPi / 180.0);
    return m;
}

}  // namespace

FlightEnd FlyProjectile(uint8_t shooter) {
    PlayerRecord& p = PlayerTable[shooter];
    const Muzzle m = MuzzleOf(p);

    for (int i = 1; i <= 50; ++i) {
        PlayTone(static_cast<uint16_t>(500 + 100 * i));
        Wait(1);
    }
    Silence();

    double x = m.x, h = m.h;
    double vx = p.Power / 4.0 * m.sinA;
    double vy = p.Power / 4.0 * m.cosA;
    const double gravity = GravityInRange();
    const double windAccel = Wind / 60.0 / 60.0 * 1000.0;
    const uint8_t speed = GameOptions.Speed;
    // Kept as it was: docs/quirks.md, "Speed counts skipped steps from 50".
    uint16_t skip = 50;
    bool haveDot = false;
    int16_t dotX = -1, dotY = 0;
    uint8_t dotColour = 0;
    bool lost = false;

    for (uint32_t steps = 0;; ++steps) {
        if (steps >= kFlightStepLimit) {
            lost = true;
            break;
        }
        // Kept as it was: docs/quirks.md, "Two rebound borders".
        if (ReboundRound) {
            if (x < kFieldLeft || x > kFieldRight) {
                vx = -vx;
                x += vx * kDt;
            }
            if (200 - h < kFieldTop || 200 - h > kFieldBottom) {
                vy = -vy;
                h += vy * kDt;
            }
        }
        vy -= gravity * kDt;
        vx += windAccel * kDt;
        h += vy * kDt;
        x += vx * kDt;

        if (skip > speed) {
            skip = 0;
            Wait(1);
            WaitRetrace();
            if (haveDot) PutPixel(dotX, dotY, dotColour);
            const int64_t column = RoundWide(x);
            // Kept as it was: docs/quirks.md, "The shot's dot and its test row".
            const int64_t row = RoundWide(200 - h);
            if (column >= kFieldLeft && column <= kFieldRight && row >= kFieldTop && row <= kFieldBottom) {
                const int16_t c = static_cast<int16_t>(column);
                const int16_t r = static_cast<int16_t>(200 - RoundWide(h));
                haveDot = true;
                dotX = c;
                dotY = r;
                dotColour = GetPixel(c, r);
                if (dotColour >= 16 && dotColour <= 26) break;
                PutPixel(c, r, 15);
            }
        } else {
            skip = static_cast<uint16_t>(skip + 1);
        }

        if (h < 35 && !ReboundRound) break;
        if (h > 200 && GravityInRange() == 0) break;
        if (x < -100 && GravityInRange() == 0 && Wind <= 0) break;
        if (x > 420 && GravityInRange() == 0 && Wind >= 0) break;
    }

    if (haveDot) PutPixel(dotX, dotY, dotColour);
    const int16_t endX = Saturate16(RoundWide(x));
    AimMemory[shooter].LastImpactX = endX;
    return FlightEnd{endX, lost ? kLostShotRow : Saturate16(RoundWide(200 - h)), vx};
}

namespace {

// Kept as it was: docs/quirks.md, "Two rebound borders".
void BeamRebound(double& x, double& h, double& vx, double& vy) {
    if (!ReboundRound) return;
    const int16_t c = Round16(x);
    if (c <= kFieldLeft || c >= kFieldRight) {
        vx = -vx;
        x += vx * kDt;
    }
    const int16_t r = Round16(200 - h);
    if (r <= kFieldTop || r >= kFieldBottom) {
        vy = -vy;
        h += vy * kDt;
    }
}

void LaserShot(uint8_t shooter) {
    PlayerRecord& p = PlayerTable[shooter];
    const Muzzle m = MuzzleOf(p);

    for (int i = 1; i <= 200; ++i) {
        PlayTone(static_cast<uint16_t>(500 + 100 * i));
        Wait(5);
    }
    PlayTone(100);

    // The counters are 32-bit so that no power can make them wrap.
    const int32_t power = p.Power;
    double x = m.x, h = m.h;
    double vx = 10.0 * m.sinA, vy = 10.0 * m.cosA;
    int32_t step = 0, drawn = 0;
    do {
        ++step;
        BeamRebound(x, h, vx, vy);
        const int16_t c = Round16(x);
        const int16_t r = Round16(200 - h);
        if (InField(c, r)) {
            const uint8_t colour = GetPixel(c, r);
            const uint8_t k = static_cast<uint8_t>(colour - 16);
            if (IsTankColour(colour) && PlayerTable[k].Damage < kHullGone) {
                for (int i = 0; i < 11; ++i) {
                    // Kept as it was: docs/quirks.md, "Sound decides which random numbers are drawn".
                    if (SoundOn()) Tone(static_cast<uint16_t>(500 + RandomInt(1000)));
                    Wait(5);
                }
                Silence();
                // Kept as it was: docs/quirks.md, "The Laser burns in place".
                step += 5;
                SetTankColour(k, PlayerTable[k].Damage);
                LoadPalette(GamePalette);
                WearTank(PlayerTable[k]);
                if (k != shooter) {
                    Pay(shooter, 100);
                    ShowCredits();
                }
                // Back by one beam step: the same pixel burns again next step.
                x -= vx * kDt * 10;
                h -= vy * kDt * 10;
            } else {
                PutPixel(c, r, 15);
                ++drawn;
            }
        }
        x += vx * kDt * 10;
        h += vy * kDt * 10;
    } while (step <= power);

    PlayTone(100);
    Wait(100);
    Silence();

    x = m.x;
    h = m.h;
    vx = 10.0 * m.sinA;
    vy = 10.0 * m.cosA;
    // Kept as it was: docs/quirks.md, "The Laser burns in place".
    step = power - drawn;
    do {
        ++step;
        BeamRebound(x, h, vx, vy);
        const int16_t c = Round16(x);
        const int16_t r = Round16(200 - h);
        if (InField(c, r)) PutPixel(c, r, static_cast<uint8_t>(Round16(200 - h - kFieldTop + kFirstSkyColour)));
        x += vx * kDt * 10;
        h += vy * kDt * 10;
    } while (step <= power);

    Impact(0, 0, WeaponLaser, 0.0);
}

}  // namespace

void FireShot(uint8_t p) {
    if (PlayerTable[p].Weapon == WeaponLaser)
        LaserShot(p);
    else {
        const FlightEnd end = FlyProjectile(p);
        Impact(end.x, end.y, PlayerTable[p].Weapon, end.vx);
    }
}

void ChargeAmmunition(uint8_t p) {
    PlayerRecord& rec = PlayerTable[p];
    if (rec.Weapon == WeaponLaser)
        rec.Ammo[WeaponLaser] -= rec.Power;
    else
        rec.Ammo[rec.Weapon] -= 1;
}
