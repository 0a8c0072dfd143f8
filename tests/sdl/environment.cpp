// Every SDL test runs without a display or a sound card: SDL's offscreen
// video and dummy audio, unless the environment already names drivers (to
// watch the tests on a real display, say). No OpenGL either: its drivers
// would be loaded and unloaded behind the leak checker's back.
//
// Nothing of a test reaches the real home either: window settings and
// recordings go to a directory of the test process's own, removed when the
// process that made it ends.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sanitizer_exit.h"

namespace {
char g_home[] = "/tmp/gorvanta-sdl-home-XXXXXX";
pid_t g_owner = 0;

void RemoveHome() {
    if (getpid() != g_owner) return;
    const std::string cmd = std::string("rm -rf '") + g_home + "'";
    if (std::system(cmd.c_str()) != 0) return;
}

const bool kDriversChosen = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    // The offscreen driver would load EGL for a window that opens a second
    // time in one process.
    setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so", 0);
    if (mkdtemp(g_home)) {
        g_owner = getpid();
        setenv("XDG_CONFIG_HOME", (std::string(g_home) + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(g_home) + "/data").c_str(), 1);
        std::atexit(RemoveHome);
    }
    return true;
}();
}  // namespace
