/*
 * Connects to a relay room over libwebsockets, either as the host or as a guest. Network owns the
 * one lws context that all clients share, and Service runs its loop until some client pushes an
 * event or the timeout passes. Client::Start checks the code and the URL, builds the room's path
 * and connects. lws callbacks reach OnEvent through ClientCallback, and OnEvent turns frames and
 * closes into queued Events that Next and Wait hand out. Outgoing frames wait in out_ until the
 * socket is writable. OpenRoom and JoinRoom drive Start and Wait to open a room, drawing a new
 * code while the drawn one is in use, or to join one.
 */
#include "relay/client.h"

#include <libwebsockets.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "net/protocol.h"
#include "relay/frames.h"
#include "relay/invite_code.h"

namespace relay {

namespace {

// The protocol name is local to the context; the subprotocol asked of the relay is kHostProtocol
// or kGuestProtocol, chosen by role in Start.
constexpr char kClientProtocol[] = "gorvanta-client";
// Frames written at one turn of the loop, at most.
constexpr int kFramesPerTurn = 64;

// Lives on Service's stack and is cancelled before Service returns.
struct Timer {
    lws_sorted_usec_list_t sul;  // first: the timer's callback gets its address
    bool fired;
    lws_context* context;
};

// The loop runs ripe timers before it polls, and then polls until the next
// timer (a ping, seconds away): a timer that ends the wait wakes the poll.
void TimerFired(lws_sorted_usec_list_t* sul) {
    Timer* timer = reinterpret_cast<Timer*>(sul);
    timer->fired = true;
    // Makes a blocked lws_service return, so Service's loop sees fired and stops waiting.
    lws_cancel_service(timer->context);
}

void QuietLog(int, const char*) {}

int ClientCallback(lws*, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* client = static_cast<Client*>(user);
    // The destructor sets the connection's user to null, so callbacks that still come for a
    // destroyed client are ignored here.
    if (!client) return 0;
    return client->OnEvent(static_cast<int>(reason), in, len);
}

}  // namespace

// news is set by any client's Push and tells Service to stop waiting; the protocol list ends with
// an all-null entry.
struct Network::Impl {
    lws_context* context = nullptr;
    lws_protocols protocols[2]{};
    lws_retry_bo_t retry{};
    std::string caFile;
    bool news = false;
};

Network::Network(const std::string& caFile) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    // The library's own lines would quote what a peer sent: a client says
    // what went wrong in its own one line instead.
    lws_set_log_level(0, QuietLog);
    m.caFile = caFile;
    // No per-connection storage is asked for, so the user pointer each callback gets is the Client
    // that Start passes as userdata.
    m.protocols[0] = {kClientProtocol, ClientCallback, 0, 4096, 0, nullptr, 0};
    m.protocols[1] = {nullptr, nullptr, 0, 0, 0, nullptr, 0};
    // A relay that stops answering, even pings, counts as gone.
    m.retry.secs_since_valid_ping = 10;
    m.retry.secs_since_valid_hangup = 20;
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = m.protocols;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.retry_and_idle_policy = &m.retry;
    if (!m.caFile.empty()) info.client_ssl_ca_filepath = m.caFile.c_str();
    // When the context cannot be made it stays null: Ready reports an error and Service does
    // nothing.
    m.context = lws_create_context(&info);
}

Network::~Network() {
    if (impl_->context) lws_context_destroy(impl_->context);
}

bool Network::Ready(std::string& error) const {
    if (impl_->context) return true;
    error = "cannot start the network library";
    return false;
}

void Network::Service(int timeoutMs) {
    Impl& m = *impl_;
    if (!m.context) return;
    // Cleared first, so only events pushed during this call end the wait.
    m.news = false;
    // Without waiting: one look at every socket (what can be written is
    // written, what came is read), and the timers that are due.
    if (timeoutMs <= 0) {
        lws_service(m.context, -1);
        return;
    }
    Timer timer{};
    timer.context = m.context;
    // A timeout of 250 ms, for example, schedules the timer 250000 µs ahead.
    lws_sul_schedule(m.context, 0, &timer.sul, TimerFired, static_cast<lws_usec_t>(timeoutMs) * LWS_US_PER_MS);
    // One pass may serve nothing of interest, so passes repeat until an event is pushed, the timer
    // fires or the service fails.
    while (!m.news && !timer.fired)
        if (lws_service(m.context, 0) < 0) break;
    // The timer lives on this stack, so it must leave lws's list before the function returns.
    lws_sul_cancel(&timer.sul);
    // The pass the timer woke served the wake-up alone: the sockets get
    // their look too.
    if (timer.fired && !m.news) lws_service(m.context, -1);
}

