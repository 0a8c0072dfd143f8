// Network play where the program has no transport of its own (the browser
// page, which has no ENet and no libwebsockets): a game starts only over the
// transports its machine gives (LaunchHooks::hostTransport, guestTransport).
#include "launch/launch_internal.h"

namespace launch {

namespace {
const char kNone[] = "this program plays over the network only through its own connection to a relay";
}  // namespace

std::unique_ptr<net::HostSession> OwnHostSession(const LaunchOptions&, const net::HostOptions&, std::string& error) {
    error = kNone;
    return nullptr;
}

std::unique_ptr<net::GuestTransport> OwnGuestTransport(const LaunchOptions&, net::GuestOptions&, std::string& error) {
    error = kNone;
    return nullptr;
}

}  // namespace launch
