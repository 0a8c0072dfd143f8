// The page's network play over a relay, with a socket the test plays: the
// room's address, the lines that say why a connection ended, the host's
// envelope turned into guests coming, speaking and going, the codes drawn
// again while the relay says one is in use, silent guests swept, a hostile
// relay left, and waits that sleep only when nothing has come.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "page/relay_transport.h"
#include "relay/frames.h"
#include "replay/codec.h"

using host::RelayGuestTransport;
using host::RelayHostTransport;
using host::SocketEvent;
using net::PeerEvent;

namespace {

// What the relay does to the socket, as the test scripts it, and what the
// transport did with it.
struct Wire {
    struct Timed {
        double at;
        SocketEvent event;
    };
    // Events sit in the order they were pushed. Next only ever looks at the front one, so a script
    // must push them in non-decreasing time, or a later event would hold back an earlier one.
    std::deque<Timed> coming;  // in order of time
    double now = 0;
    std::vector<std::string> urls, protocols, sent;
    // Each Wait records the milliseconds it asked for, so a test can tell whether the transport
    // slept and for how long.
    std::vector<uint32_t> waits;
    // This holds only the last status, so tests compare it with 0 to tell whether the transport
    // closed the socket itself.
    int closed = 0;  // the last close status asked for; 0: none

    // At appends without sorting, and the helpers' default time of 0 makes their events due at
    // once, in the order they are called.
    void At(double at, SocketEvent e) { coming.push_back({at, std::move(e)}); }
    // The fields are, in order: kind, data, text flag, tooLarge, close status and reason. Close
    // fills the status and the reason.
    void Open(double at = 0) { At(at, SocketEvent{SocketEvent::Open, "", false, 0, 0, ""}); }
    void Frame(const std::string& bytes, double at = 0) {
        At(at, SocketEvent{SocketEvent::Message, bytes, false, 0, 0, ""});
    }
    void Close(int status, const std::string& reason = "", double at = 0) {
        At(at, SocketEvent{SocketEvent::Closed, "", false, 0, status, reason});
    }
};

class FakeSocket : public host::Socket {
public:
    explicit FakeSocket(Wire& w) : w_(w) {}
    void Connect(const std::string& url, const char* protocol) override {
        w_.urls.push_back(url);
        w_.protocols.push_back(protocol);
    }
    // An event is handed out once the clock has reached its time. A payload over max arrives
    // empty, with tooLarge holding its length: a 10-byte frame against a max of 8 gives empty data
    // and tooLarge 10.
    bool Next(SocketEvent& e, size_t max) override {
        if (w_.coming.empty() || w_.coming.front().at > w_.now) return false;
        e = w_.coming.front().event;
        w_.coming.pop_front();
        if (e.data.size() > max) {
            e.tooLarge = e.data.size();
            e.data.clear();
        }
        return true;
    }
    // The clock jumps to the front event's time when that falls inside the wait, and otherwise by
    // the whole wait. With now 0, a wait of 100 and an event at 30, now ends at 30. std::max keeps
    // the clock from going back when the front event was already due.
    void Wait(uint32_t ms) override {
        w_.waits.push_back(ms);
        const double until = w_.now + ms;
        w_.now = !w_.coming.empty() && w_.coming.front().at <= until ? std::max(w_.now, w_.coming.front().at) : until;
    }
    void Send(const std::string& bytes) override { w_.sent.push_back(bytes); }
    void Close(int status) override { w_.closed = status; }
    // The transport sees time only through this clock, so its timeouts advance only by its own
    // Wait calls or when a test sets w.now.
    double NowMs() override { return w_.now; }

private:
    Wire& w_;
};

const char* const kRelay = "ws://127.0.0.1:7180";

// Codes drawn in turn from a list.
std::function<bool(std::string&, std::string&)> Codes(std::vector<std::string> codes) {
    auto left = std::make_shared<std::deque<std::string>>(codes.begin(), codes.end());
    return [left](std::string& code, std::string& error) {
        if (left->empty()) {
            error = "no more codes";
            return false;
        }
        code = left->front();
        left->pop_front();
        return true;
    };
}

std::string Joined(uint32_t g) { return relay::EncodeJoined(g); }
std::string From(uint32_t g, const std::string& m) {
    // From wraps a guest's bytes in the relay's envelope, marked as coming from guest g.
    return relay::EncodeMessage(g, reinterpret_cast<const uint8_t*>(m.data()), m.size());
}
std::string Hello() { return net::EncodeHello({2}, replay::kFormatVersion, replay::kLogicVersion); }

// Each call gathers the events of exactly one Poll into a fresh vector.
std::vector<PeerEvent> Poll(RelayHostTransport& t, uint32_t ms = 0) {
    std::vector<PeerEvent> events;
    t.Poll(ms, events);
    return events;
}

}  // namespace

