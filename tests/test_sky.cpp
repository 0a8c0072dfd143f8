/*
 * Checks the game palette and what changes it: the layout it starts with, the sky ramp and earth
 * colour that DrawSky writes for each time of day, and the darkening of tank colours by damage in
 * UpdateTankColours. Each test reads the palette through Entry and compares whole colours. Sky
 * drawing is also checked pixel by pixel in video memory, and against how far the random seed
 * moves. Every test starts from the FieldTest fixture's state and sets only the options and player
 * fields it needs.
 */
#include <gtest/gtest.h>

#include <set>

#include "field_support.h"

using Sky = FieldTest;

namespace {
// Colour triple compared as a whole, so one expectation covers all three channels; the stream
// operator below lets gtest print both sides when they differ.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// The palette is a flat byte array with three bytes per entry, so entry i sits at offsets 3i, 3i+1
// and 3i+2; entry 255 ends at byte 767.
Rgb Entry(int i) { return Rgb{GamePalette.rgb[i * 3], GamePalette.rgb[i * 3 + 1], GamePalette.rgb[i * 3 + 2]}; }

// Steps a seed through the same linear congruential formula the game's random generator uses,
// calls times. From seed 0 one call gives 1 and two calls give 134775814, so a test can predict
// the seed after a known number of draws.
uint32_t Advanced(uint32_t seed, int calls) {
    for (int i = 0; i < calls; ++i) seed = seed * 134775813u + 1u;
    return seed;
}
}  // namespace

