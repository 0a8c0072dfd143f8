#include "battlefield/terrain.h"

#include "battlefield/sky.h"
#include "core/random.h"
#include "core/state.h"
#include "core/wrap.h"

namespace {

// The Options dialog keeps the borders in 32..164; a configuration file may
// hold anything, and a border outside the battlefield would draw earth over
// the panel or past the screen.
constexpr uint8_t kHighestBorder = 32;
constexpr uint8_t kLowestBorder = 164;

uint8_t BorderRow(int16_t option) {
    uint8_t row = static_cast<uint8_t>(static_cast<uint16_t>(option) & 0xFFu);
    if (row < kHighestBorder) return kHighestBorder;
    if (row > kLowestBorder) return kLowestBorder;
    return row;
}

// Kept as it was: docs/quirks.md, "Numbers and wrap-around".
inline uint8_t AddRows(uint8_t h, int delta) {
    return static_cast<uint8_t>(static_cast<unsigned>(h) + static_cast<unsigned>(delta));
}

}  // namespace

void GenerateTerrain() {
    const uint8_t top = BorderRow(GameOptions.UpperBorder);
    const uint8_t bottom = BorderRow(GameOptions.LowerBorder);
    const int s = GameOptions.SlopeFactor;

    int8_t n = 0;
    uint8_t h;
    if (top <= bottom) {
        h = AddRows(top, RandomInt(static_cast<uint16_t>(bottom - top)));
    } else {
        // Borders the wrong way round: start inside the band they span.
        h = AddRows(bottom, RandomInt(static_cast<uint16_t>(top - bottom)));
    }

    for (int16_t x = kFieldLeft; x <= kFieldRight; ++x) {
        DrawLine(x, h, x, kFieldBottom, kEarthColour);
        if (n == 0) {
            // Kept as it was: docs/quirks.md, "The landscape drifts upward".
            h = AddRows(h, RandomInt(static_cast<uint16_t>(2 * s)) - s);
        } else if (n < 0) {
            h = AddRows(h, RandomInt(static_cast<uint16_t>(s + 1)));
            n = static_cast<int8_t>(n + 1);
        } else {
            h = AddRows(h, -static_cast<int>(RandomInt(static_cast<uint16_t>(s + 1))));
            n = static_cast<int8_t>(n - 1);
        }
        if (h < top) {
            h = top;
            // The counter is a byte: below zero it wraps round to the top.
            n = Wrap8(static_cast<int64_t>(static_cast<uint8_t>(n)) - RandomInt(100));
        }
        if (h > bottom) {
            h = bottom;
            n = static_cast<int8_t>(RandomInt(100));
        }
    }
}
