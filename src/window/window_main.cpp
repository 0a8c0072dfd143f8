#include "window/window_main.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "game/startup.h"
#include "host/host.h"
#include "window/net_window.h"
#include "window/recordings.h"
#include "window/sdl_host.h"
#include "window/window_state.h"
#include "replay/codec.h"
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
    "gorvanta [--record FILE | --no-record] [--host [PORT] [--guests N] [--guest-slots N,M] | --join HOST[:PORT] "
    "[--slots N,M]]\n"
    "  or:  gorvanta [--replay] FILE\n";
const char* const kHelp =
    "The turn-based artillery game Gorvanta in a window, for 2 to 10 players.\n"
    "Every game is recorded; a recording given alone is played back.\n"
    "\n"
    "Recordings:\n"
    "      --record FILE      record the game to FILE instead of the recordings folder\n"
    "      --no-record        record nothing\n"
    "      --replay FILE      watch the recorded game FILE (so does FILE given alone);\n"
    "                         goes with no other option\n"
    "\n"
    "Network play:\n"
    "      --host [PORT]      host a network game on UDP port PORT (default 7170;\n"
    "                         0: any free port)\n"
    "      --guests N         with --host: wait for N guests (0 to 9) before the game\n"
    "      --guest-slots N,M  with --host: the slots guests may claim (default: the\n"
    "                         human players' but the first; none: no slot)\n"
    "      --join HOST[:PORT]  join the game hosted at HOST (default port 7170)\n"
    "      --slots N,M        with --join: play players N, M... (1 to 10); without\n"
    "                         it the guest watches\n"
    "\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "The game's settings file GORVANTA.CFG and the window's window.ini are kept in\n"
    "$XDG_CONFIG_HOME/gorvanta (~/.config/gorvanta), recordings in\n"
    "$XDG_DATA_HOME/gorvanta/recordings (~/.local/share/gorvanta/recordings).\n"
    "GORVANTA_CLOCK=HH:MM:SS.CC starts the game at that time of day.\n"
    "\n"
    "Exit status: 0 when the game ends; 1 without a display, when a playback departs\n"
    "from its recording or a network game cannot go on; 2 on a usage error or a bad\n"
    "recording; 5 when the farewell cannot be written.\n";

int UsageError(const std::string& what) {
    std::fprintf(stderr, "gorvanta: %s\nusage: %s", what.c_str(), kSynopsis);
    return 2;
}

// Options of network play take their value from the next argument.
bool TakesValue(const std::string& option) {
    return option == "--host" || option == "--guests" || option == "--guest-slots" || option == "--join" ||
           option == "--slots";
}

// Never destroyed: the program ends inside the game (Host::Exit) or when
// the display goes, and no destructor may talk to SDL after either.
SdlHost& Window() {
    static SdlHost* const sdl = new SdlHost;
    return *sdl;
}

// A playback the viewer stops (Esc, the window closed, Ctrl-Break) ends at
// once; one that ran out or departed says so and waits.
class WindowPlayer : public replay::Player {
public:
    using Player::Player;
    bool stopped = false;
    void OnBreak(Host& h) override {
        stopped = true;
        Player::OnBreak(h);
    }
};

WindowPlayer* g_player = nullptr;
// The byte where the recording played was cut short; -1 when whole.
long long g_cutAt = -1;

void StopPlayback() { BreakPressed(); }

