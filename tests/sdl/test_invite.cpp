// Hosting through a relay in the window: the invite over the picture (never
// in the game's frame), F7 copying the join command to the clipboard, and
// the relay's URL from the option, the environment or window.ini.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "window/frame.h"
#include "window/overlay.h"
#include "window/sdl_host.h"
#include "window/window_main.h"
#include "window/window_state.h"
#include "window_fixture.h"

namespace {

// True when any line contains text anywhere in it, so a check can look for one fragment of an
// overlay or help line; an empty list gives false.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Queues a made-up key-down in SDL's own event queue, so the host's next PumpEvents handles it
// like a typed key; repeat marks it as auto-repeat. ASSERT_EQ here leaves only this helper, so a
// failed push still lets the test run on.
void PushKey(SDL_Keycode sym, SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// SDL hands back a buffer the caller must free; it is copied first, and a null result counts as an
// empty clipboard.
std::string Clipboard() {
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

// Pixels of the window's surface in the overlay's box colours.
int OverlayPixels(SDL_Window* window) {
    // Without a surface the count is -1, so both the "== 0" and the "> 1000" checks fail instead
    // of passing by chance.
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return -1;
    SDL_LockSurface(s);
    int n = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            uint32_t v = 0;
            // Reads 4 bytes per pixel and steps rows by pitch, which can be wider than w * 4;
            // memcpy avoids an unaligned 32-bit load.
            std::memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
            uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            // Rebuilds the colour as opaque 0xAARRGGBB whatever the surface's format, so it
            // compares with the overlay constants; r 0x10, g 0x20, b 0x30 give 0xFF102030.
            const uint32_t rgb = 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
            if (rgb == host::kOverlayBack || rgb == host::kOverlayHeading) ++n;
        }
    SDL_UnlockSurface(s);
    return n;
}

using InviteWindow = WindowTest<960, 720>;

}  // namespace

// A relay made only of characters a shell reads as they are stays bare; one with &, ?, $ or ( is
// wrapped in single quotes, and a quote inside becomes '\'' (close, escaped quote, reopen). An
// empty relay drops --relay entirely.
TEST(Invite, TheJoinCommandQuotesWhatAShellWouldRead) {
    struct Case {
        const char* relay;
        const char* command;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:7180", "gorvanta --join K7PQ2M --relay ws://127.0.0.1:7180"},
        {"wss://relay.example.org/games", "gorvanta --join K7PQ2M --relay wss://relay.example.org/games"},
        {"", "gorvanta --join K7PQ2M"},
        {"ws://h:1/?a=1&b=2", "gorvanta --join K7PQ2M --relay 'ws://h:1/?a=1&b=2'"},
        {"ws://h/$(rm -rf ~)", "gorvanta --join K7PQ2M --relay 'ws://h/$(rm -rf ~)'"},
        {"ws://h/it's", "gorvanta --join K7PQ2M --relay 'ws://h/it'\\''s'"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::JoinCommand("K7PQ2M", c.relay), c.command) << c.relay;
}

// The order: a non-empty --relay, then a non-empty GORVANTA_RELAY (set but empty counts as unset),
// then window.ini's relay=. Joining an address rather than a code takes no relay at all.
TEST(Invite, ACodeIsJoinedAtTheOptionsRelayThenTheEnvironmentsThenWindowInis) {
    // XDG_CONFIG_HOME points into the test's own directory (environment.cpp).
    const std::string path = host::WindowSettingsPath();
    // Refuses to go on unless the settings file lies under /tmp, so removing and rewriting it can
    // never touch a real user's window.ini.
    ASSERT_EQ(path.rfind("/tmp/", 0), 0u) << path;
    // The test's home starts empty, so the directories above window.ini must exist before the file
    // can be written.
    ASSERT_TRUE(host::MakeDirectories(path.substr(0, path.rfind('/'))));
    struct Case {
        const char* code;
        const char* given;        // --relay
        const char* environment;  // $GORVANTA_RELAY; null: not set
        const char* ini;          // window.ini's relay=; null: no file
        const char* chosen;
    };
    const Case cases[] = {
        {"K7PQ2M", "ws://a", "ws://b", "ws://c", "ws://a"},
        {"K7PQ2M", "", "ws://b", "ws://c", "ws://b"},
        {"K7PQ2M", "", nullptr, "ws://c", "ws://c"},
        {"K7PQ2M", "", "", "ws://c", "ws://c"},
        {"K7PQ2M", "", nullptr, nullptr, ""},
        {"K7PQ2M", "", nullptr, "", ""},
        // Joining an address: no relay, whatever window.ini says.
        {"", "", nullptr, "ws://c", ""},
    };
    for (const Case& c : cases) {
        // Each case starts with no file; removing a file that is not there does nothing.
        std::remove(path.c_str());
        if (c.ini) {
            std::ofstream f(path);
            f << "relay=" << c.ini << "\n";
        }
        // The environment is the process's own and outlives this loop, so each case sets or clears
        // the variable itself.
        if (c.environment)
            setenv("GORVANTA_RELAY", c.environment, 1);
        else
            unsetenv("GORVANTA_RELAY");
        launch::LaunchOptions o;
        o.kind = launch::LaunchOptions::Kind::Join;
        o.code = c.code;
        // With no code the case joins by address instead; the address only needs to be something
        // other than a code.
        o.join = *c.code ? c.code : "127.0.0.1:7170";
        o.relay = c.given;
        // The environment is passed as the raw getenv pointer, null when unset, next to the relay
        // window.ini gives for these options.
        EXPECT_EQ(launch::RelayUrl(o, std::getenv("GORVANTA_RELAY"), host::WindowIniRelay(o)), c.chosen)
            << c.given << " / " << (c.environment ? c.environment : "(unset)") << " / "
            << (c.ini ? c.ini : "(no file)");
    }
    // Leaves neither the variable nor the file for the tests that follow.
    unsetenv("GORVANTA_RELAY");
    std::remove(path.c_str());
}

// Works on the window's controls alone, with no window: whether F7 belongs to the host or to the
// game depends only on whether an invite is set.
TEST(Invite, F7IsTheInvitesOnlyWhileThereIsOne) {
    host::WindowControls c;
    const auto now = host::SteadyClock::now();
    // No invite: the key is the game's, and the help does not mention it.
    EXPECT_EQ(c.KeyDown(host::WindowKey::CopyInvite, false, now), host::WindowAction::ToGame);
    EXPECT_FALSE(Has(host::HelpLines(false), "F7"));
    EXPECT_TRUE(c.Overlay(now).empty());

    // The last argument says whether the invite is drawn over the picture; false keeps it copyable
    // but out of sight.
    c.SetInvite("K7PQ2M", "ws://127.0.0.1:7180", true);
    EXPECT_EQ(c.KeyDown(host::WindowKey::CopyInvite, false, now), host::WindowAction::CopyInvite);
    // The second argument marks a repeat, so holding F7 copies once and not at every repeat.
    EXPECT_EQ(c.KeyDown(host::WindowKey::CopyInvite, true, now), host::WindowAction::None) << "a held key copies once";
    EXPECT_EQ(c.InviteCommand(), "gorvanta --join K7PQ2M --relay ws://127.0.0.1:7180");
    std::vector<host::WindowControls::Box> boxes = c.Overlay(now);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].place, host::WindowControls::Box::Top);
    EXPECT_EQ(boxes[0].lines, (std::vector<std::string>{"Invite code: K7PQ2M", "F7 copies the invite"}));

