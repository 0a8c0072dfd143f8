// The Specials menu of a human's turn and the dialogs it opens.
#pragma once

#include <cstdint>

#include "core/state.h"

// The menu's buttons: a player's button is kFirstPlayerButton plus the slot
// (up to ten), then the buttons below them.
enum SpecialsZone : uint8_t {
    kFirstPlayerButton = 200,
    kBuyWeapons = 210,
    kRepairTank = 211,
    kTransferCredits = 212,
    kBalance = 213,
    kEndRound = 214,
    kEndGame = 215,
    kSpecialsCancel = 216,
};

struct SpecialsButton {
    SpecialsZone zone;
    int16_t x1, y1, x2, y2;
    const char* key;
    const char* label;
    int16_t labelX, labelY;
    int hot;  // -1: no hot-key letter
};
extern const SpecialsButton SpecialsButtons[7];

// Continue: nothing that ends the turn; TurnOver: a purchase or repair used
// the turn up; EndRound, EndGame: confirmed.
TurnOutcome SpecialsMenu(uint8_t p);

// The questions before ending the round or the game, from the Specials menu
// and from the user break alike.
bool ConfirmEndRound();
bool ConfirmEndGame();
