// The client against a relay that is a stranger too: a fake relay on
// 127.0.0.1 answers the handshake, then sends what the test says. A
// malformed or misdirected frame ends the connection with one line; nothing
// of it reaches the program as a message.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>

#include "net/protocol.h"
#include "relay/client.h"
#include "relay/frames.h"
#include "relay_support.h"

namespace {

using relay::Event;

// A server's frame: FIN, unmasked.
std::string ServerFrame(uint8_t opcode, const std::string& payload) {
    // Unmasked, as a server's frames are. The first byte is FIN plus the opcode. A length under
    // 126 goes in the second byte; longer ones are 126 and then 16 bits big-endian, so 200 bytes
    // gives 0x7E 0x00 0xC8.
    std::string f(1, static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        f.push_back(static_cast<char>(payload.size()));
    } else {
        f.push_back(static_cast<char>(126));
        f.push_back(static_cast<char>(payload.size() >> 8));
        f.push_back(static_cast<char>(payload.size() & 0xff));
    }
    return f + payload;
}

// The payload is the status big-endian followed by the reason's bytes as given, so a test can put
// control characters in the reason; 4000 becomes 0x0F 0xA0.
std::string Close(uint16_t status, const std::string& reason) {
    std::string p;
    p.push_back(static_cast<char>(status >> 8));
    p.push_back(static_cast<char>(status & 0xff));
    return ServerFrame(8, p + reason);
}

// Accepts one connection, completes its WebSocket handshake, sends `script`
// and waits for the client to close.
class FakeRelay {
public:
    // Binds loopback port 0 so the system picks a free port, then reads it back with getsockname;
    // port_ stays 0 if any step fails. The serving thread starts at once, so Url can be used right
    // away.
    explicit FakeRelay(std::string script) : script_(std::move(script)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 1) == 0 &&
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeRelay() {
        // The listener is shut down before the join and closed only after it, so Serve never polls
        // a closed descriptor.
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
    }
    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

private:
    // The handshake's accept value: base64 of the SHA-1 of the client's key joined with the
    // protocol's fixed suffix. SHA-1's 20 bytes encode to 28 characters, well within out's 64.
    static std::string Accept(const std::string& key) {
        const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
        unsigned char out[64];
        const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
        return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    }
    // The value after the first exact, case-sensitive "Name: " match, up to that line's CRLF, or
    // "" when there is no match.
    static std::string Header(const std::string& request, const std::string& name) {
        const size_t at = request.find(name + ": ");
        if (at == std::string::npos) return "";
        const size_t start = at + name.size() + 2;
        return request.substr(start, request.find("\r\n", start) - start);
    }
    // Waits up to 10 s for one connection, reads the request byte by byte to its blank line, and
    // answers 101 with the subprotocol the client asked for. script_ goes out in the same send as
    // the headers, so the client's first frames arrive with the handshake.
    void Serve() {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) request.push_back(c);
        const std::string response =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            Accept(Header(request, "Sec-WebSocket-Key")) +
            "\r\nSec-WebSocket-Protocol: " + Header(request, "Sec-WebSocket-Protocol") + "\r\n\r\n" + script_;
        send(fd, response.data(), response.size(), MSG_NOSIGNAL);
        // Until the client goes (or a while).
        char buffer[4096];
        // Reads and discards what the client sends, its close frame included, until it closes,
        // errors or stays quiet for 10 s, so the socket stays open while the client ends its side.
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 10000) <= 0 || recv(fd, buffer, sizeof buffer, 0) <= 0) break;
        }
        close(fd);
    }

    std::string script_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(RelayClient, LeavesARelayThatSendsWhatNoRelaySends) {
    const std::string stream = net::EncodeStream("abc");
    const std::string input = net::EncodeInput(2, 0, {net::InputEvent()});
    // A room-opened frame for room 9; the host cases start with it so that what follows arrives
    // after an open room.
    const std::string opened = ServerFrame(2, relay::EncodeOpened(9));
    // Status 0 is expected where the script holds no close frame, so the Closed event carries no
    // status from the relay.
    const struct {
        const char* what;
        relay::Role role;
        std::string script;
        int messages;        // that arrive before the end
        const char* reason;  // part of the Closed event's reason
        int status;
    } cases[] = {
        // The honest ends, for comparison.
        {"a stream piece, then the room closes", relay::Role::Guest,
         ServerFrame(2, stream) + Close(4000, "the room closed: its host left"), 1, "the room closed: its host left",
         4000},
        {"a room, a guest's input, then shutdown", relay::Role::Host,
         opened +
             ServerFrame(2, relay::EncodeMessage(3, reinterpret_cast<const uint8_t*>(input.data()), input.size())) +
             Close(1001, "the relay is shutting down"),
         1, "the relay is shutting down", 1001},
        {"an unknown status's reason is made printable", relay::Role::Guest, Close(4999, "odd\x1b[2J\n"), 0,
         "ended the connection: odd?[2J?", 4999},
        // What no relay sends.
        {"a text frame", relay::Role::Guest, ServerFrame(1, "hi"), 0, "it sent a text frame", 0},
        {"a guest's message to a guest", relay::Role::Guest, ServerFrame(2, input), 0, "which a host does not send", 0},
        {"a frame over the largest message", relay::Role::Guest,
         ServerFrame(2, net::EncodeStream(std::string(net::kMaxStreamPiece + 10, 'x'))), 0, "a frame over", 0},
        {"a guest joined before the room opened", relay::Role::Host, ServerFrame(2, relay::EncodeJoined(1)), 0,
         "out of place", 0},
        {"the room opened twice", relay::Role::Host, opened + opened, 0, "out of place", 0},
        {"a host's message as a guest's", relay::Role::Host,
         opened +
             ServerFrame(2, relay::EncodeMessage(3, reinterpret_cast<const uint8_t*>(stream.data()), stream.size())),
         0, "which a guest does not send", 0},
        {"an unknown kind", relay::Role::Host, opened + ServerFrame(2, std::string("\x09\x01\x00\x00\x00", 5)), 0,
         "unknown kind 9", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRelay fake(c.script);
        relay::Network net;
        relay::Client client(net);
        relay::ClientOptions o;
        o.url = fake.Url();
        // The fake relay answers any path, so the code only has to be accepted by the client.
        o.code = "K7PQ2M";
        o.role = c.role;
        std::string error;
        ASSERT_TRUE(client.Start(o, error)) << error;
        int messages = 0;
        Event e;
        for (;;) {
            // Each event may take up to 10 s; the assertion stops the case if the client never
            // reports Closed.
            ASSERT_TRUE(client.Wait(e, 10000));
            if (e.kind == Event::Message) ++messages;
            if (e.kind == Event::Closed) break;
        }
        EXPECT_EQ(messages, c.messages);
        EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
        EXPECT_EQ(e.status, c.status) << e.reason;
        EXPECT_EQ(e.reason.find('\n'), std::string::npos);
        // Every character must be printable ASCII; in the unknown-status case the escape and
        // newline therefore appear as '?'.
        for (char ch : e.reason) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << relay::Escape(e.reason);
    }
}

}  // namespace