// Among the accepted relays, trailing slashes collapse to one before /room/ and bracketed IPv6
// hosts are kept. Refused cases cover the wrong scheme, an empty host, port 0, 65536, an empty or
// non-digit port, user info, a query, a fragment, a space and non-ASCII bytes.
TEST(PageRelay, TheRoomIsAtTheRelaysUrlAndAPathOfItsOwn) {
    const struct {
        const char* relay;
        const char* room;  // nullptr: refused
    } cases[] = {
        {"ws://127.0.0.1:7180", "ws://127.0.0.1:7180/room/K7PQ2M"},
        {"ws://127.0.0.1:7180/", "ws://127.0.0.1:7180/room/K7PQ2M"},
        {"wss://relay.example.org/games//", "wss://relay.example.org/games/room/K7PQ2M"},
        {"ws://[::1]:7180", "ws://[::1]:7180/room/K7PQ2M"},
        {"ws://[::1]", "ws://[::1]/room/K7PQ2M"},
        {"http://127.0.0.1:7180", nullptr},
        {"127.0.0.1:7180", nullptr},
        {"ws://", nullptr},
        {"ws:///room", nullptr},
        {"ws://127.0.0.1:0", nullptr},
        {"ws://127.0.0.1:65536", nullptr},
        {"ws://127.0.0.1:", nullptr},
        {"ws://127.0.0.1:71a0", nullptr},
        {"ws://user@127.0.0.1:7180", nullptr},
        {"ws://127.0.0.1:7180/?x=1", nullptr},
        {"ws://127.0.0.1:7180/#top", nullptr},
        {"ws://127.0.0.1 :7180", nullptr},
        {"ws://r\xc3\xa9lai.example", nullptr},
    };
    for (const auto& c : cases) {
        // url starts as "unchanged", so a refused case that prints url also shows whether it was
        // overwritten.
        std::string url = "unchanged", error;
        const bool ok = host::RoomUrl(c.relay, "K7PQ2M", url, error);
        if (c.room) {
            EXPECT_TRUE(ok) << c.relay << ": " << error;
            EXPECT_EQ(url, c.room) << c.relay;
        } else {
            EXPECT_FALSE(ok) << c.relay << " gave " << url;
            EXPECT_NE(error.find("is not ws://HOST[:PORT] or wss://"), std::string::npos) << error;
        }
    }
    // What came from a link is shown escaped.
    std::string url, error;
    // The relay text carries an escape byte, which must not reach the error line raw.
    EXPECT_FALSE(host::RoomUrl("ws://a\x1b[2Jb", "K7PQ2M", url, error));
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
}

