#include "relay/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <libwebsockets.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "relay/frames.h"
#include "relay/invite_code.h"
#include "relay/limits.h"

namespace relay {

struct Conn;

namespace {

constexpr int kSweepSeconds = 60;
constexpr int kShutdownMs = 1000;
constexpr int kCloseSeconds = 3;
constexpr size_t kBatchBytes = 16384;

// The header of one whole binary WebSocket frame from a server (unmasked).
// The relay writes several frames with one system call: the library would
// make each frame a send of its own, and most game messages are a few bytes.
static_assert(kMaxHostFrame < 65536 && net::kMaxHostMessage < 65536, "a frame's length fits 16 bits");
void AppendFrameHeader(std::string& out, size_t size) {
    out.push_back(static_cast<char>(0x82));  // the last (only) frame of a binary message
    if (size < 126) {
        out.push_back(static_cast<char>(size));
    } else {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>(size >> 8));
        out.push_back(static_cast<char>(size & 0xff));
    }
}

// Small messages go out at once, not held back to be joined with the next.
void NoDelay(lws* wsi) {
    const int one = 1;
    setsockopt(lws_get_socket_fd(wsi), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// What lws keeps for each connection of the two game protocols.
struct Session {
    Conn* conn;
    char code[kCodeLength + 1];
    char address[64];
};

// lws's own log lines, escaped: they may quote what a peer sent.
void EmitLwsLog(int level, const char* line) {
    std::string text = Escape(line, std::strlen(line));
    while (text.size() >= 4 && text.compare(text.size() - 4, 4, "\\x0a") == 0) text.resize(text.size() - 4);
    std::fprintf(stderr, "gorvanta-relay: [lws %d] %s\n", level, text.c_str());
}

}  // namespace

struct Room;

struct Conn {
    lws* wsi = nullptr;
    bool host = false;
    Room* room = nullptr;  // null once it left its room, or its room closed
    uint32_t id = 0;       // a guest's number in its room
    std::string address;
    std::deque<std::string> out;  // whole frames, each behind LWS_PRE spare bytes
    size_t outBytes = 0;
    std::string rx;  // the message coming in
    bool closing = false;
    CloseStatus status = CloseStatus::Normal;
    Bucket rate;
};

struct Room {
    std::string code;
    Conn* host = nullptr;
    std::map<uint32_t, Conn*> guests;
    uint32_t nextGuest = 1;
    int joined = 0;  // guests over the room's life
    std::chrono::steady_clock::time_point opened;
};

struct SweepTimer {
    lws_sorted_usec_list_t sul;  // first: the timer's callback gets its address
    Server::Impl* impl;
};

struct Server::Impl {
    explicit Impl(const Options& o) : options(o), book(o.connectsPerMinute, o.missesPerMinute) {}

    Options options;
    Server* owner = nullptr;
    lws_context* context = nullptr;
    lws_vhost* vhost = nullptr;
    lws_retry_bo_t retry{};
    lws_protocols protocols[4]{};
    AddressBook book;
    std::unordered_map<std::string, std::unique_ptr<Room>> rooms;
    size_t connections = 0;
    bool stopping = false;
    bool deadlinePassed = false;
    SweepTimer sweep{};
    SweepTimer deadline{};

    void Log(const std::string& line) {
        if (owner->log)
            owner->log(line);
        else
            std::fprintf(stderr, "gorvanta-relay: %s\n", line.c_str());
    }

    std::string OpenCount() const {
        return std::to_string(rooms.size()) + (rooms.size() == 1 ? " room open" : " rooms open");
    }

    // Queues a whole frame for c; a connection that lets too much wait is
    // ended.
    void Queue(Conn& c, const std::string& frame) {
        if (c.closing) return;
        if (c.outBytes + frame.size() > options.queueBytes) {
            c.out.clear();
            c.outBytes = 0;
            CloseLater(c, CloseStatus::TooSlow);
            return;
        }
        std::string buffer(LWS_PRE, '\0');
        buffer += frame;
        c.outBytes += frame.size();
        c.out.push_back(std::move(buffer));
        lws_callback_on_writable(c.wsi);
    }

    // Ends c with status once what is queued for it has gone out.
    void CloseLater(Conn& c, CloseStatus status) {
        if (c.closing) return;
        c.closing = true;
        c.status = status;
        lws_callback_on_writable(c.wsi);
        // A peer that takes nothing more is not waited for long.
        lws_set_timeout(c.wsi, PENDING_TIMEOUT_USER_OK, kCloseSeconds);
    }

    // Ends c for a fault, at the next turn of the loop: nothing more of it
    // is read, nothing more goes to it. (lws does not take a close in the
    // middle of a frame it is still reading.)
    int Refuse(Conn& c, CloseStatus status) {
        c.out.clear();
        c.outBytes = 0;
        c.rx.clear();
        c.closing = false;
        CloseLater(c, status);
        return 0;
    }

    // Ends c now, from one of its own callbacks (the caller returns -1).
    int CloseNow(Conn& c, CloseStatus status) {
        const char* text = CloseText(status);
        lws_close_reason(c.wsi, static_cast<lws_close_status>(status),
                         reinterpret_cast<unsigned char*>(const_cast<char*>(text)), std::strlen(text));
        c.closing = true;
        return -1;
    }

    void CloseRoom(Room& room, const char* why) {
        for (auto& [id, guest] : room.guests) {
            guest->room = nullptr;
            CloseLater(*guest, CloseStatus::RoomClosed);
        }
        const long minutes =
            std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - room.opened).count();
        const std::string code = room.code;
        const int joined = room.joined;
        if (room.host) room.host->room = nullptr;
        rooms.erase(code);
        Log("room " + code + " closed: " + why + "; " + std::to_string(joined) + (joined == 1 ? " guest" : " guests") +
            " in " + std::to_string(minutes) + " min; " + OpenCount());
    }

    // The address a connection counts against.
    std::string AddressOf(lws* wsi) {
        char buffer[64] = "";
        if (options.trustProxy) {
            char forwarded[64] = "";
            unsigned char bin[16];
            const int n = lws_hdr_custom_copy(wsi, forwarded, sizeof forwarded, "x-real-ip:", 10);
            if (n > 0 && (inet_pton(AF_INET, forwarded, bin) == 1 || inet_pton(AF_INET6, forwarded, bin) == 1))
                return forwarded;
        }
        lws_get_peer_simple(wsi, buffer, sizeof buffer);
        return buffer;
    }

    // The upgrade request of a game connection: its address within its
    // limits, its path a room's. Nonzero refuses it.
    int Filter(lws* wsi, Session* s) {
        if (!s) return 1;
        s->conn = nullptr;
        const std::string address = AddressOf(wsi);
        if (options.trustProxy && !book.Admit(address, Now())) return 1;
        char uri[64] = "";
        const int n = lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI);
        const size_t prefix = sizeof kRoomPath - 1;
        if (n <= 0 || std::strncmp(uri, kRoomPath, prefix) != 0 || !IsCode(uri + prefix)) return 1;
        std::snprintf(s->code, sizeof s->code, "%s", uri + prefix);
        std::snprintf(s->address, sizeof s->address, "%s", address.c_str());
        return 0;
    }

