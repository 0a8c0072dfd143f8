// A 4 x 7 font whose glyphs spell out their own codes, so tests can read text
// back off the screen without depending on the real glyph shapes. Row 0 is
// solid ink; rows 1 and 2 hold the low and high four bits of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/graphics.h"
#include "ui/text.h"

inline const std::vector<uint8_t>& ProbeFont() {
    static const std::vector<uint8_t> font = [] {
        std::vector<uint8_t> f(kSmallFontSize, 0);
        f[0] = 4;
        f[1] = 7;
        for (int c = 0; c < 256; ++c) {
            uint8_t* g = f.data() + 2 + c * 29;
            g[0] = 4;
            for (int k = 0; k < 4; ++k) {
                g[1 + k] = 1;
                g[1 + 4 + k] = static_cast<uint8_t>((c >> k) & 1);
                g[1 + 8 + k] = static_cast<uint8_t>((c >> (4 + k)) & 1);
            }
        }
        return f;
    }();
    return font;
}

// Reads the text drawn with ProbeFont at (x, y) until a cell without the
// solid top row. mode 2 expects colour + row, as DrawText draws it.
inline std::string ReadProbeText(int16_t x, int16_t y, uint8_t colour, uint8_t mode) {
    auto ink = [&](int r) { return static_cast<uint8_t>(mode == 2 ? colour + r : colour); };
    std::string out;
    for (int i = 0; i < 80; ++i) {
        const int16_t cx = static_cast<int16_t>(x + 4 * i);
        bool marked = true;
        for (int k = 0; k < 4; ++k)
            if (GetPixel(static_cast<int16_t>(cx + k), y) != ink(0)) marked = false;
        if (!marked) break;
        int code = 0;
        for (int k = 0; k < 4; ++k) {
            if (GetPixel(static_cast<int16_t>(cx + k), static_cast<int16_t>(y + 1)) == ink(1)) code |= 1 << k;
            if (GetPixel(static_cast<int16_t>(cx + k), static_cast<int16_t>(y + 2)) == ink(2)) code |= 1 << (4 + k);
        }
        out.push_back(static_cast<char>(code));
    }
    return out;
}
