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

#include "host/exit_codes.h"
#include "net/enet_util.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "ui/graphics.h"

namespace host {

namespace {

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

// Kept by the host, so a window opened later shows it too.
void Title(SdlHost& sdl, const std::string& text) { sdl.SetTitle("Gorvanta - " + text); }

char** g_argv = nullptr;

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
                execv("/proc/self/exe", g_argv);
                std::fprintf(stderr, "gorvanta: cannot start again\n");
                sdl.Exit(kExitFailed);
            }
            if (k.ascii == 27) sdl.Exit(kExitFailed);
        }
    }
}

}  // namespace

void NetworkHooks(SdlHost& sdl, launch::LaunchHooks& hooks, char** argv, const launch::LaunchOptions& options) {
    g_argv = argv;
    // While the game waits for the network: the window's events, and its
    // picture at most once a retrace.
    hooks.whileWaiting = [&sdl]() {
        sdl.PumpEvents();
        if (std::chrono::steady_clock::now() - sdl.LastPresent() >= std::chrono::milliseconds(14)) sdl.Present();
    };
    static net::HostSession* hostSession = nullptr;
    static net::GuestSession* guestSession = nullptr;
    static bool started = false;
    const int guests = options.guests;
    hooks.hosting = [&sdl, guests](net::HostSession& session) {
        hostSession = &session;
        static std::string where;
        // On a port of this machine, or at a relay under an invite code.
        where = session.Port() ? "hosting on port " + std::to_string(session.Port()) : "hosting, " + session.Where();
        session.onChange = [&sdl]() {
            const std::string who = hostSession->Describe();
            Title(sdl, where + (who.empty() ? std::string(", no guests") : ": " + who));
        };
        // A guest that joins, leaves or is lost: said over the picture too.
        session.onEvent = [&sdl](const std::string& line) {
            std::fprintf(stderr, "gorvanta: %s\n", line.c_str());
            sdl.Notice(line);
        };
        session.onPumped = []() { Wake().Pumped(); };
        Wake().Start(session.SocketFd());
        static std::string addresses;
        addresses = Addresses();
        if (session.Port())
            std::fprintf(stderr, "gorvanta: %s (join at %s)\n", where.c_str(), addresses.c_str());
        else
            std::fprintf(stderr, "gorvanta: %s\n", where.c_str());
        static int awaited = 0;
        awaited = guests;
        if (guests > 0) {
            Title(sdl, where + ", waiting for " + std::to_string(guests) + " guests");
        } else {
            session.onChange();
        }
        // The network is served whatever the window does; the host's pause
        // and key help pause every machine.
        sdl.SetNetworkGame([&sdl]() {
            hostSession->Pump(0);
            if (hostSession->Players() < awaited && !sdl.stream) {
                std::vector<std::string> lines = hostSession->WaitingLines(awaited);
                lines.insert(lines.begin() + 1, hostSession->Port() ? "This machine: " + addresses + ", port " +
                                                                          std::to_string(hostSession->Port())
                                                                    : "Invite code: " + hostSession->Invite());
                sdl.SetNetworkLines(lines, "");
            } else {
                sdl.SetNetworkLines({}, hostSession->TurnLine());
            }
        });
        sdl.onHold = [](bool held) { hostSession->SetPaused(held); };
    };
    const std::string join = options.join;
    std::string slotText;
    for (uint8_t slot : options.slots) slotText += (slotText.empty() ? "" : ",") + std::to_string(slot);
    hooks.joining = [&sdl, join, slotText](net::GuestSession& guest) {
        guestSession = &guest;
        sdl.SetNetworkLines({"Joining the game", "at " + join,
                             slotText.empty() ? std::string("to watch") : "to play slots " + slotText},
                            "");
        guest.fastCatchUp = true;
        guest.onPumped = []() { Wake().Pumped(); };
        guest.onFinish = [&sdl](const replay::Outcome& o, const std::string& why, int code) {
            if (o.ok && !o.cutShort) sdl.Exit(code);  // the host's game ended: so does this one
            Disconnected(sdl, why);
        };
    };
    hooks.joined = [&sdl](net::GuestSession& guest) {
        sdl.SetNetworkLines({}, "");
        Wake().Start(guest.SocketFd());
        static uint16_t players = 0;
        // Another guest's machine went or came back: said over the picture.
        guest.onStatus = [&sdl]() {
            // (The first status names the guests already there.)
            static bool first = true;
            const uint16_t now = guestSession->GuestSlots();
            const uint16_t mine = guestSession->SlotMask();
            const uint16_t gone = static_cast<uint16_t>(players & ~now & ~mine);
            const uint16_t came = static_cast<uint16_t>(now & ~players & ~mine);
            if (!first && gone)
                sdl.Notice("Slots " + net::SlotList(gone) + ": their guest is gone; the host plays them");
            if (!first && came) sdl.Notice("Slots " + net::SlotList(came) + " are played by a guest again");
            first = false;
            players = now;
        };
        sdl.SetNetworkGame([&sdl]() {
            guestSession->Service();
            if (!started) {
                sdl.SetNetworkLines({"Joined the game at " + guestSession->HostName(),
                                     guestSession->SlotMask() ? "Your slots: " + net::SlotList(guestSession->SlotMask())
                                                              : std::string("Watching"),
                                     "The game begins when the host starts it"},
                                    "");
                return;
            }
            std::vector<std::string> centre;
            if (guestSession->HostPaused()) centre = {"Paused at the host", "The game goes on when the host resumes"};
            std::string bottom = guestSession->TurnLine();
            if (guestSession->Hurrying() || guestSession->CatchingUp()) bottom = "Catching up with the host";
            sdl.SetNetworkLines(centre, bottom);
        });
    };
    hooks.starting = [&sdl]() {
        started = true;
        if (hostSession && hostSession->onChange) hostSession->onChange();
        sdl.SetNetworkLines({}, "");
    };
    hooks.cannotJoin = [&sdl](const std::string& why) -> int { Disconnected(sdl, why); };
}

}  // namespace host
