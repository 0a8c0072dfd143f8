/*
 * Tests drive the Buy Weapons, Repair Tank and Transfer Credits dialogs and the Specials menu
 * through the MenuTest harness. Key, Click, Hold and Type script the input before the dialog
 * function runs under Play, and Check blocks sit in that script where their expectations should
 * hold. The Shop fixture adds pixel checks: Shows and Looks draw the expected picture with the
 * real text routines, compare it with the rectangle on screen, then restore video memory and text
 * state. Zone checks read the ZoneTable entries the dialogs fill. Transfer narrows every test to a
 * three-player game.
 */
#include <algorithm>

#include "data/tables.h"
#include "game/control_panel.h"
#include "menu_support.h"
#include "shop/buy.h"
#include "shop/repair.h"
#include "shop/shop_menu.h"
#include "shop/statistics.h"

namespace {

// A one-character string holding byte zero, put before every amount and followed by a space; it is
// built with the length constructor because a literal would end at the zero.
const std::string kSign(1, '\0');

class Shop : public MenuTest {
protected:
    // Player 0 is made current so Me() is the player the dialogs work on, and the game palette is
    // loaded so colour-table checks compare real values.
    void SetUp() override {
        MenuTest::SetUp();
        CurrentPlayer = 0;
        LoadPalette(GamePalette);
    }
    PlayerRecord& Me() { return PlayerTable[0]; }

