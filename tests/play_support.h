// Helpers for the tests of whole turns and games: keys as the BIOS delivers
// them, a feeder that types one key per idle point, a battlefield to shoot
// on, and a check of text on the screen against the font's own glyphs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "game/control_panel.h"
#include "core/random.h"
#include "game/startup.h"
#include "support.h"
#include "ui/dialog.h"
#include "ui/text.h"

namespace play {

inline host::BiosKey Key(uint8_t ascii, uint8_t scan, uint8_t flags = 0) {
    host::BiosKey k;
    k.ascii = ascii;
    k.scan = scan;
    k.flags17 = flags;
    return k;
}
inline host::BiosKey Shifted(host::BiosKey k) {
    k.flags17 = host::kShiftFlag;
    return k;
}
inline host::BiosKey Letter(char c) { return Key(static_cast<uint8_t>(c), 0); }

const host::BiosKey kEnter = Key(13, 0x1C);
const host::BiosKey kEsc = Key(27, 0x01);
const host::BiosKey kUp = Key(0, 0x48);
const host::BiosKey kDown = Key(0, 0x50);
const host::BiosKey kLeft = Key(0, 0x4B);
const host::BiosKey kRight = Key(0, 0x4D);
const host::BiosKey kHome = Key(0, 0x47);
const host::BiosKey kEnd = Key(0, 0x4F);
const host::BiosKey kPgUp = Key(0, 0x49);
const host::BiosKey kPgDn = Key(0, 0x51);

// Thrown from an idle point when a run goes on far longer than it should.
struct RunAway : std::runtime_error {
    RunAway() : std::runtime_error("the game kept waiting for input") {}
};

// Types one key per idle point: first `onIdle` looks at the screen (it may
// add keys), then the next queued key goes into the BIOS buffer; with the
// queue empty, `fallback` is typed if set.
struct Feeder {
    std::deque<host::BiosKey> keys;
    std::function<void(int idle)> onIdle;
    bool useFallback = false;
    host::BiosKey fallback = kEnter;
    int idles = 0;
    int maxIdles = 10000;

    void Install(host::HeadlessHost& h) {
        h.idleHook = [this, &h] {
            const int n = idles++;
            if (n >= maxIdles) throw RunAway();
            if (onIdle) onIdle(n);
            if (!keys.empty()) {
                h.PushKey(keys.front());
                keys.pop_front();
            } else if (useFallback) {
                h.PushKey(fallback);
            } else {
                throw RunAway();
            }
        };
    }
};

// True when text stands at (x, y): every ink pixel of its glyphs in the
// colour the mode gives, and, when bg is not -1, every other pixel of the
// glyph cells in bg.
inline ::testing::AssertionResult TextAt(const uint8_t* vram, int x, int y, const std::string& text,
                                         const uint8_t* font, uint8_t mode, uint8_t colour, int bg = -1) {
    const int w = font[0], h = font[1];
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = font + 2 + static_cast<uint8_t>(text[i]) * (w * h + 1);
        const int advance = glyph[0];
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < advance && c < w; ++c) {
                const int px = x + static_cast<int>(i) * advance + c, py = y + r;
                const uint8_t got = vram[(py * 320 + px) & 0xFFFF];
                const bool ink = glyph[1 + r * w + c] != 0;
                const int want = ink ? (mode == 2 ? colour + r : colour) : bg;
                if (want >= 0 && got != want)
                    return ::testing::AssertionFailure() << "\"" << text << "\" at (" << x << ", " << y << "): pixel ("
                                                         << px << ", " << py << ") is " << int(got) << ", not " << want;
            }
    }
    return ::testing::AssertionSuccess();
}

inline bool AllColour(const uint8_t* vram, int x1, int y1, int x2, int y2, uint8_t colour) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (vram[y * 320 + x] != colour) return false;
    return true;
}

// A fixture with the machine as start-up leaves it: palette, tank images,
// the panel, and a battlefield with the tanks of the first n slots.
class PlayTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        BuildTankImages();
        RandomSeed = 0x2468ACE1u;
        GameOptions.Sound = 0;
    }

    void NewField(int players) {
        GameOptions.PlayerCount = static_cast<uint8_t>(players);
        DrawControlPanel();
        DrawSky();
        GenerateTerrain();
        PlaceTanks();
        for (int i = 0; i < players; ++i) {
            PlayerTable[i].Destroyed = 0;
            PlayerTable[i].Damage = 0;
        }
        DestroyedCount = 0;
        UpdateTankColours();
    }

    uint8_t At(int x, int y) { return Vram()[y * 320 + x]; }
    std::vector<uint8_t> Screen() { return std::vector<uint8_t>(Vram(), Vram() + 65536); }

    play::Feeder feeder;
};

}  // namespace play
