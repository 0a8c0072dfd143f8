#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "computer/computer.h"
#include "play_support.h"

using namespace play;

namespace {

// Remembers every Tone, Silence, Wait and retrace the game makes.
class SoundHost : public host::HeadlessHost {
public:
    void OnSound(const char* what, uint16_t value) override {
        events.push_back(std::string(what) + (std::strcmp(what, "Silence") == 0 ? "" : " " + std::to_string(value)));
    }
    void DoWaitRetrace() override {
        events.push_back("Retrace");
        HeadlessHost::DoWaitRetrace();
    }
    std::vector<std::string> events;
    std::vector<uint16_t> Tones() const {
        std::vector<uint16_t> t;
        for (const std::string& e : events)
            if (e.rfind("Tone ", 0) == 0) t.push_back(static_cast<uint16_t>(std::stoi(e.substr(5))));
        return t;
    }
};

class Computer : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        NewField(4);
    }

    void Place(int i, int16_t x, int16_t y) {
        PlayerTable[i].TankX = x;
        PlayerTable[i].TankY = y;
    }

    // A fresh first shot of shooter 0 at target t.
    void AimAt(uint8_t t) {
        AimMemory[0].AimTarget = t;
        AimMemory[0].LastImpactX = -1;
    }
};

TEST_F(Computer, LobFirstShot) {
    const struct {
        int16_t shooter, target;
        int8_t angle;
        int32_t power;
    } cases[] = {
        {200, 100, -26, 100},                      // (150 + 50) div 2
        {131, 100, -26, 48},                       // round(46.5) = 47
        {100, 131, 26, 48},   {20, 300, 26, 235},  // (420 + 50) div 2
        {100, 101, 26, 26},                        // round(1.5) = 2
    };
    for (const auto& c : cases) {
        Place(0, c.shooter, 100);
        Place(1, c.target, 120);
        AimAt(1);
        int8_t angle = 0;
        int32_t power = 0;
        LobAim(0, 1, angle, power);
        EXPECT_EQ(angle, c.angle) << c.shooter << " -> " << c.target;
        EXPECT_EQ(power, c.power) << c.shooter << " -> " << c.target;
        EXPECT_EQ(AimMemory[0].LastImpactX, 0);
    }
}

TEST_F(Computer, LobCorrectsByHalfTheMiss) {
    const struct {
        int16_t shooter, target, lastImpact, power;
        int32_t expected;
    } cases[] = {
        {100, 200, 240, 300, 280},                            // too far right: less power
        {100, 200, 161, 300, 319},                            // -39 div 2 = -19: more power
        {300, 200, 150, 300, 275},                            // target to the left, the shot went 50 beyond it
        {300, 200, 251, 300, 325},                            // ... or fell 51 short: 25 more
        {100, 200, 200, 300, 300}, {100, 200, 300, 20, -30},  // a large overshoot at low power goes below zero
    };
    for (const auto& c : cases) {
        Place(0, c.shooter, 100);
        Place(1, c.target, 120);
        PlayerTable[0].Angle = 33;
        PlayerTable[0].Power = c.power;
        AimMemory[0].LastImpactX = c.lastImpact;
        int8_t angle = 0;
        int32_t power = 0;
        LobAim(0, 1, angle, power);
        EXPECT_EQ(angle, 33);
        EXPECT_EQ(power, c.expected) << c.lastImpact;
    }
}

TEST_F(Computer, StraightAndCeilingAngles) {
    const struct {
        int16_t sx, sy, tx, ty;
        int8_t straight;
    } cases[] = {
        // 50 columns right of a target 50 rows higher: 45 degrees up to the left.
        {150, 100, 100, 50, -45},
        {100, 100, 150, 100, 90},   // equal height, target to the right: level
        {150, 100, 100, 100, -90},  // equal height, target to the left
        {100, 120, 200, 100, 79},   // atan(20 / 100) = 11.31 -> 11
    };
    for (const auto& c : cases) {
        Place(0, c.sx, c.sy);
        Place(1, c.tx, c.ty);
        int8_t angle = 0;
        int32_t power = 0;
        StraightAim(0, 1, angle, power);
        EXPECT_EQ(angle, c.straight) << c.sx << "," << c.sy << " -> " << c.tx << "," << c.ty;
        EXPECT_EQ(power, 999);
    }
}