    // The credits box of the top bar shows the current player's credits.
    bool CreditsShow(int32_t credits) {
        // The text is centred on x 283 at 4 pixels a character: "<sign> 1500" has 6 characters, so
        // it starts at 283 - 12 = 271 and ends at 295.
        const std::string text = kSign + " " + NumberToText(credits, 1);
        return Shows(252, 7, 312, 13, 8, static_cast<int16_t>(283 - 2 * static_cast<int>(text.size())), 7, text, 81, 2);
    }
    // Each of these runs its dialog under Play, which consumes the input scripted beforehand, and
    // returns the dialog's result; the script must be complete before the call.
    bool Buy(uint8_t p) {
        bool bought = false;
        Play([&] { bought = BuyWeapons(p); });
        return bought;
    }
    bool Repair() {
        bool repaired = false;
        Play([&] { repaired = RepairTank(); });
        return repaired;
    }
    TurnOutcome Specials() {
        TurnOutcome result = TurnOutcome::Continue;
        Play([&] { result = SpecialsMenu(CurrentPlayer); });
        return result;
    }
    // Weapon w is offered on row r with the key digit of its place.
    void ExpectOffered(int w, int r) {
        // A weapon's zone sits at a fixed index whatever its row; only the row decides where it is
        // drawn, at 35 + 12 * r, so row 2 spans y 59 to 69.
        const HotZone& z = ZoneTable[kFirstWeapon + w];
        const int16_t y = static_cast<int16_t>(35 + 12 * r);
        EXPECT_EQ(z.x1, 25) << w;
        EXPECT_EQ(z.y1, y) << w;
        EXPECT_EQ(z.y2, y + 10) << w;
        // Rows 0 to 8 answer to '1' to '9'; the tenth row (r 9) answers to '0'.
        const std::string key(1, r < 9 ? static_cast<char>('1' + r) : '0');
        EXPECT_EQ(std::string(z.key, z.keyLength), key) << w;
        EXPECT_TRUE(Looks(26, static_cast<int16_t>(y + 1), 34, static_cast<int16_t>(y + 9), 8,
                          {{29, static_cast<int16_t>(y + 2), key, 0, 2}}))
            << "the key digit of " << w;
        EXPECT_TRUE(SunkenFrameAt(37, y, 170, y + 10)) << w;
        const WeaponRow& row = WeaponTable[w];
        // The button reads name, lot size, sign and price, in that form, so a changed table row
        // changes the expected text.
        const std::string text = std::string(row.WeaponName) + " (" + std::to_string(row.LotSize) + " for " + kSign +
                                 " " + std::to_string(row.Price) + ")";
        EXPECT_TRUE(Shows(38, static_cast<int16_t>(y + 1), 169, static_cast<int16_t>(y + 9), 8, 39,
                          static_cast<int16_t>(y + 2), text, 81, 2))
            << text;
    }
    void ExpectNotOffered(int w) {
        const HotZone& z = ZoneTable[kFirstWeapon + w];
        // A weapon that is not offered has all four corners zero and a key of one zero byte rather
        // than an empty key.
        EXPECT_EQ(z.x1 + z.y1 + z.x2 + z.y2, 0) << w;
        EXPECT_EQ(std::string(z.key, z.keyLength), std::string(1, '\0')) << w;
    }
    bool NothingOnOffer() { return Shows(50, 88, 150, 98, 8, 56, 90, "No weapons available!", 81, 2); }
    // Row r of the stock list.
    bool StockShows(int r, const std::string& name, int32_t units) {
        // Stock rows are 8 pixels apart from y 54; the count ends at x 293, 4 pixels a character,
        // so "200" starts at 281.
        const int16_t y = static_cast<int16_t>(54 + 8 * r);
        const std::string n = NumberToText(units, 1);
        return Shows(176, y, 240, static_cast<int16_t>(y + 6), 8, 178, y, name, 81, 2) &&
               Shows(241, y, 294, static_cast<int16_t>(y + 6), 8,
                     static_cast<int16_t>(293 - 4 * static_cast<int>(n.size())), y, n, 81, 2);
    }
    // One text of a picture that Looks compares.
    struct Pen {
        int16_t x, y;
        std::string text;
        uint8_t colour, mode;
    };
    // A button label: a blank where its hot-key letter stands, the letter
    // alone in colour 0 over it.
    static std::vector<Pen> Label(int16_t x, int16_t y, const std::string& label, int hot) {
        // A negative place means the label has no hot-key letter and is drawn in one pen.
        if (hot < 0) return {{x, y, label, 81, 2}};
        const size_t at = static_cast<size_t>(hot);
        std::string gap = label;
        // The letter is blanked in the first pen and drawn alone 4 pixels per character further
        // right: "Balance" at 187 with hot 1 puts the 'a' at 191.
        gap[at] = ' ';
        return {{x, y, gap, 81, 2}, {static_cast<int16_t>(x + 4 * hot), y, label.substr(at, 1), 0, 2}};
    }
    // True when (x1, y1)-(x2, y2) shows nothing but the pens' texts on bg.
    bool Looks(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t bg, const std::vector<Pen>& pens) {
        // The screen is saved first so the expected picture can be drawn over the real one and
        // then wiped out again.
        const std::vector<uint8_t> screen = Screen();
        const uint8_t oldColour = TextColour, oldMode = TextMode;
        FillBox(x1, y1, x2, y2, bg);
        for (const Pen& pen : pens) {
            TextColour = pen.colour;
            TextMode = pen.mode;
            DrawText(pen.x, pen.y, pen.text);
        }
        // Only the box is compared; any pixel the pens drew outside it is ignored.
        bool same = true;
        for (int yy = y1; yy <= y2; ++yy)
            for (int xx = x1; xx <= x2; ++xx)
                if (Vram()[yy * 320 + xx] != screen[static_cast<size_t>(yy * 320 + xx)]) same = false;
        // Restoring video memory and then the text colour and mode means a check, passed or
        // failed, leaves nothing the dialog could see afterwards.
        std::memcpy(Vram(), screen.data(), screen.size());
        TextColour = oldColour;
        TextMode = oldMode;
        return same;
    }
    bool SunkenFrameAt(int x1, int y1, int x2, int y2) {
        // Only three corners are tested: dark at top-left, light at bottom-right and top-right.
        return Vram()[y1 * 320 + x1] == 0 && Vram()[y2 * 320 + x2] == 15 && Vram()[y1 * 320 + x2] == 15;
    }
    // Zone id covers (x1, y1)-(x2, y2), answers to key and has style.
    void ExpectZone(uint8_t id, int x1, int y1, int x2, int y2, const std::string& key, uint8_t style) {
        const HotZone& z = ZoneTable[id];
        EXPECT_EQ(z.x1, x1) << int(id);
        EXPECT_EQ(z.y1, y1) << int(id);
        EXPECT_EQ(z.x2, x2) << int(id);
        EXPECT_EQ(z.y2, y2) << int(id);
        EXPECT_EQ(std::string(z.key, z.keyLength), key) << int(id);
        EXPECT_EQ(z.style, style) << int(id);
    }
    // An empty text means the row must hold nothing but background 8.
    bool StockRowEmpty(int r) {
        const int16_t y = static_cast<int16_t>(54 + 8 * r);
        return Shows(176, y, 294, static_cast<int16_t>(y + 6), 8, 178, y, "", 81, 2);
    }
};

// --- Buy Weapons -----------------------------------------------------------

TEST_F(Shop, TheOfferFollowsTheCredits) {
    // Each case lists the weapons affordable with its credits, in weapon order; 3499 offers
    // nothing and 3500 only the first weapon.
    struct {
        int32_t credits;
        std::vector<int> offered;
    } cases[] = {
        {3499, {}}, {3500, {0}}, {4000, {0, 5}}, {5600, {0, 1, 5, 9}}, {10000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credits);
        // Each case starts from an empty zone table, so only the zones written by this opening are
        // checked.
        std::memset(ZoneTable, 0, sizeof ZoneTable);
        Me().Credits = c.credits;
        const auto before = Screen();
        Check([&] {
            int r = 0;
            // Offered weapons take consecutive rows in weapon order; unaffordable ones are skipped
            // without leaving a gap.
            for (int w = 0; w < kWeaponCount; ++w) {
                bool on = std::find(c.offered.begin(), c.offered.end(), w) != c.offered.end();
                if (on)
                    ExpectOffered(w, r++);
                else
                    ExpectNotOffered(w);
            }
            EXPECT_EQ(NothingOnOffer(), c.offered.empty());
        });
        // Leaving at once buys nothing: Buy returns false, the starting 100 units of weapon 0 and
        // the credits stay, and the screen is restored.
        Key(keys::Esc);
        EXPECT_FALSE(Buy(0));
        EXPECT_EQ(Me().Credits, c.credits);
        EXPECT_EQ(Me().Ammo[0], 100);
        EXPECT_EQ(Screen(), before);
    }
}

TEST_F(Shop, TheLastAffordableLotEmptiesTheOffer) {
    // 3500 buys exactly one lot of the first weapon, taking credits to 0 and its count from 100 to
    // 200.
    Me().Credits = 3500;
    Key('1');
    Check([&] {
        EXPECT_EQ(Me().Credits, 0);
        EXPECT_EQ(Me().Ammo[0], 200);
        EXPECT_TRUE(NothingOnOffer());
        ExpectNotOffered(0);
        EXPECT_TRUE(StockShows(0, "Devastor Mk1", 200));
        EXPECT_TRUE(CreditsShow(0));
    });
    // With nothing affordable the '1' zone is cleared, so this key changes nothing.
    Key('1');  // no longer on offer
    Key(keys::Esc);
    // Buy still returns true, because a purchase was made earlier in the same opening.
    EXPECT_TRUE(Buy(0));
    EXPECT_EQ(Me().Credits, 0);
    EXPECT_EQ(Me().Ammo[0], 200);
}

TEST_F(Shop, TwoPurchasesInOneOpeningRenumberTheOffer) {
    Me().Credits = 10000;
    Key('0');  // the tenth button: Creator C2
    Check([&] {
        // 10000 - 5500 shows the tenth weapon's price; with 5500 left the offer shrinks to weapons
        // 0, 5 and 9 on rows 0 to 2.
        EXPECT_EQ(Me().Credits, 5500);
        EXPECT_EQ(Me().Ammo[9], 10);
        ExpectOffered(0, 0);
        ExpectOffered(5, 1);
        ExpectOffered(9, 2);
        EXPECT_TRUE(StockShows(1, "Creator C2", 10));
    });
    // y 52 falls in row 1 (47 to 57), which after the renumbering belongs to weapon 5.
    Click(30, 52);  // button 2: Digger 40RD
    Check([&] {
        EXPECT_EQ(Me().Credits, 1500);
        EXPECT_EQ(Me().Ammo[5], 10);
        // The stock list is in weapon order, so weapon 5 takes row 1 and pushes weapon 9 down to
        // row 2.
        EXPECT_TRUE(StockShows(1, "Digger 40RD", 10));
        EXPECT_TRUE(StockShows(2, "Creator C2", 10));
        EXPECT_TRUE(CreditsShow(1500));
    });
    Key(keys::Esc);
    EXPECT_TRUE(Buy(0));
}

TEST_F(Shop, TheLaserComesAsEnergy) {
    Me().Credits = 10000;
    Key('4');
    Key(keys::Esc);
    EXPECT_TRUE(Buy(0));
    EXPECT_EQ(Me().Ammo[3], 800);
    EXPECT_EQ(Me().Credits, 0);
}

TEST_F(Shop, AKeyWithoutTextBuysNothing) {
    Me().Credits = 4000;
    // A key with no text matches no zone, so nothing is bought and only weapon 0 keeps its 100.
    Key(keys::F11);
    Key(keys::Esc);
    EXPECT_FALSE(Buy(0));
    EXPECT_EQ(Me().Credits, 4000);
    for (int w = 0; w < kWeaponCount; ++w) EXPECT_EQ(Me().Ammo[w], w == 0 ? 100 : 0);
}

TEST_F(Shop, TheStockListSkipsEmptyAndNegativeCounts) {
    // Counts of zero or below are left out, so weapons 2 and 7 take the first two rows and row 2
    // stays blank.
    Me().Ammo[0] = -5;
    Me().Ammo[2] = 3;
    Me().Ammo[7] = 12;
    Check([&] {
        EXPECT_TRUE(StockShows(0, "Devastor Mk3", 3));
        EXPECT_TRUE(StockShows(1, "Digger 80RD", 12));
        EXPECT_TRUE(StockRowEmpty(2));
    });
    Key(keys::Esc);
    EXPECT_FALSE(Buy(0));
}

TEST_F(Shop, TheShopsTitleAndCancel) {
    Check([&] {
        EXPECT_TRUE(RaisedFrameAt(20, 30, 300, 158));
        EXPECT_TRUE(SunkenFrameAt(175, 35, 295, 45));
        EXPECT_TRUE(SunkenFrameAt(175, 52, 295, 136));
        EXPECT_TRUE(Looks(176, 36, 294, 44, 8, {{216, 37, "Buy Weapons", 89, 2}}));
        ExpectZone(kBuyCancel, 175, 143, 295, 153, "Esc", 1);
        EXPECT_TRUE(Looks(176, 144, 294, 152, 8, {{226, 145, "Cancel", 81, 2}}));
    });
    Key(keys::Esc);
    EXPECT_FALSE(Buy(0));
}

// --- Specials menu ---------------------------------------------------------

TEST_F(Shop, PlayerButtonsCarryTheirDigitsAndTheTenthZero) {
    // With ten players the tenth button answers to '0' and sits at y 35 + 12 * 9 = 143.
    GameOptions.PlayerCount = 10;
    Check([&] {
        const HotZone& z = ZoneTable[kFirstPlayerButton + 9];
        EXPECT_EQ(std::string(z.key, z.keyLength), "0");
        EXPECT_EQ(z.y1, 35 + 12 * 9);
        EXPECT_EQ(std::string(ZoneTable[kFirstPlayerButton].key, ZoneTable[kFirstPlayerButton].keyLength), "1");
    });
    Key('0');
    // The tank info is known to be open because its Okay zone is filled at x 196.
    Check([&] { EXPECT_EQ(ZoneTable[kStatisticsOkay].x1, 196) << "the tank info of player 10"; });
    Key(keys::Enter);
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::Continue);

