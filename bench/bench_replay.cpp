// Figures for recorded games: the size of a recording and how fast one plays
// back headless. Run through bench/run.sh replay, or alone.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

int Run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The virtual milliseconds a headless dump says the run took.
double VirtualSeconds(const std::string& json) {
    std::ifstream in(json);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const size_t at = text.find("\"VirtualMs\": ");
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 13) / 1000.0;
}

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall seconds of one playback; cpu gets the processor seconds it used,
// which a busy machine does not change.
double TimeReplay(const std::string& dir, const std::string& file, double& cpu) {
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int rc =
        Run("cd '" + dir + "' && '" GORVANTA_HEADLESS "' --replay '" + file + "' --dump-dir play >/dev/null");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = ChildrenCpuSeconds() - cpuBefore;
    if (rc != 0) std::printf("  (the replay of %s exited %d)\n", file.c_str(), rc);
    return s;
}

// An hour at the control panel as people play it: the pointer moved in
// bursts, angle and power nudged, a pause to think, a shot; two humans and
// three computers in an endless game.
std::string HumanHour() {
    std::mt19937 rng(1995);
    std::string s = "key Left\nkey Left\n";
    for (int i = 0; i < 80; ++i) s += "key Up\n";  // endless
    s += "key S\nkey PgUp\nkey PgUp\nkey Up\nkey PgUp\nkey Up\nkey Up\nkey Enter\n";
    const char* nudges[] = {"Up", "Down", "Left", "Right", "shift+Up", "shift+Left", "Home", "End"};
    int x = 160, y = 100;
    for (int turn = 0; turn < 2000; ++turn) {
        const int moves = 20 + static_cast<int>(rng() % 80);
        for (int i = 0; i < moves; ++i) {
            x = (x + static_cast<int>(rng() % 13) - 6 + 320) % 320;
            y = (y + static_cast<int>(rng() % 9) - 4 + 200) % 200;
            s += "mouse " + std::to_string(x) + " " + std::to_string(y) + "\nwait 16\n";
        }
        for (int i = static_cast<int>(rng() % 6); i > 0; --i)
            s += std::string("key ") + nudges[rng() % 8] + "\nwait " + std::to_string(150 + rng() % 400) + "\n";
        s += "wait " + std::to_string(1000 + rng() % 4000) + "\nkey Enter\n";
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
    char tmpl[] = "/tmp/gorvanta-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    const std::string dir = made;
    Run("mkdir -p '" + dir + "/dump' '" + dir + "/play'");

    // The 20-round game of ten computer players.
    const std::string full = std::string(GORVANTA_BENCH_DIR) + "/full_game.script";
    Run("cd '" + dir + "' && '" GORVANTA_HEADLESS "' --script '" + full +
        "' --record full.gvr --dump-dir dump >/dev/null");
    const double played = VirtualSeconds(dir + "/dump/end.json");
    double best = 1e9, bestCpu = 1e9;
    for (int i = 0; i < 5; ++i) {
        double cpu = 0;
        const double s = TimeReplay(dir, "full.gvr", cpu);
        if (s < best) best = s;
        if (cpu < bestCpu) bestCpu = cpu;
    }
    std::printf("recording of the 20-round ten-computer game: %ld bytes (target: at most 4096)\n",
                FileSize(dir + "/full.gvr"));
    std::printf(
        "replay of it: %.0f s of play in %.3f s, %.0f times real time (best of 5, process start included; "
        "%.3f s of processor time, %.0f times)\n",
        played, best, played / best, bestCpu, played / bestCpu);

    // An hour of human play.
    {
        std::ofstream out(dir + "/human.script");
        out << HumanHour();
    }
    Run("cd '" + dir +
        "' && '" GORVANTA_HEADLESS
        "' --script human.script --max-ms 3600000 --record human.gvr "
        "--dump-dir dump >/dev/null");
    double cpu = 0;
    const double s = TimeReplay(dir, "human.gvr", cpu);
    std::printf(
        "recording of an hour of human play (generated input): %ld bytes (target: at most 102400); "
        "replayed in %.2f s\n",
        FileSize(dir + "/human.gvr"), s);
    if (keep)
        std::printf("files kept in %s\n", dir.c_str());
    else
        Run("rm -rf '" + dir + "'");
    return 0;
}
