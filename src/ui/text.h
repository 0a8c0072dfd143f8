// Bitmap text: two monospaced fonts, drawn in one colour (mode 1) or in a
// gradient over consecutive palette entries (mode 2), and the conversions
// between numbers and texts. Texts are byte strings in code page 437.
#pragma once

#include <cstdint>
#include <string>

#include "data/fonts.h"

// The text state, set by each caller right before drawing.
extern const uint8_t* CurrentFont;
extern uint8_t TextColour;  // 15 at program start
extern uint8_t TextMode;    // 1 = one colour, 2 = colour + glyph row; 1 at start

void SelectFont(const uint8_t* font);
void DrawText(int16_t x, int16_t y, const std::string& text);
int16_t TextWidth(const std::string& text);
// The left end of text centred on column, four pixels a character as the
// small font counts them.
int16_t CentredOn(int16_t column, const std::string& text);
int16_t FontHeight();

// Decimal, "-" for negatives, padded on the left with blanks to width.
std::string NumberToText(int32_t value, uint8_t width);
// Optional blanks, optional sign, decimal digits or "$" and hex digits, and
// nothing after; 0 for anything else or a value beyond 32 bits.
int32_t TextToNumber(const std::string& text);

// Resets the text state to its values at program start.
void ResetTextState();
