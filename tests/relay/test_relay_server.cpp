// gorvanta-relay as a process on 127.0.0.1, with real clients: rooms by
// code, the game's messages through them, and strangers that misbehave.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "net/protocol.h"
#include "relay/client.h"
#include "relay/frames.h"
#include "relay/invite_code.h"
#include "relay_support.h"
#include "replay/codec.h"

namespace {

using relay::Event;
using relaytest::Expect;
using relaytest::RawSocket;
using relaytest::Relay;

// A recorded game's stream, as a host sends it: the header, then each chunk.
std::vector<std::string> RecordedPieces(const char* name) {
    std::ifstream in(std::string(GORVANTA_REPLAYS) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    std::vector<std::string> pieces;
    replay::Header header;
    std::string error;
    // ParseHeader gives the header's length in bytes, or zero or less when the file cannot be read
    // or parsed; on that the vector comes back empty, so the caller's size check fails instead of
    // sending nothing.
    const long h = replay::ParseHeader(bytes, header, error);
    if (h <= 0) return pieces;
    pieces.push_back(bytes.substr(0, static_cast<size_t>(h)));
    size_t at = static_cast<size_t>(h);
    for (;;) {
        std::string body;
        // ParseChunk reads one chunk starting at offset at and gives its length. The loop ends at
        // the first result of zero or less, whether at the end of the file or on a bad chunk, so
        // trailing bytes that do not parse are left out. Each piece is the chunk's bytes as stored
        // in the file, not the decoded body.
        const long n = replay::ParseChunk(bytes, at, body, error);
        if (n <= 0) break;
        pieces.push_back(bytes.substr(at, static_cast<size_t>(n)));
        at += static_cast<size_t>(n);
    }
    return pieces;
}

// A host with its room open, and guests joined to it.
struct Room {
    // The host client is built on the same network as the guests Join adds later. The Room keeps a
    // reference to that network, so the network must outlive the Room.
    explicit Room(relay::Network& net) : network(net), host(net) {}
    relay::Network& network;
    relay::Client host;
    // Empty until Open: OpenRoom fills it with the code the relay gave. Join then uses it to reach
    // this room.
    std::string code;
    std::vector<std::unique_ptr<relay::Client>> guests;
    // Parallel to guests: index i in both vectors is the same guest. Join pushes to both only
    // after the host has seen that guest join.
    std::vector<uint32_t> ids;  // each guest's number at the host

    ::testing::AssertionResult Open(const std::string& url) {
        std::string error;
        // On failure the relay's error text goes into the assertion message, so a failing test
        // shows why the room did not open.
        if (!relay::OpenRoom(host, url, code, error)) return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Join(const std::string& url) {
        // The new client is owned here until the join is confirmed. If the join or the host's
        // Joined event fails, the client is dropped with this scope.
        auto g = std::make_unique<relay::Client>(network);
        std::string error;
        if (!relay::JoinRoom(*g, url, code, error)) return ::testing::AssertionFailure() << error;
        Event e;
        // Joins in a Room happen one at a time, so the next Joined event at the host belongs to
        // this guest. Its guest field is the number the host will use in SendTo.
        if (!Expect(host, Event::Joined, e)) return ::testing::AssertionFailure() << "host: " << e.reason;
        ids.push_back(e.guest);
        guests.push_back(std::move(g));
        return ::testing::AssertionSuccess();
    }
    // A message from guest i reaches the host, marked as guest i's, and one
    // from the host reaches guest i.
    ::testing::AssertionResult RoundTrip(size_t i, const std::string& up, const std::string& down) {
        // Checks both directions for one guest. The host's event must carry guest i's number and
        // exactly the bytes sent up. The guest must then receive exactly the bytes sent down.
        guests[i]->Send(up);
        Event e;
        if (!Expect(host, Event::Message, e))
            return ::testing::AssertionFailure() << "host got event " << e.kind << ": " << e.reason;
        if (e.guest != ids[i] || e.message != up)
            return ::testing::AssertionFailure()
                   << "host got a message from " << e.guest << " of " << e.message.size() << " bytes";
        // Sent only after the upward message has been checked, so a failure points to the
        // direction that broke.
        host.SendTo(ids[i], down);
        if (!Expect(*guests[i], Event::Message, e)) return ::testing::AssertionFailure() << "guest got: " << e.reason;
        if (e.message != down) return ::testing::AssertionFailure() << "guest got other bytes";
        return ::testing::AssertionSuccess();
    }
};

// Every hello in these tests carries the current replay format and logic versions; only the
// requested slots vary.
std::string Hello(std::vector<uint8_t> slots) {
    return net::EncodeHello(slots, replay::kFormatVersion, replay::kLogicVersion);
}

TEST(RelayServer, CarriesAGameBetweenAHostAndTwoGuestsByCode) {
    Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    EXPECT_TRUE(relay::IsCode(room.code));
    // WaitForLine gives back the matching log line, or an empty string if none shows up.
    EXPECT_NE(relay.WaitForLine("room " + room.code + " opened"), "");
    ASSERT_TRUE(room.Join(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    // Two guests of one room must get different numbers, or the host could not tell their messages
    // apart.
    EXPECT_NE(room.ids[0], room.ids[1]);

    // Hellos go up, each marked with its guest; welcomes come down.
    const std::string hello[2] = {Hello({2}), Hello({})};
    // The first guest's hello names slot 2, and the welcome sent back has bit 2 set (1 << 2 is 4).
    // The second guest names no slot, and its welcome has no bits set. The relay only forwards
    // these, so the test compares bytes.
    ASSERT_TRUE(room.RoundTrip(0, hello[0], net::EncodeWelcome(true, 1 << 2, 0)));
    ASSERT_TRUE(room.RoundTrip(1, hello[1], net::EncodeWelcome(true, 0, 0)));

    // The recorded game's stream reaches both guests whole and in order.
    const std::vector<std::string> pieces = RecordedPieces("full_game.gvr");
    ASSERT_GT(pieces.size(), 3u);
    std::string sent;
    for (const std::string& p : pieces) {
        // Each piece goes to every guest in the same order. sent holds the raw pieces joined,
        // which each guest must rebuild from its Stream messages.
        for (uint32_t id : room.ids) room.host.SendTo(id, net::EncodeStream(p));
        sent += p;
    }
    for (auto& g : room.guests) {
        std::string got;
        Event e;
        // Stops once enough bytes have arrived or no message comes in time; a lost or short
        // message leaves got shorter and the comparison below fails.
        while (got.size() < sent.size() && Expect(*g, Event::Message, e)) {
            net::Message m;
            std::string error;
            // Parsing as a message from the host checks that the relay did not alter what the host
            // framed; m.bytes is the stream payload without its type byte.
            ASSERT_TRUE(net::ParseMessage(reinterpret_cast<const uint8_t*>(e.message.data()), e.message.size(),
                                          net::From::Host, m, error))
                << error;
            ASSERT_EQ(m.type, net::MessageType::Stream);
            got += m.bytes;
        }
        EXPECT_EQ(got, sent);
    }

    // A request and its report; input from the watcher reaches the host as
    // the watcher's (the host, not the relay, refuses it).
    net::InputEvent key;
    key.key.ascii = 'a';
    ASSERT_TRUE(room.RoundTrip(0, net::EncodeReport(1, 2, {key}), net::EncodeRequest(2, 40, false)));
    // The second guest's hello named no slot, yet its input still reaches the host: the relay
    // forwards it by kind and leaves the refusal to the host.
    ASSERT_TRUE(room.RoundTrip(1, net::EncodeInput(2, 3, {key}), net::EncodeRequest(3, 41, true)));

    // The host drops guest 2 after a goodbye: the goodbye arrives first.
    const std::string bye = net::EncodeBye(net::ByeCode::Dropped, 0, "the host dropped this guest");
    // The goodbye is queued before the drop. Reversing these two lines would leave the goodbye no
    // connection to travel on.
    room.host.SendTo(room.ids[1], bye);
    room.host.DropGuest(room.ids[1]);
    Event e;
    ASSERT_TRUE(Expect(*room.guests[1], Event::Message, e)) << e.reason;
    EXPECT_EQ(e.message, bye);
    ASSERT_TRUE(Expect(*room.guests[1], Event::Closed, e)) << e.reason;
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::DroppedByHost));
    // The close reason comes from the client, which words it for the guest rather than showing the
    // relay's raw status.
    EXPECT_NE(e.reason.find("the host ended this connection"), std::string::npos) << e.reason;
    // The other guest plays on.
    ASSERT_TRUE(room.RoundTrip(0, net::EncodeReport(4, 2, {}), net::EncodeRequest(5, 42, false)));
}

TEST(RelayServer, ARoomClosesWhenItsHostLeavesAndItsGuestsAreTold) {
    Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    // One guest leaves first: the host hears of it.
    room.guests[1]->Close();
    Event e;
    ASSERT_TRUE(Expect(room.host, Event::Left, e)) << e.reason;
    EXPECT_EQ(e.guest, room.ids[1]);

    room.host.Close();
    ASSERT_TRUE(Expect(*room.guests[0], Event::Closed, e)) << e.reason;
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::RoomClosed));
    EXPECT_NE(e.reason.find("the room closed: its host left"), std::string::npos) << e.reason;
    // Close reasons are shown to players as one line, so they must contain no newline.
    EXPECT_EQ(e.reason.find('\n'), std::string::npos);
    const std::string closed = relay.WaitForLine("room " + room.code + " closed");
    EXPECT_NE(closed.find("its host left"), std::string::npos) << closed;
    // The code is free again, and no guest finds the old room.
    relay::Client late(net);
    std::string error;
    // JoinRoom succeeds once the connection is made. That the room is gone only shows up as the
    // Closed event that follows.
    ASSERT_TRUE(relay::JoinRoom(late, relay.Url(), room.code, error)) << error;
    ASSERT_TRUE(Expect(late, Event::Closed, e)) << e.reason;
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::NoRoom));
    EXPECT_NE(e.reason.find("no room has the code " + room.code), std::string::npos) << e.reason;
}

