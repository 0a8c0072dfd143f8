#pragma once

namespace host {

// Parses the command line of gorvanta-headless and runs the game on the
// headless host (docs/headless.md). Returns only on a usage error, with 2.
int RunHeadless(int argc, char** argv);

}  // namespace host
