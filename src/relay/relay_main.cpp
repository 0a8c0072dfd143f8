// gorvanta-relay: carries network games between hosts and guests that
// cannot reach each other directly (docs/relay.md).
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "relay/options.h"
#include "relay/server.h"

#ifndef GORVANTA_VERSION
#define GORVANTA_VERSION "unknown"
#endif

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// Exit status when what --help or --version printed could not be written
// whole (standard output closed or its disk full), as the game's programs.
constexpr int kExitOutputLost = 5;

int Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitOutputLost;
}

std::string VersionText() {
    return "gorvanta-relay " GORVANTA_VERSION
           "\n"
           "Copyright (C) 2026 the Gorvanta developers\n"
           "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// As many connections as the system lets this process have: a room is up
// to ten of them.
void RaiseFileLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    relay::Options options;
    std::string error;
    switch (relay::ParseOptions(args, options, error)) {
        case relay::Parsed::Help: return Print(relay::HelpText());
        case relay::Parsed::Version: return Print(VersionText());
        case relay::Parsed::Error: std::fprintf(stderr, "gorvanta-relay: %s (see --help)\n", error.c_str()); return 2;
        case relay::Parsed::Run: break;
    }
    RaiseFileLimit();
    // SIGTERM and SIGINT are taken by a thread of their own, which tells the
    // serving loop; SIGPIPE is nobody's (a peer that went is seen otherwise).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);  // from main: the loop has ended
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    relay::Server server(options);
    if (!server.Start(error)) {
        std::fprintf(stderr, "gorvanta-relay: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "gorvanta-relay: listening on %s:%d\n", options.bind.empty() ? "*" : options.bind.c_str(),
                 server.Port());
    std::thread watcher([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        stopRequested = 1;
        server.Wake();
    });
    server.Run(&stopRequested);
    if (!stopRequested) {
        // The loop ended by itself: let the watcher go too.
        pthread_kill(watcher.native_handle(), SIGUSR1);
    }
    watcher.join();
    std::fprintf(stderr, "gorvanta-relay: stopped\n");
    return 0;
}
