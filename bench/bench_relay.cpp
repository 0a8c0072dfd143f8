// Figures for the relay, not a test: one gorvanta-relay process on
// 127.0.0.1 carrying many rooms of a host and three guests, each room
// sending a recorded game's stream (tests/replays) over and over at full
// speed; the relay's messages a second, CPU and memory per room; and the
// round trip of a request and its report through the relay against direct
// ENet, idle and under that load.
//
//   gorvanta-bench-relay [ROOMS [SECONDS]]     (default 1000 rooms, 10 seconds)
#include <enet/enet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/enet_util.h"
#include "net/protocol.h"
#include "relay/client.h"
#include "replay/codec.h"

// Declared so posix_spawn can hand this process's environment on to the relay.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Owns one relay child: Start launches it and learns its port, Cpu and Rss read its figures from
// /proc while it runs, and the destructor stops and reaps it.
struct RelayProcess {
    pid_t pid = -1;
    int port = 0;
    bool Start(const std::vector<std::string>& extra) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> argv = {GORVANTA_RELAY, "--port", "0", "--bind", "127.0.0.1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The relay's stderr becomes the pipe's write end, and the child closes its copy of the
        // read end.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its copy of the write end so reads see end of file once the relay's
        // stderr closes.
        close(fds[1]);
        if (r != 0) return false;
        // Its first line says where it listens; the rest (a line per room)
        // is read and dropped by a thread of its own.
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        const size_t colon = line.rfind(':');
        port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        // Without a reader, the relay's per-room lines would fill the pipe and block its writes.
        // This detached thread drains them until end of file.
        std::thread([fd = fds[0]] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
            close(fd);
        }).detach();
        return port > 0;
    }
    // Sends SIGTERM and waits for the exit so no relay outlives the benchmark; it does nothing
    // while pid is still -1.
    ~RelayProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int st;
            waitpid(pid, &st, 0);
        }
    }
    // CPU seconds used so far.
    double Cpu() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name in parentheses may contain spaces, so fields are split after the last
        // ')'. The next field is the third one, the state, which is why i starts at 3.
        const size_t close = s.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(s.substr(close + 2));
        std::string f;
        double ticks = 0;
        // Fields 14 and 15 are user and system time in clock ticks. For example, 250 and 50 ticks
        // at 100 ticks a second give 3.0 s.
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i == 14 || i == 15) ticks += std::atof(f.c_str());
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // Resident memory in kB.
    long Rss() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
};

