// The page's network play: a room at a relay (docs/relay.md) over one
// WebSocket, as the host's and the guests' transports (net/transport.h).
// The WebSocket is the browser's own (page/browser_socket.h); everything
// here is plain C++ over the Socket interface, so that the same code is
// tested outside a browser with a socket the test plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/transport.h"

namespace host {

// One WebSocket: opened, whole binary messages in and out, closed.
struct SocketEvent {
    enum Kind { Open, Message, Closed };
    Kind kind = Closed;
    std::string data;     // Message: the bytes
    bool text = false;    // Message: a text frame (no frame of the game's is one)
    size_t tooLarge = 0;  // Message: larger than the most taken, of this size (data empty)
    // Closed: the close status (1006: the connection was lost or never
    // made) and reason as the other side gave them.
    int status = 0;
    std::string reason;
};

class Socket {
public:
    virtual ~Socket() = default;
    // Starts connecting to url asking for the subprotocol (a socket opened
    // before is closed first). Open or Closed follows.
    virtual void Connect(const std::string& url, const char* protocol) = 0;
    // The next event that came, without waiting; false when none has. A
    // message larger than max bytes is not taken: it comes with its size in
    // tooLarge and no data.
    virtual bool Next(SocketEvent& event, size_t max) = 0;
    // Waits until an event has come (at once when one is waiting) or ms
    // passed.
    virtual void Wait(uint32_t ms) = 0;
    virtual void Send(const std::string& bytes) = 0;
    // Ends the connection once what was sent is out.
    virtual void Close(int status) = 0;
    // Milliseconds on a steady clock.
    virtual double NowMs() = 0;
};

// The address of a room: the relay's ws:// or wss:// URL (with a path of
// its own, or none) and /room/CODE. False with error for any other URL.
bool RoomUrl(const std::string& relayUrl, const std::string& code, std::string& url, std::string& error);

// The line that says why a connection to the relay at url ended: its close
// status and reason, whether it had opened, and whether this side closed it.
std::string EndedLine(const std::string& url, const std::string& code, bool opened, int status,
                      const std::string& reason);

struct RelayTiming {
    uint32_t connectMs = 5000;  // to open the room or reach it
    int tries = 5;              // codes drawn while the relay says one is in use
    uint32_t helloMs = 2000;    // a guest that has not said hello this long is dropped
};

// The host's side: draws a code, opens the room, and speaks to the room's
// guests through the relay's envelope.
class RelayHostTransport : public net::HostTransport {
public:
    // draw: where codes come from (relay::DrawCode, or a test's).
    RelayHostTransport(std::unique_ptr<Socket> socket, std::string relayUrl,
                       std::function<bool(std::string& code, std::string& error)> draw, RelayTiming timing = {});

    bool Open(std::string& error) override;
    void Poll(uint32_t timeoutMs, std::vector<net::PeerEvent>& events) override;
    void Accepted(net::PeerId peer) override;
    void Send(net::PeerId peer, const std::string& message) override;
    void Flush() override {}
    void Disconnect(net::PeerId peer) override;
    void Drop(net::PeerId peer) override;
    int Pending() const override;
    std::string PeerName(net::PeerId peer) const override;
    std::string Where() const override { return "invite code " + code_; }
    std::string Invite() const override { return code_; }
    int WaitFd() const override { return -1; }
    std::string Lost() const override { return lost_; }

    const std::string& Code() const { return code_; }

private:
    void TakeAll(std::vector<net::PeerEvent>& events);
    void Take(const SocketEvent& e, std::vector<net::PeerEvent>& events);
    void Lose(const std::string& why, std::vector<net::PeerEvent>& events);
    void Forget(net::PeerId peer);

    std::unique_ptr<Socket> socket_;
    std::string relayUrl_;
    std::function<bool(std::string&, std::string&)> draw_;
    RelayTiming timing_;
    std::string url_;  // the room's
    std::string code_;
    bool open_ = false;
    std::string lost_;
    struct Peer {
        net::PeerId id = 0;
        bool accepted = false;
        double since = 0;  // when it connected
    };
    // The room's guests, at most a handful: a list is all it takes.
    std::vector<Peer> peers_;
    Peer* Find(net::PeerId peer);
    // Ended by this side: reported Disconnected at the next look.
    std::vector<net::PeerId> ended_;
};

// A guest's side: one room, one host.
class RelayGuestTransport : public net::GuestTransport {
public:
    RelayGuestTransport(std::unique_ptr<Socket> socket, std::string relayUrl, std::string code,
                        RelayTiming timing = {});

    bool Connect(uint32_t timeoutMs, const std::function<void()>& whileWaiting, std::string& error) override;
    bool Poll(uint32_t timeoutMs, std::vector<std::string>& messages, std::string& why) override;
    void Send(const std::string& message) override;
    void Flush() override {}
    void Close(uint32_t timeoutMs) override;
    std::string HostName() const override { return "game " + code_; }
    int WaitFd() const override { return -1; }

private:
    bool Take(const SocketEvent& e, std::vector<std::string>& messages);

    std::unique_ptr<Socket> socket_;
    std::string relayUrl_;
    std::string code_;
    RelayTiming timing_;
    std::string url_;
    bool open_ = false;
    bool ended_ = false;
    std::string why_;
};

}  // namespace host
