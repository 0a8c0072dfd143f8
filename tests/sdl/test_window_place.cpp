// The window's place and size from one start to the next, with a window
// manager (openbox, when installed) and without one, and full screen on a
// bare X server: the real program on an X display of the test's own (Xvfb).
#include <gtest/gtest.h>

// Before Xlib, whose macros (None) would clash with the host's names.
#include "window/window_state.h"

#include "../temp_dir.h"
#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kClock = "10:20:30.40";
// The screen StartXvfb makes.
constexpr int kScreenW = 1600, kScreenH = 1200;

bool Within(int seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Where a window's inside (the picture, without a manager's frame) stands on
// the screen, and its size.
struct Place {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Place& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::string Text(const Place& p) {
    return std::to_string(p.w) + "x" + std::to_string(p.h) + " at " + std::to_string(p.x) + "," + std::to_string(p.y);
}

std::string Name(Display* d, Window w) {
    char* name = nullptr;
    std::string s;
    if (XFetchName(d, w, &name) && name) {
        s = name;
        XFree(name);
    }
    return s;
}

// The game's own window, wherever a manager has put it in its frame.
Window FindGame(Display* d, Window w) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && Name(d, w).rfind("Gorvanta", 0) == 0) return w;
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = FindGame(d, children[i]);
    if (children) XFree(children);
    return found;
}

bool PlaceOf(Display* d, Window w, Place& p) {
    XWindowAttributes a;
    Window child = 0;
    if (!w || !XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child))
        return false;
    p.w = a.width;
    p.h = a.height;
    return true;
}

// Whether the game's window sits in a frame of the manager's.
bool Framed(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    return parent != root;
}

bool ManagerRuns(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
}

// Alt+Enter as the X server would deliver it.
void SendAltEnter(Display* d, Window win) {
    static Time time = 5000;
    auto send = [&](int type, KeySym sym, unsigned int state) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = win;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = (time += 40);
        e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 1;
        e.xkey.same_screen = True;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        XSendEvent(d, win, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    send(KeyPress, XK_Alt_L, 0);
    send(KeyPress, XK_Return, Mod1Mask);
    send(KeyRelease, XK_Return, Mod1Mask);
    send(KeyRelease, XK_Alt_L, Mod1Mask);
}

class WindowPlace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        dir_ = home_.path();
        ASSERT_FALSE(dir_.empty());
        display_ = StartXvfb(xvfb_);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        d_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(d_, nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    // Openbox on the display, with its own settings in the test's directory.
    void StartManager() {
        wm_.pid = Spawn({"openbox"}, dir_, {"DISPLAY=" + display_, "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/wm"},
                        "/dev/null", dir_ + "/openbox.err");
        ASSERT_TRUE(Within(20, [&] { return ManagerRuns(d_); })) << "openbox did not start";
    }

    void WriteSettings(const std::string& text) {
        ASSERT_EQ(system(("mkdir -p '" + dir_ + "/config/gorvanta'").c_str()), 0);
        std::ofstream(dir_ + "/config/gorvanta/window.ini") << text;
    }

    host::WindowSettings Settings() {
        host::WindowSettings s;
        std::string error;
        EXPECT_TRUE(host::ParseWindowSettings(ReadAll(dir_ + "/config/gorvanta/window.ini"), s, error)) << error;
        return s;
    }

    // Starts the program; its window once it shows (in a manager's frame
    // when one runs).
    Window Start(Child& game) {
        game.pid = Spawn({GORVANTA_GAME_PROGRAM, "--no-record"}, dir_, GameEnvironment(display_, kClock, dir_),
                         "/dev/null", dir_ + "/stderr");
        Window win = 0;
        EXPECT_TRUE(Within(30,
                           [&] {
                               win = FindGame(d_, DefaultRootWindow(d_));
                               return win && (!manager_ || Framed(d_, win));
                           }))
            << "no window: " << ReadAll(dir_ + "/stderr");
        return win;
    }

    // The window comes to want within ten seconds; what it came to.
    Place Await(Window win, const Place& want) {
        Place p;
        Within(10, [&] { return PlaceOf(d_, win, p) && p == want; });
        return p;
    }

    // Ctrl-Break (SIGINT): the program ends as a player ends it.
    void Quit(Child& game) {
        kill(game.pid, SIGINT);
        EXPECT_EQ(game.ExitCode(20), 0) << ReadAll(dir_ + "/stderr");
    }

    const TempDir home_{"gorvanta-place"};
    std::string dir_, display_;
    Child xvfb_, wm_;
    Display* d_ = nullptr;
    bool manager_ = false;
};

const Place kSaved{100, 80, 640, 480};
const Place kWholeScreen{0, 0, kScreenW, kScreenH};
const char* const kSavedText = "[window]\nx=100\ny=80\nwidth=640\nheight=480\n";

}  // namespace

