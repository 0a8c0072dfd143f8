// The window's own keys, pause, fast running, overlay, volume, screenshots,
// window settings and game controllers, through events in SDL's queue (the
// offscreen driver; a thread pushes the events that end a pause, as a
// player would press them while the game waits).
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/geometry.h"
#include "window/overlay.h"
#include "window/sdl_host.h"
#include "window/window_state.h"
#include "ui/input.h"
#include "ui/text.h"
#include "window_fixture.h"
#include "../temp_dir.h"

using host::BiosKey;
using Clock = std::chrono::steady_clock;

namespace {

// The window's size for the fixture; the pad test puts the pointer at its middle, kWinW / 2 by
// kWinH / 2.
constexpr int kWinW = 960;
constexpr int kWinH = 720;

// Zero-initialised, so every field not set here (time stamp, window ID) is 0; the state field
// follows the type, pressed for SDL_KEYDOWN and released for anything else.
SDL_Event KeyEvent(uint32_t type, SDL_Keycode sym, SDL_Scancode sc, uint16_t mod, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return e;
}

// SDL_PushEvent returns 1 only when the event went into the queue, so a refused or filtered push
// fails the running test at once. The player threads also push through here, since SDL's queue
// takes events from any thread.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
void PushDown(SDL_Keycode sym, SDL_Scancode sc, uint16_t mod = 0) { Push(KeyEvent(SDL_KEYDOWN, sym, sc, mod)); }
void PushUp(SDL_Keycode sym, SDL_Scancode sc) { Push(KeyEvent(SDL_KEYUP, sym, sc, 0)); }
// The event is zeroed and the copy stops one byte short of the buffer, so the text always ends in
// a NUL even when utf8 is too long for it.
void PushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    Push(e);
}
// Carries no window ID; only the kind of window event is set.
void PushWindowEvent(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    Push(e);
}

// Hundredths of a second between two readings of the time of day.
int Hundredths(const host::TimeOfDay& a, const host::TimeOfDay& b) {
    // Turns a reading into hundredths since midnight, e.g. 1:02:03.04 gives ((1 * 60 + 2) * 60 +
    // 3) * 100 + 4 = 372304.
    auto h = [](const host::TimeOfDay& t) {
        return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
    };
    // A day is 8,640,000 hundredths; adding it before the modulo keeps a span across midnight
    // positive: 23:59:59.99 (8639999) to 0:00:00.01 (1) gives (1 - 8639999 + 8640000) % 8640000 =
    // 2.
    return (h(b) - h(a) + 24 * 360000) % (24 * 360000);
}

// The files in dir that end in suffix.
std::vector<std::string> FilesEnding(const std::string& dir, const std::string& suffix) {
    // Comes back empty when the directory cannot be opened; the names are in readdir's order, so
    // callers sort them before comparing.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The name must be longer than the suffix, so a file called just ".png" is left out;
            // "." and ".." never match.
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// Adds to the fixture's window a count of pixels in the overlay's colours, read straight from the
// window surface.
class WindowControlsTest : public WindowTest<kWinW, kWinH> {
protected:
    // Pixels of the window in the box colours of the overlay.
    int OverlayPixels() {
        SDL_Surface* s = SDL_GetWindowSurface(sdl_.Window());
        EXPECT_NE(s, nullptr);
        if (!s) return 0;
        // Locked for the read so the pixel pointer stays valid while the loop walks it.
        SDL_LockSurface(s);
        int n = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                uint32_t v = 0;
                // Each pixel is taken as 4 bytes at y * pitch + x * 4; memcpy avoids an unaligned
                // read.
                std::memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
                uint8_t r = 0, g = 0, b = 0;
                SDL_GetRGB(v, s->format, &r, &g, &b);
                // Rebuilt as opaque 0xFFRRGGBB whatever the surface's format is, the same layout
                // as the host's overlay colour constants it is compared with.
                const uint32_t rgb =
                    0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
                // Only the back and heading colours count; the box edge is left out.
                if (rgb == host::kOverlayBack || rgb == host::kOverlayHeading) ++n;
            }
        SDL_UnlockSurface(s);
        return n;
    }
};

}  // namespace

TEST_F(WindowControlsTest, WindowKeysNeverReachTheGameOtherKeysDo) {
    // F9, F10 and F11 are the window's volume down, volume up and fast keys, as the tests below
    // show; none of them may come out of Drain.
    const SDL_Keycode windowKeys[] = {SDLK_F9, SDLK_F10, SDLK_F11};
    for (SDL_Keycode k : windowKeys) {
        PushDown(k, SDL_GetScancodeFromKey(k));
        PushUp(k, SDL_GetScancodeFromKey(k));
    }
    // The function keys the window leaves alone still reach the game.
    PushDown(SDLK_F2, SDL_SCANCODE_F2);
    PushDown(SDLK_F8, SDL_SCANCODE_F8);
    // Exactly two keys come out, the two pushed without a release.
    std::vector<BiosKey> keys = Drain();
    ASSERT_EQ(keys.size(), 2u);
    // BIOS scan codes: 0x3C is F2 and 0x42 is F8, in the order pushed.
    EXPECT_EQ(keys[0].scan, 0x3C);
    EXPECT_EQ(keys[1].scan, 0x42);
}