    // A smaller game clears the buttons of the players who no longer take part.
    GameOptions.PlayerCount = 3;
    // Clearing the Okay zone lets a non-zero x1 afterwards prove that a tank info was opened.
    std::memset(&ZoneTable[kStatisticsOkay], 0, sizeof ZoneTable[kStatisticsOkay]);
    Check([&] {
        for (int i = 3; i < 10; ++i) {
            EXPECT_EQ(ZoneTable[kFirstPlayerButton + i].keyLength, 0) << i;
            EXPECT_EQ(ZoneTable[kFirstPlayerButton + i].x1 + ZoneTable[kFirstPlayerButton + i].y2, 0) << i;
        }
    });
    // Keys for players 4, 9 and 10 belong to no button in a three-player game.
    for (char k : {'4', '9', '0'}) Key(k);
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::Continue);
    EXPECT_EQ(ZoneTable[kStatisticsOkay].x1, 0) << "no tank info opened";
}

TEST_F(Shop, BuyingUsesUpTheTurnAndCancelDoesNot) {
    Me().Credits = 3500;
    // A cancelled purchase brings the menu back without ending the turn; the capital 'B' then
    // opens the shop again.
    Key('b');
    Key(keys::Esc);
    Check([&] { EXPECT_TRUE(RaisedFrameAt(65, 30, 255, 158)) << "back in the menu"; });
    Key('B');
    Key('1');
    Key(keys::Esc);
    const auto before = Screen();
    EXPECT_EQ(Specials(), TurnOutcome::TurnOver);
    EXPECT_EQ(Me().Ammo[0], 200);
    // Everything but the top bar's credits, which the purchase changed.
    const auto after = Screen();
    // Only rows 20 and below are compared; the rows above hold the top bar, whose credits changed.
    for (int y = 20; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(after[static_cast<size_t>(y * 320 + x)], before[static_cast<size_t>(y * 320 + x)])
                << x << "," << y;
    EXPECT_TRUE(CreditsShow(0));
    // The text mode and colour after the menu are expected to be mode 2 and colour 81.
    EXPECT_EQ(TextMode, 2);
    EXPECT_EQ(TextColour, 81);

    // One hull step costs 500, so 500 credits allow exactly one, and a repair ends the turn like a
    // purchase.
    Me().Damage = 3;
    Me().Credits = 500;
    Key('r');
    Key('h');
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::TurnOver);
    EXPECT_EQ(Me().Damage, 2);
}

