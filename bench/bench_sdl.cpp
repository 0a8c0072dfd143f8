// Figures for the SDL host: CPU while the main menu waits (and for a bare
// 70 Hz loop beside it), key-to-present latency, the steadiness of the 70 Hz
// retrace clock and the ticks it skips with and without a CPU hog, the cost of
// presenting, start-up to the first frame, and how fast the headless host
// plays a whole game. Needs a display (bench/run.sh brings Xvfb).
#include <SDL.h>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "window/sdl_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU time of a process (all its threads), in seconds, to the nanosecond:
// the scheduler's own account in /proc/PID/task/*/schedstat.
double CpuSeconds(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(base.c_str());
    if (!dir) return -1;
    unsigned long long ns = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(base + "/" + e->d_name + "/schedstat");
        unsigned long long onCpu = 0;
        if (f >> onCpu) ns += onCpu;
    }
    closedir(dir);
    return static_cast<double>(ns) / 1e9;
}

pid_t Spawn(const std::vector<std::string>& argv, const char* dir, const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        if (dir && chdir(dir) != 0) _exit(127);
        // The window's recording and settings stay in the run's directory,
        // out of the home.
        if (dir) {
            setenv("XDG_DATA_HOME", dir, 1);
            setenv("XDG_CONFIG_HOME", dir, 1);
        }
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// An empty program that wakes 70 times a second and does nothing else: what
// a waiting game costs at the least if it wakes for every retrace.
[[noreturn]] void BareLoop() {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long step = 1000000000L * 1000 / 70086;
    for (;;) {
        next.tv_nsec += step;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

void IdleCpu() {
    char dir[] = "/tmp/gorvanta-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    // Side by side: the game with SDL's dummy audio, the game with whatever
    // device SDL finds, and the bare loop.
    // What SDL finds on its own here.
    std::string driver = "none";
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        if (const char* name = SDL_GetCurrentAudioDriver()) driver = name;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    pid_t dummy = Spawn({GORVANTA_GAME}, dir, {"SDL_AUDIODRIVER=dummy"});
    pid_t device = Spawn({GORVANTA_GAME}, dir);
    pid_t bare = fork();
    if (bare == 0) BareLoop();
    // Another build of the game beside it, to compare (GORVANTA_BENCH_COMPARE).
    const char* other = std::getenv("GORVANTA_BENCH_COMPARE");
    pid_t compare = other ? Spawn({other}, dir, {"SDL_AUDIODRIVER=dummy"}) : -1;
    // Start-up fades the backdrop in; then the main menu waits.
    sleep(5);
    double before[4] = {CpuSeconds(dummy), CpuSeconds(device), CpuSeconds(bare), other ? CpuSeconds(compare) : 0};
    auto t0 = Clock::now();
    sleep(10);
    double after[4] = {CpuSeconds(dummy), CpuSeconds(device), CpuSeconds(bare), other ? CpuSeconds(compare) : 0};
    double wall = Ms(Clock::now() - t0) / 1000.0;
    for (pid_t p : {dummy, device}) kill(p, SIGINT);
    if (other) kill(compare, SIGINT);
    kill(bare, SIGKILL);
    for (pid_t p : {dummy, device, bare}) waitpid(p, nullptr, 0);
    if (other) waitpid(compare, nullptr, 0);
    std::system(("rm -rf " + std::string(dir)).c_str());
    std::printf("idle main menu, dummy audio: %.2f %% of one core over %.1f s\n", 100.0 * (after[0] - before[0]) / wall,
                wall);
    std::printf("idle main menu, the audio driver SDL finds (%s): %.2f %% of one core\n", driver.c_str(),
                100.0 * (after[1] - before[1]) / wall);
    if (other)
        std::printf("idle main menu, %s beside it: %.2f %% of one core\n", other,
                    100.0 * (after[3] - before[3]) / wall);
    std::printf("bare 70 Hz loop beside it: %.2f %% of one core\n", 100.0 * (after[2] - before[2]) / wall);
    std::fflush(stdout);
}

host::SdlHost* OpenHost(host::SdlHost& sdl, int w, int h) {
    host::SdlOptions o;
    o.width = w;
    o.height = h;
    o.audio = false;
    o.catchSigint = false;
    if (!sdl.Open(o)) return nullptr;
    host::Install(&sdl);
    sdl.SetVideoMode(0x13);
    return &sdl;
}

// A dialog's loop: a retrace wait and an idle point per pass, a key read when one waits, and
// the key's effect drawn. Another thread sends keys through SDL's queue; the
// latency is from sending to the present that shows the effect.
void KeyLatency(host::SdlHost& sdl, int keys, int gapMs, const char* what) {
    std::atomic<int64_t> sentAt{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        for (int i = 0; i < keys && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs + (i * 37) % 50));
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.windowID = SDL_GetWindowID(sdl.Window());
            e.key.state = SDL_PRESSED;
            e.key.keysym.sym = SDLK_UP;
            e.key.keysym.scancode = SDL_SCANCODE_UP;
            sentAt = Clock::now().time_since_epoch().count();
            SDL_PushEvent(&e);
        }
    });
    std::vector<double> lat;
    uint64_t waitsBefore = sdl.IdleWaits();
    int64_t pending = 0;
    uint64_t presentsAtKey = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds((gapMs + 50) * (keys + 2));
    while (static_cast<int>(lat.size()) < keys && Clock::now() < deadline) {
        sdl.WaitRetrace();
        sdl.IdlePoint();  // as the game's dialog loop does each pass
        if (pending && sdl.Presents() > presentsAtKey) {
            lat.push_back(Ms(sdl.LastPresent().time_since_epoch() - Clock::duration(pending)));
            pending = 0;
        }
        if (sdl.KeyWaiting()) {
            sdl.ReadKey();
            pending = sentAt;
            presentsAtKey = sdl.Presents();
            for (int i = 0; i < 4000; ++i) sdl.vram[20000 + i] ^= 0x3C;
            sdl.dirty = true;
        }
    }
    stop = true;
    sender.join();
    std::printf("key to present (%s): median %.2f ms over %zu keys, %llu idle waits\n", what, Median(lat), lat.size(),
                static_cast<unsigned long long>(sdl.IdleWaits() - waitsBefore));
    std::fflush(stdout);
}

