// Network play on loopback: how long from a guest's key to the guest seeing
// its effect. A headless host (step by step) runs a four-player game; this
// program joins it as the guest holding slot 2, presses 100 keys in its turn
// and times each from the moment it goes to the host to the moment the game
// here reads it back from the host's stream (and draws its effect).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "headless/headless_host.h"
#include "net/guest_session.h"
#include "net_bench.h"

namespace {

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

}  // namespace

int main() {
    const std::string dir = bench::RunFolder("gorvanta-bench-net");
    if (dir.empty()) return 1;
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
    return bench::PlayTimed(headless, guest, host, "step-by-step headless host", 3);
}
