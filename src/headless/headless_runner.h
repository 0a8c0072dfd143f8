#pragma once

#include "launch/options.h"

namespace host {

// Runs the game on the headless host as the options of gorvanta-headless
// say (docs/headless.md). Returns only when the run cannot start, with its
// exit code.
int RunHeadless(const launch::LaunchOptions& options);

}  // namespace host
