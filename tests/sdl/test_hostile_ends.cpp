// The game in a window when the world around it goes: the display lost under
// it, no display at all, the desktop asking it to end, standard output gone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../temp_dir.h"
#include "x_window.h"

namespace {

// Standard error without the leak checker's list of the suppressions it
// used (sanitized builds print it at every exit).
std::string Messages(const std::string& err) {
    const size_t at = err.find("-----------------------------------------------------\nSuppressions used:");
    return at == std::string::npos ? err : err.substr(0, at);
}

// True once the game's window shows something that is not black: the game
// has faded its battlefield in, its break handler is set.
bool WaitForPicture(const std::string& display, int seconds) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool seen = false;
    Capture shot;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!CaptureWindow(d, GameWindow(d), shot)) continue;
        for (int y = 0; y < shot.h && !seen; y += 7)
            for (int x = 0; x < shot.w && !seen; x += 7) seen = shot.rgb[static_cast<size_t>(y * shot.w + x)] != 0;
    }
    XCloseDisplay(d);
    return seen;
}

// The game on an Xvfb of its own.
struct GameOnDisplay {
    Child xvfb;
    std::string display;
    Child game;  // ends before its display
};

// Starts the display and the game on it in dir (standard error into
// dir/err), and waits for its picture.
void Start(GameOnDisplay& g, const std::string& dir, const std::string& outPath) {
    g.display = StartXvfb(g.xvfb);
    ASSERT_FALSE(g.display.empty()) << "Xvfb did not start";
    g.game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir, GameEnvironment(g.display), outPath, dir + "/err");
    ASSERT_TRUE(WaitForPicture(g.display, 30)) << "the game showed nothing";
}

}  // namespace

// The X server dies under the running game: it ends within seconds with exit
// code 1 and one line naming the display, instead of spinning for ever in a
// destructor that talks to the dead connection.
TEST(HostileEnds, LostDisplayEndsTheGameWithOneLine) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const TempDir home("gorvanta-ends");
    const std::string& dir = home.path();
    ASSERT_FALSE(dir.empty());
    GameOnDisplay g;
    ASSERT_NO_FATAL_FAILURE(Start(g, dir, dir + "/out"));

    kill(g.xvfb.pid, SIGKILL);
    int status = 0;
    ASSERT_TRUE(g.xvfb.Wait(status, 10));
    ASSERT_TRUE(g.game.Wait(status, 20)) << "the game went on without its display";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Messages(ReadAll(dir + "/err")), "gorvanta: lost the connection to the display " + g.display + "\n");
    EXPECT_EQ(ReadAll(dir + "/out"), "");
}

// No display at all: SDL would draw into memory and the game would run
// unseen for ever. It says so and ends, unless SDL_VIDEODRIVER asks for a
// driver that draws nowhere (as the tests themselves do).
TEST(HostileEnds, NoDisplayIsAnErrorUnlessAnInvisibleDriverIsAsked) {
    const TempDir home("gorvanta-ends");
    const std::string& dir = home.path();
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
}

// SIGTERM and SIGHUP (a desktop logging out, a terminal closed) are Ctrl-Break:
// text mode, the farewell and exit code 0, instead of a silent death.
TEST(HostileEnds, TermAndHangUpSayFarewellLikeCtrlBreak) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (int signal : {SIGTERM, SIGHUP}) {
        const TempDir home("gorvanta-ends");
        const std::string& dir = home.path();
        ASSERT_FALSE(dir.empty());
        GameOnDisplay g;
        ASSERT_NO_FATAL_FAILURE(Start(g, dir, dir + "/out"));
        kill(g.game.pid, signal);
        int status = 0;
        ASSERT_TRUE(g.game.Wait(status, 20)) << "signal " << signal << " did not end the game";
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal << " killed the game";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
        EXPECT_EQ(ReadAll(dir + "/out"), "Thanks for playing Gorvanta!\n") << "signal " << signal;
    }
}

// The farewell cannot be written (standard output is a full disk): the game
// says so on standard error and its exit code is no longer success.
TEST(HostileEnds, LostFarewellIsReported) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const TempDir home("gorvanta-ends");
    const std::string& dir = home.path();
    ASSERT_FALSE(dir.empty());
    GameOnDisplay g;
    ASSERT_NO_FATAL_FAILURE(Start(g, dir, "/dev/full"));
    kill(g.game.pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(g.game.Wait(status, 20)) << "the game did not end on SIGINT";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_EQ(Messages(ReadAll(dir + "/err")),
              "gorvanta: the farewell could not be written to standard output: No space left on device\n");
}
