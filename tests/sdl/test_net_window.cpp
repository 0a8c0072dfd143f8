// The window of a network guest whose game is lost, or was never found: it
// says why over the picture (opening the window when the game had not yet)
// and waits for Enter or Esc. Only 127.0.0.1 is used.
#include <gtest/gtest.h>

#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launch/launch.h"
#include "window/net_window.h"
#include "window/sdl_host.h"

namespace {

class NetWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        host::SdlOptions o;
        o.catchSigint = false;
        ASSERT_TRUE(sdl_.Open(o)) << SDL_GetError();
        host::Install(&sdl_);
    }
    void TearDown() override { host::Install(nullptr); }
    host::SdlHost sdl_;
};

// A UDP port on 127.0.0.1 that takes packets and never answers.
class SilentPort {
public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentPort() {
        if (fd_ >= 0) close(fd_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

TEST_F(NetWindowTest, TheEndIsSaidOverThePictureNeverInIt) {
    // The game has not opened its window yet: the message opens it.
    ASSERT_EQ(sdl_.Window(), nullptr);
    for (size_t i = 0; i < sizeof sdl_.vram; ++i) sdl_.vram[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> frame(sdl_.vram, sdl_.vram + sizeof sdl_.vram);

    sdl_.ShowEnd("the host left", "Enter joins again, Esc closes the window");
    ASSERT_NE(sdl_.Window(), nullptr);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(sdl_.Window())), "Gorvanta - the host left");
    EXPECT_EQ(sdl_.OverlayLines(),
              (std::vector<std::string>{"the host left", "Enter joins again, Esc closes the window"}));
    sdl_.Present();
    EXPECT_EQ(std::memcmp(frame.data(), sdl_.vram, frame.size()), 0) << "the frame holds no message";
}

TEST_F(NetWindowTest, AJoinThatFindsNoGameSaysSoAndEscEndsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SilentPort silent;
    ASSERT_GT(silent.Port(), 0);
    const std::string where = "127.0.0.1:" + std::to_string(silent.Port());
    // The player's Esc is waiting when the window comes.
    auto join = [this, &where]() {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_ESCAPE;
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        SDL_PushEvent(&e);
        std::vector<std::string> args{"gorvanta", "--join", where};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        launch::LaunchOptions options;
        std::string error;
        ASSERT_TRUE(launch::ParseOptions(launch::Program::Window, {"--join", where}, options, error)) << error;
        launch::LaunchHooks hooks;
        hooks.program = launch::Program::Window;
        host::NetworkHooks(sdl_, hooks, argv.data(), options);
        launch::Launch(sdl_, options, hooks);
    };
    EXPECT_EXIT(
        {
            join();
            std::exit(5);
        },
        // (The child runs the test again, with a port of its own.)
        testing::ExitedWithCode(1), "cannot join 127\\.0\\.0\\.1:[0-9]+: no game at 127\\.0\\.0\\.1:[0-9]+");
}