TEST_F(WindowControlsTest, FastKeyRunsTheClockEightTimesWhileHeld) {
    // The clock runs at the normal rate until the fast key is down.
    EXPECT_DOUBLE_EQ(sdl_.ClockRate(), 1.0);
    PushDown(SDLK_F11, SDL_SCANCODE_F11);
    sdl_.PumpEvents();
    EXPECT_DOUBLE_EQ(sdl_.ClockRate(), 8.0);
    // 40 retraces (570 ms of the game's time) pass in far less real time,
    // and the time of day moves with the game's clock.
    const host::TimeOfDay before = sdl_.Now();
    const auto start = Clock::now();
    // 40 retraces make 570 ms of game time, about 14.25 ms each.
    for (int i = 0; i < 40; ++i) sdl_.WaitRetrace();
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const int game = Hundredths(before, sdl_.Now());
    // Hundredths times 10 gives milliseconds; 540 leaves 30 ms of slack below the 570 the retraces
    // should make.
    EXPECT_GE(game * 10, 540) << "the game's clock runs on";
    // Asks for only three times real time, not the full eight, so a slow machine still passes
    // while a clock stuck at the normal rate does not.
    EXPECT_GT(game * 10, 3 * real) << "real " << real << " ms, game " << game * 10 << " ms";
    PushUp(SDLK_F11, SDL_SCANCODE_F11);
    sdl_.PumpEvents();
    // Letting go of the key brings the rate back to 1.
    EXPECT_DOUBLE_EQ(sdl_.ClockRate(), 1.0);
}

