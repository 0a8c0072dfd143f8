// Hits and their pay, the credits display, and the two ways the battlefield
// settles: earth sinking into holes and tanks falling onto ground.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Sixteen pixels side by side, one bit each (bit i for pixel i): which are
// earth, which are sky, and which columns lie above a row.
constexpr int kStrip = 16;
constexpr uint32_t kWholeStrip = 0xFFFF;

#if defined(__SSE2__)

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline uint32_t EarthMask(const uint8_t* p) {
    const __m128i earth = _mm_set1_epi8(static_cast<char>(kEarthColour));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(p), earth)));
}

inline uint32_t SkyMask(const uint8_t* p) {
    const __m128i v = Load16(p);
    const __m128i firstSky = _mm_set1_epi8(static_cast<char>(kFirstSkyColour));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, firstSky), v)));
}

// The columns whose row in `rows` lies below row y.
inline uint32_t BelowMask(const int16_t* rows, int y) {
    const __m128i row = _mm_set1_epi16(static_cast<int16_t>(y));
    const __m128i low = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows)), row);
    const __m128i high = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 8)), row);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

#else

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kTops = 0x8080808080808080ull;

inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The top bits of the bytes, one bit each: bit i for byte i.
// (The multiplication adds each byte's bit, shifted to the top byte's bit i,
// and nothing else reaches the top byte.)
inline uint32_t PackTops(uint64_t tops) { return static_cast<uint32_t>(((tops >> 7) * 0x0102040810204080ull) >> 56); }

// The top bit of each byte that is kEarthColour, exactly: no borrow runs
// from one byte into the next.
inline uint64_t EarthBytes(uint64_t value) {
    const uint64_t x = value ^ (kOnes * kEarthColour);
    return ~(((x & ~kTops) + ~kTops) | x) & kTops;
}

// The top bit of each byte that is a sky colour: a byte of 128 or more has
// its top bit; below that, adding the distance from kFirstSkyColour to 128
// to its low seven bits sets it (no carry reaches the next byte).
inline uint64_t SkyBytes(uint64_t value) {
    static_assert(kFirstSkyColour > 0 && kFirstSkyColour <= 128, "sky colours start in the lower half");
    return (value | ((value & ~kTops) + kOnes * (128 - kFirstSkyColour))) & kTops;
}

inline uint32_t EarthMask(const uint8_t* p) {
    const uint64_t low = EarthBytes(Load8(p)), high = EarthBytes(Load8(p + 8));
    return (low | high) ? PackTops(low) | PackTops(high) << 8 : 0;
}

inline uint32_t SkyMask(const uint8_t* p) {
    return PackTops(SkyBytes(Load8(p))) | PackTops(SkyBytes(Load8(p + 8))) << 8;
}

inline uint32_t BelowMask(const int16_t* rows, int y) {
    uint32_t bits = 0;
    for (int i = 0; i < kStrip; ++i)
        if (rows[i] > y) bits |= 1u << i;
    return bits;
}

#endif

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
            uint32_t searching = kWholeStrip;
            for (int y = kFieldBottom; y > kFieldTop && searching; --y) {
                const uint32_t found = SkyMask(vram + y * kRow + x0) & searching;
                if (!found) continue;
                searching &= ~found;
                for (uint32_t bits = found; bits; bits &= bits - 1)
                    lowest[x0 + __builtin_ctz(bits)] = static_cast<int16_t>(y);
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
    // (most of the sky) costs one test. A column takes part from the row
    // above its lowest sky pixel on.
    bool moved = false;
    for (int x0 = kFieldLeft; x0 <= kFieldRight; x0 += kStrip) {
        const int width = x0 + kStrip <= kFieldRight + 1 ? kStrip : kFieldRight + 1 - x0;
        if (width < kStrip) {
            for (int i = 0; i < width; ++i) {
                int b = lowest[x0 + i];
                for (int y = b - 1; y >= kFieldTop; --y) {
                    uint8_t& pixel = vram[y * kRow + x0 + i];
                    if (pixel != kEarthColour) continue;
                    vram[b * kRow + x0 + i] = kEarthColour;
                    pixel = SkyColour(static_cast<int16_t>(y));
                    --b;
                    moved = true;
                }
            }
            continue;
        }
        int16_t start[kStrip];
        std::memcpy(start, lowest + x0, sizeof start);
        int top = start[0];
        for (int i = 1; i < kStrip; ++i) top = start[i] > top ? start[i] : top;
        int16_t* const bottom = lowest + x0;
        uint32_t taking = 0;
        for (int y = top - 1; y >= kFieldTop; --y) {
            uint8_t* const row = vram + y * kRow + x0;
            uint32_t earth = EarthMask(row);
            if (!earth) continue;
            if (earth & ~taking) taking = BelowMask(start, y);
            for (earth &= taking; earth; earth &= earth - 1) {
                const int i = __builtin_ctz(earth);
                vram[bottom[i] * kRow + x0 + i] = kEarthColour;
                row[i] = SkyColour(static_cast<int16_t>(y));
                --bottom[i];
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
