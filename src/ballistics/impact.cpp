// What each weapon does where the shot ended, and the aftermath that brings
// the battlefield to rest: recolouring, crumbling, falling and the chain of
// explosions of destroyed tanks.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ballistics/ballistics.h"
#include "ballistics/common.h"
#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "data/sine_table.h"
#include "host/host.h"
#include "core/random.h"
#include "core/state.h"
#include "core/wrap.h"
#include "panel/fields.h"
#include "ui/graphics.h"
#include "ui/sound.h"

using namespace ballistics;

namespace {

// Screen coordinates are 16-bit; offsets wrap as 16-bit sums would.
// Kept as it was: docs/quirks.md, "Numbers and wrap-around".
inline int16_t Add16(int16_t a, int32_t b) { return Wrap16(int64_t{a} + b); }

inline int16_t RingDx(int a, int16_t rx) { return static_cast<int16_t>(int32_t{SineTable[a]} * rx / 16384); }
inline int16_t RingDy(int a, int16_t ry) { return static_cast<int16_t>(int32_t{SineTable[a + 90]} * ry / 16384); }

// A ring's offsets at its 90 angles, and which angles only repeat the one
// before (small rings do, many times over).
struct RingShape {
    int16_t dx[90], dy[90];
    bool repeat[90];
};

void MakeRingShape(int16_t rx, int16_t ry, RingShape& shape) {
    for (int a = 0; a < 90; ++a) {
        shape.dx[a] = RingDx(a, rx);
        shape.dy[a] = RingDy(a, ry);
        shape.repeat[a] = a > 0 && shape.dx[a] == shape.dx[a - 1] && shape.dy[a] == shape.dy[a - 1];
    }
}

// The pixels of one ring, or of three side by side 35 columns apart, as
// offsets from the (middle) centre: each pixel once, in the order the ring
// first reaches it, with where each angle's new pixels end. Drawn this way
// when drawing a pixel a second time changes nothing (RepeatIsNoOp).
constexpr size_t kMostRingPixels = 90 * 4 * 3;  // angles, points of an angle, centres

struct RingPixels {
    size_t count = 0;
    int16_t dx[kMostRingPixels], dy[kMostRingPixels];
    int32_t offset[kMostRingPixels];  // dy * 320 + dx
    uint16_t angleEnd[90];
    int16_t reachX = 0, reachY = 0;  // the largest offsets either way
};

void MakeRingPixels(const RingShape& shape, int centres, RingPixels& pixels) {
    // Offsets reach at most 35 + 63 columns and 63 rows either way.
    constexpr int kSpanX = 2 * (35 + 64), kSpanY = 2 * 64;
    std::bitset<kSpanX * kSpanY> seen;
    const int firstCentre = centres == 1 ? 0 : -1, lastCentre = centres == 1 ? 0 : 1;
    for (int a = 0; a < 90; ++a) {
        for (int centre = firstCentre; centre <= lastCentre; ++centre) {
            const int16_t cx = static_cast<int16_t>(35 * centre), dx = shape.dx[a], dy = shape.dy[a];
            const int16_t xs[4] = {static_cast<int16_t>(cx - dx), static_cast<int16_t>(cx - dx),
                                   static_cast<int16_t>(cx + dx), static_cast<int16_t>(cx + dx)};
            const int16_t ys[4] = {static_cast<int16_t>(-dy), dy, static_cast<int16_t>(-dy), dy};
            for (int k = 0; k < 4; ++k) {
                const int index = (xs[k] + kSpanX / 2) * kSpanY + ys[k] + kSpanY / 2;
                const size_t key = static_cast<size_t>(index);
                if (seen[key]) continue;
                seen[key] = true;
                pixels.dx[pixels.count] = xs[k];
                pixels.dy[pixels.count] = ys[k];
                pixels.offset[pixels.count] = ys[k] * host::kScreenWidth + xs[k];
                ++pixels.count;
                pixels.reachX = std::max<int16_t>(pixels.reachX, static_cast<int16_t>(std::abs(xs[k])));
                pixels.reachY = std::max<int16_t>(pixels.reachY, static_cast<int16_t>(std::abs(ys[k])));
            }
        }
        pixels.angleEnd[a] = static_cast<uint16_t>(pixels.count);
    }
}

// The radii explosions use (below 64 either way) are worked out once;
// others each time, and drawn angle by angle.
constexpr int kKept = 64;

bool Kept(int16_t rx, int16_t ry) { return rx >= 0 && ry >= 0 && rx < kKept && ry < kKept; }

const RingShape& ShapeOf(int16_t rx, int16_t ry) {
    static std::unique_ptr<RingShape> kept[kKept][kKept];
    static RingShape other;
    if (!Kept(rx, ry)) {
        MakeRingShape(rx, ry, other);
        return other;
    }
    std::unique_ptr<RingShape>& shape = kept[rx][ry];
    if (!shape) {
        shape = std::make_unique<RingShape>();
        MakeRingShape(rx, ry, *shape);
    }
    return *shape;
}

// The page is built for size (GORVANTA_SMALL_CODE): its rings are drawn angle
// by angle, as every ring the lists do not cover is.
#ifdef GORVANTA_SMALL_CODE
constexpr bool kPixelLists = false;
#else
constexpr bool kPixelLists = true;
#endif

// Only for kept radii.
const RingPixels& PixelsOf(int16_t rx, int16_t ry, int centres) {
    static std::unique_ptr<RingPixels> kept[2][kKept][kKept];
    std::unique_ptr<RingPixels>& pixels = kept[centres == 1 ? 0 : 1][rx][ry];
    if (!pixels) {
        pixels = std::make_unique<RingPixels>();
        MakeRingPixels(ShapeOf(rx, ry), centres, *pixels);
    }
    return *pixels;
}

enum class RingAction { Blast, TripleBlast, Clear, Fill };

// One pixel of a ring, straight on video memory: rings are most of a shot's
// pixel work. The pixel lies in the field.
template <RingAction kAction>
inline void RingPixel(uint8_t& pixel, int16_t py, uint8_t colour) {
    if (kAction == RingAction::Clear) {
        pixel = SkyColour(py);
    } else if (kAction == RingAction::Fill) {
        pixel = colour;
    } else {
        const uint8_t old = pixel;
        pixel = colour;
        if (IsTankColour(old)) {
            const uint8_t k = static_cast<uint8_t>(old - 16);
            HitTank(k);
            if (kAction == RingAction::TripleBlast) {
                HitTank(k);
                HitTank(k);
            }
        }
    }
}

template <RingAction kAction>
inline void RingPoint(host::Host& h, int16_t px, int16_t py, uint8_t colour) {
    if (!InField(px, py)) return;
    h.dirty = true;
    RingPixel<kAction>(h.vram[VramOffset(px, py)], py, colour);
}

// The four points of one angle round one centre, in their fixed order.
template <RingAction kAction>
inline void RingPoints(host::Host& h, int16_t x, int16_t y, int16_t dx, int16_t dy, uint8_t colour) {
    const int16_t left = Add16(x, -dx), right = Add16(x, dx), up = Add16(y, -dy), down = Add16(y, dy);
    RingPoint<kAction>(h, left, up, colour);
    RingPoint<kAction>(h, left, down, colour);
    RingPoint<kAction>(h, right, up, colour);
    RingPoint<kAction>(h, right, down, colour);
}

// Whether drawing a pixel of a ring again, after the ring has drawn it,
// changes nothing. Every point of a ring gets the same colour, or its row's
// sky; a blast's first visit leaves a pixel in its colour, so a second visit
// hits no tank unless that colour is a tank's; and the hits in between only
// pay and write the credits in the panel, away from the field.
template <RingAction kAction>
bool RepeatIsNoOp(uint8_t colour) {
    return kAction == RingAction::Clear || kAction == RingAction::Fill || !IsTankColour(colour);
}

// The ring's new pixels of angles first..last - 1, each once, round (x, y).
template <RingAction kAction>
inline void DrawRingPixels(host::Host& h, const RingPixels& pixels, int first, int last, int16_t x, int16_t y,
                           uint8_t colour) {
    const size_t begin = first > 0 ? pixels.angleEnd[first - 1] : 0, end = pixels.angleEnd[last - 1];
    if (begin == end) return;
    const bool inside = x - pixels.reachX >= kFieldLeft && x + pixels.reachX <= kFieldRight &&
                        y - pixels.reachY >= kFieldTop && y + pixels.reachY <= kFieldBottom;
    if (inside) {
        // No pixel leaves the field, nor wraps round.
        h.dirty = true;
        uint8_t* const centre = h.vram + VramOffset(x, y);
        for (size_t k = begin; k < end; ++k)
            RingPixel<kAction>(centre[pixels.offset[k]], static_cast<int16_t>(y + pixels.dy[k]), colour);
        return;
    }
    for (size_t k = begin; k < end; ++k) RingPoint<kAction>(h, Add16(x, pixels.dx[k]), Add16(y, pixels.dy[k]), colour);
}

template <RingAction kAction>
void SingleRing(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t colour) {
    host::Host& h = host::Current();
    if (kPixelLists && Kept(rx, ry) && RepeatIsNoOp<kAction>(colour)) {
        DrawRingPixels<kAction>(h, PixelsOf(rx, ry, 1), 0, 90, x, y, colour);
        return;
    }
    const RingShape& shape = ShapeOf(rx, ry);
    const bool skipRepeats = RepeatIsNoOp<kAction>(colour);
    for (int a = 0; a < 90; ++a) {
        if (skipRepeats && shape.repeat[a]) continue;
        RingPoints<kAction>(h, x, y, shape.dx[a], shape.dy[a], colour);
    }
}

void TripleRing(int16_t x, int16_t y, int16_t rx, int16_t ry, bool blast, uint8_t colour) {
    host::Host& h = host::Current();
    const bool skipRepeats =
        blast ? RepeatIsNoOp<RingAction::TripleBlast>(colour) : RepeatIsNoOp<RingAction::Clear>(colour);
    const RingShape& shape = ShapeOf(rx, ry);
    const RingPixels* pixels = kPixelLists && skipRepeats && Kept(rx, ry) ? &PixelsOf(rx, ry, 3) : nullptr;
    for (int a = 0; a < 90; ++a) {
        const int16_t dx = shape.dx[a], dy = shape.dy[a];
        // The three rings overlap, but give a pixel the same colour.
        const bool repeat = skipRepeats && shape.repeat[a];
        for (int centre = -1; centre <= 1; ++centre) {
            // Kept as it was: docs/quirks.md, "Sound decides which random numbers are drawn".
            if (SoundOn()) {
                if (blast)
                    ToneValue(RandomInt(500) + (50 - rx) * 10);
                else
                    ToneValue(RandomInt(500) - 10 * rx);
            }
            if (repeat || pixels) continue;
            if (blast)
                RingPoints<RingAction::TripleBlast>(h, Add16(x, 35 * centre), y, dx, dy, colour);
            else
                RingPoints<RingAction::Clear>(h, Add16(x, 35 * centre), y, dx, dy, colour);
        }
        // The angle's pixels of all three rings, each once (the tones touch
        // no pixel).
        if (!pixels) continue;
        if (blast)
            DrawRingPixels<RingAction::TripleBlast>(h, *pixels, a, a + 1, x, y, colour);
        else
            DrawRingPixels<RingAction::Clear>(h, *pixels, a, a + 1, x, y, colour);
    }
}

// n rounds of a short tone; base plus a fresh random 0..499 in each.
void RingSound(int n, int32_t base) {
    for (int k = 0; k < n; ++k) {
        // Kept as it was: docs/quirks.md, "Sound decides which random numbers are drawn".
        if (SoundOn()) ToneValue(RandomInt(500) + base);
        Wait(1);
    }
}

struct Explosion {
    int first, last;  // ring indexes
    int tones;        // sound rounds after each ring
    bool triple;
    int colourBase;  // ring i is drawn in colourBase + i
    int growTone;    // expanding tone: R + (50 - growTone * i) * 10
    int clearTone;   // clearing tone: R - clearTone * i
};

void Explode(int16_t x, int16_t y, const Explosion& e) {
    for (int i = e.first; i <= e.last; ++i) {
        const uint8_t colour = static_cast<uint8_t>(e.colourBase + i);
        if (e.triple)
            TripleBlastRing(x, y, static_cast<int16_t>(i), static_cast<int16_t>((8 * i + 5) / 10), colour);
        else
            BlastRing(x, y, static_cast<int16_t>(i), static_cast<int16_t>(i / 2), colour);
        RingSound(e.tones, (50 - e.growTone * i) * 10);
    }
    for (int i = e.first; i <= e.last; ++i) {
        if (e.triple)
            TripleClearRing(x, y, static_cast<int16_t>(i), static_cast<int16_t>((8 * i + 5) / 10));
        else
            ClearRing(x, y, static_cast<int16_t>(i), static_cast<int16_t>(i / 2));
        RingSound(e.tones, -e.clearTone * i);
    }
    Silence();
}

void Create(int16_t x, int16_t y) {
    for (int i = 0; i <= 20; ++i) {
        FillRing(x, y, static_cast<int16_t>(i), static_cast<int16_t>((8 * i + 5) / 10), kEarthColour);
        for (int k = 0; k < 10; ++k) {
            // Kept as it was: docs/quirks.md, "Sound decides which random numbers are drawn".
            if (SoundOn()) ToneValue(RandomInt(200) + 20 * i);
            Wait(1);
        }
    }
    Silence();
}

inline bool IsEarth(uint16_t x, uint16_t y) {
    return GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) == kEarthColour;
}

