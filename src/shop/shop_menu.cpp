/*
 * Runs the Specials menu of a human's turn. It opens a box, then draws and registers a button for
 * each player in range, which opens that tank's details, followed by the fixed buttons from
 * SpecialsButtons. It then loops on DialogLoop until a choice ends the menu. Buying and repairing
 * end the menu only when they report a purchase, and ending the round or game only after
 * confirmation; transfer, balance and tank details return to the menu. The screen under the box is
 * put back before the outcome is returned.
 */
#include "shop/shop_menu.h"

#include <string>

#include "battlefield/sky.h"
#include "core/state.h"
#include "ui/dialog.h"
#include "shop/buy.h"
#include "shop/repair.h"
#include "shop/statistics.h"
#include "ui/boxes.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {}  // namespace

// Each entry holds the zone id, the button rectangle, the key text, the label and its position,
// and the 0-based place of the hot letter for DrawHotLabel: Balance's 1 marks the "a" that key "A"
// chooses. Cancel's -1 draws no hot letter.
const SpecialsButton SpecialsButtons[7] = {
    {kBuyWeapons, 166, 52, 234, 62, "B", "Buy Weapons", 179, 54, 0},
    {kRepairTank, 166, 67, 234, 77, "R", "Repair Tank", 179, 69, 0},
    {kTransferCredits, 166, 82, 234, 92, "T", "Transfer Credits", 169, 84, 0},
    {kBalance, 166, 97, 234, 107, "A", "Balance", 187, 99, 1},
    {kEndRound, 166, 112, 234, 122, "E", "End Round", 183, 114, 0},
    {kEndGame, 166, 127, 234, 137, "N", "End Game", 185, 129, 1},
    {kSpecialsCancel, 151, 143, 250, 153, "Esc", "Cancel", 189, 145, -1},
};

// The blanks matter because AskYesNo sizes the box from the text length: these 23 characters give
// a box 4*23+20 = 112 pixels wide.
bool ConfirmEndRound() { return AskYesNo(190, 60, "     Are you sure?     "); }
bool ConfirmEndGame() { return AskYesNo(200, 115, "     Really???     "); }

TurnOutcome SpecialsMenu(uint8_t p) {
    // The block returned here must go back to CloseDialogBox with the same corner, or the screen
    // is not restored and the heap block is not freed.
    uint8_t* saved = OpenDialogBox("Specials", 65, 30, 255, 158, kMenuColour);

    // No player button of an earlier game with more players may survive.
    for (int i = 0; i < 10; ++i) RegisterZone(static_cast<uint8_t>(kFirstPlayerButton + i), 0, 0, 0, 0, "", 0);
    SelectFont(SmallFont);
    const int players = PlayerCountInRange();
    for (int i = 0; i < players; ++i) {
        // Rows are 12 pixels apart from y 35: slot 3 sits at y 71, with its button spanning
        // 71..81.
        const int16_t y = static_cast<int16_t>(35 + 12 * i);
        // Slots 0..8 get keys '1'..'9'; slot 9 gets '0'.
        const std::string key(1, i < 9 ? static_cast<char>('1' + i) : '0');
        RegisterZone(static_cast<uint8_t>(kFirstPlayerButton + i), 70, y, 80, static_cast<int16_t>(y + 10), key, 1);
        TextMode = 2;
        TextColour = kKeyColour;
        DrawText(74, static_cast<int16_t>(y + 2), key);
        DrawFrame3D(82, y, 146, static_cast<int16_t>(y + 10), 0);
        FillBox(83, static_cast<int16_t>(y + 1), 145, static_cast<int16_t>(y + 9), kNameFieldColour);
        // The name field spans x 83..145, so centring on 114 puts the name in its middle.
        const std::string name = PlayerTable[i].Name.Str();
        TextMode = 1;
        TextColour = BaseTankColour(i);
        DrawText(CentredOn(114, name), static_cast<int16_t>(y + 2), name);
    }

    DrawDialogTitle(151, 35, 250, 45, 185, "Specials");
    for (const SpecialsButton& b : SpecialsButtons) {
        RegisterZone(b.zone, b.x1, b.y1, b.x2, b.y2, b.key, 1);
        DrawHotLabel(b.labelX, b.labelY, b.label, b.hot);
    }

    TurnOutcome result = TurnOutcome::Continue;
    bool leave = false;
    while (!leave) {
        // The range 200..216 covers the ten player ids and the seven fixed buttons in one wait.
        const uint8_t c = DialogLoop(kFirstPlayerButton, kSpecialsCancel);
        // Ids below kBuyWeapons are player buttons. The slot check skips ids left cleared above
        // the current player count.
        if (c < kBuyWeapons) {
            const int slot = c - kFirstPlayerButton;
            if (slot < PlayerCountInRange()) InfoTank(static_cast<uint8_t>(slot));
            continue;
        }
        switch (c) {
            case kBuyWeapons:
                // A purchase uses up the turn; buying nothing leaves the menu open.
                if (BuyWeapons(p)) {
                    result = TurnOutcome::TurnOver;
                    leave = true;
                }
                break;
            case kRepairTank:
                if (RepairTank()) {
                    result = TurnOutcome::TurnOver;
                    leave = true;
                }
                break;
            // TransferCredits reports nothing, so the menu always stays open after it.
            case kTransferCredits: TransferCredits(); break;
            // RoundIndex counts from 0, so the first round shows as "Round 1".
            case kBalance: Statistik("Current Balance (Round " + NumberToText(RoundIndex + 1, 1) + ")"); break;
            case kEndRound:
                if (ConfirmEndRound()) {
                    result = TurnOutcome::EndRound;
                    leave = true;
                }
                break;
            case kEndGame:
                if (ConfirmEndGame()) {
                    result = TurnOutcome::EndGame;
                    leave = true;
                }
                break;
            // Only kSpecialsCancel reaches here, and it leaves with Continue.
            default: leave = true; break;
        }
    }
    CloseDialogBox(65, 30, saved);
    // The caller gets mode 2 and the label colour back, whatever the dialogs left set.
    TextMode = 2;
    TextColour = kLabelColour;
    return result;
}
