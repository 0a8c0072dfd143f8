// Network play in the window: `gorvanta --host [PORT] [--guests N]` and
// `gorvanta --join HOST[:PORT] [--slots 2,3]` (docs/network.md).
#pragma once

#include <memory>
#include <string>

#include "replay/recorder.h"
#include "window/sdl_host.h"

namespace host {

// Reads the network options of the command line and sets the window up as a
// host or a guest of a network game (the game itself starts afterwards, in
// GameMain). A host keeps its recording in recordFile, a guest the host's
// stream (the same recording) in guestRecordFile; none keeps none. Returns -1
// when the game should start, or an exit code for a usage error or a refused
// join. Without options it does nothing.
int SetUpNetworkPlay(SdlHost& sdl, int argc, char** argv, std::shared_ptr<replay::FileSink> recordFile = nullptr,
                     std::shared_ptr<replay::FileSink> guestRecordFile = nullptr);

// Whether the command line asks for network play (--host or --join).
bool NetworkPlayAsked(int argc, char** argv);

}  // namespace host
