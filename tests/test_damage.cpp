#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ballistics_fixture.h"
#include "panel/fields.h"
#include "ui/text.h"

namespace {

using Damage = BallisticsTest;

TEST_F(Damage, HitWearsShieldThenHullAndPaysOnlyForOthers) {
    struct Case {
        int8_t shield, damage;
        uint8_t destroyed;
        uint8_t target;  // the shooter is player 0
        int8_t shieldAfter, damageAfter;
        int32_t pay;
    };
    const Case cases[] = {
        {3, 0, 0, 1, 2, 0, 100},   {0, 5, 0, 1, 0, 6, 100},
        {0, 19, 0, 1, 0, 20, 100},                               // still pays until it is marked destroyed
        {0, 19, 1, 1, 0, 20, 0},                                 // a destroyed tank pays nothing
        {2, 0, 1, 1, 1, 0, 0},     {0, 4, 0, 0, 0, 5, 0},        // one's own tank
        {1, 4, 0, 0, 0, 4, 0},     {0, 127, 0, 1, 0, 127, 100},  // the hull count does not turn over
    };
    CurrentPlayer = 0;
    for (const Case& c : cases) {
        PlayerRecord& t = PlayerTable[c.target];
        t.Shield = c.shield;
        t.Damage = c.damage;
        t.Destroyed = c.destroyed;
        PlayerTable[0].Credits = 50;
        PlayerTable[0].Earnings = 7;
        HitTank(c.target);
        EXPECT_EQ(t.Shield, c.shieldAfter);
        EXPECT_EQ(t.Damage, c.damageAfter);
        EXPECT_EQ(PlayerTable[0].Credits, 50 + c.pay);
        EXPECT_EQ(PlayerTable[0].Earnings, 7 + c.pay);
    }
    // Credits and earnings are 32-bit counts and wrap as such.
    PlayerTable[1].Shield = PlayerTable[1].Damage = 0;
    PlayerTable[1].Destroyed = 0;
    PlayerTable[0].Credits = INT32_MAX - 49;
    PlayerTable[0].Earnings = INT32_MAX;
    HitTank(1);
    EXPECT_EQ(PlayerTable[0].Credits, INT32_MIN + 50);
    EXPECT_EQ(PlayerTable[0].Earnings, INT32_MIN + 99);
}

TEST_F(Damage, CreditsAreDrawnInTheirBox) {
    CurrentPlayer = 3;
    PlayerTable[3].Credits = 500;
    for (int16_t y = 0; y < 30; ++y)
        for (int16_t x = 230; x < 320; ++x) PutPixel(x, y, 2);
    const auto before = Snapshot();
    ShowCredits();
    int minX = 999, maxX = -1, inked = 0;
    for (const Pixel& p : Changed(before, Snapshot())) {
        ASSERT_TRUE(p.first >= 251 && p.first <= 313 && p.second >= 6 && p.second <= 14);
        const uint8_t v = GetPixel(static_cast<int16_t>(p.first), static_cast<int16_t>(p.second));
        if (v == 8) continue;
        EXPECT_EQ(v, TextColour);
        ++inked;
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
    }
    EXPECT_EQ(PixelsOf(8, 251, 6, 313, 14).size() + static_cast<size_t>(inked), 63u * 9u);
    // "\0 500": five characters ending at column 292.
    ASSERT_GT(inked, 0);
    EXPECT_GE(minX, 273);
    EXPECT_LE(maxX, 292);
}

TEST_F(Damage, CreditsAreCentredOnColumn283) {
    // The sign, a blank and the number, as the small font draws them at the
    // text state in force, centred on column 283.
    SelectFont(SmallFont);
    TextMode = 2;
    TextColour = 81;
    CurrentPlayer = 1;
    struct Case {
        int32_t credits;
        const char* digits;
        int16_t left;  // where the sign's cell begins
    };
    const Case cases[] = {{0, "0", 277}, {500, "500", 273}, {-1200, "-1200", 269}, {2147483647, "2147483647", 259}};
    for (const Case& c : cases) {
        ClearScreen();
        PlayerTable[1].Credits = c.credits;
        const std::string text = std::string(1, '\0') + " " + c.digits;
        FillBox(251, 6, 313, 14, 8);
        DrawText(c.left, 7, text);
        const auto expected = Snapshot();
        ClearScreen();
        ShowCredits();
        EXPECT_EQ(Changed(expected, Snapshot()), std::set<Pixel>{}) << c.credits;
    }
}

// One column of the field, top row 23 first.
std::vector<uint8_t> Column(int16_t x) {
    std::vector<uint8_t> c;
    for (int16_t y = 23; y <= 165; ++y) c.push_back(GetPixel(x, y));
    return c;
}

TEST_F(Damage, CrumbleLetsEarthSinkIntoTheLowestHole) {
    struct Run {
        int top, bottom;
        uint8_t colour;  // 0 = sky
    };
    struct Case {
        const char* name;
        std::vector<Run> before, after;
    };
    const Case cases[] = {
        {"crater at the bottom", {{100, 149, 26}, {150, 159, 0}, {160, 165, 26}}, {{23, 109, 0}, {110, 165, 26}}},
        {"two holes",
         {{50, 79, 26}, {80, 84, 0}, {85, 119, 26}, {120, 124, 0}, {125, 165, 26}},
         {{23, 59, 0}, {60, 165, 26}}},
        {"no sky below row 24", {{24, 165, 26}}, {{24, 165, 26}}},
        {"earth falls past a tank pixel",
         {{130, 139, 26}, {140, 140, 18}, {141, 150, 0}, {151, 165, 26}},
         {{23, 139, 0}, {140, 140, 18}, {141, 165, 26}}},
        {"a hole with no earth above", {{100, 100, 0}, {101, 165, 26}}, {{101, 165, 26}}},
    };
    for (const Case& c : cases) {
        ClearScreen();
        for (const Run& r : c.before)
            for (int y = r.top; y <= r.bottom; ++y)
                PutPixel(100, static_cast<int16_t>(y), r.colour ? r.colour : SkyColour(static_cast<int16_t>(y)));
        const std::vector<uint8_t> other = Column(101);
        Crumble();
        std::vector<uint8_t> expected = other;
        for (const Run& r : c.after)
            for (int y = r.top; y <= r.bottom; ++y)
                expected[static_cast<size_t>(y - 23)] = r.colour ? r.colour : SkyColour(static_cast<int16_t>(y));
        EXPECT_EQ(Column(100), expected) << c.name;
        EXPECT_EQ(Column(101), other);
    }
}

// The rule of the falling earth, one column at a time: above the column's
// lowest sky pixel (looked for from row 165 up to row 24; row 23 when there
// is none), each earth pixel from the bottom up sinks onto the lowest sky
// pixel left below it, and its place takes its row's sky colour.
void CrumbleColumnByColumn(std::vector<uint8_t>& screen) {
    for (int x = 7; x <= 312; ++x) {
        int b = 165;
        while (screen[static_cast<size_t>(b * 320 + x)] < 113 && b > 23) --b;
        for (int y = b - 1; y >= 23; --y) {
            uint8_t& pixel = screen[static_cast<size_t>(y * 320 + x)];
            if (pixel != 26) continue;
            screen[static_cast<size_t>(b * 320 + x)] = 26;
            pixel = SkyColour(static_cast<int16_t>(y));
            --b;
        }
    }
}

TEST_F(Damage, CrumbleMatchesTheRuleColumnByColumnOnRandomFields) {
    // Fields of runs in colours next to the ones the rule tests (earth 26
    // beside 25 and 27, the last non-sky colour 112 beside the first sky
    // colour 113, tank colours, 0 and 255), with holes and overhangs, so
    // that every column lies at a different depth and in every position of
    // the words the screen is read in.
    const uint8_t colours[] = {26, 26, 26, 26, 25, 27, 112, 113, 114, 200, 255, 0, 16, 18, 8};
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int field = 0; field < 40; ++field) {
        ClearScreen();
        for (int x = 7; x <= 312; ++x) {
            // A surface, then runs below it; some fields keep to sky and
            // earth only, others mix in every colour.
            int y = 23 + static_cast<int>(next(140));
            while (y <= 165) {
                const int run = 1 + static_cast<int>(next(field % 2 ? 4 : 30));
                const uint8_t colour = field % 3 == 0 ? (next(3) ? 26 : 0) : colours[next(sizeof colours)];
                for (int k = 0; k < run && y <= 165; ++k, ++y)
                    PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                             colour ? colour : SkyColour(static_cast<int16_t>(y)));
            }
        }
        std::vector<uint8_t> expected(Screen(), Screen() + 65536);
        CrumbleColumnByColumn(expected);
        Crumble();
        const std::vector<uint8_t> after(Screen(), Screen() + 65536);
        ASSERT_EQ(after, expected) << "field " << field;
    }
}

