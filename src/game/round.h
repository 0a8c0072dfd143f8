#pragma once

// A new game's stock: ammunition, credits, earnings and shield of the
// taking-part slots.
void ResetPlayersForGame();
// Plays one game, round after round.
void PlayGame();
