// The message box ("Okay") and the yes/no question.
#pragma once

#include <cstdint>
#include <string>

void MessageBox(int16_t x, int16_t y, const std::string& text);
bool AskYesNo(int16_t x, int16_t y, const std::string& text);
