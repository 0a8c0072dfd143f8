// Network play between two real windows on 127.0.0.1: how far a watching
// guest's pictures trail the host's during a game of ten computer players.
// Both windows log every new picture with the moment it went up
// (GORVANTA_FRAME_LOG); a guest's picture counts against the host's last
// showing of the same picture before it. Run under a display (bench/run.sh
// starts Xvfb).
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// Forks one game instance that keeps its working folder, XDG data and config, picture log and
// stderr under dir, so host and guest keep separate files. The child exits with 127 if chdir or
// exec fails. The parent gets the pid at once, without waiting for a window.
pid_t Start(const std::string& dir, const std::vector<std::string>& args) {
    mkdir(dir.c_str(), 0700);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("GORVANTA_FRAME_LOG", (dir + "/frames").c_str(), 1);
        const int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(GORVANTA_GAME)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string Title(Display* d, Window w) {
    char* name = nullptr;
    std::string t;
    if (XFetchName(d, w, &name) && name) {
        t = name;
        XFree(name);
    }
    return t;
}

// Searches only the root window's direct children, in XQueryTree's order. The first whose title
// contains part wins; 0 means no match or a failed query.
Window Titled(Display* d, const std::string& part) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i)
        if (Title(d, children[i]).find(part) != std::string::npos) found = children[i];
    if (children) XFree(children);
    return found;
}

// Sends a synthetic press and then a release. The static time grows by 50 per event across all
// calls, and a 40 ms pause follows each event, so one key takes at least 80 ms.
void Key(Display* d, Window w, KeySym sym) {
    static Time time = 1000;
    for (int type : {KeyPress, KeyRelease}) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.time = (time += 50);
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(d);
        Sleep(40);
    }
}

struct Frame {
    std::string hash;
    int64_t us;
};

// Reads whitespace-separated triples of kind, hash and time and keeps only kind "F". Reading stops
// at the first triple that fails to parse, and a missing file gives an empty list.
std::vector<Frame> Frames(const std::string& path) {
    std::vector<Frame> out;
    std::ifstream in(path);
    std::string kind, a;
    int64_t b = 0;
    while (in >> kind >> a >> b)
        if (kind == "F") out.push_back(Frame{a, b});
    return out;
}

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    char tmpl[] = "/tmp/gorvanta-bench-lag-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string port = std::to_string(FreePort());
    const pid_t host = Start(dir + "/host", {"--host", port, "--guests", "1", "--no-record"});
    Window hw = 0;
    for (int i = 0; i < 300 && !hw; ++i, Sleep(100)) hw = Titled(d, "hosting on port " + port);
    const pid_t guest = Start(dir + "/guest", {"--join", "127.0.0.1:" + port, "--slots", "2"});
    for (int i = 0; i < 300 && Titled(d, "slots 2") != hw; ++i) Sleep(100);
    // The main menu once the start-up's fade is over.
    for (int i = 0; i < 300; ++i, Sleep(100)) {
        const std::vector<Frame> f = Frames(dir + "/host/frames");
        // A full second without a new host picture counts as settled. After 300 tries of 100 ms
        // the keys are sent anyway.
        if (!f.empty() && NowUs() - f.back().us > 1000000) break;
    }
    // Ten computer players of all five kinds (as bench/full_game.script).
    for (int i = 0; i < 5; ++i) Key(d, hw, XK_Right);
    Key(d, hw, XK_s);
    // One key per letter, in order: 'U' sends Up and any other letter sends Page Up (XK_Prior).
    const char* kinds = "UPUUPUUUPUUUUPUUUUUPUPUUPUUUPUUUUPUUUUU";
    for (const char* k = kinds; *k; ++k) Key(d, hw, *k == 'U' ? XK_Up : XK_Prior);
    Key(d, hw, XK_Return);
    const int seconds = 60;
    Sleep(seconds * 1000);
    // Only the host is signalled, so the second waitpid returns only once the guest exits by
    // itself.
    kill(host, SIGTERM);
    int status = 0;
    waitpid(host, &status, 0);
    waitpid(guest, &status, 0);
    XCloseDisplay(d);

    const std::vector<Frame> h = Frames(dir + "/host/frames"), g = Frames(dir + "/guest/frames");
    std::map<std::string, std::vector<int64_t>> shown;
    for (const Frame& f : h) shown[f.hash].push_back(f.us);
    std::vector<double> lag;
    for (const Frame& f : g) {
        const auto it = shown.find(f.hash);
        if (it == shown.end()) continue;
        // Host times for a hash are in log order. upper_bound finds the first one later than the
        // guest's picture, so the one before it is the host's last showing at or before it. For
        // example, with host times 100, 250 and 400 us, a guest picture at 300 picks 250, a lag of
        // 0.05 ms. Guest pictures that come before every host showing are skipped.
        const auto at = std::upper_bound(it->second.begin(), it->second.end(), f.us);
        if (at == it->second.begin()) continue;
        lag.push_back(static_cast<double>(f.us - *(at - 1)) / 1000.0);
    }
    std::sort(lag.begin(), lag.end());
    std::printf("watching guest, ten computer players, %d s on 127.0.0.1: host %zu pictures, guest %zu\n", seconds,
                h.size(), g.size());
    if (lag.empty()) return 1;
    // Indexes the sorted lags: with 200 matches the median is lag[100] and the 99th percentile is
    // lag[198].
    std::printf("guest behind host, %zu pictures matched: median %.1f ms, 99th percentile %.1f ms, worst %.1f ms\n",
                lag.size(), lag[lag.size() / 2], lag[lag.size() * 99 / 100], lag.back());
    // Reached only when some pictures matched; the early return above leaves the run folder on
    // disk.
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
