// The one-line text editor.
#pragma once

#include <cstdint>
#include <string>

// Edits text in place at (x, y); true when ended with Esc, false with Enter.
bool EditText(int16_t x, int16_t y, std::string& text, uint8_t maxLength, uint8_t colour, uint8_t background);
