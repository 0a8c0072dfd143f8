/*
 * Installs one static headless host as the current host and runs the game on it.
 */
#include "host/headless/headless_runner.h"

#include <cstdio>

#include "game/startup.h"
#include "host/headless/headless_host.h"

namespace host {

int RunHeadless(int /*argc*/, char** /*argv*/) {
    static HeadlessHost headless;
    Install(&headless);
    GameMain();
}

}  // namespace host