inline void MakeSky(uint16_t x, uint16_t y) {
    PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), SkyColour(static_cast<int16_t>(y)));
}

// Kept as it was: docs/quirks.md, "The digger's walk compares unsigned".
// The walk's coordinates are compared as unsigned 16-bit values, so a walk
// that starts above the screen (a negative row) stays out of the field.
void Dig(int16_t startX, int16_t startY, int steps, bool forward, double vx) {
    uint16_t x = static_cast<uint16_t>(startX), y = static_cast<uint16_t>(startY);
    const uint16_t x0 = x, y0 = y;
    for (int n = 0; n <= steps; ++n) {
        // Kept as it was: docs/quirks.md, "Sound decides which random numbers are drawn".
        if (SoundOn()) Tone(static_cast<uint16_t>(100 + RandomInt(100)));
        if (x > kFieldLeft && x < kFieldRight && y > kFieldTop && y < kFieldBottom && IsEarth(x, y) &&
            IsEarth(x - 1, y) && IsEarth(x + 1, y) && IsEarth(x, y - 1) && IsEarth(x, y + 1)) {
            MakeSky(x - 1, y);
            MakeSky(x + 1, y);
            MakeSky(x, y - 1);
            MakeSky(x, y + 1);
            MakeSky(x, y);
        }
        x = static_cast<uint16_t>(x - 2 + RandomInt(5));
        if (forward) {
            if (vx < 0 && x > x0) x = x0;
            if (vx >= 0 && x < x0) x = x0;
        }
        y = static_cast<uint16_t>(y - 2 + RandomInt(5));
        if (y < y0) y = y0;
    }
    Silence();
}

