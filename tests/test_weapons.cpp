/*
 * Tests the game's weapon effects: the ring-drawing routines, each weapon's mark on the field,
 * tank damage, shields and pay, digger walks, the tones each weapon plays, and chains of destroyed
 * tanks. The fixture draws earth and two tanks before each test. Footprint runs a weapon once on a
 * plain field to learn which pixels it reaches, then puts back the screen, player table and random
 * seed, so a later real Impact starts from the same state and draws the same random numbers.
 * RingPointByPoint applies the ring rule to a copy of the screen for a pixel-by-pixel comparison
 * with the game's routines. Sound and timing checks hook W().onSound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ballistics_fixture.h"
#include "data/sine_table.h"

namespace {

// Every test starts with earth, tank 0 at column 20 and tank 1 at column 150, both on row 100, and
// player 0 as the shooter, so hits on tank 1 are paid to player 0.
class Weapons : public BallisticsTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so the earth and tanks are drawn onto freshly reset state.
        BallisticsTest::SetUp();
        Earth(7, 312, 104);
        PlaceTank(0, 20, 100);
        PlaceTank(1, 150, 100);
        CurrentPlayer = 0;
    }

    // The pixels a weapon's effect reaches round (x, y): run it on a field
    // of a plain colour with every tank out of the way.
    std::set<Pixel> Footprint(int8_t weapon, int16_t x, int16_t y, uint8_t turnsInto) {
        // Impact changes the screen, the player table and the random seed, so all three are saved
        // here and put back before returning.
        const auto screen = Snapshot();
        PlayerRecord saved[kMaxPlayers];
        std::copy(PlayerTable, PlayerTable + kMaxPlayers, saved);
        const uint32_t seed = RandomSeed;
        // Fills the field with colour 5, so a pixel counts only if the weapon turned it into the
        // colour asked for. The calls here ask for 0 (sky) or 26.
        for (int16_t r = 23; r <= 165; ++r)
            for (int16_t c = 7; c <= 312; ++c) PutPixel(c, r, 5);
        // With every tank marked destroyed, none is hit, paid for or drawn again during the trial
        // run.
        for (PlayerRecord& p : PlayerTable) p.Destroyed = 1;
        Impact(x, y, weapon, 1.0);
        std::set<Pixel> out;
        for (int r = 23; r <= 165; ++r)
            for (int c = 7; c <= 312; ++c) {
                const uint8_t v = GetPixel(static_cast<int16_t>(c), static_cast<int16_t>(r));
                // A turnsInto of 0 means "became sky", and the sky colour depends on the row, so
                // it is looked up per pixel.
                if (turnsInto == 0 ? v == SkyColour(static_cast<int16_t>(r)) : v == turnsInto) out.insert({c, r});
            }
        Restore(screen);
        std::copy(saved, saved + kMaxPlayers, PlayerTable);
        RandomSeed = seed;
        return out;
    }

    // Returns how many of the given pixels lie inside the area.
    static size_t CountIn(const std::set<Pixel>& pixels, const std::set<Pixel>& area) {
        size_t n = 0;
        for (const Pixel& p : pixels) n += area.count(p);
        return n;
    }
};

// Offsets are SineTable[a] * r / 16384, truncated toward zero. For rx 10, the largest sine entry
// used is below 16384, so dx tops out at 9: columns 151 and 169 are drawn, 150 and 170 never are.
// At a = 0, dy is exactly ry, so rows 95 and 105 are reached. Near 90 degrees dy truncates to 0
// while dx is 9, so the centre itself is never drawn.
TEST_F(Weapons, RingPointsFollowTheTruncatedSineTable) {
    ClearScreen();
    struct Case {
        int16_t rx, ry;
        std::set<Pixel> on, off;
    };
    const Case cases[] = {
        {0, 0, {{160, 100}}, {}},
        {1, 0, {{160, 100}}, {}},  // a radius of 1 truncates to the centre
        {10, 5, {{151, 100}, {169, 100}, {160, 95}, {160, 105}}, {{150, 100}, {170, 100}, {160, 100}}},
        {35, 17, {{126, 100}, {194, 100}, {160, 83}, {160, 117}}, {{125, 100}, {195, 100}}},
    };
    for (const Case& c : cases) {
        const auto before = Snapshot();
        BlastRing(160, 100, c.rx, c.ry, 50);
        const std::set<Pixel> changed = Changed(before, Snapshot());
        for (const Pixel& p : c.on) EXPECT_EQ(changed.count(p), 1u) << c.rx << " " << p.first << "," << p.second;
        for (const Pixel& p : c.off) EXPECT_EQ(changed.count(p), 0u) << c.rx << " " << p.first << "," << p.second;
        // For rx 0 or 1 and ry 0, every offset truncates to 0, so all four points of every angle
        // land on the centre.
        if (c.rx <= 1) {
            EXPECT_EQ(changed, (std::set<Pixel>{{160, 100}}));
        }
        for (const Pixel& p : changed) {
            // The column check is strict because dx stays below rx. The max with 1 lets the centre
            // pass when rx is 0.
            EXPECT_LT(std::abs(p.first - 160), std::max<int>(c.rx, 1));
            EXPECT_LE(std::abs(p.second - 100), c.ry);
        }
        // Each case starts from the same screen, so earlier rings cannot count as changes.
        Restore(before);
    }
}

TEST_F(Weapons, RingPointsOffTheFieldAreSkipped) {
    using Op = std::function<void(int16_t, int16_t)>;
    const std::pair<const char*, Op> ops[] = {
        {"BlastRing", [](int16_t x, int16_t y) { BlastRing(x, y, 35, 28, 50); }},
        {"TripleBlastRing", [](int16_t x, int16_t y) { TripleBlastRing(x, y, 35, 28, 50); }},
        {"ClearRing", [](int16_t x, int16_t y) { ClearRing(x, y, 35, 28); }},
        {"TripleClearRing", [](int16_t x, int16_t y) { TripleClearRing(x, y, 35, 28); }},
        {"FillRing", [](int16_t x, int16_t y) { FillRing(x, y, 35, 28, 26); }},
    };
    // Each centre is one pixel inside a corner, so most of every ring falls outside the field.
    const Pixel centres[] = {{8, 24}, {311, 164}, {8, 164}, {311, 24}};
    Earth(7, 312, 23);  // so that clearing changes something too
    for (const auto& [name, op] : ops)
        for (const Pixel& c : centres) {
            for (int16_t y = 23; y <= 165; ++y)
                for (int16_t x = 7; x <= 312; ++x) PutPixel(x, y, static_cast<uint8_t>(y % 2 ? 26 : 120));
            const auto before = Snapshot();
            op(static_cast<int16_t>(c.first), static_cast<int16_t>(c.second));
            const std::set<Pixel> changed = Changed(before, Snapshot());
            EXPECT_FALSE(changed.empty()) << name;
            for (const Pixel& p : changed) {
                EXPECT_TRUE(p.first >= 7 && p.first <= 312 && p.second >= 23 && p.second <= 165)
                    << name << " at " << p.first << "," << p.second;
            }
        }
}

// The rule of the rings, point by point: at each of the 90 angles, for each
// centre (one, or three 35 columns apart), the four points (x -+ dx, y -+ dy)
// in that order, offsets from the truncated sine table and coordinates
// wrapping as 16-bit values; a point off the field is skipped. Counts the
// hits each tank takes (three per pixel for a triple blast).
enum class Ring { Blast, TripleBlast, Clear, TripleClear, Fill };

// Clearing rings only set sky and count no hits. Fill writes its colour but counts no hits either.
// Blasts count a hit when the overwritten colour is 16..25, indexed as tank old - 16.
void RingPointByPoint(std::vector<uint8_t>& screen, Ring ring, int16_t x, int16_t y, int16_t rx, int16_t ry,
                      uint8_t colour, int hits[10]) {
    const bool triple = ring == Ring::TripleBlast || ring == Ring::TripleClear;
    for (int a = 0; a < 90; ++a) {
        const int dx = SineTable[a] * rx / 16384, dy = SineTable[a + 90] * ry / 16384;
        // A triple ring runs the same rule around centres 35 columns left of, at and right of x.
        for (int centre = triple ? -1 : 0; centre <= (triple ? 1 : 0); ++centre) {
            const int cx = x + 35 * centre;
            const int points[4][2] = {{cx - dx, y - dy}, {cx - dx, y + dy}, {cx + dx, y - dy}, {cx + dx, y + dy}};
            for (const auto& point : points) {
                // Going through uint16_t wraps like 16-bit arithmetic. For example, x 32760 plus
                // dx 20 becomes -32756, which is off the field and skipped.
                const int16_t px = static_cast<int16_t>(static_cast<uint16_t>(point[0]));
                const int16_t py = static_cast<int16_t>(static_cast<uint16_t>(point[1]));
                if (px < 7 || px > 312 || py < 23 || py > 165) continue;
                uint8_t& pixel = screen[static_cast<size_t>(py * 320 + px)];
                if (ring == Ring::Clear || ring == Ring::TripleClear) {
                    pixel = SkyColour(py);
                    continue;
                }
                const uint8_t old = pixel;
                pixel = colour;
                // The hit test uses the colour found before writing. A point drawn twice counts
                // twice only if the first write left a tank colour, which happens when blasting
                // with colour 18.
                if (ring != Ring::Fill && old >= 16 && old <= 25) hits[old - 16] += triple ? 3 : 1;
            }
        }
    }
}

TEST_F(Weapons, RingsDrawEveryPointOfTheRuleAndHitOncePerVisit) {
    // A field of stripes with a few pixels of every tank's colour, so that
    // blasts hit tanks, also where rings overlap themselves.
    ClearScreen();
    // Stripes of 26 and 120..124, with four pixels of each colour 16..25 scattered around the
    // centres, so blasts find tank pixels to hit.
    for (int16_t y = 23; y <= 165; ++y)
        for (int16_t x = 7; x <= 312; ++x) PutPixel(x, y, static_cast<uint8_t>(y % 3 ? 26 : 120 + x % 5));
    for (int k = 0; k < 10; ++k)
        for (int n = 0; n < 4; ++n)
            PutPixel(static_cast<int16_t>(150 + 7 * k - 20 * n), static_cast<int16_t>(90 + 3 * n + k % 4),
                     static_cast<uint8_t>(16 + k));
    const std::vector<uint8_t> field = Snapshot();
    const struct {
        int16_t rx, ry;
    } radii[] = {{0, 0}, {1, 0}, {2, 1}, {10, 5}, {21, 17}, {35, 28}, {63, 63}, {64, 20}, {90, 72}, {-3, 5}};
    // Inside, at the edges (rings of radii 21, 17, which reach 20 columns and
    // 17 rows, one pixel past each), off the field and where coordinates
    // wrap.
    const Pixel centres[] = {{150, 95}, {160, 100}, {20, 40},  {300, 160}, {7, 23},      {26, 60},
                             {293, 60}, {60, 39},   {60, 149}, {-30, 100}, {32760, 100}, {150, -32760}};
    // Colour 18 falls in the tank range, so pixels it rewrites still count as hits when a ring
    // crosses them again. Colour 0 is unused by the clearing kinds.
    const std::pair<Ring, uint8_t> rings[] = {{Ring::Blast, 50},       {Ring::Blast, 18}, {Ring::TripleBlast, 50},
                                              {Ring::TripleBlast, 21}, {Ring::Clear, 0},  {Ring::TripleClear, 0},
                                              {Ring::Fill, 26}};
    for (const auto& [ring, colour] : rings)
        for (const auto& r : radii)
            for (const Pixel& c : centres) {
                Restore(field);
                // Every run resets shields to 0, so all hits go to Damage. The shooter's credits
                // start at 0, so the pay can be compared directly.
                CurrentPlayer = 0;
                PlayerTable[0].Credits = 0;
                for (PlayerRecord& p : PlayerTable) {
                    p.Shield = p.Damage = 0;
                    p.Destroyed = 0;
                }
                const int16_t x = static_cast<int16_t>(c.first), y = static_cast<int16_t>(c.second);
                std::vector<uint8_t> expected(field);
                int hits[10] = {};
                RingPointByPoint(expected, ring, x, y, r.rx, r.ry, colour, hits);
                switch (ring) {
                    case Ring::Blast: BlastRing(x, y, r.rx, r.ry, colour); break;
                    case Ring::TripleBlast: TripleBlastRing(x, y, r.rx, r.ry, colour); break;
                    case Ring::Clear: ClearRing(x, y, r.rx, r.ry); break;
                    case Ring::TripleClear: TripleClearRing(x, y, r.rx, r.ry); break;
                    case Ring::Fill: FillRing(x, y, r.rx, r.ry, colour); break;
                }
                const std::string what = "ring " + std::to_string(static_cast<int>(ring)) + " colour " +
                                         std::to_string(colour) + " radii " + std::to_string(r.rx) + "," +
                                         std::to_string(r.ry) + " at " + std::to_string(x) + "," + std::to_string(y);
                // The credits box (rows 6..14) shows the pay; the rest is the rule's.
                const std::vector<uint8_t> after = Snapshot();
                ASSERT_TRUE(std::equal(after.begin() + 15 * 320, after.end(), expected.begin() + 15 * 320)) << what;
                int paid = 0;
                for (int k = 0; k < 10; ++k) {
                    // (The damage count stops at 127; the pay does not.)
                    EXPECT_EQ(PlayerTable[k].Damage, std::min(hits[k], 127)) << what << " tank " << k;
                    // Only hits on other tanks are paid, 100 each. Hits on tank 0, the shooter,
                    // earn nothing.
                    if (k != 0) paid += 100 * hits[k];
                }
                EXPECT_EQ(PlayerTable[0].Credits, paid) << what;
            }
}

TEST_F(Weapons, DevastorMk1HitsOncePerOverwrittenTankPixel) {
    // Above and left of tank 1 (150..158, rows 100..103, barrel up to row 95):
    // the rings reach rows 93..103 and leave its ground alone.
    const int16_t x = 148, y = 98;
    // The trial run uses velocity 1.0 and the real one 0.0. The check relies on the reach being
    // the same for both.
    const std::set<Pixel> reach = Footprint(WeaponDevastorMk1, x, y, 0);
    const std::set<Pixel> tank = PixelsOf(TankColour(1));
    const size_t hits = CountIn(tank, reach);
    // Makes sure enough tank pixels are in reach for the damage and pay checks to mean something.
    ASSERT_GT(hits, 3u);
    // Starting at 1000 shows the pay is added to existing credits: 100 per hit pixel.
    PlayerTable[0].Credits = 1000;
    Impact(x, y, WeaponDevastorMk1, 0.0);
    EXPECT_EQ(PlayerTable[1].Damage, static_cast<int>(hits));
    EXPECT_EQ(PlayerTable[0].Credits, 1000 + 100 * static_cast<int>(hits));
    // The hit tank is not moved by the blast.
    EXPECT_EQ(PlayerTable[1].TankX, 150);
    EXPECT_EQ(PlayerTable[1].TankY, 100);
    // The crater is sky wherever the tank has not been drawn again.
    for (const Pixel& p : reach) {
        const uint8_t v = GetPixel(static_cast<int16_t>(p.first), static_cast<int16_t>(p.second));
        EXPECT_TRUE(v == SkyColour(static_cast<int16_t>(p.second)) || v == TankColour(1) || v == 1)
            << p.first << "," << p.second << " " << int{v};
    }
    // Colours 37 through 72 are checked to be gone from the whole field once the impact is over.
    for (uint8_t fire = 37; fire <= 72; ++fire) EXPECT_TRUE(PixelsOf(fire, 7, 23, 312, 165).empty()) << "fire left";
    // The tank stands whole again.
    EXPECT_EQ(PixelsOf(TankColour(1)), tank);
}

TEST_F(Weapons, CraterCutsIntoEarth) {
    // Aimed at column 230, right of tank 1, so the crater meets only earth (colour 26).
    const std::set<Pixel> reach = Footprint(WeaponDevastorMk3, 230, 110, 0);
    size_t earth = 0;
    for (const Pixel& p : reach) earth += GetPixel(static_cast<int16_t>(p.first), static_cast<int16_t>(p.second)) == 26;
    ASSERT_GT(earth, 100u);
    Impact(230, 110, WeaponDevastorMk3, 0.0);
    for (const Pixel& p : reach)
        EXPECT_EQ(GetPixel(static_cast<int16_t>(p.first), static_cast<int16_t>(p.second)),
                  SkyColour(static_cast<int16_t>(p.second)));
    // Tank 1 is outside the reach and takes no damage.
    EXPECT_EQ(PlayerTable[1].Damage, 0);
}

TEST_F(Weapons, ExterminatorHitsThreeTimesPerPixel) {
    // The right-hand explosion is centred over the barrel of tank 1 and
    // reaches down to row 102, short of the tank's ground.
    const int16_t x = 154 - 35, y = 74;
    const std::set<Pixel> reach = Footprint(WeaponExterminator, x, y, 0);
    const size_t pixels = CountIn(PixelsOf(TankColour(1)), reach);
    ASSERT_GT(pixels, 3u);
    // Keeping 3 hits per pixel within 127 means the shield absorbs every hit and none passes to
    // Damage.
    ASSERT_LE(3 * pixels, 127u);
    PlayerTable[1].Shield = 127;
    Impact(x, y, WeaponExterminator, 0.0);
    EXPECT_EQ(127 - PlayerTable[1].Shield, 3 * static_cast<int>(pixels));
    EXPECT_EQ(PlayerTable[1].Damage, 0);
    // Pay follows hits, not damage: 300 per pixel even though the shield took them all.
    EXPECT_EQ(PlayerTable[0].Credits, 300 * static_cast<int>(pixels));
}

TEST_F(Weapons, DiggerOutsideTheFieldDigsNothing) {
    // Rows 166 and 170 lie below the field's last row, 165, and -5 lies above its first, 23.
    for (int16_t y : {int16_t{166}, int16_t{170}, int16_t{-5}}) {
        const auto before = Snapshot();
        // A fixed seed makes any random walk repeatable for each row tried.
        RandomSeed = 5;
        Impact(160, y, WeaponDigger80RD, 0.0);
        EXPECT_EQ(Changed(before, Snapshot()), std::set<Pixel>{}) << y;
    }
}

TEST_F(Weapons, DiggerNeverTouchesATank) {
    ClearScreen();
    Earth(7, 312, 30);
    PlaceTank(0, 20, 100);
    PlaceTank(1, 150, 100);
    const auto before = Snapshot();
    std::set<Pixel> changed;
    bool walked = false;
    // The digger plays one Silence after its walk's tones, so the screen taken then holds the
    // walk's changes alone.
    W().onSound = [&](const char* what, uint16_t) {
        if (!walked && std::string(what) == "Silence") {
            walked = true;
            changed = Changed(before, Snapshot());
        }
    };
    Impact(154, 101, WeaponDigger80RD, 0.0);
    ASSERT_TRUE(walked);
    EXPECT_GT(changed.size(), 100u);
    for (const Pixel& p : changed) {
        // Only pixels that were earth (26) may change, so no tank or sky pixel is dug.
        EXPECT_EQ(before[static_cast<size_t>(p.second * 320 + p.first)], 26) << p.first << "," << p.second;
        EXPECT_GE(p.second, 100) << "the walk never rises above the impact row";
    }
}

TEST_F(Weapons, ForwardDiggersStayOnTheirSide) {
    ClearScreen();
    Earth(7, 312, 30);
    for (PlayerRecord& p : PlayerTable) p.Destroyed = 1;
    struct Case {
        int8_t weapon;
        double vx;
        // Columns 159..161 are ignored around the impact column 160.
        bool left, right;  // holes expected left of 159 / right of 161
    };
    const Case cases[] = {
        {WeaponDigger80FD, 1.0, false, true},
        {WeaponDigger80FD, -1.0, true, false},
        {WeaponDigger40FD, 0.0, false, true},
        {WeaponDigger80RD, 1.0, true, true},
    };
    for (const Case& c : cases) {
        const auto before = Snapshot();
        Impact(160, 60, c.weapon, c.vx);
        bool left = false, right = false;
        for (const Pixel& p : Changed(before, Snapshot())) {
            left |= p.first < 159;
            right |= p.first > 161;
        }
        EXPECT_EQ(left, c.left) << int{c.weapon} << " " << c.vx;
        EXPECT_EQ(right, c.right) << int{c.weapon} << " " << c.vx;
        Restore(before);
    }
}

TEST_F(Weapons, CreatorBuriesATank) {
    // Here the reach is the set of pixels the Creator turns into earth (26).
    const std::set<Pixel> reach = Footprint(WeaponCreatorC2, 154, 100, 26);
    ASSERT_GT(reach.size(), 500u);
    const std::set<Pixel> tank = PixelsOf(TankColour(1));
    Impact(154, 100, WeaponCreatorC2, 0.0);
    EXPECT_EQ(PixelsOf(TankColour(1)), tank) << "drawn again on top, where it was";
    EXPECT_EQ(PlayerTable[1].Damage, 0);
    for (const Pixel& p : reach) {
        const uint8_t v = GetPixel(static_cast<int16_t>(p.first), static_cast<int16_t>(p.second));
        EXPECT_TRUE(v == 26 || v == TankColour(1) || v == 1) << p.first << "," << p.second;
    }
    // Above the tank and its barrel, the field ends up as earth.
    EXPECT_EQ(GetPixel(150, 99), 26);
    EXPECT_EQ(GetPixel(154, 90), 26);
}

TEST_F(Weapons, EachWeaponSoundsItsOwnTones) {
    // What a weapon plays, as (tone, wait) events, drawing its random parts
    // from the generator as the game does; the crumble roll follows.
    using Script = std::function<std::vector<std::pair<int, int>>()>;
    // Each tone is RandomInt(range) + base cast to uint16_t, followed by a wait of 1. A negative
    // base wraps: -20 becomes 65516.
    auto rounds = [](std::vector<std::pair<int, int>>& out, int n, uint16_t range, int base) {
        for (int k = 0; k < n; ++k) out.push_back({static_cast<uint16_t>(RandomInt(range) + base), 1});
    };
    auto devastor = [rounds](int first, int last, int grow, int clear) {
        return [=] {
            std::vector<std::pair<int, int>> out;
            // A growing phase, then a clearing phase. For Mk1 at i = 1, the growing base is (50 -
            // 5) * 10 = 450, giving tones 450..949. The clearing base is -50.
            for (int i = first; i <= last; ++i) rounds(out, 11, 500, (50 - grow * i) * 10);
            for (int i = first; i <= last; ++i) rounds(out, 11, 500, -clear * i);
            return out;
        };
    };
    const Script exterminator = [rounds] {
        std::vector<std::pair<int, int>> out;
        for (int phase = 0; phase < 2; ++phase)
            for (int i = 0; i <= 35; ++i) {
                const int ring = phase == 0 ? (50 - i) * 10 : -10 * i;
                // Each ring level plays 270 tones without waits, then 10 with them.
                for (int n = 0; n < 270; ++n) out.push_back({static_cast<uint16_t>(RandomInt(500) + ring), 0});
                rounds(out, 10, 500, ring);
            }
        return out;
    };
    const Script creator = [rounds] {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i <= 20; ++i) rounds(out, 10, 200, 20 * i);
        return out;
    };
    auto digger = [](int steps) {
        return [steps] {
            std::vector<std::pair<int, int>> out;
            for (int n = 0; n <= steps; ++n) {
                // Each digger step plays one tone in 100..199, then draws twice more from the
                // generator without sounding them.
                out.push_back({100 + RandomInt(100), 0});
                RandomInt(5);
                RandomInt(5);
            }
            return out;
        };
    };
    const std::pair<int8_t, Script> cases[] = {
        {WeaponDevastorMk1, devastor(1, 10, 5, 50)},
        {WeaponDevastorMk2, devastor(1, 20, 2, 20)},
        {WeaponDevastorMk3, devastor(0, 35, 1, 10)},
        {WeaponExterminator, exterminator},
        {WeaponCreatorC2, creator},
        {WeaponDigger40FD, digger(5000)},
        {WeaponDigger80RD, digger(10000)},
    };
    for (PlayerRecord& p : PlayerTable) p.Destroyed = 1;
    GameOptions.Sound = 1;
    for (const auto& [weapon, script] : cases) {
        RandomSeed = 4321;
        std::vector<std::pair<int, int>> expected = script();
        // The crumble roll that follows the weapon's own sounds draws once more.
        RandomInt(100);
        const uint32_t seedAfter = RandomSeed;

        RandomSeed = 4321;
        std::vector<std::pair<int, int>> played;
        int silences = 0;
        W().onSound = [&](const char* what, uint16_t v) {
            const std::string w = what;
            if (w == "Tone") played.push_back({v, 0});
            // A Wait of 1 marks the tone just before it, matching the scripts' second value.
            if (w == "Wait" && v == 1 && !played.empty()) played.back().second = 1;
            if (w == "Silence") ++silences;
        };
        Impact(160, 120, weapon, 1.0);
        W().onSound = nullptr;
        EXPECT_TRUE(played == expected) << int{weapon} << ": " << played.size() << " tones, " << expected.size()
                                        << " expected";
        EXPECT_EQ(silences, 1) << int{weapon};
        // The same final seed shows Impact drew from the generator exactly as many times as the
        // script plus the roll.
        EXPECT_EQ(RandomSeed, seedAfter) << int{weapon};
    }
}

TEST_F(Weapons, ChainOfDestroyedTanksPaysTheShooter) {
    // Tanks 1 and 2 are beyond repair and far apart: the first one's
    // explosion runs its own aftermath, which destroys the second.
    GameOptions.PlayerCount = 3;
    PlaceTank(2, 250, 100);
    // A damage of 19 is enough that any further effect destroys the tank.
    PlayerTable[1].Damage = 19;
    PlayerTable[2].Damage = 19;
    PlayerTable[0].Credits = 0;
    struct Case {
        uint8_t shooter;
        int32_t pay;
    };
    // The expected pay is 1500 per tank destroyed, other than the shooter's own: 3000 when player
    // 0 shoots, 1500 when tank 2 shoots and is itself one of the two.
    const Case cases[] = {{0, 3000}, {2, 1500}};
    const auto field = Snapshot();
    for (const Case& c : cases) {
        Restore(field);
        PlayerTable[1].Destroyed = PlayerTable[2].Destroyed = 0;
        PlayerTable[1].Damage = PlayerTable[2].Damage = 19;
        for (PlayerRecord& p : PlayerTable) p.Credits = p.Earnings = 0;
        DestroyedCount = 0;
        CurrentPlayer = c.shooter;
        std::vector<int> countAtExplosion;
        W().onSound = [&countAtExplosion](const char* what, uint16_t v) {
            // Records DestroyedCount at each Wait of 100, the pause that marks an explosion.
            if (std::string(what) == "Wait" && v == 100) countAtExplosion.push_back(DestroyedCount);
        };
        // The laser impact at the corner is the trigger for the chain.
        Impact(0, 0, WeaponLaser, 0.0);
        W().onSound = nullptr;
        EXPECT_EQ(PlayerTable[c.shooter].Credits, c.pay);
        EXPECT_EQ(PlayerTable[c.shooter].Earnings, c.pay);
        EXPECT_EQ(PlayerTable[1].Destroyed, 1);
        EXPECT_EQ(PlayerTable[2].Destroyed, 1);
        EXPECT_EQ(DestroyedCount, 2);
        // The second explosion happens inside the first, before either is counted.
        EXPECT_EQ(countAtExplosion, (std::vector<int>{0, 0}));
        EXPECT_TRUE(PixelsOf(TankColour(1)).empty() && PixelsOf(TankColour(2)).empty())
            << "destroyed tanks are not drawn again";
    }
}

}  // namespace