TEST_F(Computer, CeilingAimsAtTheMirrorImage) {
    const struct {
        int16_t sx, sy, tx, ty;
        int8_t angle;
    } cases[] = {
        // a = -20, b = 100, c = 98: atan(176 / 100) = 60.39 -> 60
        {100, 100, 200, 120, 30},
        {200, 100, 100, 120, -30},
        // a = 50, b = 50, c = 28: atan(106 / 50) = 64.75 -> 65
        {150, 100, 100, 50, -25},
    };
    for (const auto& c : cases) {
        Place(0, c.sx, c.sy);
        Place(1, c.tx, c.ty);
        int8_t angle = 0;
        int32_t power = 0;
        CeilingAim(0, 1, angle, power);
        EXPECT_EQ(angle, c.angle) << c.sx << " -> " << c.tx;
        EXPECT_EQ(power, 999);
    }
}

TEST_F(Computer, TurnCapsThePowerAsUnsigned) {
    // Lt. Parabola after a big overshoot at low power: the negative power
    // reads as a huge unsigned one and becomes the maximum.
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindParabola;
    AimMemory[0].EffectiveKind = KindParabola;
    p.Damage = 5;
    Place(0, 100, PlayerTable[0].TankY);
    Place(1, 200, PlayerTable[1].TankY);
    p.Power = 20;
    AimMemory[0].AimTarget = 1;
    AimMemory[0].LastImpactX = 300;
    CurrentPlayer = 0;
    ComputerTurn(0);
    EXPECT_EQ(p.Power, 736);
    EXPECT_EQ(p.Ammo[WeaponDevastorMk1], 99);
}

TEST_F(Computer, CaptStraightShootsAtFullPowerCappedByTheHull) {
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindStraight;
    AimMemory[0].EffectiveKind = KindStraight;
    p.Damage = 10;
    Place(0, 150, 100);
    Place(1, 100, 50);
    PlayerTable[1].Destroyed = 0;
    AimMemory[0].AimTarget = 1;
    CurrentPlayer = 0;
    ComputerTurn(0);
    EXPECT_EQ(p.Angle, -45);
    EXPECT_EQ(p.DrawnAngle, -45);
    EXPECT_EQ(p.Power, 473);
}

TEST_F(Computer, GenReboundWithoutReboundPlaysAsCaptStraight) {
    // Once standing lower (straight), once higher (lob).
    const int16_t shooterY[] = {110, 60};
    for (int16_t sy : shooterY) {
        struct Outcome {
            int8_t angle;
            int16_t power;
            uint32_t seed;
            uint8_t target;
        };
        Outcome got[2];
        const uint8_t kinds[2] = {KindStraight, KindRebound};
        for (int k = 0; k < 2; ++k) {
            RandomSeed = 99;
            NewField(4);
            ReboundRound = 0;
            PlayerRecord& p = PlayerTable[0];
            p.Kind = kinds[k];
            AimMemory[0].EffectiveKind = kinds[k];
            for (int i = 0; i < 4; ++i) Place(i, static_cast<int16_t>(40 + 70 * i), 90);
            Place(0, 40, sy);
            AimMemory[0].AimTarget = 255;
            CurrentPlayer = 0;
            p.Angle = 0;
            p.Power = 150;
            ComputerTurn(0);
            got[k] = {p.Angle, p.Power, RandomSeed, AimMemory[0].AimTarget};
        }
        EXPECT_EQ(got[0].angle, got[1].angle) << sy;
        EXPECT_EQ(got[0].power, got[1].power) << sy;
        EXPECT_EQ(got[0].target, got[1].target) << sy;
        EXPECT_EQ(got[0].seed, got[1].seed) << sy;
    }
}

TEST_F(Computer, GenReboundUsesTheCeilingInAReboundRound) {
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindRebound;
    AimMemory[0].EffectiveKind = KindRebound;
    ReboundRound = 1;
    Place(0, 100, 100);
    Place(1, 200, 120);
    AimMemory[0].AimTarget = 1;
    CurrentPlayer = 0;
    ComputerTurn(0);
    EXPECT_EQ(p.Angle, 30);
    EXPECT_EQ(p.Power, 999);
}

