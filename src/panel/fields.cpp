#include "panel/fields.h"

#include "ui/graphics.h"
#include "ui/text.h"

void ShowAngleField(int8_t angle) {
    FillBox(32, 185, 46, 193, kPanelColour);
    DrawText(34, 186, NumberToText(angle, 3));
}

void ShowPowerField(int16_t power) {
    FillBox(119, 185, 133, 193, kPanelColour);
    DrawText(121, 186, NumberToText(power, 3));
}
