// Recorded games between the real X window (on Xvfb, keys as X events) and
// the headless host, both ways: a game played in the window replays headless
// to the picture the window showed, and a headless recording plays in the
// window to the headless end picture. On the way, the window's overlay shows
// over the picture and never in the recording or the screenshot.
#include <gtest/gtest.h>

// Before Xlib, whose macros (None) would clash with the host's names.
#include "host/geometry.h"
#include "window/overlay.h"
#include "replay/codec.h"

#include "../temp_dir.h"
#include "x_window.h"

#include <X11/keysym.h>
#include <dirent.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kClock = "09:08:07.06";

// Polls until done() or the deadline; false on the deadline.
bool Within(int seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// With GORVANTA_TEST_CAPTURES=DIR, what the window showed goes there as
// PNGs, to look at.
void Keep(const Capture& c, const char* name) {
    const char* keep = std::getenv("GORVANTA_TEST_CAPTURES");
    if (!keep) return;
    std::vector<uint8_t> rgb;
    for (uint32_t v : c.rgb) {
        rgb.push_back(static_cast<uint8_t>(v >> 16));
        rgb.push_back(static_cast<uint8_t>(v >> 8));
        rgb.push_back(static_cast<uint8_t>(v));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(c.w);
    png.height = static_cast<png_uint_32>(c.h);
    png.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&png, (std::string(keep) + "/" + name + ".png").c_str(), 0, rgb.data(), c.w * 3, nullptr);
}

// The first row at or below `from` with a pixel of the overlay's boxes;
// c.h when there is none.
int FirstOverlayRow(const Capture& c, int from = 0) {
    for (int y = from; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.rgb[static_cast<size_t>(y * c.w + x)] == (host::kOverlayBack & 0xFFFFFF)) return y;
    return c.h;
}

int OverlayPixels(const Capture& c) {
    int n = 0;
    for (uint32_t v : c.rgb) n += v == (host::kOverlayBack & 0xFFFFFF);
    return n;
}

// A key as the X server would deliver it to the window (press and release,
// with times of their own so that nothing looks like a key repeat).
void SendKey(Display* d, Window win, KeySym sym, unsigned int state = 0) {
    static Time time = 1000;
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = win;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.subwindow = None;
        e.xkey.time = (time += 50);
        e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 1;
        e.xkey.same_screen = True;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        XSendEvent(d, win, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

void CloseWindow(Display* d, Window win) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &e);
    XFlush(d);
}

std::string Title(Display* d, Window win) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, win, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

std::vector<std::string> Pngs(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* dd = opendir(dir.c_str())) {
        while (dirent* e = readdir(dd)) {
            std::string n = e->d_name;
            if (n.rfind("gorvanta-", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
                names.push_back(n);
        }
        closedir(dd);
    }
    return names;
}

class RealWindowPlay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        dir_ = home_.path();
        ASSERT_FALSE(dir_.empty());
        display_ = StartXvfb(xvfb_);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        d_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(d_, nullptr);
        // A window that went away is the test's finding, not its end.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    // Starts the window with args; standard output and error into files.
    void StartGame(Child& game, const std::vector<std::string>& args) {
        std::vector<std::string> argv{GORVANTA_GAME_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        game.pid = Spawn(argv, dir_, GameEnvironment(display_, kClock, dir_), dir_ + "/stdout", dir_ + "/stderr");
    }

    const TempDir home_{"gorvanta-play"};
    std::string dir_, display_;
    Child xvfb_;
    Display* d_ = nullptr;
};

}  // namespace

TEST_F(RealWindowPlay, AGamePlayedInTheWindowReplaysHeadlessToWhatTheWindowShowed) {
    // The main menu as the headless host shows it at the same time of day.
    std::vector<uint8_t> menu;
    unsigned w = 0, h = 0;
    {
        std::ofstream(dir_ + "/script") << "dump menu\n";
        const std::string cmd = std::string(GORVANTA_HEADLESS_PROGRAM) + " --clock " + kClock + " --script '" + dir_ +
                                "/script' --dump-dir '" + dir_ + "' >/dev/null 2>&1";
        ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 3);
        ASSERT_TRUE(ReadPng(dir_ + "/menu.png", menu, w, h));
    }

    Child game;
    StartGame(game, {"--record", "window.gvr"});
    Window win = 0;
    Capture shot, last;
    // Start-up fades the battlefield in, then the menu waits.
    ASSERT_TRUE(Within(60, [&] {
        win = GameWindow(d_);
        return CaptureWindow(d_, win, last) && Mismatches(last, menu) <= 144;
    }));
    Keep(last, "menu");

    // Keys of the game: more players, fewer rounds (the menu's arrows).
    SendKey(d_, win, XK_Right);
    SendKey(d_, win, XK_Right);
    SendKey(d_, win, XK_Down);

    // F1: the key help over the picture, closed by any key (not the game's).
    SendKey(d_, win, XK_F1);
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && OverlayPixels(shot) > 20000; }))
        << "the key help shows";
    Keep(shot, "help");
    SendKey(d_, win, XK_q);
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && OverlayPixels(shot) == 0; }));

    // Pause: "Paused" over the picture until the next Pause.
    SendKey(d_, win, XK_Pause);
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && OverlayPixels(shot) > 1000; }))
        << "Paused shows";
    Keep(shot, "paused");
    SendKey(d_, win, XK_Pause);
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && OverlayPixels(shot) == 0; }));

    // Losing the focus pauses too; getting it back resumes.
    XSetInputFocus(d_, win, RevertToParent, CurrentTime);
    XFlush(d_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XSetInputFocus(d_, DefaultRootWindow(d_), RevertToParent, CurrentTime);
    XFlush(d_);
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && OverlayPixels(shot) > 1000; }))
        << "Paused shows when the focus goes";
    XSetInputFocus(d_, win, RevertToParent, CurrentTime);
    XFlush(d_);
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && OverlayPixels(shot) == 0; }));

    // F12: the frame's screenshot, its name over the picture.
    SendKey(d_, win, XK_F12);
    ASSERT_TRUE(Within(10, [&] { return Pngs(dir_).size() == 1; }));
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && OverlayPixels(shot) > 500; }))
        << "the screenshot's name shows";
    // What the window shows once the name has gone.
    Capture seen;
    ASSERT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, seen) && OverlayPixels(seen) == 0; }));

    // Closing the window is Ctrl-Break: the farewell and nothing else on
    // standard output.
    CloseWindow(d_, win);
    EXPECT_EQ(game.ExitCode(20), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");

    // Headless, the recording plays to the same end, and its last picture
    // is the screenshot's and the window's.
    const std::string cmd = std::string(GORVANTA_HEADLESS_PROGRAM) + " --replay '" + dir_ +
                            "/window.gvr' --dump-dir '" + dir_ + "' > '" + dir_ + "/headless' 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string said = ReadAll(dir_ + "/headless");
    EXPECT_EQ(WEXITSTATUS(rc), 0) << said;
    EXPECT_NE(said.find("replay OK"), std::string::npos) << said;
    std::vector<uint8_t> end, screenshot;
    ASSERT_TRUE(ReadPng(dir_ + "/end.png", end, w, h));
    ASSERT_TRUE(ReadPng(dir_ + "/" + Pngs(dir_)[0], screenshot, w, h));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 200u);
    EXPECT_TRUE(end == screenshot) << "the screenshot holds the frame alone, as the recording does";
    EXPECT_LE(Mismatches(seen, end), 144) << "screen pixels that differ from what the window showed";
    // The menu's counts moved: the keys reached the game and the recording.
    EXPECT_GT(Mismatches(last, end), 0) << "the arrows changed the menu";
}