// The recorded game as a host streams it: its header, then one message per chunk.
std::vector<std::string> StreamMessages() {
    // Each message wraps raw file bytes: first the header, then every chunk as it lies in the
    // file, not its parsed body.
    std::ifstream in(std::string(GORVANTA_REPLAYS) + "/full_game.gvr", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    replay::Header header;
    std::string error;
    const long h = replay::ParseHeader(bytes, header, error);
    // An unparsable header gives an empty list, which main reports as an unreadable recording.
    if (h <= 0) return out;
    out.push_back(net::EncodeStream(bytes.substr(0, static_cast<size_t>(h))));
    size_t at = static_cast<size_t>(h);
    for (;;) {
        std::string body;
        const long n = replay::ParseChunk(bytes, at, body, error);
        // ParseChunk returns each chunk's length from at. A result of 0 or less ends the list,
        // whether at the end of the file or on an error.
        if (n <= 0) break;
        out.push_back(net::EncodeStream(bytes.substr(at, static_cast<size_t>(n))));
        at += static_cast<size_t>(n);
    }
    return out;
}

constexpr int kLoadThreads = 3;

struct Percentiles {
    double median = 0, p99 = 0;
    size_t n = 0;
};

// Sorts a copy; the median is the upper middle for an even count, and 1000 samples put p99 at
// index 990. No samples give zeros with n of 0.
Percentiles Summarize(std::vector<double> v) {
    Percentiles p;
    p.n = v.size();
    if (v.empty()) return p;
    std::sort(v.begin(), v.end());
    p.median = v[v.size() / 2];
    p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    return p;
}

// Round trips are paced: a guest may send 300 messages a second.
constexpr auto kPace = std::chrono::milliseconds(5);
// Built once and reused: the host sends kRequest, and the guest answers any message with kReport,
// so one round trip is one of each.
const std::string kRequest = net::EncodeRequest(1, 0, false);
const std::string kReport = net::EncodeReport(1, 2, {});

// Round trips of a request and its report through the relay: the host in
// this thread, the guest in another, each with its own socket loop. Runs
// until `samples` are taken or *stop is set.
std::vector<double> RelayRoundTrips(const std::string& url, size_t samples, const std::atomic<bool>* stop) {
    std::vector<double> ms;
    relay::Network hostNet;
    relay::Client host(hostNet);
    std::string code, error;
    if (!relay::OpenRoom(host, url, code, error)) {
        std::fprintf(stderr, "latency room: %s\n", error.c_str());
        return ms;
    }
    std::atomic<bool> done{false};
    // The guest joins with the room's code on its own Network. It stops when the room closes, or
    // within about 100 ms of done being set.
    std::thread guestThread([&] {
        relay::Network guestNet;
        relay::Client guest(guestNet);
        std::string e2;
        if (!relay::JoinRoom(guest, url, code, e2)) return;
        relay::Event e;
        while (!done) {
            if (!guest.Wait(e, 100)) continue;
            if (e.kind == relay::Event::Message) guest.Send(kReport);
            if (e.kind == relay::Event::Closed) return;
        }
    });
    relay::Event e;
    uint32_t id = 0;
    // If no Joined event comes before a wait fails, id stays 0 and no round trip is attempted.
    while (id == 0 && host.Wait(e, 5000))
        if (e.kind == relay::Event::Joined) id = e.guest;
    while (id != 0 && ms.size() < samples && !(stop && *stop)) {
        const auto t0 = Clock::now();
        host.SendTo(id, kRequest);
        // Events other than a message are skipped. A failed wait ends the measurement, and the
        // round trip in flight is not counted.
        bool back = false;
        while (!back && host.Wait(e, 5000)) back = e.kind == relay::Event::Message;
        if (!back) break;
        ms.push_back(Seconds(Clock::now() - t0) * 1000);
        // Within a guest's message rate at the relay (and the host's).
        std::this_thread::sleep_for(kPace);
    }
    // done is set before Close so the guest thread leaves its loop whichever way it wakes, and
    // join can return.
    done = true;
    host.Close();
    guestThread.join();
    return ms;
}

// The same over direct ENet on loopback.
std::vector<double> EnetRoundTrips(size_t samples, const std::atomic<bool>* stop) {
    std::vector<double> ms;
    std::string error;
    if (!net::StartEnet(error)) return ms;
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    // Port 0 lets the system choose; the host allows one peer and one channel, with no bandwidth
    // limits.
    ENetHost* host = enet_host_create(&address, 1, 1, 0, 0);
    if (!host) return ms;
    ENetAddress bound;
    enet_socket_get_address(host->socket, &bound);
    std::atomic<bool> done{false};
    std::thread guestThread([&] {
        ENetHost* guest = enet_host_create(nullptr, 1, 1, 0, 0);
        ENetAddress to;
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = bound.port;
        ENetPeer* peer = enet_host_connect(guest, &to, 1, 0);
        ENetEvent ev;
        while (!done) {
            if (enet_host_service(guest, &ev, 100) <= 0) continue;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(ev.packet);
                net::Send(peer, kReport);
                enet_host_flush(guest);
            }
        }
        enet_peer_disconnect_now(peer, 0);
        enet_host_destroy(guest);
    });
    ENetEvent ev;
    ENetPeer* peer = nullptr;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Waits up to 5 s for the guest's connection. Without it, peer stays null and the list comes
    // back empty.
    while (!peer && Clock::now() < deadline)
        if (enet_host_service(host, &ev, 100) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) peer = ev.peer;
    while (peer && ms.size() < samples && !(stop && *stop)) {
        const auto t0 = Clock::now();
        net::Send(peer, kRequest);
        enet_host_flush(host);
        bool back = false;
        while (!back && Clock::now() - t0 < std::chrono::seconds(5)) {
            if (enet_host_service(host, &ev, 100) <= 0) continue;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(ev.packet);
                back = true;
            }
        }
        if (!back) break;
        ms.push_back(Seconds(Clock::now() - t0) * 1000);
        // Uses the same 5 ms pause as the relay loop, so either path runs at most 200 round trips
        // a second, under the 300 a guest may send.
        std::this_thread::sleep_for(kPace);
    }
    done = true;
    guestThread.join();
    enet_host_destroy(host);
    return ms;
}