// The rows pin down each kind of ending. A socket that never opened says "cannot reach", while
// 1006 after opening says "lost". A known status gets its fixed words and ignores the reason (4000
// with "x"). 1000 adds nothing. An unknown status shows its reason, with the newline replaced by
// '?'.
TEST(PageRelay, EveryEndingIsOneLineThatSaysWhy) {
    const struct {
        bool opened;
        int status;
        const char* reason;
        const char* line;
    } cases[] = {
        {false, 1006, "", "cannot reach the relay at ws://r"},
        {true, 1006, "", "lost the connection to the relay at ws://r"},
        {true, 4000, "x", "the relay at ws://r ended the connection: the room closed: its host left"},
        {true, 4002, "", "the relay at ws://r ended the connection: no room has the code K7PQ2M"},
        {true, 4003, "", "the relay at ws://r ended the connection: the room is full"},
        {true, 4007, "", "the relay at ws://r ended the connection: the host ended this connection"},
        {true, 1001, "", "the relay at ws://r ended the connection: the relay is shutting down"},
        {true, 1000, "", "the relay at ws://r ended the connection"},
        {true, 1011, "bad\nthing", "the relay at ws://r ended the connection: bad?thing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::EndedLine("ws://r", "K7PQ2M", c.opened, c.status, c.reason), c.line) << c.status;
}

TEST(PageRelay, AHostDrawsAgainWhileItsCodeIsInUseThenHearsItsGuests) {
    Wire w;
    w.Open(0);
    // The first room opens at 0 and is closed as in use at 10. The transport must then draw the
    // next code and connect again, which opens at 20 and gets its room-opened frame at 21.
    w.Close(static_cast<int>(relay::CloseStatus::CodeInUse), "the code is in use", 10);
    w.Open(20);
    w.Frame(relay::EncodeOpened(9), 21);
    RelayHostTransport t(std::make_unique<FakeSocket>(w), kRelay, Codes({"AAAAAA", "K7PQ2M"}));
    std::string error;
    ASSERT_TRUE(t.Open(error)) << error;
    EXPECT_EQ(w.urls, (std::vector<std::string>{"ws://127.0.0.1:7180/room/AAAAAA", "ws://127.0.0.1:7180/room/K7PQ2M"}));
    EXPECT_EQ(w.protocols, (std::vector<std::string>{"gorvanta-host", "gorvanta-host"}));
    EXPECT_EQ(t.Invite(), "K7PQ2M");
    EXPECT_EQ(t.Where(), "invite code K7PQ2M");

    // Two guests come; one says hello, one goes.
    w.Frame(Joined(1), 30);
    w.Frame(Joined(2), 30);
    w.Frame(From(1, Hello()), 31);
    w.Frame(relay::EncodeLeft(2), 32);
    // Every frame scripted so far is due at 40, and Poll with 0 ms takes them all without waiting.
    w.now = 40;
    const auto events = Poll(t);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, PeerEvent::Connected);
    EXPECT_EQ(events[0].peer, 1u);
    EXPECT_EQ(events[1].kind, PeerEvent::Connected);
    EXPECT_EQ(events[1].peer, 2u);
    EXPECT_EQ(events[2].kind, PeerEvent::Message);
    EXPECT_EQ(events[2].message, Hello());
    EXPECT_EQ(events[3].kind, PeerEvent::Disconnected);
    EXPECT_EQ(events[3].peer, 2u);
    EXPECT_EQ(t.PeerName(1), "guest 1 (relay)");
    // Guest 1 is connected but not yet accepted, and guest 2 has left, so only one guest is
    // pending. Accepted(1) brings the count to 0.
    EXPECT_EQ(t.Pending(), 1);
    t.Accepted(1);
    EXPECT_EQ(t.Pending(), 0);

    // What the host says goes in the envelope, to that guest only; to a
    // guest that left, nothing goes.
    const std::string welcome = net::EncodeWelcome(false, 4, 0);
    t.Send(1, welcome);
    // Guest 2 has already left, so this send leaves the wire untouched.
    t.Send(2, welcome);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0], relay::EncodeSend(1, welcome));

    // A farewell: the relay ends the guest's connection after it, and the
    // host hears the guest has gone at its next look.
    t.Disconnect(1);
    ASSERT_EQ(w.sent.size(), 2u);
    EXPECT_EQ(w.sent[1], relay::EncodeDrop(1));
    const auto after = Poll(t);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].kind, PeerEvent::Disconnected);
    EXPECT_EQ(after[0].peer, 1u);
    // Lost stays empty because dropping a guest leaves the relay connection up.
    EXPECT_TRUE(t.Lost().empty());
}

