#include "shop/buy.h"

#include <string>

#include "ballistics/ballistics.h"
#include "core/state.h"
#include "data/tables.h"
#include "panel/fields.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

// Character 0 of the font is the currency sign.
const std::string kCurrency(1, '\0');

void DrawStock(const PlayerRecord& rec) {
    TextMode = 2;
    TextColour = kLabelColour;
    FillBox(176, 53, 294, 135, kPanelColour);
    int r = 0;
    for (int w = 0; w < kWeaponCount; ++w) {
        if (rec.Ammo[w] <= 0) continue;
        const int16_t y = static_cast<int16_t>(54 + 8 * r);
        DrawText(178, y, WeaponTable[w].WeaponName);
        const std::string units = NumberToText(rec.Ammo[w], 1);
        DrawText(static_cast<int16_t>(293 - 4 * static_cast<int>(units.size())), y, units);
        ++r;
    }
}

// Buttons are numbered by their place in the list; weapons the player cannot
// pay for get a zone that is neither drawn nor clickable.
void DrawOffer(const PlayerRecord& rec) {
    FillBox(21, 31, 174, 157, kPanelColour);
    TextMode = 2;
    int r = 0;
    for (int w = 0; w < kWeaponCount; ++w) {
        const uint8_t zone = static_cast<uint8_t>(kFirstWeapon + w);
        const WeaponRow& weapon = WeaponTable[w];
        if (rec.Credits < static_cast<int32_t>(weapon.Price)) {
            // Kept as it was: docs/quirks.md, "The key with character 0".
            RegisterZone(zone, 0, 0, 0, 0, std::string(1, '\0'), 1);
            continue;
        }
        // Kept as it was: docs/quirks.md, "The shop's digits follow the list".
        const std::string key(1, r < 9 ? static_cast<char>('1' + r) : '0');
        const int16_t y = static_cast<int16_t>(35 + 12 * r);
        RegisterZone(zone, 25, y, 35, static_cast<int16_t>(y + 10), key, 1);
        TextColour = kKeyColour;
        DrawText(29, static_cast<int16_t>(y + 2), key);
        DrawFrame3D(37, y, 170, static_cast<int16_t>(y + 10), 0);
        TextColour = kLabelColour;
        DrawText(39, static_cast<int16_t>(y + 2),
                 std::string(weapon.WeaponName) + " (" + NumberToText(weapon.LotSize, 1) + " for " + kCurrency + " " +
                     NumberToText(weapon.Price, 1) + ")");
        ++r;
    }
    if (r == 0) {
        TextColour = kLabelColour;
        DrawText(56, 90, "No weapons available!");
    }
}

}  // namespace

bool BuyWeapons(uint8_t p) {
    PlayerRecord& rec = PlayerTable[p];
    uint8_t* saved = OpenDialogBox("Buy Weapons", 20, 30, 300, 158, kPanelColour);
    DrawDialogTitle(175, 35, 295, 45, 216, "Buy Weapons");
    DrawFrame3D(175, 52, 295, 136, 0);
    DrawStock(rec);
    DrawOffer(rec);
    RegisterZone(kBuyCancel, 175, 143, 295, 153, kKeyEsc, 1);
    TextMode = 2;
    TextColour = kLabelColour;
    DrawText(226, 145, "Cancel");

    bool bought = false;
    for (;;) {
        const uint8_t c = DialogLoop(kFirstWeapon, kBuyCancel);
        if (c == kBuyCancel) break;
        const int w = c - kFirstWeapon;
        const WeaponRow& weapon = WeaponTable[w];
        // Kept as it was: docs/quirks.md, "The key with character 0".
        // The key of character 0 reaches a weapon that is not on offer.
        if (rec.Credits < static_cast<int32_t>(weapon.Price)) continue;
        // Kept as it was: docs/quirks.md, "Numbers and wrap-around".
        rec.Ammo[w] = static_cast<int32_t>(static_cast<uint32_t>(rec.Ammo[w]) + weapon.LotSize);
        rec.Credits -= weapon.Price;
        DrawStock(rec);
        DrawOffer(rec);
        TextMode = 2;
        TextColour = kLabelColour;
        ShowCredits();
        bought = true;
    }
    CloseDialogBox(20, 30, saved);
    return bought;
}
