// The windowed game's program: the window's side of every kind of game
// (its recordings, the playback of a recorded one, network play).
#pragma once

#include <string>

#include "launch/options.h"

namespace host {

// Runs the game in a window as the options of gorvanta say; argv is the
// command line, for a guest that joins again. Returns only when the game
// cannot start, with the exit code.
int RunWindow(const launch::LaunchOptions& options, char** argv);

// window.ini's relay= for the launch (its RelayUrl), read only where it
// counts: for an invite code joined without --relay or $GORVANTA_RELAY.
// "" otherwise, or when window.ini names none.
std::string WindowIniRelay(const launch::LaunchOptions& options);

}  // namespace host