TEST_F(Sky, InitialPaletteLayout) {
    struct Case {
        int index;
        Rgb colour;
    };
    const Case cases[] = {
        {0, {0, 0, 0}},     {1, {4, 4, 4}},     {8, {34, 34, 34}},  {15, {63, 63, 63}}, {16, {63, 0, 0}},
        {19, {0, 0, 63}},   {25, {32, 32, 63}}, {26, {40, 40, 0}},  {27, {63, 0, 0}},   {34, {63, 35, 0}},
        {36, {32, 32, 63}}, {37, {2, 0, 0}},    {42, {11, 0, 0}},   {72, {63, 0, 0}},   {73, {63, 0, 16}},
        {80, {21, 63, 0}},  {81, {63, 63, 31}}, {88, {31, 63, 55}}, {89, {63, 45, 49}}, {96, {54, 63, 45}},
        {97, {63, 28, 0}},  {104, {28, 63, 0}}, {105, {0, 0, 0}},   {112, {0, 0, 0}},   {113, {0, 0, 0}},
        {255, {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Entry(c.index), c.colour) << "entry " << c.index;
    // Entries 16 onward hold the live tank colours and entries 27 onward their base colours, so
    // every tank starts undamaged at its base colour.
    for (int p = 0; p < kMaxPlayers; ++p) EXPECT_EQ(Entry(16 + p), Entry(27 + p)) << "player " << p;
}

TEST_F(Sky, ResetRestoresTheChangedEntries) {
    const Palette initial = GamePalette;
    GameOptions.TimeOfDay = 1;
    PlayerTable[2].Damage = 10;
    // Time 1 rewrites the sky ramp and the earth entry, and damage on player 2 darkens entry 18,
    // so more than one region of the palette is changed before the reset.
    DrawSky();
    UpdateTankColours();
    ASSERT_NE(Entry(26), (Rgb{40, 40, 0}));
    ResetGamePalette();
    // All 768 bytes are compared, not just the touched entries, so the reset must restore the
    // whole table.
    EXPECT_TRUE(std::equal(initial.rgb, initial.rgb + 768, GamePalette.rgb));
}

TEST_F(Sky, EachTimeOfDayPaintsItsRampAndEarth) {
    struct Case {
        uint8_t time;
        Rgb top, middle, bottom, earth;  // rows 23, 93, 165
    };
    const Case cases[] = {
        {0, {0, 0, 15}, {0, 0, 32}, {0, 0, 50}, {30, 30, 0}},
        {1, {0, 0, 34}, {23, 23, 48}, {47, 47, 62}, {0, 30, 0}},
        {2, {10, 0, 0}, {27, 0, 0}, {45, 0, 0}, {30, 20, 0}},
        {3, {0, 0, 0}, {0, 0, 17}, {0, 0, 35}, {20, 20, 0}},
    };
    for (const Case& c : cases) {
        // Colour 3 is outside the sky ramp, so any pixel still at 3 afterwards was never written
        // by DrawSky.
        std::fill(Vram(), Vram() + 65536, 3);
        GameOptions.TimeOfDay = c.time;
        uint32_t seed = RandomSeed;
        DrawSky();
        // A fixed time of day is chosen without a draw, so the seed must not move at all.
        EXPECT_EQ(RandomSeed, seed) << "a fixed time of day draws nothing";
        EXPECT_EQ(Entry(113), c.top) << int(c.time);
        EXPECT_EQ(Entry(113 + 70), c.middle) << int(c.time);
        EXPECT_EQ(Entry(255), c.bottom) << int(c.time);
        EXPECT_EQ(Entry(26), c.earth) << int(c.time);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                bool inside = x >= 7 && x <= 312 && y >= 23 && y <= 165;
                // The sky covers x 7..312 and rows 23..165, with each row coloured y + 90; row 23
                // is colour 113 and row 165 colour 255, the ends of the ramp.
                ASSERT_EQ(At(x, y), inside ? y + 90 : 3) << x << "," << y;
            }
    }
    EXPECT_EQ(SkyColour(23), 113);
    EXPECT_EQ(SkyColour(165), 255);
}

TEST_F(Sky, RandomDrawsOneTimeOfDayPerSkyAndMatchesTheEarth) {
    // Sky at the bottom row and the earth that belongs with it, per time of day.
    const Rgb bottoms[4] = {{0, 0, 50}, {47, 47, 62}, {45, 0, 0}, {0, 0, 35}};
    const Rgb earths[4] = {{30, 30, 0}, {0, 30, 0}, {30, 20, 0}, {20, 20, 0}};
    for (uint8_t option : {uint8_t{4}, uint8_t{9}, uint8_t{255}}) {  // 9 and 255: out of range, taken as "Random"
        GameOptions.TimeOfDay = option;
        std::set<int> seen;
        for (uint32_t s = 0; s < 40; ++s) {
            RandomSeed = s * 0x9E3779B9u;
            uint32_t before = RandomSeed;
            DrawSky();
            // Exactly one generator step per sky: the random time of day is drawn once and nothing
            // else in DrawSky draws.
            EXPECT_EQ(RandomSeed, Advanced(before, 1)) << "one draw per sky";
            int k = -1;
            for (int t = 0; t < 4; ++t)
                if (Entry(255) == bottoms[t]) k = t;
            ASSERT_NE(k, -1) << "not a sky of the four times of day";
            EXPECT_EQ(Entry(26), earths[k]);
            seen.insert(k);
        }
        // Forty differently spread seeds must reach all four times of day, so the draw is not
        // stuck on a subset.
        EXPECT_EQ(seen.size(), 4u) << "option " << int(option);
    }
}

TEST_F(Sky, TankColoursDarkenWithDamage) {
    struct Case {
        int8_t damage;
        Rgb player0, player7;  // base (63,0,0) and (63,35,0)
    };
    const Case cases[] = {
        {0, {63, 0, 0}, {63, 35, 0}},  {1, {60, 0, 0}, {60, 33, 0}},  // 63*18/19 = 59.7, 35*18/19 = 33.2
        {10, {30, 0, 0}, {30, 17, 0}},                                // 29.8, 16.6
        {18, {3, 0, 0}, {3, 2, 0}},                                   // 3.3, 1.8
        {19, {0, 0, 0}, {0, 0, 0}},    {40, {0, 0, 0}, {0, 0, 0}},
    };
    // With eight players, slot 7 is inside the count and its colour is updated along with slot 0.
    GameOptions.PlayerCount = 8;
    for (const Case& c : cases) {
        PlayerTable[0].Damage = c.damage;
        PlayerTable[7].Damage = c.damage;
        UpdateTankColours();
        EXPECT_EQ(Entry(16), c.player0) << int(c.damage);
        EXPECT_EQ(Entry(23), c.player7) << int(c.damage);
        // Entry 27 is player 0's base colour; UpdateTankColours darkens entry 16 from it and never
        // writes the base.
        EXPECT_EQ(Entry(27), (Rgb{63, 0, 0})) << "the base colour stays";
    }
}

TEST_F(Sky, PlayersBeyondTheCountKeepTheirColour) {
    for (PlayerRecord& p : PlayerTable) p.Damage = 19;
    GameOptions.PlayerCount = 3;
    UpdateTankColours();
    // With three players, slots 0..2 are darkened (entry 18 is slot 2, now black) and slot 3 at
    // entry 19 keeps its base blue despite its damage of 19.
    EXPECT_EQ(Entry(18), (Rgb{0, 0, 0}));
    EXPECT_EQ(Entry(19), (Rgb{0, 0, 63}));

    // A count from a configuration file past the ten slots stops at the last
    // tank and leaves the earth entry after it alone.
    GameOptions.PlayerCount = 200;
    UpdateTankColours();
    // Entry 25 is the tenth and last tank colour, so it is darkened; entry 26 is the earth colour
    // and must be untouched.
    EXPECT_EQ(Entry(25), (Rgb{0, 0, 0}));
    EXPECT_EQ(Entry(26), (Rgb{40, 40, 0}));
}
