// The sessions' messages over ENet: a UDP port of the local network. One
// ENet packet on one reliable, ordered channel is one message. Everything
// of ENet the sessions need lives here: the host's port, the sweep of
// connections that never said hello, the timeouts of a silent peer, the
// throttle kept open, and peers named by their addresses.
#pragma once

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/transport.h"

namespace net {

struct EnetHostSettings {
    uint16_t port = kDefaultPort;  // 0: any free port (Port() tells which)
    std::string bindAddress;       // empty: every address of the machine
    // Connections that have not said hello (half-open or silent): how long
    // one may wait, and how many one address may hold at once.
    int helloTimeoutMs = 2000;
    int pendingPerAddress = 8;
    // A guest that stops answering counts as gone after about this (ENet
    // looks at its retransmissions, which back off, so it may take up to a
    // second longer).
    uint32_t guestTimeoutMs = 1000;
};

class EnetHostTransport : public HostTransport {
public:
    explicit EnetHostTransport(const EnetHostSettings& settings);
    ~EnetHostTransport() override;

    bool Open(std::string& error) override;
    void Poll(uint32_t timeoutMs, std::vector<PeerEvent>& events) override;
    void Accepted(PeerId peer) override;
    void Send(PeerId peer, const std::string& message) override;
    void Flush() override;
    void Disconnect(PeerId peer) override;
    void Drop(PeerId peer) override;
    int Pending() const override;
    std::string PeerName(PeerId peer) const override;
    std::string Where() const override;
    std::string Invite() const override;
    int WaitFd() const override;
    std::string Lost() const override { return ""; }

    // The port it listens on, once open.
    uint16_t Port() const { return port_; }

private:
    // What the transport knows of one ENet peer slot's connection.
    struct Link {
        PeerId id = 0;
        bool reported = false;  // reported Connected
        bool accepted = false;  // said hello
        bool closing = false;   // the session ended it
    };
    ENetPeer* Find(PeerId peer) const;
    void Sweep(std::vector<PeerEvent>& events);
    void Evict(ENetPeer* peer, std::vector<PeerEvent>& events);

    EnetHostSettings settings_;
    ENetHost* enet_ = nullptr;
    uint16_t port_ = 0;
    PeerId next_ = 1;
    std::map<PeerId, ENetPeer*> peers_;
    // When each peer slot's connection was first seen without a hello.
    struct Seen {
        bool tracked = false;
        uint32_t connectId = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Seen> seen_;
    std::vector<Link> links_;  // by peer slot
};

class EnetGuestTransport : public GuestTransport {
public:
    // The host at address:port; a host that stops answering counts as gone
    // after about hostTimeoutMs.
    EnetGuestTransport(const std::string& address, uint16_t port, uint32_t hostTimeoutMs);
    ~EnetGuestTransport() override;

    bool Connect(uint32_t timeoutMs, const std::function<void()>& whileWaiting, std::string& error) override;
    bool Poll(uint32_t timeoutMs, std::vector<std::string>& messages, std::string& why) override;
    void Send(const std::string& message) override;
    void Flush() override;
    void Close(uint32_t timeoutMs) override;
    std::string HostName() const override { return hostName_; }
    int WaitFd() const override;

private:
    std::string address_;
    uint16_t port_;
    uint32_t hostTimeoutMs_;
    std::string hostName_;
    ENetHost* enet_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool heard_ = false;  // a message came
    bool ended_ = false;
};

}  // namespace net