// Busy children on every core, at the game's own priority.
std::vector<pid_t> StartHogs() {
    std::vector<pid_t> hogs;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < n; ++i) {
        pid_t p = fork();
        if (p == 0) {
            volatile uint64_t x = 0;
            for (;;) x = x + 1;
        }
        hogs.push_back(p);
    }
    return hogs;
}

void StopHogs(const std::vector<pid_t>& hogs) {
    for (pid_t p : hogs) kill(p, SIGKILL);
    for (pid_t p : hogs) waitpid(p, nullptr, 0);
}

void Retrace(host::SdlHost& sdl, bool drawing, bool hog) {
    const int n = 1000;
    std::vector<pid_t> hogs;
    if (hog) hogs = StartHogs();
    std::vector<double> gaps;
    sdl.WaitRetrace();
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
    StopHogs(hogs);
    double ideal = 1000.0 / host::kRetraceHz;
    double sum = 0, devSum = 0;
    long skipped = 0;
    std::vector<double> devs;
    for (double g : gaps) {
        sum += g;
        devs.push_back(std::abs(g - ideal));
        devSum += devs.back();
        skipped += std::max(0L, std::lround(g / ideal) - 1);
    }
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::sort(devs.begin(), devs.end());
    std::printf(
        "retrace interval %s%s: mean %.4f ms (ideal %.4f), p99 %.3f ms; |error| mean %.3f ms, p99 %.3f ms; "
        "skipped ticks %.1f per 1000\n",
        drawing ? "(new picture each time)" : "(unchanged picture)", hog ? ", a CPU hog on every core" : "",
        sum / static_cast<double>(gaps.size()), ideal, sorted[sorted.size() * 99 / 100],
        devSum / static_cast<double>(devs.size()), devs[devs.size() * 99 / 100],
        1000.0 * static_cast<double>(skipped) / static_cast<double>(gaps.size() + static_cast<size_t>(skipped)));
    std::fflush(stdout);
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

void PresentCost(host::SdlHost& sdl, int w, int h) {
    const int n = 300;
    // The game's pointer: a 12 x 12 block moved a few pixels each frame,
    // the background put back where it was.
    std::vector<double> move, full;
    int px = 100, py = 80;
    uint8_t saved[144];
    auto grab = [&] {
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) saved[y * 12 + x] = sdl.vram[(py + y) * 320 + px + x];
    };
    grab();
    for (int i = 0; i < n; ++i) {
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) sdl.vram[(py + y) * 320 + px + x] = saved[y * 12 + x];
        px = 20 + (i * 3) % 280;
        py = 20 + (i * 2) % 160;
        grab();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) sdl.vram[(py + y) * 320 + px + x] = static_cast<uint8_t>(15 + (x ^ y) % 2);
        sdl.dirty = true;
        auto t0 = Clock::now();
        sdl.Present();
        move.push_back(Ms(Clock::now() - t0));
    }
    for (int i = 0; i < n; ++i) {
        // A fade step: every colour changes, so every pixel does.
        for (int c = 0; c < 768; ++c) sdl.colourTable[c] = static_cast<uint8_t>((c + i) % 64);
        sdl.dirty = true;
        auto t0 = Clock::now();
        sdl.Present();
        full.push_back(Ms(Clock::now() - t0));
    }
    std::printf("present at %d x %d (%s): pointer move median %.3f ms, whole picture (fade) median %.3f ms\n", w, h,
                sdl.RendererName().c_str(), Median(move), Median(full));
    auto t1 = Clock::now();
    for (int i = 0; i < n; ++i) {
        sdl.dirty = true;
        sdl.Present();
    }
    std::printf("unchanged picture, skipped: %.4f ms per call\n", Ms(Clock::now() - t1) / n);
    std::fflush(stdout);
}

