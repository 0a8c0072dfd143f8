// The game in a real X window (on Xvfb) against the headless host: started
// at the same time of day, both must show the same battlefield and main
// menu, pixel for pixel where the window's picture has its pixel centres.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../temp_dir.h"
#include "host/sdl/geometry.h"

namespace {

constexpr const char* kClock = "12:34:56.78";

bool OnPath(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Children write nowhere near the test's own output: a child left running
// must not hold a pipe of whoever runs the tests open.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
            int outFd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(outFd >= 0 ? outFd : devNull, 1);
        dup2(devNull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

std::string ReadAll(const std::string& path) {
    std::string s;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// Ends the process at the end of the scope, whatever the test's outcome.
struct Reaper {
    pid_t pid = -1;
    ~Reaper() {
        if (pid <= 0) return;
        // Politely first, so that Xvfb takes its lock file away.
        kill(pid, SIGTERM);
        for (int i = 0; i < 40; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// Waits up to ten seconds; false if the process is still running.
bool WaitExit(Reaper& r, int& status) {
    for (int i = 0; i < 100; ++i) {
        if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
            r.pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Capture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

// The first mapped top-level window of the display, as it shows.
bool CaptureWindow(Display* d, Capture& out) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.width < 320) continue;
        XImage* img = XGetImage(d, children[i], 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap);
        if (!img) continue;
        out.w = a.width;
        out.h = a.height;
        out.rgb.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                out.rgb[static_cast<size_t>(y * a.width + x)] = static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
        XDestroyImage(img);
        found = true;
    }
    if (children) XFree(children);
    return found;
}

int Mismatches(const Capture& c, const std::vector<uint8_t>& want) {
    const host::Rect pic = host::PictureRect(c.w, c.h);
    int bad = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int wx = pic.x + static_cast<int>((x + 0.5) * pic.w / 320);
            int wy = pic.y + static_cast<int>((y + 0.5) * pic.h / 200);
            uint32_t v = c.rgb[static_cast<size_t>(wy * c.w + wx)];
            const uint8_t* p = &want[static_cast<size_t>(y * 320 + x) * 3];
            int dr = std::abs(static_cast<int>(v >> 16) - p[0]);
            int dg = std::abs(static_cast<int>((v >> 8) & 0xFF) - p[1]);
            int db = std::abs(static_cast<int>(v & 0xFF) - p[2]);
            if (dr > 2 || dg > 2 || db > 2) ++bad;
        }
    return bad;
}

}  // namespace

TEST(RealWindow, ShowsWhatTheHeadlessHostShows) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const TempDir home("gorvanta-window");
    const std::string dir = home.path();
    ASSERT_NE(dir, "");

    // The headless host at the main menu, the first time it waits for input.
    {
        std::FILE* f = std::fopen((dir + "/script").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("dump menu\n", f);
        std::fclose(f);
        pid_t pid = Spawn({GORVANTA_HEADLESS_PROGRAM, "--clock", kClock, "--script", "script"}, dir, {});
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 3);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, (dir + "/menu.png").c_str()));
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> want(320 * 200 * 3);
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, want.data(), 320 * 3, nullptr));

    // A display of its own: Xvfb names its number through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Reaper xvfb;
    xvfb.pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                     "", {});
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;

    const std::string outPath = dir + "/stdout";
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Reaper game;
    game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir,
                     // Xvfb has no GPU: the game would settle on SDL's
                     // software renderer after probing OpenGL, which the
                     // leak checker of a sanitized build cannot follow.
                     {"DISPLAY=" + display, std::string("GORVANTA_CLOCK=") + kClock, "SDL_VIDEODRIVER=x11",
                      "XDG_DATA_HOME=" + dir + "/data", "XDG_CONFIG_HOME=" + dir + "/config", "SDL_AUDIODRIVER=dummy",
                      "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0",
                      std::string("LSAN_OPTIONS=suppressions=") + GORVANTA_LSAN_SUPPRESSIONS},
                     out);
    close(out);

    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    // Start-up fades the battlefield in, then the menu opens: wait for the
    // picture to settle (the pointer may differ: it follows the X pointer).
    int bad = 320 * 200;
    Capture shot;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (CaptureWindow(d, shot)) bad = Mismatches(shot, want);
        if (bad <= 144) break;
    }
    XCloseDisplay(d);
    EXPECT_EQ(shot.w, 1280);
    EXPECT_EQ(shot.h, 960);
    EXPECT_LE(bad, 144) << "screen pixels that differ";

    // SIGINT is Ctrl-Break: text mode, the farewell line, exit code 0.
    kill(game.pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(WaitExit(game, status)) << "the game did not end on SIGINT";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(outPath), "Thanks for playing Gorvanta!\n");
}
