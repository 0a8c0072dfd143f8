// What the network benchmarks share: the run's folder, and the times from a
// guest's key to the guest seeing its effect.
#pragma once

#include <stdlib.h>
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

}  // namespace bench
