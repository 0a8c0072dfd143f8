#include "window/net_window.h"

#include <SDL.h>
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
    "usage: gorvanta [--host [PORT] [--guests N]]\n"
    "       gorvanta --join HOST[:PORT] [--slots N,M]\n";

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

int SetUpNetworkPlay(SdlHost& sdl, int argc, char** argv) {
    bool hosting = false;
    int port = net::kDefaultPort, guests = 0;
    std::string join, slotText;
    bool haveGuests = false, haveSlots = false;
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
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (!hosting && join.empty()) {
        if (haveGuests || haveSlots) return Usage("--guests goes with --host, --slots with --join");
        return -1;
    }
    if (hosting && !join.empty()) return Usage("--host and --join do not go together");
    if (hosting && haveSlots) return Usage("--slots goes with --join");
    if (!join.empty() && haveGuests) return Usage("--guests goes with --host");
    sdl.SetVideoMode(0x13);  // the window, before the game draws into it
    const auto keepAlive = [&sdl]() {
        sdl.PumpEvents();
        sdl.Present();
    };

    if (hosting) {
        net::HostOptions options;
        options.port = static_cast<uint16_t>(port);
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
        session->onPumped = []() { Wake().Pumped(); };
        Wake().Start(session->SocketFd());
        std::fprintf(stderr, "gorvanta: %s\n", where.c_str());
        if (guests > 0) Title(sdl, where + ", waiting for " + std::to_string(guests) + " guests");
        session->WaitForGuests(guests, keepAlive);
        showGuests();
        sdl.stream = session.get();
        return -1;
    }

    for (int i = 0; i < argc; ++i) g_argv.push_back(argv[i]);
    g_argv.push_back(nullptr);
    static net::GuestOptions options;
    std::string error;
    if (!net::SplitAddress(join, options.address, options.port, error)) return Usage(error);
    if (haveSlots && !net::ParseSlotList(slotText, options.slots, error)) return Usage(error);
    static net::GuestSession guest;
    Title(sdl, "joining " + join);
    if (!guest.Connect(options, error)) Disconnected(sdl, "cannot join " + join + ": " + error);
    const std::string what = "guest of " + guest.HostName() +
                             (guest.SlotMask() ? ", slots " + net::SlotList(guest.SlotMask()) : ", watching");
    Title(sdl, what);
    guest.whileWaiting = keepAlive;
    guest.onPumped = []() { Wake().Pumped(); };
    Wake().Start(guest.SocketFd());
    guest.fastCatchUp = true;
    guest.onFinish = [&sdl](const replay::Outcome& o, const std::string& why, int code) {
        if (o.ok && !o.cutShort) sdl.Exit(code);  // the host's game ended: so does this one
        Disconnected(sdl, why);
    };
    replay::Header header;
    if (!guest.WaitForHeader(header, error)) Disconnected(sdl, "the game at " + guest.HostName() + " ended: " + error);
    sdl.heapSize = header.heapSize;
    HeapReset(sdl.heapSize);
    sdl.stream = &guest;
    return -1;
}

}  // namespace host