TEST(RelayServer, RefusesWhatItsLimitsDoNotAllow) {
    Relay relay;
    // One room and two guests: the Room below fills both limits, so each case after it hits
    // exactly one limit.
    ASSERT_TRUE(relay.Launch({"--max-rooms", "1", "--max-guests", "2"}));
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    // Two joins fill the room to the two-guest limit.
    ASSERT_TRUE(room.Join(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    // The first case hits the guest limit of the full room. The second asks to host a code that is
    // already hosted. The third asks for a fresh code and hits the one-room limit. The conditional
    // picks that code so it never equals the open room's.
    const struct {
        relay::Role role;
        std::string code;
        relay::CloseStatus status;
    } cases[] = {
        {relay::Role::Guest, room.code, relay::CloseStatus::RoomFull},
        {relay::Role::Host, room.code, relay::CloseStatus::CodeInUse},  // a guest posing as the host
        {relay::Role::Host, room.code == "222222" ? "333333" : "222222", relay::CloseStatus::RelayFull},
    };
    for (const auto& c : cases) {
        relay::Client client(net);
        relay::ClientOptions o;
        o.url = relay.Url();
        o.code = c.code;
        o.role = c.role;
        std::string error;
        ASSERT_TRUE(client.Start(o, error)) << error;
        Event e;
        // Other events that come before the close are skipped. Each wait must still succeed within
        // its timeout, or the case fails.
        do {
            ASSERT_TRUE(client.Wait(e, 5000));
        } while (e.kind != Event::Closed);
        EXPECT_EQ(e.status, static_cast<int>(c.status)) << e.reason;
        // The reason must contain the relay's standard text for that status, so client and relay
        // agree on the wording.
        EXPECT_NE(e.reason.find(relay::CloseText(c.status)), std::string::npos) << e.reason;
    }
    // The room and its guests never noticed.
    ASSERT_TRUE(room.RoundTrip(0, Hello({3}), net::EncodeWelcome(false, 1 << 3, 0)));
    ASSERT_TRUE(room.RoundTrip(1, Hello({}), net::EncodeWelcome(false, 0, 0)));
    // None of the refused hosts got as far as opening a room, so the log has only the first room's
    // line.
    EXPECT_EQ(relay.CountLines("opened"), 1u);
}

// Hostile connections, one after another, at a room of their own; beside
// it a room plays on. Each is dropped, alone.
TEST(RelayServer, DropsEachHostileConnectionAndNothingElse) {
    Relay relay;
    ASSERT_TRUE(relay.Launch({"--connects-per-minute", "0", "--misses-per-minute", "0"}));
    relay::Network net;
    Room bystander(net);
    ASSERT_TRUE(bystander.Open(relay.Url()));
    ASSERT_TRUE(bystander.Join(relay.Url()));
    Room victim(net);
    ASSERT_TRUE(victim.Open(relay.Url()));

    // The victim room's path, so each hostile guest joins a real room and is judged only by what
    // it sends.
    const std::string guestPath = std::string(relay::kRoomPath) + victim.code;
    const std::string input = net::EncodeInput(2, 0, {net::InputEvent()});
    // A linear congruential step from a fixed seed fills 200 bytes the same way on every run. Each
    // byte is bits 16 to 23 of the state.
    std::string random(200, '\0');
    uint32_t seed = 12345;
    for (char& c : random) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    std::string flood;
    // 700 binary frames, each a valid guest input, sent in one write.
    for (int i = 0; i < 700; ++i) flood += RawSocket::Frame(2, input);
    const int badFrame = static_cast<int>(relay::CloseStatus::BadFrame);
    // Random raw bytes or a flood may end the connection without a close frame reaching the
    // socket, so only the close itself is checked.
    const int anyEnd = -1;  // closed, with or without a close frame
    const struct {
        const char* what;
        const char* protocol;
        std::string path;
        std::string send;
        int status;
    } cases[] = {
        {"a text frame", relay::kGuestProtocol, guestPath, RawSocket::Frame(1, "hello"), badFrame},
        {"a message over 256 bytes", relay::kGuestProtocol, guestPath,
         RawSocket::Frame(2, "\x04" + std::string(256, 'a')), badFrame},
        {"a frame announcing 2^40 bytes", relay::kGuestProtocol, guestPath,
         RawSocket::HugeHeader(1ull << 40) + std::string(16, 'x'), badFrame},
        {"a host's message from a guest", relay::kGuestProtocol, guestPath,
         RawSocket::Frame(2, net::EncodeWelcome(false, 0, 0)), badFrame},
        {"a stream piece from a guest", relay::kGuestProtocol, guestPath, RawSocket::Frame(2, net::EncodeStream("x")),
         badFrame},
        {"an unknown kind", relay::kGuestProtocol, guestPath, RawSocket::Frame(2, "\x99zz"), badFrame},
        {"an empty message", relay::kGuestProtocol, guestPath, RawSocket::Frame(2, ""), badFrame},
        {"random frames", relay::kGuestProtocol, guestPath, RawSocket::Frame(2, random), badFrame},
        {"random bytes", relay::kGuestProtocol, guestPath, random, anyEnd},
        // (The close frame may be lost: what the relay left unread resets
        // the connection.)
        {"a flood", relay::kGuestProtocol, guestPath, flood, anyEnd},
        {"a guest posing as the host", relay::kHostProtocol, std::string(relay::kRoomPath) + bystander.code, "",
         static_cast<int>(relay::CloseStatus::CodeInUse)},
        {"a host sending a guest's kind", relay::kHostProtocol, std::string(relay::kRoomPath) + "HHHHHH",
         RawSocket::Frame(2, relay::EncodeSend(1, input)), badFrame},
        {"a host sending a relay's frame", relay::kHostProtocol, std::string(relay::kRoomPath) + "HHHHHJ",
         RawSocket::Frame(2, relay::EncodeJoined(1)), badFrame},
        {"a host sending 40 kB", relay::kHostProtocol, std::string(relay::kRoomPath) + "HHHHHK",
         RawSocket::Frame(2, relay::EncodeSend(1, net::EncodeStream(std::string(40000, 'x')))), badFrame},
    };
    // One raw WebSocket per case, with opcode 1 for text and 2 for binary frames. Sizes: the long
    // message is 257 bytes with its type byte, and the huge header announces 2^40 = 1099511627776
    // bytes but is followed by only 16. Each hostile host names a fresh code, so it is refused for
    // its frame and not for a taken code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawSocket raw;
        ASSERT_EQ(raw.Upgrade(relay.Port(), c.path, c.protocol), "HTTP/1.1 101 Switching Protocols");
        // The posing host sends nothing: the relay closes it with CodeInUse as soon as it
        // connects.
        if (!c.send.empty()) raw.SendRaw(c.send);
        int status = 0;
        ASSERT_TRUE(raw.WaitClosed(status));
        if (c.status != anyEnd) {
            EXPECT_EQ(status, c.status);
        }
        // Beside it, the room plays on, and the victim's host still hears
        // from a new, honest guest.
        ASSERT_TRUE(bystander.RoundTrip(0, Hello({2}), net::EncodeStream(c.what)));
        Event e;
        // Clears whatever the hostile guest caused at the victim's host (its join, its leaving,
        // flooded input). Without this, the wait below would meet those events first.
        while (victim.host.Next(e)) {
        }
        relay::Client honest(net);
        std::string error;
        ASSERT_TRUE(relay::JoinRoom(honest, relay.Url(), victim.code, error)) << error;
        // An empty hello, so it cannot match the flood's input frames.
        honest.Send(Hello({}));
        // (What a flood got through before it was stopped may come first.)
        do {
            ASSERT_TRUE(victim.host.Wait(e, 5000));
        } while (!(e.kind == Event::Message && e.message == Hello({})));
    }
    // Upgrades that are no game's are refused before any frame.
    const struct {
        const char* what;
        std::string path;
        const char* protocol;
    } refused[] = {
        {"a code too short", "/room/ABC", relay::kGuestProtocol},
        {"a code in small letters", "/room/" + std::string("hhhhhh"), relay::kGuestProtocol},
        {"a code with a look-alike", "/room/HHHHH0", relay::kGuestProtocol},
        {"another path", "/rooms/HHHHHH", relay::kGuestProtocol},
        {"a path with more", "/room/HHHHHH/x", relay::kGuestProtocol},
        {"no subprotocol", "/room/HHHHHH", ""},
        {"another subprotocol", "/room/HHHHHH", "chat"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        RawSocket raw;
        const std::string status = raw.Upgrade(relay.Port(), c.path, c.protocol);
        // Any status line without 101, including none, counts as refused.
        EXPECT_EQ(status.find(" 101 "), std::string::npos) << status;
    }
    ASSERT_TRUE(bystander.RoundTrip(0, Hello({2}), net::EncodeStream("still here")));
    // Nothing a stranger sent reached the log unescaped.
    for (const std::string& line : relay.Lines())
        for (char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << relay::Escape(line);
}

TEST(RelayServer, AGuessingRunOfCodesStopsThatAddressOnly) {
    Relay relay;
    // Three misses are allowed per minute. The connection limit is 0, so only misses stop this
    // address.
    ASSERT_TRUE(relay.Launch({"--misses-per-minute", "3", "--connects-per-minute", "0"}));
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    // Three wrong codes are told so; the fourth connection is not even
    // taken, whatever it names (every client here shares 127.0.0.1).
    const char* guesses[] = {"222222", "333333", "444444"};
    for (const char* code : guesses) {
        // Compares the guess with the room's code by content, so the open room is not counted as a
        // miss.
        if (code == room.code) continue;
        RawSocket raw;
        ASSERT_EQ(raw.Upgrade(relay.Port(), std::string(relay::kRoomPath) + code, relay::kGuestProtocol),
                  "HTTP/1.1 101 Switching Protocols");
        int status = 0;
        ASSERT_TRUE(raw.WaitClosed(status));
        EXPECT_EQ(status, static_cast<int>(relay::CloseStatus::NoRoom));
    }
    RawSocket raw;
    // An empty status line means the connection was not taken. Even the right code is refused,
    // because the address is now stopped.
    EXPECT_EQ(raw.Upgrade(relay.Port(), std::string(relay::kRoomPath) + room.code, relay::kGuestProtocol), "");
    // The room that was open plays on.
    ASSERT_TRUE(room.RoundTrip(0, Hello({2}), net::EncodeWelcome(false, 1 << 2, 0)));
}

TEST(RelayServer, TooManyConnectionsFromOneAddressAreRefused) {
    Relay relay;
    // The host and first guest use two of the three connections; the raw socket below is the
    // third.
    ASSERT_TRUE(relay.Launch({"--connects-per-minute", "3"}));
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    RawSocket third;
    EXPECT_EQ(third.Upgrade(relay.Port(), std::string(relay::kRoomPath) + room.code, relay::kGuestProtocol),
              "HTTP/1.1 101 Switching Protocols");
    Event e;
    // The third connection is a real join, so the host sees it before the fourth is tried.
    ASSERT_TRUE(Expect(room.host, Event::Joined, e));
    RawSocket fourth;
    EXPECT_EQ(fourth.Upgrade(relay.Port(), std::string(relay::kRoomPath) + room.code, relay::kGuestProtocol), "");
    ASSERT_TRUE(room.RoundTrip(0, Hello({2}), net::EncodeWelcome(false, 1 << 2, 0)));
}

TEST(RelayServer, ASilentConnectionEndsAfterTheIdleTimeout) {
    Relay relay;
    // The silent socket must be closed by the idle timeout well before the 8-second deadline
    // below.
    ASSERT_TRUE(relay.Launch({"--idle-timeout", "2"}));
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    // A raw connection never answers the relay's pings; the clients do.
    RawSocket silent;
    ASSERT_EQ(silent.Upgrade(relay.Port(), std::string(relay::kRoomPath) + room.code, relay::kGuestProtocol),
              "HTTP/1.1 101 Switching Protocols");
    Event e;
    ASSERT_TRUE(Expect(room.host, Event::Joined, e));
    const uint32_t silentId = e.guest;
    // The clients answer pings only while their loop runs: it runs while
    // the silent one is waited for.
    int status = 0;
    bool closed = false;
    // Each turn spends up to 50 ms running the clients, so they answer pings, and up to 50 ms
    // waiting for the silent socket to close. Waiting on the socket alone would leave the clients
    // silent too.
    const auto deadline = relaytest::Clock::now() + std::chrono::seconds(8);
    while (!closed && relaytest::Clock::now() < deadline) {
        net.Service(50);
        closed = silent.WaitClosed(status, 50);
    }
    EXPECT_TRUE(closed);
    // Events other than the silent guest's leaving are skipped.
    do {
        ASSERT_TRUE(room.host.Wait(e, 8000));
    } while (e.kind != Event::Left);
    EXPECT_EQ(e.guest, silentId);
    ASSERT_TRUE(room.RoundTrip(0, Hello({2}), net::EncodeWelcome(false, 1 << 2, 0)));
}

TEST(RelayServer, ClientsSayInOneLineThatTheRelayWasKilled) {
    Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    ASSERT_TRUE(room.RoundTrip(0, Hello({2}), net::EncodeWelcome(false, 1 << 2, 0)));
    relay.Kill(SIGKILL);
    // Wait reports a death by signal as 128 plus the signal number: 137 for SIGKILL, which is 9.
    EXPECT_EQ(relay.Wait(), 128 + SIGKILL);
    for (relay::Client* c : {&room.host, room.guests[0].get()}) {
        Event e;
        ASSERT_TRUE(Expect(*c, Event::Closed, e)) << e.reason;
        // Status 0: the killed relay sent no close frame, so the client reports a lost connection.
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.reason, "lost the connection to the relay at " + relay.Url());
    }
    // And one that comes later cannot reach it, and says so.
    relay::Client late(net);
    std::string error;
    EXPECT_FALSE(relay::JoinRoom(late, relay.Url(), room.code, error));
    // rfind at position 0 checks that the error starts with this text.
    EXPECT_EQ(error.rfind("cannot reach the relay at " + relay.Url(), 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(RelayServer, StopsOnSigtermTellingEveryone) {
    Relay relay;
    ASSERT_TRUE(relay.Launch());
    relay::Network net;
    Room room(net);
    ASSERT_TRUE(room.Open(relay.Url()));
    ASSERT_TRUE(room.Join(relay.Url()));
    // On SIGTERM, guests are closed with RoomClosed, as when a host leaves, while the host itself
    // gets GoingAway; the relay then exits with 0.
    relay.Kill(SIGTERM);
    Event e;
    ASSERT_TRUE(Expect(*room.guests[0], Event::Closed, e)) << e.reason;
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::RoomClosed));
    ASSERT_TRUE(Expect(room.host, Event::Closed, e)) << e.reason;
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::GoingAway));
    EXPECT_NE(e.reason.find("the relay is shutting down"), std::string::npos) << e.reason;
    EXPECT_EQ(relay.Wait(), 0);
    EXPECT_NE(relay.WaitForLine("room " + room.code + " closed: the relay stopped"), "");
}

// Runs the relay binary through the shell with its standard output and standard error sent to temp
// files, then checks the exit code and the text on each.
TEST(RelayServer, CommandLine) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // on standard output
        const char* err;  // on standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: gorvanta-relay --port N", ""},
        {{"--version"}, 0, "gorvanta-relay ", ""},
        {{}, 2, "", "--port is required"},
        {{"--port", "1", "--max-guests", "300"}, 2, "", "--max-guests takes a whole number from 1 to 255"},
    };
    for (const auto& c : cases) {
        std::string command = std::string(GORVANTA_RELAY);
        for (const std::string& a : c.args) command += " " + a;
        relaytest::TempFile out, err;
        const int r = std::system((command + " >" + out.path + " 2>" + err.path).c_str());
        // A run ended by a signal has no exit code to compare, so it fails here.
        ASSERT_TRUE(WIFEXITED(r));
        EXPECT_EQ(WEXITSTATUS(r), c.status) << command;
        EXPECT_NE(out.Read().find(c.out), std::string::npos) << command;
        EXPECT_NE(err.Read().find(c.err), std::string::npos) << command;
        // A refused command line writes only to standard error.
        if (c.status != 0) {
            EXPECT_EQ(out.Read(), "");
        }
    }
}

}  // namespace
