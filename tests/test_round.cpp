/*
 * Plays rounds, games and single turns of human and computer players through a key feeder, then
 * checks what they leave behind: payouts, turn order, round-start draws, weather, computer
 * purchases and the user-break dialog. Each test sets players and options, gives the feeder a key
 * queue and an onIdle callback, installs it on the host, then calls PlayRound, PlayGame or
 * PlayTurn. The callback runs at each dialog wait with a running count, so it can read the screen
 * and state at that moment and refill the queue. Dialogs are recognised by pixel colours and
 * hot-zone corners, titles by matching rendered text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/round.h"
#include "play_support.h"
#include "shop/statistics.h"
#include "ui/boxes.h"
#include "ui/dialog.h"

using namespace play;

namespace {

// A host that types Esc during the first projectile flight it sees (the
// launch sound and the flight wait 1 ms at a time; nothing else does).
class EscInFlightHost : public host::HeadlessHost {
public:
    // Only the first 1 ms wait while armed types Esc; disarming keeps later flights from typing
    // more, and every wait still passes on to the headless host.
    void DoWait(uint16_t ms) override {
        if (armed && ms == 1) {
            PushKey(kEsc);
            armed = false;
        }
        HeadlessHost::DoWait(ms);
    }
    bool armed = false;
};

class Round : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        DrawControlPanel();
    }

    // Sets the count and gives the first n players one kind; players beyond n keep whatever they
    // had.
    void Players(int n, uint8_t kind) {
        GameOptions.PlayerCount = static_cast<uint8_t>(n);
        for (int i = 0; i < n; ++i) PlayerTable[i].Kind = kind;
    }

    // The title the statistics show now, read back against the candidates.
    std::string StatistikTitle() {
        // The statistics box's top is 80 - 4n for n players; each candidate is looked for at x =
        // 133 - 2 * length and y = top + 7, e.g. End of Game, 11 characters, at x 111 and, for two
        // players, y 79. Returns an empty string if none matches and ambiguous if two do.
        const int n = PlayerCountInRange();
        const int top = 80 - 4 * n;
        std::vector<std::string> candidates = {"End of Game"};
        for (int r = 1; r <= 200; ++r) candidates.push_back("End of Round " + std::to_string(r));
        std::string found;
        for (const std::string& t : candidates)
            if (TextAt(Vram(), 133 - 2 * static_cast<int>(t.size()), top + 7, t, SmallFont, 2, 89, 6)) {
                if (!found.empty()) return "ambiguous";
                found = t;
            }
        return found;
    }

    // A statistics box for n players shows colour 15 at (60, 80 - 4n), colour 0 at (260, 110 + 4n)
    // and its Okay zone at x 205, y 80 - 4n + 5; for two players those rows are 72, 118 and 77.
    bool StatistikOpen() {
        const int n = PlayerCountInRange();
        const HotZone& z = ZoneTable[kStatisticsOkay];
        return At(60, 80 - 4 * n) == 15 && At(260, 110 + 4 * n) == 0 && z.x1 == 205 && z.y1 == 80 - 4 * n + 5;
    }

    // The break box's corners and inner colour, with its three choices' zones 15 pixels apart at y
    // 89, 104 and 119.
    bool BreakBoxOpen() {
        return At(110, 64) == 15 && At(210, 135) == 0 && At(112, 66) == 7 && ZoneTable[kBreakEndRound].x1 == 115 &&
               ZoneTable[kBreakEndRound].y1 == 89 && ZoneTable[kBreakEndGame].y1 == 104 &&
               ZoneTable[kBreakCancel].y1 == 119;
    }
};

// At the first wait the other tank is marked destroyed as a hit would leave it; the turn then
// fires with no ammunition and the round ends after that one turn: the survivor gets 10000 as
// credits and earnings, the destroyed tank nothing.
TEST_F(Round, TwoPlayersEndInTheTurnATankIsDestroyed) {
    Players(2, KindHuman);
    GameOptions.RoundCount = 20;
    for (int i = 0; i < 2; ++i)
        for (int32_t& a : PlayerTable[i].Ammo) a = 0;
    std::string title;
    uint8_t firstPlayer = 255;
    feeder.onIdle = [&](int idle) {
        if (idle == 0) {
            // The other tank goes up as a shot would destroy it.
            firstPlayer = CurrentPlayer;
            const int other = 1 - CurrentPlayer;
            PlayerTable[other].Damage = 19;
            PlayerTable[other].Destroyed = 1;
            DestroyedCount = 1;
        }
        // The third wait, after the Enters for Fire and the message, belongs to the statistics
        // box.
        if (idle == 2) {
            EXPECT_TRUE(StatistikOpen());
            title = StatistikTitle();
        }
    };
    // Fire (nothing to fire), the message's Okay, the statistics' Okay.
    feeder.keys = {kEnter, kEnter, kEnter};
    feeder.Install(Host());
    RoundIndex = 0;
    EXPECT_EQ(PlayRound(), TurnOutcome::TurnOver);
    EXPECT_EQ(feeder.idles, 3);  // one turn only
    ASSERT_LT(firstPlayer, 2);
    EXPECT_EQ(PlayerTable[firstPlayer].Credits, 10000);
    EXPECT_EQ(PlayerTable[firstPlayer].Earnings, 10000);
    EXPECT_EQ(PlayerTable[1 - firstPlayer].Credits, 0);
    EXPECT_EQ(title, "End of Round 1");
    EXPECT_EQ(RoundIndex, 1);
}

// Specials, End Round, Yes and the statistics Okay end the round with all four standing: each
// gains 2500, a quarter of 10000, so credits 100 become 2600 and earnings 700 become 3200.
TEST_F(Round, EndRoundWithFourStandingPaysAQuarterEach) {
    Players(4, KindHuman);
    for (int i = 0; i < 4; ++i) {
        PlayerTable[i].Credits = 100;
        PlayerTable[i].Earnings = 700;
    }
    feeder.keys = {Letter('s'), Letter('e'), Letter('y'), kEnter};
    feeder.Install(Host());
    EXPECT_EQ(PlayRound(), TurnOutcome::EndRound);
    EXPECT_EQ(feeder.idles, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PlayerTable[i].Credits, 2600) << i;
        EXPECT_EQ(PlayerTable[i].Earnings, 3200) << i;
    }
}

// With one of four destroyed, 10000 split three ways pays 3333 to each survivor and the remaining
// 1 to nobody; the destroyed tank stays at 0.
TEST_F(Round, ThreeSurvivorsLoseTheRemainder) {
    Players(4, KindHuman);
    feeder.onIdle = [&](int idle) {
        if (idle != 0) return;
        // A player other than the current one, so the current turn still runs.
        const int other = CurrentPlayer == 0 ? 1 : 0;
        PlayerTable[other].Destroyed = 1;
        PlayerTable[other].Damage = 19;
        DestroyedCount = 1;
    };
    feeder.keys = {Letter('s'), Letter('e'), Letter('y'), kEnter};
    feeder.Install(Host());
    PlayRound();
    int paid = 0;
    for (int i = 0; i < 4; ++i) {
        if (PlayerTable[i].Destroyed) {
            EXPECT_EQ(PlayerTable[i].Credits, 0);
        } else {
            EXPECT_EQ(PlayerTable[i].Credits, 3333);
            ++paid;
        }
    }
    EXPECT_EQ(paid, 3);
}

// Reproduces the round start's random draws from a fixed seed, then plays a round from the same
// seed and checks at its first wait that the draws, tank positions and turn order match and that
// the per-round fields were renewed.
TEST_F(Round, RoundStartDrawsInItsOrderAndRenewsTheRoundValues) {
    Players(4, KindHuman);
    GameOptions.ReboundPercent = 50;
    GameOptions.MaximalWind = 7;
    for (int i = 0; i < 4; ++i) {
        PlayerTable[i].Destroyed = 1;
        PlayerTable[i].Damage = 12;
        AimMemory[i].AimTarget = 3;
        AimMemory[i].LastImpactX = 77;
    }
    DestroyedCount = 3;
    const uint32_t seed = 0x13579BDFu;

    // The draws as the round start makes them: rebound, wind, the field,
    // then the turn order.
    RandomSeed = seed;
    // The rebound draw is compared with ReboundPercent, 50 here; wind is RandomInt(8) * 2 - 7 for
    // MaximalWind 7, e.g. a draw of 3 gives -1.
    const uint8_t rebound = RandomInt(100) < 50 ? 1 : 0;
    const int wind = RandomInt(8) * 2 - 7;
    DrawSky();
    GenerateTerrain();
    PlaceTanks();
    int16_t tankX[4];
    for (int i = 0; i < 4; ++i) tankX[i] = PlayerTable[i].TankX;
    uint8_t order[4];
    // Draws 0..3 again until the value is not yet used, building a permutation of the four
    // players.
    for (int i = 0; i < 4; ++i) {
        bool taken;
        do {
            order[i] = static_cast<uint8_t>(RandomInt(4));
            taken = std::find(order, order + i, order[i]) != order + i;
        } while (taken);
    }
    DrawControlPanel();
    // Set again after the preparation, so the zeros checked later can only come from PlayRound.
    for (int i = 0; i < 4; ++i) {
        PlayerTable[i].Destroyed = 1;
        PlayerTable[i].Damage = 12;
    }

    RandomSeed = seed;
    bool seen = false;
    feeder.onIdle = [&](int idle) {
        if (idle != 0) return;
        seen = true;
        EXPECT_EQ(ReboundRound, rebound);
        EXPECT_EQ(Wind, wind);
        // The outline pixel shows colour 27 in a rebound round and 8 otherwise.
        EXPECT_EQ(At(3, 19), rebound ? 27 : 8);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(PlayerTable[i].TankX, tankX[i]) << i;
            EXPECT_EQ(TurnOrder[i], order[i]) << i;
            EXPECT_EQ(PlayerTable[i].Destroyed, 0) << i;
            EXPECT_EQ(PlayerTable[i].Damage, 0) << i;
            EXPECT_EQ(AimMemory[i].AimTarget, 255) << i;
            EXPECT_EQ(AimMemory[i].LastImpactX, -1) << i;
        }
        EXPECT_EQ(DestroyedCount, 0);
        EXPECT_EQ(CurrentPlayer, order[0]);
    };
    feeder.keys = {Letter('s'), Letter('e'), Letter('y'), kEnter};
    feeder.Install(Host());
    EXPECT_EQ(PlayRound(), TurnOutcome::EndRound);
    EXPECT_TRUE(seen);
}

// Each turn fires with nothing and closes the message; the third player in the order is destroyed
// before the first turn, so seven turns go by order position 0, 1, 3, 0, 1, 3, 0, then Specials,
// End Round, Yes ends the round and the three survivors get 3333 each.
TEST_F(Round, TurnsFollowTheOrderAndSkipDestroyedTanks) {
    Players(4, KindHuman);
    for (int i = 0; i < 4; ++i)
        for (int32_t& a : PlayerTable[i].Ammo) a = 0;
    std::vector<uint8_t> turns;
    uint8_t order[4] = {};
    feeder.onIdle = [&](int) {
        // Queued keys mean the current dialog is still being answered; the callback acts only once
        // they are used up.
        if (!feeder.keys.empty()) return;
        if (StatistikOpen()) {
            feeder.keys = {kEnter};
            return;
        }
        if (turns.size() == 7) {
            feeder.keys = {Letter('s'), Letter('e'), Letter('y')};
            return;
        }
        // Copied at the first turn, after the round start has drawn the order.
        if (turns.empty()) {
            std::copy(TurnOrder, TurnOrder + 4, order);
            // The third in the order goes up before its first turn.
            PlayerTable[order[2]].Destroyed = 1;
            PlayerTable[order[2]].Damage = 19;
            DestroyedCount = 1;
        }
        turns.push_back(CurrentPlayer);
        feeder.keys = {kEnter, kEnter};  // Fire with nothing, the message's Okay
    };
    feeder.Install(Host());
    EXPECT_EQ(PlayRound(), TurnOutcome::EndRound);
    EXPECT_EQ(turns, (std::vector<uint8_t>{order[0], order[1], order[3], order[0], order[1], order[3], order[0]}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PlayerTable[i].Credits, i == order[2] ? 0 : 3333) << i;
}

// All three tanks go up in the first turn: the round ends after that turn with no bonus, so
// credits stay 50 and earnings 0.
TEST_F(Round, NobodyLeftGetsNoBonus) {
    Players(3, KindHuman);
    for (int i = 0; i < 3; ++i) {
        for (int32_t& a : PlayerTable[i].Ammo) a = 0;
        PlayerTable[i].Credits = 50;
    }
    int turns = 0;
    std::string title;
    feeder.onIdle = [&](int idle) {
        if (idle == 0) {
            ++turns;
            for (int i = 0; i < 3; ++i) {
                PlayerTable[i].Destroyed = 1;
                PlayerTable[i].Damage = 19;
            }
            DestroyedCount = 3;
        }
        if (idle == 2) title = StatistikTitle();
    };
    feeder.keys = {kEnter, kEnter, kEnter};
    feeder.Install(Host());
    EXPECT_EQ(PlayRound(), TurnOutcome::TurnOver);
    EXPECT_EQ(feeder.idles, 3);
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(title, "End of Round 1");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PlayerTable[i].Credits, 50) << i;
        EXPECT_EQ(PlayerTable[i].Earnings, 0) << i;
    }
}

// round advances only when a statistics box is answered; an endGameIn of -1 never matches, so such
// games end only by their round count.
class Titles : public Round {
protected:
    // Plays a game of humans who end each round at once through the Specials
    // menu (S, End Round, Yes); in round endGameIn (1-based) they choose End
    // Game (S, N, Yes) instead.
    std::vector<std::string> Play(uint8_t rounds, int endGameIn = -1) {
        Players(2, KindHuman);
        GameOptions.RoundCount = rounds;
        std::vector<std::string> titles;
        int round = 1;
        feeder.onIdle = [&](int) {
            if (!feeder.keys.empty()) return;
            if (StatistikOpen()) {
                titles.push_back(StatistikTitle());
                feeder.keys = {kEnter};
                ++round;
            } else if (round == endGameIn) {
                feeder.keys = {Letter('s'), Letter('n'), Letter('y')};
            } else {
                feeder.keys = {Letter('s'), Letter('e'), Letter('y')};
            }
        };
        feeder.Install(Host());
        PlayGame();
        return titles;
    }
};

TEST_F(Titles, OneRound) { EXPECT_EQ(Play(1), (std::vector<std::string>{"End of Game"})); }

TEST_F(Titles, ThreeRounds) {
    EXPECT_EQ(Play(3), (std::vector<std::string>{"End of Round 1", "End of Round 2", "End of Game"}));
    EXPECT_EQ(RoundIndex, 3);
}

TEST_F(Titles, EndGameCutsTheGameShort) {
    EXPECT_EQ(Play(20, 2), (std::vector<std::string>{"End of Round 1", "End of Game"}));
    EXPECT_EQ(RoundIndex, 2);
}

// With kEndlessRounds only End Game stops play; chosen in round 5 it gives four round titles, then
// End of Game.
TEST_F(Titles, EndlessGameEndsOnlyByEndGame) {
    const std::vector<std::string> titles = Play(kEndlessRounds, 5);
    EXPECT_EQ(titles, (std::vector<std::string>{"End of Round 1", "End of Round 2", "End of Round 3", "End of Round 4",
                                                "End of Game"}));
}

// Starting at round index 150, the fourth wait, after Specials, End Round and Yes, is the
// statistics box, titled End of Round 151.
TEST_F(Titles, EndlessRoundsBeyondTheHundredth) {
    Players(2, KindHuman);
    GameOptions.RoundCount = kEndlessRounds;
    RoundIndex = 150;
    std::string title;
    feeder.onIdle = [&](int idle) {
        if (idle == 3) title = StatistikTitle();
    };
    feeder.keys = {Letter('s'), Letter('e'), Letter('y'), kEnter};
    feeder.Install(Host());
    PlayRound();
    EXPECT_EQ(title, "End of Round 151");
}

// After a one-round game the value fields of both bars are cleared to colour 8, the name field
// holds only what DrawTopBarTexts draws, and text mode and colour are 2 and 89.
TEST_F(Round, GameEndRestoresTheTopBarAndClearsTheFields) {
    Players(2, KindHuman);
    GameOptions.RoundCount = 1;
    feeder.keys = {Letter('s'), Letter('e'), Letter('y'), kEnter};
    feeder.Install(Host());
    PlayGame();
    // Hull, shield, wind, swatch and the bottom value fields: empty.
    for (const auto& r : std::vector<std::vector<int>>{{100, 6, 129, 14},
                                                       {141, 6, 170, 14},
                                                       {182, 6, 239, 14},
                                                       {80, 6, 88, 14},
                                                       {32, 185, 46, 193},
                                                       {119, 185, 133, 193},
                                                       {193, 185, 255, 193}})
        EXPECT_TRUE(AllColour(Vram(), r[0], r[1], r[2], r[3], 8)) << r[0] << "," << r[1];
    // The name field holds only the notice text again.
    std::vector<uint8_t> shown(Vram(), Vram() + 65536);
    // Both text areas are cleared to colour 8 and the top-bar texts drawn afresh; the left area
    // must then match the saved screen pixel by pixel, at index y * 320 + x.
    FillBox(6, 6, 68, 14, 8);
    FillBox(251, 6, 313, 14, 8);
    DrawTopBarTexts();
    for (int y = 6; y <= 14; ++y)
        for (int x = 6; x <= 68; ++x)
            ASSERT_EQ(shown[static_cast<size_t>(y * 320 + x)], Vram()[y * 320 + x]) << x << "," << y;
    EXPECT_EQ(TextMode, 2);
    EXPECT_EQ(TextColour, 89);
}

// Records each round's values at its first wait that is not a statistics box, then ends the round
// at once.
class Weather : public Round {
protected:
    // Plays rounds of humans who end each at once; records each round's
    // wind, rebound and outline colour.
    void PlayRounds(int rounds) {
        winds.clear();
        rebounds.clear();
        outlines.clear();
        Players(2, KindHuman);
        GameOptions.RoundCount = static_cast<uint8_t>(rounds);
        feeder.onIdle = [&](int) {
            if (!feeder.keys.empty()) return;
            if (StatistikOpen()) {
                feeder.keys = {kEnter};
                return;
            }
            winds.push_back(Wind);
            rebounds.push_back(ReboundRound);
            outlines.push_back(At(3, 19));
            // The outline's far corner must share the colour of the near one.
            EXPECT_EQ(At(316, 169), At(3, 19));
            feeder.keys = {Letter('s'), Letter('e'), Letter('y')};
        };
        feeder.Install(Host());
        PlayGame();
        ASSERT_EQ(static_cast<int>(winds.size()), rounds);
    }
    std::vector<int8_t> winds;
    std::vector<uint8_t> rebounds, outlines;
};

// For each bound, every wind seen in 12 rounds must be in its allowed set: only 0 for bound 0, -1
// and 1 for bound 1 with both seen, even values for 20 with at least five distinct.
TEST_F(Weather, WindKeepsTheParityOfItsBound) {
    const struct {
        int8_t max;
        std::set<int> allowed;
    } cases[] = {
        {0, {0}},
        {1, {-1, 1}},
        {20, {-20, -18, -16, -14, -12, -10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
    };
    for (const auto& c : cases) {
        GameOptions.MaximalWind = c.max;
        PlayRounds(12);
        std::set<int> seen(winds.begin(), winds.end());
        for (int w : seen) EXPECT_TRUE(c.allowed.count(w)) << "wind " << w << " with bound " << int(c.max);
        if (c.max == 1) {
            EXPECT_EQ(seen.size(), 2u);
        }
        if (c.max == 20) {
            EXPECT_GE(seen.size(), 5u);
        }
    }
}

// A percent of 0 gives no rebound round and outline colour 8; 100 gives a rebound round every time
// and colour 27.
TEST_F(Weather, ReboundPercentAtItsEnds) {
    for (int16_t percent : {int16_t{0}, int16_t{100}}) {
        GameOptions.ReboundPercent = percent;
        PlayRounds(6);
        for (size_t i = 0; i < rebounds.size(); ++i) {
            EXPECT_EQ(rebounds[i], percent == 100 ? 1 : 0);
            EXPECT_EQ(outlines[i], percent == 100 ? 27 : 8);
        }
    }
}

// A parabola computer with no ammunition and 3500 credits spends all of them on Devastor Mk1,
// getting 100, and announces it in a message box; its next turn opens no dialog and fires one,
// leaving 99.
TEST_F(Round, ComputerBuysWhenItHasTheCredits) {
    Players(2, KindParabola);
    DrawSky();
    GenerateTerrain();
    PlaceTanks();
    PlayerRecord& p = PlayerTable[0];
    for (int32_t& a : p.Ammo) a = 0;
    p.Credits = 3500;
    bool boxAt74 = false;
    feeder.onIdle = [&](int) {
        // "Computer Intelligence buys Devastor Mk1." is 40 characters: w = 180.
        const HotZone& z = ZoneTable[kMessageOkay];
        boxAt74 = At(74, 80) == 15 && z.x1 == 79 && z.x2 == 249 && z.y1 == 100 &&
                  TextAt(Vram(), 84, 87, "Computer Intelligence buys Devastor Mk1.", SmallFont, 2, 89, 8);
    };
    feeder.keys = {kEnter};
    feeder.Install(Host());
    EXPECT_EQ(PlayTurn(0), TurnOutcome::Continue);
    EXPECT_TRUE(boxAt74);
    EXPECT_EQ(p.Credits, 0);
    EXPECT_EQ(p.Ammo[WeaponDevastorMk1], 100);
    // The next turn fires.
    feeder.idles = 0;
    EXPECT_EQ(PlayTurn(0), TurnOutcome::Continue);
    EXPECT_EQ(feeder.idles, 0);
    EXPECT_EQ(p.Ammo[WeaponDevastorMk1], 99);
}

// With 3499 credits, one short of the purchase above, a straight computer shows the cannot-do
// message in each of two turns and its credits and ammunition stay unchanged.
TEST_F(Round, ComputerWithoutCreditsCanDoNothing) {
    Players(2, KindStraight);
    PlayerRecord& p = PlayerTable[1];
    for (int32_t& a : p.Ammo) a = 0;
    p.Credits = 3499;
    int boxes = 0;
    feeder.onIdle = [&](int) {
        const HotZone& z = ZoneTable[kMessageOkay];
        boxes += At(70, 80) == 15 && z.x1 == 75 && z.x2 == 245 &&
                 TextAt(Vram(), 80, 87, "Computer Intelligence can't do anything.", SmallFont, 2, 89, 8);
    };
    feeder.keys = {kEnter, kEnter};
    feeder.Install(Host());
    EXPECT_EQ(PlayTurn(1), TurnOutcome::Continue);
    EXPECT_EQ(PlayTurn(1), TurnOutcome::Continue);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(p.Credits, 3499);
    for (int32_t a : p.Ammo) EXPECT_EQ(a, 0);
}

// Each case gives the Laser 800 and any other held weapon 2, then reads weapon and power at the
// turn's first wait. A weapon not held moves on to the next held one, wrapping from 9 to 0; the
// Laser's power is capped at 800; with damage 10 a power of 900 becomes 473 while 700 stays; with
// nothing held the weapon stays put.
TEST_F(Round, WeaponSearchAndPowerLimitAtTheTurnStart) {
    Players(2, KindHuman);
    DrawSky();
    GenerateTerrain();
    PlaceTanks();
    PlayerRecord& p = PlayerTable[0];
    const struct {
        int8_t weapon;
        std::vector<int> held;
        int16_t power;
        int8_t damage;
        int8_t weaponAfter;
        int16_t powerAfter;
    } cases[] = {
        {7, {2, 9}, 500, 0, 9, 500}, {9, {2}, 500, 0, 2, 500},  // round from 9 to 0
        {1, {3}, 900, 0, 3, 800},                               // the Laser: limited by its energy
        {3, {3}, 700, 10, 3, 700},                              // ... and by nothing else
        {0, {0}, 900, 10, 0, 473},   {4, {}, 900, 10, 4, 473},  // nothing to fire: back where it started
    };
    for (const auto& c : cases) {
        for (int32_t& a : p.Ammo) a = 0;
        for (int w : c.held) p.Ammo[w] = w == WeaponLaser ? 800 : 2;
        p.Weapon = c.weapon;
        p.Power = c.power;
        p.Damage = c.damage;
        int8_t weapon = -1;
        int16_t power = -1;
        feeder.onIdle = [&](int idle) {
            if (idle != 0) return;
            weapon = p.Weapon;
            power = p.Power;
        };
        // Look at the panel, then Fire with nothing (Home first, so that a
        // real shot stays short) and close the message if there is one.
        feeder.idles = 0;
        feeder.keys = {kHome, kEnter};
        feeder.useFallback = true;
        feeder.Install(Host());
        PlayTurn(0);
        EXPECT_EQ(weapon, c.weaponAfter) << int(c.weapon);
        EXPECT_EQ(power, c.powerAfter) << int(c.weapon);
    }
}

TEST_F(Round, EscInAComputerShotAsksAndEndGameEndsTheGame) {
    auto h = std::make_unique<EscInFlightHost>();
    EscInFlightHost* esc = h.get();
    // The fixture's host is replaced before the panel is drawn, so the panel lands on this host's
    // screen.
    host_ = std::move(h);
    host::Install(host_.get());
    DrawControlPanel();
    Players(3, KindParabola);
    GameOptions.RoundCount = 20;
    esc->armed = true;
    bool asked = false;
    std::string title;
    int step = 0;
    feeder.onIdle = [&](int) {
        if (!feeder.keys.empty()) return;
        switch (step++) {
            case 0:
                asked = BreakBoxOpen() && TextAt(Vram(), 140, 71, "User break", SmallFont, 2, 89, 7);
                feeder.keys = {Letter('n')};
                break;
            case 1:  // "     Really???     " at (200, 115)
                EXPECT_EQ(At(200, 115), 15);
                feeder.keys = {Letter('y')};
                break;
            case 2:
                EXPECT_TRUE(StatistikOpen());
                title = StatistikTitle();
                feeder.keys = {kEnter};
                break;
            // Any wait beyond the three expected throws RunAway instead of letting the game go on.
            default: throw RunAway();
        }
    };
    feeder.Install(*esc);
    PlayGame();
    EXPECT_TRUE(asked);
    EXPECT_EQ(title, "End of Game");
    EXPECT_EQ(RoundIndex, 1);
    EXPECT_FALSE(esc->armed);
}

// Esc typed before a brainless computer's turn opens the break box after the shot: E asks whether
// to end the round, N leaves the box open, C closes it, and the turn goes on after exactly three
// waits.
TEST_F(Round, UserBreakCancelAndNoKeepPlaying) {
    Players(2, KindBrainless);
    DrawSky();
    GenerateTerrain();
    PlaceTanks();
    int step = 0;
    feeder.onIdle = [&](int) {
        if (!feeder.keys.empty()) return;
        switch (step++) {
            case 0: feeder.keys = {Letter('e')}; break;  // End Round?
            case 1: feeder.keys = {Letter('n')}; break;  // no: the question stays
            case 2:
                EXPECT_TRUE(BreakBoxOpen());
                feeder.keys = {Letter('c')};
                break;
            default: throw RunAway();
        }
    };
    feeder.Install(Host());
    // Typed before the turn, the Esc waits in the buffer through the shot.
    Host().PushKey(kEsc);
    EXPECT_EQ(PlayTurn(0), TurnOutcome::Continue);
    EXPECT_EQ(step, 3);
    // The question took itself off the battlefield again (its colour 7 is
    // nowhere on a battlefield).
    EXPECT_FALSE(std::any_of(Vram() + 64 * 320, Vram() + 136 * 320, [](uint8_t c) { return c == 7; }));
}

// A key typed before a computer turn is taken out of the buffer without opening any dialog.
TEST_F(Round, OtherKeysAfterAComputerTurnAreDropped) {
    Players(2, KindBrainless);
    DrawSky();
    GenerateTerrain();
    PlaceTanks();
    feeder.Install(Host());  // any dialog would throw
    Host().PushKey(Letter('x'));
    EXPECT_EQ(PlayTurn(0), TurnOutcome::Continue);
    EXPECT_FALSE(Host().KeyWaiting());
    EXPECT_EQ(feeder.idles, 0);
}

// Ten computers of five kinds play a 20-round game with Okay to every box and at most 5000 waits;
// the statistics must show 19 round titles, then End of Game.
TEST_F(Round, LongComputerGameRunsToTheEnd) {
    Players(10, KindBrainless);
    const uint8_t kinds[10] = {KindBrainless, KindParabola, KindStraight, KindRebound, KindRandom,
                               KindBrainless, KindParabola, KindStraight, KindRebound, KindRandom};
    for (int i = 0; i < 10; ++i) PlayerTable[i].Kind = kinds[i];
    GameOptions.RoundCount = 20;
    GameOptions.Sound = 0;
    std::vector<std::string> titles;
    feeder.onIdle = [&](int) {
        if (StatistikOpen()) titles.push_back(StatistikTitle());
    };
    feeder.useFallback = true;  // Okay to every statistics and message
    feeder.maxIdles = 5000;
    feeder.Install(Host());
    EXPECT_NO_THROW(PlayGame());
    EXPECT_EQ(RoundIndex, 20);
    ASSERT_EQ(titles.size(), 20u);
    EXPECT_EQ(titles.front(), "End of Round 1");
    EXPECT_EQ(titles[18], "End of Round 19");
    EXPECT_EQ(titles.back(), "End of Game");
}

}  // namespace
