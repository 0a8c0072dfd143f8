// Network play on 127.0.0.1: a headless host and headless guests (and raw
// connections speaking the wire format, friendly or not) play a four-player
// game of two rounds. Slot 2 plays from guest A, slot 3 from guest B, slots
// 1 and 4 from the host. Every run must end exactly as the same game played
// on one machine from one script.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <enet/protocol.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "headless/headless_host.h"
#include "net/enet_util.h"
#include "net/host_session.h"
#include "net/protocol.h"
#include "replay/codec.h"
#include "temp_dir.h"
#ifdef GORVANTA_RELAY
#include "relay/frames.h"
#include "relay/invite_code.h"
#include "relay/relay_support.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Main menu: four players, two rounds, the player setup confirmed.
std::string MenuSetup() {
    std::string s = "key Left\n";
    for (int i = 0; i < 18; ++i) s += "key Down\n";
    return s + "key S\nkey Enter\n";
}

// The turns with --clock 10:00:00.00: round 1 plays slots 4 3 1 2, then
// slot 4 ends the round from the Specials menu; round 2 plays slots 3 1 4 2
// and slot 2 ends it. The statistics after each round belong to the host.
const std::string kHostTurns =
    "key Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n"  // round 1: slot 4, slot 1, slot 4 ends; statistics
    "key Left\nkey Enter\nkey Enter\nkey Enter\n";            // round 2: slot 1, slot 4; statistics
const std::string kGuestA = "key Enter\nkey S\nkey E\nkey Y\n";
const std::string kGuestB = "key Enter\nkey Up\nkey Enter\n";
// The same game on one machine.
const std::string kMerged = MenuSetup() +
                            "key Enter\nkey Enter\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n"
                            "key Up\nkey Enter\nkey Left\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n";
