// The SDL host in a test process: its options there, and a fixture with an
// (offscreen) window of the host's own.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "window/sdl_host.h"

// The host's options in a test: a window of width x height (0 for the
// host's choice); SIGINT stays the test runner's.
inline host::SdlOptions TestOptions(int width = 0, int height = 0) {
    host::SdlOptions o;
    o.width = width;
    o.height = height;
    o.catchSigint = false;
    return o;
}

// For each test, the host with a window of Width x Height in mode 13h,
// installed as the host.
template <int Width, int Height>
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The software renderer draws into the window surface, which the
        // test can read back.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        ASSERT_TRUE(sdl_.Open(TestOptions(Width, Height))) << SDL_GetError();
        host::Install(&sdl_);
        sdl_.SetVideoMode(0x13);
        ASSERT_NE(sdl_.Window(), nullptr);
    }
    void TearDown() override { host::Install(nullptr); }

    // The keys waiting for the game, read.
    std::vector<host::BiosKey> Drain() {
        std::vector<host::BiosKey> keys;
        while (sdl_.KeyWaiting()) keys.push_back(sdl_.ReadKey());
        return keys;
    }

    host::SdlHost sdl_;
};