TEST_F(Shop, EndRoundAndEndGameAsk) {
    Key('e');
    // 'e' asks before ending the round; 'n' returns to the menu and the capital keys work the same
    // way.
    Check([&] { EXPECT_TRUE(QuestionOpen(190, 60, "     Are you sure?     ")); });
    Key('n');
    Check([&] { EXPECT_TRUE(RaisedFrameAt(65, 30, 255, 158)); });
    Key('E');
    Key('y');
    EXPECT_EQ(Specials(), TurnOutcome::EndRound);

    // 'n' in the menu is End Game; its question answered with 'n' returns to the menu, and Esc
    // then continues the turn.
    Key('n');
    Check([&] { EXPECT_TRUE(QuestionOpen(200, 115, "     Really???     ")); });
    Key('n');
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::Continue);

    Key('N');
    Key('Y');
    EXPECT_EQ(Specials(), TurnOutcome::EndGame);
}

TEST_F(Shop, BalanceNamesTheRoundInPlay) {
    for (uint16_t round : {uint16_t{0}, uint16_t{2}}) {
        RoundIndex = round;
        Key('a');
        Check([&] {
            const std::string title = "Current Balance (Round " + std::to_string(round + 1) + ")";
            // The title box starts at y 60; the title is centred on x 133, so "Current Balance
            // (Round 3)", 25 characters, starts at 83.
            const int top = 80 - 4 * 5;
            EXPECT_TRUE(Shows(66, static_cast<int16_t>(top + 6), 199, static_cast<int16_t>(top + 14), 6,
                              static_cast<int16_t>(133 - 2 * static_cast<int>(title.size())),
                              static_cast<int16_t>(top + 7), title, 89, 2))
                << title;
        });
        Key(keys::Enter);
        Key(keys::Esc);
        EXPECT_EQ(Specials(), TurnOutcome::Continue);
    }
}