TEST_F(WindowControlsTest, PauseHoldsTheGameAndItsClockUntilTheNextPause) {
    // Pushed before the wait, so the host finds the pause on its first look at the queue.
    PushDown(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
    // Keys typed while paused are nobody's.
    PushDown(SDLK_RETURN, SDL_SCANCODE_RETURN);
    const auto start = Clock::now();
    // The second Pause comes from another thread after 500 ms, as a player's would while the host
    // sits in its wait.
    std::thread player([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PushDown(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
    });
    const host::TimeOfDay before = sdl_.Now();
    // Cannot return before the second Pause has arrived, which is what makes real at least 500.
    sdl_.Wait(5);
    const host::TimeOfDay after = sdl_.Now();
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    player.join();
    EXPECT_GE(real, 500);
    // At least 300 ms of the wait must leave the time of day standing: with real = 520 ms the
    // clock may show under 220 ms.
    EXPECT_LT(Hundredths(before, after) * 10, real - 300) << "the clock stood while paused";
    // The second Pause lets the game go, and the Return typed in between came out nowhere.
    EXPECT_FALSE(sdl_.Held());
    EXPECT_TRUE(Drain().empty());
}

TEST_F(WindowControlsTest, CtrlPauseIsStillCtrlBreakNotAPause) {
    // The threadsafe style runs the child as a fresh run of the test program rather than a bare
    // fork of this one, which already has SDL's threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler writes "break" and exits with 0, which is exactly what EXPECT_EXIT looks for; a
    // Pause taken as a plain pause would fall through to exit code 5.
    host::SetBreakHandler([] {
        std::fputs("break\n", stderr);
        host::Current().Exit(0);
    });
    EXPECT_EXIT(
        {
            PushDown(SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_RCTRL);
            sdl_.PumpEvents();
            std::exit(5);
        },
        testing::ExitedWithCode(0), "break");
    // Cleared in the parent so no later test carries this handler.
    host::SetBreakHandler(nullptr);
}

TEST_F(WindowControlsTest, LosingTheFocusPausesUntilItComesBack) {
    // Queued before the wait, so the retrace wait below starts already paused.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    const auto start = Clock::now();
    std::thread desktop([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    });
    // Returns only after focus comes back, no sooner than 400 ms.
    sdl_.WaitRetrace();
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    desktop.join();
    EXPECT_GE(real, 400);
    EXPECT_FALSE(sdl_.Held());
}

TEST_F(WindowControlsTest, HelpOpensOnF1AndAnyKeyOrClickClosesIt) {
    // Runs twice, with closer 0 closing by a key and closer 1 by a left click.
    for (int closer = 0; closer < 2; ++closer) {
        PushDown(SDLK_F1, SDL_SCANCODE_F1);
        const auto start = Clock::now();
        std::thread player([closer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (closer == 0) {
                // A typed Q comes as a key event and then a text event, as SDL sends them; both
                // must be swallowed with the help.
                PushDown(SDLK_q, SDL_SCANCODE_Q);
                PushText("q");
            } else {
                SDL_Event e{};
                e.type = SDL_MOUSEBUTTONDOWN;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = SDL_PRESSED;
                e.button.x = 100;
                e.button.y = 100;
                Push(e);
            }
        });
        // F1 opens the help, and the retrace wait holds until the player's key or click closes it.
        sdl_.WaitRetrace();
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        player.join();
        EXPECT_GE(real, 300) << "the game waits while the help is open";
        EXPECT_FALSE(sdl_.HelpShown());
        // The closing key or click is not the game's.
        EXPECT_TRUE(Drain().empty()) << closer;
        // Nor is the click seen as a held button.
        EXPECT_EQ(MouseButtons(), 0) << closer;
    }
}

TEST_F(WindowControlsTest, VolumeStepsShowOverThePictureNeverInTheFrame) {
    // 64000 bytes fill the 320 x 200 frame with colour 3; the palette holds 256 entries of three
    // values 0..63.
    std::memset(sdl_.vram, 3, 64000);
    for (int i = 0; i < 768; ++i) sdl_.colourTable[i] = static_cast<uint8_t>(i % 64);
    // Marked dirty so Present draws the frame again.
    sdl_.dirty = true;
    sdl_.Present();
    // Before any window key the picture holds no overlay colour.
    EXPECT_EQ(OverlayPixels(), 0);
    uint8_t vram[host::kVramSize];
    // The whole video memory is kept, kVramSize bytes, to show later that the overlay never writes
    // into it.
    std::memcpy(vram, sdl_.vram, sizeof vram);

    ASSERT_EQ(sdl_.Volume(), host::kVolumeSteps);
    // Three steps down from kVolumeSteps; the line "Volume 7/10" below implies ten steps in all.
    for (int i = 0; i < 3; ++i) PushDown(SDLK_F9, SDL_SCANCODE_F9);
    sdl_.PumpEvents();
    EXPECT_EQ(sdl_.Volume(), host::kVolumeSteps - 3);
    EXPECT_EQ(sdl_.OverlayLines(), std::vector<std::string>{"Volume 7/10"});
    sdl_.Present();
    // More than 1000 pixels in the box colours means the message box was drawn over the picture.
    EXPECT_GT(OverlayPixels(), 1000) << "the volume shows over the picture";
    EXPECT_EQ(std::memcmp(vram, sdl_.vram, sizeof vram), 0) << "never in the game's frame";

    // Twelve more steps down from 7 stop at 0, never below, and the message changes to "Sound
    // off".
    for (int i = 0; i < 12; ++i) PushDown(SDLK_F9, SDL_SCANCODE_F9);
    sdl_.PumpEvents();
    EXPECT_EQ(sdl_.Volume(), 0);
    EXPECT_EQ(sdl_.OverlayLines(), std::vector<std::string>{"Sound off"});
    // Twelve steps up from 0 stop at kVolumeSteps.
    for (int i = 0; i < 12; ++i) PushDown(SDLK_F10, SDL_SCANCODE_F10);
    sdl_.PumpEvents();
    EXPECT_EQ(sdl_.Volume(), host::kVolumeSteps);
}

TEST(WindowControlsState, VolumeGainFallsStepByStepToSilence) {
    host::WindowControls c;
    // Starts above any gain so the first step passes; each step down must then give a strictly
    // lower gain, ending at exactly 0.
    double last = 2.0;
    for (int v = host::kVolumeSteps; v >= 0; --v) {
        c.SetVolume(v);
        EXPECT_LT(c.Gain(), last) << v;
        last = c.Gain();
    }
    EXPECT_DOUBLE_EQ(last, 0.0);
    c.SetVolume(host::kVolumeSteps);
    // Full volume is a gain of exactly 1.
    EXPECT_DOUBLE_EQ(c.Gain(), 1.0);
}

TEST(WindowControlsState, MessagesRunOutAfterTwoSeconds) {
    host::WindowControls c;
    const auto t = Clock::now();
    c.ShowMessage("gorvanta-x.png", t);
    // Shown at 1.9 s and gone at 2.001 s, so the message lasts between those two.
    EXPECT_EQ(c.Overlay(t + std::chrono::milliseconds(1900)).size(), 1u);
    EXPECT_TRUE(c.Overlay(t + std::chrono::milliseconds(2001)).empty());
    // The next change is due at t + kMessageTime, the moment the message runs out.
    EXPECT_EQ(c.OverlayChangesAt(t), t + host::kMessageTime);
    // A message that has run out wakes nobody any more.
    EXPECT_EQ(c.OverlayChangesAt(t + host::kMessageTime), Clock::time_point::max());
}

TEST(WindowControlsState, PlaybackKeysSteerAndNothingReachesTheGame) {
    host::WindowControls c;
    // Set before any key, so every key below is handled as during a playback.
    c.playback = true;
    const auto t = Clock::now();
    // An ordinary key gives no action and goes nowhere.
    EXPECT_EQ(c.KeyDown(host::WindowKey::Other, false, t), host::WindowAction::None);
    EXPECT_EQ(c.KeyDown(host::WindowKey::Fast, false, t), host::WindowAction::None);
    // Fast runs at 16 times during a playback, against 8 in the game.
    EXPECT_DOUBLE_EQ(c.Rate(), 16.0);
    c.KeyUp(host::WindowKey::Fast);
    EXPECT_DOUBLE_EQ(c.Rate(), 1.0);
    // PlaybackPause toggles: the first press holds with a rate of 0, the second lets go.
    c.KeyDown(host::WindowKey::PlaybackPause, false, t);
    EXPECT_TRUE(c.Held());
    EXPECT_DOUBLE_EQ(c.Rate(), 0.0);
    c.KeyDown(host::WindowKey::PlaybackPause, false, t);
    EXPECT_FALSE(c.Held());
    // Stop is the only key here that asks for an action.
    EXPECT_EQ(c.KeyDown(host::WindowKey::PlaybackStop, false, t), host::WindowAction::StopPlayback);
}

TEST_F(WindowControlsTest, ScreenshotsGoToStandardErrorAndOverThePicture) {
    // Screenshots are written into the current directory (the check below lists "."), so the test
    // moves into a fresh directory for them.
    const TempDir dir("gorvanta-shot");
    ASSERT_NE(dir.path(), "");
    const ScopedChdir inDir(dir.path());
    ASSERT_TRUE(inDir.ok());
    // Palette entries are (i * 5) % 64, so each colour has its own values in range 0..63.
    for (int i = 0; i < 768; ++i) sdl_.colourTable[i] = static_cast<uint8_t>((i * 5) % 64);
    // Byte i is i / 320, so row r of the 320 x 200 frame is all colour r; row 100 is colour 100.
    for (int i = 0; i < 64000; ++i) sdl_.vram[i] = static_cast<uint8_t>(i / 320);

    // Standard output to a file for the while.
    std::fflush(stdout);
    // Standard output goes to a file named "stdout" for the while, so anything written there can
    // be seen afterwards; savedOut keeps the old descriptor to put back.
    const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    const int savedOut = dup(1);
    dup2(out, 1);
    close(out);
    testing::internal::CaptureStderr();
    PushDown(SDLK_F12, SDL_SCANCODE_F12);
    sdl_.PumpEvents();
    // Taken between the two shots, so the overlay shows only the first name.
    std::vector<std::string> lines = sdl_.OverlayLines();
    // Shift+F12 takes the second shot, of the picture as seen.
    PushDown(SDLK_F12, SDL_SCANCODE_F12, KMOD_LSHIFT);
    sdl_.PumpEvents();
    const std::string err = testing::internal::GetCapturedStderr();
    // Flushed before fd 1 is restored, so anything still buffered lands in the file and its size
    // check below sees it.
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);

    // Each name once on standard error, in the order taken.
    std::vector<std::string> pngs;
    // Each line must begin with "gorvanta: screenshot ", 21 characters, and the rest is the file
    // name; a last line without a newline ends the loop through npos.
    for (size_t at = 0; at < err.size();) {
        const size_t nl = err.find('\n', at);
        const std::string line = err.substr(at, nl - at);
        ASSERT_EQ(line.rfind("gorvanta: screenshot ", 0), 0u) << err;
        pngs.push_back(line.substr(21));
        at = nl == std::string::npos ? err.size() : nl + 1;
    }
    ASSERT_EQ(pngs.size(), 2u) << err;
    // readdir's order is arbitrary, so the files on disk and the names on standard error are both
    // sorted before comparing.
    std::vector<std::string> files = FilesEnding(".", ".png");
    std::sort(files.begin(), files.end());
    std::vector<std::string> named = pngs;
    std::sort(named.begin(), named.end());
    EXPECT_EQ(files, named);
    // The overlay shows exactly the first file's name.
    EXPECT_EQ(lines, std::vector<std::string>{pngs[0]}) << "the name shows over the picture";
    struct stat st {};
    ASSERT_EQ(stat("stdout", &st), 0);
    // Nothing at all was written to standard output.
    EXPECT_EQ(st.st_size, 0) << "standard output is the game's alone";

    // The plain key: the 320 x 200 frame; with Shift: 1280 x 960 as seen.
    const unsigned sizes[2][2] = {{320, 200}, {1280, 960}};
    for (int i = 0; i < 2; ++i) {
        // The simplified libpng read needs version set before begin_read.
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, pngs[static_cast<size_t>(i)].c_str()));
        EXPECT_EQ(img.width, sizes[i][0]);
        EXPECT_EQ(img.height, sizes[i][1]);
        // Asked for as 3 bytes per pixel; a row stride of 0 means rows packed one after another.
        img.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(static_cast<size_t>(img.width) * img.height * 3);
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
        // Row 100 of the screen is colour 100 throughout; in the seen
        // picture it lies at rows 480..484, with no bars at the sides.
        const size_t row = i == 0 ? 100 : 482;
        // The palette triplet of colour 100.
        const uint8_t* c = sdl_.colourTable + 100 * 3;
        // Checked at the left edge, the middle and the right edge, which would catch bars at the
        // sides.
        for (size_t x : {size_t{0}, size_t{img.width / 2}, size_t{img.width - 1}}) {
            const uint8_t* p = &rgb[(row * img.width + x) * 3];
            // A 6-bit value widens to 8 bits as (c << 2) | (c >> 4): colour 100's red entry is
            // 1500 % 64 = 28, giving 112 | 1 = 113; its blue is 1510 % 64 = 38, giving 152 | 2 =
            // 154.
            EXPECT_EQ(p[0], (c[0] << 2) | (c[0] >> 4)) << i << " at " << x;
            EXPECT_EQ(p[2], (c[2] << 2) | (c[2] >> 4)) << i << " at " << x;
        }
    }
}

