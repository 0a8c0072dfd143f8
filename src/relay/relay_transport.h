// The sessions' messages through a room at a relay (docs/relay.md), on the
// relay's client (libwebsockets): a host opens a room under a code it draws
// and speaks to all its guests over one connection; a guest joins the room
// by its code. The messages are the game's own, unchanged; the sessions
// check them exactly as over ENet.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/transport.h"

namespace relay {

class Network;
class Client;
struct Event;

class RelayHostTransport : public net::HostTransport {
public:
    // url: ws://HOST[:PORT][/PATH] or wss://...; caFile: also trust this
    // certificate (a relay's own); a guest that has not said hello within
    // helloTimeoutMs is dropped.
    RelayHostTransport(const std::string& url, const std::string& caFile, int helloTimeoutMs);
    // On a socket loop shared with other connections (which outlives this).
    RelayHostTransport(Network& network, const std::string& url, int helloTimeoutMs);
    ~RelayHostTransport() override;

    // Draws a code and opens its room (drawing again while a code is in use).
    bool Open(std::string& error) override;
    void Poll(uint32_t timeoutMs, std::vector<net::PeerEvent>& events) override;
    void Accepted(net::PeerId peer) override;
    void Send(net::PeerId peer, const std::string& message) override;
    void Flush() override;
    void Disconnect(net::PeerId peer) override;
    void Drop(net::PeerId peer) override;
    int Pending() const override;
    std::string PeerName(net::PeerId peer) const override;
    std::string Where() const override;
    std::string Invite() const override;
    int WaitFd() const override;
    std::string Lost() const override { return lost_; }

    const std::string& Code() const { return code_; }
    const std::string& Url() const { return url_; }

private:
    struct Guest {
        bool accepted = false;
        std::chrono::steady_clock::time_point since;
    };
    void Take(const Event& e, std::vector<net::PeerEvent>& events);
    void Sweep(std::vector<net::PeerEvent>& events);

    std::string url_;
    std::string caFile_;
    int helloTimeoutMs_;
    std::unique_ptr<Network> own_;
    Network* network_ = nullptr;
    std::unique_ptr<Client> client_;
    std::string code_;
    std::string lost_;
    std::map<net::PeerId, Guest> guests_;
    // Guests this host ended: the relay forgets them without a word back,
    // so they are reported gone at the next Poll.
    std::vector<net::PeerId> ended_;
};

class RelayGuestTransport : public net::GuestTransport {
public:
    // code: as IsCode takes it.
    RelayGuestTransport(const std::string& url, const std::string& code, const std::string& caFile);
    RelayGuestTransport(Network& network, const std::string& url, const std::string& code);
    ~RelayGuestTransport() override;

    bool Connect(uint32_t timeoutMs, const std::function<void()>& whileWaiting, std::string& error) override;
    bool Poll(uint32_t timeoutMs, std::vector<std::string>& messages, std::string& why) override;
    void Send(const std::string& message) override;
    void Flush() override;
    void Close(uint32_t timeoutMs) override;
    std::string HostName() const override { return "game " + code_; }
    int WaitFd() const override;

private:
    void Take(const Event& e, std::vector<std::string>& messages);

    std::string url_;
    std::string code_;
    std::string caFile_;
    std::unique_ptr<Network> own_;
    Network* network_ = nullptr;
    std::unique_ptr<Client> client_;
    bool ended_ = false;
    std::string why_;
};

}  // namespace relay
