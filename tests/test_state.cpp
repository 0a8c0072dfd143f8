#include <gtest/gtest.h>

#include "data/sine_table.h"
#include "game/random.h"
#include "game/startup.h"
#include "support.h"

using State = GameTest;

TEST_F(State, DefaultsOfANewRun) {
    const GameOptionsBlock& o = GameOptions;
    EXPECT_EQ(o.TimeOfDay, 4);
    EXPECT_EQ(o.SlopeFactor, 1);
    EXPECT_EQ(o.UpperBorder, 50);
    EXPECT_EQ(o.LowerBorder, 150);
    EXPECT_EQ(o.PlayerCount, 5);
    EXPECT_EQ(o.RoundCount, 20);
    EXPECT_EQ(o.Gravity, 10);
    EXPECT_EQ(o.CrumblePercent, 50);
    EXPECT_EQ(o.ReboundPercent, 50);
    EXPECT_EQ(o.MaximalWind, 10);
    EXPECT_EQ(o.Speed, 10);
    EXPECT_EQ(o.Sound, 1);
    for (const PlayerRecord& p : PlayerTable) {
        EXPECT_GT(p.Name.Length, 0);
        EXPECT_LE(p.Name.Length, 15);
        EXPECT_EQ(p.Ammo[0], 100);
        EXPECT_EQ(p.Power, 200);
        EXPECT_EQ(p.Kind, KindHuman);
    }
}

TEST_F(State, OptionsBlockIsTheFileLayout) {
    const uint8_t expected[17] = {0x04, 0x01, 0x32, 0x00, 0x96, 0x00, 0x05, 0x14, 0x0A,
                                  0x00, 0x32, 0x00, 0x32, 0x00, 0x0A, 0x0A, 0x01};
    EXPECT_EQ(0, std::memcmp(&GameOptions, expected, 17));
}

TEST_F(State, MaxPowerAndHullPercent) {
    const struct { int8_t damage; int16_t power, hull; } cases[] = {
        {0, 999, 100}, {1, 946, 95}, {2, 894, 89}, {5, 736, 74}, {10, 473, 47}, {18, 53, 5}, {19, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MaxPower(c.damage), c.power) << int(c.damage);
        EXPECT_EQ(HullPercent(c.damage), c.hull) << int(c.damage);
    }
}

TEST_F(State, RandomSequenceFromAKnownSeed) {
    RandomSeed = 0;
    // seed 1, then 134775814, ...; the result is the high word mod n
    EXPECT_EQ(RandomInt(1000), 0);  // seed 1 -> high word 0
    uint32_t s = 1u * 134775813u + 1u;
    EXPECT_EQ(RandomInt(1000), (s >> 16) % 1000);
    EXPECT_EQ(RandomSeed, s);
    uint32_t before = RandomSeed;
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_NE(RandomSeed, before);  // n = 0 still advances
}

TEST_F(State, SeedFromTheClock) {
    SeedRandom(13, 45, 7, 99);
    EXPECT_EQ(RandomSeed, ((7u * 256u + 99u) << 16) | (13u * 256u + 45u));
}

TEST_F(State, SineTableEntries) {
    EXPECT_EQ(SineTable[0], 0);
    EXPECT_EQ(SineTable[30], 8192);
    EXPECT_EQ(SineTable[90], 16384);
    EXPECT_EQ(SineTable[180], 0);
    EXPECT_EQ(SineTable[270], -16384);
    EXPECT_EQ(SineTable[450], 16384);
    EXPECT_EQ(SineTable[45], 11585);
}

TEST_F(State, DescrambleIsItsOwnInverse) {
    EXPECT_EQ(Descramble(""), "");
    const std::string text = "aa L\x94sch \xff\x00z";
    EXPECT_EQ(Descramble(Descramble(text)), text);
    std::string twin = Descramble("aa");
    EXPECT_NE(twin[0], twin[1]);
    for (const std::string& s : ScrambledTexts) {
        std::string clear = Descramble(s);
        EXPECT_FALSE(clear.empty());
        for (unsigned char c : clear) EXPECT_GE(c, 32);
    }
}

TEST_F(State, TankImageOfSlotThree) {
    BuildTankImages();
    const uint8_t* img = PlayerTable[3].TankImage;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(ImageWidth(img), 12);
    EXPECT_EQ(ImageHeight(img), 4);
    const char* rows[4] = {"...###......", ".#######....", "#t#t#t#t#...", ".#t#t#t#...."};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 12; ++c) {
            char m = rows[r][c];
            uint8_t want = m == '#' ? 19 : (m == 't' ? 1 : 0);
            EXPECT_EQ(img[4 + r * 12 + c], want) << r << "," << c;
        }
}
