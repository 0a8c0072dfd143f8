/*
 * Shows two modal dialogs: Statistik, a bar chart of each in-range player's earnings, and
 * InfoTank, one slot's credits, hull, shield, kind and weapon stock. Both save the screen with
 * OpenDialogBox and draw their contents. Each then registers the single kStatisticsOkay zone,
 * blocks in WaitForOkay until it is chosen, and restores the screen with CloseDialogBox.
 */
#include "shop/statistics.h"

#include <cmath>
#include <string>

#include "battlefield/sky.h"
#include "core/state.h"
#include "data/tables.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

// Multiplied by 4 to right-align numbers, on the assumption that each character is 4 pixels wide.
int16_t Chars(const std::string& text) { return static_cast<int16_t>(text.size()); }

// Kept as it was: docs/quirks.md, "Not every dialog closes on Esc".
void WaitForOkay() {
    // With first equal to last, only a click on Okay or its key text ends the wait.
    while (DialogLoop(kStatisticsOkay, kStatisticsOkay) != kStatisticsOkay) {
    }
}

}  // namespace

void Statistik(const std::string& title) {
    const int n = PlayerCountInRange();
    // The box grows 8 pixels per player around y 95: 3 players give 68..122.
    const int16_t top = static_cast<int16_t>(80 - 4 * n);
    const int16_t bottom = static_cast<int16_t>(110 + 4 * n);

    uint8_t* saved = OpenDialogBox("Statistik", 60, top, 260, bottom, kNameFieldColour);
    // The sunken frame holds the player rows, from 10 pixels above the first row to 5 above the
    // bottom.
    DrawFrame3D(65, static_cast<int16_t>(bottom - 8 * n - 10), 255, static_cast<int16_t>(bottom - 5), 0);
    RegisterZone(kStatisticsOkay, 205, static_cast<int16_t>(top + 5), 255, static_cast<int16_t>(top + 15), kKeyEnter,
                 1);
    DrawDialogTitle(65, static_cast<int16_t>(top + 5), 200, static_cast<int16_t>(top + 15), CentredOn(133, title),
                    title);
    TextColour = kLabelColour;
    DrawText(222, static_cast<int16_t>(top + 7), "Okay");

    // Starting at 1 keeps the division below from dividing by zero; when no one has earned more
    // than 1, the scale is 65 pixels per credit.
    int32_t best = 1;
    for (int i = 0; i < n; ++i)
        if (PlayerTable[i].Earnings > best) best = PlayerTable[i].Earnings;

    TextMode = 1;
    for (int i = 0; i < n; ++i) {
        const PlayerRecord& rec = PlayerTable[i];
        // Rows are 8 pixels apart and end at the bottom: n=3 with bottom 122 gives r = 98, 106,
        // 114.
        const int16_t r = static_cast<int16_t>(bottom - 8 * n + 8 * i);
        TextColour = BaseTankColour(i);
        DrawText(68, static_cast<int16_t>(r - 7), rec.Name.Str());
        const std::string earnings = NumberToText(rec.Earnings, 1);
        DrawText(static_cast<int16_t>(252 - 4 * Chars(earnings)), static_cast<int16_t>(r - 7), earnings);
        // The best earner gets a 65-pixel bar: 300 against a best of 1200 gives round(16.25) = 16.
        const int16_t bar = static_cast<int16_t>(std::round(static_cast<double>(rec.Earnings) * 65.0 / best));
        FillBox(135, static_cast<int16_t>(r - 6), static_cast<int16_t>(135 + bar), static_cast<int16_t>(r - 2),
                BaseTankColour(i));
        // The star just past the bar marks tanks that are not destroyed.
        if (!rec.Destroyed) DrawText(static_cast<int16_t>(137 + bar), static_cast<int16_t>(r - 8), "*");
    }

    WaitForOkay();
    CloseDialogBox(60, top, saved);
}

void InfoTank(uint8_t i) {
    // i is not range-checked here; SpecialsMenu passes only slots below PlayerCountInRange.
    const PlayerRecord& rec = PlayerTable[i];
    uint8_t* saved = OpenDialogBox("InfoTank", 55, 40, 265, 148, kPanelColour);
    DrawFrame3D(60, 45, 260, 55, 0);
    FillBox(61, 46, 259, 54, kNameFieldColour);
    // Four sunken frames on the right hold the credits, hull, shield and kind rows, at y 62, 77,
    // 92 and 107.
    for (int k = 0; k < 4; ++k)
        DrawFrame3D(196, static_cast<int16_t>(60 + 15 * k), 260, static_cast<int16_t>(70 + 15 * k), 0);
    // The left frame holds the weapon list.
    DrawFrame3D(60, 60, 180, 143, 0);

    SelectFont(SmallFont);
    TextMode = 1;
    TextColour = BaseTankColour(i);
    const std::string name = rec.Name.Str();
    DrawText(CentredOn(160, name), 47, name);

    TextMode = 2;
    TextColour = kLabelColour;
    auto centred = [](int16_t row, const std::string& text) { DrawText(CentredOn(229, text), row, text); };
    centred(62, std::string(1, '\0') + " " + NumberToText(rec.Credits, 1));
    // Kept as it was: docs/quirks.md, "Two ways to show the hull".
    if (!rec.Destroyed)
        centred(77, "Hull: " + NumberToText((kHullGone - rec.Damage) * 100 / kHullGone, 1) + "%");
    else
        DrawText(211, 77, "Destroyed");
    centred(92, "Shield: " + NumberToText(rec.Shield, 1) + "%");
    // A damaged record's kind is shown as the slot's own.
    uint8_t kind = AimMemory[i].EffectiveKind;
    // A kind above KindRandom is replaced by the record's own kind when that is in range,
    // otherwise by KindHuman.
    if (kind > KindRandom) kind = rec.Kind <= KindRandom ? rec.Kind : static_cast<uint8_t>(KindHuman);
    centred(107, PlayerKindNames[kind]);

    // Only weapons with ammo take a row, so the list has no gaps; rows are 8 pixels apart from y
    // 62.
    int row = 0;
    for (int w = 0; w < kWeaponCount; ++w) {
        if (rec.Ammo[w] <= 0) continue;
        const int16_t y = static_cast<int16_t>(62 + 8 * row);
        DrawText(63, y, WeaponTable[w].WeaponName);
        const std::string count = NumberToText(rec.Ammo[w], 1);
        // The count is right-aligned to end just inside the frame's right edge at 180.
        DrawText(static_cast<int16_t>(178 - 4 * Chars(count)), y, count);
        ++row;
    }

    // Okay fills the lowest right-hand slot, 196..260 by 133..143.
    RegisterZone(kStatisticsOkay, 196, 133, 260, 143, kKeyEnter, 1);
    DrawText(221, 135, "Okay");
    WaitForOkay();
    CloseDialogBox(55, 40, saved);
}
