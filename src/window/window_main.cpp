#include "window/window_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "host/exit_codes.h"
#include "host/host.h"
#include "launch/launch.h"
#include "window/net_window.h"
#include "window/recordings.h"
#include "window/sdl_host.h"
#include "window/window_state.h"
#include "replay/recorder.h"
#include "ui/graphics.h"

namespace host {

namespace {

// Never destroyed: the program ends inside the game (Host::Exit) or when
// the display goes, and no destructor may talk to SDL after either.
SdlHost& Window() {
    static SdlHost* const sdl = new SdlHost;
    return *sdl;
}

void StopPlayback() { BreakPressed(); }

// A playback the viewer stops (Esc, the window closed, Ctrl-Break) ends at
// once; one that ran out or departed says so and waits.
void PlaybackFinished(const replay::Outcome& o, bool stopped) {
    SdlHost& sdl = Window();
    if (stopped) sdl.Exit(kExitGameEnded);
    // The verdict, as the headless runner words it: on standard error, and
    // over the last picture until Esc; a recording cut short says where.
    std::string verdict = replay::Describe(o);
    const long long cutAt = launch::PlayedCutAt();
    if (o.cutShort && cutAt >= 0) verdict += " (cut short at byte " + std::to_string(cutAt) + ")";
    std::fprintf(stderr, "gorvanta: %s\n", verdict.c_str());
    constexpr size_t kWidth = 44;
    if (!o.ok) sdl.HoldUntilClosed("the playback departs from the recording", WrapText(verdict, kWidth), kExitFailed);
    const std::string ok = "replay OK: ";
    sdl.HoldUntilClosed(o.cutShort ? "replay OK, cut short" : "replay OK",
                        WrapText(verdict.substr(verdict.rfind(ok, 0) == 0 ? ok.size() : 0), kWidth), kExitGameEnded);
}

// Every game is kept, the newest few dozen of them, each under a name of
// its own even when two windows start in the same second.
std::shared_ptr<replay::FileSink> NewRecording() {
    const std::string dir = RecordingsDir();
    if (dir.empty() || !MakeDirectories(dir)) {
        std::fprintf(stderr, "gorvanta: cannot keep recordings in %s; the game goes on unrecorded\n",
                     dir.empty() ? "a home directory (HOME is not set)" : dir.c_str());
        return nullptr;
    }
    PruneRecordings(dir, kKeptRecordings - 1);
    const std::time_t now = std::time(nullptr);
    return std::make_shared<replay::FileSink>(dir, [now](int n) { return StampedName(".gvr", now, n); });
}

}  // namespace

std::string WindowIniRelay(const launch::LaunchOptions& options) {
    const char* environment = std::getenv("GORVANTA_RELAY");
    if (options.code.empty() || !options.relay.empty() || (environment && *environment)) return "";
    return LoadWindowSettings(WindowSettingsPath()).relay;
}

int RunWindow(const launch::LaunchOptions& options, char** argv) {
    // A closed standard output is an error the program reports (exit code
    // 5), not a signal that kills it.
    std::signal(SIGPIPE, SIG_IGN);
    SdlHost& sdl = Window();
    launch::LaunchHooks hooks;
    hooks.program = launch::Program::Window;
    hooks.open = [&sdl](const launch::LaunchOptions& o) {
        SdlOptions window;
        window.rememberWindow = true;
        if (!sdl.Open(window)) return false;
        if (o.kind == launch::LaunchOptions::Kind::Replay) {
            sdl.SetPlayback(true);
            sdl.onStopPlayback = StopPlayback;
        } else if (o.kind != launch::LaunchOptions::Kind::Play) {
            sdl.SetVideoMode(0x13);  // the window, before the game draws into it
        }
        return true;
    };
    // Kept by the host, so a window opened later shows it too.
    hooks.say = [&sdl](const std::string& what) { sdl.SetTitle("Gorvanta - " + what); };
    hooks.playbackEnded = PlaybackFinished;
    hooks.defaultRecording = NewRecording;
    hooks.defaultRelay = WindowIniRelay(options);
    NetworkHooks(sdl, hooks, argv, options);
    return launch::Launch(sdl, options, hooks);
}

}  // namespace host
