// Whole games through a relay: a headless host and its headless guests meet
// by the host's invite code, while strangers at the same relay do their worst,
// and through nginx ending TLS in front of two relays. Every such game must
// end exactly as the same game on one machine, and as a direct ENet one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "net/protocol.h"
#include "network_game.h"
#include "nginx_support.h"
#include "relay/client.h"
#include "relay/frames.h"
#include "relay_support.h"
#include "replay/codec.h"
#include "strangers.h"

using namespace netgame;

namespace {

using relaytest::StrangerEnd;
using relaytest::StrangerFrame;
using relaytest::StrangerPlan;

// The longest a game of the test may take.
constexpr std::chrono::seconds kGameTime(120);

// The invite code a host printed, or "" when none came in time.
std::string InviteOf(const Proc& host, int limitSeconds = 30) {
    const std::string tag = "invite code: ";
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    while (Clock::now() < deadline) {
        const std::string out = host.Out();
        const size_t at = out.find(tag);
        if (at != std::string::npos && out.size() >= at + tag.size() + 7) return out.substr(at + tag.size(), 6);
        if (waitpid(host.pid, nullptr, WNOHANG) == host.pid) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// The game's host at a relay, recording, and its two guests by the code.
struct RelayGame {
    Proc host, a, b;
    std::string code;
};

Proc StartRelayHost(const std::string& url) {
    return Start({"--clock", kClock, "--host", "--relay", url, "--guests", "2", "--record", "game.gvr"},
                 MenuSetup() + kHostTurns);
}

void StartRelayGuests(RelayGame& g, const std::string& url) {
    g.a = Start({"--join", g.code, "--relay", url, "--slots", "2"}, kGuestA);
    g.b = Start({"--join", g.code, "--relay", url, "--slots", "3"}, kGuestB);
}

// Every player ended as the game on one machine, and so does a replay of
// the host's recording.
void ExpectTheGameItself(RelayGame& g, const Proc& reference) {
    EXPECT_EQ(Finish(g.host), 3) << g.host.Err();
    EXPECT_EQ(Finish(g.a), 3) << g.a.Err();
    EXPECT_EQ(Finish(g.b), 3) << g.b.Err();
    ExpectSameEnd(reference, g.host);
    ExpectSameEnd(reference, g.a);
    ExpectSameEnd(reference, g.b);
    Proc replay = Start({"--replay", g.host.dir + "/game.gvr"});
    EXPECT_EQ(Finish(replay), 0) << replay.Err();
    ExpectSameEnd(reference, replay);
}

// The child has not ended (it is left to be waited for).
bool Running(const Proc& p) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool Alive(const relaytest::Process& p) { return p.Pid() > 0 && kill(p.Pid(), 0) == 0; }

std::string Room(const std::string& code) { return std::string(relay::kRoomPath) + code; }

std::string Bytes(std::mt19937& random, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(random()));
    return s;
}

std::string Hello(const std::vector<uint8_t>& slots) {
    return net::EncodeHello(slots, replay::kFormatVersion, replay::kLogicVersion);
}

// How a stranger's connection ended, for a failure's message.
std::string Describe(const StrangerEnd& e) {
    return std::string(e.refused       ? "refused (" + e.error + ")"
                       : e.established ? "established"
                                       : "not established") +
           (e.ended ? ", ended" : ", still open") + ", status " + std::to_string(e.status) + ", " +
           std::to_string(e.sent) + " sent, " + std::to_string(e.received) + " received";
}

// A stranger that became a WebSocket and was ended by the relay with one of
// the statuses, or (orGone) without one: a relay that ends a connection
// while the stranger still sends resets it, and the close frame may be lost
// with the rest of what was sent.
::testing::AssertionResult EndedWith(const StrangerEnd& e, const std::vector<relay::CloseStatus>& statuses,
                                     bool orGone = false) {
    if (!e.established || !e.ended) return ::testing::AssertionFailure() << Describe(e);
    for (relay::CloseStatus s : statuses)
        if (e.status == static_cast<int>(s)) return ::testing::AssertionSuccess();
    if (orGone && e.status < 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(e);
}

// What a stranger does, and how the relay (or the host) must end it.
struct Mischief {
    const char* what;
    StrangerPlan plan;
    std::vector<relay::CloseStatus> ends;
    bool orGone = false;  // or the connection just went
};

// What strangers do at a room whose code they know, each from `from`.
// (posersLeave: the one posing as the host closes as soon as it is in, in
// case the room has closed and the relay opens it a new one by that code.)
std::vector<Mischief> MischiefAt(const std::string& code, const std::string& from, std::mt19937& random,
                                 bool posersLeave = false) {
    using relay::CloseStatus;
    std::vector<Mischief> cases;
    const std::string room = Room(code);
    auto guest = [&](const char* what, std::vector<StrangerFrame> frames, std::vector<CloseStatus> ends,
                     bool orGone = false) {
        Mischief m{what, {}, std::move(ends), orGone};
        m.plan.path = room;
        m.plan.protocol = relay::kGuestProtocol;
        m.plan.from = from;
        m.plan.frames = std::move(frames);
        cases.push_back(std::move(m));
    };
    // What the relay itself does not pass on.
    std::string junk = Bytes(random, 40);
    junk[0] = 99;  // no message type
    guest("random bytes", {{junk}}, {CloseStatus::BadFrame});
    guest("a text frame", {{"hello", false}}, {CloseStatus::BadFrame});
    guest("300 bytes, over a guest's 256", {{std::string(300, '\x04')}}, {CloseStatus::BadFrame});
    guest("1 MiB", {{std::string(1 << 20, '\x02')}}, {CloseStatus::BadFrame}, true);
    guest("a stream piece, the host's", {{net::EncodeStream(Bytes(random, 100))}}, {CloseStatus::BadFrame});
    guest("a welcome, the host's", {{net::EncodeWelcome(true, 1 << 2, 0)}}, {CloseStatus::BadFrame});
    // Messages of a guest's kinds that say nothing the host takes: the
    // relay passes them on, and the host ends the connection.
    guest("input before its hello", {{net::EncodeInput(2, 0, {})}}, {CloseStatus::DroppedByHost});
    std::string badHello = Hello({2});
    badHello[1] = 'X';
    guest("another program's hello", {{badHello}}, {CloseStatus::DroppedByHost});
    // A watcher that floods the host with input: whichever counts first,
    // the relay or the host, ends it.
    std::vector<StrangerFrame> flood = {{Hello({})}};
    net::InputEvent key;
    key.kind = net::InputEvent::Key;
    key.key.ascii = 13;
    key.key.scan = 0x1C;
    for (int i = 0; i < 1500; ++i) flood.push_back({net::EncodeInput(2, static_cast<uint32_t>(i), {key})});
    guest("a flood of input", flood, {CloseStatus::Flood, CloseStatus::DroppedByHost}, true);
    // A guest posing as the room's host.
    Mischief poser{"a second host", {}, {CloseStatus::CodeInUse}};
    poser.plan.path = room;
    poser.plan.protocol = relay::kHostProtocol;
    poser.plan.from = from;
    poser.plan.closeWhenSent = posersLeave;
    cases.push_back(poser);
    return cases;
}

std::vector<StrangerPlan> PlansOf(const std::vector<Mischief>& cases) {
    std::vector<StrangerPlan> plans;
    for (const Mischief& m : cases) plans.push_back(m.plan);
    return plans;
}

// Runs the plans a few at a time: a room takes 9 guests, and two of them
// may be players.
std::vector<StrangerEnd> RunInTurns(relaytest::Strangers& strangers, const std::vector<StrangerPlan>& plans,
                                    const std::function<bool()>& stop = nullptr) {
    std::vector<StrangerEnd> ends;
    for (size_t at = 0; at < plans.size() && !(stop && stop()); at += 5) {
        const std::vector<StrangerPlan> some(plans.begin() + static_cast<long>(at),
                                             plans.begin() + static_cast<long>(std::min(plans.size(), at + 5)));
        for (const StrangerEnd& e : strangers.Run(some)) ends.push_back(e);
    }
    return ends;
}

void ExpectMischiefEnded(const std::vector<Mischief>& cases, const std::vector<StrangerEnd>& ends) {
    ASSERT_EQ(ends.size(), cases.size());
    for (size_t i = 0; i < ends.size(); ++i)
        EXPECT_TRUE(EndedWith(ends[i], cases[i].ends, cases[i].orGone)) << cases[i].what;
}

}  // namespace

TEST(RelayGame, StrangersAtTheRelayChangeNothingInAGameThroughIt) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    RelayGame g;
    g.host = StartRelayHost(relay.Url());
    g.code = InviteOf(g.host);
    ASSERT_EQ(g.code.size(), 6u) << g.host.Err();
    std::mt19937 random(23);
    relaytest::Strangers strangers(relay.Port());

    // While the host waits for its guests: strangers who know the code.
    const std::vector<Mischief> before = MischiefAt(g.code, "127.0.0.2", random);
    ExpectMischiefEnded(before, RunInTurns(strangers, PlansOf(before)));

    // A run of guessed codes from one address: each names no room, until
    // that address is refused for the rest of the minute (10 misses).
    std::vector<StrangerPlan> guesses;
    for (int i = 0; i < 14; ++i) {
        StrangerPlan p;
        std::string code;
        do {
            code.clear();
            for (int k = 0; k < 6; ++k) code.push_back("23456789ABCDEFGHJKMNPQRSTUVWXYZ"[random() % 31]);
        } while (code == g.code);
        p.path = Room(code);
        p.protocol = relay::kGuestProtocol;
        p.from = "127.0.0.3";
        guesses.push_back(p);
    }
    std::vector<StrangerEnd> guessed;
    for (const StrangerPlan& p : guesses) guessed.push_back(strangers.Run({p})[0]);
    for (size_t i = 0; i < guessed.size(); ++i) {
        SCOPED_TRACE("guess " + std::to_string(i + 1));
        if (i < 10)
            EXPECT_TRUE(EndedWith(guessed[i], {relay::CloseStatus::NoRoom}));
        else
            EXPECT_TRUE(guessed[i].refused) << Describe(guessed[i]);
    }
    // Even the right code, from that address, for now.
    StrangerPlan right = guesses[0];
    right.path = Room(g.code);
    EXPECT_TRUE(strangers.Run({right})[0].refused);

    // A flood of connections at once from one address: past 60 a minute,
    // refused (the room takes 9 of the others; the rest are told it is full).
    std::vector<StrangerPlan> knocks(70);
    for (StrangerPlan& p : knocks) {
        p.path = Room(g.code);
        p.protocol = relay::kGuestProtocol;
        p.from = "127.0.0.4";
        p.closeWhenSent = true;
    }
    size_t in = 0, refused = 0;
    for (const StrangerEnd& e : strangers.Run(knocks)) {
        in += e.established ? 1 : 0;
        refused += e.refused ? 1 : 0;
    }
    EXPECT_GE(in, 60u);  // (a second's worth more, on a slow machine)
    EXPECT_GE(refused, 9u);
    EXPECT_EQ(in + refused, knocks.size());

    // While the guests come and play, more strangers keep at it, from a new
    // address each round (each address may connect 60 times a minute), until
    // the host's room closes. Each is ended one way or another: the game may
    // end under them (the host says goodbye to all, and its room closes).
    // (Each thread runs a socket loop of its own, made here: the library
    // sets itself up in one thread at a time.)
    relaytest::Strangers pests(relay.Port()), squatters(relay.Port());
    std::atomic<bool> over{false};
    std::atomic<size_t> rounds{0};
    std::vector<StrangerEnd> during;
    std::thread pest([&] {
        std::mt19937 r(5);
        const std::string closed = "room " + g.code + " closed";
        const auto stop = [&] { return over || relay.CountLines(closed) > 0; };
        for (int round = 1; round <= 30 && !stop(); ++round, ++rounds)
            for (const StrangerEnd& e :
                 RunInTurns(pests, PlansOf(MischiefAt(g.code, "127.0.1." + std::to_string(round), r, true)), stop))
                during.push_back(e);
    });
    // And squatters: guests that join the room and say nothing, one after
    // another (the host lets each go after two seconds without a hello).
    std::vector<StrangerEnd> squatted;
    std::thread squat([&] {
        const std::string closed = "room " + g.code + " closed";
        for (int i = 0; i < 200 && !over && relay.CountLines(closed) == 0; ++i) {
            StrangerPlan p;
            p.path = Room(g.code);
            p.protocol = relay::kGuestProtocol;
            p.from = "127.0.2." + std::to_string(1 + i / 50);
            squatted.push_back(squatters.Run({p})[0]);
        }
    });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (rounds == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StartRelayGuests(g, relay.Url());
    // When both players were in, and when the host's game was over.
    Clock::time_point playing{};
    while (Running(g.host) && Clock::now() < deadline + kGameTime) {
        const std::string log = g.host.Err();
        if (playing == Clock::time_point{} && log.find("joined, slots 2") != std::string::npos &&
            log.find("joined, slots 3") != std::string::npos)
            playing = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Clock::time_point played = Clock::now();
    const int hostStatus = Finish(g.host);
    over = true;
    pest.join();
    squat.join();
    using relay::CloseStatus;
    ASSERT_FALSE(during.empty());
    for (const StrangerEnd& e : squatted)
        EXPECT_TRUE(EndedWith(e, {CloseStatus::DroppedByHost, CloseStatus::RoomClosed, CloseStatus::NoRoom}, true));
    during.insert(during.end(), squatted.begin(), squatted.end());
    for (const StrangerEnd& e : during)
        EXPECT_TRUE(
            EndedWith(e,
                      {CloseStatus::BadFrame, CloseStatus::Flood, CloseStatus::DroppedByHost, CloseStatus::CodeInUse,
                       CloseStatus::RoomFull, CloseStatus::RoomClosed, CloseStatus::NoRoom},
                      true));
    EXPECT_EQ(hostStatus, 3) << g.host.Err();
    // Strangers were in the room while both players were in it (the
    // squatters see to it).
    ASSERT_NE(playing, Clock::time_point{}) << g.host.Err();
    size_t amid = 0;
    for (const StrangerEnd& e : during) amid += e.established && e.at <= played && e.until >= playing ? 1u : 0u;
    EXPECT_GT(amid, 0u) << "of " << during.size() << " strangers, none was there during the game";
    ExpectTheGameItself(g, Local());

    // The relay is up, says nothing unescaped, and opens a room for the next.
    ASSERT_TRUE(Alive(relay)) << relay.Raw();
    relay::Network net;
    relay::Client host(net), guest(net);
    std::string code, error;
    ASSERT_TRUE(relay::OpenRoom(host, relay.Url(), code, error)) << error;
    ASSERT_TRUE(relay::JoinRoom(guest, relay.Url(), code, error)) << error;
    relay::Event e;
    ASSERT_TRUE(relaytest::Expect(host, relay::Event::Joined, e)) << e.reason;
    guest.Send(Hello({}));
    ASSERT_TRUE(relaytest::Expect(host, relay::Event::Message, e)) << e.reason;
    EXPECT_EQ(e.message, Hello({}));
    for (char c : relay.Raw()) ASSERT_TRUE(c == '\n' || (c >= ' ' && c < 0x7f)) << relay.Raw();
}

TEST(RelayGame, AGameThroughNginxWithTlsEndsAsADirectOne) {
    if (!relaytest::HaveNginx())
        GTEST_SKIP() << "nginx or openssl is not installed (scripts/deps.sh installs both): no game through wss://";
    relaytest::Relay relays[2];
    for (relaytest::Relay& r : relays) ASSERT_TRUE(r.Launch({"--trust-proxy"}));
    relaytest::TlsFront front;
    ASSERT_EQ(front.Start({relays[0].Port(), relays[1].Port()}), "");

    // The same game directly over ENet.
    Proc direct = Start({"--clock", kClock, "--host", "0", "--guests", "2"}, MenuSetup() + kHostTurns);
    const uint16_t port = PortOf(direct);
    ASSERT_NE(port, 0) << direct.Err();
    Proc directA = Start({"--join", Join(port), "--slots", "2"}, kGuestA);
    Proc directB = Start({"--join", Join(port), "--slots", "3"}, kGuestB);
    EXPECT_EQ(Finish(direct), 3) << direct.Err();
    EXPECT_EQ(Finish(directA), 3) << directA.Err();
    EXPECT_EQ(Finish(directB), 3) << directB.Err();

    // A host that does not trust the relay's certificate does not get in.
    unsetenv("GORVANTA_RELAY_CA");
    Proc untrusting = Start({"--clock", kClock, "--host", "--relay", front.Url()}, MenuSetup());
    EXPECT_NE(Finish(untrusting), 3);
    EXPECT_NE(untrusting.Err().find("cannot reach the relay at " + front.Url()), std::string::npos) << untrusting.Err();
    EXPECT_EQ(untrusting.Out().find("invite code"), std::string::npos) << untrusting.Out();

    // Through nginx: the programs trust the relay's own certificate.
    setenv("GORVANTA_RELAY_CA", front.Cert().c_str(), 1);
    RelayGame g;
    g.host = StartRelayHost(front.Url());
    g.code = InviteOf(g.host);
    ASSERT_EQ(g.code.size(), 6u) << g.host.Err();
    StartRelayGuests(g, front.Url());
    ExpectTheGameItself(g, direct);
    unsetenv("GORVANTA_RELAY_CA");
    ExpectSameEnd(direct, directA);
    ExpectSameEnd(direct, directB);
    // The room was on one relay, and closed there with its host.
    const std::string opened = "room " + g.code + " opened";
    EXPECT_EQ(relays[0].CountLines(opened) + relays[1].CountLines(opened), 1u);
}
