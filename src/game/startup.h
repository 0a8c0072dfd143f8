// The program's entry and exit: start-up, the main loop, shutdown and the
// Ctrl-Break path.
#pragma once

#include <cstdint>
#include <string>

// Runs start-up, the main menu loop and shutdown; never returns (the host
// ends the process with the game's exit code).
[[noreturn]] void GameMain();

// Reads up to 17 bytes of "GORVANTA.CFG" from the current directory into
// GameOptions; a missing file keeps the defaults.
void ReadConfiguration();

void BuildTankImages();

[[noreturn]] void CtrlBreakHandler();
