/*
 * Plays a computer player's turn: ComputerTurn chooses angle and power by the player's effective
 * kind, caps the power for damage, moves barrel and panel toward them with AnimateAim, then fires
 * and charges ammunition. The aiming kinds keep a target and the last impact in AimMemory between
 * turns; a new target sets LastImpactX to -1, so LobAim first guesses from distance and afterwards
 * corrects from where the shot landed.
 */
#include "computer/computer.h"

#include <cmath>
#include <cstdlib>

#include "ballistics/ballistics.h"
#include "battlefield/tanks.h"
#include "core/pi.h"
#include "core/random.h"
#include "core/state.h"
#include "panel/fields.h"
#include "ui/graphics.h"
#include "ui/sound.h"

namespace {

// Rebounding shots turn back at the line just above the battlefield.
constexpr int kCeilingRow = 22;

double Degrees(double radians) { return radians * 180.0 / kPi; }

// The geometry never leaves -90..90 on a real battlefield; the clamp keeps
// the barrel's byte sane whatever the positions hold.
int8_t AngleValue(double a) {
    if (a < -90.0) a = -90.0;
    if (a > 90.0) a = 90.0;
    return static_cast<int8_t>(a);
}

bool TargetToTheRight(uint8_t p, uint8_t t) { return PlayerTable[p].TankX < PlayerTable[t].TankX; }

// Kept as it was: docs/quirks.md, "An overshoot at low power fires at full power".
// A power that a correction drove below zero reads as a large unsigned value
// and so is capped too.
uint16_t CapPower(uint8_t p, int32_t power) {
    // A power driven negative, say -5, reads as 65531 and is cut to MaxPower, as is any positive
    // power above it.
    const uint16_t asUnsigned = static_cast<uint16_t>(static_cast<uint32_t>(power));
    const int16_t cap = MaxPower(PlayerTable[p].Damage);
    return asUnsigned > cap ? static_cast<uint16_t>(cap) : asUnsigned;
}

uint8_t ChooseTarget(uint8_t p) {
    AimMemoryEntry& memory = AimMemory[p];
    if (memory.AimTarget != 255 && (memory.AimTarget >= kMaxPlayers || PlayerTable[memory.AimTarget].Destroyed))
        memory.AimTarget = 255;
    if (memory.AimTarget == 255) {
        memory.LastImpactX = -1;
        const uint16_t n = static_cast<uint16_t>(PlayerCountInRange());
        // Redraws until it lands on a living player other than p, so it needs at least one such
        // player to finish.
        do {
            memory.AimTarget = static_cast<uint8_t>(RandomInt(n));
        } while (memory.AimTarget == p || PlayerTable[memory.AimTarget].Destroyed);
    }
    return memory.AimTarget;
}

}  // namespace

void LobAim(uint8_t p, uint8_t t, int8_t& angle, int32_t& power) {
    const PlayerRecord& shooter = PlayerTable[p];
    const PlayerRecord& target = PlayerTable[t];
    AimMemoryEntry& memory = AimMemory[p];
    const bool right = TargetToTheRight(p, t);
    if (memory.LastImpactX == -1) {
        memory.LastImpactX = 0;
        const int dx = std::abs(shooter.TankX - target.TankX);
        // First shot: a target 100 pixels away gives (150 + 50) / 2 = 100 power, at 26 degrees
        // toward it.
        power = (static_cast<int32_t>(std::round(1.5 * dx)) + 50) / 2;
        angle = right ? 26 : -26;
    } else {
        angle = shooter.Angle;
        // Later shots keep the angle and shift power by half the miss: a target to the right
        // overshot by 40 pixels gets 20 less.
        const int32_t e = (memory.LastImpactX - target.TankX) / 2;
        power = right ? shooter.Power - e : shooter.Power + e;
    }
}

void StraightAim(uint8_t p, uint8_t t, int8_t& angle, int32_t& power) {
    const PlayerRecord& shooter = PlayerTable[p];
    const PlayerRecord& target = PlayerTable[t];
    const double dy = shooter.TankY - target.TankY;
    power = 999;
    // dy is how far the target sits above the shooter, and the angle is 90 minus the elevation of
    // the line to it: a target 100 pixels right and 100 up gives atan 1 = 45 degrees, so angle 45.
    if (TargetToTheRight(p, t))
        angle = AngleValue(90.0 - std::round(Degrees(std::atan(dy / (target.TankX - shooter.TankX)))));
    else
        angle = AngleValue(std::round(Degrees(std::atan(dy / (shooter.TankX - target.TankX)))) - 90.0);
}

