// The control panel's value fields, which the turn display, the computer's
// aiming, the flight's payments and the shop's dialogs all write.
#pragma once

#include <cstdint>
#include <string>

#include "data/palette.h"

// A box on the screen, corners included.
struct PanelBox {
    int16_t x1, y1, x2, y2;
};

// One value field: the sunken frame drawn around it with the panel, the box
// cleared before each new value, and where its text goes (the left end, or
// the middle column for a text centred in the field).
struct PanelField {
    PanelBox frame;
    PanelBox value;
    int16_t textX, textY;
};

namespace field {
inline constexpr PanelField kName{{5, 5, 69, 15}, {6, 6, 68, 14}, 38, 7};     // centred
inline constexpr PanelField kSwatch{{79, 5, 89, 15}, {80, 6, 88, 14}, 0, 0};  // the tank's colour, no text
inline constexpr PanelField kHull{{99, 5, 131, 15}, {100, 6, 129, 14}, 102, 7};
inline constexpr PanelField kShield{{139, 5, 171, 15}, {141, 6, 170, 14}, 142, 7};
inline constexpr PanelField kWind{{179, 5, 241, 15}, {182, 6, 239, 14}, 182, 7};
inline constexpr PanelField kCredits{{250, 5, 314, 15}, {251, 6, 313, 14}, 283, 7};  // centred
inline constexpr PanelField kAngle{{31, 184, 47, 194}, {32, 185, 46, 193}, 34, 186};
inline constexpr PanelField kPower{{118, 184, 134, 194}, {119, 185, 133, 193}, 121, 186};
inline constexpr PanelField kWeapon{{192, 184, 256, 194}, {193, 185, 255, 193}, 225, 186};  // centred
// Where the wind's arrow goes, after its number.
inline constexpr int16_t kWindArrowX = 231;
}  // namespace field

// Fills the field's value box.
void ClearField(const PanelField& f, uint8_t colour = kPanelColour);
// The field's sunken frame.
void FrameField(const PanelField& f);

// Rewrite a value field in the current text state; the computer's aiming
// shows its moves through the angle and power fields too.
void ShowAngleField(int8_t angle);
void ShowPowerField(int16_t power);
void ShowShieldField(int8_t shield);
// "H: nnn%" for a tank with this damage.
std::string HullText(int8_t damage);
// The credits of one player; ShowCredits those of the player whose turn it
// is, as every payment during a turn redraws them.
void ShowCreditsField(int32_t credits);
void ShowCredits();
