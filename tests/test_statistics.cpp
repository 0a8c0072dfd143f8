/*
 * Checks the end-of-round statistics dialog (Statistik) and the tank info dialog (InfoTank) by
 * reading video memory and the Okay hot zone while each dialog waits for input. Every test sets up
 * player data and opens its dialog through WhileOpen. WhileOpen draws a field for the current
 * player count and takes a snapshot of the screen. It then feeds one Enter key and runs the test's
 * checks at the first idle. Afterwards it requires exactly one idle and the restored screen. Box
 * and row positions follow from GameOptions.PlayerCount, so each test sets it before calling
 * WhileOpen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play_support.h"
#include "shop/statistics.h"
#include "ui/dialog.h"

using namespace play;

namespace {

// Fixture whose only addition is WhileOpen; TankInfo derives from it to reuse the same open, look
// and close sequence.
class Statistics : public PlayTest {
protected:
    // Opens the dialog, runs look on the screen while it waits, answers
    // Okay, and checks that the screen under it comes back.
    template <typename Open>
    void WhileOpen(Open open, std::function<void()> look) {
        // NewField reads the player count, so callers must set GameOptions.PlayerCount before
        // WhileOpen and not inside open.
        NewField(GameOptions.PlayerCount);
        // The snapshot is taken after the field is drawn and before the dialog opens, so the final
        // comparison proves the dialog put back exactly what it covered.
        const std::vector<uint8_t> before = Screen();
        // The callback captures look by reference and fires only for idle 0, so the checks run
        // once, while the dialog is on screen and before the Enter key is consumed.
        feeder.onIdle = [&](int idle) {
            if (idle == 0) look();
        };
        // Counters and keys are reset on every call, because the HullLine and BoxGrows cases call
        // WhileOpen several times on the same feeder.
        feeder.idles = 0;
        feeder.keys = {kEnter};
        feeder.Install(Host());
        // Player values that the checks depend on are set inside open, so they are applied after
        // NewField has run.
        open();
        // One idle means the dialog waited once and the single Enter closed it; zero would mean it
        // never waited, and two would mean Enter was not taken as Okay.
        EXPECT_EQ(feeder.idles, 1);
        EXPECT_TRUE(Screen() == before);
    }
};

TEST_F(Statistics, BoxGrowsWithThePlayers) {
    // The box is 30 + 8 rows per player high and centred. Each extra player moves the top up 4 and
    // the bottom down 4: 2 players give 72..118 (46 rows), 5 give 60..130 and 10 give 40..150.
    const struct {
        uint8_t players;
        int top, bottom;
    } cases[] = {{2, 72, 118}, {10, 40, 150}, {5, 60, 130}};
    for (const auto& c : cases) {
        GameOptions.PlayerCount = c.players;
        WhileOpen([] { Statistik("End of Round 1"); },
                  [&] {
                      // Opposite corners of the outer frame; the bottom-right check uses x 260, so
                      // the box spans at least columns 60..260.
                      EXPECT_EQ(At(60, c.top), 15);
                      EXPECT_EQ(At(260, c.bottom), 0);
                      EXPECT_EQ(At(100, c.top + 2), 6);  // darker than other dialogs
                      // Title bar and table, sunken.
                      EXPECT_EQ(At(65, c.top + 5), 0);
                      EXPECT_EQ(At(200, c.top + 15), 15);
                      // The sunken table starts 8 rows per player plus 10 above the bottom. For 2
                      // players that is 118 - 16 - 10 = 92.
                      EXPECT_EQ(At(65, c.bottom - 8 * c.players - 10), 0);
                      EXPECT_EQ(At(255, c.bottom - 5), 15);
                      // The Okay button fills the right end of the title bar, rows top+5..top+15,
                      // and answers to the Enter key that WhileOpen feeds.
                      const HotZone& z = ZoneTable[kStatisticsOkay];
                      EXPECT_EQ(z.x1, 205);
                      EXPECT_EQ(z.y1, c.top + 5);
                      EXPECT_EQ(z.x2, 255);
                      EXPECT_EQ(z.y2, c.top + 15);
                      EXPECT_EQ(std::string(z.key, z.keyLength), kKeyEnter);
                      // The title is centred on column 133. "End of Round 1" is 14 small glyphs of
                      // 4 pixels, so half its width is 28 and it starts at 105.
                      EXPECT_TRUE(TextAt(Vram(), 133 - 28, c.top + 7, "End of Round 1", SmallFont, 2, 89, 6));
                      EXPECT_TRUE(TextAt(Vram(), 222, c.top + 7, "Okay", SmallFont, 2, 81));
                  });
    }
}

// With all earnings zero, every bar still draws one column and every surviving tank gets a star.
TEST_F(Statistics, BarsAndStarsAtTheStartOfAGame) {
    GameOptions.PlayerCount = 3;  // top 68, bottom 122
    WhileOpen([] { Statistik("End of Game"); },
              [&] {
                  for (int i = 0; i < 3; ++i) {
                      // Rows are 8 apart and counted up from the bottom. For 3 players the bottom
                      // is 122, so the rows lie at 98, 106 and 114, and each row i is drawn in
                      // colour 27 + i.
                      const int r = 122 - 24 + 8 * i;
                      const uint8_t colour = static_cast<uint8_t>(27 + i);
                      // best is 1: every bar is the single column 135.
                      EXPECT_TRUE(AllColour(Vram(), 135, r - 6, 135, r - 2, colour)) << i;
                      EXPECT_EQ(At(136, r - 4), 6) << i;
                      // The star sits two columns past the bar's end (137 + length), one row
                      // higher than the bar.
                      EXPECT_TRUE(TextAt(Vram(), 137, r - 8, "*", SmallFont, 1, colour)) << i;
                      EXPECT_TRUE(TextAt(Vram(), 68, r - 7, PlayerTable[i].Name.Str(), SmallFont, 1, colour)) << i;
                      // Earnings are right-aligned so that they end at column 252: a single "0"
                      // starts at 248.
                      EXPECT_TRUE(TextAt(Vram(), 248, r - 7, "0", SmallFont, 1, colour, 6)) << i;
                  }
              });
}

TEST_F(Statistics, BarsScaleToTheBestAndTheDestroyedHaveNoStar) {
    GameOptions.PlayerCount = 3;
    WhileOpen(
        [] {
            PlayerTable[0].Earnings = 5000;
            PlayerTable[1].Earnings = 10000;
            PlayerTable[2].Earnings = 1500;
            PlayerTable[2].Destroyed = 1;
            Statistik("End of Round 2");
        },
        [&] {
            // The longest bar is 65 columns for the best earnings. Shorter bars are scaled to it
            // and rounded: 1500 / 10000 * 65 = 9.75, which gives 10.
            const int lengths[3] = {33, 65, 10};  // round(32.5), 65, round(9.75)
            for (int i = 0; i < 3; ++i) {
                const int r = 98 + 8 * i;
                const uint8_t colour = static_cast<uint8_t>(27 + i);
                EXPECT_TRUE(AllColour(Vram(), 135, r - 6, 135 + lengths[i], r - 2, colour)) << i;
                // The column right after the bar must not be bar colour, which proves the bar is
                // exactly lengths[i] + 1 columns wide and not longer.
                EXPECT_NE(At(136 + lengths[i], r - 4), colour) << i;
                // Right-aligned at 252: "10000" has 5 glyphs and starts at 232.
                const std::string number = NumberToText(PlayerTable[i].Earnings, 1);
                EXPECT_TRUE(
                    TextAt(Vram(), 252 - 4 * static_cast<int>(number.size()), r - 7, number, SmallFont, 1, colour, 6))
                    << i;
            }
            // Stars follow each surviving bar's end: row 98 has a bar of 33 and row 106 has 65.
            EXPECT_TRUE(TextAt(Vram(), 137 + 33, 98 - 8, "*", SmallFont, 1, 27));
            EXPECT_TRUE(TextAt(Vram(), 137 + 65, 106 - 8, "*", SmallFont, 1, 28));
            // No star behind the destroyed tank's bar.
            EXPECT_TRUE(AllColour(Vram(), 137 + 10, 114 - 8, 140 + 10, 114 - 2, 6));
        });
}

// Slots beyond the game keep the earnings of an earlier, larger game; they
// neither get a row nor set the scale.
TEST_F(Statistics, OnlyThePlayersInTheGameSetTheScale) {
    GameOptions.PlayerCount = 2;  // top 72, bottom 118
    WhileOpen(
        [] {
            PlayerTable[0].Earnings = 400;
            PlayerTable[1].Earnings = 100;
            // Had slot 2 counted, 90000 would be the best and 400 would scale to under one column;
            // the expected 65 and 16 prove that only the two playing slots are compared.
            PlayerTable[2].Earnings = 90000;
            PlayerTable[2].Name.Set("Ghost");
            Statistik("End of Game");
        },
        [&] {
            // 400 is the best and gets 65; 100 / 400 * 65 = 16.25, which rounds to 16.
            const int lengths[2] = {65, 16};  // round(16.25)
            for (int i = 0; i < 2; ++i) {
                const int r = 102 + 8 * i;
                const uint8_t colour = static_cast<uint8_t>(27 + i);
                EXPECT_TRUE(AllColour(Vram(), 135, r - 6, 135 + lengths[i], r - 2, colour)) << i;
                EXPECT_NE(At(136 + lengths[i], r - 4), colour) << i;
            }
            // Nothing below the last row but the table's inside.
            EXPECT_TRUE(AllColour(Vram(), 66, 111, 254, 112, 6));
        });
}

// Uses the Statistics fixture's WhileOpen for the tank info dialog, which reuses the hot zone
// kStatisticsOkay for its button.
class TankInfo : public Statistics {};

TEST_F(TankInfo, LayoutAndWeaponList) {
    GameOptions.PlayerCount = 4;
    PlayerRecord& p = PlayerTable[2];
    WhileOpen(
        [&] {
            p.Name.Set("Gunnhild");
            p.Credits = 4711;
            p.Damage = 1;
            p.Shield = 12;
            p.Kind = KindRandom;
            // For a Random player the dialog names the intelligence stored in AimMemory's
            // EffectiveKind, not Kind itself.
            AimMemory[2].EffectiveKind = KindStraight;
            // Clearing every slot first leaves exactly two weapons with ammunition, so the list
            // must show two rows and no third.
            for (int32_t& a : p.Ammo) a = 0;
            p.Ammo[WeaponLaser] = 800;
            p.Ammo[WeaponCreatorC2] = 5;
            InfoTank(2);
        },
        [&] {
            EXPECT_EQ(At(55, 40), 15);
            EXPECT_EQ(At(265, 148), 0);
            EXPECT_EQ(At(60, 60), 0);  // the list, sunken
            EXPECT_TRUE(AllColour(Vram(), 61, 46, 61, 54, 6));
            // The name is centred on column 160: "Gunnhild" is 8 glyphs, so half of 32 pixels is
            // 16.
            EXPECT_TRUE(TextAt(Vram(), 160 - 16, 47, "Gunnhild", SmallFont, 1, 29, 6));
            // The credits line starts with glyph code 0 (the small font's currency sign, see the
            // text tests), which the std::string keeps as an embedded zero byte.
            const std::string credits = std::string(1, '\0') + " 4711";
            // The right-hand lines are centred on column 229: the credit text has 6 glyphs, so it
            // starts 12 to the left.
            EXPECT_TRUE(TextAt(Vram(), 229 - 12, 62, credits, SmallFont, 2, 81, 8));
            // Truncated: 94, where the panel shows 95.
            EXPECT_TRUE(TextAt(Vram(), 229 - 18, 77, "Hull: 94%", SmallFont, 2, 81, 8));
            EXPECT_TRUE(TextAt(Vram(), 229 - 22, 92, "Shield: 12%", SmallFont, 2, 81, 8));
            // Dr. Random shows the intelligence it plays this round.
            EXPECT_TRUE(TextAt(Vram(), 229 - 28, 107, "Capt. Straight", SmallFont, 2, 81, 8));
            // Weapon names start at column 63; their amounts are right-aligned to end at 178, so
            // "800" starts at 166 and "5" starts at 174.
            EXPECT_TRUE(TextAt(Vram(), 63, 62, "Laser", SmallFont, 2, 81, 8));
            EXPECT_TRUE(TextAt(Vram(), 178 - 12, 62, "800", SmallFont, 2, 81, 8));
            EXPECT_TRUE(TextAt(Vram(), 63, 70, "Creator C2", SmallFont, 2, 81, 8));
            EXPECT_TRUE(TextAt(Vram(), 178 - 4, 70, "5", SmallFont, 2, 81, 8));
            // Rows 78..84 would hold a third weapon; they must be the list's inside colour 8.
            EXPECT_TRUE(AllColour(Vram(), 63, 78, 177, 84, 8));  // no third row
            const HotZone& z = ZoneTable[kStatisticsOkay];
            // This dialog puts the same hot zone id at a fixed place, 196..260 by 133..143,
            // independent of the player count.
            EXPECT_EQ(z.x1, 196);
            EXPECT_EQ(z.y1, 133);
            EXPECT_EQ(z.x2, 260);
            EXPECT_EQ(z.y2, 143);
            EXPECT_TRUE(TextAt(Vram(), 221, 135, "Okay", SmallFont, 2, 81, 8));
        });
}

TEST_F(TankInfo, HullLine) {
    GameOptions.PlayerCount = 2;
    // The expected percentages fit (19 - damage) * 100 / 19 truncated: 0 gives 100, 1 gives 94 and
    // 10 gives 47. A destroyed tank shows "Destroyed" instead, centred like the other lines (9
    // glyphs, so 229 - 18 = 211).
    const struct {
        int8_t damage;
        uint8_t destroyed;
        std::string line;
        int x;
    } cases[] = {
        {0, 0, "Hull: 100%", 229 - 20},
        {10, 0, "Hull: 47%", 229 - 18},
        {19, 1, "Destroyed", 211},
    };
    for (const auto& c : cases) {
        WhileOpen(
            [&] {
                PlayerTable[1].Damage = c.damage;
                PlayerTable[1].Destroyed = c.destroyed;
                PlayerTable[1].Shield = 3;
                InfoTank(1);
            },
            [&] {
                EXPECT_TRUE(TextAt(Vram(), c.x, 77, c.line, SmallFont, 2, 81, 8)) << c.line;
                // Shield, credits and weapons stay in view.
                EXPECT_TRUE(TextAt(Vram(), 229 - 20, 92, "Shield: 3%", SmallFont, 2, 81, 8));
                // With ammunition left from the fixture's setup, the first list row shows Devastor
                // Mk1 in every case.
                EXPECT_TRUE(TextAt(Vram(), 63, 62, "Devastor Mk1", SmallFont, 2, 81, 8));
            });
    }
}

TEST_F(TankInfo, NoAmmunitionShowsAnEmptyList) {
    GameOptions.PlayerCount = 2;
    WhileOpen(
        [] {
            for (int32_t& a : PlayerTable[0].Ammo) a = 0;
            InfoTank(0);
        },
        [&] { EXPECT_TRUE(AllColour(Vram(), 61, 61, 179, 142, 8)); });
}

}  // namespace