void CeilingAim(uint8_t p, uint8_t t, int8_t& angle, int32_t& power) {
    const PlayerRecord& shooter = PlayerTable[p];
    const PlayerRecord& target = PlayerTable[t];
    const double a = shooter.TankY - target.TankY;
    const double b = std::abs(shooter.TankX - target.TankX);
    const double c = target.TankY - kCeilingRow;
    // 2c + a is the shooter's height above the target mirrored in row 22, so e aims straight at
    // that image and the rebound brings the shot down on the target.
    const double e = std::round(Degrees(std::atan((2.0 * c + a) / b)));
    power = 999;
    angle = AngleValue(TargetToTheRight(p, t) ? 90.0 - e : e - 90.0);
}

void AnimateAim(uint8_t p, int8_t angle, uint16_t power) {
    PlayerRecord& rec = PlayerTable[p];
    const int target = power;
    // A target nearer 999 or 1 than the current power is reached by jumping there first: from 900
    // to 50, 850 > 50, so power becomes 1, then steps 11, 21, 31, 41 by tens and 42 to 50 by ones.
    if (999 - target < std::abs(rec.Power - target)) {
        PlayTone(575);
        rec.Power = 999;
        ShowPowerField(rec.Power);
    }
    if (std::abs(rec.Power - target) > target) {
        PlayTone(575);
        rec.Power = 1;
        ShowPowerField(rec.Power);
    }
    while (rec.Power != target) {
        if (rec.Power + 10 < target) {
            PlayTone(550);
            rec.Power = static_cast<int16_t>(rec.Power + 10);
        } else if (rec.Power - 10 > target) {
            PlayTone(550);
            rec.Power = static_cast<int16_t>(rec.Power - 10);
        } else if (rec.Power < target) {
            PlayTone(500);
            rec.Power = static_cast<int16_t>(rec.Power + 1);
        } else {
            PlayTone(500);
            rec.Power = static_cast<int16_t>(rec.Power - 1);
        }
        ShowPowerField(rec.Power);
        Wait(10);
        Silence();
        Wait(50);
        WaitRetrace();
    }
    while (rec.Angle != angle) {
        if (angle > rec.Angle + 10) {
            PlayTone(650);
            rec.Angle = static_cast<int8_t>(rec.Angle + 10);
        } else if (angle < rec.Angle - 10) {
            PlayTone(650);
            rec.Angle = static_cast<int8_t>(rec.Angle - 10);
        } else if (rec.Angle < angle) {
            PlayTone(600);
            rec.Angle = static_cast<int8_t>(rec.Angle + 1);
        } else {
            PlayTone(600);
            rec.Angle = static_cast<int8_t>(rec.Angle - 1);
        }
        DrawTank(p);
        // DrawTank erases the barrel at DrawnAngle, so DrawnAngle is updated only after the draw;
        // otherwise the previous barrel would stay on screen.
        rec.DrawnAngle = rec.Angle;
        ShowAngleField(rec.Angle);
        Wait(10);
        Silence();
        Wait(50);
    }
}

void ComputerTurn(uint8_t p) {
    PlayerRecord& rec = PlayerTable[p];
    const uint8_t kind = AimMemory[p].EffectiveKind;
    int8_t angle = rec.Angle;
    uint16_t power = static_cast<uint16_t>(rec.Power);
    if (kind == KindBrainless) {
        power = CapPower(p, static_cast<int32_t>(RandomInt(200)) + 100);
        // Kept as it was: docs/quirks.md, "Mr. Brainless never aims at +90".
        angle = static_cast<int8_t>(static_cast<int>(RandomInt(180)) - 90);
    } else if (kind >= KindParabola && kind <= KindRebound) {
        const uint8_t t = ChooseTarget(p);
        int32_t wanted = 0;
        // Rebound uses the ceiling in a rebound round; otherwise a non-parabola shooter at or
        // below its target fires straight, and every other case lobs.
        if (kind == KindRebound && ReboundRound)
            CeilingAim(p, t, angle, wanted);
        else if (kind != KindParabola && rec.TankY >= PlayerTable[t].TankY)
            StraightAim(p, t, angle, wanted);
        else
            LobAim(p, t, angle, wanted);
        power = CapPower(p, wanted);
    }
    // Any other kind (only a damaged record can hold one) fires as it stands.
    AnimateAim(p, angle, power);
    FireShot(p);
    ChargeAmmunition(p);
}