Client::Client(Network& network) : network_(network) {}

Client::~Client() {
    if (wsi_) {
        // The loop forgets this client; the connection goes at its next turn.
        lws_set_wsi_user(wsi_, nullptr);
        // Asks the loop to close the connection on its own next pass instead of from inside the
        // destructor.
        lws_set_timeout(wsi_, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        wsi_ = nullptr;
    }
}

bool Client::Start(const ClientOptions& options, std::string& error) {
    // Idle and Ended clients may start again, which is what lets OpenRoom retry with the same
    // client.
    if (state_ == State::Connecting || state_ == State::Open) {
        error = "already connected";
        return false;
    }
    if (!network_.Ready(error)) return false;
    if (!IsCode(options.code)) {
        error = "'" + net::Printable(options.code) + "' is no invite code";
        return false;
    }
    // Where char is signed, bytes from 0x80 up are negative, so c <= ' ' rejects them along with
    // spaces and control characters.
    for (char c : options.url) {
        if (c <= ' ' || c >= 0x7f) {
            error = "the relay's URL has a space or a character outside ASCII";
            return false;
        }
    }
    // lws_parse_uri cuts the string in place and returns pointers into it, so it gets a terminated
    // copy that outlives host and path.
    std::vector<char> buffer(options.url.begin(), options.url.end());
    buffer.push_back('\0');
    const char* scheme = nullptr;
    const char* address = nullptr;
    const char* path = nullptr;
    int port = 0;
    if (lws_parse_uri(buffer.data(), &scheme, &address, &port, &path) != 0 || !address || !*address ||
        (std::strcmp(scheme, "ws") != 0 && std::strcmp(scheme, "wss") != 0) || port < 1 || port > 65535) {
        error = "the relay's URL '" + net::Printable(options.url) + "' is not ws://HOST[:PORT] or wss://...";
        return false;
    }
    const bool tls = std::strcmp(scheme, "wss") == 0;
    // The parsed path has no leading slash: "games/" becomes "/games" followed by kRoomPath and
    // the code, while an empty path gives kRoomPath and the code alone.
    std::string base = path ? path : "";
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string fullPath = (base.empty() ? "" : "/" + base) + kRoomPath + options.code;
    const std::string host = address;

    // A fresh start: nothing of a connection before.
    role_ = options.role;
    url_ = net::Printable(options.url);
    code_ = options.code;
    out_.clear();
    waitingBytes_ = 0;
    rx_.clear();
    events_.clear();
    closing_ = false;
    // -1 means no close frame has come from the relay; CLIENT_CLOSED uses this to choose its
    // reason.
    peerStatus_ = -1;
    peerReason_.clear();
    badFrame_ = false;
    badWhy_.clear();
    state_ = State::Connecting;

    lws_client_connect_info info;
    std::memset(&info, 0, sizeof info);
    info.context = network_.impl().context;
    info.address = host.c_str();
    info.port = port;
    info.path = fullPath.c_str();
    info.host = host.c_str();
    info.origin = host.c_str();
    info.protocol = role_ == Role::Host ? kHostProtocol : kGuestProtocol;
    info.local_protocol_name = kClientProtocol;
    info.ssl_connection = tls ? LCCSCF_USE_SSL : 0;
    info.userdata = this;
    // lws writes the new connection's handle into wsi_, which the callbacks use.
    info.pwsi = &wsi_;
    // The error callback may already have ended the client with its own reason; the state check
    // keeps that reason. Start still returns true, and the failure arrives as a Closed event.
    if (!lws_client_connect_via_info(&info) && state_ == State::Connecting) End(0, "cannot reach the relay at " + url_);
    return true;
}

void Client::Push(Event e) {
    events_.push_back(std::move(e));
    // Marks news so that a Service loop that is waiting returns.
    network_.impl().news = true;
}

void Client::End(int status, const std::string& reason) {
    // Only the first end counts: its reason is the one reported, and queued frames are dropped.
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    out_.clear();
    waitingBytes_ = 0;
    Event e;
    e.kind = Event::Closed;
    e.status = status;
    e.reason = reason;
    Push(std::move(e));
}

bool Client::Next(Event& event) {
    if (events_.empty()) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

// A client that was never started returns false at once; with a timeout of 0 and no event, it
// returns false without servicing.
bool Client::Wait(Event& event, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Next(event)) return true;
        if (state_ == State::Idle) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        network_.Service(static_cast<int>(left));
    }
}

