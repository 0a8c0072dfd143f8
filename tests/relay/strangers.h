// Strangers at a relay: raw libwebsockets connections that ask for any path
// and subprotocol, from a source address of their own on 127.0.0.0/8, and
// send whatever frames they were given (binary or text, any size, any kind,
// as fast as the socket takes them). What the relay did to each is kept:
// refused before the WebSocket began, or ended, with its close status.
#pragma once

#include <libwebsockets.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relaytest {

struct StrangerFrame {
    std::string bytes;
    bool binary = true;
};

struct StrangerPlan {
    std::string path;      // "/room/CODE", or anything
    std::string protocol;  // the subprotocol asked for; "" asks for none
    std::string from;      // the source address, 127.x.y.z
    std::vector<StrangerFrame> frames;
    // Once every frame went: close (true) or wait for the relay to end the
    // connection (false).
    bool closeWhenSent = false;
};

struct StrangerEnd {
    bool established = false;                     // the WebSocket began
    bool refused = false;                         // the connection never became a WebSocket
    bool ended = false;                           // the connection is over (else: the time ran out)
    int status = -1;                              // the relay's close status; -1 when it sent none
    size_t received = 0;                          // messages the relay passed to it
    size_t sent = 0;                              // frames it wrote
    std::string error;                            // refused: the library's word for why
    std::chrono::steady_clock::time_point at;     // when it became a WebSocket
    std::chrono::steady_clock::time_point until;  // when it ended (or was given up)
};

class Strangers {
public:
    explicit Strangers(int port) : port_(port) {
        lws_set_log_level(0, nullptr);
        protocols_[0] = {"stranger", Callback, 0, 4096, 0, nullptr, 0};
        protocols_[1] = {nullptr, nullptr, 0, 0, 0, nullptr, 0};
        lws_context_creation_info info;
        std::memset(&info, 0, sizeof info);
        info.port = CONTEXT_PORT_NO_LISTEN;
        info.protocols = protocols_;
        context_ = lws_create_context(&info);
    }
    ~Strangers() {
        if (context_) lws_context_destroy(context_);
    }
    Strangers(const Strangers&) = delete;
    Strangers& operator=(const Strangers&) = delete;

    // Runs the plans at once, until each connection ended or timeoutMs
    // passed; how each ended, in the plans' order.
    std::vector<StrangerEnd> Run(const std::vector<StrangerPlan>& plans, int timeoutMs = 10000) {
        std::vector<std::unique_ptr<Conn>> conns;
        for (const StrangerPlan& p : plans) {
            conns.push_back(std::make_unique<Conn>());
            Conn& c = *conns.back();
            c.plan = p;
            if (!context_) {
                c.end.refused = c.end.ended = true;
                continue;
            }
            lws_client_connect_info info;
            std::memset(&info, 0, sizeof info);
            info.context = context_;
            info.address = "127.0.0.1";
            info.port = port_;
            info.path = c.plan.path.c_str();
            info.host = "127.0.0.1";
            info.origin = "127.0.0.1";
            info.protocol = c.plan.protocol.empty() ? nullptr : c.plan.protocol.c_str();
            info.local_protocol_name = "stranger";
            info.iface = c.plan.from.empty() ? nullptr : c.plan.from.c_str();
            info.userdata = &c;
            info.pwsi = &c.wsi;
            if (!lws_client_connect_via_info(&info) && !c.end.ended) c.end.refused = c.end.ended = true;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            bool all = true;
            for (const auto& c : conns) all = all && c->end.ended;
            if (all || std::chrono::steady_clock::now() >= deadline) break;
            Service(20);
        }
        std::vector<StrangerEnd> ends;
        bool forgotten = false;
        for (auto& c : conns) {
            if (c->wsi) {
                forgotten = true;
                // Still open when the time ran out: forgotten, and dropped at
                // the loop's next turn.
                lws_set_wsi_user(c->wsi, nullptr);
                lws_set_timeout(c->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
                c->wsi = nullptr;
            }
            if (!c->end.ended) c->end.until = std::chrono::steady_clock::now();
            ends.push_back(c->end);
        }
        // Let the forgotten ones go before their plans do.
        if (forgotten) Service(50);
        return ends;
    }

private:
    struct Conn {
        StrangerPlan plan;
        StrangerEnd end;
        lws* wsi = nullptr;
        size_t next = 0;
        bool closing = false;
    };
    // Runs the socket loop for about ms milliseconds: a waker thread ends
    // its wait (lws_cancel_service is the library's one call for that from
    // another thread).
    void Service(int ms) {
        if (!context_) return;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread waker([&] {
            std::unique_lock<std::mutex> lock(m);
            while (!cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; }))
                lws_cancel_service(context_);
        });
        lws_service(context_, 0);
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        waker.join();
    }

    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
        auto* c = static_cast<Conn*>(user);
        if (!c) return 0;
        switch (reason) {
            case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
                c->wsi = nullptr;
                if (in)
                    c->end.error.assign(static_cast<const char*>(in),
                                        strnlen(static_cast<const char*>(in), len ? len : 200));
                c->end.refused = c->end.ended = true;
                return 0;
            case LWS_CALLBACK_CLIENT_ESTABLISHED:
                c->end.established = true;
                c->end.at = std::chrono::steady_clock::now();
                lws_callback_on_writable(wsi);
                return 0;
            case LWS_CALLBACK_CLIENT_RECEIVE:
                if (lws_is_final_fragment(wsi)) ++c->end.received;
                return 0;
            case LWS_CALLBACK_CLIENT_WRITEABLE: {
                if (c->closing) return -1;
                if (c->next < c->plan.frames.size()) {
                    StrangerFrame& f = c->plan.frames[c->next++];
                    std::vector<unsigned char> buffer(LWS_PRE + f.bytes.size());
                    std::memcpy(buffer.data() + LWS_PRE, f.bytes.data(), f.bytes.size());
                    if (lws_write(wsi, buffer.data() + LWS_PRE, f.bytes.size(),
                                  f.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT) < 0)
                        return -1;
                    ++c->end.sent;
                }
                if (c->next < c->plan.frames.size()) {
                    lws_callback_on_writable(wsi);
                } else if (c->plan.closeWhenSent) {
                    c->closing = true;
                    lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                    lws_callback_on_writable(wsi);
                }
                return 0;
            }
            case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
                const auto* p = static_cast<const uint8_t*>(in);
                c->end.status = p && len >= 2 ? (p[0] << 8 | p[1]) : 0;
                return 0;
            }
            case LWS_CALLBACK_CLIENT_CLOSED:
                c->wsi = nullptr;
                c->end.ended = true;
                c->end.until = std::chrono::steady_clock::now();
                return 0;
            default: return 0;
        }
    }

    int port_;
    lws_context* context_ = nullptr;
    lws_protocols protocols_[2]{};
};

}  // namespace relaytest
