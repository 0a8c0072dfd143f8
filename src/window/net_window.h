// Network play in the window: `gorvanta --host [PORT] [--guests N] [--guest-slots N,M]` and
// `gorvanta --join HOST[:PORT] [--slots 2,3]` (docs/network.md).
#pragma once

#include "launch/launch.h"
#include "window/sdl_host.h"

namespace host {

// The window's side of a network game, as hooks of Launch: the title names
// the guests, a thread wakes the window when the network has something, and
// a guest whose connection is gone (or never came) keeps its picture, says
// why and offers to join again (argv: the command line to start over with).
// A host waits for guests before the game begins; the state of the network
// game is shown over the picture, and the host's pause pauses every machine.
void NetworkHooks(SdlHost& sdl, launch::LaunchHooks& hooks, char** argv, const launch::LaunchOptions& options);

}  // namespace host
