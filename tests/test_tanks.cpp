/*
 * Checks tank placement (PlaceTanks), tank and barrel drawing (DrawTank, BarrelEnd) and the
 * new-game reset of player slots (ResetPlayersForGame). Placement spreads the tanks over fixed
 * columns from 295 down to 15. The tanks in the right half of the columns lean -50 and those in
 * the left half lean 50. Each tank drops onto the earth under its columns 4..6. All randomness
 * comes from the shared RandomSeed, and one test models that generator to predict positions,
 * random kinds and the final seed. Fixture helpers paint flat fields and collect the pixels of a
 * colour. They also find the pixels a barrel covers by drawing it on a cleared screen and
 * restoring the screen afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "field_support.h"
#include "game/round.h"

namespace {

class Tanks : public FieldTest {
protected:
    // Paints the battlefield and then fills every field column from the given surface row downward
    // with earth, so every tank lands 4 rows above it (surface 120 gives TankY 116).
    void FlatField(int surface) {
        PaintEmptyField();
        for (int x = kFieldLeft; x <= kFieldRight; ++x) PaintColumn(x, surface);
    }

    // Scans the 64000 visible bytes (320 by 200) and returns each matching pixel as (x, y),
    // ignoring the bytes past row 199.
    std::set<std::pair<int, int>> Pixels(uint8_t colour) {
        std::set<std::pair<int, int>> out;
        for (int i = 0; i < 64000; ++i)
            if (Vram()[i] == colour) out.insert({i % 320, i / 320});
        return out;
    }

    // The pixels a barrel of player p's tank covers at the given angle.
    std::set<std::pair<int, int>> BarrelPixels(uint8_t p, int8_t angle) {
        // The screen is saved because the next line clears all 65536 bytes; colour 99 is then the
        // only ink, so Pixels(99) returns exactly the barrel's line from (TankX+4, TankY) to its
        // end.
        std::vector<uint8_t> saved = Screen();
        std::fill(Vram(), Vram() + 65536, 0);
        const PlayerRecord& t = PlayerTable[p];
        BarrelOffset e = BarrelEnd(angle);
        DrawLine(static_cast<int16_t>(t.TankX + 4), t.TankY, static_cast<int16_t>(t.TankX + 4 + e.dx),
                 static_cast<int16_t>(t.TankY + e.dy), 99);
        std::set<std::pair<int, int>> out = Pixels(99);
        std::copy(saved.begin(), saved.end(), Vram());
        return out;
    }
};

}  // namespace

TEST_F(Tanks, BarrelEnds) {
    struct Case {
        int8_t angle;
        int16_t dx, dy;
    };
    // Angle 0 points straight up 5 rows and ±90 points 5 columns sideways. The sign picks left or
    // right: 50 ends at (4, -3) and -10 ends at (-1, -5).
    const Case cases[] = {{0, 0, -5}, {50, 4, -3}, {-50, -4, -3}, {90, 5, 0}, {-90, -5, 0}, {40, 3, -4}, {-10, -1, -5}};
    for (const Case& c : cases) {
        BarrelOffset e = BarrelEnd(c.angle);
        EXPECT_EQ(e.dx, c.dx) << int(c.angle);
        EXPECT_EQ(e.dy, c.dy) << int(c.angle);
    }
}

TEST_F(Tanks, ColumnsAndLeanForTwoThreeAndTenPlayers) {
    struct Case {
        uint8_t players;
        // The columns for n players start at 295 and step left by 280 / (n - 1) truncated, with
        // the last at 15: 10 players step 31. The first n / 2 columns from the right lean -50 and
        // the rest lean 50, so 3 players give 295 at -50 and 155 and 15 at 50.
        std::map<int, int8_t> leanAt;  // TankX -> Angle
    };
    const Case cases[] = {
        {2, {{295, -50}, {15, 50}}},
        {3, {{295, -50}, {155, 50}, {15, 50}}},
        {10,
         {{295, -50},
          {264, -50},
          {233, -50},
          {202, -50},
          {171, -50},
          {140, 50},
          {109, 50},
          {78, 50},
          {47, 50},
          {15, 50}}},
    };
    for (const Case& c : cases)
        for (uint32_t seed : {5u, 6u, 0xFEEDu}) {
            GameOptions.PlayerCount = c.players;
            FlatField(120);
            RandomSeed = seed;
            PlaceTanks();
            std::map<int, int8_t> got;
            for (int p = 0; p < c.players; ++p) got[PlayerTable[p].TankX] = PlayerTable[p].Angle;
            EXPECT_EQ(got, c.leanAt) << int(c.players) << " players";
        }
}

TEST_F(Tanks, PositionsAreDrawnFirstThenDrRandomsPlayPerPlayer) {
    // Four players: columns 295, 202, 109, 15 (280 / 3 truncates).
    const int16_t columns[4] = {295, 202, 109, 15};
    GameOptions.PlayerCount = 4;
    const uint8_t kinds[4] = {KindRandom, KindHuman, KindRandom, KindParabola};
    for (int p = 0; p < 4; ++p) PlayerTable[p].Kind = kinds[p];
    for (uint32_t seed : {1u, 77u, 0xCAFEBABEu, 0xFFFFFFFFu}) {
        uint32_t model = seed;
        // Models the generator: each draw advances the state by state * 134775813 + 1 and returns
        // its high 16 bits modulo n.
        auto draw = [&model](uint16_t n) {
            model = model * 134775813u + 1u;
            return static_cast<int>((model >> 16) % n);
        };
        int position[4];
        // Each player draws a column index until it finds one no earlier player holds, so repeated
        // draws also advance the model.
        for (int i = 0; i < 4; ++i) {
            bool taken;
            do {
                position[i] = draw(4);
                taken = false;
                for (int j = 0; j < i; ++j) taken = taken || position[j] == position[i];
            } while (taken);
        }
        int effective[4];
        // After all positions are drawn, only Random players draw again, once each, and their
        // drawn value plus 1 gives 1..4; other players keep their own kind.
        for (int p = 0; p < 4; ++p) effective[p] = kinds[p] == KindRandom ? draw(4) + 1 : kinds[p];

        FlatField(120);
        RandomSeed = seed;
        const uint64_t retraces = Host().retraces;
        PlaceTanks();
        // PlaceTanks waits one retrace for each tank it draws: 4 here.
        EXPECT_EQ(Host().retraces, retraces + 4) << "one retrace per tank drawn";
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(PlayerTable[p].TankX, columns[position[p]]) << "seed " << seed << " player " << p;
            // Position indexes 0 and 1 are the right-hand columns (295, 202) and lean -50, as 4 /
            // 2 = 2.
            EXPECT_EQ(PlayerTable[p].Angle, position[p] < 2 ? -50 : 50) << "seed " << seed << " player " << p;
            EXPECT_EQ(AimMemory[p].EffectiveKind, effective[p]) << "seed " << seed << " player " << p;
            EXPECT_EQ(PlayerTable[p].TankY, 116);
        }
        // The seed after PlaceTanks must equal the model's, so placement makes no draws beyond
        // positions and random kinds.
        EXPECT_EQ(RandomSeed, model) << "seed " << seed;
    }
}

TEST_F(Tanks, EveryOrderOfTwoPlayersOccurs) {
    GameOptions.PlayerCount = 2;
    std::set<int> leftPlayers;
    for (uint32_t seed = 0; seed < 20; ++seed) {
        FlatField(120);
        // Multiplying by 2654435761 spreads the 20 small seeds over the 32-bit range; both 0 and 1
        // must show up as the player in column 15.
        RandomSeed = seed * 2654435761u;
        PlaceTanks();
        leftPlayers.insert(PlayerTable[0].TankX == 15 ? 0 : 1);
    }
    EXPECT_EQ(leftPlayers.size(), 2u);
}

TEST_F(Tanks, PerRoundValuesAreRenewed) {
    GameOptions.PlayerCount = 4;
    const uint8_t kinds[4] = {KindHuman, KindRandom, KindStraight, KindRandom};
    for (int p = 0; p < kMaxPlayers; ++p) {
        // Slots 4 and up get values that placement must not touch, so the checks at the end can
        // tell renewed from kept.
        PlayerTable[p].Kind = p < 4 ? kinds[p] : static_cast<uint8_t>(KindRebound);
        PlayerTable[p].Angle = 17;
        PlayerTable[p].DrawnAngle = -3;
        PlayerTable[p].Power = 777;
        PlayerTable[p].Weapon = WeaponLaser;
        AimMemory[p].EffectiveKind = 99;
    }
    std::set<int> randomPlays;
    for (uint32_t seed = 0; seed < 30; ++seed) {
        FlatField(100);
        RandomSeed = seed * 40503u + 7u;
        PlaceTanks();
        for (int p = 0; p < 4; ++p) {
            const PlayerRecord& t = PlayerTable[p];
            // Placement renews the per-round values: DrawnAngle equals the new lean, Power becomes
            // 150 and the weapon is Devastor Mk1.
            EXPECT_EQ(t.DrawnAngle, t.Angle);
            EXPECT_EQ(t.Power, 150);
            EXPECT_EQ(t.Weapon, WeaponDevastorMk1);
            if (t.Kind == KindRandom) {
                EXPECT_GE(AimMemory[p].EffectiveKind, 1);
                EXPECT_LE(AimMemory[p].EffectiveKind, 4);
                randomPlays.insert(AimMemory[p].EffectiveKind);
            } else {
                EXPECT_EQ(AimMemory[p].EffectiveKind, t.Kind);
            }
        }
    }
    // Over 30 seeds the Random players must produce all four kinds 1..4.
    EXPECT_EQ(randomPlays.size(), 4u) << "Dr. Random plays each of the four";
    // Slots that do not take part keep what they had.
    EXPECT_EQ(PlayerTable[4].Power, 777);
    EXPECT_EQ(PlayerTable[4].Angle, 17);
    EXPECT_EQ(AimMemory[4].EffectiveKind, 99);
}

TEST_F(Tanks, DropEndsOnTheLowestOfTheThreeColumnsUnderTheTank) {
    GameOptions.PlayerCount = 2;
    struct Case {
        // The tank at 295 rests on columns 299..301 (TankX+4..+6). It stops 4 rows above the
        // lowest surface, the largest row, of the three: 90, 90, 130 gives 126.
        int under4, under5, under6;  // surfaces under columns 4..6 of the tank at 295
        int tankY;
    };
    const Case cases[] = {
        {120, 120, 120, 116},
        {90, 90, 130, 126},  // rests on the lowest; its body covers the higher earth
        {130, 60, 60, 126},
        {32, 32, 32, 28},  // the first position tried
    };
    for (const Case& c : cases) {
        FlatField(150);
        PaintColumn(299, c.under4);
        PaintColumn(300, c.under5);
        PaintColumn(301, c.under6);
        RandomSeed = 1;
        PlaceTanks();
        // Either player may get column 295, so the test picks whoever did; the other tank rests on
        // the flat 150 and lands at 146.
        int p = PlayerTable[0].TankX == 295 ? 0 : 1;
        EXPECT_EQ(PlayerTable[p].TankY, c.tankY) << c.under4 << "/" << c.under5 << "/" << c.under6;
        EXPECT_EQ(PlayerTable[1 - p].TankY, 146);
    }
}

TEST_F(Tanks, OnlyEarthAndPanelCarryATank) {
    GameOptions.PlayerCount = 2;
    struct Case {
        uint8_t colour;
        int tankY;
    };
    // A ledge at row 70 under the tank at 295; earth at 150 below it.
    const Case cases[] = {
        {kEarthColour, 66}, {kPanelColour, 66}, {TankColour(4), 146}, {BaseTankColour(0), 146}, {1, 146}};
    for (const Case& c : cases) {
        FlatField(150);
        for (int x = 299; x <= 301; ++x) Vram()[70 * 320 + x] = c.colour;
        RandomSeed = 1;
        PlaceTanks();
        int p = PlayerTable[0].TankX == 295 ? 0 : 1;
        EXPECT_EQ(PlayerTable[p].TankY, c.tankY) << "colour " << int(c.colour);
    }
}

TEST_F(Tanks, PlacedTanksAreDrawnWithTheirBarrels) {
    GameOptions.PlayerCount = 10;
    // A random landscape from a fixed seed puts the ten tanks on uneven ground, unlike the flat
    // fields above.
    GameOptions.SlopeFactor = 6;
    PaintEmptyField();
    RandomSeed = 31337;
    GenerateTerrain();
    PlaceTanks();
    for (uint8_t p = 0; p < 10; ++p) {
        const PlayerRecord& t = PlayerTable[p];
        // Tracks in grey, the body and the barrel's far end in the tank colour.
        EXPECT_EQ(At(t.TankX + 1, t.TankY + 2), 1);
        EXPECT_EQ(At(t.TankX + 0, t.TankY + 2), TankColour(p));
        EXPECT_EQ(At(t.TankX + 4, t.TankY), TankColour(p));
        BarrelOffset e = BarrelEnd(t.Angle);
        // The barrel's far end, at BarrelEnd of the tank's lean from (TankX+4, TankY), is drawn in
        // the tank colour.
        EXPECT_EQ(At(t.TankX + 4 + e.dx, t.TankY + e.dy), TankColour(p));
        // Row TankY+4 under columns 4..6 is the ground the tank rests on and must be earth or
        // panel colour, never sky.
        for (int x = t.TankX + 4; x <= t.TankX + 6; ++x) {
            uint8_t c = At(x, t.TankY + 4);
            EXPECT_TRUE(c == kEarthColour || c == kPanelColour) << "player " << int(p);
        }
    }
}

TEST_F(Tanks, TurningTheBarrelLeavesSkyWhereTheOldOneWas) {
    GameOptions.PlayerCount = 2;
    FlatField(120);
    RandomSeed = 1;
    PlaceTanks();
    for (uint8_t p = 0; p < 2; ++p) {
        PlayerRecord& t = PlayerTable[p];
        t.Angle = 50;
        DrawTank(p);
        // The test keeps DrawnAngle equal to what is on screen after each DrawTank. The next call
        // is expected to clear the barrel at DrawnAngle (50) and draw the one at Angle (40).
        t.DrawnAngle = t.Angle;
        // Both barrel pixel sets are computed before the redraw; BarrelPixels restores the screen,
        // so the tank on screen is unchanged.
        std::set<std::pair<int, int>> old = BarrelPixels(p, 50), now = BarrelPixels(p, 40);
        uint64_t retraces = Host().retraces;
        t.Angle = 40;
        DrawTank(p);
        t.DrawnAngle = t.Angle;
        EXPECT_EQ(Host().retraces, retraces + 1);
        for (const auto& px : now) EXPECT_EQ(At(px.first, px.second), TankColour(p));
        for (const auto& px : old)
            if (!now.count(px)) {
                EXPECT_EQ(At(px.first, px.second), SkyColour(static_cast<int16_t>(px.second)));
            }
        // Besides the new barrel, exactly 18 pixels in tank colour remain, which are the body; any
        // leftover old-barrel pixel would raise the count.
        EXPECT_EQ(Pixels(TankColour(p)).size(), now.size() + 18u) << "body and new barrel only";
    }
}

TEST_F(Tanks, RemovingABarrelOverEarthLeavesSky) {
    // A barrel pointing into a hill takes the earth under it with it.
    GameOptions.PlayerCount = 2;
    FlatField(120);
    RandomSeed = 1;
    PlaceTanks();
    PlayerRecord& t = PlayerTable[0];
    // Earth is painted over the 6 rows above the tank, from 2 columns left to 10 right, covering
    // where the -90 barrel will be drawn.
    for (int x = t.TankX - 2; x <= t.TankX + 10; ++x)
        for (int y = t.TankY - 6; y < t.TankY; ++y) Vram()[y * 320 + x] = kEarthColour;
    t.Angle = t.DrawnAngle = -90;
    DrawTank(0);
    t.Angle = 0;
    DrawTank(0);
    for (const auto& px : BarrelPixels(0, -90))
        if (px.first != t.TankX + 4) {
            EXPECT_EQ(At(px.first, px.second), SkyColour(static_cast<int16_t>(px.second)));
        }
}

TEST_F(Tanks, SameSeedSamePlacement) {
    GameOptions.PlayerCount = 7;
    GameOptions.SlopeFactor = 4;
    PaintEmptyField();
    RandomSeed = 2024;
    GenerateTerrain();
    std::vector<uint8_t> field = Screen();
    PlaceTanks();
    std::vector<uint8_t> first = Screen();
    uint32_t after = RandomSeed;
    // Only the field is restored; the tanks and the changed seed come back from regenerating with
    // seed 2024, so terrain and placement together must repeat exactly.
    std::copy(field.begin(), field.end(), Vram());
    RandomSeed = 2024;
    GenerateTerrain();
    PlaceTanks();
    EXPECT_EQ(first, Screen());
    EXPECT_EQ(after, RandomSeed);
}

TEST_F(Tanks, CountFromAFilePastTheSlotsPlacesTen) {
    // A player count past the slots places one tank in each of the ten slots, on the ten 10-player
    // columns.
    GameOptions.PlayerCount = 200;
    FlatField(120);
    RandomSeed = 9;
    PlaceTanks();
    std::set<int> columns;
    for (const PlayerRecord& t : PlayerTable) columns.insert(t.TankX);
    EXPECT_EQ(columns, (std::set<int>{15, 47, 78, 109, 140, 171, 202, 233, 264, 295}));
}

TEST_F(Tanks, NewGameStockForTheTakingPartSlots) {
    for (PlayerRecord& p : PlayerTable) {
        for (int32_t& a : p.Ammo) a = 5;
        p.Credits = 1000;
        p.Earnings = 2000;
        p.Shield = 40;
    }
    GameOptions.PlayerCount = 3;
    ResetPlayersForGame();
    for (int i = 0; i < kMaxPlayers; ++i) {
        const PlayerRecord& p = PlayerTable[i];
        bool playing = i < 3;
        // Only slots below PlayerCount are reset: weapon 0 gets 100 rounds, every other weapon 0,
        // and credits, earnings and shield 0. Slots 3 and up keep 5, 1000, 2000 and 40.
        EXPECT_EQ(p.Ammo[0], playing ? 100 : 5) << i;
        for (int w = 1; w < kWeaponCount; ++w) EXPECT_EQ(p.Ammo[w], playing ? 0 : 5) << i;
        EXPECT_EQ(p.Credits, playing ? 0 : 1000) << i;
        EXPECT_EQ(p.Earnings, playing ? 0 : 2000) << i;
        EXPECT_EQ(p.Shield, playing ? 0 : 40) << i;
    }
    // A count past the slots resets all of them.
    GameOptions.PlayerCount = 200;
    ResetPlayersForGame();
    for (const PlayerRecord& p : PlayerTable) EXPECT_EQ(p.Credits, 0);
}
