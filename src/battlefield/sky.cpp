/*
 * Holds the game palette and rewrites its sky, earth and live tank entries: DrawSky gives each
 * battlefield row its own palette entry, fills it with a gradient for the time of day and draws
 * the row in that colour, while the tank functions scale each player's base colour by damage into
 * that player's live entry.
 */
#include "battlefield/sky.h"

#include "core/random.h"
#include "core/state.h"

namespace {

using palette_data::Rgb;

void SetEntryAt(int index, Rgb c) {
    GamePalette.rgb[index * 3] = c.r;
    GamePalette.rgb[index * 3 + 1] = c.g;
    GamePalette.rgb[index * 3 + 2] = c.b;
}

// i counts rows from the top, 0 to 142; at time 0 the blue runs from 15 at the top to 142 / 4 + 15
// = 50 at the bottom.
Rgb SkyAt(int timeOfDay, int i) {
    switch (timeOfDay) {
        case 0: return Rgb{0, 0, static_cast<uint8_t>(i / 4 + 15)};
        case 1: return Rgb{static_cast<uint8_t>(i / 3), static_cast<uint8_t>(i / 3), static_cast<uint8_t>(i / 5 + 34)};
        case 2: return Rgb{static_cast<uint8_t>(i / 4 + 10), 0, 0};
        default: return Rgb{0, 0, static_cast<uint8_t>(i / 4)};
    }
}

constexpr Rgb kEarthOfTime[4] = {{30, 30, 0}, {0, 30, 0}, {30, 20, 0}, {20, 20, 0}};

}  // namespace

Palette GamePalette = kInitialPalette;

void ResetGamePalette() { GamePalette = kInitialPalette; }

void DrawSky() {
    int k = TimeOfDayInRange();
    if (k == 4) k = RandomInt(4);  // anew at every call: each round has its own time of day
    for (int i = 0; i <= kFieldBottom - kFieldTop; ++i) {
        int16_t y = static_cast<int16_t>(kFieldTop + i);
        SetEntryAt(SkyColour(y), SkyAt(k, i));
        DrawLine(kFieldLeft, y, kFieldRight, y, SkyColour(y));
    }
    SetEntryAt(kEarthColour, kEarthOfTime[k]);
}

void SetTankColour(uint8_t player, int8_t damage) {
    if (player >= kMaxPlayers) return;
    const uint8_t* base = &GamePalette.rgb[BaseTankColour(player) * 3];
    uint8_t* live = &GamePalette.rgb[TankColour(player) * 3];
    // Negative damage counts as none, so the live colour never outshines the base one.
    int d = damage < 0 ? 0 : damage;
    for (int c = 0; c < 3; ++c) {
        // Rounded to nearest; no component 0..63 lands on an exact half.
        live[c] = static_cast<uint8_t>(d >= kHullGone ? 0 : (base[c] * (kHullGone - d) + 9) / kHullGone);
    }
}

void UpdateTankColours() {
    int n = PlayerCountInRange();
    for (int p = 0; p < n; ++p) SetTankColour(static_cast<uint8_t>(p), PlayerTable[p].Damage);
}
