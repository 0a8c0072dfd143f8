#include <gtest/gtest.h>

#include <vector>

#include "battlefield/terrain.h"
#include "field_support.h"

namespace {

class Terrain : public FieldTest {
protected:
    void Generate(int8_t slope, int16_t upper, int16_t lower, uint32_t seed) {
        GameOptions.SlopeFactor = slope;
        GameOptions.UpperBorder = upper;
        GameOptions.LowerBorder = lower;
        PaintEmptyField();
        RandomSeed = seed;
        GenerateTerrain();
    }

    // The column is sky above its surface and earth from there to row 165.
    void ExpectSolidColumn(int x) {
        int s = Surface(x);
        ASSERT_NE(s, -1) << "no earth in column " << x;
        for (int y = kFieldTop; y <= kFieldBottom; ++y)
            ASSERT_EQ(At(x, y), y < s ? SkyColour(static_cast<int16_t>(y)) : kEarthColour) << x << "," << y;
    }

    // Nothing outside the battlefield was touched.
    void ExpectOnlyFieldWritten() {
        for (int i = 0; i < 65536; ++i) {
            int x = i % 320, y = i / 320;
            bool inside = x >= kFieldLeft && x <= kFieldRight && y >= kFieldTop && y <= kFieldBottom;
            if (!inside) {
                ASSERT_EQ(Vram()[i], kPanelColour) << "offset " << i;
            }
        }
    }
};

}  // namespace

// Landscapes of known seeds, as the generator makes them: five columns, the
// sum of every column's surface row, and the generator's state afterwards
// (which counts the draws). Narrow bands and steep slopes bounce off the
// borders often (the last six cases over a hundred times each) and run
// downhill and uphill.
TEST_F(Terrain, KnownSeedsGiveKnownLandscapes) {
    struct Case {
        int8_t slope;
        int16_t upper, lower;
        uint32_t seed;
        int columns[5];  // the surface rows of columns 7, 60, 160, 250 and 312
        long sum;        // of the surface rows of columns 7..312
        uint32_t seedAfter;
    };
    const Case cases[] = {
        {1, 50, 150, 0x00000001u, {106, 74, 55, 54, 69}, 20025, 0xCDC15248u},
        {1, 50, 150, 0x9E3779B9u, {86, 61, 62, 78, 74}, 20936, 0x1B1DF1AAu},
        {1, 50, 150, 0xFFFFFFFFu, {129, 105, 53, 58, 89}, 23943, 0x11ED27A8u},
        {3, 100, 120, 0x00000001u, {116, 119, 104, 118, 110}, 33516, 0x083BBC38u},
        {3, 100, 120, 0x9E3779B9u, {116, 108, 114, 107, 110}, 33780, 0x355DE31Au},
        {3, 100, 120, 0xFFFFFFFFu, {119, 107, 105, 119, 120}, 33727, 0x0450BC62u},
        {10, 32, 164, 0x00000001u, {108, 95, 110, 89, 81}, 29784, 0x34B67ADBu},
        {10, 32, 164, 0x9E3779B9u, {152, 148, 117, 88, 107}, 35479, 0x1B1DF1AAu},
        {10, 32, 164, 0xFFFFFFFFu, {151, 67, 127, 137, 146}, 36894, 0x1F546649u},
        {10, 60, 70, 0x00000001u, {66, 69, 68, 68, 64}, 19811, 0xB9331C12u},
        {10, 60, 70, 0x9E3779B9u, {66, 70, 70, 60, 70}, 19716, 0x1A2584BFu},
        {10, 60, 70, 0xFFFFFFFFu, {69, 61, 60, 70, 60}, 19729, 0x095D63C9u},
        {7, 140, 141, 0x00000001u, {140, 141, 140, 140, 140}, 42960, 0x80A939E0u},
        {7, 140, 141, 0x9E3779B9u, {140, 141, 141, 141, 141}, 42960, 0xCDBA74A5u},
        {7, 140, 141, 0xFFFFFFFFu, {140, 141, 141, 140, 140}, 42954, 0xC9EE9B99u},
    };
    const int sampled[5] = {7, 60, 160, 250, 312};
    for (const Case& c : cases) {
        SCOPED_TRACE("slope " + std::to_string(c.slope) + " band " + std::to_string(c.upper) + ".." +
                     std::to_string(c.lower) + " seed " + std::to_string(c.seed));
        Generate(c.slope, c.upper, c.lower, c.seed);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Surface(sampled[i]), c.columns[i]) << "column " << sampled[i];
        long sum = 0;
        for (int x = kFieldLeft; x <= kFieldRight; ++x) sum += Surface(x);
        EXPECT_EQ(sum, c.sum);
        EXPECT_EQ(RandomSeed, c.seedAfter);
    }
}

TEST_F(Terrain, SlopeZeroIsFlatAtTheStartHeight) {
    // One draw for the start row, then one per column (RandomInt(0) too).
    const struct {
        uint32_t seed;
        int row;
        uint32_t seedAfter;
    } cases[] = {{1u, 106, 0x1338526Cu}, {77u, 129, 0xE8244288u}, {0xDEADBEEFu, 149, 0xBDAC7422u}};
    for (const auto& c : cases) {
        Generate(0, 50, 150, c.seed);
        for (int x = kFieldLeft; x <= kFieldRight; ++x) ASSERT_EQ(Surface(x), c.row) << "column " << x;
        EXPECT_EQ(RandomSeed, c.seedAfter) << c.seed;
    }
}

