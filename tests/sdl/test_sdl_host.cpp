// The SDL host in a real (offscreen) window: events pushed into SDL's queue
// must reach the game as the BIOS and the mouse driver would give them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../temp_dir.h"
#include "host/geometry.h"
#include "window/sdl_host.h"
#include "ui/input.h"
#include "window_fixture.h"

using host::BiosKey;

namespace {

constexpr int kWinW = 1001;  // 2.9 by 3.5 window pixels per screen pixel
constexpr int kWinH = 700;

class SdlHostTest : public WindowTest<kWinW, kWinH> {
protected:
    uint32_t WindowId() { return SDL_GetWindowID(sdl_.Window()); }

    // Key events are left in the queue: the host must find them itself.
    void PushKey(SDL_Keycode sym, SDL_Scancode sc, uint16_t mod, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = WindowId();
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushText(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = WindowId();
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // A letter as a keyboard sends it: the key press, then its character.
    void TypeLetter(char c, uint16_t mod = 0) {
        char lower = static_cast<char>(c | 0x20);
        PushKey(static_cast<SDL_Keycode>(lower), static_cast<SDL_Scancode>(SDL_SCANCODE_A + (lower - 'a')), mod);
        char text[2] = {c, 0};
        PushText(text);
    }
    void PushMouse(uint32_t type, int x, int y, uint8_t button = 0) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = WindowId();
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.windowID = WindowId();
            e.button.button = button;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        // The host looks at the queue at most once a millisecond on its own.
        sdl_.PumpEvents();
    }
};

// 6 bits to 8 with the top bits repeated below, so 63 is full white.
uint8_t Widen(uint8_t c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }

}  // namespace

TEST_F(SdlHostTest, PictureFillsANonIntegerWindowAtFourByThree) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_.Window(), &w, &h);
    ASSERT_EQ(w, kWinW);
    ASSERT_EQ(h, kWinH);
    // Blocks of 10 x 10 screen pixels in 8 colours; each block's middle must
    // come out in its colour wherever the window puts it.
    for (int i = 0; i < 8; ++i) {
        sdl_.colourTable[i * 3 + 0] = static_cast<uint8_t>((i & 1) ? 63 : 0);
        sdl_.colourTable[i * 3 + 1] = static_cast<uint8_t>((i & 2) ? 42 : 0);
        sdl_.colourTable[i * 3 + 2] = static_cast<uint8_t>((i & 4) ? 21 : 0);
    }
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) sdl_.vram[y * 320 + x] = static_cast<uint8_t>((x / 10 + y / 10) % 8);
    sdl_.dirty = true;
    sdl_.Present();
    SDL_Surface* s = SDL_GetWindowSurface(sdl_.Window());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SDL_LockSurface(s), 0);
    auto at = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(v, s->format, &r, &g, &b);
        return std::vector<int>{r, g, b};
    };
    const host::Rect pic = host::PictureRect(kWinW, kWinH);  // 933 x 700 at x 34
    for (int by = 0; by < 20; by += 3)
        for (int bx = 0; bx < 32; bx += 3) {
            int colour = (bx + by) % 8;
            int wx = pic.x + static_cast<int>((bx * 10 + 5) * pic.w / 320.0);
            int wy = pic.y + static_cast<int>((by * 10 + 5) * pic.h / 200.0);
            std::vector<int> want = {(colour & 1) ? 255 : 0, (colour & 2) ? Widen(42) : 0,
                                     (colour & 4) ? Widen(21) : 0};
            EXPECT_EQ(at(wx, wy), want) << "block " << bx << "," << by;
        }
    // Black bars left and right.
    EXPECT_EQ(at(10, 350), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(at(kWinW - 10, 350), (std::vector<int>{0, 0, 0}));
    SDL_UnlockSurface(s);
}