TEST_F(Computer, ADestroyedTargetIsReplaced) {
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindParabola;
    AimMemory[0].EffectiveKind = KindParabola;
    AimMemory[0].AimTarget = 2;
    AimMemory[0].LastImpactX = 123;
    PlayerTable[2].Destroyed = 1;
    p.Angle = 70;
    CurrentPlayer = 0;
    ComputerTurn(0);
    // Player 1 is drawn; a first shot at it, 187 columns to the right:
    // (round(1.5 x 187) + 50) / 2 = 165.
    EXPECT_EQ(AimMemory[0].AimTarget, 1);
    ASSERT_EQ(p.TankX, 15);
    ASSERT_EQ(PlayerTable[1].TankX, 202);
    EXPECT_EQ(p.Angle, 26);
    EXPECT_EQ(p.Power, 165);
}

TEST_F(Computer, TheTargetStaysUntilItIsDestroyed) {
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindParabola;
    AimMemory[0].EffectiveKind = KindParabola;
    AimMemory[0].AimTarget = 255;
    CurrentPlayer = 0;
    ComputerTurn(0);
    const uint8_t first = AimMemory[0].AimTarget;
    if (PlayerTable[first].Destroyed) GTEST_SKIP() << "the first shot destroyed its target";
    const int8_t angle = p.Angle;
    ComputerTurn(0);
    EXPECT_EQ(AimMemory[0].AimTarget, first);
    EXPECT_EQ(p.Angle, angle);  // a correction keeps the angle
}

TEST_F(Computer, DrRandomPlaysItsKindOfTheRound) {
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindRandom;
    // As Mr. Brainless: random power 100..299 and angle -90..89, drawn in that order.
    AimMemory[0].EffectiveKind = KindBrainless;
    RandomSeed = 4242;
    CurrentPlayer = 0;
    ComputerTurn(0);
    EXPECT_EQ(p.Power, 151);
    EXPECT_EQ(p.Angle, 32);
    EXPECT_EQ(AimMemory[0].EffectiveKind, KindBrainless);

    // As Lt. Parabola: a first lob.
    AimMemory[0].EffectiveKind = KindParabola;
    AimMemory[0].AimTarget = 1;
    AimMemory[0].LastImpactX = -1;
    Place(0, 100, PlayerTable[0].TankY);
    Place(1, 200, PlayerTable[1].TankY);
    ComputerTurn(0);
    EXPECT_EQ(p.Angle, 26);
    EXPECT_EQ(AimMemory[0].EffectiveKind, KindParabola);
}

TEST_F(Computer, EachKindChoosesItsMethod) {
    // Shooter at column 100, target at (200, 100).
    // Lob: 26 degrees, (150 + 50) div 2 = 100.
    // Straight from row 120: 90 - round(atan(20 / 100)) = 79; from row 100: level.
    // Ceiling from row 80: a = -20, b = 100, c = 78, round(atan(1.36)) = 54.
    const struct {
        uint8_t kind;
        uint8_t rebound;
        int16_t sy;
        int8_t angle;
        int16_t power;
    } cases[] = {
        {KindParabola, 0, 120, 26, 100},  // lobs even when lower
        {KindParabola, 1, 120, 26, 100}, {KindStraight, 0, 120, 79, 999},
        {KindStraight, 0, 100, 90, 999},  // as high as the target: still straight
        {KindStraight, 0, 80, 26, 100},   // higher: lob
        {KindStraight, 1, 120, 79, 999},  // rebounding borders change nothing for it
        {KindRebound, 0, 120, 79, 999},  {KindRebound, 0, 80, 26, 100},
        {KindRebound, 1, 80, 36, 999},   // the ceiling, whatever the heights
        {KindRebound, 1, 120, 30, 999},  // a = 20, c = 78: round(atan(1.76)) = 60
    };
    for (const auto& c : cases) {
        NewField(4);
        PlayerRecord& p = PlayerTable[0];
        p.Kind = c.kind;
        AimMemory[0].EffectiveKind = c.kind;
        ReboundRound = c.rebound;
        Place(0, 100, c.sy);
        Place(1, 200, 100);
        AimAt(1);
        p.Angle = 0;
        p.DrawnAngle = 0;
        p.Power = 150;
        CurrentPlayer = 0;
        ComputerTurn(0);
        EXPECT_EQ(p.Angle, c.angle) << int(c.kind) << " rebound " << int(c.rebound) << " row " << c.sy;
        EXPECT_EQ(p.Power, c.power) << int(c.kind) << " rebound " << int(c.rebound) << " row " << c.sy;
        EXPECT_EQ(AimMemory[0].AimTarget, 1);
    }
}

