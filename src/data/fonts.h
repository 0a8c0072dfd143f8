// The two fonts, drawn as text art in large_font.txt and small_font.txt and
// turned into these blocks at build time.
#pragma once

#include <cstdint>

// Font block: byte 0 cell width W, byte 1 cell height H, then 256 glyph
// records of W*H+1 bytes: the advance, then H rows of W bytes (0 = background).
constexpr int kLargeFontSize = 2 + 256 * (8 * 8 + 1);
constexpr int kSmallFontSize = 2 + 256 * (4 * 7 + 1);
extern const uint8_t LargeFont[kLargeFontSize];
extern const uint8_t SmallFont[kSmallFontSize];
