// The sessions' transport through a relay, against a real relay on
// 127.0.0.1: who came and went as a host's session must hear it, the sweep
// of guests that never say hello, and a relay that dies said once. The
// transports and the test's own guests share one socket loop, as a program
// has one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/frames.h"
#include "relay/invite_code.h"
#include "relay/relay_support.h"
#include "relay/relay_transport.h"

namespace {

using relaytest::Clock;

// A host transport's events as its session takes them, one at a time; the
// guests' own network (if any) runs meanwhile, so that what they send goes.
class Watch {
public:
    explicit Watch(relay::RelayHostTransport& host, relay::Network* guests = nullptr) : host_(host), guests_(guests) {}
    // Waits (at most timeoutMs) for the next event of kind for peer (0: any
    // peer); the events before it are passed over.
    bool For(net::PeerEvent::Kind kind, net::PeerId peer, net::PeerEvent& got, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (!queue_.empty()) {
                const net::PeerEvent e = queue_.front();
                queue_.erase(queue_.begin());
                if (e.kind == kind && (peer == 0 || e.peer == peer)) {
                    got = e;
                    return true;
                }
            }
            if (Clock::now() >= deadline || !host_.Lost().empty()) return false;
            if (guests_) guests_->Service(0);
            host_.Poll(10, queue_);
        }
    }

    // Waits for a guest's next event of kind while the host's side runs too
    // (its session pumps all the time).
    bool GuestGets(relay::Client& guest, relay::Event::Kind kind, relay::Event& got, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            host_.Poll(0, queue_);
            if (guest.Wait(got, 10)) return got.kind == kind;
        }
        got = relay::Event();
        got.reason = "(nothing came)";
        return false;
    }

private:
    relay::RelayHostTransport& host_;
    relay::Network* guests_;
    std::vector<net::PeerEvent> queue_;
};

}  // namespace

TEST(RelayTransport, AHostHearsItsGuestsComeSpeakAndGoAsItsSessionNeeds) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network network;
    relay::RelayHostTransport host(network, relay.Url(), 60000);
    std::string error;
    ASSERT_TRUE(host.Open(error)) << error;
    ASSERT_TRUE(relay::IsCode(host.Invite()));
    EXPECT_EQ(host.Where(), "invite code " + host.Invite());

    relay::Client a(network), b(network);
    Watch watch(host, &network);
    ASSERT_TRUE(relay::JoinRoom(a, relay.Url(), host.Invite(), error)) << error;
    net::PeerEvent came;
    ASSERT_TRUE(watch.For(net::PeerEvent::Connected, 0, came));
    const net::PeerId first = came.peer;
    EXPECT_EQ(host.PeerName(first), "#" + std::to_string(first) + " (relay)");
    EXPECT_EQ(host.Pending(), 1);
    const std::string hello = net::EncodeHello({2}, 1, 1);
    a.Send(hello);
    net::PeerEvent said;
    ASSERT_TRUE(watch.For(net::PeerEvent::Message, first, said));
    EXPECT_EQ(said.message, hello);
    host.Accepted(first);
    EXPECT_EQ(host.Pending(), 0);

    // A message for the guest arrives whole.
    const std::string stream = net::EncodeStream(std::string(20000, 'x'));
    host.Send(first, stream);
    host.Flush();
    relay::Event e;
    ASSERT_TRUE(watch.GuestGets(a, relay::Event::Message, e)) << e.reason;
    EXPECT_EQ(e.message, stream);

    // The host ends a guest: gone at the host's next look (the relay says
    // nothing more of it), and the guest told why.
    host.Disconnect(first);
    net::PeerEvent went;
    ASSERT_TRUE(watch.For(net::PeerEvent::Disconnected, first, went, 1000));
    EXPECT_TRUE(went.message.empty());
    ASSERT_TRUE(watch.GuestGets(a, relay::Event::Closed, e)) << e.reason;
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::DroppedByHost));

    // A guest that leaves by itself.
    ASSERT_TRUE(relay::JoinRoom(b, relay.Url(), host.Invite(), error)) << error;
    ASSERT_TRUE(watch.For(net::PeerEvent::Connected, 0, came));
    EXPECT_NE(came.peer, first) << "a guest's number is never given twice";
    b.Close();
    ASSERT_TRUE(watch.For(net::PeerEvent::Disconnected, came.peer, went));
    EXPECT_TRUE(went.message.empty());
    EXPECT_TRUE(host.Lost().empty());
}