TEST_F(RealWindowPlay, AHeadlessRecordingPlaysInTheWindowToItsEnd) {
    // Headless: the menu's arrows, then the run ends waiting for input.
    {
        std::ofstream(dir_ + "/script") << "key Left\nkey Up\nkey Up\ndump mid\nwait 3000\nkey Right\n";
        const std::string cmd = std::string(GORVANTA_HEADLESS_PROGRAM) + " --clock " + kClock + " --script '" + dir_ +
                                "/script' --record '" + dir_ + "/headless.gvr' --dump-dir '" + dir_ +
                                "' >/dev/null 2>&1";
        ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 3);
    }
    std::vector<uint8_t> mid, end;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(ReadPng(dir_ + "/mid.png", mid, w, h));
    ASSERT_TRUE(ReadPng(dir_ + "/end.png", end, w, h));

    Child game;
    StartGame(game, {"--replay", "headless.gvr"});
    Window win = 0;
    Capture shot;
    // The playback reaches the menu's three seconds of rest.
    ASSERT_TRUE(Within(60, [&] {
        win = GameWindow(d_);
        return CaptureWindow(d_, win, shot) && Mismatches(shot, mid) <= 144;
    }));
    // Keys of a player reach no game in a playback.
    SendKey(d_, win, XK_Right);
    SendKey(d_, win, XK_Return);
    SendKey(d_, win, XK_Down);
    ASSERT_TRUE(Within(60, [&] {
        win = GameWindow(d_);
        // The title gives the verdict, and the notice is over the picture.
        return win && Title(d_, win).find("replay OK") != std::string::npos && CaptureWindow(d_, win, shot) &&
               OverlayPixels(shot) > 500;
    })) << ReadAll(dir_ + "/stderr");
    Keep(shot, "ended");
    // The verdict hides none of the top bar (the names, hull, shield and
    // wind), which stands above the battlefield's frame at row 19.
    const host::Rect pic = host::PictureRect(shot.w, shot.h);
    EXPECT_EQ(FirstOverlayRow(shot), FirstOverlayRow(shot, pic.y + 19 * pic.h / 200))
        << "the notice covers the top bar";
    // Under the notice, the headless end.
    EXPECT_LE(Mismatches(shot, end), 144 + 320 * 30) << "screen pixels that differ";
    // It waits for Esc, then ends without the farewell: the recording never
    // reached it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(game.pid, nullptr, WNOHANG), 0) << "still waiting";
    SendKey(d_, win, XK_Escape);
    EXPECT_EQ(game.ExitCode(20), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "");
}

