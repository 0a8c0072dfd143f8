/*
 * Two dialogs that spend the current player's credits. RepairTank buys hull steps at 500 and
 * shield points at 650, and each press updates the panel fields at once. TransferCredits edits the
 * global TransferAmount and TransferRecipient, which are kept between openings, and moves credits
 * only when Okay passes its checks.
 */
#include "shop/repair.h"

#include <string>

#include "ballistics/ballistics.h"
#include "battlefield/sky.h"
#include "core/state.h"
#include "panel/fields.h"
#include "ui/dialog.h"
#include "ui/boxes.h"
#include "ui/edit.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

const std::string kCurrency(1, '\0');
constexpr int32_t kHullStepPrice = 500;
constexpr int32_t kShieldPointPrice = 650;

// Draws the recipient's name in its tank colour with text mode 1, then sets mode 2 back for the
// caller's labels.
void DrawRecipient() {
    FillBox(232, 98, 294, 106, kNameFieldColour);
    TextMode = 1;
    TextColour = BaseTankColour(TransferRecipient);
    DrawText(235, 99, PlayerTable[TransferRecipient].Name.Str());
    TextMode = 2;
}

void DrawAmount() {
    TextMode = 2;
    TextColour = kLabelColour;
    DrawText(235, 84, NumberToText(TransferAmount, 1));
}

}  // namespace

bool RepairTank() {
    PlayerRecord& rec = PlayerTable[CurrentPlayer];
    uint8_t* saved = OpenDialogBox("Repair Tank", 200, 57, 280, 132, kPanelColour);
    DrawDialogTitle(205, 62, 275, 72, 218, "Repair Tank");
    RegisterZone(kRepairHull, 205, 82, 275, 92, "H", 3);
    RegisterZone(kRepairShield, 205, 97, 275, 107, "S", 3);
    RegisterZone(kRepairCancel, 205, 117, 275, 127, kKeyEsc, 1);
    // Kept as it was: docs/quirks.md, "The repair price label".
    // The Hull label shows 100 although a step costs 500.
    DrawHotLabel(216, 84, "Hull (" + kCurrency + " 100)", 0);
    DrawHotLabel(212, 99, "Shield (" + kCurrency + " 650)", 0);
    DrawText(228, 119, "Cancel");

    bool repaired = false;
    for (;;) {
        const uint8_t c = DialogLoop(kRepairHull, kRepairCancel);
        if (c == kRepairCancel) break;
        TextMode = 2;
        TextColour = kLabelColour;
        if (c == kRepairHull) {
            // A step needs the full price and some damage left; otherwise the press is ignored and
            // nothing is spent.
            if (rec.Credits < kHullStepPrice || rec.Damage <= 0) continue;
            rec.Credits -= kHullStepPrice;
            --rec.Damage;
            // Kept as it was: docs/quirks.md, "Repair draws the hull field one pixel left".
            // One pixel left of where the turn display writes it, as the
            // original game drew it; the next turn puts it back.
            ClearField(field::kHull);
            DrawText(static_cast<int16_t>(field::kHull.textX - 1), field::kHull.textY, HullText(rec.Damage));
            ShowCredits();
            repaired = true;
            // Only a hull repair refreshes the tank colours and reloads GamePalette; a shield
            // point does not.
            UpdateTankColours();
            LoadPalette(GamePalette);
        } else if (c == kRepairShield) {
            // Shield points stop at 100.
            if (rec.Credits < kShieldPointPrice || rec.Shield >= 100) continue;
            rec.Credits -= kShieldPointPrice;
            ++rec.Shield;
            ShowShieldField(rec.Shield);
            ShowCredits();
            repaired = true;
        }
    }
    CloseDialogBox(200, 57, saved);
    return repaired;
}

void TransferCredits() {
    PlayerRecord& giver = PlayerTable[CurrentPlayer];
    const int players = PlayerCountInRange();
    // A receiver remembered from a game with more players no longer takes part.
    if (TransferRecipient >= players) TransferRecipient = 0;

    uint8_t* saved = OpenDialogBox("Transfer Credits", 180, 57, 300, 132, kPanelColour);
    DrawDialogTitle(185, 62, 295, 72, 208, "Transfer Credits");
    DrawFrame3D(231, 82, 295, 92, 0);
    DrawFrame3D(231, 97, 295, 107, 0);
    RegisterZone(kTransferAmount, 185, 82, 226, 92, "R", 1);
    RegisterZone(kTransferOkay, 185, 117, 230, 127, kKeyEnter, 1);
    RegisterZone(kTransferCancel, 250, 117, 295, 127, kKeyEsc, 1);
    DrawHotLabel(192, 84, "Credits", 1);
    TextColour = kLabelColour;
    DrawText(202, 99, "To");
    DrawText(262, 119, "Cancel");
    DrawText(200, 119, "Okay");
    DrawAmount();
    DrawRecipient();

    for (;;) {
        // Kept as it was: docs/quirks.md, "Transfer Credits chooses through the Specials menu's buttons".
        const uint8_t c = DialogLoop(kTransferCancel, static_cast<uint8_t>(kFirstRecipient + players - 1));
        if (c == kTransferCancel) break;
        // Zones from kFirstRecipient on choose a player by their offset, so kFirstRecipient + 2
        // picks player 2. The range passed to DialogLoop ends at the last player taking part.
        if (c >= kFirstRecipient) {
            TransferRecipient = static_cast<uint8_t>(c - kFirstRecipient);
            DrawRecipient();
        } else if (c == kTransferAmount) {
            std::string text = NumberToText(TransferAmount, 1);
            // The shown amount is cut to nine characters, the same limit EditText gets for typing.
            if (text.size() > 9) text.resize(9);
            TextMode = 2;
            // A false return from EditText takes the typed number. The field is cleared before the
            // redraw so no old digits remain.
            if (!EditText(235, 84, text, 9, 81, 8)) TransferAmount = TextToNumber(text);
            FillBox(232, 83, 294, 91, kPanelColour);
            DrawAmount();
        } else if (TransferRecipient == CurrentPlayer) {
            MessageBox(20, 113, "You can't transfer to yourself.");
        } else if (giver.Credits < TransferAmount) {
            MessageBox(20, 113, "You don't have enough credits.");
        } else if (TransferAmount < 0) {
            MessageBox(20, 113, "You must be kidding!");
        } else {
            PlayerRecord& taker = PlayerTable[TransferRecipient];
            // The receiver's credits go through Add32 while the giver's are simply reduced. A
            // successful transfer closes the dialog; a failed check only shows its message.
            taker.Credits = Add32(taker.Credits, TransferAmount);
            giver.Credits -= TransferAmount;
            TextMode = 2;
            TextColour = kLabelColour;
            ShowCredits();
            break;
        }
    }
    CloseDialogBox(180, 57, saved);
}
