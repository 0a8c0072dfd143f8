// Hits and their pay, the credits display, and the two ways the battlefield
// settles: earth sinking into holes and tanks falling onto ground.
#include <cmath>
#include <cstdint>
#include <string>

#include "ballistics/ballistics.h"
#include "ballistics/common.h"
#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "core/state.h"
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

void Crumble() {
    int16_t lowest[kFieldRight + 1];
    for (int16_t x = kFieldLeft; x <= kFieldRight; ++x) {
        int16_t b = kFieldBottom;
        // Kept as it was: docs/quirks.md, "Earth falls through tanks".
        while (!IsSkyColour(GetPixel(x, b)) && b > kFieldTop) --b;
        lowest[x] = b;
    }
    for (int16_t x = kFieldLeft; x <= kFieldRight; ++x) {
        int16_t b = lowest[x];
        for (int16_t y = static_cast<int16_t>(b - 1); y >= kFieldTop; --y) {
            if (GetPixel(x, y) != kEarthColour) continue;
            PutPixel(x, b, kEarthColour);
            PutPixel(x, y, SkyColour(y));
            --b;
        }
    }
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
