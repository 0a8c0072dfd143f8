// The windowed game's program: its options, the recording of every game,
// and the playback of a recorded one.
#pragma once

namespace host {

// gorvanta [--record FILE | --no-record] [network options] | [--replay] FILE;
// --help and --version.
int RunWindow(int argc, char** argv);

}  // namespace host