TEST_F(WindowPlace, TenStartsUnderAWindowManagerLeaveTheWindowWhereItWas) {
    if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/deps.sh installs it)";
    StartManager();
    manager_ = true;
    WriteSettings(kSavedText);
    for (int start = 1; start <= 10; ++start) {
        Child game;
        const Window win = Start(game);
        ASSERT_NE(win, 0u);
        const Place p = Await(win, kSaved);
        EXPECT_EQ(Text(p), Text(kSaved)) << "start " << start;
        Quit(game);
        const host::WindowSettings s = Settings();
        EXPECT_EQ(Text({s.x, s.y, s.width, s.height}), Text(kSaved)) << "window.ini after start " << start;
        EXPECT_FALSE(s.fullscreen);
        if (HasFailure()) break;
    }
}

TEST_P(WindowPlace, AFullScreenQuitKeepsTheWindowedPlace) {
    manager_ = GetParam();
    if (manager_) {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/deps.sh installs it)";
        StartManager();
    }
    WriteSettings(kSavedText);
    {
        Child game;
        const Window win = Start(game);
        ASSERT_NE(win, 0u);
        EXPECT_EQ(Text(Await(win, kSaved)), Text(kSaved));
        SendAltEnter(d_, win);
        EXPECT_EQ(Text(Await(win, kWholeScreen)), Text(kWholeScreen)) << "Alt+Enter: full screen";
        Quit(game);
    }
    host::WindowSettings s = Settings();
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(Text({s.x, s.y, s.width, s.height}), Text(kSaved)) << "window.ini after a full-screen quit";
    {
        Child game;
        const Window win = Start(game);
        ASSERT_NE(win, 0u);
        EXPECT_EQ(Text(Await(win, kWholeScreen)), Text(kWholeScreen)) << "it starts in full screen";
        SendAltEnter(d_, win);
        EXPECT_EQ(Text(Await(win, kSaved)), Text(kSaved)) << "Alt+Enter: back where it was";
        Quit(game);
    }
    s = Settings();
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(Text({s.x, s.y, s.width, s.height}), Text(kSaved));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAManager, WindowPlace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "UnderOpenbox" : "OnABareServer");
                         });

TEST_F(WindowPlace, AltEnterOnABareServerShowsTheWholePicture) {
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
    const Window win = Start(game);
    ASSERT_NE(win, 0u);
    Capture shot;
    ASSERT_TRUE(Within(60, [&] { return CaptureWindow(d_, win, shot) && Mismatches(shot, menu) <= 144; }))
        << "the menu shows in the window";
    SendAltEnter(d_, win);
    // What the X screen shows: the whole picture, scaled to fill it.
    Capture screen;
    int bad = kScreenW * kScreenH;
    Within(10, [&] {
        if (CaptureWindow(d_, DefaultRootWindow(d_), screen)) bad = Mismatches(screen, menu);
        return bad <= 144;
    });
    EXPECT_EQ(screen.w, kScreenW);
    EXPECT_EQ(screen.h, kScreenH);
    EXPECT_LE(bad, 144) << "screen pixels that differ from the menu";
    // And back: the window as it was, the picture whole in it.
    SendAltEnter(d_, win);
    Place p;
    EXPECT_TRUE(Within(10, [&] { return PlaceOf(d_, win, p) && p.w < kScreenW; })) << Text(p);
    EXPECT_TRUE(Within(10, [&] { return CaptureWindow(d_, win, shot) && Mismatches(shot, menu) <= 144; }));
    Quit(game);
}
