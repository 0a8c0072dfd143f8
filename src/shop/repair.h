// Repair Tank and Transfer Credits, opened from the Specials menu; both work
// on the current player.
#pragma once

#include <cstdint>

// Sells hull steps (500 credits) and shield points (650 credits); true when
// at least one was bought in this opening.
bool RepairTank();

// Gives TransferAmount credits to TransferRecipient, chosen from the Specials
// menu's player buttons; both are remembered for the whole run.
void TransferCredits(uint8_t p);