    int Established(lws* wsi, Session* s, bool host) {
        NoDelay(wsi);
        auto* c = new Conn();
        c->wsi = wsi;
        c->host = host;
        c->address = s->address;
        s->conn = c;
        ++connections;
        const double now = Now();
        if (host)
            c->rate = Bucket(options.hostRate, options.hostBurst, now);
        else
            c->rate = Bucket(options.guestRate, options.guestBurst, now);
        if (stopping) return CloseNow(*c, CloseStatus::GoingAway);
        const std::string code = s->code;
        auto it = rooms.find(code);
        if (host) {
            if (it != rooms.end()) return CloseNow(*c, CloseStatus::CodeInUse);
            if (rooms.size() >= static_cast<size_t>(options.maxRooms)) return CloseNow(*c, CloseStatus::RelayFull);
            auto room = std::make_unique<Room>();
            room->code = code;
            room->host = c;
            room->opened = std::chrono::steady_clock::now();
            c->room = room.get();
            rooms.emplace(code, std::move(room));
            Queue(*c, EncodeOpened(static_cast<uint8_t>(options.maxGuests)));
            Log("room " + code + " opened; " + OpenCount());
            return 0;
        }
        if (it == rooms.end()) {
            book.Miss(c->address, now);
            return CloseNow(*c, CloseStatus::NoRoom);
        }
        Room& room = *it->second;
        if (room.guests.size() >= static_cast<size_t>(options.maxGuests)) return CloseNow(*c, CloseStatus::RoomFull);
        c->room = &room;
        c->id = room.nextGuest++;
        room.guests.emplace(c->id, c);
        ++room.joined;
        Queue(*room.host, EncodeJoined(c->id));
        return 0;
    }

