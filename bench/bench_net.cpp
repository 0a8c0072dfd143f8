// Network play on loopback: how long from a guest's key to the guest seeing
// its effect. A headless host (step by step) runs a four-player game; this
// program joins it as the guest holding slot 2, presses 100 keys in its turn
// and times each from the moment it goes to the host to the moment the game
// here reads it back from the host's stream (and draws its effect).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "game/startup.h"
#include "headless/headless_host.h"
#include "net/guest_session.h"
#include "ui/graphics.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string HostScript() {
    std::string s = "key Left\n";
    for (int i = 0; i < 18; ++i) s += "key Down\n";
    // Slots 4, 3, 1 in round 1, slot 4 ends it; round 2: slots 3, 1, 4.
    return s +
           "key S\nkey Enter\nkey Enter\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n"
           "key Up\nkey Enter\nkey Left\nkey Enter\nkey Enter\nkey Enter\n";
}

std::string GuestScript() {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "key Up\nkey Down\n";  // power up and back
    return s + "key Enter\nkey S\nkey E\nkey Y\n";
}

std::deque<Clock::time_point> g_sent;
std::vector<double> g_ms;

}  // namespace

int main() {
    char dirTemplate[] = "/tmp/gorvanta-bench-net-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    { std::ofstream(dir + "/host.script") << HostScript(); }
    const std::string err = dir + "/host.err";
    const pid_t host = fork();
    if (host == 0) {
        if (!std::freopen(err.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(126);
        execl(GORVANTA_HEADLESS, GORVANTA_HEADLESS, "--clock", "10:00:00.00", "--host", "0", "--guests", "1", "--dir",
              dir.c_str(), "--dump-dir", dir.c_str(), "--script", (dir + "/host.script").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    uint16_t port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        std::ifstream in(err);
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("127.0.0.1:");
            if (at != std::string::npos) port = static_cast<uint16_t>(std::atoi(line.c_str() + at + 10));
        }
        if (port == 0) usleep(20000);
    }
    if (port == 0) {
        std::fprintf(stderr, "the host did not start\n");
        return 1;
    }

    static host::HeadlessHost headless;
    static net::GuestSession guest;
    static host::MouseDriver ownMouse;
    net::GuestOptions options;
    options.port = port;
    options.slots = {2};
    std::string error;
    if (!guest.Connect(options, error) || !headless.LoadScript(GuestScript(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    headless.scriptMouse = &ownMouse;
    headless.dumpDir = dir;
    guest.localMouse = [](host::Host&) { return ownMouse; };
    guest.onKeySent = [](const host::BiosKey&) { g_sent.push_back(Clock::now()); };
    guest.onKeyPlayed = [](const host::BiosKey&) {
        if (g_sent.empty()) return;  // a key of another machine
        g_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - g_sent.front()).count());
        g_sent.pop_front();
    };
    guest.onFinish = [host](const replay::Outcome&, const std::string& why, int) {
        int status = 0;
        waitpid(host, &status, 0);
        std::sort(g_ms.begin(), g_ms.end());
        double sum = 0;
        for (double v : g_ms) sum += v;
        if (g_ms.empty()) {
            std::printf("no key came back (%s)\n", why.c_str());
            std::exit(1);
        }
        std::printf("loopback key-to-effect latency, step-by-step headless host, %zu keys:\n", g_ms.size());
        std::printf("  mean %.3f ms, median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
                    sum / static_cast<double>(g_ms.size()), g_ms[g_ms.size() / 2], g_ms[g_ms.size() * 99 / 100],
                    g_ms.back());
        std::exit(0);
    };
    replay::Header header;
    if (!guest.WaitForHeader(header, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    headless.heapSize = header.heapSize;
    headless.stream = &guest;
    host::Install(&headless);
    HeapReset(headless.heapSize);
    GameMain();
}
