#include "window/net_window.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/enet_util.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "ui/graphics.h"

namespace host {

namespace {

const char* const kUsage =
    "usage: gorvanta [--host [PORT] [--guests N] [--guest-slots N,M]]\n"
    "       gorvanta --join HOST[:PORT] [--slots N,M]\n";

// The machine's own IPv4 addresses a friend could join at (loopback last).
std::string Addresses() {
    std::string out, loopback;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "127.0.0.1";
    int n = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, ip, sizeof ip);
        if (std::string(ip).rfind("127.", 0) == 0) {
            loopback = ip;
            continue;
        }
        if (n++ < 3) out += (out.empty() ? "" : " or ") + std::string(ip);
    }
    freeifaddrs(list);
    return out.empty() ? (loopback.empty() ? "127.0.0.1" : loopback) : out;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "gorvanta: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool Number(const std::string& s, int max, int& value) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::atoi(s.c_str());
    return value <= max;
}

// Kept by the host, so a window opened later shows it too.
void Title(SdlHost& sdl, const std::string& text) { sdl.SetTitle("Gorvanta - " + text); }

std::vector<char*> g_argv;

// A window that has been idle a while sleeps until an event of its own. A
// network game wakes it too: a thread that only watches the socket puts an
// event in SDL's queue when something came, and waits until the game's
// thread has looked at the network before it watches again.
class NetworkWake {
public:
    void Start(int fd) {
        if (fd >= 0) std::thread([this, fd]() { Watch(fd); }).detach();
    }
    void Pumped() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pumps_;
        pumped_.notify_one();
    }

private:
    void Watch(int fd) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, -1) <= 0) continue;
            std::unique_lock<std::mutex> lock(mutex_);
            const uint64_t seen = pumps_;
            SDL_Event e{};
            e.type = SDL_USEREVENT;
            SDL_PushEvent(&e);
            // Bounded, so that a game busy elsewhere is reminded, not flooded.
            pumped_.wait_for(lock, std::chrono::milliseconds(100), [&]() { return pumps_ != seen; });
        }
    }
    std::mutex mutex_;
    std::condition_variable pumped_;
    uint64_t pumps_ = 0;
};

// Never destroyed: its thread watches until the process ends.
NetworkWake& Wake() {
    static NetworkWake* wake = new NetworkWake;
    return *wake;
}

// The connection is gone (or never came): the picture stays, the title and
// a box over the picture say why; Enter joins again (the program starts
// over), Esc or closing the window ends it.
[[noreturn]] void Disconnected(SdlHost& sdl, const std::string& why) {
    std::fprintf(stderr, "gorvanta: %s\n", why.c_str());
    sdl.ShowEnd(why, "Enter joins again, Esc closes the window");
    for (;;) {
        sdl.DoWaitRetrace();
        while (sdl.DoKeyWaiting()) {
            const BiosKey k = sdl.DoReadKey();
            if (k.ascii == 13) {
                execv("/proc/self/exe", g_argv.data());
                std::fprintf(stderr, "gorvanta: cannot start again\n");
                sdl.Exit(1);
            }
            if (k.ascii == 27) sdl.Exit(1);
        }
    }
}

}  // namespace

bool NetworkPlayAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--host" || std::string(argv[i]) == "--join") return true;
    return false;
}