TEST_F(Shop, TheMenusPlayerListTitleAndButtons) {
    GameOptions.PlayerCount = 3;
    PlayerTable[1].Name.Set("Al");
    PlayerTable[2].Name.Set("Fifteen letters");
    Check([&] {
        EXPECT_TRUE(RaisedFrameAt(65, 30, 255, 158));
        // The menu background is colour 7 while the other dialogs fill with 8.
        EXPECT_EQ(Vram()[150 * 320 + 100], 7) << "the menu is lighter than the other dialogs";
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const int16_t y = static_cast<int16_t>(35 + 12 * i);
            const std::string digit(1, static_cast<char>('1' + i));
            const std::string name = PlayerTable[i].Name.Str();
            ExpectZone(static_cast<uint8_t>(kFirstPlayerButton + i), 70, y, 80, y + 10, digit, 1);
            EXPECT_TRUE(Looks(71, static_cast<int16_t>(y + 1), 79, static_cast<int16_t>(y + 9), 7,
                              {{74, static_cast<int16_t>(y + 2), digit, 0, 2}}));
            EXPECT_TRUE(SunkenFrameAt(82, y, 146, y + 10));
            // Names are centred on x 114 in the player's base tank colour and mode 1, so "Al"
            // starts at 110.
            EXPECT_TRUE(Looks(83, static_cast<int16_t>(y + 1), 145, static_cast<int16_t>(y + 9), 6,
                              {{static_cast<int16_t>(114 - 2 * static_cast<int>(name.size())),
                                static_cast<int16_t>(y + 2), name, BaseTankColour(static_cast<uint8_t>(i)), 1}}));
        }
        EXPECT_TRUE(SunkenFrameAt(151, 35, 250, 45));
        EXPECT_TRUE(Looks(152, 36, 249, 44, 7, {{185, 37, "Specials", 89, 2}}));
        // Every button stands in its place, framed and labelled.
        const struct {
            uint8_t zone;
            int16_t x1, y1, x2, y2;
            const char* key;
            const char* label;
            int16_t labelX, labelY;
            int hot;  // the hot-key letter's place in the label; -1: none
        } buttons[] = {
            {210, 166, 52, 234, 62, "B", "Buy Weapons", 179, 54, 0},
            {211, 166, 67, 234, 77, "R", "Repair Tank", 179, 69, 0},
            {212, 166, 82, 234, 92, "T", "Transfer Credits", 169, 84, 0},
            {213, 166, 97, 234, 107, "A", "Balance", 187, 99, 1},
            {214, 166, 112, 234, 122, "E", "End Round", 183, 114, 0},
            {215, 166, 127, 234, 137, "N", "End Game", 185, 129, 1},
            {216, 151, 143, 250, 153, "Esc", "Cancel", 189, 145, -1},
        };
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.label);
            ExpectZone(b.zone, b.x1, b.y1, b.x2, b.y2, b.key, 1);
            EXPECT_TRUE(RaisedFrameAt(b.x1, b.y1, b.x2, b.y2));
            EXPECT_TRUE(Looks(static_cast<int16_t>(b.x1 + 1), static_cast<int16_t>(b.y1 + 1),
                              static_cast<int16_t>(b.x2 - 1), static_cast<int16_t>(b.y2 - 1), 7,
                              Label(b.labelX, b.labelY, b.label, b.hot)));
        }
    });
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::Continue);
}

