/*
 * Runs the player setup dialog, showing one slot at a time and starting with player 1. Each pass
 * of the loop redraws the slot before DialogLoop waits for a zone. Name edits, kind steps and slot
 * moves write straight into PlayerTable, so they stay even when the dialog is left with Cancel.
 */
#include "setup/player_setup.h"

#include <string>

#include "battlefield/sky.h"
#include "core/state.h"
#include "data/tables.h"
#include "ui/dialog.h"
#include "ui/edit.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

// The dialog's buttons, in the zone table.
enum SetupZone : uint8_t {
    kEditName = 20,
    kKindDown = 21,
    kKindUp = 22,
    kPreviousSlot = 23,
    kNextSlot = 24,
    kSetupOkay = 25,
    kSetupCancel = 26,
};

const std::string kArrowDown(1, '\x19');
const std::string kArrowUp(1, '\x18');

// Redraws the name field in the slot's tank colour with text mode 1.
void DrawName(int p) {
    FillBox(72, 84, 138, 92, kNameFieldColour);
    TextMode = 1;
    TextColour = BaseTankColour(p);
    DrawText(74, 85, PlayerTable[p].Name.Str());
}

void ShowSlot(int p) {
    TextMode = 2;
    TextColour = kTitleColour;
    FillBox(53, 64, 125, 72, kPanelColour);
    const std::string title = "Player " + NumberToText(p + 1, 1);
    DrawText(CentredOn(89, title), 65, title);
    TextColour = kLabelColour;
    FillBox(53, 103, 125, 111, kPanelColour);
    // A Kind above KindRandom is shown as KindRandom without being changed in the table.
    const int kind = PlayerTable[p].Kind > KindRandom ? static_cast<int>(KindRandom) : PlayerTable[p].Kind;
    const std::string kindName = PlayerKindNames[kind];
    DrawText(CentredOn(89, kindName), 104, kindName);
    DrawName(p);
}

}  // namespace

bool GetPlayer() {
    uint8_t* saved = OpenDialogBox("GetPlayer", 34, 58, 144, 142, kPanelColour);
    DrawFrame3D(52, 63, 126, 73, 0);
    DrawFrame3D(71, 83, 139, 93, 0);
    DrawFrame3D(52, 102, 126, 112, 0);
    RegisterZone(kEditName, 39, 83, 67, 93, "A", 1);
    RegisterZone(kKindDown, 39, 102, 50, 112, kArrowDown, 3);
    RegisterZone(kKindUp, 128, 102, 139, 112, kArrowUp, 3);
    RegisterZone(kPreviousSlot, 39, 63, 50, 73, "Bild" + kArrowDown, 3);
    RegisterZone(kNextSlot, 128, 63, 139, 73, "Bild" + kArrowUp, 3);
    RegisterZone(kSetupOkay, 39, 127, 84, 137, kKeyEnter, 1);
    RegisterZone(kSetupCancel, 94, 127, 139, 137, kKeyEsc, 1);

    SelectFont(LargeFont);
    TextMode = 2;
    TextColour = kKeyColour;
    DrawText(41, 104, kArrowDown);
    DrawText(130, 104, kArrowUp);
    DrawText(41, 65, "\x1f");
    DrawText(130, 65, "\x1e");
    SelectFont(SmallFont);
    DrawHotLabel(46, 85, "Name", 1);
    TextColour = kLabelColour;
    DrawText(54, 129, "Okay");
    DrawText(106, 129, "Cancel");

    int p = 0;
    uint8_t c;
    do {
        ShowSlot(p);
        c = DialogLoop(kEditName, kSetupCancel);
        PlayerRecord& player = PlayerTable[p];
        switch (c) {
            case kEditName: {
                std::string copy = player.Name.Str();
                TextMode = 1;
                // Names take at most 15 characters. A false return stores the edited copy;
                // otherwise the old name stays and is redrawn.
                if (!EditText(74, 85, copy, 15, BaseTankColour(p), 6)) player.Name.Set(copy);
                DrawName(p);
                break;
            }
            case kKindDown:
                // Kind steps between 0 and KindRandom and stops at either end instead of wrapping.
                if (player.Kind > 0) --player.Kind;
                break;
            case kKindUp:
                if (player.Kind < KindRandom) ++player.Kind;
                break;
            case kPreviousSlot:
                if (p > 0) --p;
                break;
            case kNextSlot:
                // Moves stop at the last slot that takes part in the game, so with three players p
                // stays within 0 to 2.
                if (p < PlayerCountInRange() - 1) ++p;
                break;
            default: break;
        }
    } while (c != kSetupOkay && c != kSetupCancel);
    // Reached only on Okay or Cancel; the other zones keep the loop going.
    CloseDialogBox(34, 58, saved);
    // Kept as it was: docs/quirks.md, "Cancel in the player setup keeps the changes".
    return c == kSetupCancel;
}
