#include "ui/text.h"

#include <cstring>
#include <vector>

#include "host/host.h"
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

namespace {

// The game's two fonts' glyph rows as byte masks (byte k is 0xFF where
// column k is set; both fonts are at most 8 columns wide), made once: a row
// of text is then one read and one write of eight bytes of video memory.
// Any other font is drawn from its bytes.
struct GlyphMasks {
    bool made = false;
    std::vector<uint64_t> rows;  // 256 glyphs of h rows
    bool inked[256] = {};        // whether the glyph sets any pixel
};

const GlyphMasks* MasksOf(const uint8_t* font) {
    static GlyphMasks small, large;
    if (font != SmallFont && font != LargeFont) return nullptr;
    GlyphMasks& m = font == SmallFont ? small : large;
    if (m.made) return &m;
    const int w = font[0], h = font[1];
    m.made = true;
    m.rows.assign(size_t{256} * static_cast<size_t>(h), 0);
    const int record = w * h + 1;
    for (int c = 0; c < 256; ++c) {
        const uint8_t* glyph = font + 2 + c * record;
        const int columns = glyph[0] < w ? glyph[0] : w;
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < columns && k < 8; ++k)
                if (glyph[1 + r * w + k] != 0) {
                    m.rows[static_cast<size_t>(c) * static_cast<size_t>(h) + static_cast<size_t>(r)] |= uint64_t{0xFF}
                                                                                                        << (8 * k);
                    m.inked[c] = true;
                }
    }
    return &m;
}

// The page is built for size (GORVANTA_SMALL_CODE): it draws every font
// from its bytes.
#ifdef GORVANTA_SMALL_CODE
constexpr bool kByteMasks = false;
#else
constexpr bool kByteMasks = true;
#endif

inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

}  // namespace

void DrawText(int16_t x, int16_t y, const std::string& text) {
    const uint8_t* font = CurrentFont;
    const int w = font[0], h = font[1];
    const int record = w * h + 1;
    // Read once: the pixel writes below could otherwise be taken to change them.
    const bool shaded = TextMode == 2;
    const uint8_t textColour = TextColour;
    host::Host& screen = host::Current();
    uint8_t* const vram = screen.vram;
    const GlyphMasks* masks = kByteMasks ? MasksOf(font) : nullptr;
    bool drawn = false;
    for (char ch : text) {
        const uint8_t code = static_cast<uint8_t>(ch);
        const uint8_t* glyph = font + 2 + code * record;
        const int advance = glyph[0];
        if (masks) {
            if (masks->inked[code]) {
                drawn = true;
                const uint64_t* rows = masks->rows.data() + code * h;
                const uint16_t at = VramOffset(x, y);
                if (at + host::kScreenWidth * (h - 1) + 8 <= static_cast<int>(host::kVramSize)) {
                    // The usual case: no row wraps round the end of video memory.
                    uint8_t* p = vram + at;
                    for (int r = 0; r < h; ++r, p += host::kScreenWidth) {
                        const uint8_t colour = shaded ? static_cast<uint8_t>(textColour + r) : textColour;
                        const uint64_t mask = rows[r];
                        Store8(p, (Load8(p) & ~mask) | (mask & (colour * 0x0101010101010101ull)));
                    }
                } else {
                    for (int r = 0; r < h; ++r) {
                        const uint8_t colour = shaded ? static_cast<uint8_t>(textColour + r) : textColour;
                        const uint16_t row = static_cast<uint16_t>(at + host::kScreenWidth * r);
                        for (int k = 0; k < 8; ++k)
                            if (rows[r] >> (8 * k) & 1) vram[static_cast<uint16_t>(row + k)] = colour;
                    }
                }
            }
            x = static_cast<int16_t>(x + advance);
            continue;
        }
        for (int r = 0; r < h; ++r) {
            const uint8_t colour = shaded ? static_cast<uint8_t>(textColour + r) : textColour;
            const int16_t py = static_cast<int16_t>(y + r);
            const uint8_t* line = glyph + 1 + r * w;
            const int columns = advance < w ? advance : w;
            for (int k = 0; k < columns; ++k) {
                if (line[k] == 0) continue;
                vram[VramOffset(static_cast<int16_t>(x + k), py)] = colour;
                drawn = true;
            }
        }
        x = static_cast<int16_t>(x + advance);
    }
    if (drawn) screen.dirty = true;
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
