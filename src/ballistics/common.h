// Small helpers shared by the shot, the weapons and the damage rules.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/pi.h"
#include "core/state.h"
#include "core/wrap.h"
#include "battlefield/sky.h"
#include "ui/graphics.h"
#include "ui/sound.h"

namespace ballistics {

// Tone values computed below zero reach the speaker as their 16-bit pattern.
// Kept as it was: docs/quirks.md, "Tones below zero and below 19 Hz".
inline void ToneValue(int32_t value) { Tone(static_cast<uint16_t>(static_cast<uint32_t>(value))); }

// std::round into 64 bits without the library call, for every value whose
// rounding fits (a flight rounds its position at every step): the part cut
// off by the conversion is exact, and decides.
inline int64_t RoundHalfAway(double v) {
    int64_t i = static_cast<int64_t>(v);
    const double cut = v - static_cast<double>(i);
    if (cut >= 0.5) ++i;
    if (cut <= -0.5) --i;
    return i;
}

// Rounding half away from zero into a 16-bit screen value; out-of-range values
// keep their low 16 bits, as a 16-bit store of the rounded number would.
// Kept as it was: docs/quirks.md, "Numbers and wrap-around".
inline int16_t Round16(double v) { return Wrap16(RoundHalfAway(v)); }

inline bool IsSkyColour(uint8_t c) { return c >= kFirstSkyColour; }
inline bool IsTankColour(uint8_t c) { return c >= TankColour(0) && c <= TankColour(kMaxPlayers - 1); }

inline bool InField(int16_t x, int16_t y) {
    return x >= kFieldLeft && x <= kFieldRight && y >= kFieldTop && y <= kFieldBottom;
}

// Damage grows by one; it stops at the top of its 8-bit range instead of
// turning negative under a long chain of hits.
inline void AddDamage(PlayerRecord& p) {
    if (p.Damage < INT8_MAX) p.Damage = static_cast<int8_t>(p.Damage + 1);
}

// One hit's wear: a shield point if there is one, otherwise the hull.
inline void WearTank(PlayerRecord& p) {
    if (p.Shield > 0)
        p.Shield = static_cast<int8_t>(p.Shield - 1);
    else
        AddDamage(p);
}

}  // namespace ballistics