TEST(PageRelay, AGuestThatNeverSaysHelloIsSweptAndAHelloKeepsOneForEver) {
    Wire w;
    w.Open();
    w.Frame(relay::EncodeOpened(9));
    host::RelayTiming timing;
    // Guest 7 joins at 100 and is never accepted, so it is swept at exactly 100 + 2000 = 2100 and
    // not at 2099. Guest 8 is accepted and never swept.
    timing.helloMs = 2000;
    RelayHostTransport t(std::make_unique<FakeSocket>(w), kRelay, Codes({"K7PQ2M"}), timing);
    std::string error;
    ASSERT_TRUE(t.Open(error)) << error;
    w.Frame(Joined(7), 100);
    w.Frame(Joined(8), 100);
    w.now = 100;
    EXPECT_EQ(Poll(t).size(), 2u);
    t.Accepted(8);
    w.now = 2099;
    EXPECT_TRUE(Poll(t).empty());
    w.now = 2100;
    const auto swept = Poll(t);
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_EQ(swept[0].kind, PeerEvent::Disconnected);
    EXPECT_EQ(swept[0].peer, 7u);
    EXPECT_EQ(swept[0].message, "it never said hello");  // the session says nothing of it
    // The sweep tells the relay to drop the guest as well as reporting it gone.
    EXPECT_EQ(w.sent, (std::vector<std::string>{relay::EncodeDrop(7)}));
    w.now = 100000;
    EXPECT_TRUE(Poll(t).empty());
    EXPECT_EQ(t.Pending(), 0);
}