TEST_F(Computer, BrainlessPowerIsCappedByTheHull) {
    // Damage 15 leaves round(4 x 999 / 19) = 210.
    // The draws of seeds 1..12: power 100..299 first, then the angle.
    const struct {
        uint32_t seed;
        int drawn, angle;
    } cases[] = {{1, 156, -1}, {2, 213, -4}, {3, 269, -7}, {4, 126, -9},   {5, 182, -12},  {6, 239, -15},
                 {7, 295, -2}, {8, 152, -5}, {9, 208, -8}, {10, 265, -10}, {11, 121, -13}, {12, 178, 0}};
    for (const auto& c : cases) {
        NewField(4);
        PlayerRecord& p = PlayerTable[0];
        p.Kind = KindBrainless;
        AimMemory[0].EffectiveKind = KindBrainless;
        p.Damage = 15;
        RandomSeed = c.seed;
        CurrentPlayer = 0;
        ComputerTurn(0);
        EXPECT_EQ(p.Power, c.drawn > 210 ? 210 : c.drawn) << c.seed;
        EXPECT_EQ(p.Angle, c.angle) << c.seed;
        // Mr. Brainless aims at nobody.
        EXPECT_EQ(AimMemory[0].AimTarget, 255) << c.seed;
    }
}

TEST_F(Computer, ANewTargetIsDrawnUntilItIsAnotherLivingTank) {
    // Shooter 2 of four, tank 0 destroyed: draws of 0 and 2 are passed over.
    // Seeds 1..12 and the target each draws; seeds 1, 4, 5, 8, 9 and 12
    // first draw 0 or 2 and draw again.
    const struct {
        uint32_t seed;
        uint8_t target;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 3}, {6, 3}, {7, 3}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}};
    for (const auto& c : cases) {
        NewField(4);
        PlayerTable[0].Destroyed = 1;
        PlayerTable[0].Damage = 19;
        DestroyedCount = 1;
        PlayerRecord& p = PlayerTable[2];
        p.Kind = KindParabola;
        AimMemory[2].EffectiveKind = KindParabola;
        AimMemory[2].AimTarget = 0;  // the destroyed tank
        AimMemory[2].LastImpactX = 140;
        RandomSeed = c.seed;
        CurrentPlayer = 2;
        ComputerTurn(2);
        EXPECT_EQ(AimMemory[2].AimTarget, c.target) << c.seed;
        // A first shot at it: the memory of the old target is gone.
        EXPECT_EQ(p.Angle, p.TankX < PlayerTable[c.target].TankX ? 26 : -26) << c.seed;
    }
}

TEST_F(Computer, LaserShotChargesItsPower) {
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindStraight;
    AimMemory[0].EffectiveKind = KindStraight;
    p.Weapon = WeaponLaser;
    p.Ammo[WeaponLaser] = 2000;
    Place(0, 150, 100);
    Place(1, 100, 100);
    AimMemory[0].AimTarget = 1;
    CurrentPlayer = 0;
    ComputerTurn(0);
    EXPECT_EQ(p.Power, 999);
    EXPECT_EQ(p.Ammo[WeaponLaser], 2000 - 999);
}

class Animate : public Computer {
protected:
    void SetUp() override {
        Computer::SetUp();
        auto h = std::make_unique<SoundHost>();
        sound_ = h.get();
        // The same screen and palette on the recording host.
        std::memcpy(h->vram, Host().vram, sizeof h->vram);
        host_ = std::move(h);
        host::Install(host_.get());
        // The round loop shows the turn before the computer aims.
        ShowTurnDisplay(0, false);
    }
    SoundHost* sound_ = nullptr;
};

TEST_F(Animate, TonesOfThePowerJumpsAndSteps) {
    const struct {
        int16_t from, to;
        std::vector<uint16_t> tones;
    } cases[] = {
        // Nearer to 999 than to 100: from 999 down.
        {100, 950, {575, 550, 550, 550, 550, 500, 500, 500, 500, 500, 500, 500, 500, 500}},
        // Nearer to 0: from 1 up.
        {500, 5, {575, 500, 500, 500, 500}},
        {500, 480, {550, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500}},
        {300, 300, {}},
    };
    GameOptions.Sound = 1;
    for (const auto& c : cases) {
        PlayerRecord& p = PlayerTable[0];
        p.Power = c.from;
        p.Angle = 0;
        p.DrawnAngle = 0;
        sound_->events.clear();
        const int64_t t0 = sound_->virtualUs;
        AnimateAim(0, 0, static_cast<uint16_t>(c.to));
        EXPECT_EQ(p.Power, c.to);
        EXPECT_EQ(sound_->Tones(), c.tones) << c.from << " -> " << c.to;
        if (c.tones.empty()) {
            EXPECT_EQ(sound_->virtualUs, t0);
        } else {
            EXPECT_TRUE(TextAt(Vram(), 121, 186, NumberToText(c.to, 3), SmallFont, 2, 81, 8));
        }
    }
}

