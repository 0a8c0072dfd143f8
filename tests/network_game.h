// A four-player network game of two rounds, as the headless runner plays it
// from scripts: slot 2 plays from guest A, slot 3 from guest B, slots 1 and
// 4 from the host; and the same game on one machine, which every network
// run of it must end exactly as. Also the runner as a child process in a
// directory of its own. GORVANTA_HEADLESS names the runner.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace netgame {

using Clock = std::chrono::steady_clock;

// Main menu: four players, two rounds, the player setup confirmed.
inline std::string MenuSetup() {
    std::string s = "key Left\n";
    for (int i = 0; i < 18; ++i) s += "key Down\n";
    return s + "key S\nkey Enter\n";
}

// The turns with --clock 10:00:00.00: round 1 plays slots 4 3 1 2, then
// slot 4 ends the round from the Specials menu; round 2 plays slots 3 1 4 2
// and slot 2 ends it. The statistics after each round belong to the host.
inline const std::string kHostTurns =
    "key Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n"  // round 1: slot 4, slot 1, slot 4 ends; statistics
    "key Left\nkey Enter\nkey Enter\nkey Enter\n";            // round 2: slot 1, slot 4; statistics
inline const std::string kGuestA = "key Enter\nkey S\nkey E\nkey Y\n";
inline const std::string kGuestB = "key Enter\nkey Up\nkey Enter\n";
// The same game on one machine.
inline const std::string kMerged =
    MenuSetup() +
    "key Enter\nkey Enter\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n"
    "key Up\nkey Enter\nkey Left\nkey Enter\nkey Enter\nkey S\nkey E\nkey Y\nkey Enter\n";
inline const char* const kClock = "10:00:00.00";

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A gorvanta-headless process in its own directory (standard output and
// error in out.txt and err.txt there, dumps in dump/).
struct Proc {
    pid_t pid = -1;
    std::shared_ptr<TempDir> home;  // goes with the last copy
    std::string dir;
    int exitCode = -1;
    std::string Err() const { return ReadText(dir + "/err.txt"); }
    std::string Out() const { return ReadText(dir + "/out.txt"); }
    std::string Dump(const std::string& name) const { return ReadText(dir + "/dump/" + name); }
};

inline Proc Start(std::vector<std::string> args, const std::string& script = "") {
    Proc p;
    p.home = std::make_shared<TempDir>("gorvanta-net");
    p.dir = p.home->path().empty() ? "/tmp" : p.home->path();
    const std::string dumpDir = p.dir + "/dump";
    mkdir(dumpDir.c_str(), 0700);
    if (!script.empty()) {
        WriteText(p.dir + "/script.txt", script);
        args.insert(args.end(), {"--script", p.dir + "/script.txt"});
    }
    args.insert(args.end(), {"--dump-dir", dumpDir});
    const std::string out = p.dir + "/out.txt", err = p.dir + "/err.txt";
    std::vector<std::string> all = {GORVANTA_HEADLESS};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    p.pid = fork();
    if (p.pid == 0) {
        if (chdir(p.dir.c_str()) != 0) _exit(126);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return p;
}

// Waits for the process to end (killing it after the limit: a hung network
// game fails the test instead of the suite).
inline int Finish(Proc& p, int limitSeconds = 120) {
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(p.pid, &status, WNOHANG);
        if (r == p.pid) break;
        if (r < 0) return p.exitCode;  // finished before: its status is kept
        if (Clock::now() > deadline) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &status, 0);
            return p.exitCode = -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return p.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool WaitForText(const Proc& p, const std::string& text, int limitSeconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    while (Clock::now() < deadline) {
        if (p.Err().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The port a host started with --host 0 listens on.
inline uint16_t PortOf(const Proc& host) {
    const std::string tag = "hosting on 127.0.0.1:";
    if (!WaitForText(host, tag)) return 0;
    const std::string err = host.Err();
    return static_cast<uint16_t>(std::atoi(err.c_str() + err.find(tag) + tag.size()));
}

inline std::string Join(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The end dump of the game played on one machine.
inline const Proc& Local() {
    static Proc local;
    if (local.pid < 0) {
        local = Start({"--clock", kClock}, kMerged);
        Finish(local);
    }
    return local;
}

inline void ExpectSameEnd(const Proc& a, const Proc& b) {
    for (const char* f : {"end.scr", "end.pal", "end.json"}) {
        const std::string x = a.Dump(f), y = b.Dump(f);
        EXPECT_FALSE(x.empty()) << a.dir << "/dump/" << f;
        EXPECT_TRUE(x == y) << f << " differs: " << a.dir << " and " << b.dir;
    }
}

}  // namespace netgame
