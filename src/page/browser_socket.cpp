#include "page/browser_socket.h"

#include <vector>

// The page's side (web/gorvanta_net.js).
extern "C" {
double gv_now();
// Opens a WebSocket asking for the subprotocol: its number.
int gv_ws_open(const char* url, const char* protocol);
// The next event of a WebSocket: -1 when none, 0 opened, 1 a message
// (info: its size, whether it is text), 2 closed (info: the status, the
// reason's size in bytes).
int gv_ws_peek(int id, int* info);
// Takes that event: a message's bytes or the reason, as far as size allows.
void gv_ws_take(int id, char* bytes, int size);
void gv_ws_send(int id, const char* bytes, int size);
// Ends the connection once what was sent is out; 1000 is a normal end.
void gv_ws_close(int id, int status);
// Forgets a WebSocket (closing it).
void gv_ws_free(int id);
// Sleeps up to ms milliseconds, until any WebSocket has news.
void gv_ws_wait(double ms);  // waits
}

namespace host {

BrowserSocket::~BrowserSocket() {
    if (id_) gv_ws_free(id_);
}

void BrowserSocket::Connect(const std::string& url, const char* protocol) {
    if (id_) gv_ws_free(id_);
    id_ = gv_ws_open(url.c_str(), protocol);
}

bool BrowserSocket::Next(SocketEvent& event, size_t max) {
    if (!id_) return false;
    int info[2] = {0, 0};
    const int kind = gv_ws_peek(id_, info);
    event = SocketEvent();
    switch (kind) {
        case 0:
            event.kind = SocketEvent::Open;
            gv_ws_take(id_, nullptr, 0);
            return true;
        case 1: {
            event.kind = SocketEvent::Message;
            event.text = info[1] != 0;
            const size_t size = static_cast<size_t>(info[0]);
            if (size > max) {
                event.tooLarge = size;
                gv_ws_take(id_, nullptr, 0);
            } else {
                event.data.resize(size);
                gv_ws_take(id_, size ? &event.data[0] : nullptr, info[0]);
            }
            return true;
        }
        case 2: {
            event.kind = SocketEvent::Closed;
            event.status = info[0];
            // A close frame's reason is at most 123 bytes.
            std::vector<char> reason(static_cast<size_t>(info[1] > 0 && info[1] <= 123 ? info[1] : 0) + 1, '\0');
            gv_ws_take(id_, reason.data(), static_cast<int>(reason.size() - 1));
            event.reason.assign(reason.data(), reason.size() - 1);
            return true;
        }
        default: return false;
    }
}

void BrowserSocket::Wait(uint32_t ms) { gv_ws_wait(static_cast<double>(ms)); }

void BrowserSocket::Send(const std::string& bytes) {
    if (id_) gv_ws_send(id_, bytes.data(), static_cast<int>(bytes.size()));
}

void BrowserSocket::Close(int status) {
    if (id_) gv_ws_close(id_, status);
}

double BrowserSocket::NowMs() { return gv_now(); }

}  // namespace host