// One room's clients and progress: ids holds guests in the order the host heard them join,
// received counts each guest's stream messages this round, and acks counts inputs the host got
// this round.
struct BenchRoom {
    std::unique_ptr<relay::Client> host;
    std::unique_ptr<relay::Client> guests[3];
    uint32_t ids[3] = {0, 0, 0};
    int joined = 0;
    size_t received[3] = {0, 0, 0};  // stream messages of this round
    int acks = 0;
    bool open = false;
};

// Rooms of a host and three guests on one socket loop, in one thread.
// Each host streams the recording to its guests; a guest that has it all
// sends an input back; three inputs start the room's next round.
struct Load {
    Load(const std::string& u, const std::vector<std::string>& s, int n)
        : url(u), stream(s), rooms(static_cast<size_t>(n)) {}
    std::string url;
    // A reference, so the caller's vector must outlive the Load; main's vector does.
    const std::vector<std::string>& stream;
    // Shared by every client of this Load and serviced only from the thread running Setup and then
    // Run.
    relay::Network net;
    std::vector<BenchRoom> rooms;
    // messages counts what the clients receive, guests' stream messages and hosts' inputs alike;
    // rounds counts finished rounds across all rooms.
    uint64_t messages = 0, rounds = 0;
    bool ok = false;

    bool Setup() {
        const size_t batch = 100;
        // Rooms open a hundred at a time: a batch's hosts and guests start, then the network is
        // serviced until every host in the batch has heard three joins, within 30 s per batch. For
        // example, 334 rooms make batches 0–99, 100–199, 200–299 and 300–333.
        for (size_t first = 0; first < rooms.size(); first += batch) {
            const size_t last = std::min(rooms.size(), first + batch);
            for (size_t i = first; i < last; ++i) {
                rooms[i].host = std::make_unique<relay::Client>(net);
                std::string code, error;
                if (!relay::OpenRoom(*rooms[i].host, url, code, error)) {
                    std::fprintf(stderr, "room %zu: %s\n", i, error.c_str());
                    return false;
                }
                for (auto& g : rooms[i].guests) {
                    g = std::make_unique<relay::Client>(net);
                    relay::ClientOptions o;
                    o.url = url;
                    o.code = code;
                    if (!g->Start(o, error)) return false;
                }
            }
            // Every guest of the batch joined, as its host hears.
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            bool joined = false;
            while (!joined && Clock::now() < deadline) {
                net.Service(50);
                joined = true;
                for (size_t i = first; i < last; ++i) {
                    BenchRoom& r = rooms[i];
                    relay::Event e;
                    while (r.host->Next(e))
                        if (e.kind == relay::Event::Joined && r.joined < 3) r.ids[r.joined++] = e.guest;
                    for (auto& g : r.guests)
                        while (g->Next(e)) {
                        }
                    joined = joined && r.joined == 3;
                }
            }
            if (!joined) {
                std::fprintf(stderr, "guests did not join in time\n");
                return false;
            }
        }
        return true;
    }

    // Queues the whole recording to each of the three guests, so a recording of N messages costs
    // 3N sends per room per round. The counts restart for the new round.
    void StartRound(BenchRoom& r) {
        for (int g = 0; g < 3; ++g) {
            r.received[g] = 0;
            for (const std::string& m : stream) r.host->SendTo(r.ids[g], m);
        }
        r.acks = 0;
    }