    // A piece of a message came in. Size and kind are checked before
    // anything else; a whole message goes on.
    int Receive(Conn& c, const uint8_t* data, size_t len) {
        if (c.closing) return 0;  // what it sends now is dropped unread
        lws* wsi = c.wsi;
        if (lws_is_first_fragment(wsi)) {
            c.rx.clear();
            if (!lws_frame_is_binary(wsi)) return Refuse(c, CloseStatus::BadFrame);
        }
        const size_t limit = c.host ? kMaxHostFrame : options.guestMessage;
        if (c.rx.size() + len + lws_remaining_packet_payload(wsi) > limit) return Refuse(c, CloseStatus::BadFrame);
        c.rx.append(reinterpret_cast<const char*>(data), len);
        if (!lws_is_final_fragment(wsi)) return 0;
        if (!c.rate.Take(Now())) return Refuse(c, CloseStatus::Flood);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.rx.data());
        if (!c.host) {
            if (!CheckMessage(bytes, c.rx.size(), net::From::Guest, options.guestMessage).empty())
                return Refuse(c, CloseStatus::BadFrame);
            if (c.room && c.room->host) Queue(*c.room->host, EncodeMessage(c.id, bytes, c.rx.size()));
            c.rx.clear();
            return 0;
        }
        HostFrame f;
        std::string error;
        if (!ParseHostFrame(bytes, c.rx.size(), f, error)) return Refuse(c, CloseStatus::BadFrame);
        if (c.room) {
            // A guest that has gone meanwhile is no fault of the host's.
            auto it = c.room->guests.find(f.guest);
            if (it != c.room->guests.end()) {
                Conn& guest = *it->second;
                if (f.kind == Command::Send) {
                    Queue(guest, std::string(reinterpret_cast<const char*>(f.message), f.size));
                } else {
                    guest.room = nullptr;
                    c.room->guests.erase(it);
                    CloseLater(guest, CloseStatus::DroppedByHost);
                }
            }
        }
        c.rx.clear();
        return 0;
    }

    int Writeable(Conn& c) {
        // Whole frames, several in one write (each send is a system call, and
        // game messages are small), until a batch is full.
        if (!c.out.empty()) {
            std::string& batch = batch_;
            batch.assign(LWS_PRE, '\0');
            while (!c.out.empty() && batch.size() < LWS_PRE + kBatchBytes) {
                const std::string& frame = c.out.front();
                const size_t size = frame.size() - LWS_PRE;
                AppendFrameHeader(batch, size);
                batch.append(frame, LWS_PRE, size);
                c.outBytes -= size;
                c.out.pop_front();
            }
            const size_t size = batch.size() - LWS_PRE;
            const int n = lws_write(c.wsi, reinterpret_cast<unsigned char*>(&batch[LWS_PRE]), size, LWS_WRITE_RAW);
            if (n < 0 || static_cast<size_t>(n) < size) return -1;
        }
        if (!c.out.empty()) {
            lws_callback_on_writable(c.wsi);
            return 0;
        }
        if (c.closing) {
            const char* text = CloseText(c.status);
            lws_close_reason(c.wsi, static_cast<lws_close_status>(c.status),
                             reinterpret_cast<unsigned char*>(const_cast<char*>(text)), std::strlen(text));
            return -1;
        }
        return 0;
    }

    std::string batch_;

    void Closed(Session* s) {
        if (!s || !s->conn) return;
        Conn* c = s->conn;
        s->conn = nullptr;
        --connections;
        if (c->room) {
            Room& room = *c->room;
            if (c->host) {
                CloseRoom(room, stopping ? "the relay stopped" : "its host left");
            } else {
                room.guests.erase(c->id);
                if (room.host) Queue(*room.host, EncodeLeft(c->id));
            }
        }
        delete c;
    }

    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
    static void Sweep(lws_sorted_usec_list_t* sul);
    static void Deadline(lws_sorted_usec_list_t* sul);
};

int Server::Impl::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* impl = static_cast<Impl*>(lws_context_user(lws_get_context(wsi)));
    const lws_protocols* protocol = lws_get_protocol(wsi);
    // (lws keeps its own copy of the protocol table: known by name.)
    const bool host = protocol && protocol->name && std::strcmp(protocol->name, kHostProtocol) == 0;
    const bool game = host || (protocol && protocol->name && std::strcmp(protocol->name, kGuestProtocol) == 0);
    auto* s = static_cast<Session*>(user);
    switch (reason) {
        case LWS_CALLBACK_FILTER_NETWORK_CONNECTION: {
            // Behind a proxy every connection comes from it: the limits count
            // per forwarded address, at the upgrade.
            if (impl->options.trustProxy) return 0;
            char address[64] = "";
            lws_get_peer_simple_fd(static_cast<lws_sockfd_type>(reinterpret_cast<lws_intptr_t>(in)), address,
                                   sizeof address);
            return impl->book.Admit(address, Now()) ? 0 : 1;
        }
        case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
            // An upgrade that names neither protocol lands on the first.
            return game ? impl->Filter(wsi, s) : 1;
        case LWS_CALLBACK_HTTP:
            // Nothing here but rooms.
            if (lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, nullptr)) return -1;
            return lws_http_transaction_completed(wsi) ? -1 : 0;
        case LWS_CALLBACK_ESTABLISHED:
            if (!game || !s) return -1;
            return impl->Established(wsi, s, host);
        case LWS_CALLBACK_RECEIVE:
            if (!game || !s || !s->conn) return -1;
            return impl->Receive(*s->conn, static_cast<const uint8_t*>(in), len);
        case LWS_CALLBACK_SERVER_WRITEABLE:
            if (!game || !s || !s->conn) return 0;
            return impl->Writeable(*s->conn);
        case LWS_CALLBACK_CLOSED:
            if (game) impl->Closed(s);
            return 0;
        default: break;
    }
    if (!game) return lws_callback_http_dummy(wsi, reason, user, in, len);
    return 0;
}