TEST_F(WindowControlsTest, TextAfterAnEditingKeyIsKept) {
    // Backspace, then a character from an input method alone: both count.
    PushDown(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    // A text event with no key before it still becomes a key; it is the second key out, after
    // Backspace's 8.
    PushText("\xC3\x9F");
    // Alt+X swallows the x that belongs to it, and only that.
    PushDown(SDLK_x, SDL_SCANCODE_X, KMOD_LALT);
    PushText("x");
    // Alt+Y comes with no text; after a mouse motion, the following text event is kept as a key of
    // its own after Y's scan 0x15.
    PushDown(SDLK_y, SDL_SCANCODE_Y, KMOD_LALT);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    Push(motion);
    PushText("\xC3\xA4");
    std::vector<BiosKey> keys = Drain();
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].ascii, 8);
    EXPECT_EQ(keys[1].ascii, 0xE1);
    EXPECT_EQ(keys[2].scan, 0x2D);
    EXPECT_EQ(keys[3].scan, 0x15);
    EXPECT_EQ(keys[4].ascii, 0x84);
}

namespace {
// Counts calls of the stop callback; it is reset before use.
int g_stops = 0;
void CountStop() { ++g_stops; }
}  // namespace

TEST_F(WindowControlsTest, PlaybackKeysSteerThePaceAndTheGameHearsNothing) {
    // With playback on, typing reaches nobody and Tab, Space and Esc steer.
    sdl_.SetPlayback(true);
    g_stops = 0;
    sdl_.onStopPlayback = CountStop;
    // Typing reaches nobody; Tab held runs the clock at 16 times.
    PushDown(SDLK_a, SDL_SCANCODE_A);
    PushText("a");
    PushDown(SDLK_RETURN, SDL_SCANCODE_RETURN);
    PushDown(SDLK_TAB, SDL_SCANCODE_TAB);
    sdl_.PumpEvents();
    // Tab held gives 16 times during a playback.
    EXPECT_DOUBLE_EQ(sdl_.ClockRate(), 16.0);
    PushUp(SDLK_TAB, SDL_SCANCODE_TAB);
    sdl_.PumpEvents();
    EXPECT_DOUBLE_EQ(sdl_.ClockRate(), 1.0);
    // Neither the letter, its text, Return nor Tab reached the game.
    EXPECT_TRUE(Drain().empty());
    // Space pauses the playback until the next Space.
    PushDown(SDLK_SPACE, SDL_SCANCODE_SPACE);
    // The clock starts before the viewer's: however late this thread runs,
    // the second Space cannot come sooner than 300 ms after it.
    const auto start = Clock::now();
    std::thread viewer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The second Space and its text both belong to the playback, as the empty Drain below
        // checks.
        PushDown(SDLK_SPACE, SDL_SCANCODE_SPACE);
        PushText(" ");
    });
    // Held by the first Space until the viewer's second one, at least 300 ms after start.
    sdl_.WaitRetrace();
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    viewer.join();
    EXPECT_GE(real, 300);
    EXPECT_TRUE(Drain().empty());
    // Esc ends it.
    EXPECT_EQ(g_stops, 0);
    // Esc calls onStopPlayback exactly once.
    PushDown(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    sdl_.PumpEvents();
    EXPECT_EQ(g_stops, 1);
}

