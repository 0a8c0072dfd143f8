// The windowed game as a child process on an X display of the test's own
// (Xvfb): starting and ending processes, the display, the game's environment
// on it, and what its window shows. Shared by the tests that drive the real
// window from outside.
//
// Xlib's macros (None, Status, ...) clash with the host's names: include the
// host's headers before this one.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// True when the program is found on PATH.
bool OnPath(const char* program);

// A child process, ended at the end of the scope whatever the test's outcome:
// politely first (SIGTERM, so that Xvfb takes its lock file away), then for
// sure.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Waits up to `seconds` for the end; false while the process still runs.
    bool Wait(int& status, int seconds);
    // The exit code (128 + the signal for a process a signal ended), or -1
    // while the process still runs after `seconds`.
    int ExitCode(int seconds);
};

// Starts argv (looked up on PATH) in dir (unless empty) with the environment
// changed by `env` ("NAME=value" sets, "NAME" alone removes). Standard input
// is /dev/null; standard output and error go to the files given, made afresh.
// Children write nowhere near the test's own output: a child left running
// must not hold a pipe of whoever runs the tests open.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
            const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null");

// The whole file; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// Starts an Xvfb of 1600 x 1200 in xvfb; its display (":N"), named by Xvfb
// through a pipe, or empty when it did not start.
std::string StartXvfb(Child& xvfb);

// The environment of the game on the display: x11 and SDL's software
// renderer (Xvfb has no GPU: the game would settle on it after probing
// OpenGL, whose drivers the leak checker of a sanitized build cannot follow),
// no sound.
std::vector<std::string> GameEnvironment(const std::string& display);
// The same at a fixed time of day, the window's settings and recordings in
// dir.
std::vector<std::string> GameEnvironment(const std::string& display, const char* clock, const std::string& dir);

// The game's window: the first mapped top-level window of the display at
// least 320 pixels wide; 0 when there is none.
Window GameWindow(Display* d);

// What a window shows, a pixel a word.
struct Capture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

// False when win is 0 or gone.
bool CaptureWindow(Display* d, Window win, Capture& out);

// Screen pixels whose middle in the window differs (by more than 2 in a
// channel) from the 320 x 200 picture `want` (RGB, 3 bytes a pixel).
int Mismatches(const Capture& c, const std::vector<uint8_t>& want);

// A PNG file as RGB, 3 bytes a pixel.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, unsigned& w, unsigned& h);
