#include "ui/text.h"

#include "ui/graphics.h"

const uint8_t* CurrentFont = SmallFont;
uint8_t TextColour = 15;
uint8_t TextMode = 1;

void ResetTextState() {
    CurrentFont = SmallFont;
    TextColour = 15;
    TextMode = 1;
}

void SelectFont(const uint8_t* font) { CurrentFont = font; }

void DrawText(int16_t x, int16_t y, const std::string& text) {
    const uint8_t* font = CurrentFont;
    const int w = font[0], h = font[1];
    const int record = w * h + 1;
    for (char ch : text) {
        const uint8_t* glyph = font + 2 + static_cast<uint8_t>(ch) * record;
        const int advance = glyph[0];
        for (int r = 0; r < h; ++r) {
            for (int k = 0; k < advance && k < w; ++k) {
                if (glyph[1 + r * w + k] == 0) continue;
                uint8_t colour = TextMode == 2 ? static_cast<uint8_t>(TextColour + r) : TextColour;
                PutPixel(static_cast<int16_t>(x + k), static_cast<int16_t>(y + r), colour);
            }
        }
        x = static_cast<int16_t>(x + advance);
    }
}

int16_t CentredOn(int16_t column, const std::string& text) {
    return static_cast<int16_t>(column - 2 * static_cast<int>(text.size()));
}

int16_t TextWidth(const std::string& text) {
    const int record = CurrentFont[0] * CurrentFont[1] + 1;
    int sum = 0;
    for (char ch : text) sum += CurrentFont[2 + static_cast<uint8_t>(ch) * record];
    return static_cast<int16_t>(sum);
}

int16_t FontHeight() { return CurrentFont[1]; }

std::string NumberToText(int32_t value, uint8_t width) {
    std::string s = std::to_string(value);
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

// Kept as it was: docs/quirks.md, "A number followed by a blank is no number".
int32_t TextToNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= text.size()) return 0;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return 0;
        value = value * base + digit;
        if (value > 2147483648LL) return 0;
    }
    if (negative) value = -value;
    if (value > 2147483647LL || value < -2147483648LL) return 0;
    return static_cast<int32_t>(value);
}
