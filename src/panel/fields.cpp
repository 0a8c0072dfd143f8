/*
 * Redraws the control panel's value fields. Each Show function first clears the field's value box
 * to the panel colour and then writes the newly formatted value at the field's text position, so a
 * shorter value never leaves digits of the old one behind.
 */
#include "panel/fields.h"

#include "core/state.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/text.h"

void ClearField(const PanelField& f, uint8_t colour) {
    FillBox(f.value.x1, f.value.y1, f.value.x2, f.value.y2, colour);
}

void FrameField(const PanelField& f) { DrawFrame3D(f.frame.x1, f.frame.y1, f.frame.x2, f.frame.y2, 0); }

void ShowAngleField(int8_t angle) {
    ClearField(field::kAngle);
    DrawText(field::kAngle.textX, field::kAngle.textY, NumberToText(angle, 3));
}

void ShowPowerField(int16_t power) {
    ClearField(field::kPower);
    DrawText(field::kPower.textX, field::kPower.textY, NumberToText(power, 3));
}

void ShowShieldField(int8_t shield) {
    ClearField(field::kShield);
    DrawText(field::kShield.textX, field::kShield.textY, "S: " + NumberToText(shield, 3) + "%");
}

// Only builds the text and draws nothing, so the caller chooses where it goes.
std::string HullText(int8_t damage) { return "H: " + NumberToText(HullPercent(damage), 3) + "%"; }

void ShowCreditsField(int32_t credits) {
    ClearField(field::kCredits);
    // The credits sign, a space and the amount, as every amount of credits.
    const std::string text = std::string(1, '\0') + " " + NumberToText(credits, 1);
    // kCredits.textX is the field's middle column, so the amount stays centred however many digits
    // it has.
    DrawText(CentredOn(field::kCredits.textX, text), field::kCredits.textY, text);
}

void ShowCredits() { ShowCreditsField(PlayerTable[CurrentPlayer].Credits); }