// The child of FirstFrame: opens the host as the game does (the sound device
// and the gamepads come after the first frame), shows a first frame and
// reports when it was put up (on the steady clock, which the parent shares),
// its memory and threads.
int FirstFrameChild() {
    host::SdlHost sdl;
    if (!sdl.Open()) return 1;
    host::Install(&sdl);
    sdl.SetVideoMode(0x13);
    for (int i = 0; i < 64000; ++i) sdl.vram[i] = static_cast<uint8_t>(i);
    sdl.colourTable[3] = 63;
    sdl.dirty = true;
    sdl.WaitRetrace();
    std::ifstream f("/proc/self/status");
    std::string line, report;
    while (std::getline(f, line))
        if (line.rfind("VmHWM", 0) == 0 || line.rfind("VmRSS", 0) == 0 || line.rfind("Threads", 0) == 0)
            report += line + "; ";
    const long long shownUs =
        std::chrono::duration_cast<std::chrono::microseconds>(sdl.LastPresent().time_since_epoch()).count();
    std::printf("%lld %s%llu\n", shownUs, report.c_str(), static_cast<unsigned long long>(sdl.Presents()));
    std::fflush(stdout);
    host::Install(nullptr);
    _exit(0);
}

void FirstFrame(const char* self) {
    std::vector<double> times;
    std::string last;
    for (int run = 0; run < 11; ++run) {
        int fds[2];
        if (pipe(fds) != 0) return;
        auto t0 = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execl(self, self, "first-frame-child", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            if (out.find('\n') != std::string::npos) break;
        }
        // From the fork to the moment the picture was put up.
        const long long shownUs = std::atoll(out.c_str());
        const auto shown = Clock::time_point(std::chrono::microseconds(shownUs));
        times.push_back(shownUs > 0 ? Ms(shown - t0) : Ms(Clock::now() - t0));
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        last = out.substr(out.find(' ') + 1);
        last = last.substr(0, last.find('\n'));
    }
    std::string memory = last.substr(0, last.rfind(';'));
    for (char& c : memory)
        if (c == '\t') c = ' ';
    std::printf(
        "start-up to the first frame (fork, exec, SDL, window, the frame put up; the sound device and gamepads "
        "after it): median %.0f ms of %zu (%.0f to %.0f); %s\n",
        Median(times), times.size(), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), memory.c_str());
    std::fflush(stdout);
}

