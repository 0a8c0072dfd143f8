#include "headless/headless_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/startup.h"
#include "headless/headless_host.h"
#include "host/safe_file.h"
#include "net/enet_util.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/recording_file.h"
#include "replay/version_text.h"
#include "ui/graphics.h"

namespace host {

namespace {

// The program's whole usage text: the synopsis (also under a usage error),
// then what --help adds.
const char* const kSynopsis =
    "gorvanta-headless [OPTION OF A RUN]...\n"
    "  or:  gorvanta-headless --replay FILE [--dump-dir DIR] [--dump-at round|turn|end]\n"
    "  or:  gorvanta-headless --host PORT [--guests N] [--guest-slots N,M|none] [OPTION OF A RUN]...\n"
    "  or:  gorvanta-headless --join 127.0.0.1:PORT [--slots N,M] [--script FILE] [--dump-dir DIR] [--max-ms N]\n"
    "            [--record FILE]\n";
const char* const kHelp =
    "The game Gorvanta on virtual time, with scripted input and dumps of the screen\n"
    "and the game's state: for tests and tools. No window, no sound, no sleeping.\n"
    "\n"
    "Options of a run:\n"
    "      --clock HH:MM:SS.CC  the time of day at start, which seeds the game\n"
    "                           (default 12:00:00.00)\n"
    "      --dir DIR            the run's directory, where GORVANTA.CFG is read and\n"
    "                           written (default: where started)\n"
    "      --script FILE        the input script; - reads standard input (default:\n"
    "                           none, the run ends at the first wait for input)\n"
    "      --dump-dir DIR       where dumps go; it must exist (default: the run's\n"
    "                           directory)\n"
    "      --heap BYTES         bytes of the game's heap, at most 16777216\n"
    "                           (default 300000)\n"
    "      --sound-log FILE     log every tone, silence and wait to FILE\n"
    "      --max-ms N           end with exit code 4 once N ms of virtual time passed\n"
    "      --record FILE        record the run to FILE\n"
    "\n"
    "Options of a playback:\n"
    "      --replay FILE        play the recording FILE back as fast as it goes and\n"
    "                           check it\n"
    "      --dump-at WHEN       with --replay: dump at every round, turn, or at the\n"
    "                           end only (default end)\n"
    "\n"
    "Network play (127.0.0.1 only):\n"
    "      --host PORT          host the run as a network game on PORT (0: any free\n"
    "                           port)\n"
    "      --guests N           with --host: wait for N guests that hold slots (0 to 9)\n"
    "                           first; watchers do not count\n"
    "      --guest-slots N,M    with --host: the slots guests may claim (default: the\n"
    "                           human players' but the first; none: no slot)\n"
    "      --join 127.0.0.1:PORT  join the game hosted there\n"
    "      --slots N,M          with --join: play players N, M... (1 to 10); without\n"
    "                           it the guest watches; --record FILE keeps the game\n"
    "\n"
    "  -h, --help               print this help and exit\n"
    "      --version            print the version and exit\n"
    "\n"
    "Exit status: 0 when the game ends; 1 after the memory report or when a playback\n"
    "departs from its recording; 2 on a usage error, a bad script or a file that\n"
    "cannot be used; 3 when the script runs out; 4 when --max-ms passes; 5 when\n"
    "what the run writes cannot be written whole.\n";

// The game asks for blocks of at most 64 KB; a larger heap only changes the
// numbers of the memory report.
constexpr uint64_t kMaxHeap = replay::kMaxHeapSize;
constexpr uint64_t kMaxMs = 1000000000000ull;

int UsageError(const std::string& message) {
    std::fprintf(stderr, "gorvanta-headless: %s\nusage: %s", message.c_str(), kSynopsis);
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "gorvanta-headless: %s\n", message.c_str());
    return 2;
}

bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t& value) {
    if (s.empty() || s.size() > 19) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= max;
}