    bool Run(double seconds) {
        net::InputEvent key;
        key.key.ascii = 'x';
        const std::string input = net::EncodeInput(2, 1, {key});
        const auto start = Clock::now();
        for (BenchRoom& r : rooms) StartRound(r);
        while (Seconds(Clock::now() - start) < seconds) {
            // Waits up to 20 ms per pass, and the time is checked only between passes, so a run
            // can overshoot seconds by one pass.
            net.Service(20);
            for (BenchRoom& r : rooms) {
                relay::Event e;
                for (int g = 0; g < 3; ++g) {
                    while (r.guests[g]->Next(e)) {
                        if (e.kind == relay::Event::Closed) {
                            std::fprintf(stderr, "a guest's connection ended: %s\n", e.reason.c_str());
                            return false;
                        }
                        if (e.kind != relay::Event::Message) continue;
                        ++messages;
                        // received is reset only by StartRound, so each guest sends its input
                        // exactly once per round, on its last stream message.
                        if (++r.received[g] == stream.size()) r.guests[g]->Send(input);
                    }
                }
                while (r.host->Next(e)) {
                    if (e.kind == relay::Event::Closed) {
                        std::fprintf(stderr, "a host's connection ended: %s\n", e.reason.c_str());
                        return false;
                    }
                    if (e.kind != relay::Event::Message) continue;
                    ++messages;
                    // The third input means every guest has the whole recording, so the round is
                    // counted and the room starts streaming again at once.
                    if (++r.acks == 3) {
                        ++rounds;
                        StartRound(r);
                    }
                }
            }
        }
        return true;
    }
};

// "Added" is the difference between the two medians and between the two p99s, not a per-sample
// difference.
void PrintLatency(const char* what, const Percentiles& relayRtt, const Percentiles& enetRtt) {
    std::printf(
        "%-34s relay median %.3f ms, p99 %.3f ms; direct ENet median %.3f ms, p99 %.3f ms; "
        "added median %.3f ms, p99 %.3f ms (%zu and %zu round trips)\n",
        what, relayRtt.median, relayRtt.p99, enetRtt.median, enetRtt.p99, relayRtt.median - enetRtt.median,
        relayRtt.p99 - enetRtt.p99, relayRtt.n, enetRtt.n);
}

}  // namespace