// ------------------------------------------------------------ window.ini

TEST(WindowSettingsFile, GoodFilesAreReadBadOnesRefusedWhole) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The first case sets every key; the others break one rule each: x and y must come together,
    // as must width and height, values must be in range, fullscreen is a number, keys must be
    // known, and each line needs an "=" and a value of plain digits.
    const Case cases[] = {
        {"[window]\nx=10\ny=-20\nwidth=800\nheight=600\nfullscreen=1\nvolume=3\npause_on_focus_loss=0\n", true},
        {"# nothing\n\n", true},
        {"width=800\n", false},              // without its height
        {"x=5\n", false},                    // without y
        {"width=100\nheight=100\n", false},  // too small
        {"width=99999999999\nheight=600\n", false},
        {"volume=11\n", false},
        {"volume=-1\n", false},
        {"fullscreen=yes\n", false},
        {"colour=red\n", false},
        {"width\n", false},
        {"volume=3\x01\n", false},
        {"volume=\n", false},
    };
    for (const Case& c : cases) {
        host::WindowSettings s;
        std::string error;
        EXPECT_EQ(host::ParseWindowSettings(c.text, s, error), c.ok) << c.text << ": " << error;
        // A refused file must always say why.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
    host::WindowSettings s;
    std::string error;
    ASSERT_TRUE(host::ParseWindowSettings(cases[0].text, s, error));
    // hasPlace is set because the first case gives both x and y.
    EXPECT_TRUE(s.hasPlace);
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, -20);
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.volume, 3);
    EXPECT_FALSE(s.pauseOnFocusLoss);
    // What is written reads back the same.
    host::WindowSettings back;
    // Formatting, parsing the result and formatting again must give the same text.
    ASSERT_TRUE(host::ParseWindowSettings(host::FormatWindowSettings(s), back, error));
    EXPECT_EQ(host::FormatWindowSettings(back), host::FormatWindowSettings(s));
    // One 5000-character comment line with no newline is refused, so length alone refuses a file.
    EXPECT_FALSE(host::ParseWindowSettings(std::string(5000, '#'), s, error));
}

