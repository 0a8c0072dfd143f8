#include "headless/headless_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "headless/headless_host.h"
#include "host/exit_codes.h"
#include "host/safe_file.h"
#include "launch/launch.h"
#include "launch/read_input.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "net/protocol.h"

namespace host {

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "gorvanta-headless: %s\n", message.c_str());
    return kExitUsage;
}

// Paths on the command line are taken from where the runner was started.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HeadlessHost& Headless() {
    static HeadlessHost headless;
    return headless;
}

// The script is read and checked whole before anything of the run happens.
int LoadScript(const std::string& path) {
    std::string script, why, error;
    if (!path.empty() && !launch::ReadInput(path, launch::kMaxScriptBytes, script, why))
        return Fail("cannot read script " + path + ": " + why);
    if (!Headless().LoadScript(script, error)) return Fail("script " + error);
    return -1;
}

int UseDumpDir(const std::string& given) {
    const std::string dir = given.empty() ? "." : given;
    if (!IsDirectory(dir)) return Fail("no dump directory " + dir);
    Headless().dumpDir = dir;
    return -1;
}

// A playback as fast as it goes; dumps at the marks asked for, and at its end.
void PlaybackHooks(launch::LaunchHooks& hooks) {
    hooks.playbackEnded = [](const replay::Outcome& o, bool) {
        Headless().Dump("end");
        std::printf("%s\n", replay::Describe(o).c_str());
        Headless().Exit(o.ok ? kExitGameEnded : kExitFailed);
    };
    hooks.dumpAtMark = [](const std::string& name) { Headless().Dump(name); };
}

// A guest: the script drives this machine's keys and mouse, which go to the
// host; the game's mouse comes from the host.
void GuestHooks(launch::LaunchHooks& hooks, const launch::LaunchOptions& options) {
    const bool limited = options.maxMsGiven;
    const int64_t maxMs = options.maxMs;
    hooks.joining = [limited, maxMs](net::GuestSession& guest) {
        HeadlessHost& headless = Headless();
        static MouseDriver ownMouse;
        headless.scriptMouse = &ownMouse;
        guest.localMouse = [](Host& h) {
            ownMouse.minX = h.mouse.minX;
            ownMouse.maxX = h.mouse.maxX;
            ownMouse.minY = h.mouse.minY;
            ownMouse.maxY = h.mouse.maxY;
            return ownMouse;
        };
        guest.onFinish = [](const replay::Outcome&, const std::string& why, int code) {
            Headless().Dump("end");
            std::fprintf(stderr, "gorvanta-headless: %s\n", why.c_str());
            Headless().Exit(code);
        };
        if (limited) {
            // The limit ends this machine, as a script that runs out does: it
            // leaves, and the game goes on at the host.
            headless.maxVirtualMs = maxMs;
            headless.onTimeLimit = [&guest] {
                guest.Leave("its time limit passed");
                Headless().stream = nullptr;
            };
        }
    };
    hooks.joined = [](net::GuestSession& guest) {
        std::fprintf(stderr, "gorvanta-headless: joined %s, %s\n", guest.HostName().c_str(),
                     guest.SlotMask() ? ("slots " + net::SlotList(guest.SlotMask())).c_str() : "watching");
    };
}

}  // namespace

int RunHeadless(const launch::LaunchOptions& given) {
    using Kind = launch::LaunchOptions::Kind;
    // A closed standard output is an error the run reports (exit code 5),
    // not a signal that kills it.
    std::signal(SIGPIPE, SIG_IGN);
    HeadlessHost& headless = Headless();
    launch::LaunchOptions options = given;
    launch::LaunchHooks hooks;
    hooks.program = launch::Program::Headless;
    // The headless host serves loopback only, and asks its guests step by
    // step, so that a network run is the same every time.
    hooks.hostAddress = "127.0.0.1";
    hooks.stepByStep = true;
    // Test programs may sit a while between looks at the network.
    hooks.guestTimeoutMs = 60000;
    hooks.hostTimeoutMs = 10000;
    if (!options.recordPath.empty()) options.recordPath = Absolute(options.recordPath);
    int code = -1;
    switch (options.kind) {
        case Kind::Replay:
            code = UseDumpDir(Absolute(options.dumpDir));
            PlaybackHooks(hooks);
            break;
        case Kind::Join:
            code = LoadScript(options.script);
            if (code < 0) code = UseDumpDir(Absolute(options.dumpDir));
            GuestHooks(hooks, options);
            break;
        case Kind::Play:
        case Kind::Host: {
            code = LoadScript(options.script);
            if (code >= 0) return code;
            const std::string dumpDir = Absolute(options.dumpDir), soundLog = Absolute(options.soundLog);
            if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
                return Fail("cannot enter directory " + options.dir);
            code = UseDumpDir(dumpDir);
            if (code >= 0) return code;
            if (!soundLog.empty()) {
                std::string why;
                const int fd = CreateFileToExtend(soundLog, "", why);
                if (fd < 0) return Fail("cannot write sound log " + soundLog + ": " + why);
                headless.soundLog = fdopen(fd, "w");
                if (!headless.soundLog) return Fail("cannot write sound log " + soundLog + ": " + std::strerror(errno));
                headless.soundLogName = soundLog;
            }
            if (options.clockGiven) headless.clockStart = options.clock;
            headless.maxVirtualMs = options.maxMsGiven ? options.maxMs : -1;
            hooks.hosting = [](net::HostSession& session) {
                const std::string where = session.Port() ? " on " + session.Where() : ", " + session.Where();
                std::fprintf(stderr, "gorvanta-headless: hosting%s\n", where.c_str());
                std::fflush(stderr);
            };
            // The invite a test (or a person) hands the guests: a line of
            // its own on standard output, there at once.
            hooks.invite = [](const std::string& invite, const std::string&) {
                std::printf("invite code: %s\n", invite.c_str());
                std::fflush(stdout);
            };
            break;
        }
    }
    if (code >= 0) return code;
    return launch::Launch(headless, options, hooks);
}

}  // namespace host