TEST_F(SdlHostTest, KeysReachTheGameAsBiosPairsOnce) {
    TypeLetter('A', KMOD_LSHIFT);
    PushKey(SDLK_a, SDL_SCANCODE_APOSTROPHE, 0);  // a German keyboard's ä key
    PushText("\xC3\xA4");
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, 0);
    PushKey(SDLK_UP, SDL_SCANCODE_UP, KMOD_LALT);
    PushKey(SDLK_UP, SDL_SCANCODE_UP, KMOD_LALT, true);  // held: the key repeats
    PushKey(SDLK_TAB, SDL_SCANCODE_TAB, KMOD_RSHIFT);
    PushKey(SDLK_x, SDL_SCANCODE_X, KMOD_LALT);  // Alt+X: no character,
    PushText("x");                               // even if the system types one
    PushText("\xC3\x9F");                        // from an input method alone
    std::vector<BiosKey> keys = Drain();
    struct Want {
        uint8_t ascii, scan, flags17;
    };
    const Want want[] = {
        {'A', 0x1E, 0x03}, {0x84, 0x28, 0}, {13, 0x1C, 0},   {0, 0x48, 0x08},
        {0, 0x48, 0x08},   {0, 0x0F, 0x01}, {0, 0x2D, 0x08}, {0xE1, 0, 0},
    };
    ASSERT_EQ(keys.size(), std::size(want));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].ascii, want[i].ascii) << i;
        EXPECT_EQ(keys[i].scan, want[i].scan) << i;
        EXPECT_EQ(keys[i].flags17, want[i].flags17) << i;
    }
}

TEST_F(SdlHostTest, SixteenthKeyIsDropped) {
    for (char c = 'a'; c < 'a' + 16; ++c) TypeLetter(c);
    std::vector<BiosKey> keys = Drain();
    ASSERT_EQ(keys.size(), 15u);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].ascii, 'a' + i);
}

TEST_F(SdlHostTest, FlushDropsKeysStillInTheQueue) {
    TypeLetter('q');
    sdl_.FlushKeys();
    EXPECT_FALSE(sdl_.KeyWaiting());
}

TEST_F(SdlHostTest, ClickAtNonIntegerScaleHitsThePixel) {
    MouseSetRange(0, 0, 309, 189);
    // Screen pixel (100, 57) covers window x 34 + 291.6..294.5, y 199.5..203.
    PushMouse(SDL_MOUSEMOTION, 34 + 293, 201);
    PushMouse(SDL_MOUSEBUTTONDOWN, 34 + 293, 201, SDL_BUTTON_LEFT);
    EXPECT_EQ(MouseX(), 100);
    EXPECT_EQ(MouseY(), 57);
    EXPECT_EQ(MouseButtons(), 1);
    PushMouse(SDL_MOUSEBUTTONUP, 34 + 293, 201, SDL_BUTTON_LEFT);
    PushMouse(SDL_MOUSEBUTTONDOWN, kWinW - 1, kWinH - 1, SDL_BUTTON_RIGHT);
    // Each change stands for two retraces of the game's time (three waits
    // cover two ticks): the release, then the right button.
    EXPECT_EQ(MouseButtons(), 1);
    for (int r = 0; r < 3; ++r) sdl_.WaitRetrace();
    EXPECT_EQ(MouseButtons(), 0);
    for (int r = 0; r < 3; ++r) sdl_.WaitRetrace();
    EXPECT_EQ(MouseButtons(), 2);
    EXPECT_EQ(MouseX(), 309);  // the range the game set
    EXPECT_EQ(MouseY(), 189);
}

TEST_F(SdlHostTest, AClickWhoseReleaseCameWithItsPressIsSeenThenReleased) {
    MouseSetRange(0, 0, 319, 199);
    // Press and release of a quick click and then of a double click, all
    // heard before the game looks: each press is seen, then its release.
    PushMouse(SDL_MOUSEBUTTONDOWN, 100, 100, SDL_BUTTON_LEFT);
    PushMouse(SDL_MOUSEBUTTONUP, 100, 100, SDL_BUTTON_LEFT);
    std::string seen;
    for (int look = 0; look < 3; ++look) {
        seen += static_cast<char>('0' + MouseButtons());
        for (int r = 0; r < 3; ++r) sdl_.WaitRetrace();
    }
    for (int i = 0; i < 2; ++i) {
        PushMouse(SDL_MOUSEBUTTONDOWN, 100, 100, SDL_BUTTON_LEFT);
        PushMouse(SDL_MOUSEBUTTONUP, 100, 100, SDL_BUTTON_LEFT);
    }
    for (int look = 0; look < 5; ++look) {
        seen += static_cast<char>('0' + MouseButtons());
        for (int r = 0; r < 3; ++r) sdl_.WaitRetrace();
    }
    EXPECT_EQ(seen, "10010100");
}