void Server::Impl::Sweep(lws_sorted_usec_list_t* sul) {
    Impl* impl = reinterpret_cast<SweepTimer*>(sul)->impl;
    impl->book.Sweep(Now());
    lws_sul_schedule(impl->context, 0, sul, Sweep, kSweepSeconds * LWS_USEC_PER_SEC);
}

void Server::Impl::Deadline(lws_sorted_usec_list_t* sul) {
    reinterpret_cast<SweepTimer*>(sul)->impl->deadlinePassed = true;
}

Server::Server(const Options& options) : impl_(std::make_unique<Impl>(options)) { impl_->owner = this; }

Server::~Server() {
    if (impl_->context) lws_context_destroy(impl_->context);
}

bool Server::Start(std::string& error) {
    Impl& m = *impl_;
    lws_set_log_level(m.options.verbose ? (LLL_ERR | LLL_WARN) : LLL_ERR, EmitLwsLog);
    m.protocols[0] = {"http", Impl::Callback, 0, 0, 0, nullptr, 0};
    m.protocols[1] = {kHostProtocol, Impl::Callback, sizeof(Session), 4096, 0, nullptr, 0};
    m.protocols[2] = {kGuestProtocol, Impl::Callback, sizeof(Session), 1024, 0, nullptr, 0};
    m.protocols[3] = {nullptr, nullptr, 0, 0, 0, nullptr, 0};
    // A connection that says nothing, not even to a ping, is gone.
    m.retry.secs_since_valid_ping = static_cast<uint16_t>(m.options.idleSeconds / 2);
    m.retry.secs_since_valid_hangup = static_cast<uint16_t>(m.options.idleSeconds);
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = m.options.port;
    info.iface = m.options.bind.empty() ? nullptr : m.options.bind.c_str();
    info.protocols = m.protocols;
    info.user = &m;
    info.timeout_secs = static_cast<unsigned>(m.options.handshakeSeconds);
    info.retry_and_idle_policy = &m.retry;
    info.server_string = "gorvanta-relay";
    info.options =
        LWS_SERVER_OPTION_DISABLE_IPV6 * (m.options.bind.find(':') == std::string::npos && !m.options.bind.empty());
    m.context = lws_create_context(&info);
    if (!m.context) {
        error = "cannot listen on port " + std::to_string(m.options.port) + " (is it in use?)";
        return false;
    }
    m.vhost = lws_get_vhost_by_name(m.context, "default");
    m.sweep.impl = &m;
    m.deadline.impl = &m;
    lws_sul_schedule(m.context, 0, &m.sweep.sul, Impl::Sweep, kSweepSeconds * LWS_USEC_PER_SEC);
    return true;
}

int Server::Port() const { return impl_->vhost ? lws_get_vhost_listen_port(impl_->vhost) : -1; }

void Server::Wake() {
    if (impl_->context) lws_cancel_service(impl_->context);
}

void Server::Run(const volatile std::sig_atomic_t* stop) {
    Impl& m = *impl_;
    while (!*stop)
        if (lws_service(m.context, 0) < 0) break;
    // Every room closes, and every connection is told why.
    m.stopping = true;
    std::vector<std::string> codes;
    for (auto& [code, room] : m.rooms) codes.push_back(code);
    for (const std::string& code : codes) {
        auto it = m.rooms.find(code);
        if (it == m.rooms.end()) continue;
        Conn* hostConn = it->second->host;
        m.CloseRoom(*it->second, "the relay stopped");
        if (hostConn) m.CloseLater(*hostConn, CloseStatus::GoingAway);
    }
    lws_sul_schedule(m.context, 0, &m.deadline.sul, Impl::Deadline, kShutdownMs * LWS_USEC_PER_SEC / 1000);
    while (m.connections > 0 && !m.deadlinePassed)
        if (lws_service(m.context, 0) < 0) break;
}

}  // namespace relay
