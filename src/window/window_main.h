// The windowed game's program: the window's side of every kind of game
// (its recordings, the playback of a recorded one, network play).
#pragma once

#include "launch/options.h"

namespace host {

// Runs the game in a window as the options of gorvanta say; argv is the
// command line, for a guest that joins again. Returns only when the game
// cannot start, with the exit code.
int RunWindow(const launch::LaunchOptions& options, char** argv);

}  // namespace host