    // The help lists the key and covers the invite meanwhile.
    c.KeyDown(host::WindowKey::Help, false, now);
    // While the help is open it is the only box, standing in for the invite.
    boxes = c.Overlay(now);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Has(boxes[0].lines, " F7         copy the invite"));
    // Any other key closes the help again.
    c.KeyDown(host::WindowKey::Other, false, now);

    // The game started: no longer over the picture, F7 still copies.
    c.SetInvite("K7PQ2M", "ws://127.0.0.1:7180", false);
    EXPECT_TRUE(c.Overlay(now).empty());
    EXPECT_EQ(c.KeyDown(host::WindowKey::CopyInvite, false, now), host::WindowAction::CopyInvite);
    // An empty code and relay clear the invite, and F7 goes back to the game.
    c.SetInvite("", "", false);
    EXPECT_EQ(c.KeyDown(host::WindowKey::CopyInvite, false, now), host::WindowAction::ToGame);
}

TEST_F(InviteWindow, TheInviteShowsOverThePictureAndF7CopiesIt) {
    // Fills the 320 x 200 frame with colour index 3 and gives the 256 RGB triples values cycling 0
    // to 63; dirty makes Present redraw the window from them.
    std::memset(sdl_.vram, 3, 64000);
    for (int i = 0; i < 768; ++i) sdl_.colourTable[i] = static_cast<uint8_t>(i % 64);
    sdl_.dirty = true;
    sdl_.Present();
    // A baseline: with no invite, no pixel has an overlay colour, so the later count is the
    // overlay's alone.
    ASSERT_EQ(OverlayPixels(sdl_.Window()), 0);
    // A copy of the frame, to show later that drawing the invite and handling F7 never write into
    // the game's memory.
    uint8_t vram[host::kVramSize];
    std::memcpy(vram, sdl_.vram, sizeof vram);

    sdl_.SetInvite("K7PQ2M", "ws://127.0.0.1:7180", true);
    sdl_.Present();
    EXPECT_TRUE(Has(sdl_.OverlayLines(), "Invite code: K7PQ2M"));
    EXPECT_GT(OverlayPixels(sdl_.Window()), 1000) << "the invite shows over the picture";
    EXPECT_EQ(std::memcmp(vram, sdl_.vram, sizeof vram), 0) << "never in the game's frame";
    {
        // Nor in a 320 x 200 screenshot: its bytes are the frame's alone.
        const TempDir dir("gorvanta-invite-shot");
        // Screenshot writes into the working directory, so it goes to the temporary one for the
        // test's length.
        const ScopedChdir inDir(dir.path());
        ASSERT_TRUE(inDir.ok());
        const std::string name = sdl_.Screenshot(false);
        ASSERT_FALSE(name.empty());
        std::ifstream f(name, std::ios::binary);
        std::stringstream shot;
        shot << f.rdbuf();
        std::string frame;
        // FramePng encodes the frame and palette alone; equal bytes prove the overlay never
        // reaches the file.
        ASSERT_TRUE(host::FramePng(sdl_.vram, sdl_.colourTable, frame));
        EXPECT_TRUE(shot.str() == frame) << "the screenshot differs from the frame";
    }

    // A known value first, so the clipboard's change proves that F7 wrote it.
    SDL_SetClipboardText("something else");
    PushKey(SDLK_F7, SDL_SCANCODE_F7);
    sdl_.PumpEvents();
    EXPECT_EQ(Clipboard(), "gorvanta --join K7PQ2M --relay ws://127.0.0.1:7180");
    EXPECT_TRUE(Has(sdl_.OverlayLines(), "Invite copied to the clipboard"));
    // Drain returns the keys handed on to the game; empty means the host kept F7 for itself.
    EXPECT_TRUE(Drain().empty()) << "the copy key is not the game's";
    EXPECT_EQ(std::memcmp(vram, sdl_.vram, sizeof vram), 0);

    // The game starts: the invite leaves the picture; without an invite F7
    // is the game's key again.
    sdl_.SetInvite("", "", false);
    EXPECT_FALSE(Has(sdl_.OverlayLines(), "Invite code"));
    // With no invite, F7 must leave this text in place.
    SDL_SetClipboardText("kept");
    PushKey(SDLK_F7, SDL_SCANCODE_F7);
    sdl_.PumpEvents();
    const std::vector<host::BiosKey> keys = Drain();
    ASSERT_EQ(keys.size(), 1u);
    // F1 is 0x3B and F10 0x44 (test_mapping.cpp), so F7 is 0x3B + 6 = 0x41.
    EXPECT_EQ(keys[0].scan, 0x41);
    EXPECT_EQ(Clipboard(), "kept");
}

