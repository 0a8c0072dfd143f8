// Two real windows play a network game on 127.0.0.1, on an X display of the
// test's own, with the default window settings: the host's window without
// the focus, Pause at the guest and then at the host for 15 seconds each.
// The game goes on through all of it, both windows end as one, the guest
// showed the game's pictures and sound as the host did, and both kept the
// same recording. Each window logs its pictures and speaker changes
// (GORVANTA_FRAME_LOG) for the comparison.
#include <gtest/gtest.h>

// Before Xlib, whose macros (None) would clash with the host's names.
#include "window/overlay.h"

#include "../temp_dir.h"
#include "x_window.h"

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <png.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kClock = "11:22:33.44";

bool Within(int seconds, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// A UDP port of 127.0.0.1 that was free a moment ago.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

void SendKey(Display* d, Window win, KeySym sym) {
    static Time time = 1000;
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = win;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = (time += 50);
        e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 1;
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        XSendEvent(d, win, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(d);
        Sleep(40);
    }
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

// The mapped top-level window whose title holds `part`; 0 when none.
Window WindowTitled(Display* d, const std::string& part) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= 320 &&
            Title(d, children[i]).find(part) != std::string::npos)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// With GORVANTA_TEST_CAPTURES=DIR, what a window showed goes there as a PNG,
// to look at.
void Keep(Display* d, Window win, const char* name) {
    const char* keep = std::getenv("GORVANTA_TEST_CAPTURES");
    Capture c;
    if (!keep || !CaptureWindow(d, win, c)) return;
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

int OverlayPixels(Display* d, Window win) {
    Capture c;
    if (!CaptureWindow(d, win, c)) return -1;
    int n = 0;
    for (uint32_t v : c.rgb) n += v == (host::kOverlayBack & 0xFFFFFF);
    return n;
}

// A window's log: its distinct pictures and speaker changes, with the moment.
struct Log {
    struct Frame {
        std::string hash;
        int64_t us;
    };
    struct Tone {
        unsigned hz;
        int64_t us;
    };
    std::vector<Frame> frames;
    std::vector<Tone> tones;

    static Log Read(const std::string& path) {
        Log log;
        std::istringstream in(ReadAll(path));
        std::string kind;
        while (in >> kind) {
            if (kind == "F") {
                Frame f;
                in >> f.hash >> f.us;
                log.frames.push_back(f);
            } else {
                Tone t{};
                in >> t.hz >> t.us;
                log.tones.push_back(t);
            }
        }
        return log;
    }
    int FramesBetween(int64_t from, int64_t to) const {
        int n = 0;
        for (const Frame& f : frames) n += f.us >= from && f.us < to ? 1 : 0;
        return n;
    }
    // Microseconds the speaker sounded between the moments.
    int64_t SoundingBetween(int64_t from, int64_t to) const {
        int64_t total = 0;
        for (size_t i = 0; i + 1 < tones.size(); ++i) {
            if (tones[i].hz == 0) continue;
            const int64_t a = std::max(tones[i].us, from), b = std::min(tones[i + 1].us, to);
            if (b > a) total += b - a;
        }
        return total;
    }
    int64_t LastFrameUs() const { return frames.empty() ? 0 : frames.back().us; }
};

class NetWindowPlay : public ::testing::Test {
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

    // A window program in a folder of its own (its window.ini, recordings
    // and logs there; no window.ini at first: the defaults).
    void Start(Child& c, const std::string& name, const std::vector<std::string>& args) {
        const std::string dir = dir_ + "/" + name;
        mkdir(dir.c_str(), 0700);
        std::vector<std::string> argv{GORVANTA_GAME_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = GameEnvironment(display_, kClock, dir);
        env.push_back("GORVANTA_FRAME_LOG=" + dir + "/frames");
        c.pid = Spawn(argv, dir, env, dir + "/stdout", dir + "/stderr");
    }

    // Two computer players, one round, set up from the host's window (its
    // main menu faded in).
    void StartShortGame(Window hw) {
        for (int i = 0; i < 3; ++i) SendKey(d_, hw, XK_Left);
        for (int i = 0; i < 19; ++i) SendKey(d_, hw, XK_Down);
        const KeySym setup[] = {XK_s, XK_Up, XK_Prior, XK_Up, XK_Return};
        for (KeySym k : setup) SendKey(d_, hw, k);
        Sleep(3000);
    }

    // The host ends the game: Esc (the user break), End Game, Yes, the
    // statistics, and leaving from the main menu. Each key once the host's
    // picture has settled (the dialog it opened waits): a slow machine (a
    // sanitized build) takes its time.
    void EndGame(Window hw, const std::string& hostFrames) {
        const auto settled = [&]() {
            return Within(20, [&] {
                const int64_t last = Log::Read(hostFrames).LastFrameUs();
                return last > 0 && NowUs() - last > 700000;
            });
        };
        const KeySym end[] = {XK_Escape, XK_n, XK_y, XK_Return, XK_x, XK_y};
        for (KeySym k : end) {
            SendKey(d_, hw, k);
            Sleep(300);
            EXPECT_TRUE(settled()) << "the host's picture kept changing after key " << k;
        }
    }

    const TempDir home_{"gorvanta-netplay"};
    std::string dir_, display_;
    Child xvfb_;
    Display* d_ = nullptr;
};

}  // namespace

TEST_F(NetWindowPlay, TwoWindowsPlayOneGameThroughPausesAndFocusChanges) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const std::string where = std::to_string(port);
    Child host, guest;
    Start(host, "host", {"--host", where, "--guests", "1", "--record", "host.gvr"});
    Window hw = 0;
    ASSERT_TRUE(Within(30, [&] { return (hw = WindowTitled(d_, "hosting on port " + where)) != 0; }));
    // The waiting screen over the picture.
    EXPECT_TRUE(Within(10, [&] { return OverlayPixels(d_, hw) > 5000; })) << "the host shows who it waits for";
    Keep(d_, hw, "net-host-waiting");

    Start(guest, "guest", {"--join", "127.0.0.1:" + where, "--slots", "2", "--record", "guest.gvr"});
    Window gw = 0;
    ASSERT_TRUE(Within(30, [&] { return (gw = WindowTitled(d_, "guest of 127.0.0.1:" + where)) != 0; }));
    ASSERT_TRUE(Within(20, [&] { return Title(d_, hw).find("slots 2") != std::string::npos; })) << Title(d_, hw);
    // The guest's window has the focus, the host's not (a default window
    // pauses then; a network game does not).
    XSetInputFocus(d_, gw, RevertToParent, CurrentTime);
    XFlush(d_);
    EXPECT_TRUE(Within(10, [&] { return OverlayPixels(d_, hw) == 0; })) << "the host's window without focus holds";

    // Two computer players, one round, set up from the host's window once
    // its start-up has faded the main menu in.
    const std::string hostFrames = dir_ + "/host/frames", guestFrames = dir_ + "/guest/frames";
    ASSERT_TRUE(Within(30, [&] {
        const int64_t last = Log::Read(hostFrames).LastFrameUs();
        return last > 0 && NowUs() - last > 1000000;
    }));
    StartShortGame(hw);

    // The guest pauses its own view for 15 s: the game goes on at the host.
    SendKey(d_, gw, XK_Pause);
    EXPECT_TRUE(Within(5, [&] { return OverlayPixels(d_, gw) > 1000; })) << "Paused shows at the guest";
    const int64_t guestPaused = NowUs();
    Sleep(15000);
    EXPECT_GT(Log::Read(hostFrames).FramesBetween(guestPaused, NowUs()), 100) << "the host's game went on";
    SendKey(d_, gw, XK_Pause);
    Keep(d_, gw, "net-guest-catching-up");
    // It catches up (a few seconds at most), then plays live.
    Sleep(4000);

    // The host pauses: every machine stands, and the guest says so.
    SendKey(d_, hw, XK_Pause);
    EXPECT_TRUE(Within(3, [&] { return OverlayPixels(d_, gw) > 1000; })) << "the guest shows the host's pause";
    Keep(d_, gw, "net-guest-host-paused");
    const int64_t hostPaused = NowUs();
    Sleep(15000);
    const Log during = Log::Read(hostFrames);
    const Log guestDuring = Log::Read(guestFrames);
    SendKey(d_, hw, XK_Pause);
    const int64_t resumed = NowUs();
    EXPECT_LE(during.FramesBetween(hostPaused + 1000000, resumed), 0) << "the host's game stood";
    EXPECT_LE(guestDuring.FramesBetween(hostPaused + 1000000, resumed), 0) << "the guest's game stood";
    EXPECT_TRUE(Within(3, [&] { return OverlayPixels(d_, gw) < 1000; })) << "the guest's box goes with the pause";

    // Some play after the pauses, then the host ends the game: Esc (the user
    // break), End Game, Yes, the statistics, and leaving from the main menu.
    Sleep(10000);
    const int64_t gameEnd = NowUs();
    EndGame(hw, hostFrames);
    EXPECT_EQ(host.ExitCode(30), 0) << ReadAll(dir_ + "/host/stderr");
    EXPECT_EQ(guest.ExitCode(30), 0) << ReadAll(dir_ + "/guest/stderr");

    // One game: the same recording at both, which replays.
    const std::string recorded = ReadAll(dir_ + "/host/host.gvr");
    EXPECT_FALSE(recorded.empty());
    EXPECT_TRUE(recorded == ReadAll(dir_ + "/guest/guest.gvr")) << "the recordings differ";
    const std::string cmd =
        std::string(GORVANTA_HEADLESS_PROGRAM) + " --replay '" + dir_ + "/host/host.gvr' > '" + dir_ + "/replay' 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0) << ReadAll(dir_ + "/replay");

    // The same last picture, and the guest live after the host's pause:
    // as many pictures as the host showed, and as much sound.
    const Log h = Log::Read(hostFrames), g = Log::Read(guestFrames);
    ASSERT_FALSE(h.frames.empty());
    ASSERT_FALSE(g.frames.empty());
    EXPECT_EQ(h.frames.back().hash, g.frames.back().hash) << "the windows ended on different pictures";
    const int64_t from = resumed + 1000000, to = gameEnd;
    ASSERT_GT(to - from, 3000000) << "too little play after the pauses to compare";
    const int hostCount = h.FramesBetween(from, to), guestCount = g.FramesBetween(from, to + 200000);
    EXPECT_GT(hostCount, 30);
    EXPECT_GE(guestCount * 10, hostCount * 8) << "host " << hostCount << " pictures, guest " << guestCount;
    EXPECT_LE(guestCount * 10, hostCount * 12) << "host " << hostCount << " pictures, guest " << guestCount;
    const int64_t hostSound = h.SoundingBetween(from, to), guestSound = g.SoundingBetween(from, to + 200000);
    EXPECT_GT(hostSound, 500000);
    EXPECT_GE(guestSound * 10, hostSound * 8) << "host " << hostSound << " us of sound, guest " << guestSound;
    // The game's speaker calls are the same at both, tone for tone.
    ASSERT_EQ(h.tones.size(), g.tones.size());
    for (size_t i = 0; i < h.tones.size(); ++i) ASSERT_EQ(h.tones[i].hz, g.tones[i].hz) << i;
}

namespace {

// What the display's clipboard holds (CLIPBOARD as UTF-8, asked of its
// owner); "" when nobody answers within three seconds.
std::string ClipboardText(Display* d) {
    const Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               into = XInternAtom(d, "GORVANTA_TEST_PASTE", False);
    XConvertSelection(d, clipboard, utf8, into, me, CurrentTime);
    XFlush(d);
    std::string text;
    Within(3, [&] {
        XEvent e;
        if (!XCheckTypedWindowEvent(d, me, SelectionNotify, &e)) return false;
        if (e.xselection.property == 0) return true;  // refused
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, me, into, 0, 4096, True, AnyPropertyType, &type, &format, &items, &left, &data) ==
                Success &&
            data) {
            text.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return true;
    });
    XDestroyWindow(d, me);
    return text;
}

}  // namespace

