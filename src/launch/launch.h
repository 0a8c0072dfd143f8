// Where every game starts. Launch builds the one answer stream the options
// ask for (a player of a recording, a recorder, a network game's host or
// guest), gives it to the machine, resets the game and runs it. What differs
// between the machines (the window, the headless runner, the page) comes in
// as hooks; nothing of SDL or of a browser is known here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/host.h"
#include "launch/options.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace net {
class HostSession;
class GuestSession;
class HostTransport;
class GuestTransport;
}  // namespace net

namespace launch {

struct LaunchHooks {
    Program program = Program::Headless;
    // A fault that stops the start; by default "PROGRAM: message" on
    // standard error.
    std::function<void(const std::string& message)> report;
    // Reads the recording --replay names (the page fetches its URL); by
    // default ReadInput.
    std::function<bool(const std::string& path, std::string& bytes, std::string& why)> readRecording;
    // Everything named has been read and checked: the machine gets ready
    // (a window opens). False when it cannot; the program then ends with 1.
    std::function<bool(const LaunchOptions&)> open;
    // What this game is, in a few words ("playback of NAME", "hosting on
    // port N", "hosting, invite code K7PQ2M", "guest of HOST, watching"): a
    // window's title.
    std::function<void(const std::string& what)> say;
    // Called over and over while waiting for guests or for the host (a
    // window keeps answering its desktop).
    std::function<void()> whileWaiting;
    // A playback ended (stopped: its viewer ended it). Must not return.
    std::function<void(const replay::Outcome& outcome, bool stopped)> playbackEnded;
    // A playback passed a mark: a round's start (turn 0) or a turn, numbered
    // from 1. Called at the marks --dump-at asks for, with the dump's name
    // ("r01t000").
    std::function<void(const std::string& name)> dumpAtMark;
    // Where a game of this machine (or one it hosts) is recorded when no
    // file is named; none records nothing. A machine without files (the
    // page) gives a sink of its own for its games instead.
    std::function<std::shared_ptr<replay::FileSink>()> defaultRecording;
    std::function<std::shared_ptr<replay::Sink>()> defaultSink;
    // A network game's host serves this address ("": every address of the
    // machine); step by step, a run is the same every time.
    std::string hostAddress;
    bool stepByStep = false;
    // When above 0: how long a host waits for a silent guest, and a guest
    // for a silent host, before it counts as gone.
    int guestTimeoutMs = 0;
    int hostTimeoutMs = 0;
    // The machine attaches itself to the session: a host's once it is open,
    // before it waits for its guests; a guest's before it connects, and
    // once it has joined.
    std::function<void(net::HostSession&)> hosting;
    std::function<void(net::GuestSession&)> joining;
    std::function<void(net::GuestSession&)> joined;
    // A host's room at a relay is open: the invite code a guest types and
    // the relay's URL (a window shows them, the headless runner prints the
    // code). Called once, before the host waits for its guests.
    std::function<void(const std::string& code, const std::string& url)> invite;
    // The relay's URL when neither --relay nor $GORVANTA_RELAY gives one
    // (the window's window.ini); "" for none.
    std::string defaultRelay;
    // The machine's own transports (the page: the browser's WebSocket).
    // Unset, a program uses its own: ENet, or a room at the relay
    // options.relay names through the relay's client. Null, with why, when
    // it cannot.
    std::function<std::unique_ptr<net::HostTransport>(const LaunchOptions&, std::string& why)> hostTransport;
    std::function<std::unique_ptr<net::GuestTransport>(const LaunchOptions&, std::string& why)> guestTransport;
    // The game is about to begin (a network game's host has its guests, a
    // guest the host's header).
    std::function<void()> starting;
    // A guest could not join, or the host's game ended before it began.
    // Returns the exit code (by default: reported, 2).
    std::function<int(const std::string& why)> cannotJoin;
};

// Starts the game as options and hooks say. Returns only when it cannot
// start (a recording that cannot be read, a network game that cannot be
// joined), with the program's exit code; the message has been reported.
int Launch(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks);

// The byte where the recording being played was cut short; -1 when whole.
long long PlayedCutAt();

}  // namespace launch