TEST_F(RealWindowPlay, ACompleteRecordingShowsItsVerdictAndWaitsForEsc) {
    // A game left through the menu's Exit: the recording holds the program's
    // end, after which the game has faded out and gone to text mode.
    {
        std::ofstream(dir_ + "/script") << "key Left\nkey X\nkey Y\n";
        const std::string cmd = std::string(GORVANTA_HEADLESS_PROGRAM) + " --clock " + kClock + " --script '" + dir_ +
                                "/script' --record '" + dir_ + "/complete.gvr' >/dev/null 2>&1";
        ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    }
    // Headless, the playback prints the farewell again, then its verdict.
    const std::string verdictCmd =
        std::string(GORVANTA_HEADLESS_PROGRAM) + " --replay '" + dir_ + "/complete.gvr' > '" + dir_ + "/verdict' 2>&1";
    ASSERT_EQ(WEXITSTATUS(std::system(verdictCmd.c_str())), 0);
    const std::string farewell = "Thanks for playing Gorvanta!\n";
    std::string verdict = ReadAll(dir_ + "/verdict");
    ASSERT_EQ(verdict.rfind(farewell + "replay OK: ", 0), 0u) << verdict;
    verdict = verdict.substr(farewell.size(), verdict.find('\n', farewell.size()) - farewell.size());

    Child game;
    StartGame(game, {"--replay", "complete.gvr"});
    Window win = 0;
    Capture shot;
    ASSERT_TRUE(Within(60,
                       [&] {
                           win = GameWindow(d_);
                           return win && Title(d_, win) == "Gorvanta - replay OK" && CaptureWindow(d_, win, shot) &&
                                  OverlayPixels(shot) > 500;
                       }))
        << "the verdict shows: " << ReadAll(dir_ + "/stderr");
    Keep(shot, "complete");
    // The window waits; the game's farewell went to standard output, the
    // verdict (the headless runner's words) to standard error.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(game.pid, nullptr, WNOHANG), 0) << "still waiting for Esc";
    EXPECT_EQ(ReadAll(dir_ + "/stderr"), "gorvanta: " + verdict + "\n");
    SendKey(d_, win, XK_Escape);
    EXPECT_EQ(game.ExitCode(20), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), farewell);
}

TEST_F(RealWindowPlay, APlaybackThatDepartsSaysSoAndEndsWithOne) {
    {
        std::ofstream(dir_ + "/script") << "key Up\n";
        const std::string cmd = std::string(GORVANTA_HEADLESS_PROGRAM) + " --clock " + kClock + " --script '" + dir_ +
                                "/script' --record '" + dir_ + "/good.gvr' >/dev/null 2>&1";
        ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 3);
    }
    // The same answers, but the state at the end recorded otherwise.
    replay::Recording rec;
    std::string error;
    ASSERT_TRUE(replay::ParseRecording(ReadAll(dir_ + "/good.gvr"), rec, error)) << error;
    replay::Decoder decoder;
    decoder.Feed(rec.body);
    replay::Encoder encoder;
    replay::Answer a;
    int ends = 0;
    while (decoder.Next(a, error) == replay::Decoder::Result::Answer) {
        if (a.kind == replay::AnswerKind::Config) {
            const std::string& bytes = decoder.ConfigBytes(a.value);
            encoder.AddConfig(decoder.ConfigPresent(a.value) ? static_cast<int>(bytes.size()) : -1,
                              reinterpret_cast<const uint8_t*>(bytes.data()));
            continue;
        }
        if (a.kind == replay::AnswerKind::End) {
            a.value ^= 0x10;
            ++ends;
        }
        encoder.Add(a);
    }
    ASSERT_EQ(ends, 1);
    encoder.Flush();
    std::ofstream(dir_ + "/bad.gvr", std::ios::binary)
        << replay::EncodeHeader(rec.header) << replay::EncodeChunk(encoder.Take());

    Child game;
    StartGame(game, {"--replay", "bad.gvr"});
    Window win = 0;
    ASSERT_TRUE(Within(60, [&] {
        win = GameWindow(d_);
        return win && Title(d_, win).find("departs") != std::string::npos;
    }));
    const std::string err = ReadAll(dir_ + "/stderr");
    EXPECT_NE(err.find("replay diverged at the end: checksum expected"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(game.pid, nullptr, WNOHANG), 0) << "waits for Esc";
    SendKey(d_, win, XK_Escape);
    EXPECT_EQ(game.ExitCode(20), 1);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "");
}
