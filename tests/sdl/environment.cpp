// Every SDL test runs without a display or a sound card: SDL's offscreen
// video and dummy audio, unless the environment already names drivers (to
// watch the tests on a real display, say). No OpenGL either: its drivers
// would be loaded and unloaded behind the leak checker's back.
//
// Nothing of a test reaches the real home either: window settings and
// recordings go to a directory of the test program's own, and so do the
// temporary folders of its tests (TMPDIR points there). The process that
// made it removes it when it ends: through exit() or main's return, or on
// SIGINT, SIGTERM or SIGHUP (a run stopped at the terminal or by ctest).
// Processes it starts -- forked, or death tests' children, which run this
// program again -- use the same directory and leave it alone, however they
// end.
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "sanitizer_exit.h"

namespace {
// The variable that hands the directory down to the processes started here.
constexpr const char* kHomeVariable = "GORVANTA_TEST_SDL_HOME";

char g_home[] = "/tmp/gorvanta-sdl-home-XXXXXX";
pid_t g_owner = 0;

// Async-signal-safe: fork, exec and wait only.
void RemoveHomeNow() {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/rm", "rm", "-rf", g_home, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
}

void RemoveHome() {
    if (getpid() == g_owner) RemoveHomeNow();
}

// Removes the directory, then ends the process as the signal would have.
// The game programs a test started got the signal too, as a rule (a
// terminal's Ctrl-C reaches the whole process group): for up to three
// seconds, the directory waits for them to end, lest one write its settings
// into it after it went.
void OnEndingSignal(int which) {
    if (getpid() == g_owner) {
        const timespec step{0, 50000000};
        for (int i = 0; i < 60; ++i) {
            const pid_t ended = waitpid(-1, nullptr, WNOHANG);
            if (ended < 0) break;  // no child left
            if (ended == 0) nanosleep(&step, nullptr);
        }
        RemoveHomeNow();
    }
    std::signal(which, SIG_DFL);
    std::raise(which);
}

// The directory the process that started this one made, if it is there.
bool Inherited() {
    const char* home = std::getenv(kHomeVariable);
    struct stat st {};
    return home && stat(home, &st) == 0 && S_ISDIR(st.st_mode);
}

const bool kDriversChosen = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    // The offscreen driver would load EGL for a window that opens a second
    // time in one process.
    setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so", 0);
    if (Inherited()) return true;  // XDG_* came with it
    if (mkdtemp(g_home)) {
        g_owner = getpid();
        setenv(kHomeVariable, g_home, 1);
        setenv("XDG_CONFIG_HOME", (std::string(g_home) + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(g_home) + "/data").c_str(), 1);
        setenv("TMPDIR", g_home, 1);
        std::atexit(RemoveHome);
        for (int which : {SIGINT, SIGTERM, SIGHUP}) {
            if (std::signal(which, OnEndingSignal) == SIG_IGN) std::signal(which, SIG_IGN);
        }
    }
    return true;
}();
}  // namespace
