#include "launch/launch.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "game/fresh_start.h"
#include "game/startup.h"
#include "host/exit_codes.h"
#include "launch/launch_internal.h"
#include "replay/codec.h"
#include "replay/recorder.h"

namespace launch {

namespace {

// A playback remembers whether its viewer ended it (a break from the
// machine, not from the recording).
class LaunchPlayer : public replay::Player {
public:
    using Player::Player;
    bool stopped = false;
    void OnBreak(host::Host& h) override {
        stopped = true;
        Player::OnBreak(h);
    }
};

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The recording played: read whole (standard input, or what the machine
// read itself), or read from its file as it plays.
replay::Recording g_recording;
bool g_streaming = false;
long long g_cutAt = -1;

// Sets machine.stream to the player of the recording options name.
int StartPlayback(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks,
                  const replay::Recording& recording) {
    static replay::Decoder decoder;
    decoder.Feed(recording.body);
    static std::function<void(const replay::Outcome&, bool)> ended;
    static std::unique_ptr<LaunchPlayer> player;
    ended = hooks.playbackEnded;
    std::function<bool(replay::Decoder&)> more;
    if (g_streaming) more = FeedFromRecordingFile;
    player = std::make_unique<LaunchPlayer>(decoder, more, [](const replay::Outcome& o) {
        ended(o, player->stopped);
        std::abort();  // the hook ends the program: a playback's finish never returns
    });
    if (options.dumpAt != LaunchOptions::DumpAt::End && hooks.dumpAtMark) {
        const bool everyTurn = options.dumpAt == LaunchOptions::DumpAt::Turn;
        const auto dump = hooks.dumpAtMark;
        player->onMark = [everyTurn, dump](int round, int turn) {
            if (turn > 0 && !everyTurn) return;
            // rRRtTTT: the round and the turn, in two and three digits.
            const int r = round % 100, t = turn % 1000;
            const char name[] = {'r',
                                 static_cast<char>('0' + r / 10),
                                 static_cast<char>('0' + r % 10),
                                 't',
                                 static_cast<char>('0' + t / 100),
                                 static_cast<char>('0' + t / 10 % 10),
                                 static_cast<char>('0' + t % 10),
                                 '\0'};
            dump(name);
        };
    }
    machine.heapSize = recording.header.heapSize;
    machine.stream = player.get();
    if (hooks.say) hooks.say("playback of " + BaseName(options.replayPath));
    return -1;
}

// Sets machine.stream to a recorder of the game into sink.
void StartRecording(host::Host& machine, const std::shared_ptr<replay::Sink>& sink) {
    static std::shared_ptr<replay::Sink> kept;
    static std::unique_ptr<replay::Recorder> recorder;
    kept = sink;
    recorder = std::make_unique<replay::Recorder>(*kept);
    machine.stream = recorder.get();
}

}  // namespace

void Report(const LaunchHooks& hooks, const std::string& message) {
    if (hooks.report) {
        hooks.report(message);
    } else {
        std::fputs((std::string(ProgramName(hooks.program)) + ": " + message + "\n").c_str(), stderr);
    }
}

int UsageError(const LaunchHooks& hooks, const std::string& message) {
    Report(hooks, message);
    if (!hooks.report && HasTerminal()) std::fputs(UsageSummary(hooks.program).c_str(), stderr);
    return host::kExitUsage;
}

long long PlayedCutAt() { return g_cutAt; }

int Launch(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks) {
    using Kind = LaunchOptions::Kind;
    // A recording is checked whole before anything else happens; a file is
    // then read as it plays, so memory stays the same whatever its size.
    replay::Recording& recording = g_recording;
    if (options.kind == Kind::Replay) {
        std::string bytes, why, error;
        g_streaming = !hooks.readRecording && options.replayPath != "-";
        if (g_streaming) {
            if (!OpenRecordingFile(options.replayPath, recording, error)) {
                Report(hooks, error);
                return host::kExitUsage;
            }
        } else {
            const bool read = hooks.readRecording ? hooks.readRecording(options.replayPath, bytes, why)
                                                  : ReadRecordingInput(options.replayPath, bytes, why);
            if (!read) {
                Report(hooks, "cannot read recording " + options.replayPath + ": " + why);
                return host::kExitUsage;
            }
            if (!replay::ParseRecording(bytes, recording, error)) {
                Report(hooks, options.replayPath + ": " + error);
                return host::kExitUsage;
            }
        }
        g_cutAt = recording.cutAt;
        // A notice, not a fault: the recording plays as far as it goes.
        if (g_cutAt >= 0 && !hooks.report)
            std::fputs((std::string(ProgramName(hooks.program)) + ": " + options.replayPath + ": " +
                        replay::DescribeCut(g_cutAt) + "\n")
                           .c_str(),
                       stderr);
    }
    if (hooks.open && !hooks.open(options)) return host::kExitFailed;
    host::Install(&machine);
    if (options.heapGiven) machine.heapSize = options.heap;

    // A named file, or the machine's own habit; a guest records only into
    // a file named.
    std::shared_ptr<replay::FileSink> file;
    std::shared_ptr<replay::Sink> sink;
    if (options.record == LaunchOptions::Record::File) {
        file = RecordInto(options.recordPath);
    } else if (options.record == LaunchOptions::Record::Default &&
               (options.kind == Kind::Play || options.kind == Kind::Host)) {
        if (hooks.defaultRecording) file = hooks.defaultRecording();
        if (!file && hooks.defaultSink && options.kind == Kind::Play) sink = hooks.defaultSink();
    }
    if (file) sink = file;
    int code = -1;
    switch (options.kind) {
        case Kind::Replay: code = StartPlayback(machine, options, hooks, recording); break;
        case Kind::Host:
        case Kind::Join: code = StartNetworkPlay(machine, options, hooks, file); break;
        case Kind::Play:
            if (sink) StartRecording(machine, sink);
            break;
    }
    if (code >= 0) return code;
    if (hooks.starting) hooks.starting();
    ResetWholeGame(machine.heapSize);
    GameMain();
}

}  // namespace launch
