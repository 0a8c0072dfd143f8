#pragma once

namespace host {

// Parses the command line of gorvanta-headless and runs the game on the
// headless host. Returns only on a usage error.
int RunHeadless(int argc, char** argv);

}  // namespace host
