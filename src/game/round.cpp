/*
 * Runs a game as a series of rounds, and each round as a series of turns. PlayGame resets the
 * players' stock, then calls PlayRound until EndGame or until the configured number of rounds is
 * reached. PlayRound prepares the battlefield and draws a random turn order. It then calls
 * PlayTurn for each standing tank until the round ends, and finally pays the survivors and shows
 * the statistics. PlayTurn picks a weapon with ammunition, caps the power and hands control to the
 * human panel or the computer; Esc after a computer turn opens the UserBreak dialog.
 */
#include "game/round.h"

#include <string>

#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "computer/computer.h"
#include "game/control_panel.h"
#include "panel/fields.h"
#include "core/random.h"
#include "core/state.h"
#include "data/tables.h"
#include "host/host.h"
#include "shop/shop_menu.h"
#include "shop/statistics.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

// Only the first PlayerCountInRange slots are reset; every weapon starts empty except 100 of
// WeaponDevastorMk1.
void ResetPlayersForGame() {
    const int n = PlayerCountInRange();
    for (int p = 0; p < n; ++p) {
        PlayerRecord& t = PlayerTable[p];
        for (int w = 0; w < kWeaponCount; ++w) t.Ammo[w] = 0;
        t.Ammo[WeaponDevastorMk1] = 100;
        t.Shield = 0;
        t.Credits = 0;
        t.Earnings = 0;
    }
}

// ---------------------------------------------------------------------------
// Rounds and turns.

namespace {

// Credits split evenly among the tanks left standing when a round ends.
constexpr int32_t kSurvivorsPool = 10000;
constexpr uint8_t kEscKey = 27;

int MaximalWindInRange() {
    const int w = GameOptions.MaximalWind;
    // Clamps the option, which may come from the settings file, to 0..20.
    return w < 0 ? 0 : (w > 20 ? 20 : w);
}

// The question after a computer player's turn when Esc was typed.
TurnOutcome UserBreak() {
    uint8_t* saved = OpenDialogBox("Break", 110, 64, 210, 135, kMenuColour);
    DrawDialogTitle(115, 69, 205, 79, 140, "User break");
    RegisterZone(kBreakEndRound, 115, 89, 205, 99, "E", 1);
    RegisterZone(kBreakEndGame, 115, 104, 205, 114, "N", 1);
    RegisterZone(kBreakCancel, 115, 119, 205, 129, "C", 1);
    DrawHotLabel(142, 91, "End Round", 0);
    DrawHotLabel(144, 106, "End Game", 1);
    DrawHotLabel(148, 121, "Cancel", 0);

    bool answered = false;
    TurnOutcome answer = TurnOutcome::Continue;
    while (!answered) {
        // Cancel and any other zone return Continue; declining a confirmation leaves the dialog
        // open for another choice.
        switch (DialogLoop(kBreakEndRound, kBreakCancel)) {
            case kBreakEndRound:
                if (ConfirmEndRound()) {
                    answer = TurnOutcome::EndRound;
                    answered = true;
                }
                break;
            case kBreakEndGame:
                if (ConfirmEndGame()) {
                    answer = TurnOutcome::EndGame;
                    answered = true;
                }
                break;
            default:
                answer = TurnOutcome::Continue;
                answered = true;
                break;
        }
    }
    CloseDialogBox(110, 64, saved);
    return answer;
}

// With no ammunition at all the computer cannot fire: it buys one lot of WeaponDevastorMk1 if it
// can pay the price, otherwise it only reports that it is stuck.
void ComputerAction(uint8_t p, bool noWeapon) {
    PlayerRecord& rec = PlayerTable[p];
    if (!noWeapon) {
        ComputerTurn(p);
    } else if (rec.Credits >= WeaponTable[WeaponDevastorMk1].Price) {
        rec.Credits -= WeaponTable[WeaponDevastorMk1].Price;
        rec.Ammo[WeaponDevastorMk1] += WeaponTable[WeaponDevastorMk1].LotSize;
        const std::string name = WeaponTable[WeaponDevastorMk1].WeaponName;
        const std::string text = "Computer Intelligence buys " + name + ".";
        // The box is centred on column 164: its text starts ten pixels in.
        MessageBox(static_cast<int16_t>(CentredOn(164, text) - 10), 80, text);
    } else {
        MessageBox(70, 80, "Computer Intelligence can't do anything.");
    }
}

// Blanks the panel fields at the end of a round and leaves the text colour set for the next
// drawing.
void ClearPanelFields() {
    for (const PanelField& f : {field::kAngle, field::kPower, field::kWeapon, field::kHull, field::kShield,
                                field::kSwatch, field::kName, field::kCredits, field::kWind})
        ClearField(f);
    TextMode = 2;
    TextColour = kTitleColour;
}

}  // namespace