void RedrawTank(uint8_t i) {
    const PlayerRecord& p = PlayerTable[i];
    PutImageTransparent(p.TankX, p.TankY, p.TankImage);
    DrawTank(i);
}

void Aftermath() {
    const int count = PlayerCountInRange();
    UpdateTankColours();
    LoadPalette(GamePalette);
    for (int i = 0; i < count; ++i)
        if (!PlayerTable[i].Destroyed) RedrawTank(static_cast<uint8_t>(i));
    if (RandomInt(100) < GameOptions.CrumblePercent) Crumble();
    DropTanks();
    for (int i = 0; i < count; ++i) {
        PlayerRecord& p = PlayerTable[i];
        if (p.Destroyed) continue;
        RedrawTank(static_cast<uint8_t>(i));
        if (p.Damage >= kHullGone) {
            p.Destroyed = 1;
            if (i != CurrentPlayer) {
                Pay(CurrentPlayer, 1500);
                ShowCredits();
            }
            Wait(100);
            const int16_t ex = static_cast<int16_t>(p.TankX + 4);
            const int16_t ey = static_cast<int16_t>(p.TankY - 1);
            Impact(ex, ey, static_cast<int8_t>(RandomInt(3)), 0.0);
            DestroyedCount = static_cast<uint8_t>(DestroyedCount + 1);
        }
    }
}

}  // namespace

