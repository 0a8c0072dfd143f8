/*
 * Parses the relay's command line into Options, starting from Options() each time. Bare flags set
 * booleans; every other option takes the next argument as its value. Integer options are driven by
 * the kIntFlags table of name, accepted range and member pointer, while the size_t options and
 * --bind are handled inline. A bad value or unknown name ends parsing with Parsed::Error and a
 * one-line error, and --help or --version return as soon as they are reached. After the loop, a
 * port below 0 is refused.
 */
#include "relay/options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>

namespace relay {

namespace {

// Only plain digits, at most ten of them, reach strtol, so signs, spaces and hex are refused
// first. errno still catches a value too large for long. Example: "65536" for --port passes the
// digit test but fails the 65535 maximum.
bool Number(const std::string& text, long min, long max, long& out) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v < min || v > max) return false;
    out = v;
    return true;
}

struct IntFlag {
    const char* name;
    long min, max;
    // A pointer to an int member of Options, so one loop can set any of them through
    // options.*f.field.
    int Options::*field;
};

// These ranges are the only bounds the fields get here. --port may be 0, which the help text gives
// as any free port, and the rate and per-minute rows also accept 0.
const IntFlag kIntFlags[] = {
    {"--port", 0, 65535, &Options::port},
    {"--max-rooms", 1, 1000000, &Options::maxRooms},
    {"--max-guests", 1, 255, &Options::maxGuests},
    {"--guest-rate", 0, 1000000, &Options::guestRate},
    {"--guest-burst", 1, 1000000, &Options::guestBurst},
    {"--host-rate", 0, 10000000, &Options::hostRate},
    {"--host-burst", 1, 10000000, &Options::hostBurst},
    {"--connects-per-minute", 0, 1000000, &Options::connectsPerMinute},
    {"--misses-per-minute", 0, 1000000, &Options::missesPerMinute},
    {"--idle-timeout", 2, 86400, &Options::idleSeconds},
    {"--handshake-timeout", 1, 3600, &Options::handshakeSeconds},
};

}  // namespace

Parsed ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    // Resetting first means a repeated call does not keep values from an earlier argument list;
    // within one list, a later repeat of a flag overwrites an earlier one.
    options = Options();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return Parsed::Help;
        if (a == "--version") return Parsed::Version;
        if (a == "--trust-proxy") {
            options.trustProxy = true;
            continue;
        }
        if (a == "--verbose") {
            options.verbose = true;
            continue;
        }
        // Every remaining option needs a value. A last argument left alone is reported as a
        // missing value when it starts with --, and otherwise as an unknown argument.
        if (i + 1 >= args.size()) {
            error = a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument '" + a + "'";
            return Parsed::Error;
        }
        const std::string& v = args[i + 1];
        bool known = false;
        // The loop does not stop at a match; known only records that some row matched.
        for (const IntFlag& f : kIntFlags) {
            if (a != f.name) continue;
            long n = 0;
            if (!Number(v, f.min, f.max, n)) {
                error = a + " takes a whole number from " + std::to_string(f.min) + " to " + std::to_string(f.max);
                return Parsed::Error;
            }
            options.*f.field = static_cast<int>(n);
            known = true;
        }
        if (a == "--guest-message" || a == "--queue-bytes") {
            long n = 0;
            // --guest-message takes 1..256 and --queue-bytes takes 65536..2^30; 2^30 has ten
            // digits, within Number's length limit.
            const long max = a == "--guest-message" ? 256 : (1L << 30);
            const long min = a == "--guest-message" ? 1 : 65536;
            if (!Number(v, min, max, n)) {
                error = a + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max);
                return Parsed::Error;
            }
            (a == "--guest-message" ? options.guestMessage : options.queueBytes) = static_cast<size_t>(n);
            known = true;
        }
        if (a == "--bind") {
            unsigned char buf[16];
            // buf only receives the binary form, and 16 bytes hold either family; it is then
            // discarded, and options.bind keeps the text as given.
            if (inet_pton(AF_INET, v.c_str(), buf) != 1 && inet_pton(AF_INET6, v.c_str(), buf) != 1) {
                error = "--bind takes an IPv4 or IPv6 address";
                return Parsed::Error;
            }
            options.bind = v;
            known = true;
        }
        if (!known) {
            error = "unknown option '" + a + "'";
            return Parsed::Error;
        }
        // Skips the value just used, so "--port 80" takes two places in args.
        ++i;
    }
    if (options.port < 0) {
        error = "--port is required";
        return Parsed::Error;
    }
    return Parsed::Run;
}

// The defaults in this text are text only; the values ParseOptions starts from are whatever
// Options() holds.
std::string HelpText() {
    return "Usage: gorvanta-relay --port N [--bind ADDRESS] [limits]\n"
           "Carries network games between a host and its guests, room by room, over\n"
           "WebSocket: a host opens ws://RELAY/room/CODE, its guests join the same path.\n"
           "\n"
           "  --port N                  listen on port N (0: any free port, printed)\n"
           "  --bind ADDRESS            listen on this address only (default: all)\n"
           "  --max-rooms N             rooms open at once (default 1000)\n"
           "  --max-guests N            guests and watchers per room (default 9)\n"
           "  --guest-message BYTES     largest message a guest may send (default 256)\n"
           "  --guest-rate N            a guest's messages a second, on average (default 300)\n"
           "  --guest-burst N           ... and at once (default 600)\n"
           "  --host-rate N             a host's frames a second, on average (default 20000)\n"
           "  --host-burst N            ... and at once (default 40000)\n"
           "  --connects-per-minute N   new connections from one address (default 60; 0: any)\n"
           "  --misses-per-minute N     codes naming no room, per address (default 10; 0: any)\n"
           "  --idle-timeout SECONDS    end a connection silent this long (default 30)\n"
           "  --handshake-timeout SECONDS  to finish the handshake (default 10)\n"
           "  --queue-bytes BYTES       most bytes waiting for one connection (default 8388608)\n"
           "  --trust-proxy             take the peer's address from X-Real-IP (behind nginx)\n"
           "  --verbose                 also log the WebSocket library's warnings\n"
           "  --help                    show this help and exit\n"
           "  --version                 show the version and exit\n"
           "\n"
           "Exit status: 0 stopped by SIGTERM or SIGINT, 1 cannot listen, 2 bad arguments,\n"
           "5 this help or the version could not be written.\n";
}

}  // namespace relay