TEST(WindowSettingsFile, RelayIsCheckedReadAndWrittenBack) {
    struct Case {
        const char* line;
        bool ok;
        const char* relay;
    };
    const Case cases[] = {
        {"relay=ws://127.0.0.1:7180\n", true, "ws://127.0.0.1:7180"},
        {"relay = wss://relay.example.org/games \n", true, "wss://relay.example.org/games"},
        {"relay=\n", true, ""},
        {"relay=http://relay.example.org\n", false, ""},
        {"relay=ws://\n", false, ""},
        {"relay=ws:///path\n", false, ""},
        {"relay=ws://a b\n", false, ""},
        {"relay=ws://a\"b\n", false, ""},
        {"relay=ws://a'b\n", false, ""},
        {"relay=ws://a`id`\n", false, ""},
        {"relay=ws://\xc3\xa9t\xc3\xa9\n", false, ""},
        {"relay=ws://a\x01\n", false, ""},
    };
    for (const Case& c : cases) {
        host::WindowSettings s;
        std::string error;
        EXPECT_EQ(host::ParseWindowSettings(c.line, s, error), c.ok) << c.line << ": " << error;
        if (c.ok) {
            EXPECT_EQ(s.relay, c.relay) << c.line;
        }
    }
    const std::string longest = "ws://" + std::string(host::kMaxRelayUrl - 5, 'a');
    EXPECT_TRUE(host::IsRelayUrl(longest));
    EXPECT_FALSE(host::IsRelayUrl(longest + "a"));

    // Written as read, and read back the same; none is no line at all.
    host::WindowSettings s;
    s.relay = "wss://relay.example.org:443/games";
    // Formats and reads back; settings whose relay is empty write no relay line at all.
    const std::string text = host::FormatWindowSettings(s);
    EXPECT_NE(text.find("\nrelay=wss://relay.example.org:443/games\n"), std::string::npos) << text;
    host::WindowSettings back;
    std::string error;
    ASSERT_TRUE(host::ParseWindowSettings(text, back, error)) << error;
    EXPECT_EQ(back.relay, s.relay);
    EXPECT_EQ(host::FormatWindowSettings(host::WindowSettings()).find("relay"), std::string::npos);
}

