// The game palette as it stands before the first sky is painted: grey ramp,
// tank colours (live and base), earth, explosion and text ramps. The layout
// of the colour table is the game's: every drawing names these indices.
#pragma once

#include <cstdint>

#include "core/state.h"

// A colour table: red, green, blue of colour 0..255, each 0..63.
struct Palette {
    uint8_t rgb[768];
};

constexpr uint8_t kEarthColour = 26;
constexpr uint8_t kFirstSkyColour = 113;

// The panel and its dialogs: grey fills from the grey ramp, text from the
// text ramps.
constexpr uint8_t kPanelColour = 8;      // the panel, its fields and most dialogs
constexpr uint8_t kMenuColour = 7;       // the main menu, the Specials menu, the user break
constexpr uint8_t kNameFieldColour = 6;  // a player's name field; the statistics
constexpr uint8_t kLabelColour = 81;     // labels and values
constexpr uint8_t kTitleColour = 89;     // titles
constexpr uint8_t kKeyColour = 0;        // the key that chooses a button: hot letters, digits, arrows
constexpr uint8_t kIconColour = 73;      // the panel's button icons; the Info dialog's title
constexpr uint8_t kGameNameColour = 97;  // the game's name and release

inline uint8_t TankColour(int player) { return static_cast<uint8_t>(16 + player); }
inline uint8_t BaseTankColour(int player) { return static_cast<uint8_t>(27 + player); }

namespace palette_data {

struct Rgb {
    uint8_t r, g, b;
};

constexpr uint8_t kGreyRamp[16] = {0, 4, 9, 13, 17, 21, 25, 29, 34, 38, 42, 46, 50, 55, 59, 63};
constexpr Rgb kBaseTankColours[kMaxPlayers] = {
    {63, 0, 0},  {0, 63, 0},   {63, 63, 0}, {0, 0, 63},   {63, 0, 63},
    {0, 63, 63}, {63, 63, 63}, {63, 35, 0}, {32, 63, 32}, {32, 32, 63},
};
constexpr uint8_t kExplosionRamp[36] = {2,  4,  5,  6,  8,  11, 12, 14, 16, 18, 19, 21, 23, 25, 26, 28, 30, 32,
                                        33, 35, 37, 39, 40, 42, 44, 46, 47, 49, 51, 53, 54, 56, 58, 60, 61, 63};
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

}  // namespace palette_data

constexpr Palette kInitialPalette = palette_data::InitialPalette();
