// The relay: one process, many rooms. A room is a host and up to
// Options::maxGuests guests; the relay passes whole messages between them,
// checking each frame's size, kind and direction, never what is inside.
// Single-threaded: everything runs in Run's loop.
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "relay/options.h"

struct lws_context;

namespace relay {

class Server {
public:
    explicit Server(const Options& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens; false with error when it cannot.
    bool Start(std::string& error);
    // The port it listens on (the one picked, for --port 0).
    int Port() const;
    // Serves until *stop is set (from another thread, which then calls
    // Wake), then ends every connection and returns.
    void Run(const volatile std::sig_atomic_t* stop);
    // Makes Run look at its stop flag now; safe from any thread.
    void Wake();

    // One line for the log (a room opened or closed); standard error when unset.
    std::function<void(const std::string&)> log;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace relay
