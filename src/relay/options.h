// gorvanta-relay's command line (docs/relay.md lists every option).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace relay {

struct Options {
    int port = -1;                 // required; 0: any free port (printed at start)
    std::string bind;              // empty: every address
    int maxRooms = 1000;           // rooms open at once
    int maxGuests = 9;             // guests (players and watchers) per room
    size_t guestMessage = 256;     // bytes in a guest's message, as a host takes it
    int guestRate = 300;           // a guest's messages a second, on average
    int guestBurst = 600;          // and at once
    int hostRate = 20000;          // a host's frames a second, on average
    int hostBurst = 40000;         // and at once
    int connectsPerMinute = 60;    // new connections from one address
    int missesPerMinute = 10;      // codes one address may name that open no room
    int idleSeconds = 30;          // a connection silent this long (not even a pong) ends
    int handshakeSeconds = 10;     // to finish the WebSocket handshake
    size_t queueBytes = 8u << 20;  // waiting to go out on one connection
    bool trustProxy = false;       // the peer's address from X-Real-IP (behind nginx)
    bool verbose = false;          // the WebSocket library's warnings too
};

enum class Parsed { Run, Help, Version, Error };

// Parses the arguments after the program's name. Error: error says why.
Parsed ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The --help text.
std::string HelpText();

}  // namespace relay