// Whatever the shop changes in the top bar is drawn where and as the turn
// display draws it, so the next turn display changes nothing; only a hull
// repair writes its value one pixel further left.
TEST_F(Shop, TheTopBarLooksAsTheTurnDisplayDrawsIt) {
    GameOptions.PlayerCount = 3;
    struct {
        const char* what;
        std::vector<char> keys;  // in the Specials menu
        TurnOutcome result;
    } cases[] = {
        {"a hull step", {'r', 'h'}, TurnOutcome::TurnOver},
        {"a shield point", {'r', 's'}, TurnOutcome::TurnOver},
        {"a purchase", {'b', '1'}, TurnOutcome::TurnOver},
        {"a transfer", {'t', '2'}, TurnOutcome::Continue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Me().Credits = 10000;
        Me().Damage = 7;
        Me().Shield = 5;
        // The turn display is drawn first, so before shows the bar exactly as a turn shows it.
        ShowTurnDisplay(0, false);
        const auto before = Screen();
        for (char k : c.keys) Key(k);
        Key(keys::Enter);  // Okay in Transfer Credits; nothing in the others
        Key(keys::Esc);    // leaves the dialog, or the menu after a transfer
        EXPECT_EQ(Specials(), c.result);
        // Every case must have spent or given credits, or the comparison with the redrawn bar
        // would prove nothing.
        ASSERT_NE(Me().Credits, 10000);
        // Text state is set to other values, so the redraw must set its own mode and colour to
        // match.
        TextMode = 1;
        TextColour = 3;
        // The hull step writes its value at x 101 while the turn display writes it at 102, so the
        // turn display's box is copied into after before the screens are compared.
        const bool hullStep = c.keys[1] == 'h';
        if (hullStep) {
            EXPECT_TRUE(Shows(100, 6, 129, 14, 8, 101, 7, "H:  68%", 81, 2));
        }
        auto after = Screen();
        ShowTurnDisplay(0, false);
        const auto redrawn = Screen();
        if (hullStep) {
            EXPECT_TRUE(Shows(100, 6, 129, 14, 8, 102, 7, "H:  68%", 81, 2));
            for (size_t y = 6; y <= 14; ++y)
                for (size_t x = 100; x <= 129; ++x) after[y * 320 + x] = redrawn[y * 320 + x];
        }
        // Redrawing changes nothing else, so the shop drew every change as the turn display does;
        // the next line shows that something did change.
        EXPECT_EQ(redrawn, after);
        EXPECT_NE(after, before);
    }
}

// --- Repair Tank -----------------------------------------------------------

TEST_F(Shop, TheRepairDialogsButtons) {
    const std::string sign = kSign;
    Check([&] {
        EXPECT_TRUE(RaisedFrameAt(200, 57, 280, 132));
        EXPECT_TRUE(SunkenFrameAt(205, 62, 275, 72));
        EXPECT_TRUE(Looks(206, 63, 274, 71, 8, {{218, 64, "Repair Tank", 89, 2}}));
        ExpectZone(kRepairHull, 205, 82, 275, 92, "H", 3);
        ExpectZone(kRepairShield, 205, 97, 275, 107, "S", 3);
        ExpectZone(kRepairCancel, 205, 117, 275, 127, "Esc", 1);
        // The Hull label shows 100 although a step costs 500.
        EXPECT_TRUE(Looks(206, 83, 274, 91, 8, Label(216, 84, "Hull (" + sign + " 100)", 0)));
        EXPECT_TRUE(Looks(206, 98, 274, 106, 8, Label(212, 99, "Shield (" + sign + " 650)", 0)));
        EXPECT_TRUE(Looks(206, 118, 274, 126, 8, {{228, 119, "Cancel", 81, 2}}));
    });
    Key(keys::Esc);
    EXPECT_FALSE(Repair());
}

TEST_F(Shop, OneHullStepMendsTheTankAndBrightensIt) {
    Me().Damage = 1;
    Me().Credits = 500;
    UpdateTankColours();
    LoadPalette(GamePalette);
    // A damaged tank's colour must differ from its base colour before the repair for the
    // brightening to be observable.
    ASSERT_NE(Host().colourTable[TankColour(0) * 3], Host().colourTable[BaseTankColour(0) * 3]);
    Key('h');
    Check([&] {
        EXPECT_EQ(Me().Credits, 0);
        EXPECT_EQ(Me().Damage, 0);
        EXPECT_TRUE(Shows(100, 6, 129, 14, 8, 101, 7, "H: 100%", 81, 2));
        EXPECT_TRUE(CreditsShow(0));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Host().colourTable[TankColour(0) * 3 + c], Host().colourTable[BaseTankColour(0) * 3 + c]);
    });
    // With no credits and no damage left, a second step changes nothing.
    Key('h');
    Check([&] { EXPECT_EQ(Me().Damage, 0); });
    Key(keys::Esc);
    EXPECT_TRUE(Repair());
}

TEST_F(Shop, HoldingHullRepairsUntilTheCreditsRunOut) {
    Me().Damage = 10;
    Me().Credits = 3200;
    // (240, 87) lies inside the Hull zone; 3200 credits pay for six 500 steps, taking damage from
    // 10 to 4 and leaving 200.
    Hold(240, 87, 3000);
    Key(keys::Esc);
    EXPECT_TRUE(Repair());
    EXPECT_EQ(Me().Damage, 4);
    EXPECT_EQ(Me().Credits, 200);

    Me().Credits = 10000;
    // This time the steps stop when the hull is whole: four steps for 2000.
    Hold(240, 87, 3000);
    Key(keys::Esc);
    EXPECT_TRUE(Repair());
    EXPECT_EQ(Me().Damage, 0) << "until the hull is whole";
    EXPECT_EQ(Me().Credits, 8000);
}

