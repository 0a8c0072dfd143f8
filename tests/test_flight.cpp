#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ballistics_fixture.h"

namespace {

class Flight : public BallisticsTest {
protected:
    void SetUp() override {
        BallisticsTest::SetUp();
        PlayerTable[0].Weapon = WeaponDevastorMk1;
        PlayerTable[0].Power = 400;
        PlaceTank(0, 40, 100);
        PlaceTank(1, 280, 140);
        CurrentPlayer = 0;
    }
    // The white dots on the screen at every drawn step.
    void WatchDots() {
        W().onRetrace = [this] { dots_.push_back(PixelsOf(15, 7, 23, 312, 165)); };
    }
    std::vector<std::set<Pixel>> dots_;
};

TEST_F(Flight, StraightUpWithoutGravityEndsAboveTheScreen) {
    PlayerTable[0].Angle = 0;
    PlayerTable[0].Power = 200;
    FlightEnd end = FlyProjectile(0);
    EXPECT_EQ(end.x, 44);
    EXPECT_EQ(end.y, -1);
    EXPECT_EQ(AimMemory[0].LastImpactX, 44);
    EXPECT_TRUE(PixelsOf(15, 7, 23, 312, 165).empty()) << "the last dot is taken away";
}

TEST_F(Flight, GravityFromAFileOutsideItsRangeFliesAsTheNearestLimit) {
    // A negative gravity would lift every shot for minutes on end.
    PlayerTable[0].Angle = 30;
    Wind = 4;
    const int16_t cases[][2] = {{-5, 0}, {-32768, 0}, {150, 99}, {32767, 99}};
    for (const auto& c : cases) {
        GameOptions.Gravity = c[1];
        const FlightEnd want = FlyProjectile(0);
        GameOptions.Gravity = c[0];
        const uint64_t before = W().retraces;
        const FlightEnd got = FlyProjectile(0);
        EXPECT_EQ(got.x, want.x) << c[0];
        EXPECT_EQ(got.y, want.y) << c[0];
        EXPECT_LT(W().retraces - before, 70u * 60u) << c[0];
    }
}

TEST_F(Flight, LevelShotsEndPastTheSides) {
    struct Case {
        int8_t angle, wind;
        int16_t minX, maxX;
    };
    const Case cases[] = {
        {90, 0, 421, 421},  // one pixel per step from column 52
        {-90, 0, -101, -101},
        {90, -5, -102, -101},  // turned back by the wind
        {-90, 20, 421, 422},   // blown back over the whole field
    };
    ClearScreen();  // nothing in the way, the shooter's tank included
    for (const Case& c : cases) {
        PlayerTable[0].Angle = c.angle;
        Wind = c.wind;
        FlightEnd end = FlyProjectile(0);
        EXPECT_GE(end.x, c.minX) << int{c.angle} << " " << int{c.wind};
        EXPECT_LE(end.x, c.maxX) << int{c.angle} << " " << int{c.wind};
        EXPECT_EQ(end.y, 100);
    }
}

TEST_F(Flight, FirstDrawnStepsFollowSpeed) {
    // One pixel per step to the right from column 52: a dot's column tells
    // its step number.
    PlayerTable[0].Angle = 90;
    struct Case {
        uint8_t speed;
        int firstColumn, secondColumn;
    };
    const Case cases[] = {{0, 53, 55}, {49, 53, 104}, {50, 54, 106}, {60, 64, 126}};
    for (const Case& c : cases) {
        GameOptions.Speed = c.speed;
        dots_.clear();
        WatchDots();
        FlyProjectile(0);
        ASSERT_GE(dots_.size(), 3u);
        EXPECT_TRUE(dots_[0].empty());
        EXPECT_EQ(dots_[1], (std::set<Pixel>{{c.firstColumn, 100}})) << int{c.speed};
        EXPECT_EQ(dots_[2], (std::set<Pixel>{{c.secondColumn, 100}})) << int{c.speed};
    }
}

TEST_F(Flight, BuriedMuzzleEndsAtTheFirstDrawnStep) {
    Earth(7, 312, 23);
    PlaceTank(0, 40, 100);
    PlayerTable[0].Angle = 90;
    const auto before = Snapshot();
    for (auto [speed, column] : {std::pair<uint8_t, int16_t>{0, 53}, {60, 64}}) {
        GameOptions.Speed = speed;
        FlightEnd end = FlyProjectile(0);
        EXPECT_EQ(end.x, column) << int{speed};
        EXPECT_EQ(end.y, 100);
        EXPECT_EQ(Snapshot(), before) << "no dot left in the earth";
    }
}

TEST_F(Flight, RoundFlightEndsWhereTheDotHitsSomethingSolid) {
    Earth(200, 312, 23);
    PlayerTable[0].Angle = 90;
    GameOptions.Speed = 0;
    FlightEnd end = FlyProjectile(0);
    // Every second step is drawn: the first test inside the wall is column 201.
    EXPECT_EQ(end.x, 201);
    EXPECT_EQ(end.y, 100);
    EXPECT_EQ(AimMemory[0].LastImpactX, 201);
    EXPECT_GT(end.vx, 0.0);
}

TEST_F(Flight, ReboundFromTheSidesAndTheTop) {
    ReboundRound = 1;
    struct Case {
        int8_t angle;
        int16_t minX, maxX, minY, maxY;
        int sign;
    };
    // Each shot comes back onto the shooter's own tank: its turret at columns
    // 43..45 of row 100, or its upright barrel, whose tip is at (44, 95).
    const Case cases[] = {{90, 43, 45, 100, 100, -1}, {-90, 43, 45, 100, 100, 1}, {0, 44, 44, 95, 96, 0}};
    for (const Case& c : cases) {
        PlayerTable[0].Angle = c.angle;
        dots_.clear();
        WatchDots();
        FlightEnd end = FlyProjectile(0);
        EXPECT_GE(end.x, c.minX) << int{c.angle};
        EXPECT_LE(end.x, c.maxX) << int{c.angle};
        EXPECT_GE(end.y, c.minY) << int{c.angle};
        EXPECT_LE(end.y, c.maxY) << int{c.angle};
        if (c.sign != 0) {
            EXPECT_EQ(end.vx > 0 ? 1 : -1, c.sign);
        }
        int minX = 999, maxX = -1, minY = 999;
        for (const auto& d : dots_)
            for (const Pixel& p : d) {
                minX = std::min(minX, p.first);
                maxX = std::max(maxX, p.first);
                minY = std::min(minY, p.second);
            }
        EXPECT_TRUE(c.angle != 90 || maxX >= 311) << maxX;
        EXPECT_TRUE(c.angle != -90 || minX <= 8) << minX;
        EXPECT_TRUE(c.angle != 0 || minY <= 24) << minY;
    }
}

TEST_F(Flight, ReboundFromTheBottom) {
    // The shot lands at about column 142 and can reach the block only on its
    // way up again.
    ReboundRound = 1;
    GameOptions.Gravity = 10;
    PlayerTable[0].Angle = 10;
    PlayerTable[0].Power = 200;
    Earth(150, 170, 100, 110);
    FlightEnd end = FlyProjectile(0);
    // It ends on the block's bottom row, moving left again.
    EXPECT_EQ(end.x, 162);
    EXPECT_EQ(end.y, 110);
    EXPECT_LT(end.vx, 0.0);
}

TEST_F(Flight, WithoutReboundTheShotEndsBelowTheField) {
    GameOptions.Gravity = 10;
    PlayerTable[0].Angle = 10;
    PlayerTable[0].Power = 200;
    Earth(150, 170, 100, 110);
    FlightEnd end = FlyProjectile(0);
    EXPECT_GE(end.y, 165);
    EXPECT_LT(end.x, 150);
    EXPECT_GT(end.x, 130);
}

TEST_F(Flight, FarShotsNeverComeBackOntoTheField) {
    // At the lowest gravity a full-power shot travels some 262,000 columns;
    // on the way down it passes column 65536 * 4 + 7 and above, whose low 16
    // bits lie on the field, and then lands far beyond it.
    struct Case {
        int8_t angle, wind;
        int16_t landsAt;
    };
    const Case cases[] = {{30, 8, INT16_MAX}, {50, 14, INT16_MAX}, {-30, -8, INT16_MIN}};
    for (const Case& c : cases) {
        ClearScreen();
        Earth(7, 312, 104);
        PlayerTable[0].Angle = c.angle;
        PlaceTank(0, 40, 100);
        PlaceTank(1, 280, 100);
        GameOptions.Gravity = 1;
        PlayerTable[0].Power = 999;
        Wind = c.wind;
        const auto before = Snapshot();
        FlightEnd end = FlyProjectile(0);
        EXPECT_EQ(end.x, c.landsAt) << int{c.angle};
        EXPECT_GE(end.y, 165) << int{c.angle} << " stopped in the earth";
        EXPECT_EQ(AimMemory[0].LastImpactX, c.landsAt) << int{c.angle};
        Impact(end.x, end.y, WeaponDevastorMk3, end.vx);
        EXPECT_EQ(Changed(before, Snapshot()), std::set<Pixel>{}) << "the explosion lies off the field";
    }
}

TEST_F(Flight, EndlessFlightIsCutShortAsIfItLeftTheField) {
    struct Case {
        uint8_t rebound;
        int8_t angle;
        int16_t power;
    };
    // Bouncing about an empty field, and standing still in the air.
    const Case cases[] = {{1, 45, 400}, {0, 45, 0}};
    GameOptions.Speed = 255;
    for (const Case& c : cases) {
        ClearScreen();
        ReboundRound = c.rebound;
        PlayerTable[0].Angle = c.angle;
        PlayerTable[0].Power = c.power;
        int drawn = 0;
        W().onRetrace = [&drawn] { ++drawn; };
        FlightEnd end = FlyProjectile(0);
        W().onRetrace = nullptr;
        // The first drawn step is step 207, then one in 257 up to the limit.
        EXPECT_EQ(drawn, static_cast<int>((kFlightStepLimit - 207) / 257 + 1));
        EXPECT_EQ(end.y, kLostShotRow);
        EXPECT_EQ(AimMemory[0].LastImpactX, end.x);
        EXPECT_TRUE(PixelsOf(15, 7, 23, 312, 165).empty());
        Impact(end.x, end.y, WeaponCreatorC2, end.vx);
        EXPECT_TRUE(PixelsOf(26).empty()) << "the Creator acts off the field";
    }
}

TEST_F(Flight, SoundOffTakesTheSameTimeAndDrawsNoToneNumbers) {
    // A wall to shoot into, a tank on it, for every weapon.
    PlayerTable[0].Angle = 90;
    PlayerTable[0].Power = 400;
    Earth(7, 312, 104);
    Earth(200, 312, 80);
    PlaceTank(0, 40, 100);
    PlaceTank(1, 280, 76);
    for (int k = 0; k < 10; ++k) PlayerTable[0].Ammo[k] = 1000;
    const auto field = Snapshot();
    struct Case {
        int8_t weapon;
        int drawsOff, drawsOn;
    };
    const Case cases[] = {
        {WeaponDevastorMk1, 1, 1 + 20 * 11},
        {WeaponDevastorMk2, 1, 1 + 40 * 11},
        {WeaponDevastorMk3, 1, 1 + 72 * 11},
        {WeaponLaser, 1, 1},
        {WeaponExterminator, 1, 1 + 72 * 10 + 72 * 270},
        {WeaponDigger40RD, 2 * 5001 + 1, 3 * 5001 + 1},
        {WeaponDigger80FD, 2 * 10001 + 1, 3 * 10001 + 1},
        {WeaponCreatorC2, 1, 1 + 21 * 10},
    };
    for (const Case& c : cases) {
        int64_t took[2];
        int draws[2];
        std::vector<uint16_t> tones[2];
        for (int sound = 0; sound < 2; ++sound) {
            Restore(field);
            PlaceTank(0, 40, 100);
            PlaceTank(1, 280, 76);
            PlayerTable[0].Weapon = c.weapon;
            GameOptions.Sound = static_cast<uint8_t>(sound);
            W().onSound = [&tones, sound](const char* what, uint16_t v) {
                if (std::string(what) == "Tone") tones[sound].push_back(v);
            };
            RandomSeed = 777;
            // The same retrace phase for both runs.
            W().virtualUs = 0;
            W().retraces = 0;
            const int64_t t0 = W().virtualUs;
            FireShot(0);
            took[sound] = W().virtualUs - t0;
            draws[sound] = DrawsBetween(777, RandomSeed);
            W().onSound = nullptr;
        }
        EXPECT_EQ(took[0], took[1]) << int{c.weapon};
        EXPECT_EQ(draws[0], c.drawsOff) << int{c.weapon};
        EXPECT_EQ(draws[1], c.drawsOn) << int{c.weapon};
        EXPECT_TRUE(tones[0].empty()) << int{c.weapon};
        EXPECT_FALSE(tones[1].empty()) << int{c.weapon};
        EXPECT_EQ(PlayerTable[0].Damage, 0);
        EXPECT_EQ(PlayerTable[1].Damage, 0);
    }
}

TEST_F(Flight, NegativeToneValuesReachTheSpeakerUnsigned) {
    GameOptions.Sound = 1;
    std::vector<uint16_t> tones;
    W().onSound = [&tones](const char* what, uint16_t v) {
        if (std::string(what) == "Tone") tones.push_back(v);
    };
    TripleClearRing(160, 100, 35, 28);  // random 0..499 minus 350
    ASSERT_EQ(tones.size(), 270u);
    int wrapped = 0;
    for (uint16_t v : tones) {
        EXPECT_TRUE(v <= 149 || v >= 65536 - 350) << v;
        wrapped += v >= 65536 - 350;
    }
    EXPECT_GT(wrapped, 0);
}

class Laser : public Flight {
protected:
    void SetUp() override {
        Flight::SetUp();
        // Shooter at (40, 100) firing level to the right along row 100; the
        // target's body row 1 lies in that row from column 71.
        ClearScreen();
        Earth(7, 312, 104);
        Earth(60, 100, 103);
        PlayerTable[0].Angle = 90;
        PlaceTank(0, 40, 100);
        PlaceTank(1, 70, 99);
        PlayerTable[0].Weapon = WeaponLaser;
        GameOptions.Sound = 1;
    }
};

TEST_F(Laser, EachHitCostsSixSteps) {
    // The first tank pixel is met on step 20.
    struct Case {
        int16_t power;
        int hits;
    };
    const Case cases[] = {{18, 0}, {19, 1}, {24, 1}, {25, 2}, {79, 11}};
    for (const Case& c : cases) {
        PlaceTank(1, 70, 99);
        PlayerTable[1].Shield = 100;
        PlayerTable[1].Damage = 0;
        PlayerTable[0].Credits = 0;
        PlayerTable[0].Earnings = 0;
        PlayerTable[0].Power = c.power;
        RandomSeed = 99;
        FireShot(0);
        EXPECT_EQ(100 - PlayerTable[1].Shield, c.hits) << c.power;
        EXPECT_EQ(PlayerTable[1].Damage, 0);
        EXPECT_EQ(PlayerTable[0].Credits, 100 * c.hits);
        EXPECT_EQ(PlayerTable[0].Earnings, 100 * c.hits);
        // Eleven hit tones each, and the crumble roll.
        EXPECT_EQ(DrawsBetween(99, RandomSeed), 11 * c.hits + 1) << c.power;
        EXPECT_TRUE(PixelsOf(15, 7, 23, 312, 165).empty());
    }
}

TEST_F(Laser, StopsHurtingAtDamage19AndBurnsOn) {
    Earth(150, 312, 23);
    PlaceTank(1, 70, 99);
    PlayerTable[0].Power = 400;
    std::vector<uint8_t> colours;
    W().onSound = [this, &colours](const char* what, uint16_t v) {
        if (std::string(what) == "Wait" && v == 100 && colours.empty())
            colours.assign(W().colourTable + 17 * 3, W().colourTable + 18 * 3);
    };
    FireShot(0);
    // 19 paying hits, then the destruction.
    EXPECT_EQ(PlayerTable[0].Credits, 19 * 100 + 1500);
    EXPECT_EQ(PlayerTable[1].Destroyed, 1);
    EXPECT_EQ(DestroyedCount, 1);
    // After the burning pass the target's colour is one hit behind: damage 18.
    ASSERT_EQ(colours.size(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(colours[static_cast<size_t>(c)], std::lround(GamePalette.rgb[28 * 3 + c] / 19.0)) << c;
    // The beam went on through the wall to the edge of the field.
    for (int x = 150; x <= 312; ++x) {
        EXPECT_EQ(GetPixel(static_cast<int16_t>(x), 100), SkyColour(100)) << x;
        EXPECT_EQ(GetPixel(static_cast<int16_t>(x), 99), 26) << x;
        EXPECT_EQ(GetPixel(static_cast<int16_t>(x), 101), 26) << x;
    }
}

TEST_F(Laser, ClearingPassLeavesAOnePixelChannel) {
    ClearScreen();
    Earth(7, 312, 104);
    Earth(150, 312, 23);
    PlaceTank(0, 40, 100);
    PlayerTable[1].Destroyed = 1;
    PlayerTable[0].Power = 200;
    const auto before = Snapshot();
    FireShot(0);
    // 201 positions whitened from column 52; the clearing walks one more.
    std::set<Pixel> expected;
    for (int x = 150; x <= 253; ++x) expected.insert({x, 100});
    std::set<Pixel> changed = Changed(before, Snapshot());
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(AimMemory[0].LastImpactX, -1) << "a Laser shot records no impact";
}

TEST_F(Laser, ReboundsAndHitsTheShooterWithoutPay) {
    ReboundRound = 1;
    PlayerTable[0].Angle = 0;
    PlayerTable[0].Power = 200;
    PlayerTable[0].Shield = 100;
    int topRow = 999;
    W().onSound = [this, &topRow](const char* what, uint16_t v) {
        if (std::string(what) == "Wait" && v == 100)
            for (const Pixel& p : PixelsOf(15, 7, 23, 312, 165)) topRow = std::min(topRow, p.second);
    };
    FireShot(0);
    EXPECT_EQ(topRow, 23);
    EXPECT_LT(PlayerTable[0].Shield, 100);
    EXPECT_EQ(PlayerTable[0].Damage, 0);
    EXPECT_EQ(PlayerTable[0].Credits, 0);
    EXPECT_TRUE(PixelsOf(15, 7, 23, 312, 165).empty());
}

TEST_F(Laser, ReboundsFromAllFourBordersAndClearsItsPath) {
    ClearScreen();
    ReboundRound = 1;
    PlayerTable[0].Angle = 45;
    PlayerTable[0].Power = 999;
    for (int i = 0; i < 10; ++i) PlayerTable[i].Destroyed = 1;  // nothing to burn or redraw
    std::set<Pixel> white;
    W().onSound = [this, &white](const char* what, uint16_t v) {
        if (std::string(what) == "Wait" && v == 100) white = PixelsOf(15, 7, 23, 312, 165);
    };
    const auto before = Snapshot();
    FireShot(0);
    int minX = 999, maxX = -1, minY = 999, maxY = -1;
    for (const Pixel& p : white) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    EXPECT_GE(maxX, 311);
    EXPECT_LE(minX, 8);
    EXPECT_LE(minY, 24);
    EXPECT_GE(maxY, 164);
    EXPECT_EQ(Snapshot(), before);
}

}  // namespace