void PlaybackFinished(const replay::Outcome& o) {
    SdlHost& sdl = Window();
    if (g_player && g_player->stopped) sdl.Exit(0);
    // The verdict, as the headless runner words it: on standard error, and
    // over the last picture until Esc; a recording cut short says where.
    std::string verdict = replay::Describe(o);
    if (o.cutShort && g_cutAt >= 0) verdict += " (cut short at byte " + std::to_string(g_cutAt) + ")";
    std::fprintf(stderr, "gorvanta: %s\n", verdict.c_str());
    constexpr size_t kWidth = 44;
    if (!o.ok) sdl.HoldUntilClosed("the playback departs from the recording", WrapText(verdict, kWidth), 1);
    const std::string ok = "replay OK: ";
    sdl.HoldUntilClosed(o.cutShort ? "replay OK, cut short" : "replay OK",
                        WrapText(verdict.substr(verdict.rfind(ok, 0) == 0 ? ok.size() : 0), kWidth), 0);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunWindow(int argc, char** argv) {
    // A closed standard output is an error the program reports (exit code
    // 5), not a signal that kills it.
    std::signal(SIGPIPE, SIG_IGN);
    std::string recordPath, replayPath;
    bool record = true, recordGiven = false;
    // Options of network play go on to it.
    std::vector<char*> others{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-record") {
            record = false;
        } else if (option == "--record" || option == "--replay") {
            if (i + 1 >= argc) return UsageError("missing file for " + option);
            if (option == "--replay" && !replayPath.empty()) return UsageError("one recording at a time");
            (option == "--record" ? recordPath : replayPath) = argv[++i];
            if (option == "--record") recordGiven = true;
        } else if (option == "--help" || option == "-h") {
            std::printf("Usage: %s\n%s", kSynopsis, kHelp);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 5;
        } else if (option == "--version") {
            std::fputs(VersionText("gorvanta").c_str(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 5;
        } else if (!option.empty() && option[0] != '-' && !TakesValue(argv[i - 1])) {
            // A file opened from the desktop: gorvanta FILE.gvr.
            if (!replayPath.empty()) return UsageError("one recording at a time");
            replayPath = option;
        } else {
            others.push_back(argv[i]);
        }
    }
    if (recordGiven && !record) return UsageError("--record and --no-record exclude each other");
    if (!replayPath.empty() && others.size() > 1)
        return UsageError(std::string(others[1]) + " does not go with --replay");
    if (!replayPath.empty() && (recordGiven || !record))
        return UsageError(std::string(recordGiven ? "--record" : "--no-record") + " does not go with --replay");

    // A recording is checked whole before any window opens, then read as
    // it plays.
    static replay::RecordingFile recording;
    if (!replayPath.empty()) {
        std::string error;
        if (!recording.Open(replayPath, error)) {
            std::fprintf(stderr, "gorvanta: %s\n", error.c_str());
            return 2;
        }
        g_cutAt = recording.Info().cutAt;
        if (g_cutAt >= 0)
            std::fprintf(stderr, "gorvanta: %s: %s\n", replayPath.c_str(), replay::DescribeCut(g_cutAt).c_str());
    }

    SdlHost& sdl = Window();
    SdlOptions options;
    options.rememberWindow = true;
    if (!sdl.Open(options)) return 1;
    Install(&sdl);

    if (!replayPath.empty()) {
        static replay::Decoder decoder;
        static WindowPlayer player(
            decoder, [](replay::Decoder& d) { return recording.FeedNext(d); }, PlaybackFinished);
        g_player = &player;
        sdl.heapSize = recording.Info().header.heapSize;
        HeapReset(sdl.heapSize);
        sdl.SetPlayback(true);
        sdl.SetTitle("Gorvanta - playback of " + BaseName(replayPath));
        sdl.onStopPlayback = StopPlayback;
        sdl.stream = &player;
        GameMain();
    }

    others.push_back(nullptr);
    const int netArgc = static_cast<int>(others.size()) - 1;
    bool joining = false;
    for (int i = 1; i < netArgc; ++i) joining = joining || std::string(others[static_cast<size_t>(i)]) == "--join";
    // A guest keeps the host's stream only when asked to (--record FILE).
    if (joining && !recordGiven) record = false;
    static std::shared_ptr<replay::FileSink> sink;
    if (record && recordPath.empty()) {
        // Every game is kept, the newest few dozen of them, each under a
        // name of its own even when two windows start in the same second.
        const std::string dir = RecordingsDir();
        if (dir.empty() || !MakeDirectories(dir)) {
            std::fprintf(stderr, "gorvanta: cannot keep recordings in %s; the game goes on unrecorded\n",
                         dir.empty() ? "a home directory (HOME is not set)" : dir.c_str());
            record = false;
        } else {
            PruneRecordings(dir, kKeptRecordings - 1);
            const std::time_t now = std::time(nullptr);
            sink = std::make_shared<replay::FileSink>(dir, [now](int n) { return StampedName(".gvr", now, n); });
        }
    } else if (record) {
        sink = std::make_shared<replay::FileSink>(recordPath);
    }
    if (!record) sink.reset();
    if (NetworkPlayAsked(netArgc, others.data())) {
        // A network game's session stands between the game and the window,
        // and records the game itself (a guest: the host's own stream).
        const int code =
            SetUpNetworkPlay(sdl, netArgc, others.data(), joining ? nullptr : sink, joining ? sink : nullptr);
        if (code >= 0) return code;
        GameMain();
    }
    // Anything else on the command line is refused there.
    const int code = SetUpNetworkPlay(sdl, netArgc, others.data());
    if (code >= 0) return code;
    static std::unique_ptr<replay::Recorder> recorder;
    if (sink) {
        recorder = std::make_unique<replay::Recorder>(*sink);
        sdl.stream = recorder.get();
    }
    GameMain();
}

}  // namespace host
