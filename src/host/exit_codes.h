// Every exit code of the game's programs, in one place (docs/headless.md
// lists them with their meaning for the headless runner).
#pragma once

namespace host {

// The game ended: "Exit to DOS", Ctrl-Break, a playback that ran true to its
// recording.
constexpr int kExitGameEnded = 0;
// The memory report (the game's heap could not give a block).
constexpr int kExitMemoryReport = 1;
// A playback that departs from its recording; a window that cannot open or
// whose display went; a guest that gives up on its host.
constexpr int kExitFailed = 1;
// A usage error: a bad option, script or path, a dump that cannot be
// written, a network game that cannot be hosted or joined.
constexpr int kExitUsage = 2;
// The script ran out while the game waits for input.
constexpr int kExitScriptRanOut = 3;
// --max-ms passed.
constexpr int kExitTimeLimit = 4;
// What the program wrote (standard output, the sound log) could not be
// written whole; this code stands instead of the game's own.
constexpr int kExitOutputLost = 5;
// A report of AddressSanitizer or UndefinedBehaviorSanitizer, in a build
// with them (src/sanitizer_exit.h), apart from every code above.
constexpr int kExitSanitizer = 99;

}  // namespace host
