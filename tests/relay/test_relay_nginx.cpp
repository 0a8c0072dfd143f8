// Two relays behind nginx on 127.0.0.1, as docs/relay.md sets them up: nginx
// ends TLS and sends each room to a relay by a consistent hash of its code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "net/protocol.h"
#include "relay/client.h"
#include "relay/frames.h"
#include "nginx_support.h"
#include "relay_support.h"
#include "replay/codec.h"
#include "temp_dir.h"

namespace {

using relay::Event;
using relaytest::Expect;
using relaytest::Relay;

TEST(RelayNginx, RoomsLandOnTheirRelayAndWssCarriesTheGameIntact) {
    if (!relaytest::HaveNginx())
        GTEST_SKIP() << "nginx or openssl is not installed (scripts/deps.sh installs both): the relay behind nginx "
                        "is not tested here";
    Relay relays[2];
    for (Relay& r : relays) ASSERT_TRUE(r.Launch({"--trust-proxy"}));
    relaytest::TlsFront front;
    const std::string started = front.Start({relays[0].Port(), relays[1].Port()});
    ASSERT_EQ(started, "");
    const std::string url = front.Url();
    const std::string cert = front.Cert();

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
    EXPECT_EQ(front.Stop(), 0);  // a fast stop: rooms are still open
}

}  // namespace