TEST(WindowSettingsFile, TheWindowKeepsTheRelayWhenItSavesItsPlace) {
    // XDG_CONFIG_HOME points into the test's own directory (environment.cpp).
    const std::string path = host::WindowSettingsPath();
    ASSERT_EQ(path.rfind("/tmp/", 0), 0u) << path;
    std::remove(path.c_str());
    ASSERT_TRUE(host::MakeDirectories(path.substr(0, path.rfind('/'))));
    {
        std::ofstream f(path);
        // volume and relay are keys the window's own save does not set; both must still be there
        // afterwards.
        f << "volume=4\nrelay=ws://127.0.0.1:7180\n";
    }
    // The software renderer needs no graphics driver under the offscreen video the tests use.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    host::SdlOptions o = TestOptions();
    o.rememberWindow = true;
    {
        host::SdlHost sdl;
        ASSERT_TRUE(sdl.Open(o));
        // The host is registered while it runs and unregistered before the block ends and destroys
        // it.
        host::Install(&sdl);
        sdl.SetVideoMode(0x13);
        SDL_SetWindowSize(sdl.Window(), 800, 600);
        host::Install(nullptr);
    }
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    host::WindowSettings s;
    std::string error;
    ASSERT_TRUE(host::ParseWindowSettings(text.str(), s, error)) << error << "\n" << text.str();
    EXPECT_EQ(s.relay, "ws://127.0.0.1:7180") << text.str();
    EXPECT_EQ(s.volume, 4);
    // 800 can only come from the resize above, so the file was rewritten when the host went, not
    // left as it was.
    EXPECT_EQ(s.width, 800) << "the window did save";
    std::remove(path.c_str());
}