TEST(WindowSettingsFile, HostileFilesCostOneLineAndTheDefaults) {
    const TempDir dir("gorvanta-ini");
    ASSERT_NE(dir.path(), "");
    const std::string path = dir.path() + "/window.ini";
    // 100000 bytes on one line, a good line before a width of non-ASCII bytes, and three NUL bytes
    // (the count keeps them in the string).
    const std::string bodies[] = {std::string(100000, 'x'), "volume=2\nwidth=\xff\xfe\n", std::string("\0\0\0", 3)};
    for (const std::string& body : bodies) {
        {
            // In its own scope so the file is closed and complete before it is loaded.
            std::ofstream f(path, std::ios::binary);
            f << body;
        }
        testing::internal::CaptureStderr();
        host::WindowSettings s = host::LoadWindowSettings(path);
        const std::string err = testing::internal::GetCapturedStderr();
        // Body two's volume=2 is not kept: a bad line refuses the whole file, leaving volume at
        // kVolumeSteps and width at 0.
        EXPECT_EQ(s.volume, host::kVolumeSteps);
        EXPECT_EQ(s.width, 0);
        // Each refused file costs exactly one line on standard error.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // A directory in its place, and a missing file: the latter silently.
    std::remove(path.c_str());
    testing::internal::CaptureStderr();
    host::LoadWindowSettings(path);
    // A missing file is no error and says nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A directory in the file's place must be named as such on standard error.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    host::LoadWindowSettings(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("it is a directory"), std::string::npos) << err;
}

TEST(WindowSettingsFile, SizeFullScreenAndVolumeComeBackNextTime) {
    // XDG_CONFIG_HOME points into the test's own directory (environment.cpp).
    const std::string path = host::WindowSettingsPath();
    // Goes on only under /tmp/, so the removes here cannot touch a real settings file.
    ASSERT_EQ(path.rfind("/tmp/", 0), 0u) << path;
    std::remove(path.c_str());
    // Asks SDL for its software renderer.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    host::SdlOptions o = TestOptions();
    // rememberWindow is on for both hosts, the first to write the settings and the second to read
    // them.
    o.rememberWindow = true;
    {
        // Destroyed at the end of its scope, before the second host opens.
        host::SdlHost sdl;
        ASSERT_TRUE(sdl.Open(o));
        host::Install(&sdl);
        sdl.SetVideoMode(0x13);
        SDL_SetWindowSize(sdl.Window(), 800, 600);
        // The same key event is pushed twice: two steps down, so the second host expects
        // kVolumeSteps - 2.
        SDL_Event e = KeyEvent(SDL_KEYDOWN, SDLK_F9, SDL_SCANCODE_F9, 0);
        SDL_PushEvent(&e);
        SDL_PushEvent(&e);
        sdl.PumpEvents();
        // Full screen is switched on after the window was sized, and the second host still expects
        // the 800 x 600 window size to come back.
        sdl.ToggleFullscreen();
        // Uninstalled before the host goes out of scope.
        host::Install(nullptr);
    }
    {
        host::SdlHost sdl;
        ASSERT_TRUE(sdl.Open(o));
        host::Install(&sdl);
        EXPECT_EQ(sdl.Volume(), host::kVolumeSteps - 2);
        sdl.SetVideoMode(0x13);
        // Full screen comes back once a video mode is set.
        EXPECT_TRUE(sdl.Fullscreen());
        // Leaving full screen shows the remembered 800 x 600 window.
        sdl.ToggleFullscreen();
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl.Window(), &w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        host::Install(nullptr);
    }
    std::remove(path.c_str());
}

// ------------------------------------------------------------ game controllers

namespace {
// A virtual pad with buttons and axes numbered as the mapping below says.
const char* const kPadMapping =
    "Gorvanta test pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
    "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,lefty:a1,"
    "rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
}  // namespace

TEST_F(WindowControlsTest, GamepadsAreLookedForOnlyOnceTheFirstPictureIsUp) {
    // Finding game controllers reads the system's device lists; the first
    // picture waits for none of it.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    sdl_.WaitRetrace();
    // After one retrace wait exactly one picture has been shown, and only then is the subsystem
    // up.
    ASSERT_EQ(sdl_.Presents(), 1u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
}

TEST_F(WindowControlsTest, VirtualGamepadActsAsKeysAndMouse) {
    // The offscreen window never has the keyboard focus; SDL would hold the
    // pad's events back from an unfocused program.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The host looks for pads once its first picture is up.
    sdl_.WaitRetrace();
    // 6 axes, 15 buttons and no hats, matching a0..a5 and b0..b14 in kPadMapping.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    // SDL takes a mapping as "GUID,name,bindings", so the device's own GUID goes in front of
    // kPadMapping.
    ASSERT_GE(SDL_GameControllerAddMapping((std::string(guid) + "," + kPadMapping).c_str()), 0) << SDL_GetError();
    // The handle through which the test sets virtual buttons and axes.
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    // Plugged in while the game runs: the host finds it.
    for (int i = 0; i < 20 && sdl_.GamepadCount() == 0; ++i) sdl_.Wait(5);
    ASSERT_EQ(sdl_.GamepadCount(), 1);

    // Each press is down, a wait, up and a wait, so the host sees a down and an up of its own.
    auto press = [&](int button) {
        SDL_JoystickSetVirtualButton(joy, button, 1);
        sdl_.Wait(3);
        SDL_JoystickSetVirtualButton(joy, button, 0);
        sdl_.Wait(3);
    };
    press(0);                                 // A: Enter
    press(1);                                 // B: Esc
    press(2);                                 // X: S
    press(11);                                // D-pad up
    // Held across the next press, so D-pad left comes with Shift.
    SDL_JoystickSetVirtualButton(joy, 9, 1);  // left shoulder: Shift
    press(13);                                // D-pad left with Shift
    SDL_JoystickSetVirtualButton(joy, 9, 0);
    // The trigger at full is one key, PgUp; -32768 puts it back to rest.
    SDL_JoystickSetVirtualAxis(joy, 5, 32767);  // right trigger: PgUp
    sdl_.Wait(3);
    SDL_JoystickSetVirtualAxis(joy, 5, -32768);
    // Full right on the left stick is one key, Right; 0 brings it back to the middle.
    SDL_JoystickSetVirtualAxis(joy, 0, 32767);  // left stick right
    sdl_.Wait(3);
    SDL_JoystickSetVirtualAxis(joy, 0, 0);
    sdl_.Wait(3);
    std::vector<BiosKey> keys = Drain();
    struct Want {
        uint8_t ascii, scan;
        bool shift;
    };
    // Pairs of ASCII and BIOS scan code: Enter 13/0x1C, Esc 27/0x01, 's'/0x1F, Up 0x48, Left 0x4B
    // with Shift, PgUp 0x49, Right 0x4D.
    const Want want[] = {{13, 0x1C, false}, {27, 0x01, false}, {'s', 0x1F, false}, {0, 0x48, false},
                         {0, 0x4B, true},   {0, 0x49, false},  {0, 0x4D, false}};
    ASSERT_EQ(keys.size(), std::size(want));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].ascii, want[i].ascii) << i;
        EXPECT_EQ(keys[i].scan, want[i].scan) << i;
        // Bits 0 and 1 of the BIOS keyboard flag byte are right and left Shift.
        EXPECT_EQ((keys[i].flags17 & 0x03) != 0, want[i].shift) << i;
    }
    // The right stick moves the pointer; the right shoulder clicks.
    MouseSetRange(0, 0, 319, 199);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = kWinW / 2;
    motion.motion.y = kWinH / 2;
    // A real motion to the middle of the window gives a known start before the stick moves the
    // pointer.
    Push(motion);
    sdl_.Wait(3);
    const int16_t x0 = MouseX();
    // Full right on the right stick for 20 retraces must move the pointer more than 10 units.
    SDL_JoystickSetVirtualAxis(joy, 2, 32767);
    for (int i = 0; i < 20; ++i) sdl_.WaitRetrace();
    SDL_JoystickSetVirtualAxis(joy, 2, 0);
    sdl_.Wait(3);
    EXPECT_GT(MouseX(), x0 + 10);
    // The right shoulder is the left mouse button, bit value 1.
    SDL_JoystickSetVirtualButton(joy, 10, 1);
    sdl_.Wait(3);
    EXPECT_EQ(MouseButtons(), 1);
    SDL_JoystickSetVirtualButton(joy, 10, 0);
    sdl_.Wait(3);
    // A press seen stands for two retraces of the game's time (three waits
    // cover two ticks wherever the first look fell).
    for (int r = 0; r < 3; ++r) sdl_.WaitRetrace();
    EXPECT_EQ(MouseButtons(), 0);

    // Start is Pause: the game waits until Start comes again.
    SDL_JoystickSetVirtualButton(joy, 6, 1);
    const auto start = Clock::now();
    // Let go after 300 ms, then pressed and let go again: the second press ends the pause.
    std::thread thumb([joy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SDL_JoystickSetVirtualButton(joy, 6, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SDL_JoystickSetVirtualButton(joy, 6, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SDL_JoystickSetVirtualButton(joy, 6, 0);
    });
    // Blocked while paused, so real covers at least the thread's 300 ms.
    sdl_.Wait(3);
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    thumb.join();
    EXPECT_GE(real, 300);
    EXPECT_FALSE(sdl_.Held());

    // Back is F1: the key help holds the game until a button closes it, and
    // that button is not the game's.
    SDL_JoystickSetVirtualButton(joy, 4, 1);
    const auto opened = Clock::now();
    // Back is let go first so its own release does not close the help; A then closes it.
    std::thread reader([joy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SDL_JoystickSetVirtualButton(joy, 4, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SDL_JoystickSetVirtualButton(joy, 0, 1);
    });
    sdl_.Wait(3);
    const auto helpShown = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count();
    reader.join();
    // A is let go after the help has closed, and its release must not reach the game either.
    SDL_JoystickSetVirtualButton(joy, 0, 0);
    sdl_.Wait(3);
    EXPECT_GE(helpShown, 300);
    EXPECT_FALSE(sdl_.HelpShown());
    EXPECT_TRUE(Drain().empty()) << "the button that closed the help";

    // Unplugged, the pad is let go.
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    for (int i = 0; i < 20 && sdl_.GamepadCount() == 1; ++i) sdl_.Wait(5);
    EXPECT_EQ(sdl_.GamepadCount(), 0);
}

// ------------------------------------------------------------ overlay text

namespace {
// Indexed as 2 bytes before the table, 65 bytes per character, 1 byte before its pixels, then 8
// rows of 8 bytes, one byte a pixel; 'A' (65) row y, column x is at 2 + 4225 + 1 + y * 8 + x.
bool LargeFontPixel(unsigned char c, int x, int y) { return LargeFont[2 + c * 65 + 1 + y * 8 + x] != 0; }
}  // namespace

TEST(Overlay, TextIsTheGamesFontEnlargedInsideItsBox) {
    const int w = 640, h = 480;  // scale 1
    // Filled with a marker colour the overlay never uses, so untouched pixels show.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF00FF00u);
    host::WindowControls::Box box;
    box.lines = {"A"};
    host::DrawOverlay(px.data(), w, w, h, {box});
    // The box: 8 + 12 wide, 10 + 10 high, in the middle.
    const int bw = 8 + 12, bh = 10 + 10, x = (w - bw) / 2, y = (h - bh) / 2;
    // The corner is edge colour and one pixel in is back colour.
    EXPECT_EQ(px[static_cast<size_t>(y * w + x)], host::kOverlayEdge);
    EXPECT_EQ(px[static_cast<size_t>((y + 1) * w + x + 1)], host::kOverlayBack);
    // The pixel just above the corner still holds the marker.
    EXPECT_EQ(px[static_cast<size_t>((y - 1) * w + x)], 0xFF00FF00u) << "nothing outside the box";
    // The glyph's ink, pixel for pixel from the large font.
    int ink = 0;
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            const bool set = LargeFontPixel('A', k, r);
            // The glyph starts 6 pixels in from the box corner, (20 - 8) / 2, each of its pixels
            // ink or back.
            const uint32_t v = px[static_cast<size_t>((y + 6 + r) * w + x + 6 + k)];
            EXPECT_EQ(v, set ? host::kOverlayHeading : host::kOverlayBack) << k << "," << r;
            ink += set;
        }
    // Over 10 inked pixels rules out an empty glyph passing the loop.
    EXPECT_GT(ink, 10);
}

// window.ini as every written file: through a link to its target; a FIFO in
// its place neither read nor replaced, never waited on; a FIFO at the name
// an older save used for its temporary file left alone; two windows saving
// at once never leave it empty.
TEST(WindowSettingsFile, LinksFifosAndTwoSaversAtOnce) {
    const TempDir dir("gorvanta-ini");
    ASSERT_NE(dir.path(), "");
    const std::string path = dir.path() + "/window.ini";
    host::WindowSettings mine;
    mine.volume = 3;
    // The exact text a save of mine must leave in the file that holds the settings.
    const std::string text = host::FormatWindowSettings(mine);
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* holder;  // the file that gets the settings; null: none
        const char* says;    // on standard error
    } cases[] = {
        {"a link",
         [&] {
             // The link case: window.ini links to real.ini, which must end with the new settings
             // and no message.
             std::ofstream(dir.path() + "/real.ini") << "volume=1\n";
             symlink("real.ini", path.c_str());
         },
         "real.ini", ""},
        {"a FIFO", [&] { mkfifo(path.c_str(), 0644); }, nullptr, "it is a FIFO"},
        {"a FIFO at window.ini.tmp", [&] { mkfifo((path + ".tmp").c_str(), 0644); }, "window.ini", ""},
    };
    for (const Case& c : cases) {
        // Clears the directory's contents between cases; the path is quoted for the shell.
        std::system(("rm -rf '" + dir.path() + "'/*").c_str());
        c.plant();
        // Flushed before fork so buffered output is not written twice, once by each process.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // SIGALRM ends a child still stuck after 10 s, for example opening a FIFO, so
            // WIFEXITED fails instead of the test hanging.
            alarm(10);
            // The child's standard error goes to a file the parent reads afterwards.
            const int err = open((dir.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            // Loaded and then saved, the order a window uses.
            host::LoadWindowSettings(path);
            host::SaveWindowSettings(path, mine);
            // _exit skips the parent's exit handlers and test teardown in the child.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": the window waited";
        std::ifstream errIn(dir.path() + "/err");
        const std::string err((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
        if (c.holder) {
            std::ifstream in(dir.path() + "/" + c.holder);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text)
                << c.what;
            EXPECT_EQ(err, "") << c.what;
        } else {
            struct stat st {};
            // lstat looks at window.ini itself and not at anything it leads to, so a replaced FIFO
            // shows.
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.what << ": replaced";
            EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
        }
    }
    // Two savers and a reader.
    std::system(("rm -rf '" + dir.path() + "'/*").c_str());
    // Saved once before the race, so the file already holds the full text when the readers start.
    host::SaveWindowSettings(path, mine);
    std::vector<pid_t> savers;
    std::fflush(nullptr);
    for (int w = 0; w < 2; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each of the two children saves 200 times as fast as it can.
            for (int i = 0; i < 200; ++i) host::SaveWindowSettings(path, mine);
            _exit(0);
        }
        savers.push_back(child);
    }
    int empty = 0;
    // The parent reads until the first saver ends; a missing file reads as empty, so any read that
    // is not the full text counts.
    while (waitpid(savers[0], nullptr, WNOHANG) == 0) {
        std::ifstream in(path);
        if (std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) != text) ++empty;
    }
    // The second saver is reaped as well.
    waitpid(savers[1], nullptr, 0);
    EXPECT_EQ(empty, 0) << "reads of a part of the file";
}
