// Two relays behind nginx on 127.0.0.1, as docs/relay.md sets them up: nginx
// ends TLS and sends each room to a relay by a consistent hash of its code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "net/protocol.h"
#include "relay/client.h"
#include "relay/frames.h"
#include "relay_support.h"
#include "replay/codec.h"
#include "temp_dir.h"

namespace {

using relay::Event;
using relaytest::Expect;
using relaytest::Process;
using relaytest::Relay;

bool Executable(const char* path) { return path && *path && access(path, X_OK) == 0; }

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string NginxConfig(const std::string& dir, int port, int relay1, int relay2) {
    return "worker_processes 1;\n"
           "pid " +
           dir +
           "/nginx.pid;\n"
           "error_log " +
           dir +
           "/error.log warn;\n"
           "events { worker_connections 256; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " +
           dir +
           "/body;\n"
           "  proxy_temp_path " +
           dir +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           dir +
           "/fastcgi;\n"
           "  uwsgi_temp_path " +
           dir +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           dir +
           "/scgi;\n"
           "  map $uri $room {\n"
           "    \"~^/room/(?<code>[2-9A-HJKMNP-Z]{6})$\" $code;\n"
           "    default \"\";\n"
           "  }\n"
           "  upstream gorvanta_relays {\n"
           "    hash $room consistent;\n"
           "    server 127.0.0.1:" +
           std::to_string(relay1) +
           ";\n"
           "    server 127.0.0.1:" +
           std::to_string(relay2) +
           ";\n"
           "  }\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(port) +
           " ssl;\n"
           "    ssl_certificate " +
           dir +
           "/cert.pem;\n"
           "    ssl_certificate_key " +
           dir +
           "/key.pem;\n"
           "    location /room/ {\n"
           "      proxy_pass http://gorvanta_relays;\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Upgrade $http_upgrade;\n"
           "      proxy_set_header Connection \"upgrade\";\n"
           "      proxy_set_header X-Real-IP $remote_addr;\n"
           "      proxy_read_timeout 1h;\n"
           "    }\n"
           "  }\n"
           "}\n";
}

TEST(RelayNginx, RoomsLandOnTheirRelayAndWssCarriesTheGameIntact) {
    if (!Executable(GORVANTA_NGINX) || !Executable(GORVANTA_OPENSSL))
        GTEST_SKIP() << "nginx or openssl is not installed (scripts/deps.sh installs both): the relay behind nginx "
                        "is not tested here";
    TempDir dir("gorvanta-nginx");
    ASSERT_FALSE(dir.path().empty());
    chmod(dir.path().c_str(), 0755);  // nginx's workers may run as another user
    const std::string cert = dir.path() + "/cert.pem";
    const std::string openssl = std::string(GORVANTA_OPENSSL) +
                                " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                dir.path() + "/key.pem -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(openssl.c_str()), 0) << openssl;

    Relay relays[2];
    for (Relay& r : relays) ASSERT_TRUE(r.Launch({"--trust-proxy"}));
    const int port = FreePort();
    ASSERT_GT(port, 0);
    {
        std::ofstream conf(dir.path() + "/nginx.conf");
        conf << NginxConfig(dir.path(), port, relays[0].Port(), relays[1].Port());
    }
    Process nginx;
    ASSERT_TRUE(nginx.Start({GORVANTA_NGINX, "-p", dir.path(), "-c", dir.path() + "/nginx.conf", "-e",
                             dir.path() + "/error.log", "-g", "daemon off;"}));
    const auto deadline = relaytest::Clock::now() + std::chrono::seconds(10);
    while (!Listening(port) && relaytest::Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Listening(port)) << nginx.Raw();
    const std::string url = "wss://127.0.0.1:" + std::to_string(port);

    // A client that does not trust the certificate gets nowhere.
    {
        relay::Network untrusting;
        relay::Client c(untrusting);
        std::string error;
        EXPECT_FALSE(relay::JoinRoom(c, url, "222222", error));
        EXPECT_EQ(error.rfind("cannot reach the relay at " + url, 0), 0u) << error;
    }

    relay::Network net(cert);
    const char* codes[] = {"222222", "K7PQ2M", "ZZZZZZ", "ABCDEF", "98765X", "HJKMNP",
                           "Q3R4S5", "TUVWXY", "6789AB", "CDEFGH", "MNPQRS", "234567"};
    struct Game {
        std::unique_ptr<relay::Client> host, guest;
        uint32_t id = 0;
    };
    std::map<std::string, Game> games;
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        Game& g = games[code];
        g.host = std::make_unique<relay::Client>(net);
        relay::ClientOptions o;
        o.url = url;
        o.code = code;
        o.role = relay::Role::Host;
        std::string error;
        ASSERT_TRUE(g.host->Start(o, error)) << error;
        Event e;
        ASSERT_TRUE(Expect(*g.host, Event::Opened, e)) << e.reason;
        g.guest = std::make_unique<relay::Client>(net);
        ASSERT_TRUE(relay::JoinRoom(*g.guest, url, code, error)) << error;
        ASSERT_TRUE(Expect(*g.host, Event::Joined, e)) << e.reason;
        g.id = e.guest;
    }
    // Each room opened on exactly one relay, and both relays have rooms.
    int onRelay[2] = {0, 0};
    for (const char* code : codes) {
        const size_t a = relays[0].CountLines(std::string("room ") + code + " opened");
        const size_t b = relays[1].CountLines(std::string("room ") + code + " opened");
        EXPECT_EQ(a + b, 1u) << code;
        onRelay[0] += static_cast<int>(a);
        onRelay[1] += static_cast<int>(b);
    }
    EXPECT_GT(onRelay[0], 0);
    EXPECT_GT(onRelay[1], 0);

    // Through TLS and the proxy, a recorded game's bytes arrive as sent,
    // and the guests' messages come back.
    std::ifstream in(std::string(GORVANTA_REPLAYS) + "/full_game.gvr", std::ios::binary);
    const std::string recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(recording.size(), 100u);
    const std::string hello = net::EncodeHello({2}, replay::kFormatVersion, replay::kLogicVersion);
    for (auto& [code, g] : games) {
        SCOPED_TRACE(code);
        g.guest->Send(hello);
        Event e;
        ASSERT_TRUE(Expect(*g.host, Event::Message, e)) << e.reason;
        EXPECT_EQ(e.guest, g.id);
        EXPECT_EQ(e.message, hello);
        for (size_t at = 0; at < recording.size(); at += 300)
            g.host->SendTo(g.id, net::EncodeStream(recording.substr(at, 300)));
    }
    for (auto& [code, g] : games) {
        SCOPED_TRACE(code);
        std::string got;
        Event e;
        while (got.size() < recording.size() && Expect(*g.guest, Event::Message, e)) {
            ASSERT_EQ(e.message[0], static_cast<char>(net::MessageType::Stream));
            got += e.message.substr(1);
        }
        EXPECT_EQ(got, recording);
    }
    // A host that leaves closes its room at its relay; the guest is told.
    Game& first = games[codes[0]];
    first.host->Close();
    Event e;
    ASSERT_TRUE(Expect(*first.guest, Event::Closed, e)) << e.reason;
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::RoomClosed)) << e.reason;
    nginx.Kill(SIGTERM);  // a fast stop: rooms are still open
    EXPECT_EQ(nginx.Wait(), 0);
}

}  // namespace