// Paths on the command line are taken from where the runner was started.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// The whole of what fd gives, up to max bytes; false with the reason.
bool ReadAll(int fd, size_t max, std::string& bytes, std::string& why) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (bytes.size() + static_cast<size_t>(n) > max) {
            why = "more than " + std::to_string(max) + " bytes";
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// A whole regular file named on the command line, at most max bytes; never
// a directory, a FIFO or a device (opening one does not wait for a writer).
// False with the reason.
bool ReadRegularFile(const std::string& path, size_t max, std::string& bytes, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ok = false;
    } else {
        ok = ReadAll(fd, max, bytes, why);
    }
    close(fd);
    return ok;
}

constexpr size_t kMaxScriptBytes = 256u << 20;

// A script: a file, or "-" for standard input (a pipe, say).
bool ReadScript(const std::string& path, std::string& bytes, std::string& why) {
    if (path == "-") return ReadAll(0, kMaxScriptBytes, bytes, why);
    return ReadRegularFile(path, kMaxScriptBytes, bytes, why);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Plays a recording as fast as it goes, checking it on the way.
int RunReplay(HeadlessHost& headless, const std::string& path, const std::string& dumpDir, const std::string& at) {
    if (at != "round" && at != "turn" && at != "end") return UsageError("--dump-at takes round, turn or end");
    // Read as it plays: memory stays the same whatever the file's size.
    static replay::RecordingFile recording;
    std::string error;
    if (!recording.Open(path, error)) return Fail(error);
    if (recording.Info().cutAt >= 0)
        std::fprintf(stderr, "gorvanta-headless: %s: %s\n", path.c_str(),
                     replay::DescribeCut(recording.Info().cutAt).c_str());
    static replay::Decoder decoder;
    auto finish = [&headless](const replay::Outcome& o) {
        headless.Dump("end");
        std::printf("%s\n", replay::Describe(o).c_str());
        headless.Exit(o.ok ? 0 : 1);
    };
    static replay::Player player(
        decoder, [](replay::Decoder& d) { return recording.FeedNext(d); }, finish);
    if (at != "end") {
        const bool everyTurn = at == "turn";
        player.onMark = [&headless, everyTurn](int round, int turn) {
            if (turn > 0 && !everyTurn) return;
            char name[16];
            std::snprintf(name, sizeof name, "r%02dt%03d", round % 100, turn % 1000);
            headless.Dump(name);
        };
    }
    headless.dumpDir = dumpDir;
    headless.heapSize = recording.Info().header.heapSize;
    headless.stream = &player;
    Install(&headless);
    HeapReset(headless.heapSize);
    GameMain();
}

// Joins a network game and plays it from the host's stream; the script
// drives this machine's keys and mouse, which go to the host.
int RunGuest(HeadlessHost& headless, std::map<std::string, std::string>& given) {
    // The host's game decides the settings file, the clock and the heap; a
    // guest keeps no sound log, and records the host's stream when asked.
    for (const char* other :
         {"--clock", "--dir", "--heap", "--sound-log", "--replay", "--dump-at", "--host", "--guests", "--guest-slots"})
        if (given.count(other)) return UsageError(std::string(other) + " does not go with --join");
    uint64_t maxMs = 0;
    if (given.count("--max-ms") && !ParseUnsigned(given["--max-ms"], kMaxMs, maxMs))
        return UsageError("--max-ms takes milliseconds");
    static net::GuestOptions options;
    std::string error;
    if (!net::SplitAddress(given["--join"], options.address, options.port, error)) return UsageError(error);
    if (given.count("--slots") && !net::ParseSlotList(given["--slots"], options.slots, error)) return UsageError(error);
    if (given.count("--record")) options.recordPath = Absolute(given["--record"]);
    // Test programs may sit a while between looks at the network.
    options.hostTimeoutMs = 10000;
    std::string script;
    const std::string scriptPath = given["--script"];
    if (!scriptPath.empty()) {
        std::string why;
        if (!ReadScript(scriptPath, script, why)) return Fail("cannot read script " + scriptPath + ": " + why);
    }
    if (!headless.LoadScript(script, error)) return Fail("script " + error);
    std::string dumpDir = given.count("--dump-dir") ? Absolute(given["--dump-dir"]) : ".";
    if (!IsDirectory(dumpDir)) return Fail("no dump directory " + dumpDir);
    headless.dumpDir = dumpDir;

    static net::GuestSession guest;
    if (!guest.Connect(options, error)) return Fail("cannot join " + given["--join"] + ": " + error);
    std::fprintf(stderr, "gorvanta-headless: joined %s, %s\n", guest.HostName().c_str(),
                 guest.SlotMask() ? ("slots " + net::SlotList(guest.SlotMask())).c_str() : "watching");
    // The script moves this machine's mouse; the game's comes from the host.
    static MouseDriver ownMouse;
    headless.scriptMouse = &ownMouse;
    guest.localMouse = [](Host& h) {
        ownMouse.minX = h.mouse.minX;
        ownMouse.maxX = h.mouse.maxX;
        ownMouse.minY = h.mouse.minY;
        ownMouse.maxY = h.mouse.maxY;
        return ownMouse;
    };
    guest.onFinish = [&headless](const replay::Outcome&, const std::string& why, int code) {
        headless.Dump("end");
        std::fprintf(stderr, "gorvanta-headless: %s\n", why.c_str());
        headless.Exit(code);
    };
    if (given.count("--max-ms")) {
        // The limit ends this machine, as a script that runs out does: it
        // leaves, and the game goes on at the host.
        headless.maxVirtualMs = static_cast<int64_t>(maxMs);
        headless.onTimeLimit = [&headless] {
            guest.Leave("its time limit passed");
            headless.stream = nullptr;
        };
    }
    replay::Header header;
    if (!guest.WaitForHeader(header, error)) return Fail("the game at " + guest.HostName() + " ended: " + error);
    headless.heapSize = header.heapSize;
    headless.stream = &guest;
    Install(&headless);
    HeapReset(headless.heapSize);
    GameMain();
}

}  // namespace

