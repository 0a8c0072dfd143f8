/*
 * Carries the network game's messages over ENet at both ends. The host side keeps one Link per
 * ENet peer slot, indexed by the peer's offset in ENet's peer array, and a map from the session's
 * PeerId to the ENetPeer. Events for a slot are reported only while that map still points back at
 * it, so a peer the session dropped or the sweep evicted goes quiet at once. Every host Poll
 * drains ENet and then sweeps connections that have not said hello. The guest side connects to one
 * host, then polls, sends and closes that one peer.
 */
#include "net/enet_transport.h"

#include <enet/enet.h>

#include <algorithm>

#include "net/enet_util.h"
#include "net/guest_session.h"
#include "net/host_session.h"

namespace net {

namespace {
// Room for many more connections than players: half-open and silent ones
// (a stranger's, or a flood of forged requests) wait in the room past the
// guests' until they say hello or are swept out, and a friend still finds a
// free place; one more than the game takes is told why it cannot join.
constexpr size_t kPeers = 64;
// Free places the sweep keeps by dropping the oldest silent connections.
constexpr size_t kFreePeers = 8;
// A swept connection's Disconnected event says so (the session says nothing
// of it).
const char kSwept[] = "did not say hello in time";
}  // namespace

EnetHostTransport::EnetHostTransport(const EnetHostSettings& settings) : settings_(settings) {}

EnetHostTransport::~EnetHostTransport() {
    if (enet_) enet_host_destroy(enet_);
}

// Every other method checks enet_ or the peer map, which only a successful Open fills. links_ gets
// one entry per ENet slot, so the slot indexes used in Poll, Sweep and the rest stay in range.
bool EnetHostTransport::Open(std::string& error) {
    if (!StartEnet(error)) return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = settings_.port;
    // With no bind address the host listens on every address. A bind address that
    // enet_address_set_host_ip cannot parse fails here.
    if (!settings_.bindAddress.empty() && enet_address_set_host_ip(&address, settings_.bindAddress.c_str()) != 0) {
        error = "cannot use address " + settings_.bindAddress;
        return false;
    }
    enet_ = enet_host_create(&address, kPeers, 1, 0, 0);
    if (!enet_) {
        error = "cannot open port " + std::to_string(settings_.port) + " (is it in use?)";
        return false;
    }
    enet_->maximumPacketSize = kEnetPacketLimit;
    ENetAddress bound;
    // Asking the socket gives the real port when settings_.port is 0; if that query fails, the
    // requested port is kept.
    port_ = enet_socket_get_address(enet_->socket, &bound) == 0 ? bound.port : settings_.port;
    links_.assign(enet_->peerCount, Link());
    return true;
}

ENetPeer* EnetHostTransport::Find(PeerId peer) const {
    const auto it = peers_.find(peer);
    return it == peers_.end() ? nullptr : it->second;
}

void EnetHostTransport::Poll(uint32_t timeoutMs, std::vector<PeerEvent>& events) {
    if (!enet_) return;
    ENetEvent ev;
    int r = enet_host_service(enet_, &ev, timeoutMs);
    while (r > 0) {
        Link& link = links_[static_cast<size_t>(ev.peer - enet_->peers)];
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                // A new connection in a slot starts from a fresh Link and an id never used before,
                // so an id still held for the slot's earlier connection no longer matches it.
                link = Link();
                link.id = next_++;
                link.reported = true;
                peers_[link.id] = ev.peer;
                // A silent guest is given up after about guestTimeoutMs. The minimum is capped at
                // 500 ms so that a short setting still holds: 1000 gives 500..1000, and 300 gives
                // 300..300.
                enet_peer_timeout(ev.peer, 0, std::min<uint32_t>(500, settings_.guestTimeoutMs),
                                  settings_.guestTimeoutMs);
                enet_peer_ping_interval(ev.peer, 250);
                KeepThrottleOpen(ev.peer);
                PeerEvent e;
                e.kind = PeerEvent::Connected;
                e.peer = link.id;
                events.push_back(std::move(e));
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                // Only a slot still mapped to this very peer is heard. After Drop or Evict the
                // Link is reset, so late packets of that connection are thrown away; the packet is
                // destroyed either way.
                if (link.reported && Find(link.id) == ev.peer) {
                    PeerEvent e;
                    e.kind = PeerEvent::Message;
                    e.peer = link.id;
                    e.message.assign(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength);
                    events.push_back(std::move(e));
                }
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                // A peer the session already removed is not reported again. The Link is cleared in
                // every case, so the slot's next connection starts clean.
                if (link.reported && Find(link.id) == ev.peer) {
                    PeerEvent e;
                    e.kind = PeerEvent::Disconnected;
                    e.peer = link.id;
                    events.push_back(std::move(e));
                    peers_.erase(link.id);
                }
                link = Link();
                break;
            }
            case ENET_EVENT_TYPE_NONE: break;
        }
        // Only the first service call waits; the events still queued are then taken without
        // blocking.
        r = enet_host_service(enet_, &ev, 0);
    }
    Sweep(events);
}

