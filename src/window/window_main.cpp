#include "window/window_main.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "host/exit_codes.h"
#include "host/host.h"
#include "launch/launch.h"
#include "window/net_window.h"
#include "window/recordings.h"
#include "window/sdl_host.h"
#include "window/window_state.h"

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
    if (!o.ok) {
        std::fprintf(stderr, "gorvanta: %s\n", o.message.c_str());
        sdl.HoldUntilClosed("the playback departs from the recording", kExitFailed);
    }
    sdl.HoldUntilClosed(o.cutShort ? "end of the recording (cut short)" : "end of the recording", kExitGameEnded);
}

// Every game is kept, the newest few dozen of them.
std::string NewRecording() {
    const std::string dir = RecordingsDir();
    if (dir.empty() || !MakeDirectories(dir)) {
        std::fprintf(stderr, "gorvanta: cannot keep recordings in %s; the game goes on unrecorded\n",
                     dir.empty() ? "a home directory (HOME is not set)" : dir.c_str());
        return "";
    }
    PruneRecordings(dir, kKeptRecordings - 1);
    return dir + "/" + NewRecordingName(dir, std::time(nullptr));
}

}  // namespace

int RunWindow(const launch::LaunchOptions& options, char** argv) {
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
    hooks.whileWaiting = [&sdl]() {
        sdl.PumpEvents();
        sdl.Present();
    };
    hooks.playbackEnded = PlaybackFinished;
    hooks.defaultRecording = NewRecording;
    NetworkHooks(sdl, hooks, argv, options.guests);
    return launch::Launch(sdl, options, hooks);
}

}  // namespace host
