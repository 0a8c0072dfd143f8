// The game in a window when the world around it goes: the display lost under
// it, no display at all, the desktop asking it to end, standard output gone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool OnPath(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct Child {
    pid_t pid = -1;
    // Ends the process at the end of the scope, whatever the test's outcome.
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 40; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Waits up to `seconds`; false while the process still runs.
    bool Wait(int& status, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// Starts argv with the environment changed by `env` ("NAME=value" sets,
// "NAME" alone removes); standard output and error go to the files given
// (or nowhere).
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
            const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null") {
    pid_t pid = fork();
    if (pid == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) {
            if (e.find('=') == std::string::npos)
                unsetenv(e.c_str());
            else
                putenv(const_cast<char*>(e.c_str()));
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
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

// Standard error without the leak checker's list of the suppressions it
// used (sanitized builds print it at every exit).
std::string Messages(const std::string& err) {
    const size_t at = err.find("-----------------------------------------------------\nSuppressions used:");
    return at == std::string::npos ? err : err.substr(0, at);
}

std::string TempDir() {
    char templ[] = "/tmp/gorvanta-ends-XXXXXX";
    const char* dir = mkdtemp(templ);
    return dir ? dir : "";
}

// A display of its own: Xvfb names its number through a pipe.
std::string StartXvfb(Child& xvfb) {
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

// The environment of a game in the Xvfb display: x11 and the software
// renderer (Xvfb has no GPU; the leak checker cannot follow OpenGL's
// drivers), no sound.
std::vector<std::string> GameEnvironment(const std::string& display) {
    return {"DISPLAY=" + display,
            "SDL_VIDEODRIVER=x11",
            "SDL_AUDIODRIVER=dummy",
            "SDL_RENDER_DRIVER=software",
            "SDL_FRAMEBUFFER_ACCELERATION=0",
            std::string("LSAN_OPTIONS=suppressions=") + GORVANTA_LSAN_SUPPRESSIONS};
}

// True once a mapped window of the display shows something that is not
// black: the game has faded its battlefield in, its break handler is set.
bool WaitForPicture(const std::string& display, int seconds) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool seen = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, root, &root, &parent, &children, &n)) continue;
        for (unsigned int i = 0; i < n && !seen; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.width < 320) continue;
            XImage* img = XGetImage(d, children[i], 0, 0, static_cast<unsigned>(a.width),
                                    static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
            if (!img) continue;
            for (int y = 0; y < a.height && !seen; y += 7)
                for (int x = 0; x < a.width && !seen; x += 7) seen = (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
            XDestroyImage(img);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return seen;
}

}  // namespace

// The X server dies under the running game: it ends within seconds with exit
// code 1 and one line naming the display, instead of spinning for ever in a
// destructor that talks to the dead connection.
TEST(HostileEnds, LostDisplayEndsTheGameWithOneLine) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    Child xvfb;
    const std::string display = StartXvfb(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    Child game;
    game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir, GameEnvironment(display), dir + "/out", dir + "/err");
    ASSERT_TRUE(WaitForPicture(display, 30)) << "the game showed nothing";

    kill(xvfb.pid, SIGKILL);
    int status = 0;
    ASSERT_TRUE(xvfb.Wait(status, 10));
    ASSERT_TRUE(game.Wait(status, 20)) << "the game went on without its display";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Messages(ReadAll(dir + "/err")), "gorvanta: lost the connection to the display " + display + "\n");
    EXPECT_EQ(ReadAll(dir + "/out"), "");
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// No display at all: SDL would draw into memory and the game would run
// unseen for ever. It says so and ends, unless SDL_VIDEODRIVER asks for a
// driver that draws nowhere (as the tests themselves do).
TEST(HostileEnds, NoDisplayIsAnErrorUnlessAnInvisibleDriverIsAsked) {
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const struct {
        const char* what;
        std::vector<std::string> env;
        std::string message;
    } cases[] = {
        {"no DISPLAY",
         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
         "gorvanta: cannot open a window: no display to show it on (DISPLAY is not set)\n"},
        {"a display nobody serves",
         {"DISPLAY=:7391", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
         "gorvanta: cannot open a window: the display :7391 does not answer\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = c.env;
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back(std::string("LSAN_OPTIONS=suppressions=") + GORVANTA_LSAN_SUPPRESSIONS);
        env.push_back("XDG_RUNTIME_DIR=" + dir);  // so that no other library talks
        Child game;
        game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir, env, dir + "/out", dir + "/err");
        int status = 0;
        ASSERT_TRUE(game.Wait(status, 20)) << c.what << ": the game runs without a window";
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
        const std::string err = Messages(ReadAll(dir + "/err"));
        ASSERT_GE(err.size(), c.message.size()) << c.what << ": " << err;
        EXPECT_EQ(err.substr(err.size() - c.message.size()), c.message) << c.what;
        EXPECT_EQ(ReadAll(dir + "/out"), "") << c.what;
    }

    // Asked for: the game runs (and a SIGINT ends it as Ctrl-Break does).
    Child game;
    game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir,
                     {"DISPLAY", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                      std::string("LSAN_OPTIONS=suppressions=") + GORVANTA_LSAN_SUPPRESSIONS},
                     dir + "/out", dir + "/err");
    int status = 0;
    EXPECT_FALSE(game.Wait(status, 3)) << "ended: " << ReadAll(dir + "/err");
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// SIGTERM and SIGHUP (a desktop logging out, a terminal closed) are Ctrl-Break:
// text mode, the farewell and exit code 0, instead of a silent death.
TEST(HostileEnds, TermAndHangUpSayFarewellLikeCtrlBreak) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (int signal : {SIGTERM, SIGHUP}) {
        const std::string dir = TempDir();
        ASSERT_FALSE(dir.empty());
        Child xvfb;
        const std::string display = StartXvfb(xvfb);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        Child game;
        game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir, GameEnvironment(display), dir + "/out", dir + "/err");
        ASSERT_TRUE(WaitForPicture(display, 30)) << "the game showed nothing";
        kill(game.pid, signal);
        int status = 0;
        ASSERT_TRUE(game.Wait(status, 20)) << "signal " << signal << " did not end the game";
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal << " killed the game";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
        EXPECT_EQ(ReadAll(dir + "/out"), "Thanks for playing Gorvanta!\n") << "signal " << signal;
        EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
}

// The farewell cannot be written (standard output is a full disk): the game
// says so on standard error and its exit code is no longer success.
TEST(HostileEnds, LostFarewellIsReported) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    Child xvfb;
    const std::string display = StartXvfb(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    Child game;
    game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir, GameEnvironment(display), "/dev/full", dir + "/err");
    ASSERT_TRUE(WaitForPicture(display, 30)) << "the game showed nothing";
    kill(game.pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(game.Wait(status, 20)) << "the game did not end on SIGINT";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_EQ(Messages(ReadAll(dir + "/err")),
              "gorvanta: the farewell could not be written to standard output: No space left on device\n");
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}