// Ends one slot's connection for the sweep. A peer already reported as Connected gets a
// Disconnected event carrying kSwept and leaves the map. The Link is reset before ENet is told, so
// nothing more of this connection is reported.
void EnetHostTransport::Evict(ENetPeer* peer, std::vector<PeerEvent>& events) {
    Link& link = links_[static_cast<size_t>(peer - enet_->peers)];
    if (link.reported && Find(link.id) == peer) {
        PeerEvent e;
        e.kind = PeerEvent::Disconnected;
        e.peer = link.id;
        e.message = kSwept;
        events.push_back(std::move(e));
        peers_.erase(link.id);
    }
    link = Link();
    // A connection that finished its handshake is told; a half-open one
    // (perhaps forged) is forgotten without a word.
    if (peer->state == ENET_PEER_STATE_CONNECTED)
        enet_peer_disconnect_now(peer, 0);
    else
        enet_peer_reset(peer);
}

void EnetHostTransport::Sweep(std::vector<PeerEvent>& events) {
    // Half-open and silent connections never hold a place a friend needs:
    // each has a short while to say hello, one address holds only a few of
    // them, and when places run short the oldest goes first.
    const auto now = std::chrono::steady_clock::now();
    // Follows ENet's slot count, like links_.
    seen_.resize(enet_->peerCount);
    struct Waiting {
        ENetPeer* peer;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Waiting> waiting;
    size_t free = 0;
    for (size_t i = 0; i < enet_->peerCount; ++i) {
        ENetPeer* p = &enet_->peers[i];
        Seen& s = seen_[i];
        const Link& link = links_[i];
        // A free slot counts toward the free places, and any timer for it is forgotten.
        if (p->state == ENET_PEER_STATE_DISCONNECTED) {
            s.tracked = false;
            ++free;
            continue;
        }
        // Zombies (whose Disconnected event is still due), guests that said hello and connections
        // the session is closing are not waiting for a hello, so the sweep leaves them alone.
        if (p->state == ENET_PEER_STATE_ZOMBIE || link.accepted || link.closing) {
            s.tracked = false;
            continue;
        }
        // ENet gives a new connection in the same slot a different connectID, so its wait starts
        // anew even if the sweep never saw the slot free.
        if (!s.tracked || s.connectId != p->connectID) {
            s.tracked = true;
            s.connectId = p->connectID;
            s.since = now;
        }
        // Once past helloTimeoutMs (2000 ms by default), the connection goes however many places
        // are free.
        if (now - s.since >= std::chrono::milliseconds(settings_.helloTimeoutMs)) {
            Evict(p, events);
            s.tracked = false;
            ++free;
            continue;
        }
        waiting.push_back(Waiting{p, s.since});
    }
    // Oldest first; the sort is stable, so equal times keep their slot order.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const Waiting& a, const Waiting& b) { return a.since < b.since; });
    // Newest first for the count per address: the oldest beyond the limit go.
    std::vector<bool> drop(waiting.size(), false);
    // From newest to oldest, each connection counts the newer connections from its own address
    // that are still kept; once that count reaches pendingPerAddress it is marked. With a limit of
    // 8 and ten waiting from one address, the eight newest stay and the two oldest are marked.
    for (size_t i = waiting.size(); i-- > 0;) {
        int same = 0;
        for (size_t j = i + 1; j < waiting.size(); ++j)
            same += !drop[j] && waiting[j].peer->address.host == waiting[i].peer->address.host ? 1 : 0;
        if (same >= settings_.pendingPerAddress) drop[i] = true;
    }
    // Marked connections always go. Unmarked ones go oldest first only while fewer than kFreePeers
    // places are free, and each eviction frees one place: with 5 free and four waiting, the three
    // oldest go and the newest stays.
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (!drop[i] && free >= kFreePeers) continue;
        if (!drop[i] && waiting.size() - i <= 1) continue;  // the newest keeps its chance
        Evict(waiting[i].peer, events);
        ++free;
    }
}

