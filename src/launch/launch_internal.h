// The parts of Launch shared by its files.
#pragma once

#include <memory>
#include <string>

#include "launch/launch.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "net/transport.h"
#include "replay/codec.h"
#include "replay/recorder.h"

namespace launch {

// Reports message as hooks ask (or on standard error).
void Report(const LaunchHooks& hooks, const std::string& message);
// Reports a usage error with the usage lines; returns 2.
int UsageError(const LaunchHooks& hooks, const std::string& message);

// The files of Launch (launch/files.cpp; launch/no_files.cpp where the
// program has none): a recording read whole ("-": standard input), or
// opened and checked whole, then fed to the player a chunk at a time as it
// plays; the file a game is recorded into.
bool ReadRecordingInput(const std::string& path, std::string& bytes, std::string& why);
bool OpenRecordingFile(const std::string& path, replay::Recording& info, std::string& error);
bool FeedFromRecordingFile(replay::Decoder& decoder);
std::shared_ptr<replay::FileSink> RecordInto(const std::string& path);
// Whether the program writes usage lines on a terminal (the page has none:
// it says everything on its own page).
bool HasTerminal();

// Sets machine.stream to a network game's host or guest as options ask
// (record: where the game is also kept, none: nowhere). Returns -1
// when the game may start, or the exit code.
int StartNetworkPlay(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks,
                     const std::shared_ptr<replay::FileSink>& record);

// The program's own session or transport when the machine gives none: ENet,
// or a room at the relay options.relay names. Null, with error, when it
// cannot (an address that is none, a build without the relay's client).
std::unique_ptr<net::HostSession> OwnHostSession(const LaunchOptions& options, const net::HostOptions& host,
                                                 std::string& error);
std::unique_ptr<net::GuestTransport> OwnGuestTransport(const LaunchOptions& options, net::GuestOptions& guest,
                                                       std::string& error);

}  // namespace launch
