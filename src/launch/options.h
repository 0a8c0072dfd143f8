// The options every program of the game takes: one grammar, one set of
// rules about which options go together, one usage text. The window
// (gorvanta), the headless runner (gorvanta-headless) and the browser page
// (its address's parameters, ?replay=URL&clock=...) read the same options
// with the same meaning; an option a program has no use for is refused by
// that program with a usage error, never ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace launch {

enum class Program { Window, Headless, Page };

// The name a program goes by in its messages.
const char* ProgramName(Program program);

struct LaunchOptions {
    // What kind of game starts: a game of this machine (recorded or not), the
    // playback of a recording, a network game this machine hosts, or one it
    // joins. Online play through a relay (--relay URL with --join CODE) is a
    // further way of joining: the join's text then names a game, not a place.
    enum class Kind { Play, Replay, Host, Join };
    Kind kind = Kind::Play;
    bool help = false;
    bool version = false;

    // Start clock (hundredths of a second after midnight) and the game's
    // heap in bytes, when given.
    bool clockGiven = false;
    uint32_t clock = 0;
    bool heapGiven = false;
    uint32_t heap = 0;

    // The headless runner's: directory, input script ("-": standard input),
    // dump directory, sound log, a limit of virtual time.
    std::string dir;
    std::string script;
    std::string dumpDir;
    std::string soundLog;
    bool maxMsGiven = false;
    int64_t maxMs = 0;

    // Recording: the machine's own habit (the window keeps every game, the
    // headless runner none), into a named file, or not at all.
    enum class Record { Default, File, Off };
    Record record = Record::Default;
    std::string recordPath;

    // A playback: the recording ("-": standard input), and at which marks a
    // headless playback writes dumps.
    std::string replayPath;
    enum class DumpAt { End, Round, Turn };
    DumpAt dumpAt = DumpAt::End;

    // A network game: the port hosted on (0: any free one), how many guests
    // to wait for; the host joined and the slots claimed (none: watch).
    uint16_t port = 0;
    int guests = 0;
    // The slots a host's guests may claim (bit n: slot n), when given.
    bool guestSlotsGiven = false;
    uint16_t guestSlots = 0;
    std::string join;
    std::vector<uint8_t> slots;
    // Through a relay: its URL (--relay), and a guest's invite code (--join
    // CODE, as relay::IsCode takes it); both empty over ENet. A code joined
    // without --relay takes the URL from $GORVANTA_RELAY (RelayUrl).
    std::string relay;
    std::string code;
    bool portGiven = false;  // --host PORT
};

// The relay a game goes through: --relay's URL, else for a code joined
// $GORVANTA_RELAY's (env), else the machine's own (machineDefault); "" for
// none (ENet, or a code without a relay: a usage error).
std::string RelayUrl(const LaunchOptions& options, const char* env, const std::string& machineDefault);

// Reads args (the command line without the program's name) for program.
// False with a one-line reason on a usage error. --help and --version are
// read like any option; the caller answers them.
bool ParseOptions(Program program, const std::vector<std::string>& args, LaunchOptions& options, std::string& error);

// The page's parameters as the same options: each option the page takes is
// the parameter of its name without the dashes (--replay URL: ?replay=URL,
// --host: ?host). query(name, value) says whether the address has the
// parameter, and its value. A parameter without a value is the option
// alone, which ParseOptions refuses unless its value may be left out.
template <typename Query>
std::vector<std::string> PageArguments(Query query);
// The names of the page's parameters, in the order of the options.
std::vector<std::string> PageParameters();

// The options program takes, as the table has them.
std::vector<std::string> OptionNames(Program program);
// The usage text: every option the program takes, with what it does (the
// page's: every option of every program, with which programs take it).
std::string UsageText(Program program);
// The lines of usage shown after a usage error.
std::string UsageSummary(Program program);
// the program, its release, the versions of its recordings
// and the copyright.
std::string VersionText(Program program);

// For a program's main(): reads the command line into options. Returns -1
// when the game should start; otherwise the program ends with the code
// returned, having printed what was asked (--help, --version: on standard
// output, 0) or the usage error (on standard error, 2).
int ReadCommandLine(Program program, int argc, char** argv, LaunchOptions& options);

template <typename Query>
std::vector<std::string> PageArguments(Query query) {
    std::vector<std::string> args;
    for (const std::string& name : PageParameters()) {
        std::string value;
        if (!query(name.c_str(), value)) continue;
        args.push_back("--" + name);
        if (!value.empty()) args.push_back(value);
    }
    return args;
}

}  // namespace launch
