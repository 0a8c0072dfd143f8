// The message box ("Okay") and the yes/no question.
#pragma once

#include <cstdint>
#include <string>

// The boxes' buttons, in the zone table. The message box's Okay and the
// question's No share the last zone.
enum BoxZone : uint8_t {
    kMessageOkay = 255,
    kAnswerYes = 254,
    kAnswerNo = 255,
};

void MessageBox(int16_t x, int16_t y, const std::string& text);
bool AskYesNo(int16_t x, int16_t y, const std::string& text);