int main(int argc, char** argv) {
    const int rooms = argc > 1 ? std::atoi(argv[1]) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (rooms < 1 || seconds <= 0) {
        std::fprintf(stderr, "usage: gorvanta-bench-relay [ROOMS [SECONDS]]\n");
        return 2;
    }
    // Writes to a closed socket then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Four connections a room, and the relay's side of them in its own process.
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // For example, 1000 rooms need 4256 descriptors.
    const rlim_t want = static_cast<rlim_t>(rooms) * 4 + 256;
    if (limit.rlim_cur < want) {
        limit.rlim_cur = std::min(want, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < want) {
        std::fprintf(stderr, "needs %lu open files, the limit is %lu\n", static_cast<unsigned long>(want),
                     static_cast<unsigned long>(limit.rlim_cur));
        return 1;
    }
    const std::vector<std::string> stream = StreamMessages();
    if (stream.empty()) {
        std::fprintf(stderr, "cannot read the recording\n");
        return 1;
    }
    RelayProcess relayProcess;
    // One room more than the load, for the room RelayRoundTrips opens while the load runs.
    if (!relayProcess.Start(
            {"--max-rooms", std::to_string(rooms + 1), "--connects-per-minute", "0", "--misses-per-minute", "0"})) {
        std::fprintf(stderr, "cannot start %s\n", GORVANTA_RELAY);
        return 1;
    }
    const std::string url = "ws://127.0.0.1:" + std::to_string(relayProcess.port);
    std::printf(
        "relay benchmark: %d rooms of a host and 3 guests on 127.0.0.1, %zu stream messages a round "
        "(tests/replays/full_game.gvr), %.0f s\n",
        rooms, stream.size(), seconds);

    // Round trips with nothing else going on.
    const Percentiles idleEnet = Summarize(EnetRoundTrips(1000, nullptr));
    // These run one after the other before any load room exists; rssIdle is read after the idle
    // latency room has been used.
    const Percentiles idleRelay = Summarize(RelayRoundTrips(url, 1000, nullptr));
    const long rssIdle = relayProcess.Rss();

    // The rooms, shared among a few client threads (one thread alone could
    // not keep the relay busy): hosts first, then their guests.
    const int threads = std::min(kLoadThreads, rooms);
    std::vector<std::unique_ptr<Load>> loads;
    // Rooms are split evenly, and the first rooms % threads threads take one more: 1000 rooms over
    // 3 threads give 334, 333 and 333.
    for (int t = 0; t < threads; ++t)
        loads.push_back(std::make_unique<Load>(url, stream, rooms / threads + (t < rooms % threads ? 1 : 0)));
    const auto setupStart = Clock::now();
    {
        std::vector<std::thread> setups;
        // Each Load sets up in its own thread on its own Network, and ok records the result for
        // the check below.
        for (auto& l : loads) setups.emplace_back([&l] { l->ok = l->Setup(); });
        for (std::thread& t : setups) t.join();
    }
    for (auto& l : loads)
        if (!l->ok) return 1;
    const double setup = Seconds(Clock::now() - setupStart);
    // Read once every room has joined; the per-room memory below is (rssRooms − rssIdle) / rooms.
    const long rssRooms = relayProcess.Rss();

    std::atomic<bool> stopLatency{false};
    std::vector<double> loadedRelayRtt, loadedEnetRtt;
    // At 5 ms pacing a million samples would take over 5000 s, so stopLatency is what ends these
    // loops.
    std::thread latency([&] { loadedRelayRtt = RelayRoundTrips(url, 1000000, &stopLatency); });
    std::thread enetLatency([&] { loadedEnetRtt = EnetRoundTrips(1000000, &stopLatency); });
    const double cpu0 = relayProcess.Cpu();
    const auto start = Clock::now();
    {
        std::vector<std::thread> runs;
        for (auto& l : loads) runs.emplace_back([&l, seconds] { l->ok = l->Run(seconds); });
        for (std::thread& t : runs) t.join();
    }
    uint64_t messages = 0, rounds = 0;
    for (auto& l : loads) {
        if (!l->ok) return 1;
        messages += l->messages;
        rounds += l->rounds;
    }
    const double elapsed = Seconds(Clock::now() - start);
    const double cpu = relayProcess.Cpu() - cpu0;
    // Set only after the load threads finish, so the loaded samples span the whole run; each
    // thread ends after its current round trip.
    stopLatency = true;
    latency.join();
    enetLatency.join();
    const Percentiles loadedEnet = Summarize(loadedEnetRtt);
    const Percentiles loadedRelay = Summarize(loadedRelayRtt);

    std::printf("setup: %d rooms (%d connections) open in %.2f s\n", rooms, rooms * 4, setup);
    std::printf(
        "throughput: %.0f messages a second through the relay (%llu messages, %llu whole recordings "
        "in %.1f s)\n",
        static_cast<double>(messages) / elapsed, static_cast<unsigned long long>(messages),
        static_cast<unsigned long long>(rounds), elapsed);
    // For example, 8 s of relay CPU in a 10 s run is 80% of one core, or 0.08% per room with 1000
    // rooms.
    std::printf("relay CPU: %.1f%% of one core in all, %.4f%% per room, %.2f us per message\n", 100.0 * cpu / elapsed,
                100.0 * cpu / elapsed / rooms, messages ? 1e6 * cpu / static_cast<double>(messages) : 0.0);
    std::printf("relay memory: %ld kB idle, %ld kB with the rooms open: %.1f kB per room\n", rssIdle, rssRooms,
                static_cast<double>(rssRooms - rssIdle) / rooms);
    PrintLatency("round trip, idle:", idleRelay, idleEnet);
    PrintLatency("round trip, under the rooms' load:", loadedRelay, loadedEnet);
    return 0;
}
