// The parts of Launch shared by its files.
#pragma once

#include <memory>
#include <string>

#include "launch/launch.h"
#include "replay/recorder.h"

namespace launch {

// Reports message as hooks ask (or on standard error).
void Report(const LaunchHooks& hooks, const std::string& message);
// Reports a usage error with the usage lines; returns 2.
int UsageError(const LaunchHooks& hooks, const std::string& message);

// Sets machine.stream to a network game's host or guest as options ask
// (record: where the game is also kept, none: nowhere). Returns -1
// when the game may start, or the exit code.
int StartNetworkPlay(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks,
                     const std::shared_ptr<replay::FileSink>& record);

}  // namespace launch