const char* const kClock = "10:00:00.00";

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A gorvanta-headless process in its own directory (standard output and
// error in out.txt and err.txt there, dumps in dump/).
struct Proc {
    pid_t pid = -1;
    std::shared_ptr<TempDir> home;  // goes with the last copy
    std::string dir;
    int exitCode = -1;
    std::string Err() const { return ReadText(dir + "/err.txt"); }
    std::string Dump(const std::string& name) const { return ReadText(dir + "/dump/" + name); }
};

Proc Start(std::vector<std::string> args, const std::string& script = "") {
    Proc p;
    p.home = std::make_shared<TempDir>("gorvanta-net");
    p.dir = p.home->path().empty() ? "/tmp" : p.home->path();
    const std::string dumpDir = p.dir + "/dump";
    mkdir(dumpDir.c_str(), 0700);
    if (!script.empty()) {
        WriteText(p.dir + "/script.txt", script);
        args.insert(args.end(), {"--script", p.dir + "/script.txt"});
    }
    args.insert(args.end(), {"--dump-dir", dumpDir});
    const std::string out = p.dir + "/out.txt", err = p.dir + "/err.txt";
    std::vector<std::string> all = {GORVANTA_HEADLESS};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    p.pid = fork();
    if (p.pid == 0) {
        if (chdir(p.dir.c_str()) != 0) _exit(126);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return p;
}

// Waits for the process to end (killing it after the limit: a hung network
// game fails the test instead of the suite).
int Finish(Proc& p, int limitSeconds = 120) {
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(p.pid, &status, WNOHANG);
        if (r == p.pid) break;
        if (Clock::now() > deadline) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &status, 0);
            return p.exitCode = -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return p.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForText(const Proc& p, const std::string& text, int limitSeconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    while (Clock::now() < deadline) {
        if (p.Err().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The port a host started with --host 0 listens on.
uint16_t PortOf(const Proc& host) {
    const std::string tag = "hosting on 127.0.0.1:";
    if (!WaitForText(host, tag)) return 0;
    const std::string err = host.Err();
    return static_cast<uint16_t>(std::atoi(err.c_str() + err.find(tag) + tag.size()));
}

std::string Join(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The end dump of the game played on one machine.
const Proc& Local() {
    static Proc local;
    if (local.pid < 0) {
        local = Start({"--clock", kClock}, kMerged);
        Finish(local);
    }
    return local;
}

void ExpectSameEnd(const Proc& a, const Proc& b) {
    for (const char* f : {"end.scr", "end.pal", "end.json"}) {
        const std::string x = a.Dump(f), y = b.Dump(f);
        EXPECT_FALSE(x.empty()) << a.dir << "/dump/" << f;
        EXPECT_TRUE(x == y) << f << " differs: " << a.dir << " and " << b.dir;
    }
}

// A connection made by the test itself, speaking the wire format directly.
class RawGuest {
public:
    RawGuest() {
        std::string error;
        net::StartEnet(error);
        enet_ = enet_host_create(nullptr, 1, 1, 0, 0);
    }
    ~RawGuest() {
        if (peer_) enet_peer_reset(peer_);
        if (enet_) enet_host_destroy(enet_);
    }
    // alsoPump: the host's side, when it runs in this process.
    bool Connect(uint16_t port, const std::function<void()>& alsoPump = nullptr) {
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer_ = enet_host_connect(enet_, &a, 1, 0);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        ENetEvent ev;
        while (peer_ && Clock::now() < deadline) {
            if (alsoPump) alsoPump();
            if (enet_host_service(enet_, &ev, alsoPump ? 5 : 50) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) return true;
        }
        return false;
    }
    void Send(const std::string& bytes) {
        net::Send(peer_, bytes);
        enet_host_flush(enet_);
    }
    void Hello(const std::vector<uint8_t>& slots) {
        Send(net::EncodeHello(slots, replay::kFormatVersion, replay::kLogicVersion));
    }
    // The next message other than stream bytes; false when none came in time
    // or the connection ended.
    bool Next(net::Message& m, int limitMs = 20000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        ENetEvent ev;
        while (!disconnected_ && Clock::now() < deadline) {
            if (enet_host_service(enet_, &ev, 20) <= 0) continue;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected_ = true;
                peer_ = nullptr;
                break;
            }
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            std::string error;
            const bool ok = net::ParseMessage(ev.packet->data, ev.packet->dataLength, net::From::Host, m, error);
            enet_packet_destroy(ev.packet);
            EXPECT_TRUE(ok) << error;
            if (ok && m.type == net::MessageType::Stream) {
                streamed += m.bytes;
                continue;
            }
            if (ok) return true;
        }
        return false;
    }
    // Waits for the host's goodbye and returns its text.
    std::string Goodbye() {
        net::Message m;
        while (Next(m))
            if (m.type == net::MessageType::Bye) return m.text;
        return "(no goodbye)";
    }
    void Pump(int ms) {
        ENetEvent ev;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline)
            if (enet_host_service(enet_, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(ev.packet);
    }
    std::string streamed;

private:
    ENetHost* enet_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool disconnected_ = false;
};

net::InputEvent Key(uint8_t ascii, uint8_t scan) {
    net::InputEvent e;
    e.kind = net::InputEvent::Key;
    e.key.ascii = ascii;
    e.key.scan = scan;
    return e;
}

}  // namespace

TEST(NetworkGame, TwoGuestsPlayTheirOwnTurnsAndEveryMachineEndsAsOneMachineWould) {
    Proc host =
        Start({"--clock", kClock, "--host", "0", "--guests", "2", "--record", "game.gvr"}, MenuSetup() + kHostTurns);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    // Guest A presses keys while the host is in its menus: they go to the
    // host, which does not take them.
    Proc a = Start({"--join", Join(port), "--slots", "2", "--record", "kept.gvr"},
                   "now key Enter\nnow key Right\nnow key S\n" + kGuestA);
    Proc b = Start({"--join", Join(port), "--slots", "3"}, kGuestB);
    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_EQ(Finish(a), 3) << a.Err();
    EXPECT_EQ(Finish(b), 3) << b.Err();
    EXPECT_NE(host.Err().find("guests pressed 3 keys out of their turns; none counted"), std::string::npos)
        << host.Err();
    EXPECT_NE(a.Err().find("the host's game ended"), std::string::npos) << a.Err();

    const Proc& local = Local();
    ASSERT_EQ(local.exitCode, 3);
    ExpectSameEnd(local, host);
    ExpectSameEnd(local, a);
    ExpectSameEnd(local, b);
    // The guests' turns really were played: slot 3 raised its power, slot 1
    // (the host) turned its barrel.
    EXPECT_NE(host.Dump("end.json").find("\"Power\": 151"), std::string::npos);
    EXPECT_NE(host.Dump("end.json").find("\"Angle\": -51"), std::string::npos);

    Proc replay = Start({"--replay", host.dir + "/game.gvr"});
    EXPECT_EQ(Finish(replay), 0) << replay.Err();
    ExpectSameEnd(local, replay);
    // The guest kept the host's stream: the same recording, byte for byte.
    const std::string kept = ReadText(a.dir + "/kept.gvr");
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(kept == ReadText(host.dir + "/game.gvr")) << "the guest's recording differs from the host's";
    Proc guestReplay = Start({"--replay", a.dir + "/kept.gvr"});
    EXPECT_EQ(Finish(guestReplay), 0) << guestReplay.Err();
    ExpectSameEnd(local, guestReplay);
}

TEST(NetworkGame, AGuestJoiningInTheSecondRoundCatchesUpAndEndsTheSame) {
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "2"}, MenuSetup() + kHostTurns);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    // Slot 2 is played from a connection of the test's own, answering each
    // request of the host with the next key.
    RawGuest a;
    ASSERT_TRUE(a.Connect(port));
    a.Hello({2});
    Proc b = Start({"--join", Join(port), "--slots", "3"}, kGuestB);
    const std::vector<net::InputEvent> keys = {Key(13, 0x1C), Key('S', 0x1F), Key('E', 0x12), Key('Y', 0x15)};
    size_t next = 0;
    Proc late;
    net::Message m;
    while (a.Next(m) && m.type != net::MessageType::Bye) {
        if (m.type != net::MessageType::Request) continue;
        if (next == 1 && late.pid < 0) {
            // Slot 2's turn in round 2: a watcher joins now.
            late = Start({"--join", Join(port)});
            EXPECT_TRUE(WaitForText(late, "joined")) << late.Err();
            a.Pump(200);
        }
        std::vector<net::InputEvent> events;
        if (next < keys.size()) events.push_back(keys[next++]);
        a.Send(net::EncodeReport(m.sequence, 2, events));
    }
    EXPECT_EQ(next, keys.size());
    ASSERT_GE(late.pid, 0);
    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_EQ(Finish(b), 3) << b.Err();
    EXPECT_EQ(Finish(late), 3) << late.Err();
    EXPECT_NE(late.Err().find("watching"), std::string::npos) << late.Err();
    ExpectSameEnd(Local(), host);
    ExpectSameEnd(Local(), late);
    ExpectSameEnd(Local(), b);
    replay::Recording recording;
    std::string error;
    EXPECT_TRUE(replay::ParseRecording(a.streamed, recording, error)) << error;
    EXPECT_TRUE(recording.ended);
}

TEST(NetworkGame, HostileGuestsAreDroppedAndTheGameGoesOnUnchanged) {
    // The host waits for two guests holding slots; strangers come first,
    // then watchers, then the friends meant for slots 2 and 3.
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "2"}, MenuSetup() + kHostTurns);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();

    std::mt19937 random(7);
    std::string junk;
    for (int i = 0; i < 40; ++i) junk.push_back(static_cast<char>(random()));
    junk[0] = 99;  // no message type
    std::string wrongMagic = net::EncodeHello({}, replay::kFormatVersion, replay::kLogicVersion);
    wrongMagic[1] = 'X';
    struct Case {
        const char* what;
        std::string message;
        const char* reason;
    };
    const Case cases[] = {
        {"random bytes", junk, "unknown message type 99"},
        {"a hello of another program", wrongMagic, "not a Gorvanta hello"},
        {"another network version", net::EncodeHello({2}, replay::kFormatVersion, replay::kLogicVersion, 99),
         "network version 99"},
        {"another game logic", net::EncodeHello({2}, replay::kFormatVersion, replay::kLogicVersion + 1), "game logic"},
        {"a huge message", std::string(100000, '\x04'), "message of 100000 bytes, more than 256"},
        {"a slot out of range", net::EncodeHello({11}, replay::kFormatVersion, replay::kLogicVersion),
         "slot 11 is out of range 1..10"},
        {"the host's own slot", net::EncodeHello({2, 1}, replay::kFormatVersion, replay::kLogicVersion),
         "claims slot 1, which guests may not claim (the host lets them claim 2, 3, 4, 5, 6, 7, 8, 9, 10)"},
        {"input before its hello", net::EncodeInput(2, 0, {Key(13, 0x1C)}), "input before its hello"},
    };
    for (const Case& c : cases) {
        RawGuest g;
        ASSERT_TRUE(g.Connect(port)) << c.what;
        g.Send(c.message);
        EXPECT_NE(g.Goodbye().find(c.reason), std::string::npos) << c.what;
    }
    {
        // A guest floods the host with keys.
        RawGuest g;
        ASSERT_TRUE(g.Connect(port));
        g.Hello({2});
        net::Message m;
        ASSERT_TRUE(g.Next(m));
        ASSERT_EQ(m.type, net::MessageType::Welcome);
        for (int i = 0; i < 2000; ++i) g.Send(net::EncodeInput(2, 0, {Key('a', 0x1E), Key('b', 0x30)}));
        EXPECT_NE(g.Goodbye().find("input events a second"), std::string::npos);
    }
    RawGuest holder, thief;
    ASSERT_TRUE(holder.Connect(port));
    holder.Hello({3});
    net::Message m;
    ASSERT_TRUE(holder.Next(m));
    ASSERT_TRUE(thief.Connect(port));
    thief.Hello({3, 4});
    EXPECT_NE(thief.Goodbye().find("claims slot 3, which 127.0.0.1:"), std::string::npos);
    holder.Send(net::EncodeInput(4, 0, {Key(13, 0x1C)}));
    EXPECT_NE(holder.Goodbye().find("input for slot 4, which it does not hold"), std::string::npos);

    // Two watchers do not let the game begin; the two friends do, and it
    // goes as if no stranger had come.
    Proc w1 = Start({"--join", Join(port)});
    Proc w2 = Start({"--join", Join(port)});
    ASSERT_TRUE(WaitForText(host, "joined, watching")) << host.Err();
    {
        RawGuest w3;
        ASSERT_TRUE(w3.Connect(port));
        w3.Hello({});
        net::Message welcome;
        ASSERT_TRUE(w3.Next(welcome));
        EXPECT_EQ(welcome.type, net::MessageType::Welcome);
        w3.Pump(300);
        EXPECT_TRUE(w3.streamed.empty()) << "the game began with watchers only";
        w3.Send(net::EncodeBye(net::ByeCode::Left, 0, ""));
        w3.Pump(100);
    }
    Proc a = Start({"--join", Join(port), "--slots", "2"}, kGuestA);
    Proc b = Start({"--join", Join(port), "--slots", "3"}, kGuestB);
    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_EQ(Finish(a), 3) << a.Err();
    EXPECT_EQ(Finish(b), 3) << b.Err();
    EXPECT_EQ(Finish(w1), 3) << w1.Err();
    EXPECT_EQ(Finish(w2), 3) << w2.Err();
    const std::string log = host.Err();
    for (const Case& c : cases) EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(log.find("it sent more than 300 input events a second"), std::string::npos) << log;
    ExpectSameEnd(Local(), host);
    ExpectSameEnd(Local(), w1);
    ExpectSameEnd(Local(), w2);
}

TEST(NetworkGame, AGuestRefusedByTheHostSaysWhyAndTheNextOneGetsTheSlot) {
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "2"}, MenuSetup() + kHostTurns);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    Proc a = Start({"--join", Join(port), "--slots", "2"}, kGuestA);
    ASSERT_TRUE(WaitForText(host, "slots 2"));
    Proc taken = Start({"--join", Join(port), "--slots", "2,3"}, kGuestB);
    EXPECT_EQ(Finish(taken), 2);
    EXPECT_NE(taken.Err().find("claims slot 2, which 127.0.0.1:"), std::string::npos) << taken.Err();
    Proc b = Start({"--join", Join(port), "--slots", "3"}, kGuestB);
    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_EQ(Finish(a), 3);
    EXPECT_EQ(Finish(b), 3);
    ExpectSameEnd(Local(), a);
}

