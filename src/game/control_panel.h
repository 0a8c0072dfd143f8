#pragma once

#include <cstdint>

#include "core/state.h"
#include "panel/fields.h"

// Draws the whole panel and registers its buttons; once, at start-up.
void DrawControlPanel();

// The notice and credit texts of the top bar, which stand in the name and
// credits fields between games.
void DrawTopBarTexts();

// Fills every value field with player p's data at the start of a turn.
// noWeapon: p holds nothing to fire ("None" instead of a weapon name).
void ShowTurnDisplay(uint8_t p, bool noWeapon);

// A human's turn on the panel: runs the buttons until the turn is decided or
// at most one tank is left.
TurnOutcome HumanTurn(uint8_t p, bool noWeapon);
