// What the network benchmarks share: the run's folder, and the guest's game
// that times each of its keys to the moment it sees its effect.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "game/fresh_start.h"
#include "game/startup.h"
#include "headless/headless_host.h"
#include "net/guest_session.h"
#include "ui/graphics.h"

namespace bench {

// A fresh folder /tmp/<prefix>-XXXXXX, removed with everything in it when
// this process ends through exit() or main's return (a process forked from
// it leaves it alone). Empty when none could be made.
inline std::string RunFolder(const char* prefix) {
    static std::string path;
    static pid_t owner = 0;
    std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data())) return "";
    path = templ;
    owner = getpid();
    std::atexit([] {
        if (getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    });
    return path;
}

// Each key from the moment it goes to the host to the moment the game here
// reads it back from the host's stream.
class KeyLatency {
public:
    void Sent() { sent_.push_back(Clock::now()); }
    // A key the game here played: the oldest of those sent, unless none is
    // on its way (then it was another machine's).
    void Played() {
        if (sent_.empty()) return;
        ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent_.front()).count());
        sent_.pop_front();
    }

    // Prints the figures under "loopback key-to-effect latency, <setting>",
    // with `decimals` places; false (and says so, with why) when no key came
    // back.
    bool Print(const char* setting, int decimals, const std::string& why) {
        if (ms_.empty()) {
            std::printf("no key came back (%s)\n", why.c_str());
            return false;
        }
        std::sort(ms_.begin(), ms_.end());
        double sum = 0;
        for (double v : ms_) sum += v;
        std::printf("loopback key-to-effect latency, %s, %zu keys:\n", setting, ms_.size());
        std::printf("  mean %.*f ms, median %.*f ms, 99th percentile %.*f ms, max %.*f ms\n", decimals,
                    sum / static_cast<double>(ms_.size()), decimals, ms_[ms_.size() / 2], decimals,
                    ms_[ms_.size() * 99 / 100], decimals, ms_.back());
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::deque<Clock::time_point> sent_;
    std::vector<double> ms_;
};

// The guest's game on machine, as the host's stream (guest connected) plays
// it, timing the keys of the player here. At the game's end it waits for the
// host's process, prints the figures under `setting` and ends this process
// (exit code 1 when no key came back). Returns 1 (having said why) only when
// the stream never starts.
inline int PlayTimed(host::HeadlessHost& machine, net::GuestSession& guest, pid_t hostProcess, const char* setting,
                     int decimals) {
    static KeyLatency latency;
    guest.onKeySent = [](const host::BiosKey&) { latency.Sent(); };
    guest.onKeyPlayed = [](const host::BiosKey&) { latency.Played(); };
    guest.onFinish = [hostProcess, setting, decimals](const replay::Outcome&, const std::string& why, int) {
        int status = 0;
        waitpid(hostProcess, &status, 0);
        std::exit(latency.Print(setting, decimals, why) ? 0 : 1);
    };
    replay::Header header;
    std::string error;
    if (!guest.WaitForHeader(header, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    machine.heapSize = header.heapSize;
    machine.stream = &guest;
    host::Install(&machine);
    ResetWholeGame(machine.heapSize);
    GameMain();
}

}  // namespace bench
