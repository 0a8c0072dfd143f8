// A battlefield prepared by hand for the shot and weapon tests, and a host
// that remembers what the shot did between its waits.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "ballistics/ballistics.h"
#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "core/random.h"
#include "game/startup.h"
#include "support.h"
#include "ui/graphics.h"

using Pixel = std::pair<int, int>;

// Calls the hooks from inside the shot's waits and tones.
class WatchingHost : public host::HeadlessHost {
public:
    std::function<void()> onRetrace;
    std::function<void(const char*, uint16_t)> onSound;
    void DoWaitRetrace() override {
        if (onRetrace) onRetrace();
        HeadlessHost::DoWaitRetrace();
    }
    void OnSound(const char* what, uint16_t value) override {
        if (onSound) onSound(what, value);
    }
};

class BallisticsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        host::Install(&watch_);
        ResetWholeGame(watch_.heapSize);
        BuildTankImages();
        // Undamaged tank colours as the palette starts out.
        for (int k = 0; k < 10; ++k)
            for (int c = 0; c < 3; ++c) GamePalette.rgb[(27 + k) * 3 + c] = static_cast<uint8_t>(10 + 5 * k + c);
        GameOptions.PlayerCount = 2;
        GameOptions.CrumblePercent = 0;
        GameOptions.Sound = 0;
        GameOptions.Gravity = 0;
        GameOptions.Speed = 0;
        Wind = 0;
        ReboundRound = 0;
        RandomSeed = 12345;
        // Tanks parked far apart unless a test moves them.
        for (int i = 0; i < 10; ++i) {
            PlayerTable[i].TankX = static_cast<int16_t>(20 + 28 * i);
            PlayerTable[i].TankY = 60;
            PlayerTable[i].Angle = 0;
            PlayerTable[i].DrawnAngle = 0;
        }
        ClearScreen();
    }

    WatchingHost& W() { return watch_; }
    uint8_t* Screen() { return watch_.vram; }

    // Panel grey round the field, sky inside.
    void ClearScreen() {
        for (int16_t y = 0; y < 200; ++y)
            for (int16_t x = 0; x < 320; ++x) PutPixel(x, y, 8);
        for (int16_t y = 23; y <= 165; ++y)
            for (int16_t x = 7; x <= 312; ++x) PutPixel(x, y, SkyColour(y));
    }
    // Earth in the field from row top down to 165, in columns x1..x2.
    void Earth(int x1, int x2, int top, int bottom = 165) {
        for (int y = top; y <= bottom; ++y)
            for (int x = x1; x <= x2; ++x) PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 26);
    }
    void PlaceTank(int i, int x, int y) {
        PlayerTable[i].TankX = static_cast<int16_t>(x);
        PlayerTable[i].TankY = static_cast<int16_t>(y);
        PutImageTransparent(PlayerTable[i].TankX, PlayerTable[i].TankY, PlayerTable[i].TankImage);
        PlayerTable[i].DrawnAngle = PlayerTable[i].Angle;
        DrawTank(static_cast<uint8_t>(i));
    }

    std::set<Pixel> PixelsOf(uint8_t colour, int x1 = 0, int y1 = 0, int x2 = 319, int y2 = 199) {
        std::set<Pixel> out;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) == colour) out.insert({x, y});
        return out;
    }
    std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(Screen(), Screen() + 64000); }
    void Restore(const std::vector<uint8_t>& s) { std::copy(s.begin(), s.end(), Screen()); }
    // Pixels that differ between two snapshots.
    static std::set<Pixel> Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        std::set<Pixel> out;
        for (int i = 0; i < 64000; ++i)
            if (a[static_cast<size_t>(i)] != b[static_cast<size_t>(i)]) out.insert({i % 320, i / 320});
        return out;
    }
    static bool IsSkyAt(const std::vector<uint8_t>& s, int x, int y) {
        return s[static_cast<size_t>(y * 320 + x)] == SkyColour(static_cast<int16_t>(y));
    }

    // How many times RandomInt ran to get from one seed to another.
    static int DrawsBetween(uint32_t from, uint32_t to, int limit = 1000000) {
        for (int n = 0; n <= limit; ++n) {
            if (from == to) return n;
            from = from * 134775813u + 1u;
        }
        return -1;
    }

    WatchingHost watch_;
};
