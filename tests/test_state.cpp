/*
 * Checks the state a new run starts from and the small pure helpers the game relies on: the
 * default options and their byte layout, player records, power and hull scaling by damage, the
 * seeded random generator, the sine table, the text descrambler and a built tank image. Each test
 * works on the GameTest fixture's fresh state. Expected values are worked from the formulas, such
 * as the high word of each seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/credits.h"
#include "data/sine_table.h"
#include "core/pi.h"
#include "core/random.h"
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
        for (int w = 1; w < kWeaponCount; ++w) EXPECT_EQ(p.Ammo[w], 0);
        EXPECT_EQ(p.Power, 200);
        EXPECT_EQ(p.Kind, KindHuman);
        EXPECT_EQ(p.Weapon, 0);
        EXPECT_EQ(p.Credits, 0);
        EXPECT_EQ(p.Earnings, 0);
        EXPECT_EQ(p.Shield, 0);
        EXPECT_EQ(p.Damage, 0);
        EXPECT_EQ(p.Destroyed, 0);
    }
}

TEST_F(State, OptionsBlockIsTheFileLayout) {
    const uint8_t expected[17] = {0x04, 0x01, 0x32, 0x00, 0x96, 0x00, 0x05, 0x14, 0x0A,
                                  0x00, 0x32, 0x00, 0x32, 0x00, 0x0A, 0x0A, 0x01};
    // Read in order, the bytes are time, slope, upper border (2 bytes), lower border (2), players,
    // rounds, gravity (2), crumble (2), rebound (2), maximal wind, speed and sound, each 16-bit
    // field stored low byte first.
    EXPECT_EQ(0, std::memcmp(&GameOptions, expected, 17));
}

TEST_F(State, MaxPowerAndHullPercent) {
    const struct {
        int8_t damage;
        int16_t power, hull;
    } cases[] = {{0, 999, 100}, {1, 946, 95}, {2, 894, 89}, {5, 736, 74}, {10, 473, 47}, {18, 53, 5}, {19, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MaxPower(c.damage), c.power) << int(c.damage);
        EXPECT_EQ(HullPercent(c.damage), c.hull) << int(c.damage);
    }
}

TEST_F(State, RandomSequenceFromAKnownSeed) {
    // From seed 0: seeds 1, 134775814, 3698175007, ... The sixth high word,
    // 44017, is above 32767: the modulus works on unsigned 16-bit values.
    const struct {
        uint16_t n, result;
        uint32_t seed;
    } calls[] = {
        {1000, 0, 1u},
        {1000, 56, 134775814u},
        {0, 0, 3698175007u},
        {40000, 13276, 870078620u},
        {40000, 17886, 1172187917u},
        {40000, 4017, 2884733762u},
        {40000, 20885, 1368768587u},
        {7, 5, 694906232u},
    };
    RandomSeed = 0;
    for (const auto& c : calls) {
        // Each call first advances the seed, then takes the high 16 bits modulo n. For example,
        // 134775814 has a high word of 2056, and 2056 mod 1000 = 56. With n = 0 the result is 0.
        EXPECT_EQ(RandomInt(c.n), c.result) << c.seed;
        EXPECT_EQ(RandomSeed, c.seed);
    }
}

TEST_F(State, SeedFromTheClock) {
    SeedRandom(13, 45, 7, 99);
    // The last two arguments form the seed's high word and the first two its low word, each as a
    // byte pair.
    EXPECT_EQ(RandomSeed, ((7u * 256u + 99u) << 16) | (13u * 256u + 45u));
}

TEST_F(State, SineTableEntries) {
    EXPECT_EQ(SineTable[30], 8192);
    EXPECT_EQ(SineTable[45], 11585);
    EXPECT_EQ(SineTable[270], -16384);
    for (int d = 0; d <= 450; ++d)
        ASSERT_EQ(SineTable[d], static_cast<int16_t>(std::lround(16384.0 * std::sin(d * kPi / 180.0)))) << d;
}

TEST_F(State, DescrambleIsItsOwnInverse) {
    EXPECT_EQ(Descramble(""), "");
    const std::string text("aa L\x94sch \xff\x00z", 12);
    // Each byte is XORed with a mask that depends only on its position, so descrambling twice
    // gives back the input, including bytes 0 and FFh.
    EXPECT_EQ(Descramble(Descramble(text)), text);
    std::string twin = Descramble("aa");
    // Two equal input characters come out different because their positions' masks differ.
    EXPECT_NE(twin[0], twin[1]);
    for (const std::string& s : ScrambledTexts) {
        std::string clear = Descramble(s);
        EXPECT_FALSE(clear.empty());
        for (uint8_t c : Bytes(clear)) EXPECT_GE(c, 32);
    }
}

TEST_F(State, DescrambleMaskFallsByOneAndWraps) {
    // Zeros show the mask itself: one below the start value at the first
    // character, one less at each next, 0 followed by 255 once it wraps.
    const std::string mask = Descramble(std::string(255, '\0'));
    ASSERT_EQ(mask.size(), 255u);
    EXPECT_EQ(static_cast<uint8_t>(mask[0]), static_cast<uint8_t>(kScrambleStart - 1));
    int wraps = 0;
    for (size_t i = 1; i < mask.size(); ++i) {
        const uint8_t before = static_cast<uint8_t>(mask[i - 1]), now = static_cast<uint8_t>(mask[i]);
        if (before == 0) {
            EXPECT_EQ(now, 255) << i;
            ++wraps;
        } else {
            EXPECT_EQ(now, before - 1) << i;
        }
    }
    // For a start value of 10, the mask runs 9 down to 0 at position 9 and then 255 at position
    // 10, which is one wrap within 255 positions. A start of 0 begins at 255 and a start of 255
    // ends at 0, so neither wraps.
    EXPECT_EQ(wraps, kScrambleStart >= 1 && kScrambleStart <= 254 ? 1 : 0);
    // Each character is XORed with its own position's mask.
    const std::string text("\x94\xff\x00A", 4);
    const std::string out = Descramble(text);
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(static_cast<uint8_t>(out[i]), static_cast<uint8_t>(text[i] ^ mask[i])) << i;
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
            // The image has a 4-byte header followed by 12 × 4 pixel bytes. '#' is colour 19,
            // which is slot 3's tank colour entry (16 + 3), 't' is colour 1 and '.' is 0.
            uint8_t want = m == '#' ? 19 : (m == 't' ? 1 : 0);
            EXPECT_EQ(img[4 + r * 12 + c], want) << r << "," << c;
        }
}
