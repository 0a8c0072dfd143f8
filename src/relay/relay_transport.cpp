/*
 * Fits the relay's client to the game's host and guest transports. A host opens a room, and each
 * Poll turns the client's events into peer events, tracking every guest from Joined until Left, a
 * drop by the host or the hello deadline in Sweep; once the room closes, lost_ keeps why and the
 * transport goes quiet. A guest waits in Connect for Opened or Closed, then each Poll passes on
 * messages until Closed sets ended_ and why_. Both build their own Network from the CA file unless
 * given a shared one, and until Open or Connect builds the client, Poll, Send and Flush do
 * nothing.
 */
#include "relay/relay_transport.h"

#include "relay/client.h"

namespace relay {

namespace {
// The text carried by the Disconnected event that Sweep reports for a guest it dropped.
const char kSwept[] = "did not say hello in time";
// Turns of the socket loop a flush runs at most while something waits to go.
constexpr int kFlushTurns = 4;
}  // namespace

RelayHostTransport::RelayHostTransport(const std::string& url, const std::string& caFile, int helloTimeoutMs)
    : url_(url), caFile_(caFile), helloTimeoutMs_(helloTimeoutMs) {}

RelayHostTransport::RelayHostTransport(Network& network, const std::string& url, int helloTimeoutMs)
    : url_(url), helloTimeoutMs_(helloTimeoutMs), network_(&network) {}

// The polite close runs only while the room is still open; after a Closed event there is nothing
// left to wait for.
RelayHostTransport::~RelayHostTransport() {
    // What was sent goes out and the room closes as a host leaves it, within
    // a second; then the client ends, before its network.
    if (client_ && lost_.empty() && client_->Open()) {
        client_->Close();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        Event e;
        while (!client_->Ended() && std::chrono::steady_clock::now() < deadline) client_->Wait(e, 50);
    }
    client_.reset();
}

// Without a shared network, one is built here and owned through own_; OpenRoom fills code_ on
// success.
bool RelayHostTransport::Open(std::string& error) {
    if (!network_) {
        own_ = std::make_unique<Network>(caFile_);
        network_ = own_.get();
    }
    if (!network_->Ready(error)) return false;
    client_ = std::make_unique<Client>(*network_);
    return OpenRoom(*client_, url_, code_, error);
}

// Once the room is lost, every later event is ignored.
void RelayHostTransport::Take(const Event& e, std::vector<net::PeerEvent>& events) {
    if (!lost_.empty()) return;
    net::PeerEvent out;
    out.peer = e.guest;
    switch (e.kind) {
        case Event::Joined: {
            Guest g;
            g.since = std::chrono::steady_clock::now();
            // A repeated Joined for the same number starts that guest's hello clock again.
            guests_[e.guest] = g;
            out.kind = net::PeerEvent::Connected;
            events.push_back(std::move(out));
            return;
        }
        case Event::Message:
            // A message from a guest that was swept or disconnected is dropped.
            if (!guests_.count(e.guest)) return;
            out.kind = net::PeerEvent::Message;
            out.message = e.message;
            events.push_back(std::move(out));
            return;
        case Event::Left:
            // A Left for a guest already reported gone yields no second Disconnected.
            if (!guests_.erase(e.guest)) return;
            out.kind = net::PeerEvent::Disconnected;
            events.push_back(std::move(out));
            return;
        case Event::Closed:
            // Every guest went with the room: the session hears it once,
            // from Lost, not guest by guest.
            lost_ = e.reason.empty() ? "lost the connection to the relay at " + client_->Url() : e.reason;
            guests_.clear();
            return;
        case Event::Opened: return;
    }
}

// For example, with helloTimeoutMs_ 5000, a guest that joined 6 s ago and was never accepted is
// dropped and reported; accepted guests are never swept.
void RelayHostTransport::Sweep(std::vector<net::PeerEvent>& events) {
    // A guest has a short while to say hello; the relay itself limits how
    // many connections one address makes.
    const auto now = std::chrono::steady_clock::now();
    for (auto it = guests_.begin(); it != guests_.end();) {
        const Guest& g = it->second;
        if (g.accepted || now - g.since < std::chrono::milliseconds(helloTimeoutMs_)) {
            ++it;
            continue;
        }
        client_->DropGuest(it->first);
        net::PeerEvent out;
        out.kind = net::PeerEvent::Disconnected;
        out.peer = it->first;
        out.message = kSwept;
        events.push_back(std::move(out));
        it = guests_.erase(it);
    }
}

// Guests ended by Disconnect are reported first, ahead of anything the client brings.
void RelayHostTransport::Poll(uint32_t timeoutMs, std::vector<net::PeerEvent>& events) {
    if (!client_ || !lost_.empty()) return;
    for (net::PeerId peer : ended_) {
        net::PeerEvent out;
        out.kind = net::PeerEvent::Disconnected;
        out.peer = peer;
        events.push_back(std::move(out));
    }
    Event e;
    bool any = !ended_.empty();
    ended_.clear();
    while (client_->Next(e)) {
        Take(e, events);
        any = true;
    }
    // The loop blocks for timeoutMs only when nothing was waiting, so events that are already in
    // are not held back; the second drain takes what that turn brought.
    if (!any) network_->Service(static_cast<int>(timeoutMs));
    while (client_->Next(e)) Take(e, events);
    // Once Closed has cleared the guests, there is nothing to sweep.
    if (lost_.empty()) Sweep(events);
}

// An unknown peer is ignored.
void RelayHostTransport::Accepted(net::PeerId peer) {
    const auto it = guests_.find(peer);
    if (it != guests_.end()) it->second.accepted = true;
}

void RelayHostTransport::Send(net::PeerId peer, const std::string& message) {
    if (client_ && lost_.empty() && guests_.count(peer)) client_->SendTo(peer, message);
}

// Each turn is non-blocking, and the loop stops early once nothing is waiting to go out.
void RelayHostTransport::Flush() {
    // What was queued goes out now, in a turn or a few of the socket loop
    // (it may first take what came, which waits for the next Poll).
    for (int turn = 0; turn < kFlushTurns && client_ && lost_.empty() && client_->Waiting() > 0; ++turn)
        network_->Service(0);
}

// Erasing first makes a second call, or a call for an unknown peer, do nothing.
void RelayHostTransport::Disconnect(net::PeerId peer) {
    if (!guests_.erase(peer)) return;
    client_->DropGuest(peer);
    ended_.push_back(peer);
}

// The relay ends a guest's connection only after what was sent to it.
void RelayHostTransport::Drop(net::PeerId peer) { Disconnect(peer); }

// Counts the guests that have not been accepted yet.
int RelayHostTransport::Pending() const {
    int n = 0;
    for (const auto& g : guests_) n += g.second.accepted ? 0 : 1;
    return n;
}

std::string RelayHostTransport::PeerName(net::PeerId peer) const { return "#" + std::to_string(peer) + " (relay)"; }

std::string RelayHostTransport::Where() const { return "invite code " + code_; }

std::string RelayHostTransport::Invite() const { return code_; }

int RelayHostTransport::WaitFd() const { return client_ ? client_->Fd() : -1; }

RelayGuestTransport::RelayGuestTransport(const std::string& url, const std::string& code, const std::string& caFile)
    : url_(url), code_(code), caFile_(caFile) {}

RelayGuestTransport::RelayGuestTransport(Network& network, const std::string& url, const std::string& code)
    : url_(url), code_(code), network_(&network) {}

RelayGuestTransport::~RelayGuestTransport() { client_.reset(); }

// Same network rule as the host's Open.
bool RelayGuestTransport::Connect(uint32_t timeoutMs, const std::function<void()>& whileWaiting, std::string& error) {
    if (!network_) {
        own_ = std::make_unique<Network>(caFile_);
        network_ = own_.get();
    }
    if (!network_->Ready(error)) return false;
    client_ = std::make_unique<Client>(*network_);
    ClientOptions options;
    options.url = url_;
    options.code = code_;
    options.role = Role::Guest;
    if (!client_->Start(options, error)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Event e;
    while (std::chrono::steady_clock::now() < deadline) {
        if (whileWaiting) whileWaiting();
        // With a callback, the wait is cut to 10 ms slices so the callback runs often; any event
        // other than Opened or Closed is discarded.
        if (!client_->Wait(e, whileWaiting ? 10 : 50)) continue;
        if (e.kind == Event::Opened) return true;
        if (e.kind == Event::Closed) {
            error = e.reason;
            return false;
        }
    }
    // Reached only when neither Opened nor Closed arrived before the deadline.
    error = "the relay at " + client_->Url() + " did not answer";
    return false;
}

// After Closed, later events are ignored and why_ keeps the first reason.
void RelayGuestTransport::Take(const Event& e, std::vector<std::string>& messages) {
    if (ended_) return;
    if (e.kind == Event::Message) messages.push_back(e.message);
    if (e.kind == Event::Closed) {
        ended_ = true;
        why_ = e.reason.empty() ? "lost the connection to the relay at " + client_->Url() : e.reason;
    }
}

// Same drain order as the host's Poll; returns false once the connection has ended, with why
// filled in on every call.
bool RelayGuestTransport::Poll(uint32_t timeoutMs, std::vector<std::string>& messages, std::string& why) {
    if (client_ && !ended_) {
        Event e;
        bool any = false;
        while (client_->Next(e)) {
            Take(e, messages);
            any = true;
        }
        if (!any && !ended_) network_->Service(static_cast<int>(timeoutMs));
        while (client_->Next(e)) Take(e, messages);
    }
    // Calling Poll before Connect ends the transport with "not connected".
    if (!client_) {
        ended_ = true;
        why_ = "not connected";
    }
    why = why_;
    return !ended_;
}

void RelayGuestTransport::Send(const std::string& message) {
    if (client_ && !ended_) client_->Send(message);
}

void RelayGuestTransport::Flush() {
    for (int turn = 0; turn < kFlushTurns && client_ && !ended_ && client_->Waiting() > 0; ++turn) network_->Service(0);
}

// Does nothing when there was never a connection or it has already ended.
void RelayGuestTransport::Close(uint32_t timeoutMs) {
    if (!client_ || ended_) return;
    client_->Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // One non-blocking turn pushes the close out before the wait starts.
    network_->Service(0);
    Event e;
    // Messages arriving while closing are taken into this vector and thrown away.
    std::vector<std::string> dropped;
    while (!ended_ && std::chrono::steady_clock::now() < deadline)
        if (client_->Wait(e, 20)) Take(e, dropped);
}

int RelayGuestTransport::WaitFd() const { return client_ ? client_->Fd() : -1; }

}  // namespace relay
