// Repair Tank and Transfer Credits, opened from the Specials menu; both work
// on the current player.
#pragma once

#include <cstdint>

#include "shop/shop_menu.h"

// Repair Tank's buttons, in the zone table.
enum RepairZone : uint8_t {
    kRepairHull = 240,
    kRepairShield = 241,
    kRepairCancel = 242,
};

// Transfer Credits' buttons, in the zone table. A recipient is chosen with
// the Specials menu's player buttons, still registered under the dialog:
// recipient i is kFirstRecipient plus i.
enum TransferZone : uint8_t {
    kTransferCancel = 197,
    kTransferOkay = 198,
    kTransferAmount = 199,
    kFirstRecipient = kFirstPlayerButton,
};

// Sells hull steps (500 credits) and shield points (650 credits); true when
// at least one was bought in this opening.
bool RepairTank();

// Gives TransferAmount credits to TransferRecipient, chosen from the Specials
// menu's player buttons; both are remembered for the whole run.
void TransferCredits();