TEST_F(Shop, TheShieldStopsAtOneHundred) {
    // One shield point costs 650 (2000 - 1350); the next press, at 100, charges nothing, and
    // Repair still reports the earlier step.
    Me().Shield = 99;
    Me().Credits = 2000;
    Key('s');
    Check([&] {
        EXPECT_EQ(Me().Shield, 100);
        EXPECT_EQ(Me().Credits, 1350);
        EXPECT_TRUE(Shows(141, 6, 170, 14, 8, 142, 7, "S: 100%", 81, 2));
    });
    Key('S');
    Key(keys::Esc);
    EXPECT_TRUE(Repair());
    EXPECT_EQ(Me().Shield, 100);
    EXPECT_EQ(Me().Credits, 1350);
}

TEST_F(Shop, NoRepairWithoutCreditsOrDamage) {
    Me().Damage = 5;
    // 499 is one short of a hull step, so neither key buys anything and Repair returns false.
    Me().Credits = 499;
    Key('h');
    Key('s');
    Key(keys::Esc);
    EXPECT_FALSE(Repair());
    EXPECT_EQ(Me().Damage, 5);
    EXPECT_EQ(Me().Credits, 499);

    // Without damage a hull step is refused and the screen is left as it was.
    Me().Damage = 0;
    Me().Credits = 5000;
    const auto before = Screen();
    Key('h');
    Key(keys::Esc);
    EXPECT_FALSE(Repair());
    EXPECT_EQ(Me().Credits, 5000);
    EXPECT_EQ(Screen(), before);
}

// --- Transfer Credits ------------------------------------------------------

class Transfer : public Shop {
protected:
    void SetUp() override {
        Shop::SetUp();
        GameOptions.PlayerCount = 3;
        // The second player starts at 100 credits so a transfer can be measured against it.
        PlayerTable[1].Credits = 100;
    }
    bool AmountShows(const std::string& text) { return Shows(232, 83, 294, 91, 8, 235, 84, text, 81, 2); }
    bool ReceiverShows(int slot) {
        // The receiver is shown in its base tank colour, mode 1, on background 6.
        return Shows(232, 98, 294, 106, 6, 235, 99, PlayerTable[slot].Name.Str(), BaseTankColour(slot), 1);
    }
    // 'r' opens the amount field, eleven backspaces empty it, the text is typed and Enter ends the
    // editing; the dialog's Okay needs a further Enter.
    void TypeAmount(const std::string& text) {
        Key('r');
        Backspaces(11);
        Type(text);
        Key(keys::Enter);
    }
};

TEST_F(Transfer, TheDialogsLabelsAndButtons) {
    Key('t');
    Check([&] {
        EXPECT_TRUE(RaisedFrameAt(180, 57, 300, 132));
        EXPECT_TRUE(SunkenFrameAt(185, 62, 295, 72));
        EXPECT_TRUE(SunkenFrameAt(231, 82, 295, 92));
        EXPECT_TRUE(SunkenFrameAt(231, 97, 295, 107));
        EXPECT_TRUE(Looks(186, 63, 294, 71, 8, {{208, 64, "Transfer Credits", 89, 2}}));
        ExpectZone(kTransferAmount, 185, 82, 226, 92, "R", 1);
        // Okay answers to a two-byte key rather than a letter.
        ExpectZone(kTransferOkay, 185, 117, 230, 127, std::string("\x11\xD9", 2), 1);
        ExpectZone(kTransferCancel, 250, 117, 295, 127, "Esc", 1);
        EXPECT_TRUE(Looks(186, 83, 225, 91, 8, Label(192, 84, "Credits", 1)));
        EXPECT_TRUE(Looks(182, 98, 229, 106, 8, {{202, 99, "To", 81, 2}}));
        EXPECT_TRUE(Looks(186, 118, 229, 126, 8, {{200, 119, "Okay", 81, 2}}));
        EXPECT_TRUE(Looks(251, 118, 294, 126, 8, {{262, 119, "Cancel", 81, 2}}));
    });
    Key(keys::Esc);
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::Continue);
}