void Client::Queue(std::string frame) {
    // Frames queued while connecting are kept; they go out when the guest's socket is established
    // or when the host's Opened notice arrives.
    if (state_ == State::Ended || state_ == State::Idle || closing_) return;
    // lws_write needs LWS_PRE free bytes before the payload.
    std::string buffer(LWS_PRE, '\0');
    buffer += frame;
    waitingBytes_ += frame.size();
    out_.push_back(std::move(buffer));
    if (wsi_ && state_ == State::Open) lws_callback_on_writable(wsi_);
}

int Client::Fd() const { return wsi_ ? static_cast<int>(lws_get_socket_fd(wsi_)) : -1; }

void Client::Send(const std::string& message) { Queue(message); }

void Client::SendTo(uint32_t guest, const std::string& message) { Queue(EncodeSend(guest, message)); }

void Client::DropGuest(uint32_t guest) { Queue(EncodeDrop(guest)); }

void Client::Close() {
    if (state_ != State::Connecting && state_ != State::Open) return;
    // The writable callback sends a normal close once the queued frames are out.
    closing_ = true;
    if (wsi_) lws_callback_on_writable(wsi_);
}

int Client::OnEvent(int reasonCode, void* in, size_t len) {
    const auto reason = static_cast<lws_callback_reasons>(reasonCode);
    switch (reason) {
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
            wsi_ = nullptr;
            std::string why = in ? net::Printable(static_cast<const char*>(in)) : std::string();
            End(0, "cannot reach the relay at " + url_ + (why.empty() ? "" : ": " + why));
            return 0;
        }
        case LWS_CALLBACK_CLIENT_ESTABLISHED: {
            // Small messages go out at once, not held back to be joined.
            const int one = 1;
            setsockopt(lws_get_socket_fd(wsi_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // A guest is open as soon as the WebSocket is; a host waits for the relay's Opened
            // notice.
            if (role_ == Role::Guest) {
                state_ = State::Open;
                Event e;
                e.kind = Event::Opened;
                Push(std::move(e));
            }
            if (!out_.empty() || closing_) lws_callback_on_writable(wsi_);
            return 0;
        }
        case LWS_CALLBACK_CLIENT_RECEIVE: {
            if (badFrame_) return 0;  // the rest of what it sent is dropped unread
            if (lws_is_first_fragment(wsi_)) {
                rx_.clear();
                if (!lws_frame_is_binary(wsi_)) badWhy_ = "a text frame";
            }
            // A host receives notices up to kMaxNotice bytes; a guest receives host messages up to
            // kMaxHostMessage bytes.
            const size_t limit = role_ == Role::Host ? kMaxNotice : net::kMaxHostMessage;
            // Counting the payload still to come rejects an oversized frame on its first fragment,
            // before it is buffered.
            if (badWhy_.empty() && rx_.size() + len + lws_remaining_packet_payload(wsi_) > limit)
                badWhy_ = "a frame over " + std::to_string(limit) + " bytes";
            if (badWhy_.empty()) rx_.append(static_cast<const char*>(in), len);
            // A bad frame skips the wait for its last fragment and goes straight to the close.
            if (badWhy_.empty() && !lws_is_final_fragment(wsi_)) return 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(rx_.data());
            Event e;
            e.kind = Event::Message;
            if (badWhy_.empty() && role_ == Role::Guest) {
                badWhy_ = CheckMessage(bytes, rx_.size(), net::From::Host, net::kMaxHostMessage);
                e.message = rx_;
            } else if (badWhy_.empty()) {
                NoticeFrame f;
                // On failure ParseNotice fills badWhy_ itself, so this branch is left empty.
                if (!ParseNotice(bytes, rx_.size(), f, badWhy_)) {
                } else if ((f.kind == Notice::Opened) != (state_ == State::Connecting)) {
                    badWhy_ = "a room-opened frame out of place";
                } else {
                    e.guest = f.guest;
                    e.message = std::move(f.message);
                    switch (f.kind) {
                        case Notice::Opened:
                            e.kind = Event::Opened;
                            e.maxGuests = f.maxGuests;
                            state_ = State::Open;
                            // Frames queued before the room opened can go out now.
                            if (!out_.empty()) lws_callback_on_writable(wsi_);
                            break;
                        case Notice::Joined: e.kind = Event::Joined; break;
                        case Notice::Message: e.kind = Event::Message; break;
                        case Notice::Left: e.kind = Event::Left; break;
                    }
                }
            }
            rx_.clear();
            if (!badWhy_.empty()) {
                // A relay is a stranger too: one that sends nonsense is left,
                // at the next turn of the loop (lws does not take a close in
                // the middle of a frame it is still reading).
                badFrame_ = true;
                out_.clear();
                waitingBytes_ = 0;
                lws_callback_on_writable(wsi_);
                return 0;
            }
            Push(std::move(e));
            return 0;
        }
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            if (badFrame_) {
                static const char text[] = "a bad frame";
                // Returning -1 closes the connection with a protocol-error status and this reason.
                lws_close_reason(wsi_, LWS_CLOSE_STATUS_PROTOCOL_ERR,
                                 reinterpret_cast<unsigned char*>(const_cast<char*>(text)), sizeof text - 1);
                return -1;
            }
            for (int budget = kFramesPerTurn; !out_.empty() && budget > 0; --budget) {
                std::string& frame = out_.front();
                const size_t size = frame.size() - LWS_PRE;
                const int n =
                    lws_write(wsi_, reinterpret_cast<unsigned char*>(&frame[LWS_PRE]), size, LWS_WRITE_BINARY);
                // A failed or short write ends the connection.
                if (n < 0 || static_cast<size_t>(n) < size) return -1;
                // waitingBytes_ counts payload bytes only, without the LWS_PRE room.
                waitingBytes_ -= size;
                out_.pop_front();
                if (lws_send_pipe_choked(wsi_)) break;
            }
            if (!out_.empty()) {
                lws_callback_on_writable(wsi_);
                return 0;
            }
            if (closing_) {
                lws_close_reason(wsi_, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                return -1;
            }
            return 0;
        case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
            const auto* p = static_cast<const uint8_t*>(in);
            // A close payload is a two-byte big-endian status followed by the reason: bytes 0x0F
            // 0xA0 give 4000.
            if (p && len >= 2) {
                peerStatus_ = p[0] << 8 | p[1];
                peerReason_.assign(reinterpret_cast<const char*>(p + 2), len - 2);
            } else {
                peerStatus_ = LWS_CLOSE_STATUS_NO_STATUS;
            }
            return 0;
        }
        case LWS_CALLBACK_CLIENT_CLOSED:
            wsi_ = nullptr;
            // The reasons are checked in order: a bad frame, then the relay's own close, then a
            // close from this side, else a lost connection.
            if (badFrame_) {
                End(0, "left the relay at " + url_ + ": it sent " + badWhy_);
            } else if (peerStatus_ >= 0) {
                std::string why = net::Printable(peerReason_);
                // For the relay's own statuses, from 4000 up to NoProtocol, CloseText replaces the
                // text the relay sent; NoRoom names the code as well.
                if (peerStatus_ >= 4000 && peerStatus_ <= static_cast<int>(CloseStatus::NoProtocol))
                    why = CloseText(static_cast<CloseStatus>(peerStatus_));
                if (peerStatus_ == static_cast<int>(CloseStatus::NoRoom)) why = "no room has the code " + code_;
                End(peerStatus_, "the relay at " + url_ + " ended the connection" + (why.empty() ? "" : ": " + why));
            } else if (closing_) {
                End(LWS_CLOSE_STATUS_NORMAL, "the connection ended");
            } else {
                End(0, "lost the connection to the relay at " + url_);
            }
            return 0;
        default: return 0;
    }
}

// Only a close with CodeInUse leads to another draw. Any other close, a timeout or a failed draw
// or Start returns false at once. With 5 tries and three codes in use, the fourth opens and code
// holds it.
bool OpenRoom(Client& client, const std::string& url, std::string& code, std::string& error, int timeoutMs, int tries) {
    for (int i = 0; i < tries; ++i) {
        if (!DrawCode(code, error)) return false;
        ClientOptions options;
        options.url = url;
        options.code = code;
        options.role = Role::Host;
        if (!client.Start(options, error)) return false;
        Event e;
        bool closed = false;
        // Each Wait gets the whole timeoutMs, so the time counts from the last event, not from
        // Start.
        while (!closed && client.Wait(e, timeoutMs)) {
            if (e.kind == Event::Opened) return true;
            closed = e.kind == Event::Closed;
        }
        if (!closed) {
            error = "the relay at " + client.Url() + " did not answer";
            return false;
        }
        if (e.status != static_cast<int>(CloseStatus::CodeInUse)) {
            error = e.reason;
            return false;
        }
    }
    error = "the relay at " + client.Url() + " had no free code in " + std::to_string(tries) + " tries";
    return false;
}

bool JoinRoom(Client& client, const std::string& url, const std::string& code, std::string& error, int timeoutMs) {
    ClientOptions options;
    options.url = url;
    options.code = code;
    options.role = Role::Guest;
    if (!client.Start(options, error)) return false;
    Event e;
    // The first event decides: Opened means the guest joined, and anything else passes on its
    // reason.
    if (!client.Wait(e, timeoutMs)) {
        error = "the relay at " + client.Url() + " did not answer";
        return false;
    }
    if (e.kind == Event::Opened) return true;
    error = e.reason;
    return false;
}

}  // namespace relay