// Seconds of game time against wall and CPU time for the scripted game.
void HeadlessSpeed() {
    std::string script = std::string(GORVANTA_BENCH_DIR) + "/full_game.script";
    std::vector<double> walls, cpus;
    double virtualS = 0;
    int rounds = -1;
    for (int run = 0; run < 15; ++run) {
        char dir[] = "/tmp/gorvanta-bench-XXXXXX";
        if (!mkdtemp(dir)) return;
        auto t0 = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 1);
            dup2(devNull, 2);
            execl(GORVANTA_HEADLESS, GORVANTA_HEADLESS, "--dir", dir, "--script", script.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        walls.push_back(Ms(Clock::now() - t0) / 1000.0);
        cpus.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
        // The run ends where the script runs out, back in the main menu,
        // with a dump of the state that holds the virtual time.
        std::ifstream f(std::string(dir) + "/end.json");
        std::string json((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t at = json.find("\"VirtualMs\"");
        size_t round = json.find("\"RoundIndex\"");
        if (at == std::string::npos) {
            std::printf("headless game: no end dump (status %d); see %s\n", status, dir);
            return;
        }
        virtualS = std::atof(json.c_str() + json.find(':', at) + 1) / 1000.0;
        rounds = round == std::string::npos ? -1 : std::atoi(json.c_str() + json.find(':', round) + 1);
        std::system(("rm -rf " + std::string(dir)).c_str());
    }
    double wall = Median(walls), cpu = Median(cpus);
    std::printf(
        "headless game (RoundIndex at the end %d): %.1f s of play in %.3f s (CPU %.3f s), median of %zu: "
        "%.0f times real time (%.0f by CPU time)\n",
        rounds, virtualS, wall, cpu, cpus.size(), virtualS / wall, virtualS / cpu);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    if (only == "first-frame-child") return FirstFrameChild();
    std::printf("machine: %ld cores, load average at start ", sysconf(_SC_NPROCESSORS_ONLN));
    {
        std::ifstream f("/proc/loadavg");
        std::string load;
        std::getline(f, load);
        std::printf("%s\n", load.c_str());
    }
    if (only.empty() || only == "idle") IdleCpu();
    if (only.empty() || only == "latency" || only == "retrace") {
        host::SdlHost sdl;
        if (!OpenHost(sdl, 1280, 960)) return 1;
        if (only != "retrace") {
            // Keys far apart: the loop has gone idle (it sleeps until an
            // event) when each comes; keys close together: it wakes at
            // every retrace.
            KeyLatency(sdl, 12, 1300, "after idling");
            KeyLatency(sdl, 30, 200, "at 70 Hz");
        }
        if (only != "latency") {
            Retrace(sdl, true, false);
            Retrace(sdl, true, true);
            WaitAccuracy(sdl);
        }
        host::Install(nullptr);
    }
    if (only.empty() || only == "present") {
        for (int size : {1280, 1600}) {
            host::SdlHost sdl;
            if (!OpenHost(sdl, size, size * 3 / 4)) return 1;
            PresentCost(sdl, size, size * 3 / 4);
            host::Install(nullptr);
        }
    }
    if (only.empty() || only == "start") FirstFrame(argv[0]);
    if (only.empty() || only == "headless") HeadlessSpeed();
    return 0;
}
