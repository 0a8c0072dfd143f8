// Helpers for the battlefield tests: a fixture with the palette and the tank
// images of start-up, and readers of the landscape on the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "battlefield/sky.h"
#include "core/random.h"
#include "game/startup.h"
#include "support.h"

class FieldTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        BuildTankImages();
        RandomSeed = 0x12345678u;
    }

    uint8_t At(int x, int y) { return Vram()[y * 320 + x]; }

    // Every battlefield row in its own sky colour, the rest of the screen in
    // the panel colour, as the round start leaves it before the landscape.
    void PaintEmptyField() {
        std::fill(Vram(), Vram() + 65536, kPanelColour);
        for (int y = kFieldTop; y <= kFieldBottom; ++y)
            for (int x = kFieldLeft; x <= kFieldRight; ++x) Vram()[y * 320 + x] = SkyColour(static_cast<int16_t>(y));
    }

    // Earth from row `surface` down to the bottom of the battlefield.
    void PaintColumn(int x, int surface) {
        for (int y = kFieldTop; y <= kFieldBottom; ++y)
            Vram()[y * 320 + x] = y >= surface ? kEarthColour : SkyColour(static_cast<int16_t>(y));
    }

    // The first earth row of column x, or -1 when the column has none.
    int Surface(int x) {
        for (int y = kFieldTop; y <= kFieldBottom; ++y)
            if (At(x, y) == kEarthColour) return y;
        return -1;
    }

    std::vector<uint8_t> Screen() { return std::vector<uint8_t>(Vram(), Vram() + 65536); }
};
