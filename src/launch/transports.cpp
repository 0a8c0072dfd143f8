// The programs' own transports: ENet on the local network, or a room at a
// relay through the relay's client where the build has it
// (GORVANTA_RELAY_CLIENT; the Debian package leaves the relay out for now).
#include <cstdlib>
#include <memory>

#include "launch/launch_internal.h"
#include "net/enet_transport.h"
#include "net/enet_util.h"
#ifdef GORVANTA_RELAY_CLIENT
#include "relay/relay_transport.h"
#endif

namespace launch {

namespace {

#ifdef GORVANTA_RELAY_CLIENT
// A file of certificates a wss:// relay's may be checked against, besides
// the system's (a relay's own, self-signed).
std::string CaFile() {
    const char* file = std::getenv("GORVANTA_RELAY_CA");
    return file ? file : "";
}
#else
const char kNoRelay[] = "this build has no relay client: --relay and invite codes are not part of it";
#endif

}  // namespace

std::unique_ptr<net::HostSession> OwnHostSession(const LaunchOptions& options, const net::HostOptions& host,
                                                 std::string& error) {
    if (!options.relay.empty()) {
#ifdef GORVANTA_RELAY_CLIENT
        return std::make_unique<net::HostSession>(
            host, std::make_unique<relay::RelayHostTransport>(options.relay, CaFile(), host.helloTimeoutMs));
#else
        error = kNoRelay;
        return nullptr;
#endif
    }
    // Over ENet, which knows its port (HostSession::Port).
    (void)error;
    return std::make_unique<net::HostSession>(host);
}

std::unique_ptr<net::GuestTransport> OwnGuestTransport(const LaunchOptions& options, net::GuestOptions& guest,
                                                       std::string& error) {
    if (!options.code.empty()) {
#ifdef GORVANTA_RELAY_CLIENT
        return std::make_unique<relay::RelayGuestTransport>(options.relay, options.code, CaFile());
#else
        error = kNoRelay;
        return nullptr;
#endif
    }
    if (!net::SplitAddress(options.join, guest.address, guest.port, error)) return nullptr;
    return std::make_unique<net::EnetGuestTransport>(guest.address, guest.port, guest.hostTimeoutMs);
}

}  // namespace launch
