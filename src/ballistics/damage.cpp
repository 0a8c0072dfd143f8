// Hits and their pay, the credits display, and the two ways the battlefield
// settles: earth sinking into holes and tanks falling onto ground.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "ballistics/ballistics.h"
#include "ballistics/common.h"
#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "core/state.h"
#include "host/host.h"
#include "panel/fields.h"
#include "ui/graphics.h"
#include "ui/text.h"

using namespace ballistics;

void HitTank(uint8_t k) {
    PlayerRecord& t = PlayerTable[k];
    WearTank(t);
    // Kept as it was: docs/quirks.md, "Hits on a tank whose hull is gone still pay".
    if (k != CurrentPlayer && !t.Destroyed) {
        Pay(CurrentPlayer, 100);
        ShowCredits();
    }
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kTops = 0x8080808080808080ull;

// The top bit of each byte of the value that is a sky colour, exactly.
inline uint64_t SkyBytes(uint64_t value) {
    // A byte of 128 or more has its top bit; below that, adding the distance
    // from kFirstSkyColour to 128 to its low seven bits sets it (no carry
    // reaches the next byte).
    static_assert(kFirstSkyColour > 0 && kFirstSkyColour <= 128, "sky colours start in the lower half");
    return (value | ((value & ~kTops) + kOnes * (128 - kFirstSkyColour))) & kTops;
}

// Nonzero when a byte of the value is the byte b (only "any" is exact).
inline uint64_t AnyByteIs(uint64_t value, uint8_t b) {
    const uint64_t x = value ^ (kOnes * b);
    return (x - kOnes) & ~x & kTops;
}

inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Columns are looked at sixteen side by side, two words of a row at once.
constexpr int kStrip = 16;

}  // namespace

void Crumble() {
    host::Host& h = host::Current();
    uint8_t* const vram = h.vram;
    constexpr int kRow = host::kScreenWidth;
    // Each column's lowest sky pixel, the top row when it has none: earth
    // above it sinks onto it.
    // Kept as it was: docs/quirks.md, "Earth falls through tanks".
    int16_t lowest[kFieldRight + 1];
    for (int x0 = kFieldLeft; x0 <= kFieldRight; x0 += kStrip) {
        const int width = x0 + kStrip <= kFieldRight + 1 ? kStrip : kFieldRight + 1 - x0;
        for (int i = 0; i < width; ++i) lowest[x0 + i] = kFieldTop;
        if (width == kStrip) {
            // The columns still searched: the top bit of their bytes.
            uint64_t left = kTops, right = kTops;
            for (int y = kFieldBottom; y > kFieldTop && (left | right); --y) {
                const uint8_t* const row = vram + y * kRow + x0;
                uint64_t found[2] = {SkyBytes(Load8(row)) & left, SkyBytes(Load8(row + 8)) & right};
                if (!(found[0] | found[1])) continue;
                left &= ~found[0];
                right &= ~found[1];
                for (int half = 0; half < 2; ++half)
                    for (uint64_t bits = found[half]; bits; bits &= bits - 1)
                        lowest[x0 + 8 * half + __builtin_ctzll(bits) / 8] = static_cast<int16_t>(y);
            }
            continue;
        }
        for (int i = 0; i < width; ++i) {
            int b = kFieldBottom;
            while (!IsSkyColour(vram[b * kRow + x0 + i]) && b > kFieldTop) --b;
            lowest[x0 + i] = static_cast<int16_t>(b);
        }
    }
    // Walking each column up from its lowest sky pixel, every earth pixel
    // sinks onto the sky below it. Columns never touch each other, so a
    // strip of them is walked side by side: a row with no earth in the strip
    // (most of the sky) costs one test.
    bool moved = false;
    for (int x0 = kFieldLeft; x0 <= kFieldRight; x0 += kStrip) {
        const int width = x0 + kStrip <= kFieldRight + 1 ? kStrip : kFieldRight + 1 - x0;
        int top = lowest[x0];
        for (int i = 1; i < width; ++i) top = lowest[x0 + i] > top ? lowest[x0 + i] : top;
        for (int y = top - 1; y >= kFieldTop; --y) {
            uint8_t* const row = vram + y * kRow + x0;
            if (width == kStrip && !(AnyByteIs(Load8(row), kEarthColour) | AnyByteIs(Load8(row + 8), kEarthColour)))
                continue;
            for (int i = 0; i < width; ++i) {
                int16_t& b = lowest[x0 + i];
                if (row[i] != kEarthColour || y >= b) continue;
                vram[b * kRow + x0 + i] = kEarthColour;
                row[i] = SkyColour(static_cast<int16_t>(y));
                --b;
                moved = true;
            }
        }
    }
    if (moved) h.dirty = true;
}

void EraseTank(uint8_t i) {
    const PlayerRecord& p = PlayerTable[i];
    for (int r = 0; r <= 10; ++r)
        for (int c = 0; c <= 10; ++c) {
            const int16_t px = static_cast<int16_t>(p.TankX - 1 + c);
            const int16_t py = static_cast<int16_t>(p.TankY - 6 + r);
            const uint8_t colour = GetPixel(px, py);
            // Kept as it was: docs/quirks.md, "A falling tank wipes colour 1 round it".
            if (colour == 1 || colour == TankColour(i)) PutPixel(px, py, SkyColour(py));
        }
}

namespace {

bool SkyAt(int x, int y) { return IsSkyColour(GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y))); }

// Kept as it was: docs/quirks.md, "Placing and falling look at different pixels".
bool Unsupported(const PlayerRecord& p) {
    const int below = p.TankY + 4;
    return SkyAt(p.TankX + 4, below) && (SkyAt(p.TankX + 5, below) || SkyAt(p.TankX + 3, below));
}

}  // namespace

void DropTanks() {
    const int count = PlayerCountInRange();
    for (int i = 0; i < count; ++i) {
        PlayerRecord& p = PlayerTable[i];
        if (p.Destroyed) continue;
        // Kept as it was: docs/quirks.md, "Tanks fall one after another, and on each other".
        while (Unsupported(p)) {
            p.TankY = static_cast<int16_t>(p.TankY + 1);
            WaitRetrace();
            EraseTank(static_cast<uint8_t>(i));
            // Earth on one side pushes the tank over, not past the field's edges.
            if (!SkyAt(p.TankX + 3, p.TankY + 4) && p.TankX < kFieldRight) p.TankX = static_cast<int16_t>(p.TankX + 1);
            if (!SkyAt(p.TankX + 5, p.TankY + 4) && p.TankX > kFieldLeft + 1)
                p.TankX = static_cast<int16_t>(p.TankX - 1);
            PutImageTransparent(p.TankX, p.TankY, p.TankImage);
            if (p.TankY % 3 == 0) {
                for (int point = 0; point < 2; ++point) {
                    if (p.Shield > 0) {
                        p.Shield = static_cast<int8_t>(p.Shield - 1);
                    } else {
                        AddDamage(p);
                        UpdateTankColours();
                        LoadPalette(GamePalette);
                    }
                }
            }
            const BarrelOffset end = BarrelEnd(p.Angle);
            DrawLine(static_cast<int16_t>(p.TankX + 4), p.TankY, static_cast<int16_t>(p.TankX + 4 + end.dx),
                     static_cast<int16_t>(p.TankY + end.dy), TankColour(i));
        }
    }
}