void BlastRing(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t colour) {
    SingleRing<RingAction::Blast>(x, y, rx, ry, colour);
}

void TripleBlastRing(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t colour) {
    TripleRing(x, y, rx, ry, true, colour);
}

void ClearRing(int16_t x, int16_t y, int16_t rx, int16_t ry) { SingleRing<RingAction::Clear>(x, y, rx, ry, 0); }

void TripleClearRing(int16_t x, int16_t y, int16_t rx, int16_t ry) { TripleRing(x, y, rx, ry, false, 0); }

void FillRing(int16_t x, int16_t y, int16_t rx, int16_t ry, uint8_t colour) {
    SingleRing<RingAction::Fill>(x, y, rx, ry, colour);
}

void Impact(int16_t x, int16_t y, int8_t weapon, double vx) {
    LoadPalette(GamePalette);
    switch (weapon) {
        case WeaponDevastorMk1: Explode(x, y, {1, 10, 11, false, 60, 5, 50}); break;
        case WeaponDevastorMk2: Explode(x, y, {1, 20, 11, false, 50, 2, 20}); break;
        case WeaponDevastorMk3: Explode(x, y, {0, 35, 11, false, 37, 1, 10}); break;
        case WeaponExterminator: Explode(x, y, {0, 35, 10, true, 37, 1, 10}); break;
        case WeaponDigger40RD: Dig(x, y, 5000, false, vx); break;
        case WeaponDigger40FD: Dig(x, y, 5000, true, vx); break;
        case WeaponDigger80RD: Dig(x, y, 10000, false, vx); break;
        case WeaponDigger80FD: Dig(x, y, 10000, true, vx); break;
        case WeaponCreatorC2: Create(x, y); break;
        default: break;  // the Laser has done its work during the shot
    }
    Aftermath();
}
