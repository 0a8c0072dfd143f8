// Every SDL test runs without a display or a sound card: SDL's offscreen
// video and dummy audio, unless the environment already names drivers (to
// watch the tests on a real display, say). No OpenGL either: its drivers
// would be loaded and unloaded behind the leak checker's back.
#include <cstdlib>
#include <string>

#include "sanitizer_exit.h"

namespace {
const bool kDriversChosen = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    // Nothing of a test reaches the real home: window settings and
    // recordings go to a directory of the test run's own.
    static char home[] = "/tmp/gorvanta-sdl-home-XXXXXX";
    if (mkdtemp(home)) {
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    }
    return true;
}();
}  // namespace
