// Recorded games between the real X window (on Xvfb, keys as X events) and
// the headless host, both ways: a game played in the window replays headless
// to the picture the window showed, and a headless recording plays in the
// window to the headless end picture. On the way, the window's overlay shows
// over the picture and never in the recording or the screenshot.
#include <gtest/gtest.h>

// Before Xlib, whose macros (None) would clash with the host's names.
#include "host/sdl/geometry.h"
#include "host/sdl/overlay.h"
#include "replay/codec.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool OnPath(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
            int outFd = -1, int errFd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(outFd >= 0 ? outFd : devNull, 1);
        dup2(errFd >= 0 ? errFd : devNull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Reaper {
    pid_t pid = -1;
    ~Reaper() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 40; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The exit code, or -1 when the process runs on after 20 s.
int WaitExit(Reaper& r) {
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
            r.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// Polls until done() or the deadline; false on the deadline.
bool Within(int seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The display of an Xvfb of the test's own.
std::string StartXvfb(Reaper& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    xvfb.pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                     "", {});
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

std::vector<std::string> GameEnv(const std::string& display, const std::string& dir) {
    return {"DISPLAY=" + display,
            std::string("GORVANTA_CLOCK=") + kClock,
            "SDL_VIDEODRIVER=x11",
            "SDL_AUDIODRIVER=dummy",
            "SDL_RENDER_DRIVER=software",
            "SDL_FRAMEBUFFER_ACCELERATION=0",
            "XDG_DATA_HOME=" + dir + "/data",
            "XDG_CONFIG_HOME=" + dir + "/config",
            std::string("LSAN_OPTIONS=suppressions=") + GORVANTA_LSAN_SUPPRESSIONS};
}

// The game's window: the first mapped top-level window of the display.
Window GameWindow(Display* d) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= 320)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

struct Capture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

bool CaptureWindow(Display* d, Window win, Capture& out) {
    XWindowAttributes a;
    if (!win || !XGetWindowAttributes(d, win, &a)) return false;
    XImage* img =
        XGetImage(d, win, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return false;
    out.w = a.width;
    out.h = a.height;
    out.rgb.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            out.rgb[static_cast<size_t>(y * a.width + x)] = static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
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

int OverlayPixels(const Capture& c) {
    int n = 0;
    for (uint32_t v : c.rgb) n += v == (host::kOverlayBack & 0xFFFFFF);
    return n;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, unsigned& w, unsigned& h) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    w = png.width;
    h = png.height;
    rgb.resize(static_cast<size_t>(w) * h * 3);
    return png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) != 0;
}

// Screen pixels whose middle in the window differs from the 320 x 200 picture.
int Mismatches(const Capture& c, const std::vector<uint8_t>& want) {
    const host::Rect pic = host::PictureRect(c.w, c.h);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int wx = pic.x + static_cast<int>((x + 0.5) * pic.w / 320);
            int wy = pic.y + static_cast<int>((y + 0.5) * pic.h / 200);
            uint32_t v = c.rgb[static_cast<size_t>(wy * c.w + wx)];
            const uint8_t* p = &want[static_cast<size_t>(y * 320 + x) * 3];
            if (std::abs(static_cast<int>(v >> 16) - p[0]) > 2 ||
                std::abs(static_cast<int>((v >> 8) & 0xFF) - p[1]) > 2 ||
                std::abs(static_cast<int>(v & 0xFF) - p[2]) > 2)
                ++bad;
        }
    return bad;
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
        char t[] = "/tmp/gorvanta-play-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
        display_ = StartXvfb(xvfb_);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        d_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(d_, nullptr);
        // A window that went away is the test's finding, not its end.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
        if (!dir_.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
        }
    }

    // Starts the window with args; standard output and error into files.
    void StartGame(Reaper& game, const std::vector<std::string>& args) {
        std::vector<std::string> argv{GORVANTA_GAME_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        game.pid = Spawn(argv, dir_, GameEnv(display_, dir_), out, err);
        close(out);
        close(err);
    }

    std::string dir_, display_;
    Reaper xvfb_;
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

    Reaper game;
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
    EXPECT_EQ(WaitExit(game), 0);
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

    Reaper game;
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
        // The title says so, and the notice is over the picture's top.
        return win && Title(d_, win).find("end of the recording") != std::string::npos &&
               CaptureWindow(d_, win, shot) && OverlayPixels(shot) > 500;
    })) << ReadAll(dir_ + "/stderr");
    Keep(shot, "ended");
    // Under the notice, the headless end.
    EXPECT_LE(Mismatches(shot, end), 144 + 320 * 30) << "screen pixels that differ";
    // It waits for Esc, then ends without the farewell: the recording never
    // reached it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(game.pid, nullptr, WNOHANG), 0) << "still waiting";
    SendKey(d_, win, XK_Escape);
    EXPECT_EQ(WaitExit(game), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "");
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

    Reaper game;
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
    EXPECT_EQ(WaitExit(game), 1);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "");
}