TEST_F(SdlHostTest, AltEnterTogglesFullscreenAndTheMouseFollows) {
    MouseSetRange(0, 0, 319, 199);
    for (int round = 0; round < 2; ++round) {
        PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
        sdl_.PumpEvents();
        EXPECT_FALSE(sdl_.KeyWaiting()) << "the game never sees Alt+Enter";
        EXPECT_EQ(sdl_.Fullscreen(), round == 0);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_.Window(), &w, &h);
        if (round == 1) {
            EXPECT_EQ(w, kWinW);
            EXPECT_EQ(h, kWinH);
        }
        // The middle of screen pixel (250, 150) in this window's geometry.
        host::Rect pic = host::PictureRect(w, h);
        int wx = pic.x + static_cast<int>(250.5 * pic.w / 320);
        int wy = pic.y + static_cast<int>(150.5 * pic.h / 200);
        PushMouse(SDL_MOUSEMOTION, wx, wy);
        EXPECT_EQ(MouseX(), 250) << w << "x" << h;
        EXPECT_EQ(MouseY(), 150) << w << "x" << h;
    }
}

TEST_F(SdlHostTest, PrintScreenWritesTheFrameAsPng) {
    const TempDir dir("gorvanta-shot");
    const ScopedChdir inDir(dir.path());
    ASSERT_TRUE(inDir.ok());
    for (int i = 0; i < 768; ++i) sdl_.colourTable[i] = static_cast<uint8_t>((i * 7) % 64);
    for (int i = 0; i < 64000; ++i) sdl_.vram[i] = static_cast<uint8_t>((i * 31 + i / 320) % 256);
    sdl_.vram[64000] = 77;  // not shown, not in the picture
    uint8_t vramBefore[64000];
    std::memcpy(vramBefore, sdl_.vram, sizeof vramBefore);

    PushKey(SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 0);
    EXPECT_FALSE(sdl_.KeyWaiting()) << "the game never sees Print Screen";

    std::vector<std::string> pngs;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) pngs.push_back(n);
        }
        closedir(d);
    }
    ASSERT_EQ(pngs.size(), 1u);
    EXPECT_EQ(pngs[0].rfind("gorvanta-", 0), 0u);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, pngs[0].c_str()));
    EXPECT_EQ(img.width, 320u);
    EXPECT_EQ(img.height, 200u);
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(320 * 200 * 3);
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 320 * 3, nullptr));
    size_t wrong = 0;
    for (int i = 0; i < 64000; ++i)
        for (int k = 0; k < 3; ++k) {
            uint8_t c = sdl_.colourTable[sdl_.vram[i] * 3 + k];
            if (rgb[static_cast<size_t>(i * 3 + k)] != Widen(c)) ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(std::memcmp(vramBefore, sdl_.vram, sizeof vramBefore), 0);
}

TEST_F(SdlHostTest, SamePictureIsNotPresentedTwice) {
    sdl_.WaitRetrace();
    uint64_t shown = sdl_.Presents();
    // A resting pointer: restored and drawn again, nothing differs.
    sdl_.vram[500] = sdl_.vram[500];
    sdl_.dirty = true;
    sdl_.WaitRetrace();
    EXPECT_EQ(sdl_.Presents(), shown);
    sdl_.vram[500] = static_cast<uint8_t>(sdl_.vram[500] + 1);
    sdl_.dirty = true;
    sdl_.WaitRetrace();
    EXPECT_EQ(sdl_.Presents(), shown + 1);
    // A colour change alone is a new picture too.
    sdl_.colourTable[sdl_.vram[500] * 3] ^= 1;
    sdl_.dirty = true;
    sdl_.Wait(1);
    EXPECT_EQ(sdl_.Presents(), shown + 2);
}