// Takes a guest that said hello out of the sweep and out of Pending; unknown ids are ignored.
void EnetHostTransport::Accepted(PeerId peer) {
    if (ENetPeer* p = Find(peer)) links_[static_cast<size_t>(p - enet_->peers)].accepted = true;
}

// Ids no longer mapped are ignored here, as in every method that looks a peer up.
void EnetHostTransport::Send(PeerId peer, const std::string& message) {
    if (ENetPeer* p = Find(peer)) net::Send(p, message);
}

void EnetHostTransport::Flush() {
    if (enet_) enet_host_flush(enet_);
}

// A gentle end: ENet first sends what is queued. The mapping stays, so the Disconnected event
// comes later through Poll, and closing keeps the sweep off the connection meanwhile.
void EnetHostTransport::Disconnect(PeerId peer) {
    if (ENetPeer* p = Find(peer)) {
        links_[static_cast<size_t>(p - enet_->peers)].closing = true;
        enet_peer_disconnect_later(p, 0);
    }
}

// An immediate end: the mapping and the Link go first, so Poll reports no Disconnected for this
// peer.
void EnetHostTransport::Drop(PeerId peer) {
    if (ENetPeer* p = Find(peer)) {
        links_[static_cast<size_t>(p - enet_->peers)] = Link();
        peers_.erase(peer);
        enet_peer_disconnect_now(p, 0);
    }
}

// Counts live connections that have not said hello and are not being closed, the same set the
// sweep watches.
int EnetHostTransport::Pending() const {
    int n = 0;
    if (!enet_) return 0;
    for (size_t i = 0; i < enet_->peerCount; ++i) {
        const ENetPeer& p = enet_->peers[i];
        if (p.state == ENET_PEER_STATE_DISCONNECTED || p.state == ENET_PEER_STATE_ZOMBIE) continue;
        n += links_[i].accepted || links_[i].closing ? 0 : 1;
    }
    return n;
}

std::string EnetHostTransport::PeerName(PeerId peer) const {
    const ENetPeer* p = Find(peer);
    return p ? net::PeerName(p) : "?";
}

std::string EnetHostTransport::Where() const {
    return settings_.bindAddress.empty() ? "port " + std::to_string(port_)
                                         : settings_.bindAddress + ":" + std::to_string(port_);
}

// Without a bind address the host cannot tell which of its addresses a guest can reach, so the
// invite puts the placeholder ADDRESS before the port.
std::string EnetHostTransport::Invite() const {
    return (settings_.bindAddress.empty() ? std::string("ADDRESS") : settings_.bindAddress) + ":" +
           std::to_string(port_);
}

// The socket to wait on, or -1 before Open.
int EnetHostTransport::WaitFd() const { return enet_ ? static_cast<int>(enet_->socket) : -1; }

EnetGuestTransport::EnetGuestTransport(const std::string& address, uint16_t port, uint32_t hostTimeoutMs)
    : address_(address), port_(port), hostTimeoutMs_(hostTimeoutMs), hostName_(address + ":" + std::to_string(port)) {}

EnetGuestTransport::~EnetGuestTransport() {
    if (enet_) enet_host_destroy(enet_);
}

