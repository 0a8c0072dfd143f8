// The little every machine of a network game needs of ENet.
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

// The largest packet a machine of the game takes: ENet itself refuses
// (silently) anything larger, far above what any message may be, so that a
// message too large reaches ParseMessage and its sender is told why.
constexpr size_t kEnetPacketLimit = 1u << 20;

// Starts ENet once per process; false with error when it cannot.
bool StartEnet(std::string& error);

// Queues one message to peer on the reliable, ordered channel.
void Send(ENetPeer* peer, const std::string& message);

// "127.0.0.1:5000"
std::string PeerName(const ENetPeer* peer);

// The game sends little, but at every retrace, and must not fall behind:
// ENet's throttle, which shrinks what may be in flight once acknowledgements
// come late (a machine that looked away a while) and recovers over tens of
// seconds, is kept open.
void KeepThrottleOpen(ENetPeer* peer);

// Splits "HOST[:PORT]"; false with error when the port is not 1..65535.
bool SplitAddress(const std::string& text, std::string& host, uint16_t& port, std::string& error);

}  // namespace net
