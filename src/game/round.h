#pragma once

#include <cstdint>

#include "core/state.h"

// The user break's buttons, in the zone table.
enum BreakZone : uint8_t {
    kBreakEndRound = 250,
    kBreakEndGame = 251,
    kBreakCancel = 252,
};

// A new game's stock: ammunition, credits, earnings and shield of the
// taking-part slots.
void ResetPlayersForGame();
// Plays one game, round after round.
void PlayGame();
// One round, from the fade to the statistics; returns how it ended.
TurnOutcome PlayRound();
// One turn of player p: the weapon search, the power limit, the display, then
// the human's panel or the computer's shot or purchase.
TurnOutcome PlayTurn(uint8_t p);