// Through a relay on 127.0.0.1: the host's window shows its invite code in
// its title and over the picture, F7 puts the join command on the display's
// clipboard, a second window joins by the code, the invite leaves the
// picture, and the two play a short game to its end with the same recording,
// which replays.
TEST_F(NetWindowPlay, TwoWindowsPlayThroughARelayJoinedByTheInviteCode) {
#ifndef GORVANTA_RELAY_PROGRAM
    GTEST_SKIP() << "built without the relay";
#else
    Child relay, host, guest;
    relay.pid = Spawn({GORVANTA_RELAY_PROGRAM, "--port", "0", "--bind", "127.0.0.1"}, dir_, {}, "/dev/null",
                      dir_ + "/relay.err");
    std::string url;
    ASSERT_TRUE(Within(10, [&] {
        const std::string log = ReadAll(dir_ + "/relay.err");
        const size_t at = log.find("listening on 127.0.0.1:");
        const size_t end = log.find('\n', at);
        if (at == std::string::npos || end == std::string::npos) return false;
        url = "ws://" + log.substr(at + 13, end - at - 13);
        return true;
    })) << ReadAll(dir_ + "/relay.err");

    Start(host, "host", {"--host", "--relay", url, "--guests", "1", "--record", "host.gvr"});
    Window hw = 0;
    ASSERT_TRUE(Within(30, [&] { return (hw = WindowTitled(d_, "Invite code: ")) != 0; }))
        << ReadAll(dir_ + "/host/stderr");
    const std::string title = Title(d_, hw);
    const std::string code = title.substr(title.find("Invite code: ") + 13, 6);
    const std::string command = "gorvanta --join " + code + " --relay " + url;
    EXPECT_NE(ReadAll(dir_ + "/host/stderr").find(command), std::string::npos) << ReadAll(dir_ + "/host/stderr");
    // The invite's box at the top of the picture, over it.
    const auto overlayAtTop = [&]() {
        Capture c;
        if (!CaptureWindow(d_, hw, c)) return -1;
        int n = 0;
        for (size_t i = 0; i < c.rgb.size() / 8; ++i) n += c.rgb[i] == (host::kOverlayBack & 0xFFFFFF);
        return n;
    };
    EXPECT_TRUE(Within(10, [&] { return overlayAtTop() > 500; })) << "the invite shows at the top";
    Keep(d_, hw, "relay-host-invite");

    SendKey(d_, hw, XK_F7);
    std::string pasted;
    EXPECT_TRUE(Within(10, [&] { return (pasted = ClipboardText(d_)) == command; })) << pasted;

    Start(guest, "guest", {"--join", code, "--relay", url, "--slots", "2", "--record", "guest.gvr"});
    Window gw = 0;
    ASSERT_TRUE(Within(30, [&] { return (gw = WindowTitled(d_, "guest of game " + code)) != 0; }))
        << ReadAll(dir_ + "/guest/stderr");
    ASSERT_TRUE(Within(20, [&] { return Title(d_, hw).find("slots 2") != std::string::npos; })) << Title(d_, hw);
    EXPECT_NE(Title(d_, hw).find("Invite code: " + code), std::string::npos) << "the title keeps the code";
    EXPECT_TRUE(Within(10, [&] { return overlayAtTop() == 0; })) << "the invite leaves once the game starts";

    const std::string hostFrames = dir_ + "/host/frames";
    ASSERT_TRUE(Within(30, [&] {
        const int64_t last = Log::Read(hostFrames).LastFrameUs();
        return last > 0 && NowUs() - last > 1000000;
    }));
    // Some play, then the host's player ends it all with Ctrl-Break (here
    // SIGINT, as the desktop would send it): the game says its farewell at
    // the host and the guest alike.
    StartShortGame(hw);
    Sleep(10000);
    Keep(d_, gw, "relay-guest-playing");
    ASSERT_EQ(kill(host.pid, SIGINT), 0);
    EXPECT_EQ(host.ExitCode(30), 0) << ReadAll(dir_ + "/host/stderr");
    EXPECT_EQ(guest.ExitCode(30), 0) << ReadAll(dir_ + "/guest/stderr");

    const std::string recorded = ReadAll(dir_ + "/host/host.gvr");
    EXPECT_FALSE(recorded.empty());
    EXPECT_TRUE(recorded == ReadAll(dir_ + "/guest/guest.gvr")) << "the recordings differ";
    const std::string cmd =
        std::string(GORVANTA_HEADLESS_PROGRAM) + " --replay '" + dir_ + "/host/host.gvr' > '" + dir_ + "/replay' 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0) << ReadAll(dir_ + "/replay");
#endif
}
