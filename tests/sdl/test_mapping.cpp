// The pure parts of the SDL host: picture placement, mouse mapping, keys.
#include <gtest/gtest.h>

#include "host/geometry.h"
#include "window/keys.h"

using namespace host;

// The largest 4:3 rectangle that fits, centred. 1920 x 1080: the height limits, 1080 * 4 / 3 =
// 1440 wide, x = (1920 - 1440) / 2 = 240. 1001 x 700: 933.3 rounds down to 933, x = (1001 - 933) /
// 2 = 34.
TEST(Geometry, PictureIsCentredAtFourByThree) {
    struct Case {
        int w, h;
        Rect want;
    };
    const Case cases[] = {
        {1280, 960, {0, 0, 1280, 960}},    {1920, 1080, {240, 0, 1440, 1080}},  // bars at the sides
        {1000, 1000, {0, 125, 1000, 750}},                                      // bars above and below
        {1001, 700, {34, 0, 933, 700}},                                         // a scale that is no whole number
        {320, 240, {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        Rect r = PictureRect(c.w, c.h);
        EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h;
    }
}

// Each factor is the smallest whole number that makes 320 or 200 cover the picture: 960 / 200 =
// 4.8 gives 5, 1440 / 320 = 4.5 gives 5, 240 / 200 = 1.2 gives 2.
TEST(Geometry, PrescaleCoversThePictureByWholeFactors) {
    struct Case {
        int w, h, kx, ky;
    };
    for (Case c : {Case{1280, 960, 4, 5}, Case{1440, 1080, 5, 6}, Case{320, 240, 1, 2}, Case{640, 400, 2, 2}}) {
        Prescale p = PrescaleFor(Rect{0, 0, c.w, c.h});
        EXPECT_EQ(p.kx, c.kx) << c.w;
        EXPECT_EQ(p.ky, c.ky) << c.h;
    }
}

// The window position is taken from the picture's corner, scaled to 320 x 200 and rounded down: at
// 1001 x 700, 291 * 320 / 933 = 99.8 gives 99 and 292 gives 100.15, so 100. Positions in the bars
// clamp to the nearest edge; y 500 * 200 / 1080 = 92.6 gives 92.
TEST(Geometry, WindowPositionsMapToThePixelUnderThem) {
    MouseDriver range;
    range.minX = 0;
    range.maxX = 319;
    range.minY = 0;
    range.maxY = 199;
    struct Case {
        int ww, wh, wx, wy;
        int16_t x, y;
    };
    const Case cases[] = {
        // 1280 x 960: a pixel is 4 wide and 4.8 tall.
        {1280, 960, 0, 0, 0, 0},
        {1280, 960, 3, 4, 0, 0},
        {1280, 960, 4, 5, 1, 1},
        {1280, 960, 1279, 959, 319, 199},
        {1280, 960, 640, 480, 160, 100},
        // Full screen 1920 x 1080: the picture is 1440 x 1080 from x = 240.
        {1920, 1080, 240, 0, 0, 0},
        {1920, 1080, 244, 6, 1, 1},
        {1920, 1080, 1679, 1079, 319, 199},
        {1920, 1080, 100, 500, 0, 92},  // in the bar: the nearest edge
        {1920, 1080, 1800, 500, 319, 92},
        // 1001 x 700 (picture 933 x 700 at x = 34): 2.916 by 3.5 per pixel.
        {1001, 700, 34 + 291, 350, 99, 100},
        {1001, 700, 34 + 292, 352, 100, 100},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows a call that wrote nothing.
        int16_t x = -1, y = -1;
        WindowToScreen(c.wx, c.wy, c.ww, c.wh, range, x, y);
        EXPECT_EQ(x, c.x) << c.ww << "x" << c.wh << " at " << c.wx << "," << c.wy;
        EXPECT_EQ(y, c.y) << c.ww << "x" << c.wh << " at " << c.wx << "," << c.wy;
    }
}

// The game's range overrides the picture: the bottom-right corner would be 319, 199 but clamps to
// 309, 189, and a position left of and above the window clamps to 0, 0.
TEST(Geometry, MouseStaysInTheRangeTheGameSet) {
    MouseDriver range;
    range.minX = 0;
    range.maxX = 309;
    range.minY = 0;
    range.maxY = 189;
    int16_t x = 0, y = 0;
    WindowToScreen(1279, 959, 1280, 960, range, x, y);
    EXPECT_EQ(x, 309);
    EXPECT_EQ(y, 189);
    WindowToScreen(-50, -50, 1280, 960, range, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// The first window is 1280 x 960 when the desktop has room for it; otherwise it is the 4:3 size
// the desktop's height allows, 720 * 4 / 3 = 960 and 700 * 4 / 3 = 933 rounded down.
TEST(Geometry, FirstWindowFitsTheDesktop) {
    struct Case {
        int dw, dh, w, h;
    };
    for (Case c : {Case{2560, 1400, 1280, 960}, Case{1366, 720, 960, 720}, Case{1024, 700, 933, 700}}) {
        int w = 0, h = 0;
        InitialWindowSize(c.dw, c.dh, w, h);
        EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh;
        EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh;
    }
}

// Characters the code page lacks are dropped, not replaced, and a byte that starts no valid UTF-8
// sequence is skipped.
TEST(Keys, TextBecomesCodePage437) {
    struct Case {
        const char* utf8;
        std::vector<uint8_t> cp437;
    };
    const Case cases[] = {
        {"a", {'a'}},
        {"\xC3\xA4", {0x84}},                              // ä
        {"\xC3\xB6\xC3\xBC\xC3\x84", {0x94, 0x81, 0x8E}},  // öüÄ
        {"\xC3\x96\xC3\x9C\xC3\x9F", {0x99, 0x9A, 0xE1}},  // ÖÜß
        {"\xC2\xA3\xE2\x96\x88", {0x9C, 0xDB}},            // £ █
        {"\xE2\x82\xAC", {}},                              // € is not in the code page
        {"x\xF0\x9F\x98\x80y", {'x', 'y'}},                // nor are emoji
        {"\x80z", {'z'}},                                  // a stray byte is skipped
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

// Printable keys without Alt or Ctrl go the Text way (their character comes with SDL's text event)
// with only the scan and flags set here; Alt or Ctrl make them keys of their own, Ctrl-C with
// ascii 3. Keypad 8 is the Up key's 0x48 with Num Lock off and text with it on. In these cases
// left Shift sets flags17 0x03, right Shift 0x01, left Alt 0x08, left Ctrl 0x04.
TEST(Keys, KeysWithoutCharactersGiveBiosPairs) {
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode sc;
        uint16_t mod;
        KeyRoute route;
        uint8_t ascii, scan, flags17;
    };
    const Case cases[] = {
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 0, KeyRoute::Key, 13, 0x1C, 0},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, KeyRoute::Key, 27, 0x01, 0},
        {SDLK_TAB, SDL_SCANCODE_TAB, 0, KeyRoute::Key, 9, 0x0F, 0},
        {SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT, KeyRoute::Key, 0, 0x0F, 0x03},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, KeyRoute::Key, 8, 0x0E, 0},
        {SDLK_UP, SDL_SCANCODE_UP, KMOD_RSHIFT, KeyRoute::Key, 0, 0x48, 0x01},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LALT, KeyRoute::Key, 0, 0x4B, 0x08},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, KeyRoute::Key, 0, 0x51, 0},
        {SDLK_F1, SDL_SCANCODE_F1, 0, KeyRoute::Key, 0, 0x3B, 0},
        {SDLK_F10, SDL_SCANCODE_F10, 0, KeyRoute::Key, 0, 0x44, 0},
        {SDLK_KP_8, SDL_SCANCODE_KP_8, 0, KeyRoute::Key, 0, 0x48, 0},  // Num Lock off
        {SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, KeyRoute::Text, 0, 0x48, 0},
        {SDLK_a, SDL_SCANCODE_A, 0, KeyRoute::Text, 0, 0x1E, 0},
        {SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, KeyRoute::Text, 0, 0x1E, 0x03},
        {SDLK_a, SDL_SCANCODE_A, KMOD_LALT, KeyRoute::Key, 0, 0x1E, 0x08},
        {SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, KeyRoute::Key, 3, 0x2E, 0x04},
    };
    for (const Case& c : cases) {
        SDL_Keysym k{};
        k.sym = c.sym;
        k.scancode = c.sc;
        k.mod = c.mod;
        BiosKey key;
        KeyRoute route = KeyFromKeydown(k, key);
        // Names the key in every failure of the checks below.
        SCOPED_TRACE(SDL_GetKeyName(c.sym));
        EXPECT_EQ(route, c.route);
        EXPECT_EQ(key.ascii, c.ascii);
        EXPECT_EQ(key.scan, c.scan);
        EXPECT_EQ(key.flags17, c.flags17);
    }
}