TEST(NetworkGame, AGuestPastItsTimeLimitLeavesAndTheGameGoesOn) {
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "1"}, kMerged);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    // It holds slot 2 (so the game waits for it) and leaves before that
    // slot's first turn: the host's keyboard plays it.
    Proc watcher = Start({"--join", Join(port), "--slots", "2", "--max-ms", "500"});
    EXPECT_EQ(Finish(watcher), 4) << watcher.Err();
    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_NE(host.Err().find("left: its time limit passed"), std::string::npos) << host.Err();
    ExpectSameEnd(Local(), host);
}

TEST(NetworkGame, CommandLineMistakesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--join", "127.0.0.1:7170", "--slots", "0"},
        {"--join", "127.0.0.1:7170", "--slots", "11"},
        {"--join", "127.0.0.1:7170", "--slots", "2,2"},
        {"--join", "127.0.0.1:99999"},
        {"--join", "127.0.0.1:7170", "--sound-log", "x.log"},
        {"--join", "127.0.0.1:7170", "--guest-slots", "2"},
        {"--guest-slots", "2"},
        {"--host", "0", "--guest-slots", "11"},
        {"--host", "0", "--guest-slots", "2,x"},
        {"--slots", "2"},
        {"--host", "70000"},
        {"--host", "0", "--guests", "10"},
        {"--guests", "2"},
    };
    for (const auto& args : cases) {
        Proc p = Start(args);
        EXPECT_EQ(Finish(p), 2) << args[0] << " " << args[1];
        EXPECT_NE(p.Err().find("usage"), std::string::npos) << p.Err();
    }
}