TurnOutcome PlayTurn(uint8_t p) {
    PlayerRecord& rec = PlayerTable[p];
    int k = 0;
    // Walks forward from the current weapon, wrapping at kWeaponCount, to the first with
    // ammunition; after kWeaponCount fruitless steps the weapon is back where it started and k
    // marks that nothing can be fired.
    while (rec.Ammo[rec.Weapon] == 0 && k < kWeaponCount) {
        rec.Weapon = static_cast<int8_t>((rec.Weapon + 1) % kWeaponCount);
        ++k;
    }
    const bool noWeapon = k == kWeaponCount;
    // Kept as it was: docs/quirks.md, "The Laser's power is held to its energy alone".
    if (rec.Weapon == WeaponLaser) {
        if (rec.Power > rec.Ammo[WeaponLaser]) rec.Power = static_cast<int16_t>(rec.Ammo[WeaponLaser]);
    } else if (rec.Power > MaxPower(rec.Damage)) {
        rec.Power = MaxPower(rec.Damage);
    }
    ShowTurnDisplay(p, noWeapon);
    CurrentPlayer = p;
    TurnOutcome outcome = TurnOutcome::Continue;
    // Human turns are bracketed by host marks and return at once; the Esc check below applies only
    // to computer turns.
    if (rec.Kind == KindHuman) {
        host::Current().Mark(host::GameMark::HumanTurnStart);
        outcome = HumanTurn(p, noWeapon);
        host::Current().Mark(host::GameMark::HumanTurnEnd);
        return outcome;
    }

    ComputerAction(p, noWeapon);
    // A waiting key other than Esc is read and dropped; Esc opens the break dialog, whose answer
    // becomes the turn's outcome.
    if (KeyAvailable() && GetKey() == kEscKey) outcome = UserBreak();
    return outcome;
}

TurnOutcome PlayRound() {
    const int n = PlayerCountInRange();
    ReadPalette(WorkingPalette);
    FadeToBlack();

    // A rebound round happens when the draw from RandomInt(100) is below ReboundPercent; the
    // border colour shows which kind of round it is.
    ReboundRound = RandomInt(100) < GameOptions.ReboundPercent ? 1 : 0;
    DrawRectangle(3, 19, 316, 169, ReboundRound ? 27 : 8);
    // The wind is a draw d from RandomInt(maxWind + 1), times 2, minus maxWind: with maxWind 5 and
    // d from 0 to 5 that gives -5, -3, -1, 1, 3, 5.
    const int maxWind = MaximalWindInRange();
    // Kept as it was: docs/quirks.md, "The wind keeps the parity of Maximal Wind".
    Wind = static_cast<int8_t>(RandomInt(static_cast<uint16_t>(maxWind + 1)) * 2 - maxWind);
    ClearField(field::kName);
    ClearField(field::kCredits);

    DrawSky();
    GenerateTerrain();
    PlaceTanks();
    // Each slot's destroyed flag, damage and computer aim memory (target 255, impact -1) are
    // cleared before the round.
    for (int i = 0; i < n; ++i) {
        PlayerRecord& rec = PlayerTable[i];
        rec.Destroyed = 0;
        rec.Damage = 0;
        AimMemory[i].AimTarget = 255;
        AimMemory[i].LastImpactX = -1;
        bool taken;
        // Redraws each slot until it differs from all earlier ones, so TurnOrder[0..n-1] ends as a
        // permutation of 0..n-1.
        do {
            TurnOrder[i] = static_cast<uint8_t>(RandomInt(static_cast<uint16_t>(n)));
            taken = false;
            for (int j = 0; j < i; ++j) taken = taken || TurnOrder[j] == TurnOrder[i];
        } while (taken);
    }
    DestroyedCount = 0;
    UpdateTankColours();
    FadeToPalette(GamePalette, 1);
    host::Current().Mark(host::GameMark::RoundStart);

    TurnOutcome outcome = TurnOutcome::Continue;
    int turn = 0;
    bool standing = true;
    // Stops on EndRound or EndGame, when at most one tank stands, or when no standing tank was
    // found to move to.
    do {
        host::Current().Mark(host::GameMark::TurnStart);
        outcome = PlayTurn(TurnOrder[turn]);
        if (DestroyedCount < n) {
            // Walk on to the next tank still standing; the bound only matters
            // if the count and the flags ever disagree.
            standing = false;
            for (int step = 0; step < n && !standing; ++step) {
                turn = (turn + 1) % n;
                standing = PlayerTable[TurnOrder[turn]].Destroyed == 0;
            }
        }
    } while (outcome != TurnOutcome::EndRound && outcome != TurnOutcome::EndGame && DestroyedCount < n - 1 && standing);

    // With n 4 and DestroyedCount 3 the one survivor gets 10000; with three survivors each gets
    // 3333. If every tank was destroyed nobody is paid.
    const int survivors = n - DestroyedCount;
    if (survivors > 0) {
        const int32_t share = kSurvivorsPool / survivors;
        for (int i = 0; i < n; ++i) {
            if (PlayerTable[i].Destroyed) continue;
            Pay(static_cast<uint8_t>(i), share);
        }
    }

    // RoundIndex still counts from 0 here, so with RoundCount 3 the round with index 2 is titled
    // the end of the game.
    const bool lastRound = GameOptions.RoundCount < kEndlessRounds && RoundIndex + 1 >= GameOptions.RoundCount;
    Statistik(outcome == TurnOutcome::EndGame || lastRound ? std::string("End of Game")
                                                           : "End of Round " + std::to_string(RoundIndex + 1));
    // Kept as it was: docs/quirks.md, "Numbers and wrap-around".
    RoundIndex = static_cast<uint16_t>(RoundIndex + 1);
    ClearPanelFields();
    return outcome;
}

// PlayRound advances RoundIndex, so the loop stops once it reaches RoundCount, or on EndGame;
// EndRound ends only the current round.
void PlayGame() {
    ResetPlayersForGame();
    RoundIndex = 0;
    TurnOutcome outcome;
    do {
        outcome = PlayRound();
    } while (outcome != TurnOutcome::EndGame &&
             !(GameOptions.RoundCount < kEndlessRounds && RoundIndex >= GameOptions.RoundCount));
    DrawTopBarTexts();
}
