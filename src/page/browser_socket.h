// The browser's own WebSocket as the page's Socket (page/relay_transport.h).
// Its side in the page is web/gorvanta_net.js: what comes is queued there
// and taken here during the game's waits; a wait sleeps until something
// comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "page/relay_transport.h"

namespace host {

class BrowserSocket : public Socket {
public:
    ~BrowserSocket() override;
    void Connect(const std::string& url, const char* protocol) override;
    bool Next(SocketEvent& event, size_t max) override;
    void Wait(uint32_t ms) override;
    void Send(const std::string& bytes) override;
    void Close(int status) override;
    double NowMs() override;

private:
    int id_ = 0;  // the page's number of the WebSocket; 0: none
};

}  // namespace host