TEST(NetworkMessages, WhatIsEncodedParsesBackTheSame) {
    std::string error;
    net::Message m;
    const std::string hello = net::EncodeHello({2, 10}, 1, 1);
    ASSERT_TRUE(
        net::ParseMessage(reinterpret_cast<const uint8_t*>(hello.data()), hello.size(), net::From::Guest, m, error))
        << error;
    EXPECT_EQ(m.slots, (std::vector<uint8_t>{2, 10}));
    net::InputEvent mouse;
    mouse.kind = net::InputEvent::Mouse;
    mouse.x = 639;
    mouse.y = 199;
    mouse.buttons = 1;
    const std::string input = net::EncodeInput(3, 123456789012ull, {Key(0, 0x48), mouse});
    ASSERT_TRUE(
        net::ParseMessage(reinterpret_cast<const uint8_t*>(input.data()), input.size(), net::From::Guest, m, error))
        << error;
    EXPECT_EQ(m.position, 123456789012ull);
    ASSERT_EQ(m.events.size(), 2u);
    EXPECT_EQ(m.events[0].key.scan, 0x48);
    EXPECT_EQ(m.events[1].x, 639);
    EXPECT_EQ(m.events[1].y, 199);
    const std::string bye = net::EncodeBye(net::ByeCode::Ended, 3, "done\n\x01");
    ASSERT_TRUE(net::ParseMessage(reinterpret_cast<const uint8_t*>(bye.data()), bye.size(), net::From::Host, m, error));
    EXPECT_EQ(m.exitCode, 3);
    EXPECT_EQ(m.text, "done??");  // nothing unprintable goes on the wire
    const std::string welcome = net::EncodeWelcome(true, 0x0C, 77);
    ASSERT_TRUE(
        net::ParseMessage(reinterpret_cast<const uint8_t*>(welcome.data()), welcome.size(), net::From::Host, m, error));
    EXPECT_TRUE(m.stepByStep);
    EXPECT_EQ(m.slotMask, 0x0C);
    EXPECT_EQ(m.history, 77u);
}

