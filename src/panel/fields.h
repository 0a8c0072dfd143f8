// The control panel's value fields, which the turn display, the computer's
// aiming and the shop's dialogs all write.
#pragma once

#include <cstdint>

// Rewrite the angle and power value fields in the current text state; the
// computer's aiming shows its moves through them too.
void ShowAngleField(int8_t angle);
void ShowPowerField(int16_t power);
