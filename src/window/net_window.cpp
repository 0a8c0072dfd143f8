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

#include "host/exit_codes.h"
#include "net/enet_util.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "ui/graphics.h"

namespace host {

namespace {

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

void NetworkHooks(SdlHost& sdl, launch::LaunchHooks& hooks, char** argv, int guests) {
    g_argv = argv;
    hooks.hosting = [&sdl, guests](net::HostSession& session) {
        const std::string where = "hosting on port " + std::to_string(session.Port());
        const auto showGuests = [&sdl, &session, where]() {
            const std::string who = session.Describe();
            Title(sdl, where + (who.empty() ? std::string(", no guests") : ": " + who));
        };
        session.onChange = showGuests;
        session.onPumped = []() { Wake().Pumped(); };
        Wake().Start(session.SocketFd());
        std::fprintf(stderr, "gorvanta: %s\n", where.c_str());
        if (guests > 0) {
            Title(sdl, where + ", waiting for " + std::to_string(guests) + " guests");
        } else {
            showGuests();
        }
    };
    hooks.joining = [&sdl](net::GuestSession& guest) {
        guest.fastCatchUp = true;
        guest.onPumped = []() { Wake().Pumped(); };
        guest.onFinish = [&sdl](const replay::Outcome& o, const std::string& why, int code) {
            if (o.ok && !o.cutShort) sdl.Exit(code);  // the host's game ended: so does this one
            Disconnected(sdl, why);
        };
    };
    hooks.joined = [](net::GuestSession& guest) { Wake().Start(guest.SocketFd()); };
    hooks.cannotJoin = [&sdl](const std::string& why) -> int { Disconnected(sdl, why); };
}

}  // namespace host