TEST(NetworkMessages, MalformedMessagesAreRefusedWithAReason) {
    net::InputEvent offScreen;
    offScreen.kind = net::InputEvent::Mouse;
    offScreen.x = 640;
    std::string shortInput = net::EncodeInput(2, 0, {Key(13, 0x1C)});
    shortInput.pop_back();
    std::string longHello = net::EncodeHello({2}, 1, 1);
    longHello += '\0';
    std::string badText = net::EncodeBye(net::ByeCode::Left, 0, "ab");
    badText.back() = '\n';
    struct Case {
        std::string bytes;
        net::From from;
        const char* error;
    };
    const Case cases[] = {
        {"", net::From::Guest, "empty message"},
        {std::string(1, '\x03') + "x", net::From::Guest, "a guest does not send stream messages"},
        {net::EncodeHello({2}, 1, 1), net::From::Host, "a host does not send hello messages"},
        {std::string(1, '\x00'), net::From::Host, "unknown message type 0"},
        {longHello, net::From::Guest, "hello of 13 bytes, not 12"},
        {net::EncodeHello({0}, 1, 1), net::From::Guest, "slot 0 is out of range"},
        {net::EncodeHello({4, 4}, 1, 1), net::From::Guest, "slot 4 claimed twice"},
        {net::EncodeInput(2, 0, {offScreen}), net::From::Guest, "off the screen"},
        {net::EncodeInput(2, 0, {}), net::From::Guest, "input with 0 events"},
        {shortInput, net::From::Guest, "input cut short"},
        {net::EncodeReport(1, 12, {}), net::From::Guest, "slot 12 is out of range"},
        {badText, net::From::Guest, "not printable"},
        {std::string(300, '\x04'), net::From::Guest, "300 bytes, more than 256"},
        {net::EncodeWelcome(false, 0x801, 0), net::From::Host, "slot out of range"},
    };
    for (const Case& c : cases) {
        net::Message m;
        std::string error;
        EXPECT_FALSE(
            net::ParseMessage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.from, m, error))
            << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A window host does not ask: it takes a guest's input as it arrives, but
// only in a turn of the guest's slot and only input the guest made after its
// playback passed that turn's start.
TEST(NetworkLive, AGuestsInputCountsOnlyInItsTurnAndOnlyOnceItSawTheTurnBegin) {
    host::HeadlessHost machine;
    net::HostOptions options;
    options.port = 0;
    options.bindAddress = "127.0.0.1";
    net::HostSession session(options);
    std::string error;
    ASSERT_TRUE(session.Open(error)) << error;
    std::vector<std::string> events;
    session.onEvent = [&events](const std::string& line) { events.push_back(line); };
    RawGuest guest;
    ASSERT_TRUE(guest.Connect(session.Port(), [&session]() { session.Pump(0); }));
    guest.Hello({2});
    for (int i = 0; i < 500 && session.Joined() == 0; ++i) {
        session.Pump(5);
        guest.Pump(5);
    }
    ASSERT_EQ(session.Joined(), 1);
    // Sends input and lets the host take in what the network brought.
    const auto send = [&](uint64_t position, const std::vector<net::InputEvent>& input) {
        guest.Send(net::EncodeInput(2, position, input));
        // (The guest keeps answering the network, as a real one does.)
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < until) {
            session.Pump(5);
            guest.Pump(1);
        }
    };
    const auto streamed = [&]() {
        session.Pass(machine, host::PassKind::WaitRetrace, 0);  // a window host streams at every retrace
        return session.Answers();
    };

    CurrentPlayer = 1;  // slot 2
    send(streamed(), {Key('a', 0x1E)});
    EXPECT_FALSE(session.KeyWaiting(machine)) << "a key out of the guest's turn";
    session.Mark(machine, host::GameMark::HumanTurnStart);
    EXPECT_EQ(session.RemoteSlot(), 2);
    const uint64_t start = streamed();
    send(start, {Key('b', 0x30)});
    EXPECT_FALSE(session.KeyWaiting(machine)) << "a key made before the guest saw its turn begin";
    net::InputEvent mouse;
    mouse.kind = net::InputEvent::Mouse;
    mouse.x = 600;
    mouse.y = 120;
    mouse.buttons = 1;
    machine.mouse.maxX = 309;
    send(streamed(), {Key('c', 0x2E), mouse});
    machine.PushKey(host::BiosKey{'z', 0x2C, 0, 0});  // the host's own key in the guest's turn
    EXPECT_TRUE(session.KeyWaiting(machine));
    EXPECT_EQ(session.ReadKey(machine).ascii, 'c');
    EXPECT_FALSE(session.KeyWaiting(machine));
    session.PollMouse(machine);
    EXPECT_EQ(machine.mouse.x, 309);  // kept inside the range the game set
    EXPECT_EQ(machine.mouse.y, 120);
    EXPECT_EQ(machine.mouse.buttons, 1);
    session.Mark(machine, host::GameMark::HumanTurnEnd);
    EXPECT_EQ(session.RemoteSlot(), 0);
    send(streamed(), {Key('d', 0x20)});
    EXPECT_FALSE(session.KeyWaiting(machine)) << "neither the guest's key after its turn nor the host's 'z'";
    machine.PushKey(host::BiosKey{'h', 0x23, 0, 0});
    EXPECT_TRUE(session.KeyWaiting(machine));
    EXPECT_EQ(session.ReadKey(machine).ascii, 'h');

    send(streamed() + 5, {Key('e', 0x12)});
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().find("sent input from beyond the stream it was sent"), std::string::npos) << events.back();
    EXPECT_EQ(session.Joined(), 0);
}

TEST(NetworkGame, AGuestThatLeavesIsPlayedFromTheHostsKeyboardAndTheGameGoesOn) {
    // The host's script holds every turn but slot 2's first: the guest plays
    // that one and leaves in its next turn.
    const std::string script = MenuSetup() +
                               "key Enter\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n"
                               "key Up\nkey Enter\nkey Left\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n";
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "1"}, script);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    RawGuest a;
    ASSERT_TRUE(a.Connect(port));
    a.Hello({2});
    net::Message m;
    int requests = 0;
    while (a.Next(m) && m.type != net::MessageType::Bye) {
        if (m.type != net::MessageType::Request) continue;
        if (++requests == 2) {
            a.Send(net::EncodeBye(net::ByeCode::Left, 0, "gone for tea"));
            break;
        }
        a.Send(net::EncodeReport(m.sequence, 2, {Key(13, 0x1C)}));
    }
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_NE(host.Err().find("left: gone for tea"), std::string::npos) << host.Err();
    ExpectSameEnd(Local(), host);
}

TEST(NetworkGame, AGuestThatLosesTheHostSaysSoAndEnds) {
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "2"}, MenuSetup() + kHostTurns);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    RawGuest b;  // holds slot 3 and never answers: the host waits in round 1
    ASSERT_TRUE(b.Connect(port));
    b.Hello({3});
    // The second guest holds slot 2, whose turn comes after slot 3's.
    Proc watcher = Start({"--join", Join(port), "--slots", "2"});
    net::Message m;
    while (b.Next(m) && m.type != net::MessageType::Request) {
    }
    ASSERT_EQ(m.type, net::MessageType::Request);
    kill(host.pid, SIGKILL);
    Finish(host);
    EXPECT_EQ(Finish(watcher, 60), 1) << watcher.Err();
    EXPECT_NE(watcher.Err().find("the connection to the host was lost"), std::string::npos) << watcher.Err();
    EXPECT_FALSE(watcher.Dump("end.scr").empty());
}