TEST_F(Animate, StepsToneWaitAndSilenceInOrder) {
    // From power 100 to 985: the jump to 999, one step of 10 and four of 1,
    // each followed by a retrace; then the angle from 0 to 12: one step of
    // 10 and two of 1, each redrawing the tank (which waits for a retrace)
    // but with no retrace of its own.
    const std::vector<std::string> power10 = {"Tone 550", "Wait 10", "Silence", "Wait 50", "Retrace"};
    const std::vector<std::string> power1 = {"Tone 500", "Wait 10", "Silence", "Wait 50", "Retrace"};
    const std::vector<std::string> angle10 = {"Tone 650", "Retrace", "Wait 10", "Silence", "Wait 50"};
    const std::vector<std::string> angle1 = {"Tone 600", "Retrace", "Wait 10", "Silence", "Wait 50"};
    std::vector<std::string> expected = {"Tone 575"};
    for (const auto* step : {&power10, &power1, &power1, &power1, &power1, &angle10, &angle1, &angle1})
        expected.insert(expected.end(), step->begin(), step->end());
    for (uint8_t sound : {uint8_t{1}, uint8_t{0}}) {
        GameOptions.Sound = sound;
        PlayerRecord& p = PlayerTable[0];
        p.Power = 100;
        p.Angle = 0;
        p.DrawnAngle = 0;
        sound_->events.clear();
        AnimateAim(0, 12, 985);
        std::vector<std::string> want;
        for (const std::string& e : expected)
            if (sound || e.rfind("Tone ", 0) != 0) want.push_back(e);
        EXPECT_EQ(sound_->events, want) << "sound " << int(sound);
        EXPECT_EQ(p.Power, 985);
        EXPECT_EQ(p.Angle, 12);
        EXPECT_EQ(p.DrawnAngle, 12);
        EXPECT_TRUE(TextAt(Vram(), 34, 186, NumberToText(12, 3), SmallFont, 2, 81, 8));
    }
}

TEST_F(Animate, AngleSweepTakesTwentySevenSteps) {
    PlayerRecord& p = PlayerTable[0];
    p.Angle = -90;
    p.DrawnAngle = -90;
    p.Power = 300;
    for (uint8_t sound : {uint8_t{1}, uint8_t{0}}) {
        GameOptions.Sound = sound;
        p.Angle = -90;
        p.DrawnAngle = -90;
        sound_->events.clear();
        const int64_t t0 = sound_->virtualUs;
        AnimateAim(0, 90, 300);
        EXPECT_EQ(p.Angle, 90);
        EXPECT_EQ(p.DrawnAngle, 90);
        // Each angle step waits 10 + 50 ms and draws the tank after a retrace.
        const int64_t took = sound_->virtualUs - t0;
        EXPECT_GE(took, 27 * 60000);
        EXPECT_LT(took, 27 * (60000 + 15000));
        std::vector<uint16_t> expected(17, 650);
        expected.insert(expected.end(), 10, 600);
        EXPECT_EQ(sound_->Tones(), sound ? expected : std::vector<uint16_t>{});
        int silences = 0;
        for (const std::string& e : sound_->events) silences += e == "Silence";
        EXPECT_EQ(silences, 27);
    }
}

TEST_F(Animate, SoundOffTakesAsLong) {
    int64_t took[2];
    for (uint8_t sound : {uint8_t{1}, uint8_t{0}}) {
        GameOptions.Sound = sound;
        PlayerRecord& p = PlayerTable[0];
        p.Power = 640;
        p.Angle = 12;
        p.DrawnAngle = 12;
        // Start each run on the same retrace phase.
        sound_->virtualUs = 0;
        sound_->retraces = 0;
        AnimateAim(0, -57, 77);
        took[sound] = sound_->virtualUs;
    }
    EXPECT_EQ(took[0], took[1]);
    EXPECT_GT(took[0], 0);
}

}  // namespace
