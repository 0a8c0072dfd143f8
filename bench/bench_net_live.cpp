// Network play on loopback as two windows play it: how long from a guest's
// key to the guest seeing its effect. Both machines are paced like a window
// (a retrace on the 70 Hz grid of real time, waits that take their time);
// the host takes input as it arrives and streams at every retrace. A child
// process hosts a two-player game (a computer player and slot 2); this
// program joins as slot 2 and in its turn presses a key every eight retraces,
// timing each from the moment it goes to the host to the moment the game
// here reads it back from the host's stream.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/fresh_start.h"
#include "game/startup.h"
#include "headless/headless_host.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "net_bench.h"
#include "ui/graphics.h"

namespace {

using Clock = std::chrono::steady_clock;

// The headless machine, paced in real time like the window.
class PacedHost : public host::HeadlessHost {
public:
    std::function<void()> onRetrace;
    std::function<bool()> inputPaused;

    void DoWaitRetrace() override {
        host::HeadlessHost::DoWaitRetrace();
        const auto period = std::chrono::nanoseconds(1000000000000ll / 70086);
        const auto since = Clock::now() - start_;
        std::this_thread::sleep_until(start_ + (since / period + 1) * period);
        if (onRetrace) onRetrace();
    }
    void DoWait(uint16_t ms) override {
        host::HeadlessHost::DoWait(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void DoIdlePoint() override {
        // The host's script waits while a guest plays its turn.
        if (inputPaused && inputPaused()) return;
        host::HeadlessHost::DoIdlePoint();
    }

private:
    Clock::time_point start_ = Clock::now();
};

// Two players, one round; Player 1 becomes a computer player.
std::string HostScript() {
    std::string s = "key Left\nkey Left\nkey Left\n";
    for (int i = 0; i < 19; ++i) s += "key Down\n";
    return s + "key S\nkey Up\nkey Enter\nkey Enter\n";  // ... and the statistics after the round
}

[[noreturn]] void Host(int portPipe, const std::string& dir) {
    static PacedHost machine;
    std::string error;
    if (!machine.LoadScript(HostScript(), error)) std::exit(2);
    machine.clockStart = 10u * 360000u;
    machine.dumpDir = dir;
    net::HostOptions options;
    options.port = 0;
    options.bindAddress = "127.0.0.1";
    static net::HostSession session(options);
    session.onEvent = [](const std::string&) {};
    if (!session.Open(error)) std::exit(2);
    const uint16_t port = session.Port();
    if (write(portPipe, &port, sizeof port) != sizeof port) std::exit(2);
    session.WaitForGuests(1);
    machine.inputPaused = []() { return session.RemoteSlot() != 0; };
    machine.stream = &session;
    host::Install(&machine);
    ResetWholeGame(machine.heapSize);
    GameMain();
}

}  // namespace

int main() {
    const std::string dir = bench::RunFolder("gorvanta-bench-net");
    if (dir.empty()) return 1;
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t host = fork();
    if (host == 0) {
        close(fds[0]);
        Host(fds[1], dir);
    }
    close(fds[1]);
    uint16_t port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port) {
        std::fprintf(stderr, "the host did not start\n");
        return 1;
    }

    static PacedHost machine;
    static net::GuestSession guest;
    machine.dumpDir = dir;
    net::GuestOptions options;
    options.port = port;
    options.slots = {2};
    std::string error;
    if (!guest.Connect(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    guest.fastCatchUp = true;
    guest.localMouse = [](host::Host&) { return host::MouseDriver{}; };
    // In its turn the player here presses Up and Down 50 times, then ends
    // the round from the Specials menu.
    static std::vector<host::BiosKey> keys;
    for (int i = 0; i < 50; ++i) {
        keys.push_back(host::BiosKey{0, 0x48, 0, 0});
        keys.push_back(host::BiosKey{0, 0x50, 0, 0});
    }
    keys.push_back(host::BiosKey{'S', 0x1F, 0, 0});
    keys.push_back(host::BiosKey{'E', 0x12, 0, 0});
    keys.push_back(host::BiosKey{'Y', 0x15, 0, 0});
    static size_t next = 0;
    static uint64_t retraces = 0;
    machine.onRetrace = []() {
        if (!guest.MyTurn() || next >= keys.size() || ++retraces % 8 != 0) return;
        machine.PushKey(keys[next++]);
    };
    return bench::PlayTimed(machine, guest, host, "window-paced host and guest", 1);
}