TEST_F(SdlHostTest, ChangedRowsOnTheWindowAreThoseOfAWholeRedraw) {
    // A picture, then a pointer-sized change: the window must show what a
    // fresh window shows for the new picture, bars included.
    for (int i = 0; i < 64000; ++i) sdl_.vram[i] = static_cast<uint8_t>((i * 7) ^ (i / 320));
    for (int i = 0; i < 768; ++i) sdl_.colourTable[i] = static_cast<uint8_t>((i * 5) % 64);
    sdl_.dirty = true;
    sdl_.Present();
    for (int y = 90; y < 102; ++y)
        for (int x = 150; x < 162; ++x) sdl_.vram[y * 320 + x] = 15;
    sdl_.vram[199 * 320 + 3] ^= 0xFF;
    sdl_.dirty = true;
    const uint64_t shown = sdl_.Presents();
    sdl_.Present();
    ASSERT_EQ(sdl_.Presents(), shown + 1);
    auto copy = [](SDL_Window* w) {
        SDL_Surface* s = SDL_GetWindowSurface(w);
        std::vector<uint8_t> bytes;
        if (!s || SDL_LockSurface(s) != 0) return bytes;
        for (int y = 0; y < s->h; ++y) {
            const uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
            bytes.insert(bytes.end(), row, row + s->w * 4);
        }
        SDL_UnlockSurface(s);
        return bytes;
    };
    std::vector<uint8_t> partial = copy(sdl_.Window());
    ASSERT_FALSE(partial.empty());
    // Back to text mode and again: a new window, drawn whole.
    std::vector<uint8_t> vram(sdl_.vram, sdl_.vram + 65536);
    sdl_.SetVideoMode(3);
    sdl_.SetVideoMode(0x13);
    std::memcpy(sdl_.vram, vram.data(), vram.size());
    sdl_.dirty = true;
    sdl_.Present();
    EXPECT_TRUE(partial == copy(sdl_.Window()));
}

TEST_F(SdlHostTest, AWaitingDialogSleepsUntilAKeyAndMissesNone) {
    // Nothing changes and the game waits for input: after half a second the
    // retrace waits sleep until an event. A key sent meanwhile must come
    // through at once, with its character.
    const uint64_t before = sdl_.IdleWaits();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = WindowId();
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_UP;
    e.key.keysym.scancode = SDL_SCANCODE_UP;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread sender([e]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        SDL_PushEvent(&e);
    });
    for (int pass = 0; pass < 2000 && !sdl_.KeyWaiting(); ++pass) {
        sdl_.WaitRetrace();
        sdl_.IdlePoint();
    }
    sender.join();
    ASSERT_TRUE(sdl_.KeyWaiting());
    const BiosKey k = sdl_.ReadKey();
    EXPECT_EQ(k.scan, 0x48);
    EXPECT_GT(sdl_.IdleWaits(), before);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1400));
}

TEST_F(SdlHostTest, RetraceWaitsKeepTimeWhenTheGameIsNotWaitingForInput) {
    // A flight off the screen or a fade that changes nothing presents
    // nothing either, but its retraces must come at 70 Hz.
    sdl_.Present();
    const uint64_t before = sdl_.IdleWaits();
    for (int i = 0; i < 60; ++i) sdl_.WaitRetrace();  // more than half a second
    EXPECT_EQ(sdl_.IdleWaits(), before);
}

TEST_F(SdlHostTest, TextModeClosesTheWindow) {
    sdl_.SetVideoMode(3);
    EXPECT_EQ(sdl_.Window(), nullptr);
    sdl_.WaitRetrace();  // and the clock still runs without one
    sdl_.SetVideoMode(0x13);
    EXPECT_NE(sdl_.Window(), nullptr);
}

TEST(SdlSpeaker, NoDeviceMeansSilenceNotFailure) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    host::SdlHost sdl;
    ASSERT_TRUE(sdl.Open(TestOptions()));
    EXPECT_FALSE(sdl.AudioOpen());
    host::Install(&sdl);
    sdl.Speaker(440);
    sdl.Wait(2);
    sdl.Speaker(0);
    host::Install(nullptr);
}

TEST(SdlSpeaker, TheDeviceRestsAfterASecondOfSilenceAndComesBackForATone) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host::SdlHost sdl;
    ASSERT_TRUE(sdl.Open(TestOptions()));
    ASSERT_TRUE(sdl.AudioOpen());
    host::Install(&sdl);
    sdl.Speaker(440);
    sdl.Wait(100);
    EXPECT_TRUE(sdl.AudioDeviceRunning());
    sdl.Speaker(0);
    sdl.Wait(200);
    EXPECT_TRUE(sdl.AudioDeviceRunning()) << "not before a second has passed";
    // A second after the silence, at the latest a few seconds on a busy machine.
    for (int i = 0; i < 60 && sdl.AudioDeviceRunning(); ++i) sdl.Wait(100);
    EXPECT_FALSE(sdl.AudioDeviceRunning());
    EXPECT_TRUE(sdl.AudioOpen()) << "still there to play on";
    sdl.Speaker(0);
    EXPECT_FALSE(sdl.AudioDeviceRunning()) << "a silence needs no device";
    sdl.Speaker(440);
    EXPECT_TRUE(sdl.AudioDeviceRunning());
    sdl.Speaker(0);
    host::Install(nullptr);
}

