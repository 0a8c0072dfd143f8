// Figures for the SDL host: CPU while the main menu waits, the steadiness of
// the 70 Hz retrace clock, the cost of one present, and how fast the headless
// host plays a whole game. Needs a display (bench/run.sh brings Xvfb).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/sdl/sdl_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User plus system time of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        rest >> field;
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(const std::vector<std::string>& argv, const char* dir) {
    pid_t pid = fork();
    if (pid == 0) {
        if (dir && chdir(dir) != 0) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void IdleCpu() {
    char dir[] = "/tmp/gorvanta-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    pid_t pid = Spawn({GORVANTA_GAME}, dir);
    // Start-up fades the backdrop in; then the main menu waits.
    sleep(5);
    double before = CpuSeconds(pid);
    auto t0 = Clock::now();
    sleep(10);
    double after = CpuSeconds(pid);
    double wall = Ms(Clock::now() - t0) / 1000.0;
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("idle main menu: %.2f %% of one core over %.1f s\n", 100.0 * (after - before) / wall, wall);
}

void Retrace(host::SdlHost& sdl, bool drawing) {
    const int n = 2000;
    std::vector<double> gaps;
    auto last = Clock::now();
    for (int i = 0; i <= n; ++i) {
        if (drawing) {
            // A new picture every retrace, as in a fade.
            sdl.colourTable[3 * (i % 256)] = static_cast<uint8_t>(i % 64);
            sdl.vram[i % 64000] = static_cast<uint8_t>(i);
            sdl.dirty = true;
        }
        sdl.WaitRetrace();
        auto now = Clock::now();
        if (i > 0) gaps.push_back(Ms(now - last));
        last = now;
    }
    double sum = 0;
    for (double g : gaps) sum += g;
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    double ideal = 1000.0 / host::kRetraceHz;
    std::vector<double> devs;
    double devSum = 0;
    for (double g : gaps) {
        devs.push_back(std::abs(g - ideal));
        devSum += devs.back();
    }
    std::sort(devs.begin(), devs.end());
    std::printf("retrace interval %s: mean %.4f ms (ideal %.4f), p99 %.3f ms; |error| mean %.3f ms, p99 %.3f ms\n",
                drawing ? "(new picture each time)" : "(unchanged picture)", sum / static_cast<double>(gaps.size()), ideal,
                sorted[sorted.size() * 99 / 100], devSum / static_cast<double>(devs.size()), devs[devs.size() * 99 / 100]);
}

void WaitAccuracy(host::SdlHost& sdl) {
    for (uint16_t ms : {uint16_t{1}, uint16_t{5}, uint16_t{30}}) {
        std::vector<double> late;
        for (int i = 0; i < 200; ++i) {
            auto t0 = Clock::now();
            sdl.Wait(ms);
            late.push_back(Ms(Clock::now() - t0) - ms);
        }
        double sum = 0;
        for (double l : late) sum += l;
        std::sort(late.begin(), late.end());
        std::printf("Wait(%u): mean %.3f ms late, p99 %.3f ms late\n", ms, sum / static_cast<double>(late.size()),
                    late[late.size() * 99 / 100]);
    }
}

void PresentCost(host::SdlHost& sdl) {
    const int n = 300;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        sdl.vram[(i * 7919) % 64000] ^= 0x55;
        sdl.dirty = true;
        sdl.Present();
    }
    std::printf("present at 1280 x 960 (%s renderer): %.3f ms per frame\n", sdl.RendererName().c_str(),
                Ms(Clock::now() - t0) / n);
    auto t1 = Clock::now();
    for (int i = 0; i < n; ++i) {
        sdl.dirty = true;
        sdl.Present();
    }
    std::printf("unchanged picture, skipped: %.4f ms per call\n", Ms(Clock::now() - t1) / n);
}

// Seconds of game time and of wall time for the scripted game.
void HeadlessSpeed() {
    std::string script = std::string(GORVANTA_BENCH_DIR) + "/full_game.script";
    char dir[] = "/tmp/gorvanta-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    std::string log = std::string(dir) + "/run.log";
    auto t0 = Clock::now();
    std::string cmd = std::string(GORVANTA_HEADLESS) + " --dir " + dir + " --script " + script + " > " + log + " 2>&1";
    int rc = std::system(cmd.c_str());
    double wall = Ms(Clock::now() - t0) / 1000.0;
    // The run ends where the script runs out, back in the main menu, with a
    // dump of the state that holds the virtual time.
    std::ifstream f(std::string(dir) + "/end.json");
    std::string json((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = json.find("\"VirtualMs\"");
    size_t round = json.find("\"RoundIndex\"");
    if (at == std::string::npos) {
        std::printf("headless game: no end dump (exit %d); see %s\n", rc, dir);
        return;
    }
    double virtualS = std::atof(json.c_str() + json.find(':', at) + 1) / 1000.0;
    int rounds = round == std::string::npos ? -1 : std::atoi(json.c_str() + json.find(':', round) + 1);
    std::printf("headless game (RoundIndex at the end %d): %.1f s of play in %.2f s, %.0f times real time\n", rounds,
                virtualS, wall, virtualS / wall);
}

}  // namespace

int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "idle") IdleCpu();
    if (only.empty() || only == "retrace" || only == "present") {
        host::SdlHost sdl;
        host::SdlOptions o;
        o.width = 1280;
        o.height = 960;
        o.audio = false;
        if (!sdl.Open(o)) return 1;
        host::Install(&sdl);
        sdl.SetVideoMode(0x13);
        if (only != "present") {
            Retrace(sdl, false);
            Retrace(sdl, true);
            WaitAccuracy(sdl);
        }
        if (only != "retrace") PresentCost(sdl);
        host::Install(nullptr);
    }
    if (only.empty() || only == "headless") HeadlessSpeed();
    return 0;
}