TEST(NetworkGame, AtMostNineGuestsJoin) {
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "1"}, kMerged);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    std::vector<std::unique_ptr<RawGuest>> guests(9);
    // Eight watchers first: they do not start the game. The last to come
    // holds slot 2, so that the game begins and waits for it in that turn.
    for (int i = 8; i >= 0; --i) {
        guests[static_cast<size_t>(i)] = std::make_unique<RawGuest>();
        RawGuest& g = *guests[static_cast<size_t>(i)];
        ASSERT_TRUE(g.Connect(port)) << i;
        g.Hello(i == 0 ? std::vector<uint8_t>{2} : std::vector<uint8_t>{});
        net::Message m;
        ASSERT_TRUE(g.Next(m)) << i;
        EXPECT_EQ(m.type, net::MessageType::Welcome) << i;
        if (i > 0) {
            EXPECT_EQ(m.history, 0u) << "the game began before its player came";
        }
    }
    net::Message m;
    while (guests[0]->Next(m) && m.type != net::MessageType::Request) {
    }
    ASSERT_EQ(m.type, net::MessageType::Request);
    RawGuest tenth;
    ASSERT_TRUE(tenth.Connect(port));
    tenth.Hello({});
    EXPECT_NE(tenth.Goodbye().find("cannot join: the game has 9 guests"), std::string::npos);
    // Slot 2's guest goes; the host's keyboard plays it from here on.
    guests[0]->Send(net::EncodeBye(net::ByeCode::Left, 0, ""));
    EXPECT_EQ(Finish(host), 3) << host.Err();
    for (size_t i = 1; i < guests.size(); ++i)
        EXPECT_NE(guests[i]->Goodbye().find("the host's game ended"), std::string::npos) << i;
    ExpectSameEnd(Local(), host);
}

TEST(NetworkGame, AGuestThatAnswersEveryRequestWithNothingCannotHoldItsTurnForEver) {
    // Slot 2's guest answers each request at once, and never with a key: the
    // host drops it after a bounded number of answers and plays on, and its
    // recording stays far below what such chatter made of it before.
    Proc host = Start({"--clock", kClock, "--host", "0", "--guests", "1", "--record", "game.gvr"}, kMerged);
    const uint16_t port = PortOf(host);
    ASSERT_NE(port, 0) << host.Err();
    RawGuest chatter;
    ASSERT_TRUE(chatter.Connect(port));
    chatter.Hello({2});
    net::Message m;
    int answers = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && chatter.Next(m) && m.type != net::MessageType::Bye) {
        if (m.type != net::MessageType::Request) continue;
        chatter.Send(net::EncodeReport(m.sequence, 2, {}));
        ++answers;
    }
    ASSERT_EQ(m.type, net::MessageType::Bye);
    EXPECT_NE(m.text.find("requests in a row without a key"), std::string::npos) << m.text;
    EXPECT_GT(answers, 1000);
    EXPECT_EQ(Finish(host), 3) << host.Err();
    const size_t recorded = ReadText(host.dir + "/game.gvr").size();
    EXPECT_GT(recorded, 0u);
    EXPECT_LT(recorded, 1000000u) << "the recording grew with the guest's chatter";
}

namespace {

// A datagram that opens an ENet connection and is never followed up, as a
// stranger forging them from throw-away sockets would send it.
std::string ForgedConnect(uint32_t connectId) {
    ENetProtocolHeader header{};
    header.peerID = ENET_HOST_TO_NET_16(ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
    header.sentTime = ENET_HOST_TO_NET_16(1);
    ENetProtocolConnect c{};
    c.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    c.header.channelID = 0xFF;
    c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    c.outgoingPeerID = ENET_HOST_TO_NET_16(0);
    c.incomingSessionID = 0xFF;
    c.outgoingSessionID = 0xFF;
    c.mtu = ENET_HOST_TO_NET_32(1400);
    c.windowSize = ENET_HOST_TO_NET_32(32768);
    c.channelCount = ENET_HOST_TO_NET_32(1);
    c.packetThrottleInterval = ENET_HOST_TO_NET_32(5000);
    c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
    c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
    c.connectID = connectId;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(&c), sizeof c);
    return bytes;
}

void SendForged(uint16_t port, int count, uint32_t seed) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        const std::string d = ForgedConnect(seed + static_cast<uint32_t>(i));
        EXPECT_EQ(sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
        close(fd);
    }
}

}  // namespace

// Half-open connections (forged requests) and silent ones (a handshake and
// never a hello) never keep a friend out. The host runs in this process so
// that the test sees its connections.
TEST(NetworkLockout, FloodsOfForgedAndSilentConnectionsLeaveRoomForAFriend) {
    net::HostOptions options;
    options.port = 0;
    options.bindAddress = "127.0.0.1";
    net::HostSession session(options);
    std::string error;
    ASSERT_TRUE(session.Open(error)) << error;
    session.onEvent = [](const std::string&) {};
    const auto pump = [&session]() { session.Pump(0); };

    struct Case {
        const char* what;
        int forged;
        int silent;
    };
    const Case cases[] = {
        {"twelve forged requests", 12, 0},
        {"two hundred forged requests", 200, 0},
        {"twelve silent connections", 0, 12},
        {"both at once", 150, 20},
    };
    for (const Case& c : cases) {
        SendForged(session.Port(), c.forged, 1000u * static_cast<uint32_t>(c.forged + c.silent));
        std::vector<std::unique_ptr<RawGuest>> silent;
        for (int i = 0; i < c.silent; ++i) {
            silent.push_back(std::make_unique<RawGuest>());
            silent.back()->Connect(session.Port(), pump);
        }
        SendForged(session.Port(), c.forged / 2, 7u + 1000u * static_cast<uint32_t>(c.forged));
        session.Pump(0);
        EXPECT_LE(session.Pending(), options.pendingPerAddress) << c.what;

        // A friend joins within two seconds (each wait bounded).
        const auto start = Clock::now();
        RawGuest friendly;
        ASSERT_TRUE(friendly.Connect(session.Port(), pump)) << c.what;
        friendly.Hello({2});
        while (session.Players() == 0 && Clock::now() - start < std::chrono::seconds(5)) {
            session.Pump(2);
            friendly.Pump(2);
        }
        const auto took = Clock::now() - start;
        ASSERT_EQ(session.Players(), 1) << c.what;
        EXPECT_LT(took, std::chrono::seconds(2)) << c.what;

        // The silent ones are gone once their time to say hello ran out.
        while (session.Pending() > 0 && Clock::now() - start < std::chrono::seconds(8)) session.Pump(20);
        EXPECT_EQ(session.Pending(), 0) << c.what;
        friendly.Send(net::EncodeBye(net::ByeCode::Left, 0, ""));
        for (int i = 0; i < 20 && session.Joined() > 0; ++i) {
            session.Pump(5);
            friendly.Pump(5);
        }
        ASSERT_EQ(session.Joined(), 0) << c.what;
    }
}