namespace {

// What SDL's disk driver has written so far.
std::vector<int16_t> ReadSamples(const std::string& path) {
    std::vector<int16_t> samples;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int16_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, sizeof buf[0], 4096, f)) > 0) samples.insert(samples.end(), buf, buf + n);
        std::fclose(f);
    }
    return samples;
}

// Where the wave swings from low to high. The step from a low half into
// the silence after a tone is no swing, though it crosses zero too.
std::vector<size_t> RisingEdges(const std::vector<int16_t>& s) {
    std::vector<size_t> rising;
    for (size_t i = 1; i < s.size(); ++i) {
        const bool silenceBegins = s[i] == 0 && (i + 1 == s.size() || s[i + 1] == 0);
        if (s[i - 1] < 0 && s[i] >= 0 && !silenceBegins) rising.push_back(i);
    }
    return rising;
}

// Samples after the last one that sounds.
size_t TrailingSilence(const std::vector<int16_t>& s) {
    size_t n = 0;
    while (n < s.size() && s[s.size() - 1 - n] == 0) ++n;
    return n;
}

// The audio thread writes at its own pace, however slow a busy machine
// makes it: wait for what is asked, not for a fixed time. The limit only
// keeps a broken device from hanging the suite.
template <typename Done>
bool AwaitSamples(const std::string& path, Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limit) {
        if (done(ReadSamples(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(SdlSpeaker, ToneReachesTheDeviceAsASquareWave) {
    // SDL's disk driver writes what the device would play into a file.
    const TempDir dir("gorvanta-audio");
    ASSERT_NE(dir.path(), "");
    const std::string path = dir.path() + "/speaker.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    bool toneWritten = false, silenceWritten = false;
    {
        host::SdlHost sdl;
        host::SdlOptions o;
        o.catchSigint = false;
        ASSERT_TRUE(sdl.Open(o));
        ASSERT_TRUE(sdl.AudioOpen());
        host::Install(&sdl);
        sdl.Speaker(1000);
        toneWritten = AwaitSamples(path, [](const std::vector<int16_t>& s) { return RisingEdges(s).size() > 100; });
        sdl.Speaker(0);
        // A tenth of a second of silence after the tone.
        silenceWritten = AwaitSamples(
            path, [](const std::vector<int16_t>& s) { return !RisingEdges(s).empty() && TrailingSilence(s) >= 4800; });
        host::Install(nullptr);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<int16_t> samples = ReadSamples(path);
    ASSERT_TRUE(toneWritten && silenceWritten) << samples.size() << " samples";
    // 48000 samples a second: 24 high, 24 low for 1000 Hz, every period.
    const std::vector<size_t> rising = RisingEdges(samples);
    ASSERT_GT(rising.size(), 100u);
    for (size_t i = 1; i < rising.size(); ++i) EXPECT_EQ(rising[i] - rising[i - 1], 48u) << "period " << i;
    const int16_t peak = *std::max_element(samples.begin(), samples.end());
    EXPECT_GT(peak, 1000);
    EXPECT_LT(peak, 8000) << "a sensible volume";
    // Silence follows and stays.
    // (The sample that holds the last edge may be partly low.)
    for (size_t i = rising.back() + 49; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
}

namespace {
void FarewellHandler() {
    std::fputs("farewell\n", stderr);
    host::Current().Exit(0);
}
}  // namespace

using SdlHostDeathTest = SdlHostTest;

TEST_F(SdlHostDeathTest, ClosingTheWindowIsCtrlBreak) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    host::SetBreakHandler(FarewellHandler);
    EXPECT_EXIT(
        {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            sdl_.WaitRetrace();
            std::exit(5);
        },
        testing::ExitedWithCode(0), "farewell");
    EXPECT_EXIT(
        {
            PushKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL);
            sdl_.KeyWaiting();
            std::exit(5);
        },
        testing::ExitedWithCode(0), "farewell");
    host::SetBreakHandler(nullptr);
}