int RunHeadless(int argc, char** argv) {
    // A closed standard output is an error the run reports (exit code 5),
    // not a signal that kills it.
    std::signal(SIGPIPE, SIG_IGN);
    static HeadlessHost headless;
    const std::set<std::string> kOptions = {"--clock",     "--dir",    "--script", "--dump-dir", "--heap",
                                            "--sound-log", "--max-ms", "--record", "--replay",   "--dump-at",
                                            "--host",      "--guests", "--join",   "--slots",    "--guest-slots"};
    std::map<std::string, std::string> given;  // the last of an option counts
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h" || option == "--version") {
            if (option == "--version")
                std::fputs(VersionText("gorvanta-headless").c_str(), stdout);
            else
                std::printf("Usage: %s\n%s", kSynopsis, kHelp);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 5;
        }
        if (!kOptions.count(option)) return UsageError("unknown option " + option);
        if (i + 1 >= argc) return UsageError("missing value for " + option);
        given[option] = argv[++i];
    }
    if (given.count("--replay")) {
        for (const char* other : {"--clock", "--dir", "--script", "--heap", "--sound-log", "--max-ms", "--record",
                                  "--host", "--guests", "--join", "--slots", "--guest-slots"})
            if (given.count(other)) return UsageError(std::string(other) + " does not go with --replay");
        std::string dumpDir = given.count("--dump-dir") ? Absolute(given["--dump-dir"]) : ".";
        if (!IsDirectory(dumpDir)) return Fail("no dump directory " + dumpDir);
        return RunReplay(headless, given["--replay"], dumpDir, given.count("--dump-at") ? given["--dump-at"] : "end");
    }
    if (given.count("--join")) return RunGuest(headless, given);
    if (given.count("--slots")) return UsageError("--slots goes with --join");
    if (given.count("--guests") && !given.count("--host")) return UsageError("--guests goes with --host");
    if (given.count("--guest-slots") && !given.count("--host")) return UsageError("--guest-slots goes with --host");
    uint16_t guestSlots = net::kDefaultGuestSlots;
    if (given.count("--guest-slots")) {
        std::vector<uint8_t> list;
        std::string why;
        guestSlots = 0;
        if (given["--guest-slots"] != "none" && !net::ParseSlotList(given["--guest-slots"], list, why))
            return UsageError("--guest-slots: " + why);
        for (uint8_t slot : list) guestSlots = static_cast<uint16_t>(guestSlots | 1u << slot);
    }
    if (given.count("--dump-at")) return UsageError("--dump-at goes with --replay");
    uint64_t port = 0, guests = 0;
    if (given.count("--host") && !ParseUnsigned(given["--host"], 65535, port))
        return UsageError("--host takes a port number 0..65535 (0: any free port)");
    if (given.count("--guests") && !ParseUnsigned(given["--guests"], net::kMaxGuests, guests))
        return UsageError("--guests takes 0.." + std::to_string(net::kMaxGuests));
    uint32_t clock = headless.clockStart;
    if (given.count("--clock") && !ParseTimeOfDay(given["--clock"], clock))
        return UsageError("--clock takes HH:MM:SS.CC, not '" + given["--clock"] + "'");
    uint64_t heap = headless.heapSize;
    if (given.count("--heap") && !ParseUnsigned(given["--heap"], kMaxHeap, heap))
        return UsageError("--heap takes 0 to " + std::to_string(kMaxHeap) + " bytes");
    uint64_t maxMs = 0;
    if (given.count("--max-ms") && !ParseUnsigned(given["--max-ms"], kMaxMs, maxMs))
        return UsageError("--max-ms takes milliseconds");
    const std::string dir = given["--dir"], scriptPath = given["--script"];
    std::string dumpDir = given["--dump-dir"], soundLogPath = given["--sound-log"];

    // The whole script is checked before anything of the run happens.
    std::string script;
    if (!scriptPath.empty()) {
        std::string why;
        if (!ReadScript(scriptPath, script, why)) return Fail("cannot read script " + scriptPath + ": " + why);
    }
    std::string error;
    if (!headless.LoadScript(script, error)) return Fail("script " + error);

    if (!dumpDir.empty()) dumpDir = Absolute(dumpDir);
    if (!soundLogPath.empty()) soundLogPath = Absolute(soundLogPath);
    // given[...] would add the option; a run without --record records nothing.
    const bool record = given.count("--record") != 0;
    const std::string recordPath = record ? Absolute(given["--record"]) : std::string();
    if (!dir.empty() && chdir(dir.c_str()) != 0) return Fail("cannot enter directory " + dir);
    if (dumpDir.empty()) dumpDir = ".";
    if (!IsDirectory(dumpDir)) return Fail("no dump directory " + dumpDir);
    if (!soundLogPath.empty()) {
        std::string why;
        const int fd = CreateFileToExtend(soundLogPath, "", why);
        if (fd < 0) return Fail("cannot write sound log " + soundLogPath + ": " + why);
        headless.soundLog = fdopen(fd, "w");
        if (!headless.soundLog) return Fail("cannot write sound log " + soundLogPath + ": " + std::strerror(errno));
        headless.soundLogName = soundLogPath;
    }

    headless.clockStart = clock;
    headless.heapSize = static_cast<uint32_t>(heap);
    headless.maxVirtualMs = given.count("--max-ms") ? static_cast<int64_t>(maxMs) : -1;
    headless.dumpDir = dumpDir;
    static std::unique_ptr<replay::FileSink> recordSink;
    static std::unique_ptr<replay::Recorder> recorder;
    static std::unique_ptr<net::HostSession> session;
    if (given.count("--host")) {
        // The headless host serves loopback only, and asks its guests step by
        // step, so that a network run is the same every time.
        net::HostOptions options;
        options.port = static_cast<uint16_t>(port);
        options.bindAddress = "127.0.0.1";
        options.stepByStep = true;
        options.recordPath = recordPath;
        options.guestSlots = guestSlots;
        options.guestTimeoutMs = 60000;
        session = std::make_unique<net::HostSession>(options);
        if (!session->Open(error)) return Fail(error);
        std::fprintf(stderr, "gorvanta-headless: hosting on 127.0.0.1:%u\n", static_cast<unsigned>(session->Port()));
        std::fflush(stderr);
        session->WaitForGuests(static_cast<int>(guests));
        headless.stream = session.get();
    } else if (record) {
        recordSink = std::make_unique<replay::FileSink>(recordPath);
        recorder = std::make_unique<replay::Recorder>(*recordSink);
        headless.stream = recorder.get();
    }
    Install(&headless);
    HeapReset(headless.heapSize);
    GameMain();
}

}  // namespace host