int SetUpNetworkPlay(SdlHost& sdl, int argc, char** argv, std::shared_ptr<replay::FileSink> recordFile,
                     std::shared_ptr<replay::FileSink> guestRecordFile) {
    bool hosting = false;
    int port = net::kDefaultPort, guests = 0;
    std::string join, slotText, guestSlotText;
    bool haveGuests = false, haveSlots = false, haveGuestSlots = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '-';
        if (a == "--host") {
            hosting = true;
            if (hasValue && !Number(argv[++i], 65535, port)) return Usage("--host takes a port number 0..65535");
        } else if (a == "--guests" && hasValue) {
            haveGuests = true;
            if (!Number(argv[++i], net::kMaxGuests, guests))
                return Usage("--guests takes 0.." + std::to_string(net::kMaxGuests));
        } else if (a == "--join" && hasValue) {
            join = argv[++i];
        } else if (a == "--slots" && hasValue) {
            haveSlots = true;
            slotText = argv[++i];
        } else if (a == "--guest-slots" && i + 1 < argc) {
            haveGuestSlots = true;
            guestSlotText = argv[++i];
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (!hosting && join.empty()) {
        if (haveGuests || haveSlots || haveGuestSlots)
            return Usage("--guests and --guest-slots go with --host, --slots with --join");
        return -1;
    }
    if (hosting && !join.empty()) return Usage("--host and --join do not go together");
    if (hosting && haveSlots) return Usage("--slots goes with --join");
    if (!join.empty() && (haveGuests || haveGuestSlots)) return Usage("--guests and --guest-slots go with --host");
    uint16_t guestSlots = net::kDefaultGuestSlots;
    if (haveGuestSlots) {
        std::vector<uint8_t> list;
        std::string error;
        guestSlots = 0;
        if (guestSlotText != "none") {
            if (!net::ParseSlotList(guestSlotText, list, error)) return Usage("--guest-slots: " + error);
            for (uint8_t s : list) guestSlots = static_cast<uint16_t>(guestSlots | 1u << s);
        }
    }
    sdl.SetVideoMode(0x13);  // the window, before the game draws into it
    // While the game waits for the network: the window's events, and its
    // picture at most once a retrace.
    const auto keepAlive = [&sdl]() {
        sdl.PumpEvents();
        if (std::chrono::steady_clock::now() - sdl.LastPresent() >= std::chrono::milliseconds(14)) sdl.Present();
    };

    if (hosting) {
        net::HostOptions options;
        options.port = static_cast<uint16_t>(port);
        options.recordFile = recordFile;
        options.guestSlots = guestSlots;
        static std::unique_ptr<net::HostSession> session;
        session = std::make_unique<net::HostSession>(options);
        std::string error;
        if (!session->Open(error)) {
            std::fprintf(stderr, "gorvanta: %s\n", error.c_str());
            return 1;
        }
        const std::string where = "hosting on port " + std::to_string(session->Port());
        const auto showGuests = [&sdl, where]() {
            const std::string who = session->Describe();
            Title(sdl, where + (who.empty() ? std::string(", no guests") : ": " + who));
        };
        session->onChange = showGuests;
        // A guest that joins, leaves or is lost: said over the picture too.
        session->onEvent = [&sdl](const std::string& line) {
            std::fprintf(stderr, "gorvanta: %s\n", line.c_str());
            sdl.Notice(line);
        };
        session->onPumped = []() { Wake().Pumped(); };
        Wake().Start(session->SocketFd());
        std::fprintf(stderr, "gorvanta: %s (join at %s)\n", where.c_str(), Addresses().c_str());
        static int awaited = 0;
        awaited = guests;
        static std::string addresses;
        addresses = Addresses();
        if (guests > 0) Title(sdl, where + ", waiting for " + std::to_string(guests) + " guests");
        // The network is served whatever the window does; the host's pause
        // and key help pause every machine.
        sdl.SetNetworkGame([&sdl]() {
            session->Pump(0);
            if (session->Players() < awaited && !sdl.stream) {
                std::vector<std::string> lines = session->WaitingLines(awaited);
                lines.insert(lines.begin() + 1,
                             "This machine: " + addresses + ", port " + std::to_string(session->Port()));
                sdl.SetNetworkLines(lines, "");
            } else {
                sdl.SetNetworkLines({}, session->TurnLine());
            }
        });
        sdl.onHold = [](bool held) { session->SetPaused(held); };
        session->WaitForGuests(guests, keepAlive);
        showGuests();
        sdl.stream = session.get();
        sdl.SetNetworkLines({}, "");
        return -1;
    }

    for (int i = 0; i < argc; ++i) g_argv.push_back(argv[i]);
    g_argv.push_back(nullptr);
    static net::GuestOptions options;
    std::string error;
    if (!net::SplitAddress(join, options.address, options.port, error)) return Usage(error);
    if (haveSlots && !net::ParseSlotList(slotText, options.slots, error)) return Usage(error);
    options.recordFile = guestRecordFile;
    static net::GuestSession guest;
    Title(sdl, "joining " + join);
    sdl.SetNetworkLines(
        {"Joining the game", "at " + join, haveSlots ? "to play slots " + slotText : std::string("to watch")}, "");
    guest.whileWaiting = keepAlive;
    if (!guest.Connect(options, error)) Disconnected(sdl, "cannot join " + join + ": " + error);
    sdl.SetNetworkLines({}, "");
    const std::string what = "guest of " + guest.HostName() +
                             (guest.SlotMask() ? ", slots " + net::SlotList(guest.SlotMask()) : ", watching");
    Title(sdl, what);
    guest.onPumped = []() { Wake().Pumped(); };
    Wake().Start(guest.SocketFd());
    guest.fastCatchUp = true;
    static bool started = false;
    static uint16_t players = 0;
    // Another guest's machine went or came back: said over the picture.
    guest.onStatus = [&sdl]() {
        // (The first status names the guests already there.)
        static bool first = true;
        const uint16_t now = guest.GuestSlots();
        const uint16_t gone = static_cast<uint16_t>(players & ~now & ~guest.SlotMask());
        const uint16_t came = static_cast<uint16_t>(now & ~players & ~guest.SlotMask());
        if (!first && gone) sdl.Notice("Slots " + net::SlotList(gone) + ": their guest is gone; the host plays them");
        if (!first && came) sdl.Notice("Slots " + net::SlotList(came) + " are played by a guest again");
        first = false;
        players = now;
    };
    sdl.SetNetworkGame([&sdl, what]() {
        guest.Service();
        if (!started) {
            sdl.SetNetworkLines(
                {"Joined the game at " + guest.HostName(),
                 guest.SlotMask() ? "Your slots: " + net::SlotList(guest.SlotMask()) : std::string("Watching"),
                 "The game begins when the host starts it"},
                "");
            return;
        }
        std::vector<std::string> centre;
        if (guest.HostPaused()) centre = {"Paused at the host", "The game goes on when the host resumes"};
        std::string bottom = guest.TurnLine();
        if (guest.Hurrying() || guest.CatchingUp()) bottom = "Catching up with the host";
        sdl.SetNetworkLines(centre, bottom);
    });
    guest.onFinish = [&sdl](const replay::Outcome& o, const std::string& why, int code) {
        if (o.ok && !o.cutShort) sdl.Exit(code);  // the host's game ended: so does this one
        Disconnected(sdl, why);
    };
    replay::Header header;
    if (!guest.WaitForHeader(header, error)) Disconnected(sdl, "the game at " + guest.HostName() + " ended: " + error);
    started = true;
    sdl.SetNetworkLines({}, "");
    sdl.heapSize = header.heapSize;
    HeapReset(sdl.heapSize);
    sdl.stream = &guest;
    return -1;
}

}  // namespace host
