// Launch where the build has no network play (the browser page): a network
// game cannot start.
#include "launch/launch_internal.h"

#include "host/exit_codes.h"

namespace launch {

int StartNetworkPlay(host::Host&, const LaunchOptions&, const LaunchHooks& hooks,
                     const std::shared_ptr<replay::FileSink>&) {
    Report(hooks, "network play is not part of this program");
    return host::kExitUsage;
}

}  // namespace launch