// A guest whose machine vanishes (no goodbye: its connection just stops
// answering) is noticed, said, and its slot played from the host's keyboard
// within three seconds; the guests still there hear that its slot is free.
TEST(NetworkLive, AVanishedGuestIsNoticedWithinThreeSeconds) {
    net::HostOptions options;
    options.port = 0;
    options.bindAddress = "127.0.0.1";
    net::HostSession session(options);
    std::string error;
    ASSERT_TRUE(session.Open(error)) << error;
    std::vector<std::string> events;
    session.onEvent = [&events](const std::string& line) { events.push_back(line); };
    const auto pump = [&session]() { session.Pump(0); };
    RawGuest watcher;
    ASSERT_TRUE(watcher.Connect(session.Port(), pump));
    watcher.Hello({});
    auto gone = std::make_unique<RawGuest>();
    ASSERT_TRUE(gone->Connect(session.Port(), pump));
    gone->Hello({3});
    for (int i = 0; i < 400 && session.Players() == 0; ++i) {
        session.Pump(5);
        watcher.Pump(1);
        gone->Pump(1);
    }
    ASSERT_EQ(session.Players(), 1);
    gone.reset();  // the machine is gone without a word
    const auto start = Clock::now();
    net::Message m;
    uint16_t held = 0xFFFF;  // as the watcher last heard
    while (session.Players() > 0 && Clock::now() - start < std::chrono::seconds(10)) {
        session.Pump(5);
        while (watcher.Next(m, 1))
            if (m.type == net::MessageType::Status) held = m.guestSlots;
    }
    const auto took = Clock::now() - start;
    ASSERT_EQ(session.Players(), 0);
    EXPECT_LT(took, std::chrono::seconds(3));
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().find("lost the connection, slots 3 play here"), std::string::npos) << events.back();
    // The watcher's last status: nobody holds a slot any more.
    for (int i = 0; i < 60; ++i) {
        session.Pump(5);
        while (watcher.Next(m, 1))
            if (m.type == net::MessageType::Status) held = m.guestSlots;
    }
    EXPECT_EQ(held, 0);
}

#ifdef GORVANTA_RELAY
// The same game through a relay on 127.0.0.1: the host opens a room and
// prints its invite code, the guests join by that code.
namespace {

// The code a host started with --relay prints on standard output.
std::string InviteCodeOf(const Proc& host) {
    const std::string tag = "invite code: ";
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        const std::string out = ReadText(host.dir + "/out.txt");
        const size_t at = out.find(tag);
        if (at != std::string::npos && out.find('\n', at) != std::string::npos)
            return out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

size_t LinesWith(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        n += text.substr(at, end - at).find(what) != std::string::npos ? 1u : 0u;
        at = end + 1;
    }
    return n;
}

// The host's script when it plays slots 1, 3 and 4 (slot 2 is a guest's).
std::string HostWithoutSlot2() {
    return MenuSetup() +
           "key Enter\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n"  // round 1: slots 4, 3, 1; 4 ends it
           "key Up\nkey Enter\nkey Left\nkey Enter\nkey Enter\nkey Enter\n";    // round 2: slots 3, 1, 4; statistics
}

}  // namespace

TEST(NetworkRelay, AHostAndTwoGuestsJoinedByTheInviteCodeEndAsOneMachineWould) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    Proc host = Start({"--clock", kClock, "--host", "--relay", relay.Url(), "--guests", "1", "--record", "game.gvr"},
                      HostWithoutSlot2());
    const std::string code = InviteCodeOf(host);
    ASSERT_TRUE(relay::IsCode(code)) << "'" << code << "' " << host.Err();
    EXPECT_NE(host.Err().find("hosting, invite code " + code), std::string::npos) << host.Err();
    // The watcher finds its relay in the environment; the player is told.
    setenv("GORVANTA_RELAY", relay.Url().c_str(), 1);
    Proc watcher = Start({"--join", code});
    unsetenv("GORVANTA_RELAY");
    ASSERT_TRUE(WaitForText(host, "joined, watching")) << host.Err();
    Proc a = Start({"--join", code, "--relay", relay.Url(), "--slots", "2", "--record", "kept.gvr"}, kGuestA);
    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_EQ(Finish(a), 3) << a.Err();
    EXPECT_EQ(Finish(watcher), 3) << watcher.Err();
    EXPECT_NE(a.Err().find("joined game " + code + ", slots 2"), std::string::npos) << a.Err();
    EXPECT_NE(a.Err().find("the host's game ended"), std::string::npos) << a.Err();
    EXPECT_NE(watcher.Err().find("the host's game ended"), std::string::npos) << watcher.Err();

    const Proc& local = Local();
    ASSERT_EQ(local.exitCode, 3);
    ExpectSameEnd(local, host);
    ExpectSameEnd(local, a);
    ExpectSameEnd(local, watcher);
    Proc replay = Start({"--replay", host.dir + "/game.gvr"});
    EXPECT_EQ(Finish(replay), 0) << replay.Err();
    ExpectSameEnd(host, replay);
    const std::string kept = ReadText(a.dir + "/kept.gvr");
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(kept == ReadText(host.dir + "/game.gvr")) << "the guest's recording differs from the host's";
    EXPECT_EQ(relay.CountLines("room " + code + " opened"), 1u);
}