TEST_F(Damage, CrumblePercentDecidesWhetherTheEarthSinks) {
    for (int16_t percent : {int16_t{0}, int16_t{100}}) {
        ClearScreen();
        Earth(100, 110, 60, 70);
        for (PlayerRecord& p : PlayerTable) p.Destroyed = 1;
        GameOptions.CrumblePercent = percent;
        RandomSeed = 3;
        Impact(0, 0, WeaponLaser, 0.0);
        EXPECT_EQ(GetPixel(105, 60), percent ? SkyColour(60) : 26);
        EXPECT_EQ(GetPixel(105, 165), percent ? 26 : SkyColour(165));
        EXPECT_EQ(DrawsBetween(3, RandomSeed), 1);
    }
}

class Falling : public BallisticsTest {
protected:
    void SetUp() override {
        BallisticsTest::SetUp();
        GameOptions.PlayerCount = 1;
        PlayerTable[0].Angle = 0;
    }
    // Drops tank 0 from (x, y) and says where it came to rest.
    Pixel Drop(int x, int y) {
        PlaceTank(0, x, y);
        DropTanks();
        return {PlayerTable[0].TankX, PlayerTable[0].TankY};
    }
};

TEST_F(Falling, SupportUnderTheMiddle) {
    struct Case {
        const char* name;
        std::vector<int> solidColumns;  // offsets from TankX in the row under the tank
        bool stays;
    };
    const Case cases[] = {
        {"pillar under the middle", {4}, true},      {"both neighbours of the middle", {3, 5}, true},
        {"middle and left", {3, 4}, true},           {"only the right neighbour", {5}, false},
        {"only the left part", {0, 1, 2, 3}, false}, {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        ClearScreen();
        Earth(7, 312, 150);
        for (int dx : c.solidColumns) Earth(100 + dx, 100 + dx, 104, 104);
        const Pixel rest = Drop(100, 100);
        EXPECT_EQ(rest.second == 100, c.stays) << c.name;
        if (!c.stays) {
            EXPECT_EQ(rest.second, 146) << c.name;
        }
    }
}

TEST_F(Falling, SlidesOffGroundOnOneSide) {
    // A slope falling one row per column to the right: the tank slides down
    // it one column per row until the floor at row 150, where ground on both
    // sides moves it right and back left on the last row.
    ClearScreen();
    Earth(7, 312, 150);
    for (int x = 103; x <= 200; ++x) Earth(x, x, 104 + (x - 103), 150);
    EXPECT_EQ(Drop(100, 100), (Pixel{145, 146}));

    // The mirror image slides left.
    ClearScreen();
    Earth(7, 312, 150);
    for (int x = 105; x >= 20; --x) Earth(x, x, 104 + (105 - x), 150);
    EXPECT_EQ(Drop(100, 100), (Pixel{55, 146}));
}

TEST_F(Falling, SlidingStopsAtTheBorderColumns) {
    struct Case {
        int x;
        int restX;
    };
    // A wall right of the tank pushes it left once, but not past column 8.
    const Case cases[] = {{20, 19}, {9, 8}, {8, 8}};
    for (const Case& c : cases) {
        ClearScreen();
        for (int16_t y = 0; y < 200; ++y)
            for (int16_t x = 0; x < 7; ++x) PutPixel(x, y, SkyColour(y < 23 ? 23 : (y > 165 ? 165 : y)));
        Earth(7, 312, 150);
        Earth(c.x + 5, c.x + 20, 104);
        EXPECT_EQ(Drop(c.x, 100), (Pixel{c.restX, 146})) << c.x;
    }
    // The panel beyond the field counts as ground: a tank hanging over the
    // left edge slides back in, and on the floor once more to the right,
    // where column 8 stops the way back.
    ClearScreen();
    Earth(7, 312, 150);
    EXPECT_EQ(Drop(3, 100), (Pixel{5, 146}));
}

TEST_F(Falling, EveryRowDivisibleByThreeCostsTwoPoints) {
    struct Case {
        int from, to;
        int8_t shield;
        int8_t shieldAfter, damageAfter;
    };
    const Case cases[] = {
        {30, 33, 0, 0, 2}, {31, 33, 0, 0, 2}, {34, 35, 0, 0, 0},
        {30, 36, 0, 0, 4}, {30, 33, 1, 0, 1}, {30, 33, 5, 3, 0},
    };
    for (const Case& c : cases) {
        ClearScreen();
        Earth(7, 312, c.to + 4);
        PlayerTable[0].Shield = c.shield;
        PlayerTable[0].Damage = 0;
        PlayerTable[0].Credits = 0;
        CurrentPlayer = 1;
        const Pixel rest = Drop(100, c.from);
        EXPECT_EQ(rest.second, c.to);
        EXPECT_EQ(PlayerTable[0].Shield, c.shieldAfter) << c.from << "-" << c.to;
        EXPECT_EQ(PlayerTable[0].Damage, c.damageAfter) << c.from << "-" << c.to;
        EXPECT_EQ(PlayerTable[1].Credits, 0);
    }
}

TEST_F(Falling, DarkerColourShowsAtOnceWhenTheHullSuffers) {
    // Falling from row 30 to 36 costs points at rows 33 and 36; what the
    // screen shows is read at the retrace of each later row.
    struct Case {
        int8_t shield;
        int atRow34, atRow36;  // damage shown, or -1: the colour is not loaded yet
    };
    const Case cases[] = {{0, 2, 4}, {4, -1, -1}, {2, -1, 2}};
    for (const Case& c : cases) {
        ClearScreen();
        Earth(7, 312, 40);
        PlayerTable[0].Shield = c.shield;
        PlayerTable[0].Damage = 0;
        PlaceTank(0, 100, 30);
        const std::vector<uint8_t> old(W().colourTable + 48, W().colourTable + 51);
        std::vector<std::vector<uint8_t>> shown;  // entry 16 at the retraces of rows 31..36
        W().onRetrace = [this, &shown] { shown.emplace_back(W().colourTable + 48, W().colourTable + 51); };
        DropTanks();
        W().onRetrace = nullptr;
        ASSERT_EQ(PlayerTable[0].TankY, 36);
        ASSERT_EQ(shown.size(), 6u);
        auto colourFor = [&old](int damage) {
            if (damage < 0) return old;
            std::vector<uint8_t> v;
            for (int k = 0; k < 3; ++k)
                v.push_back(static_cast<uint8_t>(std::lround(GamePalette.rgb[27 * 3 + k] * (19 - damage) / 19.0)));
            return v;
        };
        ASSERT_NE(colourFor(2), old);
        EXPECT_EQ(shown[2], old) << int{c.shield};
        EXPECT_EQ(shown[3], colourFor(c.atRow34)) << int{c.shield};
        const std::vector<uint8_t> now(W().colourTable + 48, W().colourTable + 51);
        EXPECT_EQ(now, colourFor(c.atRow36)) << int{c.shield};
    }
}

TEST_F(Falling, LeavesNoTraceAboveAndRedrawsTheBarrel) {
    ClearScreen();
    Earth(7, 312, 150);
    PlayerTable[0].Angle = 50;
    Drop(100, 100);
    // Only the tank at rest and its barrel are in the tank's colours.
    for (const Pixel& p : PixelsOf(TankColour(0))) EXPECT_GE(p.second, 146 - 5) << p.first << "," << p.second;
    for (const Pixel& p : PixelsOf(1, 7, 23, 312, 165)) EXPECT_GE(p.second, 146) << p.first << "," << p.second;
    EXPECT_EQ(GetPixel(104 + 4, 146 - 3), TankColour(0)) << "barrel end at +50 degrees";
}

TEST_F(Falling, TanksFallOneAfterAnother) {
    // Tank 0 falls first and lands on the barrel tip of tank 1 (row 115);
    // tank 1 then falls away and leaves it hanging until the next call.
    GameOptions.PlayerCount = 2;
    ClearScreen();
    Earth(7, 312, 150);
    PlayerTable[1].Angle = 0;
    PlaceTank(1, 100, 120);
    PlaceTank(0, 100, 100);
    DropTanks();
    EXPECT_EQ(PlayerTable[0].TankY, 111);
    EXPECT_EQ(PlayerTable[1].TankY, 146);
    DropTanks();
    EXPECT_EQ(PlayerTable[0].TankY, 137) << "now on the barrel tip at row 141";
    PlayerTable[0].Destroyed = 1;
    PlaceTank(0, 100, 50);
    DropTanks();
    EXPECT_EQ(PlayerTable[0].TankY, 50) << "a destroyed tank does not fall";
}

TEST_F(Falling, EraseTankRemovesOnlyThisTank) {
    ClearScreen();
    Earth(7, 312, 104);
    PlaceTank(0, 100, 100);
    PutPixel(98, 97, TankColour(3));
    PlayerTable[0].TankY = 101;  // as DropTanks calls it
    EraseTank(0);
    EXPECT_TRUE(PixelsOf(TankColour(0)).empty());
    EXPECT_TRUE(PixelsOf(1, 7, 23, 312, 165).empty());
    EXPECT_EQ(GetPixel(98, 97), TankColour(3));
    EXPECT_EQ(PixelsOf(26, 7, 23, 312, 165).size(), 306u * 62u) << "earth stays";
}

}  // namespace
