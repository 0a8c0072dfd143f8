// Launch where the program has no transports of its own (the browser page:
// no ENet, no relay client): the machine gives its own through its hooks.
#include "launch/launch_internal.h"

namespace launch {

std::unique_ptr<net::HostTransport> OwnHostTransport(const LaunchOptions&, const net::HostOptions&,
                                                     std::string& error) {
    error = "this program hosts a network game only over its own transport";
    return nullptr;
}

std::unique_ptr<net::GuestTransport> OwnGuestTransport(const LaunchOptions&, net::GuestOptions&, std::string& error) {
    error = "this program joins a network game only over its own transport";
    return nullptr;
}

}  // namespace launch