// Blocks until ENet's handshake completes or timeoutMs passes. When whileWaiting is set, it is
// called on every turn and ENet is serviced in 10 ms steps so the caller keeps running; otherwise
// the steps are 50 ms. Packets that arrive before the connect event are discarded.
bool EnetGuestTransport::Connect(uint32_t timeoutMs, const std::function<void()>& whileWaiting, std::string& error) {
    if (!StartEnet(error)) return false;
    // One peer slot and one channel: the guest talks only to its host.
    enet_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!enet_) {
        error = "cannot open a network socket";
        return false;
    }
    enet_->maximumPacketSize = kEnetPacketLimit;
    ENetAddress address;
    if (enet_address_set_host(&address, address_.c_str()) != 0) {
        error = "cannot find host " + address_;
        return false;
    }
    address.port = port_;
    peer_ = enet_host_connect(enet_, &address, 1, 0);
    if (!peer_) {
        error = "cannot connect to " + hostName_;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ENetEvent ev;
    bool connected = false;
    while (!connected && std::chrono::steady_clock::now() < deadline) {
        if (whileWaiting) whileWaiting();
        if (enet_host_service(enet_, &ev, whileWaiting ? 10 : 50) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
    }
    if (!connected) {
        error = "no game at " + hostName_;
        // The pending attempt is reset and forgotten, so later Send and Close calls do nothing.
        enet_peer_reset(peer_);
        peer_ = nullptr;
        return false;
    }
    // A host that stops answering counts as gone within seconds, not the
    // half minute ENet would wait.
    enet_peer_timeout(peer_, 0, std::min<uint32_t>(500, hostTimeoutMs_), hostTimeoutMs_);
    enet_peer_ping_interval(peer_, 250);
    KeepThrottleOpen(peer_);
    return true;
}

// Drains every queued event, appending each received packet to messages in arrival order. It
// returns false once the host has disconnected, whether now or earlier, and heard_ picks the
// reason given.
bool EnetGuestTransport::Poll(uint32_t timeoutMs, std::vector<std::string>& messages, std::string& why) {
    if (!enet_ || ended_) {
        why = heard_ ? "the connection to the host was lost" : "the host closed the connection";
        return false;
    }
    ENetEvent ev;
    int r = enet_host_service(enet_, &ev, timeoutMs);
    while (r > 0) {
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            messages.emplace_back(reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            heard_ = true;
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            ended_ = true;
            peer_ = nullptr;
        }
        r = enet_host_service(enet_, &ev, 0);
    }
    if (ended_) {
        why = heard_ ? "the connection to the host was lost" : "the host closed the connection";
        return false;
    }
    return true;
}

void EnetGuestTransport::Send(const std::string& message) {
    // Only while connected: anything sent after the end, or before a connection exists, is
    // dropped.
    if (peer_ && peer_->state == ENET_PEER_STATE_CONNECTED) net::Send(peer_, message);
}

void EnetGuestTransport::Flush() {
    if (enet_) enet_host_flush(enet_);
}

// Asks for a gentle end and waits up to timeoutMs for the host's answer in 20 ms steps, discarding
// packets meanwhile; with 0 the request is only flushed. The wait also stops if ENet reports an
// error.
void EnetGuestTransport::Close(uint32_t timeoutMs) {
    if (!peer_ || peer_->state != ENET_PEER_STATE_CONNECTED) return;
    enet_peer_disconnect_later(peer_, 0);
    enet_host_flush(enet_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ENetEvent ev;
    while (std::chrono::steady_clock::now() < deadline && enet_host_service(enet_, &ev, 20) >= 0) {
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            ended_ = true;
            peer_ = nullptr;
            break;
        }
    }
}

int EnetGuestTransport::WaitFd() const { return enet_ ? static_cast<int>(enet_->socket) : -1; }

// The sessions over ENet, as every program but the page has them.
namespace {
EnetHostSettings SettingsOf(const HostOptions& options) {
    EnetHostSettings s;
    s.port = options.port;
    s.bindAddress = options.bindAddress;
    s.helloTimeoutMs = options.helloTimeoutMs;
    s.pendingPerAddress = options.pendingPerAddress;
    s.guestTimeoutMs = options.guestTimeoutMs;
    return s;
}
}  // namespace

// Delegates to the constructor that takes a transport, then keeps a typed pointer to the ENet
// transport so that Port can ask it; transport_ owns the object.
HostSession::HostSession(const HostOptions& options)
    : HostSession(options, std::make_unique<EnetHostTransport>(SettingsOf(options))) {
    enet_ = static_cast<EnetHostTransport*>(transport_.get());
}

// 0 when no ENet transport pointer is held.
uint16_t HostSession::Port() const { return enet_ ? enet_->Port() : 0; }

bool GuestSession::Connect(const GuestOptions& options, std::string& error) {
    return Connect(std::make_unique<EnetGuestTransport>(options.address, options.port, options.hostTimeoutMs), options,
                   error);
}

}  // namespace net
