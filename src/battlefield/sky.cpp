#include "battlefield/sky.h"

#include "game/random.h"
#include "game/state.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr uint8_t kGreyRamp[16] = {0, 4, 9, 13, 17, 21, 25, 29, 34, 38, 42, 46, 50, 55, 59, 63};
constexpr Rgb kBaseTankColours[kMaxPlayers] = {
    {63, 0, 0},  {0, 63, 0},  {63, 63, 0},  {0, 0, 63},   {63, 0, 63},
    {0, 63, 63}, {63, 63, 63}, {63, 35, 0}, {32, 63, 32}, {32, 32, 63},
};
constexpr uint8_t kExplosionRamp[36] = {2,  4,  5,  6,  8,  11, 12, 14, 16, 18, 19, 21,
                                        23, 25, 26, 28, 30, 32, 33, 35, 37, 39, 40, 42,
                                        44, 46, 47, 49, 51, 53, 54, 56, 58, 60, 61, 63};
constexpr Rgb kTextRamps[32] = {
    {63, 0, 16},  {63, 0, 0},   {63, 16, 0},  {63, 31, 0},  {63, 47, 0},  {63, 63, 0},  {47, 63, 0},  {21, 63, 0},
    {63, 63, 31}, {55, 63, 31}, {47, 63, 31}, {39, 63, 31}, {31, 63, 31}, {31, 63, 39}, {31, 63, 47}, {31, 63, 55},
    {63, 45, 49}, {63, 45, 45}, {63, 49, 45}, {63, 54, 45}, {63, 58, 45}, {63, 63, 45}, {58, 63, 45}, {54, 63, 45},
    {63, 28, 0},  {58, 33, 0},  {53, 38, 0},  {48, 43, 0},  {43, 48, 0},  {38, 53, 0},  {33, 58, 0},  {28, 63, 0},
};
constexpr uint8_t kFirstExplosionColour = 37;
constexpr uint8_t kFirstTextColour = 73;

constexpr void SetEntry(Palette& p, int index, Rgb c) {
    p.rgb[index * 3] = c.r;
    p.rgb[index * 3 + 1] = c.g;
    p.rgb[index * 3 + 2] = c.b;
}

constexpr Palette InitialPalette() {
    Palette p{};
    for (int i = 0; i < 16; ++i) SetEntry(p, i, Rgb{kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]});
    for (int i = 0; i < kMaxPlayers; ++i) {
        SetEntry(p, 16 + i, kBaseTankColours[i]);
        SetEntry(p, 27 + i, kBaseTankColours[i]);
    }
    SetEntry(p, kEarthColour, Rgb{40, 40, 0});
    for (int i = 0; i < 36; ++i) SetEntry(p, kFirstExplosionColour + i, Rgb{kExplosionRamp[i], 0, 0});
    for (int i = 0; i < 32; ++i) SetEntry(p, kFirstTextColour + i, kTextRamps[i]);
    // 105..255 stay black: the sky is painted per round.
    return p;
}

constexpr Palette kInitialPalette = InitialPalette();

void SetEntryAt(int index, Rgb c) {
    GamePalette.rgb[index * 3] = c.r;
    GamePalette.rgb[index * 3 + 1] = c.g;
    GamePalette.rgb[index * 3 + 2] = c.b;
}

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
    int d = damage < 0 ? 0 : damage;
    for (int c = 0; c < 3; ++c) {
        // Rounded to nearest; no component 0..63 lands on an exact half.
        live[c] = d >= 19 ? 0 : static_cast<uint8_t>((base[c] * (19 - d) + 9) / 19);
    }
}

void UpdateTankColours() {
    int n = PlayerCountInRange();
    for (int p = 0; p < n; ++p) SetTankColour(static_cast<uint8_t>(p), PlayerTable[p].Damage);
}
