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

uint16_t Draw(uint32_t& seed, uint16_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<uint16_t>(n == 0 ? 0u : (seed >> 16) % n);
}

// The walk with the options in their ranges, step by step: the surface of
// each column, the number of bounces off either border, and the generator
// state it leaves.
struct Walk {
    std::vector<int> surfaces;
    int bounces = 0;
    uint32_t seed = 0;
};

Walk ExpectedWalk(int s, int top, int bottom, uint32_t seed) {
    Walk w;
    int n = 0;
    int h = top + Draw(seed, static_cast<uint16_t>(bottom - top));
    for (int x = 7; x <= 312; ++x) {
        w.surfaces.push_back(h);
        if (n == 0) h += Draw(seed, static_cast<uint16_t>(2 * s)) - s;
        if (n < 0) {
            h += Draw(seed, static_cast<uint16_t>(s + 1));
            ++n;
        } else if (n > 0) {
            h -= Draw(seed, static_cast<uint16_t>(s + 1));
            --n;
        }
        if (h < top) {
            h = top;
            n -= Draw(seed, 100);
            ++w.bounces;
        }
        if (h > bottom) {
            h = bottom;
            n = Draw(seed, 100);
            ++w.bounces;
        }
    }
    w.seed = seed;
    return w;
}

}  // namespace

TEST_F(Terrain, EveryColumnFollowsTheWalkAndItsDraws) {
    struct Case {
        int8_t slope;
        int16_t upper, lower;
    };
    // Narrow bands and steep slopes bounce often and run downhill and uphill.
    const Case cases[] = {{1, 50, 150}, {3, 100, 120}, {10, 32, 164}, {10, 60, 70}, {7, 140, 141}};
    int bounces = 0;
    for (const Case& c : cases)
        for (uint32_t seed : {1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
            Generate(c.slope, c.upper, c.lower, seed);
            const Walk w = ExpectedWalk(c.slope, c.upper, c.lower, seed);
            for (int x = kFieldLeft; x <= kFieldRight; ++x)
                ASSERT_EQ(Surface(x), w.surfaces[static_cast<size_t>(x - kFieldLeft)])
                    << "column " << x << " slope " << int(c.slope) << " seed " << seed;
            EXPECT_EQ(RandomSeed, w.seed) << "slope " << int(c.slope) << " seed " << seed;
            bounces += w.bounces;
        }
    EXPECT_GT(bounces, 100) << "the cases must exercise the forced runs";
}

TEST_F(Terrain, SlopeZeroIsFlatAtTheStartHeight) {
    for (uint32_t seed : {1u, 77u, 0xDEADBEEFu}) {
        Generate(0, 50, 150, seed);
        uint32_t model = seed;
        int start = 50 + Draw(model, 100);
        for (int x = kFieldLeft; x <= kFieldRight; ++x) ASSERT_EQ(Surface(x), start) << "column " << x;
        // One draw for the start, then one per column, RandomInt(0) included.
        for (int i = 0; i < 306; ++i) Draw(model, 0);
        EXPECT_EQ(RandomSeed, model);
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
    // A walk that starts mid-band, so the first steps meet no border.
    uint32_t seed = 1;
    for (uint32_t probe = 1;; ++probe) {
        uint32_t m = probe;
        int start = 50 + Draw(m, 100);
        if (start >= 90 && start <= 110) {
            seed = probe;
            break;
        }
    }
    Generate(10, 50, 150, seed);
    uint32_t m = seed;
    int h = 50 + Draw(m, 100);
    for (int x = kFieldLeft; x < kFieldLeft + 4; ++x) {
        EXPECT_EQ(Surface(x), h) << "column " << x;
        h += Draw(m, 20) - 10;
    }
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
