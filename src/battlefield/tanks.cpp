#include "battlefield/tanks.h"

#include <cmath>
#include <cstdlib>

#include "battlefield/sky.h"
#include "core/pi.h"
#include "core/random.h"
#include "core/state.h"
#include "ui/graphics.h"

namespace {

constexpr int16_t kBarrelLength = 5;
constexpr int16_t kDropStartY = 27;
constexpr int16_t kRightmostTankX = 295;
constexpr int16_t kTankSpread = 280;
constexpr int16_t kLastScreenRow = 199;

bool Solid(int16_t x, int16_t y) {
    uint8_t c = GetPixel(x, y);
    return c == kPanelColour || c == kEarthColour;
}

// Three pixels under the middle of the tank carry it; another tank does not.
// Kept as it was: docs/quirks.md, "Placing and falling look at different pixels".
bool Resting(const PlayerRecord& t) {
    int16_t below = static_cast<int16_t>(t.TankY + 4);
    return Solid(static_cast<int16_t>(t.TankX + 4), below) && Solid(static_cast<int16_t>(t.TankX + 5), below) &&
           Solid(static_cast<int16_t>(t.TankX + 6), below);
}

// The pixels DrawLine would set, each given the sky colour of its row.
void SkyLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    WalkLine(x1, y1, x2, y2, [](int16_t x, int16_t y) { PutPixel(x, y, SkyColour(y)); });
}

}  // namespace

namespace {

BarrelOffset WorkOutBarrelEnd(int8_t angle) {
    double r = (180.0 - angle) * kPi / 180.0;
    return BarrelOffset{static_cast<int16_t>(std::round(kBarrelLength * std::sin(r))),
                        static_cast<int16_t>(std::round(kBarrelLength * std::cos(r)))};
}

}  // namespace

BarrelOffset BarrelEnd(int8_t angle) {
    // Every tank drawn asks twice: the 256 angles are worked out once.
    struct Table {
        BarrelOffset end[256];
        Table() {
            for (int a = -128; a <= 127; ++a) end[a + 128] = WorkOutBarrelEnd(static_cast<int8_t>(a));
        }
    };
    static const Table table;
    return table.end[angle + 128];
}

void DrawTank(uint8_t p) {
    if (p >= kMaxPlayers) return;
    const PlayerRecord& t = PlayerTable[p];
    WaitRetrace();
    if (t.TankImage) PutImageTransparent(t.TankX, t.TankY, t.TankImage);
    int16_t bx = static_cast<int16_t>(t.TankX + 4), by = t.TankY;
    BarrelOffset old = BarrelEnd(t.DrawnAngle);
    // Kept as it was: docs/quirks.md, "Turning a barrel leaves sky behind".
    SkyLine(bx, by, static_cast<int16_t>(bx + old.dx), static_cast<int16_t>(by + old.dy));
    BarrelOffset now = BarrelEnd(t.Angle);
    DrawLine(bx, by, static_cast<int16_t>(bx + now.dx), static_cast<int16_t>(by + now.dy), TankColour(p));
}

void PlaceTanks() {
    const int n = PlayerCountInRange();
    uint8_t position[kMaxPlayers];
    for (int i = 0; i < n; ++i) {
        bool taken;
        do {
            position[i] = static_cast<uint8_t>(RandomInt(static_cast<uint16_t>(n)));
            taken = false;
            for (int j = 0; j < i; ++j) taken = taken || position[j] == position[i];
        } while (taken);
    }
    for (int p = 0; p < n; ++p) {
        PlayerRecord& t = PlayerTable[p];
        t.TankY = kDropStartY;
        // Positions count from the right edge: the right half leans left.
        t.Angle = static_cast<int8_t>(position[p] < n / 2 ? -50 : 50);
        AimMemory[p].EffectiveKind = t.Kind == KindRandom ? static_cast<uint8_t>(RandomInt(4) + 1) : t.Kind;
        t.DrawnAngle = t.Angle;
        t.Power = 150;
        t.Weapon = WeaponDevastorMk1;
        // n is at least 2 (PlayerCountInRange).
        // NOLINTNEXTLINE(clang-analyzer-core.DivideZero)
        t.TankX = static_cast<int16_t>(kRightmostTankX - (position[p] * kTankSpread) / (n - 1));
        // Earth reaches row 165 under every column; the screen's last row only
        // stops the drop on a screen without a landscape.
        do {
            t.TankY = static_cast<int16_t>(t.TankY + 1);
        } while (!Resting(t) && t.TankY + 4 < kLastScreenRow);
        if (t.TankImage) PutImageTransparent(t.TankX, t.TankY, t.TankImage);
        DrawTank(static_cast<uint8_t>(p));
    }
}