TEST_F(Terrain, EqualBordersAreFlatAtThatRow) {
    for (int16_t row : {int16_t{32}, int16_t{100}, int16_t{164}})
        for (int8_t slope : {int8_t{1}, int8_t{10}}) {
            Generate(slope, row, row, 4242u + static_cast<uint32_t>(row));
            for (int x = kFieldLeft; x <= kFieldRight; ++x) {
                ASSERT_EQ(Surface(x), row) << "column " << x << " slope " << int(slope);
                ExpectSolidColumn(x);
            }
        }
}

TEST_F(Terrain, FirstColumnsFollowTheDrawOrder) {
    // Seed 1 starts mid-band, so the first steps (of -10..9 at slope 10)
    // meet no border.
    Generate(10, 50, 150, 1);
    const int rows[4] = {106, 105, 111, 107};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Surface(kFieldLeft + i), rows[i]) << "column " << kFieldLeft + i;
}

TEST_F(Terrain, SurfaceStaysBetweenTheBorders) {
    struct Case {
        int16_t upper, lower;
    };
    const Case cases[] = {{50, 150}, {32, 164}, {100, 110}, {140, 141}};
    for (const Case& c : cases)
        for (int8_t slope = 0; slope <= 10; ++slope)
            for (uint32_t seed : {3u, 0x5A5A5A5Au}) {
                Generate(slope, c.upper, c.lower, seed);
                int first = Surface(kFieldLeft);
                EXPECT_GE(first, c.upper);
                EXPECT_LT(first, c.lower);
                for (int x = kFieldLeft; x <= kFieldRight; ++x) {
                    ExpectSolidColumn(x);
                    ASSERT_GE(Surface(x), c.upper) << "column " << x;
                    ASSERT_LE(Surface(x), c.lower) << "column " << x;
                }
                ExpectOnlyFieldWritten();
            }
}

TEST_F(Terrain, SlopeOneFreeWalkNeverDescends) {
    // The free step of slope 1 is -1 or 0; only a bounce off the top starts a
    // downhill run, so until the first column at the Upper Border the surface
    // only climbs.
    Generate(1, 32, 164, 99u);
    for (int x = kFieldLeft + 1; x <= kFieldRight && Surface(x - 1) > 32; ++x) {
        int step = Surface(x) - Surface(x - 1);
        ASSERT_TRUE(step == 0 || step == -1) << "column " << x << " step " << step;
    }
}

TEST_F(Terrain, InvertedBordersStayInsideTheField) {
    // The Options dialog allows Upper 164 with Lower 32.
    for (int8_t slope : {int8_t{0}, int8_t{1}, int8_t{10}})
        for (uint32_t seed : {1u, 2u, 0xFFFFFFFFu, 0x80000000u}) {
            Generate(slope, 164, 32, seed);
            int first = Surface(kFieldLeft);
            EXPECT_GE(first, 32);
            EXPECT_LE(first, 164);
            for (int x = kFieldLeft; x <= kFieldRight; ++x) {
                ExpectSolidColumn(x);
                if (x > kFieldLeft) {
                    ASSERT_EQ(Surface(x), 32) << "column " << x;
                }
            }
            ExpectOnlyFieldWritten();
        }
}

TEST_F(Terrain, OptionsFromAFileOutsideTheirRangesStayInsideTheField) {
    struct Case {
        int8_t slope;
        int16_t upper, lower;
    };
    const Case cases[] = {
        {1, 0, 200},     // both borders outside the field
        {1, -5, 300},    // low bytes 251 and 44
        {10, 255, 0},    // inverted and outside
        {127, 50, 150},  // huge steps wrap the row
        {-7, 50, 150},   // a negative slope draws from a huge range
        {-128, 20, 180},
    };
    for (const Case& c : cases)
        for (uint32_t seed : {11u, 0xC0FFEEu}) {
            Generate(c.slope, c.upper, c.lower, seed);
            for (int x = kFieldLeft; x <= kFieldRight; ++x) {
                ExpectSolidColumn(x);
                ASSERT_GE(Surface(x), 32) << "column " << x;
            }
            ExpectOnlyFieldWritten();
        }
}

TEST_F(Terrain, BorderLowBytesAreWhatCounts) {
    // 406 = 256 + 150: only the low byte is a row.
    Generate(5, 50, 406, 1234u);
    std::vector<uint8_t> wide = Screen();
    Generate(5, 50, 150, 1234u);
    EXPECT_EQ(wide, Screen());
}

TEST_F(Terrain, SameGeneratorStateSameLandscape) {
    Generate(10, 40, 160, 0xABCDEF01u);
    std::vector<uint8_t> first = Screen();
    uint32_t after = RandomSeed;
    Generate(10, 40, 160, 0xABCDEF01u);
    EXPECT_EQ(first, Screen());
    EXPECT_EQ(after, RandomSeed);
    Generate(10, 40, 160, 0xABCDEF02u);
    EXPECT_NE(first, Screen());
}
