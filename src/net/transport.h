// The way a network game's messages travel. The sessions speak the wire
// messages of docs/network.md and never care how they go: ENet on a UDP
// port of the local network, a room at a relay through a WebSocket, or the
// browser's own WebSocket for the page. A transport only carries whole
// messages, reliably and in order, and says who came and who went; it never
// interprets them (the sessions check every message exactly as before).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace net {

// A connection's number at a host, given by its transport and never reused
// while the transport lives.
using PeerId = uint32_t;

struct PeerEvent {
    enum Kind {
        Connected,     // a new connection (it has not said hello yet)
        Message,       // a whole message from it
        Disconnected,  // its connection ended (it left, was lost or dropped)
    };
    Kind kind = Disconnected;
    PeerId peer = 0;
    // Message: the message. Disconnected: empty when the connection ended of
    // itself; why, when the transport swept it out for never saying hello
    // (the session then says nothing of it).
    std::string message;
};

// A host's side: many guests.
class HostTransport {
public:
    virtual ~HostTransport() = default;
    // Opens the port or the room. False with a one-line error.
    virtual bool Open(std::string& error) = 0;
    // Waits at most timeoutMs for the network, then appends everything that
    // came to events. Connections that never said hello are swept out here,
    // as the transport sees fit (see Accepted); a swept connection that was
    // reported Connected is reported Disconnected.
    virtual void Poll(uint32_t timeoutMs, std::vector<PeerEvent>& events) = 0;
    // The session took the peer's hello: it is a guest now and never swept.
    virtual void Accepted(PeerId peer) = 0;
    // Queues a message for one peer; Flush sends what is queued.
    virtual void Send(PeerId peer, const std::string& message) = 0;
    virtual void Flush() = 0;
    // Ends a connection once what was queued for it is out (a farewell), or
    // at once without a word.
    virtual void Disconnect(PeerId peer) = 0;
    virtual void Drop(PeerId peer) = 0;
    // Connections that have not said hello (for tests).
    virtual int Pending() const = 0;
    // How people name a peer in lines they read: "127.0.0.1:5001",
    // "guest 3 (relay)".
    virtual std::string PeerName(PeerId peer) const = 0;
    // What a guest needs to join this game: "port 7170" or "invite code
    // K7PQ2M" (the host's title line), and the invite itself, what a guest
    // types or opens ("ADDRESS:7170", "K7PQ2M").
    virtual std::string Where() const = 0;
    virtual std::string Invite() const = 0;
    // The file descriptor a window's wake-up watcher polls; -1 when none.
    virtual int WaitFd() const = 0;
    // Empty while the transport works; once it is gone for good (the relay
    // closed or was lost) one line that says why. The game goes on locally.
    virtual std::string Lost() const = 0;
};

// A guest's side: one host.
class GuestTransport {
public:
    virtual ~GuestTransport() = default;
    // Connects to the host (or joins the room) within timeoutMs, running
    // whileWaiting (if set) now and then. False with a one-line error.
    virtual bool Connect(uint32_t timeoutMs, const std::function<void()>& whileWaiting, std::string& error) = 0;
    // Waits at most timeoutMs, then appends every whole message that came.
    // False once the connection has ended; why says why, in one line.
    virtual bool Poll(uint32_t timeoutMs, std::vector<std::string>& messages, std::string& why) = 0;
    virtual void Send(const std::string& message) = 0;
    virtual void Flush() = 0;
    // Ends the connection after what was queued, waiting at most timeoutMs.
    virtual void Close(uint32_t timeoutMs) = 0;
    // The host as people name it: "127.0.0.1:7170", "game K7PQ2M".
    virtual std::string HostName() const = 0;
    virtual int WaitFd() const = 0;
};

}  // namespace net
