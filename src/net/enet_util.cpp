/*
 * Small ENet helpers that host and guest share: starting the library, sending one reliable
 * message, naming a peer, holding the throttle open and splitting a HOST[:PORT] text.
 */
#include "net/enet_util.h"

#include <cstdlib>

#include "net/protocol.h"

namespace net {

bool StartEnet(std::string& error) {
    // The first outcome is remembered: a failure is never retried, and deinitialization is
    // registered only after a success.
    static int started = 0;  // 1 started, -1 failed
    if (started == 0) {
        started = enet_initialize() == 0 ? 1 : -1;
        if (started == 1) std::atexit(enet_deinitialize);
    }
    if (started < 0) error = "cannot start the network library";
    return started > 0;
}

void Send(ENetPeer* peer, const std::string& message) {
    ENetPacket* packet = enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE);
    // A packet that failed to queue is destroyed here.
    if (packet && enet_peer_send(peer, 0, packet) < 0) enet_packet_destroy(packet);
}

void KeepThrottleOpen(ENetPeer* peer) {
    // Acceleration at full scale and deceleration at zero, starting from a full throttle.
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
    peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
}

std::string PeerName(const ENetPeer* peer) {
    char ip[64] = "?";
    enet_address_get_host_ip(&peer->address, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(peer->address.port);
}

bool SplitAddress(const std::string& text, std::string& host, uint16_t& port, std::string& error) {
    // Splits at the last colon; with no colon the host is the whole text and the port is
    // kDefaultPort. "box:5000" gives box and 5000, while ":5000", "box:" and "box:70000" fail.
    const size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    port = kDefaultPort;
    if (host.empty()) {
        error = "no host in '" + text + "'";
        return false;
    }
    if (colon == std::string::npos) return true;
    const std::string p = text.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(p.c_str()) < 1 || std::atoi(p.c_str()) > 65535) {
        error = "the port in '" + text + "' is not 1..65535";
        return false;
    }
    port = static_cast<uint16_t>(std::atoi(p.c_str()));
    return true;
}

}  // namespace net
