// The game in a real X window (on Xvfb) against the headless host: started
// at the same time of day, both must show the same battlefield and main
// menu, pixel for pixel where the window's picture has its pixel centres.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../temp_dir.h"
#include "x_window.h"

constexpr const char* kClock = "12:34:56.78";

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
    std::vector<uint8_t> want;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(ReadPng(dir + "/menu.png", want, w, h));
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 200u);

    Child xvfb;
    const std::string display = StartXvfb(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    const std::string outPath = dir + "/stdout";
    Child game;
    game.pid = Spawn({GORVANTA_GAME_PROGRAM}, dir, GameEnvironment(display, kClock, dir), outPath);

    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    // Start-up fades the battlefield in, then the menu opens: wait for the
    // picture to settle (the pointer may differ: it follows the X pointer).
    int bad = 320 * 200;
    Capture shot;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (CaptureWindow(d, GameWindow(d), shot)) bad = Mismatches(shot, want);
        if (bad <= 144) break;
    }
    XCloseDisplay(d);
    EXPECT_EQ(shot.w, 1280);
    EXPECT_EQ(shot.h, 960);
    EXPECT_LE(bad, 144) << "screen pixels that differ";

    // SIGINT is Ctrl-Break: text mode, the farewell line, exit code 0.
    kill(game.pid, SIGINT);
    int status = 0;
    ASSERT_TRUE(game.Wait(status, 10)) << "the game did not end on SIGINT";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(outPath), "Thanks for playing Gorvanta!\n");
}
