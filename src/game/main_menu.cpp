/*
 * Shows the main menu and loops on its buttons until the player starts a game or confirms leaving.
 * MainMenu opens a dialog that saves what it covers, registers one zone per button and draws the
 * labels. It then feeds each zone id from DialogLoop into a switch. The player and round counts
 * live in GameOptions and are changed in place through Step, and only the digit box is redrawn,
 * and only when the count actually moved. A start or exit press can be withdrawn, and the last
 * zone id is cast straight to the MenuChoice result.
 */
#include "game/main_menu.h"

#include <string>

#include "core/state.h"
#include "ui/dialog.h"
#include "setup/info.h"
#include "setup/options.h"
#include "setup/player_setup.h"
#include "ui/boxes.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

// The menu's buttons, in the zone table.
enum Zone : uint8_t {
    kFewerPlayers = 1,
    kMorePlayers = 2,
    kFewerRounds = 3,
    kMoreRounds = 4,
    kOptions = 5,
    kInfo = 6,
    // The start and exit zones take their ids from MenuChoice so MainMenu can return the last zone
    // id unchanged; MainMenu passes kFewerPlayers and kExit to DialogLoop as the bounds of its
    // buttons.
    kStart = static_cast<uint8_t>(MenuChoice::StartGame),
    kExit = static_cast<uint8_t>(MenuChoice::ExitToDos),
};

// Small-font codes 1 to 12 hold the letters and digits of the version line.
const std::string kVersionLine = "\x01\x02\x03\x02\x04\x05\x02 \x0b\x0c\x0b";  // Release 1.1

// Writes the count as two characters inside its frame; after a change the caller blanks the box
// first, so an old wider value leaves no trace.
void DrawPlayers() {
    TextMode = 2;
    TextColour = kLabelColour;
    DrawText(211, 65, NumberToText(GameOptions.PlayerCount, 2));
}

void DrawRounds() {
    TextMode = 2;
    TextColour = kLabelColour;
    // A RoundCount at kEndlessRounds or above shows the endless mark instead of a number, one
    // pixel further left.
    if (GameOptions.RoundCount < kEndlessRounds)
        DrawText(211, 80, NumberToText(GameOptions.RoundCount, 2));
    else
        DrawText(210, 80, "\xf8\xf8");  // two small rings: endless
}

// Steps a count by one inside lo..hi. A count from the file outside the
// range steps from the nearest limit.
bool Step(uint8_t& count, int delta, int lo, int hi) {
    // Clamps first. With lo 2 and a stored count of 0, v becomes 2; a step down to 1 is refused, v
    // stays 2, differs from 0, and the count is written as 2 and reported changed.
    int v = count < lo ? lo : (count > hi ? hi : count);
    // A step that would leave lo..hi is dropped rather than wrapped, so at a limit the button does
    // nothing.
    if (v + delta >= lo && v + delta <= hi) v += delta;
    // False only when nothing changed, so callers skip the redraw.
    if (v == count) return false;
    count = static_cast<uint8_t>(v);
    return true;
}

}  // namespace

MenuChoice MainMenu() {
    // saved holds what the dialog covers; CloseDialogBox at the same corner puts it back, so both
    // calls must keep 95,38.
    uint8_t* saved = OpenDialogBox("Mainmenu", 95, 38, 225, 153, kMenuColour);

    DrawFrame3D(115, 63, 185, 73, 0);
    DrawFrame3D(115, 78, 185, 88, 0);
    DrawFrame3D(208, 62, 220, 73, 0);
    DrawFrame3D(208, 78, 220, 88, 0);
    RegisterZone(kFewerPlayers, 100, 63, 112, 73, "\x1b", 3);
    RegisterZone(kMorePlayers, 188, 63, 200, 73, "\x1a", 3);
    RegisterZone(kFewerRounds, 100, 78, 112, 88, "\x19", 3);
    RegisterZone(kMoreRounds, 188, 78, 200, 88, "\x18", 3);
    RegisterZone(kOptions, 100, 93, 220, 103, "O", 1);
    RegisterZone(kInfo, 100, 108, 220, 118, "I", 1);
    RegisterZone(kStart, 100, 123, 220, 133, "S", 1);
    RegisterZone(kExit, 100, 138, 220, 148, "X", 1);

    SelectFont(LargeFont);
    TextMode = 2;
    TextColour = kGameNameColour;
    DrawText(100, 43, "\xc4\xcd Gorvanta \xcd\xc4");
    TextColour = kKeyColour;
    DrawText(103, 65, "\x1b");
    DrawText(191, 65, "\x1a");
    DrawText(102, 80, "\x19");
    DrawText(191, 80, "\x18");

    SelectFont(SmallFont);
    DrawText(138, 52, kVersionLine);
    DrawHotLabel(146, 95, "Options", 0);
    DrawHotLabel(152, 110, "Info", 0);
    DrawHotLabel(140, 125, "Start game", 0);
    DrawHotLabel(138, 140, "Exit to DOS", 1);
    TextColour = kLabelColour;
    DrawText(136, 65, "Players");
    DrawText(138, 80, "Rounds");
    DrawPlayers();
    DrawRounds();

    uint8_t z;
    do {
        z = DialogLoop(kFewerPlayers, kExit);
        switch (z) {
            case kFewerPlayers:
            case kMorePlayers:
                // Players stay between 2 and kMaxPlayers.
                if (Step(GameOptions.PlayerCount, z == kFewerPlayers ? -1 : 1, 2, kMaxPlayers)) {
                    FillBox(209, 64, 219, 72, kMenuColour);
                    DrawPlayers();
                }
                break;
            case kFewerRounds:
            case kMoreRounds:
                // Rounds run from 1 to kEndlessRounds, whose top value DrawRounds shows as
                // endless.
                if (Step(GameOptions.RoundCount, z == kFewerRounds ? -1 : 1, 1, kEndlessRounds)) {
                    FillBox(209, 79, 219, 87, kMenuColour);
                    DrawRounds();
                }
                break;
            case kOptions: OptionsDialog(); break;
            case kInfo: InfoDialog(); break;
            case kStart:
                // When GetPlayer returns true the press is withdrawn: z becomes 0, which the
                // switch ignores and the loop condition does not accept.
                if (GetPlayer()) z = 0;
                break;
            case kExit:
                // Answering no zeroes z, so the menu stays open.
                if (!AskYesNo(35, 126, "Do you really want DOS ?")) z = 0;
                break;
            default: break;
        }
    } while (z != kStart && z != kExit);
    // z is kStart or kExit here, so the cast below yields the matching MenuChoice.
    CloseDialogBox(95, 38, saved);
    return static_cast<MenuChoice>(z);
}
