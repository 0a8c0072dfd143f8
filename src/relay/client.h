// A connection to a room at a relay, for a host or a guest program: whole
// messages in, whole messages out, and a line that says why it ended. It is
// the transport a network session can use where it cannot use ENet: the
// messages are the same (docs/network.md), only the way differs.
//
// Many connections may share one Network (one socket loop); everything runs
// in the thread that calls Network::Service or Client::Wait. A Client ends
// before its Network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct lws;
struct lws_context;

namespace relay {

enum class Role { Host, Guest };

struct ClientOptions {
    // ws://HOST[:PORT][/PATH] or wss://...; the room is PATH/room/CODE.
    std::string url;
    std::string code;  // as IsCode takes it
    Role role = Role::Guest;
};

struct Event {
    enum Kind {
        Opened,   // the room is open (host) or joined (guest)
        Joined,   // host: a guest connected (guest)
        Message,  // a whole message; host: from guest
        Left,     // host: a guest's connection ended (guest)
        Closed,   // the connection ended (status, reason)
    };
    Kind kind = Closed;
    uint32_t guest = 0;
    std::string message;
    int maxGuests = 0;  // Opened, host: the room's most guests
    // Closed: the relay's close status (see frames.h), 0 when the
    // connection was lost or never made; reason is one line for people.
    int status = 0;
    std::string reason;
};

class Network {
public:
    // caFile: also trust this certificate for wss:// (a relay's own).
    explicit Network(const std::string& caFile = "");
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
    // False, with error, when the socket loop could not be made.
    bool Ready(std::string& error) const;

    // Runs the loop until any connection has news or timeoutMs passed.
    void Service(int timeoutMs);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class Client {
public:
    explicit Client(Network& network);
    ~Client();  // ends the connection, if any, without waiting
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts connecting; false, with error, when the URL or code is no good.
    // Opened or Closed follows.
    bool Start(const ClientOptions& options, std::string& error);
    // The next event that came; false when none is waiting.
    bool Next(Event& event);
    // Waits (running the network) until an event comes or timeoutMs passes.
    bool Wait(Event& event, int timeoutMs);

    // Guest: a message for the host. Host: a message for one guest.
    void Send(const std::string& message);
    void SendTo(uint32_t guest, const std::string& message);
    // Host: ends a guest's connection after what was sent to it.
    void DropGuest(uint32_t guest);
    // Ends the connection after what was sent (a normal close).
    void Close();

    bool Open() const { return state_ == State::Open; }
    bool Ended() const { return state_ == State::Ended; }
    // Bytes still waiting to go out.
    size_t Waiting() const { return waitingBytes_; }
    const std::string& Url() const { return url_; }
    // The connection's socket, for a watcher that only polls it; -1 when none.
    int Fd() const;

    // For the socket loop.
    int OnEvent(int reason, void* in, size_t len);

private:
    enum class State { Idle, Connecting, Open, Ended };
    void Push(Event e);
    void Queue(std::string frame);
    void End(int status, const std::string& reason);

    Network& network_;
    lws* wsi_ = nullptr;
    State state_ = State::Idle;
    Role role_ = Role::Guest;
    std::string url_;
    std::string code_;
    std::deque<std::string> out_;
    size_t waitingBytes_ = 0;
    std::string rx_;
    std::deque<Event> events_;
    bool closing_ = false;
    int peerStatus_ = -1;  // the close status the relay sent, if it did
    std::string peerReason_;
    bool badFrame_ = false;
    std::string badWhy_;
};

// Host: draws codes and opens a room for one, drawing again while the relay
// says a code is in use (at most `tries` codes). On success client is open
// and code holds the room's code; otherwise error says why, in one line.
bool OpenRoom(Client& client, const std::string& url, std::string& code, std::string& error, int timeoutMs = 5000,
              int tries = 5);

// Guest: connects to the room of code; false with error (one line) when it
// could not. The relay says nothing to a guest of its own: a code that names
// no room ends the connection right after (Closed, status NoRoom), before
// the host's first message.
bool JoinRoom(Client& client, const std::string& url, const std::string& code, std::string& error,
              int timeoutMs = 5000);

}  // namespace relay