// The cases pin down the order of checks: an own-slot receiver is refused before any amount test,
// lacking credits before the sign test (-10 credits and -5 gives the credits refusal), and 0 goes
// through.
TEST_F(Transfer, RefusalsComeInTheirOrder) {
    struct {
        int32_t credits;
        char receiverKey;
        const char* amount;
        const char* refusal;  // nullptr: the transfer goes through
    } cases[] = {
        {10000, '2', "10000", nullptr},
        {10000, '2', "10001", "You don't have enough credits."},
        {10000, '2', "0", nullptr},
        {10000, '2', "-5", "You must be kidding!"},
        {-10, '2', "-5", "You don't have enough credits."},
        {10000, '1', "99999", "You can't transfer to yourself."},
        {10000, '1', "-5", "You can't transfer to yourself."},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " to key " + c.receiverKey);
        Me().Credits = c.credits;
        PlayerTable[1].Credits = 100;
        // The amount typed is expected in TransferAmount afterwards, whether or not the transfer
        // went through.
        const int32_t amount = std::atoi(c.amount);
        Key('t');
        Key(c.receiverKey);
        TypeAmount(c.amount);
        Key(keys::Enter);  // Okay
        if (c.refusal) {
            Check([&] { EXPECT_TRUE(MessageOpen(20, 113, c.refusal)); });
            // After the refusal the dialog stays open with the amount unchanged, so Esc is needed
            // to leave it before the menu's Esc.
            Key(keys::Enter);
            Check([&] {
                EXPECT_TRUE(AmountShows(c.amount)) << "the amount stays";
                EXPECT_TRUE(RaisedFrameAt(180, 57, 300, 132)) << "the dialog stays open";
            });
            Key(keys::Esc);
        }
        Key(keys::Esc);  // Cancel in the Specials menu: the turn goes on
        EXPECT_EQ(Specials(), TurnOutcome::Continue);
        EXPECT_EQ(TransferAmount, amount);
        const bool done = c.refusal == nullptr;
        EXPECT_EQ(Me().Credits, done ? c.credits - amount : c.credits);
        EXPECT_EQ(PlayerTable[1].Credits, done ? 100 + amount : 100);
        // A transfer moves credits without counting them as anyone's earnings.
        EXPECT_EQ(Me().Earnings, 0);
        EXPECT_EQ(PlayerTable[1].Earnings, 0);
    }
}

TEST_F(Transfer, AmountEditing) {
    // The amount starts at 5000 before any opening.
    EXPECT_EQ(TransferAmount, 5000);
    Key('t');
    Check([&] { EXPECT_TRUE(AmountShows("5000")); });
    Key('r');
    Type("7");
    // Esc while editing drops the typed '7' and keeps the old amount.
    Key(keys::Esc);
    Check([&] {
        EXPECT_EQ(TransferAmount, 5000);
        EXPECT_TRUE(AmountShows("5000"));
    });
    // Text that is not a plain number yields 0.
    TypeAmount("12a");
    Check([&] {
        EXPECT_EQ(TransferAmount, 0);
        EXPECT_TRUE(AmountShows("0"));
    });
    // The field takes nine characters, so the tenth digit is lost and the value is 123456789.
    TypeAmount("1234567890");
    Check([&] { EXPECT_EQ(TransferAmount, 123456789) << "nine characters at most"; });
    Key(keys::Esc);
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::Continue);
}

TEST_F(Transfer, TheReceiverIsRememberedAndKeptInsideTheGame) {
    Key('t');
    Check([&] { EXPECT_TRUE(ReceiverShows(0)); });
    // y 64 falls inside the third player's button, rows 59 to 69.
    Click(75, 35 + 12 * 2 + 5);  // the third player's button
    Check([&] {
        EXPECT_EQ(TransferRecipient, 2);
        EXPECT_TRUE(ReceiverShows(2));
    });
    Key(keys::Esc);
    Key('T');
    Check([&] { EXPECT_TRUE(ReceiverShows(2)) << "remembered from the last opening"; });
    // Keys for slots beyond the player count leave the receiver as it was.
    Key('5');  // no fifth player in this game
    Check([&] { EXPECT_EQ(TransferRecipient, 2); });
    Key(keys::Esc);
    Key(keys::Esc);
    EXPECT_EQ(Specials(), TurnOutcome::Continue);

    // After a game with more players the remembered slot may not take part.
    TransferRecipient = 7;
    Key('t');
    Check([&] {
        EXPECT_EQ(TransferRecipient, 0);
        EXPECT_TRUE(ReceiverShows(0));
    });
    TypeAmount("50");
    Key(keys::Enter);
    Check([&] { EXPECT_TRUE(MessageOpen(20, 113, "You can't transfer to yourself.")); });
    Key(keys::Enter);
    Key(keys::Esc);
    Key(keys::Esc);
    // The credits are set before Specials runs the script; the refusal leaves them and slot 7
    // untouched.
    Me().Credits = 1000;
    EXPECT_EQ(Specials(), TurnOutcome::Continue);
    EXPECT_EQ(PlayerTable[7].Credits, 0) << "nothing reaches a slot outside the game";
    EXPECT_EQ(Me().Credits, 1000);
}

}  // namespace