TEST(PageRelay, AHostsLookSleepsOnlyWhenNothingHasCome) {
    Wire w;
    w.Open();
    w.Frame(relay::EncodeOpened(9));
    RelayHostTransport t(std::make_unique<FakeSocket>(w), kRelay, Codes({"K7PQ2M"}));
    std::string error;
    ASSERT_TRUE(t.Open(error)) << error;
    // The waits made while opening are cleared, so only the polls below are counted.
    w.waits.clear();
    w.Frame(Joined(1), 0);
    // The joined frame is already due at time 0, so Poll returns it without calling Wait.
    EXPECT_EQ(Poll(t, 100).size(), 1u);
    EXPECT_TRUE(w.waits.empty()) << "waited with news at hand";
    // Nothing: one sleep of the time given, woken by the guest's message.
    w.Frame(From(1, Hello()), 30);
    const auto events = Poll(t, 100);
    EXPECT_EQ(w.waits, (std::vector<uint32_t>{100}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PeerEvent::Message);
    EXPECT_EQ(w.now, 30);
    // A look without time never sleeps.
    EXPECT_TRUE(Poll(t, 0).empty());
    EXPECT_EQ(w.waits.size(), 1u);
}

// The cases cover a socket closed before opening, a relay that opens but never confirms the room,
// a refusal for lack of room, the try limit, and a guest frame that comes before the room opened.
TEST(PageRelay, AHostOpensNoRoomItCannotReachOrThatStaysSilent) {
    const int inUse = static_cast<int>(relay::CloseStatus::CodeInUse);
    const struct {
        const char* what;
        std::function<void(Wire&)> relay;
        const char* error;
    } cases[] = {
        {"unreachable", [](Wire& w) { w.Close(1006); }, "cannot reach the relay at ws://127.0.0.1:7180"},
        {"silent", [](Wire& w) { w.Open(); }, "the relay at ws://127.0.0.1:7180 did not answer"},
        {"full",
         [](Wire& w) {
             w.Open();
             w.Close(static_cast<int>(relay::CloseStatus::RelayFull));
         },
         "the relay at ws://127.0.0.1:7180 ended the connection: the relay has no room for another game"},
        {"every code in use",
         [inUse](Wire& w) {
             // The closes are due at times 0 to 4, so each new attempt finds its refusal at once.
             // Six codes are supplied, so the limit of five tries, not the list, ends the loop.
             for (int i = 0; i < 5; ++i) w.Close(inUse, "", i);
         },
         "the relay at ws://127.0.0.1:7180 had no free code in 5 tries"},
        {"a guest's message first",
         [](Wire& w) {
             w.Open();
             w.Frame(Joined(1));
         },
         "left the relay at ws://127.0.0.1:7180: it sent a frame before the room opened"},
    };
    for (const auto& c : cases) {
        Wire w;
        c.relay(w);
        RelayHostTransport t(std::make_unique<FakeSocket>(w), kRelay,
                             Codes({"AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD", "EEEEEE", "FFFFFF"}));
        std::string error;
        EXPECT_FALSE(t.Open(error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // However it fails, Open must give up within five attempts' worth of virtual time.
        EXPECT_LE(w.now, 5000 * 5) << c.what;
    }
    // A URL that is no relay's: no connection is tried.
    Wire w;
    // A URL that is not a relay's is refused before any Connect call, so no URL is recorded.
    RelayHostTransport t(std::make_unique<FakeSocket>(w), "https://example.org", Codes({"AAAAAA"}));
    std::string error;
    EXPECT_FALSE(t.Open(error));
    EXPECT_TRUE(w.urls.empty());
    EXPECT_NE(error.find("is not ws://HOST[:PORT]"), std::string::npos) << error;
}

TEST(PageRelay, AHostLeavesARelayThatSendsNonsenseAndItsGuestsGoWithIt) {
    // The third field set to true marks this as a text frame.
    SocketEvent text{SocketEvent::Message, "hello", true, 0, 0, ""};
    const struct {
        const char* what;
        SocketEvent event;
        const char* lost;
    } cases[] = {
        {"a text frame", text, "left the relay at ws://127.0.0.1:7180: it sent a text frame"},
        {"a huge frame", SocketEvent{SocketEvent::Message, std::string(relay::kMaxNotice + 1, '\2'), false, 0, 0, ""},
         "left the relay at ws://127.0.0.1:7180: it sent a frame over 261 bytes"},
        {"a second opening", SocketEvent{SocketEvent::Message, relay::EncodeOpened(9), false, 0, 0, ""},
         "left the relay at ws://127.0.0.1:7180: it sent a room-opened frame out of place"},
        {"an unknown kind", SocketEvent{SocketEvent::Message, std::string("\x09\1\0\0\0", 5), false, 0, 0, ""},
         "left the relay at ws://127.0.0.1:7180: it sent "},
        {"the relay's end", SocketEvent{SocketEvent::Closed, "", false, 0, 1001, ""},
         "the relay at ws://127.0.0.1:7180 ended the connection: the relay is shutting down"},
        {"a lost connection", SocketEvent{SocketEvent::Closed, "", false, 0, 1006, ""},
         "lost the connection to the relay at ws://127.0.0.1:7180"},
    };
    for (const auto& c : cases) {
        Wire w;
        w.Open();
        w.Frame(relay::EncodeOpened(9));
        w.Frame(Joined(3));
        w.At(0, c.event);
        // Guest 4 joins only after the fault, so it must never appear among the events.
        w.Frame(Joined(4));  // after the fault: never taken
        RelayHostTransport t(std::make_unique<FakeSocket>(w), kRelay, Codes({"K7PQ2M"}));
        std::string error;
        ASSERT_TRUE(t.Open(error)) << error;
        const auto events = Poll(t);
        // The first event connects guest 3. The second reports guest 3 gone, because a transport
        // that has left the relay drops all its guests.
        ASSERT_EQ(events.size(), 2u) << c.what;
        EXPECT_EQ(events[1].kind, PeerEvent::Disconnected) << c.what;
        EXPECT_EQ(events[1].peer, 3u) << c.what;
        // The check is on the prefix only, so the unknown-kind case ends wherever the transport's
        // own wording goes on.
        EXPECT_EQ(t.Lost().rfind(c.lost, 0), 0u) << c.what << ": " << t.Lost();
        // The transport closes the socket only when it refuses a frame. When the relay closes the
        // connection, the socket is left as it is.
        EXPECT_EQ(w.closed != 0, c.event.kind == SocketEvent::Message) << c.what;
        // Nothing more is said or heard.
        t.Send(3, net::EncodeStream("x"));
        EXPECT_TRUE(w.sent.empty()) << c.what;
        EXPECT_TRUE(Poll(t).empty()) << c.what;
    }
}

TEST(PageRelay, AGuestTakesTheHostsMessagesAndSaysWhyTheyEnded) {
    Wire w;
    w.Open(5);
    RelayGuestTransport t(std::make_unique<FakeSocket>(w), kRelay, "K7PQ2M");
    std::string error;
    int waiting = 0;
    // Connect calls the callback while it waits for the socket to open. The socket opens only at
    // 5, so at least one wait happens.
    ASSERT_TRUE(t.Connect(
        1000, [&waiting] { ++waiting; }, error))
        << error;
    EXPECT_EQ(w.urls, (std::vector<std::string>{"ws://127.0.0.1:7180/room/K7PQ2M"}));
    EXPECT_EQ(w.protocols, (std::vector<std::string>{"gorvanta-guest"}));
    EXPECT_GE(waiting, 1);
    EXPECT_EQ(t.HostName(), "game K7PQ2M");

    t.Send(Hello());
    // A guest's message goes onto the wire unwrapped.
    EXPECT_EQ(w.sent, (std::vector<std::string>{Hello()}));  // as it is: no envelope

    const std::string welcome = net::EncodeWelcome(true, 4, 0), stream = net::EncodeStream("abc");
    w.Frame(welcome, 10);
    w.Frame(stream, 10);
    w.Close(static_cast<int>(relay::CloseStatus::RoomClosed), "the room closed: its host left", 20);
    std::vector<std::string> messages;
    std::string why;
    // The clock waits from 5 to 10 and takes both messages. The close at 20 is not yet due, so
    // this Poll still succeeds.
    EXPECT_TRUE(t.Poll(100, messages, why));
    EXPECT_EQ(messages, (std::vector<std::string>{welcome, stream}));
    // This Poll waits until 20, takes the close, returns false and sets why.
    EXPECT_FALSE(t.Poll(100, messages, why));
    EXPECT_EQ(why, "the relay at ws://127.0.0.1:7180 ended the connection: the room closed: its host left");
    // After the end, every later Poll keeps returning false, even without waiting.
    EXPECT_FALSE(t.Poll(0, messages, why));
}

TEST(PageRelay, AGuestRefusesWhatNoHostSendsAndNamesACodeWithoutARoom) {
    const struct {
        const char* what;
        std::string frame;
        int status;
        const char* why;
    } cases[] = {
        {"a guest's hello", Hello(), 0, "left the relay at ws://127.0.0.1:7180: it sent a message of type"},
        {"an empty message", std::string(), 0, "left the relay at ws://127.0.0.1:7180: it sent an empty message"},
        {"a huge message", net::EncodeStream(std::string(net::kMaxHostMessage, 'x')), 0,
         "left the relay at ws://127.0.0.1:7180: it sent a frame over"},
        {"no room", "", static_cast<int>(relay::CloseStatus::NoRoom),
         "the relay at ws://127.0.0.1:7180 ended the connection: no room has the code K7PQ2M"},
    };
    for (const auto& c : cases) {
        Wire w;
        w.Open();
        if (c.status) {
            w.Close(c.status);
        } else {
            w.Frame(c.frame);
        }
        RelayGuestTransport t(std::make_unique<FakeSocket>(w), kRelay, "K7PQ2M");
        std::string error, why;
        ASSERT_TRUE(t.Connect(1000, nullptr, error)) << error;
        std::vector<std::string> messages;
        EXPECT_FALSE(t.Poll(0, messages, why)) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.what << ": " << why;
        // The guest closes the socket itself only after refusing a frame. A relay close leaves
        // closed at 0.
        EXPECT_EQ(w.closed != 0, c.status == 0) << c.what;
    }
    // Unreachable, and silent.
    for (bool reached : {false, true}) {
        Wire w;
        if (reached) {
            // A text message comes but no Open does, so Connect must time out after its 500 ms.
            w.At(0, SocketEvent{SocketEvent::Message, "", true, 0, 0, ""});  // never opens
        } else {
            w.Close(1006);
        }
        RelayGuestTransport t(std::make_unique<FakeSocket>(w), kRelay, "K7PQ2M");
        std::string error;
        EXPECT_FALSE(t.Connect(500, nullptr, error));
        EXPECT_EQ(error, reached ? "the relay at ws://127.0.0.1:7180 did not answer"
                                 : "cannot reach the relay at ws://127.0.0.1:7180");
        // The 500 ms limit holds, with at most 1 ms of slack.
        EXPECT_LE(w.now, 501);
    }
}
