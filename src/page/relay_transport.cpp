/*
 * Carries network play over one relay WebSocket, with a host side and a guest side. RoomUrl checks
 * the relay's URL and builds a room's address from it, and EndedLine words any close the socket
 * reports. The host's Open draws a code and connects, trying a new code while the relay says the
 * code is in use, until a room-opened notice arrives. After that, Poll turns notices into peer
 * events and tracks guests until they are accepted. The guest's Connect waits for the socket to
 * open; its Poll collects the host's frames after checking each one. Once a side has ended, it
 * stays ended, and both close with a protocol error on a bad frame.
 */
#include "page/relay_transport.h"

#include <cstddef>
#include <utility>

#include "net/protocol.h"
#include "relay/frames.h"

namespace host {

namespace {

// WebSocket close statuses: 1000 is a normal close, 1002 a protocol error, and 1006 a connection
// that dropped without a close frame.
constexpr int kNormalClose = 1000;
constexpr int kProtocolError = 1002;
constexpr int kLostStatus = 1006;

// rfind from position 0 can match only at the start, so this is a prefix test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool RoomUrl(const std::string& relayUrl, const std::string& code, std::string& url, std::string& error) {
    const std::string shown = net::Printable(relayUrl);
    // The error is set before any check, so every early false return carries it; success clears
    // it.
    error = "the relay's URL '" + shown + "' is not ws://HOST[:PORT] or wss://...";
    for (char c : relayUrl)
        if (c <= ' ' || c >= 0x7f || c == '?' || c == '#' || c == '\\') return false;
    size_t at = 0;
    if (StartsWith(relayUrl, "ws://")) {
        at = 5;
    } else if (StartsWith(relayUrl, "wss://")) {
        at = 6;
    } else {
        return false;
    }
    // The authority runs from after the scheme up to the first slash, or to the end.
    const size_t slash = relayUrl.find('/', at);
    const std::string authority = relayUrl.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    // An empty host, or user info before an '@', is refused.
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    // A port, when given, is 1..65535 (an IPv6 address is in brackets).
    const size_t colon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    // A colon counts as a port separator only after the last ']'. For "[::1]:9000", the colon at 5
    // follows the bracket at 4, so the port is "9000". For "[::1]", the colon at 3 is inside the
    // brackets, so there is no port.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        const std::string port = authority.substr(colon + 1);
        // A colon at 0 leaves no host. More than five digits is refused before the sum can grow
        // large.
        if (colon == 0 || port.empty() || port.size() > 5) return false;
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // Ports "0" and "99999" fail here.
        if (value < 1 || value > 65535) return false;
    }
    // Trailing slashes are trimmed, so "/a//" becomes "/a" before the room path and code are
    // appended.
    std::string path = slash == std::string::npos ? std::string() : relayUrl.substr(slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    url = relayUrl.substr(0, at) + authority + path + relay::kRoomPath + code;
    error.clear();
    return true;
}

// Picks the wording for a closed connection. A socket that never opened was never reached. Status
// 1006 or 0 means lost. NoRoom names the code. The relay's known statuses use its own text, and
// anything else uses the printable close reason.
std::string EndedLine(const std::string& url, const std::string& code, bool opened, int status,
                      const std::string& reason) {
    const std::string relayAt = "the relay at " + net::Printable(url);
    if (!opened) return "cannot reach " + relayAt;
    if (status == kLostStatus || status == 0) return "lost the connection to " + relayAt;
    std::string why = net::Printable(reason);
    // The inclusive range depends on the order of relay::CloseStatus from RoomClosed to
    // NoProtocol.
    if (status == static_cast<int>(relay::CloseStatus::NoRoom)) {
        why = "no room has the code " + code;
    } else if (status == static_cast<int>(relay::CloseStatus::GoingAway) ||
               (status >= static_cast<int>(relay::CloseStatus::RoomClosed) &&
                status <= static_cast<int>(relay::CloseStatus::NoProtocol))) {
        why = relay::CloseText(static_cast<relay::CloseStatus>(status));
    }
    // An empty reason leaves the line without a colon.
    return relayAt + " ended the connection" + (why.empty() ? "" : ": " + why);
}

// ---- the host ----------------------------------------------------------------

RelayHostTransport::RelayHostTransport(std::unique_ptr<Socket> socket, std::string relayUrl,
                                       std::function<bool(std::string&, std::string&)> draw, RelayTiming timing)
    : socket_(std::move(socket)), relayUrl_(std::move(relayUrl)), draw_(std::move(draw)), timing_(timing) {}

// Each try draws a new code and has its own connect deadline. Only a CodeInUse close leads to
// another try. The first binary frame must be a room-opened notice.
bool RelayHostTransport::Open(std::string& error) {
    const std::string relayAt = "the relay at " + net::Printable(relayUrl_);
    for (int i = 0; i < timing_.tries; ++i) {
        if (!draw_(code_, error) || !RoomUrl(relayUrl_, code_, url_, error)) return false;
        socket_->Connect(url_, relay::kHostProtocol);
        bool connected = false;
        bool inUse = false;
        const double deadline = socket_->NowMs() + timing_.connectMs;
        while (!inUse) {
            SocketEvent e;
            // Frames larger than kMaxNotice come back marked tooLarge and are not parsed.
            if (!socket_->Next(e, relay::kMaxNotice)) {
                const double left = deadline - socket_->NowMs();
                if (left <= 0) {
                    socket_->Close(kNormalClose);
                    error = relayAt + " did not answer";
                    return false;
                }
                // The cast truncates, so the extra 1 ms makes the next check pass the deadline:
                // with 0.4 ms left, this waits 1 ms, not 0.
                socket_->Wait(static_cast<uint32_t>(left) + 1);
                continue;
            }
            if (e.kind == SocketEvent::Open) {
                connected = true;
            } else if (e.kind == SocketEvent::Closed) {
                if (e.status != static_cast<int>(relay::CloseStatus::CodeInUse)) {
                    // connected is false before the Open event, and that turns the line into
                    // "cannot reach".
                    error = EndedLine(relayUrl_, code_, connected, e.status, e.reason);
                    return false;
                }
                inUse = true;
            } else {
                // The relay's first word is that the room is open.
                relay::NoticeFrame f;
                std::string why;
                if (e.text) {
                    why = "a text frame";
                } else if (e.tooLarge) {
                    why = "a frame over " + std::to_string(relay::kMaxNotice) + " bytes";
                } else if (!relay::ParseNotice(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size(), f,
                                               why)) {
                } else if (f.kind != relay::Notice::Opened) {
                    why = "a frame before the room opened";
                } else {
                    open_ = true;
                    return true;
                }
                socket_->Close(kProtocolError);
                error = "left " + relayAt + ": it sent " + why;
                return false;
            }
        }
    }
    // Reached only when every try closed with CodeInUse.
    error = relayAt + " had no free code in " + std::to_string(timing_.tries) + " tries";
    return false;
}

RelayHostTransport::Peer* RelayHostTransport::Find(net::PeerId peer) {
    for (Peer& p : peers_)
        if (p.id == peer) return &p;
    return nullptr;
}

// Records why the relay was lost and reports each guest as disconnected. A non-empty lost_ then
// stops TakeAll, Send and Drop.
void RelayHostTransport::Lose(const std::string& why, std::vector<net::PeerEvent>& events) {
    lost_ = why;
    for (const Peer& p : peers_) events.push_back({net::PeerEvent::Disconnected, p.id, std::string()});
    peers_.clear();
}

// Open events are ignored and a close loses the relay. A second room-opened notice counts as
// nonsense, just like a bad frame.
void RelayHostTransport::Take(const SocketEvent& e, std::vector<net::PeerEvent>& events) {
    if (e.kind == SocketEvent::Open) return;
    if (e.kind == SocketEvent::Closed) return Lose(EndedLine(relayUrl_, code_, true, e.status, e.reason), events);
    relay::NoticeFrame f;
    std::string why;
    if (e.text) {
        why = "a text frame";
    } else if (e.tooLarge) {
        why = "a frame over " + std::to_string(relay::kMaxNotice) + " bytes";
    } else if (relay::ParseNotice(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size(), f, why) &&
               f.kind == relay::Notice::Opened) {
        why = "a room-opened frame out of place";
    }
    if (!why.empty()) {
        // A relay is a stranger too: one that sends nonsense is left.
        socket_->Close(kProtocolError);
        return Lose("left the relay at " + net::Printable(relayUrl_) + ": it sent " + why, events);
    }
    const bool known = Find(f.guest) != nullptr;
    switch (f.kind) {
        case relay::Notice::Joined:
            if (known) break;  // a number is never given twice
            // A new guest starts out unaccepted, with since set to now for the hello timeout in
            // Poll.
            peers_.push_back(Peer{f.guest, false, socket_->NowMs()});
            events.push_back({net::PeerEvent::Connected, f.guest, std::string()});
            break;
        case relay::Notice::Message:
            // Messages from numbers not in peers_ are dropped.
            if (known) events.push_back({net::PeerEvent::Message, f.guest, std::move(f.message)});
            break;
        case relay::Notice::Left:
            if (!known) break;
            // The relay already reports that the guest left, so it is forgotten without sending a
            // drop frame.
            Forget(f.guest);
            events.push_back({net::PeerEvent::Disconnected, f.guest, std::string()});
            break;
        case relay::Notice::Opened: break;
    }
}

void RelayHostTransport::TakeAll(std::vector<net::PeerEvent>& events) {
    SocketEvent e;
    while (lost_.empty() && socket_->Next(e, relay::kMaxNotice)) Take(e, events);
}

// Guests ended by Disconnect are reported first, once each. With no room open, nothing else
// happens. The wait happens only when the first drain brought no events, followed by a second
// drain.
void RelayHostTransport::Poll(uint32_t timeoutMs, std::vector<net::PeerEvent>& events) {
    const size_t before = events.size();
    for (net::PeerId peer : ended_) events.push_back({net::PeerEvent::Disconnected, peer, std::string()});
    ended_.clear();
    if (!open_) return;
    TakeAll(events);
    if (events.size() == before && timeoutMs > 0) {
        socket_->Wait(timeoutMs);
        TakeAll(events);
    }
    // Connections that never said hello go.
    const double now = socket_->NowMs();
    for (size_t i = 0; i < peers_.size();) {
        // A copy is taken because Drop erases the entry. i is not advanced after an erase, since
        // the next guest moves into slot i.
        const Peer p = peers_[i];
        if (p.accepted || now - p.since < timing_.helloMs) {
            ++i;
            continue;
        }
        Drop(p.id);
        events.push_back({net::PeerEvent::Disconnected, p.id, "it never said hello"});
    }
}

// Marks the guest as accepted so the hello timeout spares it; an unknown number is ignored.
void RelayHostTransport::Accepted(net::PeerId peer) {
    if (Peer* p = Find(peer)) p->accepted = true;
}

// The message goes in a relay send frame addressed to the guest. After the relay is lost, or for
// an unknown guest, it is dropped.
void RelayHostTransport::Send(net::PeerId peer, const std::string& message) {
    if (lost_.empty() && Find(peer)) socket_->Send(relay::EncodeSend(peer, message));
}

// Removes the first match only; Take never adds a number that is already known.
void RelayHostTransport::Forget(net::PeerId peer) {
    for (size_t i = 0; i < peers_.size(); ++i) {
        if (peers_[i].id != peer) continue;
        peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// Tells the relay to end the guest and forgets it, without raising any event.
void RelayHostTransport::Drop(net::PeerId peer) {
    if (!lost_.empty() || !Find(peer)) return;
    // The relay ends the guest's connection once what was sent to it is out.
    socket_->Send(relay::EncodeDrop(peer));
    Forget(peer);
}

// Unlike Drop, this queues a Disconnected event that the next Poll reports.
void RelayHostTransport::Disconnect(net::PeerId peer) {
    if (!Find(peer)) return;
    Drop(peer);
    ended_.push_back(peer);
}

// Counts guests that joined but were not yet accepted.
int RelayHostTransport::Pending() const {
    int n = 0;
    for (const Peer& p : peers_) n += p.accepted ? 0 : 1;
    return n;
}

std::string RelayHostTransport::PeerName(net::PeerId peer) const {
    return "guest " + std::to_string(peer) + " (relay)";
}

// ---- a guest -----------------------------------------------------------------

RelayGuestTransport::RelayGuestTransport(std::unique_ptr<Socket> socket, std::string relayUrl, std::string code,
                                         RelayTiming timing)
    : socket_(std::move(socket)), relayUrl_(std::move(relayUrl)), code_(std::move(code)), timing_(timing) {}

// A timeoutMs of 0 means timing_.connectMs. Frames that arrive before Open are skipped. While
// waiting, whileWaiting runs after each slice of at most 50 ms.
bool RelayGuestTransport::Connect(uint32_t timeoutMs, const std::function<void()>& whileWaiting, std::string& error) {
    if (!RoomUrl(relayUrl_, code_, url_, error)) return false;
    socket_->Connect(url_, relay::kGuestProtocol);
    const double deadline = socket_->NowMs() + (timeoutMs ? timeoutMs : timing_.connectMs);
    for (;;) {
        SocketEvent e;
        if (socket_->Next(e, net::kMaxHostMessage)) {
            if (e.kind == SocketEvent::Open) {
                open_ = true;
                return true;
            }
            if (e.kind == SocketEvent::Closed) {
                error = EndedLine(relayUrl_, code_, false, e.status, e.reason);
                return false;
            }
            continue;
        }
        const double left = deadline - socket_->NowMs();
        if (left <= 0) {
            socket_->Close(kNormalClose);
            error = "the relay at " + net::Printable(relayUrl_) + " did not answer";
            return false;
        }
        // With 30.6 ms left, this waits 31 ms; with 200 ms left, it waits 50 ms.
        socket_->Wait(left < 50 ? static_cast<uint32_t>(left) + 1 : 50);
        if (whileWaiting) whileWaiting();
    }
}

// Returns false once the connection has ended, setting ended_ and why_ for Poll.
bool RelayGuestTransport::Take(const SocketEvent& e, std::vector<std::string>& messages) {
    if (e.kind == SocketEvent::Open) return true;
    if (e.kind == SocketEvent::Closed) {
        ended_ = true;
        why_ = EndedLine(relayUrl_, code_, true, e.status, e.reason);
        return false;
    }
    std::string bad;
    if (e.text) {
        bad = "a text frame";
    } else if (e.tooLarge) {
        bad = "a frame over " + std::to_string(net::kMaxHostMessage) + " bytes";
    } else {
        // An empty result means the frame passes as a host message within kMaxHostMessage.
        bad = relay::CheckMessage(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size(), net::From::Host,
                                  net::kMaxHostMessage);
    }
    if (!bad.empty()) {
        socket_->Close(kProtocolError);
        ended_ = true;
        why_ = "left the relay at " + net::Printable(relayUrl_) + ": it sent " + bad;
        return false;
    }
    // A frame that passes the check is handed on unchanged.
    messages.push_back(e.data);
    return true;
}

// Drains the socket, waits once if nothing came, then drains again. A transport that never opened
// ends with its own reason. Once ended, every later call returns false with the same why.
bool RelayGuestTransport::Poll(uint32_t timeoutMs, std::vector<std::string>& messages, std::string& why) {
    if (!ended_ && open_) {
        const size_t before = messages.size();
        SocketEvent e;
        while (!ended_ && socket_->Next(e, net::kMaxHostMessage)) Take(e, messages);
        if (!ended_ && messages.size() == before && timeoutMs > 0) {
            socket_->Wait(timeoutMs);
            while (!ended_ && socket_->Next(e, net::kMaxHostMessage)) Take(e, messages);
        }
    }
    if (!open_ && !ended_) {
        ended_ = true;
        why_ = "not connected to the relay";
    }
    if (ended_) why = why_;
    return !ended_;
}

void RelayGuestTransport::Send(const std::string& message) {
    if (open_ && !ended_) socket_->Send(message);
}

// The timeout argument is not used. Setting ended_ stops later Send calls and makes Poll report
// the end.
void RelayGuestTransport::Close(uint32_t) {
    if (!open_ || ended_) return;
    // The browser sends what was sent before the close: nothing to wait for.
    socket_->Close(kNormalClose);
    ended_ = true;
    why_ = "the connection ended";
}

}  // namespace host
