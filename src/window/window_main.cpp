#include "window/window_main.h"

#include <cstdio>
#include <ctime>
#include <fstream>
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
#include "ui/graphics.h"

namespace host {

namespace {

const char* const kUsage =
    "usage: gorvanta [--record FILE | --no-record]\n"
    "       gorvanta --replay FILE\n";

int UsageError(const std::string& what) {
    std::fprintf(stderr, "gorvanta: %s\n%s", what.c_str(), kUsage);
    return 2;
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

void StopPlayback() { BreakPressed(); }

void PlaybackFinished(const replay::Outcome& o) {
    SdlHost& sdl = Window();
    if (g_player && g_player->stopped) sdl.Exit(0);
    if (!o.ok) {
        std::fprintf(stderr, "gorvanta: %s\n", o.message.c_str());
        sdl.HoldUntilClosed("the playback departs from the recording", 1);
    }
    sdl.HoldUntilClosed(o.cutShort ? "end of the recording (cut short)" : "end of the recording", 0);
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size >= (1 << 30)) return false;
    in.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0) in.read(&bytes[0], size);
    return static_cast<bool>(in);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunWindow(int argc, char** argv) {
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
            (option == "--record" ? recordPath : replayPath) = argv[++i];
            if (option == "--record") recordGiven = true;
        } else if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stderr);
            return 0;
        } else {
            others.push_back(argv[i]);
        }
    }
    if (recordGiven && !record) return UsageError("--record and --no-record exclude each other");
    if (!replayPath.empty() && others.size() > 1)
        return UsageError(std::string(others[1]) + " does not go with --replay");
    if (!replayPath.empty() && (recordGiven || !record))
        return UsageError(std::string(recordGiven ? "--record" : "--no-record") + " does not go with --replay");

    // A recording is checked whole before any window opens.
    static replay::Recording recording;
    if (!replayPath.empty()) {
        std::string bytes, error;
        if (!ReadFile(replayPath, bytes)) {
            std::fprintf(stderr, "gorvanta: cannot read recording %s\n", replayPath.c_str());
            return 2;
        }
        if (!replay::ParseRecording(bytes, recording, error)) {
            std::fprintf(stderr, "gorvanta: %s: %s\n", replayPath.c_str(), error.c_str());
            return 2;
        }
    }

    SdlHost& sdl = Window();
    SdlOptions options;
    options.rememberWindow = true;
    if (!sdl.Open(options)) return 1;
    Install(&sdl);

    if (!replayPath.empty()) {
        static replay::Decoder decoder;
        decoder.Feed(recording.body);
        static WindowPlayer player(decoder, nullptr, PlaybackFinished);
        g_player = &player;
        sdl.heapSize = recording.header.heapSize;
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
    if (record && recordPath.empty()) {
        // Every game is kept, the newest few dozen of them.
        const std::string dir = RecordingsDir();
        if (dir.empty() || !MakeDirectories(dir)) {
            std::fprintf(stderr, "gorvanta: cannot keep recordings in %s; the game goes on unrecorded\n",
                         dir.empty() ? "a home directory (HOME is not set)" : dir.c_str());
            record = false;
        } else {
            PruneRecordings(dir, kKeptRecordings - 1);
            recordPath = dir + "/" + NewRecordingName(dir, std::time(nullptr));
        }
    }
    if (!record) recordPath.clear();
    if (NetworkPlayAsked(netArgc, others.data())) {
        // A network game's session stands between the game and the window,
        // and records the game itself (a guest: the host's own stream).
        const int code =
            SetUpNetworkPlay(sdl, netArgc, others.data(), joining ? "" : recordPath, joining ? recordPath : "");
        if (code >= 0) return code;
        GameMain();
    }
    const int code = SetUpNetworkPlay(sdl, netArgc, others.data());
    if (code >= 0) return code;
    static std::unique_ptr<replay::FileSink> sink;
    static std::unique_ptr<replay::Recorder> recorder;
    if (record) {
        sink = std::make_unique<replay::FileSink>(recordPath);
        recorder = std::make_unique<replay::Recorder>(*sink);
        sdl.stream = recorder.get();
    }
    GameMain();
}

}  // namespace host