// The relay dies while the host waits for slot 2's guest: the host says so
// once and plays on from its own keyboard (its script) to the end; a guest
// says so once and ends.
TEST(NetworkRelay, TheRelayKilledMidGameIsSaidInOneLineAndTheHostPlaysOnAlone) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    Proc host =
        Start({"--clock", kClock, "--host", "--relay", relay.Url(), "--guests", "1", "--record", "game.gvr"}, kMerged);
    const std::string code = InviteCodeOf(host);
    ASSERT_TRUE(relay::IsCode(code)) << "'" << code << "' " << host.Err();
    Proc watcher = Start({"--join", code, "--relay", relay.Url()});
    ASSERT_TRUE(WaitForText(host, "joined, watching")) << host.Err();
    // Slot 2 is held by a connection of the test's own, which never answers.
    relay::Network network;
    relay::Client player(network);
    std::string error;
    ASSERT_TRUE(relay::JoinRoom(player, relay.Url(), code, error)) << error;
    player.Send(net::EncodeHello({2}, replay::kFormatVersion, replay::kLogicVersion));
    bool asked = false;
    relay::Event e;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!asked && Clock::now() < deadline && player.Wait(e, 1000)) {
        net::Message m;
        asked = e.kind == relay::Event::Message &&
                net::ParseMessage(reinterpret_cast<const uint8_t*>(e.message.data()), e.message.size(), net::From::Host,
                                  m, error) &&
                m.type == net::MessageType::Request;
        ASSERT_NE(e.kind, relay::Event::Closed) << e.reason;
    }
    ASSERT_TRUE(asked) << "no request for slot 2 came";
    relay.Kill(SIGKILL);
    relay.Wait();

    EXPECT_EQ(Finish(host), 3) << host.Err();
    EXPECT_EQ(Finish(watcher), 1) << watcher.Err();
    EXPECT_EQ(LinesWith(host.Err(), "the relay at"), 1u) << host.Err();
    EXPECT_NE(host.Err().find("lost the connection to the relay at " + relay.Url() + "; the game goes on here"),
              std::string::npos)
        << host.Err();
    EXPECT_EQ(LinesWith(watcher.Err(), "the relay at"), 1u) << watcher.Err();
    EXPECT_NE(watcher.Err().find("lost the connection to the relay at " + relay.Url()), std::string::npos)
        << watcher.Err();
    EXPECT_FALSE(watcher.Dump("end.scr").empty());
    // The host's own game: as one machine plays it, and as its recording
    // replays.
    ExpectSameEnd(Local(), host);
    Proc replay = Start({"--replay", host.dir + "/game.gvr"});
    EXPECT_EQ(Finish(replay), 0) << replay.Err();
    ExpectSameEnd(host, replay);
}

// A connection to the room that never says hello is dropped within the
// host's time for it, without a word in the host's lines; a friend then
// joins as ever.
TEST(NetworkRelay, AGuestThatNeverSaysHelloIsDroppedFromTheRoom) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    Proc host = Start({"--clock", kClock, "--host", "--relay", relay.Url(), "--guests", "1"}, kMerged);
    const std::string code = InviteCodeOf(host);
    ASSERT_TRUE(relay::IsCode(code)) << "'" << code << "' " << host.Err();
    relay::Network network;
    relay::Client silent(network);
    std::string error;
    ASSERT_TRUE(relay::JoinRoom(silent, relay.Url(), code, error)) << error;
    const auto start = Clock::now();
    relay::Event e;
    while (Clock::now() - start < std::chrono::seconds(10) &&
           !(silent.Wait(e, 500) && e.kind == relay::Event::Closed)) {
    }
    ASSERT_EQ(e.kind, relay::Event::Closed);
    EXPECT_EQ(e.status, static_cast<int>(relay::CloseStatus::DroppedByHost)) << e.reason;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    Proc a = Start({"--join", code, "--relay", relay.Url(), "--slots", "2"}, kGuestA);
    ASSERT_TRUE(WaitForText(host, "joined, slots 2")) << host.Err();
    kill(host.pid, SIGKILL);
    Finish(host);
    Finish(a);
    EXPECT_EQ(host.Err().find("went away"), std::string::npos) << host.Err();
}

// A code that names no room: the guest says so and ends with a usage error.
TEST(NetworkRelay, ACodeThatNamesNoRoomIsSaid) {
    relaytest::Relay relay;
    ASSERT_TRUE(relay.Launch());
    Proc guest = Start({"--join", "k7p-q2m", "--relay", relay.Url()});
    EXPECT_EQ(Finish(guest), 2) << guest.Err();
    EXPECT_NE(guest.Err().find("cannot join k7p-q2m: the relay at " + relay.Url() +
                               " ended the connection: no room has the code K7PQ2M"),
              std::string::npos)
        << guest.Err();
    Proc alone = Start({"--join", "K7PQ2M"});
    EXPECT_EQ(Finish(alone), 2) << alone.Err();
    EXPECT_NE(alone.Err().find("needs the relay's URL: --relay URL, or GORVANTA_RELAY=URL"), std::string::npos)
        << alone.Err();
}
#else
// A build without the relay's client refuses a relay, and says why.
TEST(NetworkRelay, ABuildWithoutTheRelayRefusesItWithAUsageError) {
    const std::vector<std::vector<std::string>> cases = {
        {"--host", "--relay", "ws://127.0.0.1:9"},
        {"--join", "K7PQ2M", "--relay", "ws://127.0.0.1:9"},
    };
    for (const auto& args : cases) {
        Proc p = Start(args);
        EXPECT_EQ(Finish(p), 2) << args[0];
        EXPECT_NE(p.Err().find("this build has no relay client"), std::string::npos) << p.Err();
        EXPECT_NE(p.Err().find("usage"), std::string::npos) << p.Err();
    }
}
#endif