TEST(RelayTransport, AGuestSilentPastItsTimeIsSweptAndOneThatSpokeStays) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network network;
    relay::RelayHostTransport host(network, relay.Url(), 300);
    std::string error;
    ASSERT_TRUE(host.Open(error)) << error;
    relay::Client silent(network), friendly(network);
    Watch watch(host, &network);
    ASSERT_TRUE(relay::JoinRoom(silent, relay.Url(), host.Invite(), error)) << error;
    ASSERT_TRUE(relay::JoinRoom(friendly, relay.Url(), host.Invite(), error)) << error;
    net::PeerEvent e1, e2;
    ASSERT_TRUE(watch.For(net::PeerEvent::Connected, 0, e1));
    ASSERT_TRUE(watch.For(net::PeerEvent::Connected, 0, e2));
    // The first to come is the silent one: the relay numbers in order.
    const net::PeerId quiet = std::min(e1.peer, e2.peer), spoke = std::max(e1.peer, e2.peer);
    host.Accepted(spoke);
    net::PeerEvent swept;
    ASSERT_TRUE(watch.For(net::PeerEvent::Disconnected, 0, swept, 3000));
    EXPECT_EQ(swept.peer, quiet);
    EXPECT_FALSE(swept.message.empty()) << "a swept guest's going says so";
    EXPECT_EQ(host.Pending(), 0);
    relay::Event e;
    ASSERT_TRUE(watch.GuestGets(silent, relay::Event::Closed, e)) << e.reason;
    // The one that said hello is still there.
    net::PeerEvent any;
    EXPECT_FALSE(watch.For(net::PeerEvent::Disconnected, spoke, any, 600));
}

TEST(RelayTransport, ARelayThatDiesIsSaidOnceAndNoGuestIsReportedOneByOne) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network network;
    relay::RelayHostTransport host(network, relay.Url(), 60000);
    std::string error;
    ASSERT_TRUE(host.Open(error)) << error;
    relay::Client a(network);
    Watch watch(host, &network);
    ASSERT_TRUE(relay::JoinRoom(a, relay.Url(), host.Invite(), error)) << error;
    net::PeerEvent came;
    ASSERT_TRUE(watch.For(net::PeerEvent::Connected, 0, came));
    relay.Kill(SIGKILL);
    relay.Wait();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::vector<net::PeerEvent> events;
    while (host.Lost().empty() && Clock::now() < deadline) host.Poll(20, events);
    EXPECT_EQ(host.Lost(), "lost the connection to the relay at " + relay.Url());
    for (const net::PeerEvent& e : events) EXPECT_NE(e.kind, net::PeerEvent::Disconnected);
    // Nothing more comes, and sending is harmless.
    host.Send(came.peer, net::EncodeStream("x"));
    host.Flush();
    events.clear();
    host.Poll(0, events);
    EXPECT_TRUE(events.empty());
}

TEST(RelayTransport, AGuestJoinsByCodeAndHearsWhyItEnded) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network network;
    {
        // No room under the code: said as the relay says it.
        relay::RelayGuestTransport guest(network, relay.Url(), "K7PQ2M");
        std::string error;
        bool ended = !guest.Connect(2000, nullptr, error);
        std::vector<std::string> messages;
        std::string why = error;
        for (int i = 0; i < 100 && !ended; ++i) ended = !guest.Poll(20, messages, why);
        EXPECT_TRUE(ended);
        EXPECT_NE(why.find("no room has the code K7PQ2M"), std::string::npos) << why;
        EXPECT_EQ(guest.HostName(), "game K7PQ2M");
    }
    relay::RelayHostTransport host(network, relay.Url(), 60000);
    std::string error;
    ASSERT_TRUE(host.Open(error)) << error;
    relay::RelayGuestTransport guest(network, relay.Url(), host.Invite());
    Watch watch(host);
    ASSERT_TRUE(guest.Connect(2000, nullptr, error)) << error;
    net::PeerEvent came;
    ASSERT_TRUE(watch.For(net::PeerEvent::Connected, 0, came));
    const std::string hello = net::EncodeHello({}, 1, 1);
    guest.Send(hello);
    guest.Flush();
    net::PeerEvent said;
    ASSERT_TRUE(watch.For(net::PeerEvent::Message, came.peer, said));
    EXPECT_EQ(said.message, hello);
    const std::string welcome = net::EncodeWelcome(false, 0, 0);
    host.Send(came.peer, welcome);
    host.Flush();
    std::vector<std::string> messages;
    std::string why;
    for (int i = 0; i < 100 && messages.empty(); ++i) ASSERT_TRUE(guest.Poll(20, messages, why)) << why;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], welcome);
    // The relay dies: the guest hears it in one line.
    relay.Kill(SIGKILL);
    relay.Wait();
    bool open = true;
    for (int i = 0; i < 250 && open; ++i) open = guest.Poll(20, messages, why);
    EXPECT_FALSE(open);
    EXPECT_EQ(why, "lost the connection to the relay at " + relay.Url());
}
