/*
 * Turns a program's command-line words into LaunchOptions and builds its usage, help and version
 * texts. One table, kOptions, drives option lookup, which program accepts which option (a bit mask
 * per row), the page's parameter names and the page's usage lines; kOptionHelp runs parallel to it
 * by index. ParseOptions walks the words, records each option seen in a map and stores values
 * through TakeValue, then checks which options exclude or need each other, resolves relay invite
 * codes and picks the game's Kind. ReadCommandLine wraps this for main(): it prints the error,
 * help or version and returns an exit code, or -1 to go on.
 */
#include "launch/options.h"

#include <cstdio>
#include <map>

#include "host/exit_codes.h"
#include "host/host.h"
#include "net/protocol.h"
#include "relay/invite_code.h"
#include "replay/codec.h"
#include "replay/version_text.h"

namespace launch {

namespace {

// One bit per program, so a row's programs field is an OR of the programs that accept it; kAll is
// all three bits.
enum ProgramBit : unsigned { kWindow = 1, kHeadless = 2, kPage = 4, kAll = 7 };

// Maps a Program to its bit; a value outside the enum gives 0, which matches no row, so every
// option would then be refused.
unsigned BitOf(Program program) {
    switch (program) {
        case Program::Window: return kWindow;
        case Program::Headless: return kHeadless;
        case Program::Page: return kPage;
    }
    return 0;
}

// One row of the option table: the name as typed, the placeholder of its value as the usage text
// shows it, and the programs that accept it.
struct Option {
    const char* name;
    const char* value;   // nullptr: the option takes no value
    bool valueOptional;  // the value may be left out (the next word begins with '-')
    unsigned programs;
};

// Every option, in the order the usage text lists them.
const Option kOptions[] = {
    {"--record", "FILE", false, kWindow | kHeadless},
    {"--no-record", nullptr, false, kWindow},
    {"--clock", "HH:MM:SS.CC", false, kHeadless | kPage},
    {"--heap", "BYTES", false, kHeadless},
    {"--dir", "DIR", false, kHeadless},
    {"--script", "FILE", false, kHeadless},
    {"--sound-log", "FILE", false, kHeadless},
    {"--max-ms", "N", false, kHeadless},
    {"--dump-dir", "DIR", false, kHeadless},
    {"--replay", "FILE", false, kAll},
    {"--dump-at", "round|turn|end", false, kHeadless},
    {"--host", "PORT", true, kAll},
    {"--guests", "N", false, kAll},
    {"--guest-slots", "N,M|none", false, kAll},
    {"--join", "HOST[:PORT]|CODE", false, kAll},
    {"--relay", "URL", false, kAll},
    {"--slots", "N,M", false, kAll},
    {"--help", nullptr, false, kWindow | kHeadless},
    {"-h", nullptr, false, kWindow | kHeadless},
    {"--version", nullptr, false, kWindow | kHeadless},
};

// What each option of kOptions does, in its order: only the usage text
// reads them (the page, which prints none, leaves them out).
const char* const kOptionHelp[] = {
    "record the game into FILE",
    "record nothing (the window otherwise keeps every game in its recordings folder)",
    "time of day at start; the random generator is seeded from it",
    "bytes of the game's heap",
    "the run's current directory (where GORVANTA.CFG is kept)",
    "the input script, a regular file; - reads standard input",
    "one line per tone, silence and wait",
    "end with exit code 4 once virtual time passes N ms",
    "where dumps go (must exist)",
    "play a recording back, checking it on the way; - reads standard input (the page: a URL)",
    "a playback's dumps: at every round, every turn or the end",
    "host a network game on PORT (left out: 7170; 0: any free port), or with --relay at a relay",
    "the host waits for N guests before the game starts",
    "the slots a host's guests may claim (none: no slot)",
    "join the network game hosted there, or the one of an invite code at a relay",
    "with --host or --join CODE: play through the relay at URL (ws:// or wss://)",
    "the players' slots a guest plays (none: it watches)",
    "print this text and end",
    "the same as --help",
    "print the version and end",
};
// Keeps the two arrays the same length, so a new option without a help text fails to compile;
// UsageText pairs them by index, so their orders must also match.
static_assert(sizeof kOptionHelp / sizeof *kOptionHelp == sizeof kOptions / sizeof *kOptions,
              "one help text per option");

// Exact, linear match on the whole word: a joined form such as "--record=FILE" is not found and
// becomes an unknown option.
const Option* Find(const std::string& name) {
    for (const Option& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// The options that mean nothing in a playback and in a joined game (the
// host's game decides the settings file, the clock and the heap; a guest
// records nothing and keeps no sound log).
const char* const kNotWithReplay[] = {"--clock",  "--dir",    "--script",      "--heap", "--sound-log",
                                      "--max-ms", "--record", "--no-record",   "--host", "--guests",
                                      "--join",   "--slots",  "--guest-slots", "--relay"};
// A guest may still take --record, --script, --dump-dir, --max-ms, --slots and --relay; --replay
// is refused through the other list, which names --join.
const char* const kNotWithJoin[] = {"--clock",   "--dir",  "--heap",   "--sound-log",  "--no-record",
                                    "--dump-at", "--host", "--guests", "--guest-slots"};

// Only decimal digits, with no sign, spaces or empty text. At most 19 digits keeps value * 10 +
// digit within uint64_t, so the check against max cannot be fooled by wraparound. "0065535" with
// max 65535 gives 65535 and true; "-1" gives false. value keeps what was read even when false is
// returned.
bool Unsigned(const std::string& s, uint64_t max, uint64_t& value) {
    if (s.empty() || s.size() > 19) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= max;
}

// Upper bound of --max-ms; it keeps the cast of the parsed value to int64_t positive.
constexpr uint64_t kMaxMs = 1000000000000ull;

// Reads one option's value into options; false with the reason.
bool TakeValue(const std::string& name, const std::string& value, LaunchOptions& o, std::string& error) {
    // Each branch that fails sets error, and the result is just whether error is empty. Options
    // that take no value never get here, and a name not handled below returns true untouched. A
    // repeated option overwrites its earlier value, so the last one wins.
    uint64_t n = 0;
    if (name == "--record") {
        o.recordPath = value;
    } else if (name == "--clock") {
        // The Given flag carries ParseTimeOfDay's success; on failure the error ends the parse, so
        // nothing reads o.clock.
        o.clockGiven = host::ParseTimeOfDay(value, o.clock);
        if (!o.clockGiven) error = "--clock takes HH:MM:SS.CC, not '" + value + "'";
    } else if (name == "--heap") {
        // n is stored even when Unsigned refuses it; heapGiven false and the error mark the value
        // as unusable.
        o.heapGiven = Unsigned(value, replay::kMaxHeapSize, n);
        o.heap = static_cast<uint32_t>(n);
        if (!o.heapGiven) error = "--heap takes 0 to " + std::to_string(replay::kMaxHeapSize) + " bytes";
    } else if (name == "--dir") {
        o.dir = value;
    } else if (name == "--script") {
        o.script = value;
    } else if (name == "--sound-log") {
        o.soundLog = value;
    } else if (name == "--max-ms") {
        o.maxMsGiven = Unsigned(value, kMaxMs, n);
        o.maxMs = static_cast<int64_t>(n);
        if (!o.maxMsGiven) error = "--max-ms takes milliseconds";
    } else if (name == "--dump-dir") {
        o.dumpDir = value;
    } else if (name == "--replay") {
        o.replayPath = value;
    } else if (name == "--dump-at") {
        // Only these three words, exactly, in lower case.
        if (value == "end") {
            o.dumpAt = LaunchOptions::DumpAt::End;
        } else if (value == "round") {
            o.dumpAt = LaunchOptions::DumpAt::Round;
        } else if (value == "turn") {
            o.dumpAt = LaunchOptions::DumpAt::Turn;
        } else {
            error = "--dump-at takes round, turn or end";
        }
    } else if (name == "--host") {
        // An empty value means ParseOptions found no port word after --host (none left, or the
        // next began with '-'), so the default port is used and portGiven stays false. "0" counts
        // as given and asks for any free port; portGiven is what refuses a port with --relay.
        o.portGiven = !value.empty();
        if (value.empty()) {
            o.port = net::kDefaultPort;
        } else if (Unsigned(value, 65535, n)) {
            o.port = static_cast<uint16_t>(n);
        } else {
            error = "--host takes a port number 0..65535 (0: any free port)";
        }
    } else if (name == "--guests") {
        if (Unsigned(value, net::kMaxGuests, n)) {
            o.guests = static_cast<int>(n);
        } else {
            error = "--guests takes 0.." + std::to_string(net::kMaxGuests);
        }
    } else if (name == "--join") {
        o.join = value;
        // Reached only when the word after --join is empty, since ParseOptions always takes the
        // next word for a required value.
        if (value.empty()) error = "--join takes HOST[:PORT] or an invite code";
    } else if (name == "--relay") {
        o.relay = value;
        // rfind(prefix, 0) only matches at position 0, so this is a prefix test of the scheme
        // alone; the URL is stored even when refused.
        if (value.rfind("ws://", 0) != 0 && value.rfind("wss://", 0) != 0)
            error = "--relay takes the relay's URL, ws://HOST[:PORT] or wss://...";
    } else if (name == "--guest-slots") {
        std::vector<uint8_t> list;
        // guestSlotsGiven is set before parsing, and "none" skips ParseSlotList, leaving an empty
        // list and a mask of 0: no slot at all. Each slot number the list yields sets bit n of the
        // mask, so numbers 1 and 3 give 0b1010, which is 10.
        o.guestSlotsGiven = true;
        o.guestSlots = 0;
        if (value != "none" && !net::ParseSlotList(value, list, error)) error = "--guest-slots: " + error;
        for (uint8_t slot : list) o.guestSlots = static_cast<uint16_t>(o.guestSlots | 1u << slot);
    } else if (name == "--slots") {
        // Cleared first so a repeated --slots does not keep an earlier one's list. ParseSlotList's
        // result is not checked here; a failure shows through the error text it leaves.
        o.slots.clear();
        net::ParseSlotList(value, o.slots, error);
    }
    return error.empty();
}

// Each program's usage: its synopsis (also under a usage error), then what
// --help adds. Every option of the table a program takes is in its text.
const char* const kWindowSynopsis =
    "gorvanta [--record FILE | --no-record] [--host [PORT] [--guests N] [--guest-slots N,M] | --join HOST[:PORT] "
    "[--slots N,M]]\n"
    "  or:  gorvanta [--record FILE | --no-record] --host --relay URL [--guests N] [--guest-slots N,M]\n"
    "  or:  gorvanta --join CODE [--relay URL] [--slots N,M]\n"
    "  or:  gorvanta [--replay] FILE\n";
const char* const kWindowHelp =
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
    "      --join CODE        join the game of invite code CODE at a relay\n"
    "      --relay URL        with --host: host at the relay at URL (ws://HOST[:PORT]\n"
    "                         or wss://...), which gives the game an invite code;\n"
    "                         with --join CODE: the relay of that game\n"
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
    "GORVANTA_RELAY=URL is the relay of a code joined without --relay;\n"
    "GORVANTA_RELAY_CA=FILE also trusts the certificates in FILE for wss://.\n"
    "\n"
    "Exit status: 0 when the game ends; 1 without a display, when a playback departs\n"
    "from its recording or a network game cannot go on; 2 on a usage error or a bad\n"
    "recording; 5 when the farewell cannot be written.\n";
// The window's and the headless runner's synopses are written by hand and UsageSummary returns
// them as they are; only the page's lines are built from the table.
const char* const kHeadlessSynopsis =
    "gorvanta-headless [OPTION OF A RUN]...\n"
    "  or:  gorvanta-headless --replay FILE [--dump-dir DIR] [--dump-at round|turn|end]\n"
    "  or:  gorvanta-headless --host PORT [--guests N] [--guest-slots N,M|none] [OPTION OF A RUN]...\n"
    "  or:  gorvanta-headless --join 127.0.0.1:PORT [--slots N,M] [--script FILE] [--dump-dir DIR] [--max-ms N]\n"
    "            [--record FILE]\n"
    "  or:  gorvanta-headless --host --relay URL [--guests N] [--guest-slots N,M|none] [OPTION OF A RUN]...\n"
    "  or:  gorvanta-headless --join CODE [--relay URL] [--slots N,M] [--script FILE] [--dump-dir DIR]\n"
    "            [--max-ms N] [--record FILE]\n";
const char* const kHeadlessHelp =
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
    "Network play (127.0.0.1 only, or through a relay):\n"
    "      --host PORT          host the run as a network game on PORT (0: any free\n"
    "                           port)\n"
    "      --guests N           with --host: wait for N guests that hold slots (0 to 9)\n"
    "                           first; watchers do not count\n"
    "      --guest-slots N,M    with --host: the slots guests may claim (default: the\n"
    "                           human players' but the first; none: no slot)\n"
    "      --join 127.0.0.1:PORT  join the game hosted there\n"
    "      --join CODE          join the game of invite code CODE at a relay\n"
    "      --relay URL          with --host: host at the relay at URL (ws://HOST[:PORT]\n"
    "                           or wss://...) and print \"invite code: CODE\" on a\n"
    "                           line of standard output once its room is open; with\n"
    "                           --join CODE: the relay of that game\n"
    "      --slots N,M          with --join: play players N, M... (1 to 10); without\n"
    "                           it the guest watches; --record FILE keeps the game\n"
    "\n"
    "  -h, --help               print this help and exit\n"
    "      --version            print the version and exit\n"
    "\n"
    "GORVANTA_RELAY=URL is the relay of a code joined without --relay;\n"
    "GORVANTA_RELAY_CA=FILE also trusts the certificates in FILE for wss://.\n"
    "\n"
    "Exit status: 0 when the game ends; 1 after the memory report or when a playback\n"
    "departs from its recording; 2 on a usage error, a bad script or a file that\n"
    "cannot be used; 3 when the script runs out; 4 when --max-ms passes; 5 when\n"
    "what the run writes cannot be written whole.\n";

}  // namespace

// Used in every usage error and in the version text; the return after the switch covers values
// outside the enum.
const char* ProgramName(Program program) {
    switch (program) {
        case Program::Window: return "gorvanta";
        case Program::Headless: return "gorvanta-headless";
        case Program::Page: return "the page";
    }
    return "gorvanta";
}

// The checks run in a fixed order: each word alone, then --record against --no-record, then the
// exclusion lists, then the options that need another, then the relay rules, then the page's relay
// rule, and only then the Kind. The first failure returns with its message. For example, "--replay
// a.gvr --clock 12:00:00.00" passes the word loop and fails at the exclusions with "--clock does
// not go with --replay".
bool ParseOptions(Program program, const std::vector<std::string>& args, LaunchOptions& o, std::string& error) {
    // Resets every field to its default so nothing from an earlier call or from the caller
    // survives.
    o = LaunchOptions();
    // Only membership matters (count); the stored bool is never read.
    std::map<std::string, bool> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Only the window takes a bare word as a recording. The other programs send it to Find,
        // which reports it as an unknown option, and an empty word goes the same way.
        if (program == Program::Window && !name.empty() && name[0] != '-') {
            // A recording opened from the desktop: gorvanta FILE.gvr.
            if (given.count("--replay")) {
                error = "one recording at a time";
                return false;
            }
            given["--replay"] = true;
            o.replayPath = name;
            continue;
        }
        const Option* option = Find(name);
        if (!option) {
            error = "unknown option " + name;
            return false;
        }
        // An option from the table that this program has no use for is refused, never ignored.
        if (!(option->programs & BitOf(program))) {
            error = name + " is not an option of " + ProgramName(program);
            return false;
        }
        // The window plays one recording: "a.gvr --replay b.gvr" fails here. The other programs
        // let a repeated --replay overwrite the earlier path.
        if (program == Program::Window && name == "--replay" && given.count("--replay")) {
            error = "one recording at a time";
            return false;
        }
        // -h is stored as --help, so the help check and the exclusion lists need only one name.
        given[name == "-h" ? "--help" : name] = true;
        if (!option->value) continue;
        std::string value;
        const bool hasNext = i + 1 < args.size();
        // An optional value is taken only when the next word exists and does not begin with '-'.
        // "--host 7171" takes 7171; "--host --guests 2" leaves the value empty, so the default
        // port is used.
        if (option->valueOptional) {
            if (hasNext && !args[i + 1].empty() && args[i + 1][0] != '-') value = args[++i];
        } else if (!hasNext) {
            error = std::string("missing ") + option->value + " for " + name;
            return false;
        } else {
            value = args[++i];
        }
        if (!TakeValue(name, value, o, error)) return false;
    }
    // --help and --version do not stop the checks below, so "--help --replay f --clock 1" still
    // ends in a usage error instead of the help.
    o.help = given.count("--help") != 0;
    o.version = given.count("--version") != 0;
    if (given.count("--record") && given.count("--no-record")) {
        error = "--record and --no-record exclude each other";
        return false;
    }
    // --replay is checked before --join, so "--replay f --join h" reports "--join does not go with
    // --replay".
    const struct {
        const char* kind;
        const char* const* refused;
        size_t count;
    } kinds[] = {{"--replay", kNotWithReplay, sizeof kNotWithReplay / sizeof *kNotWithReplay},
                 {"--join", kNotWithJoin, sizeof kNotWithJoin / sizeof *kNotWithJoin}};
    for (const auto& kind : kinds) {
        if (!given.count(kind.kind)) continue;
        for (size_t i = 0; i < kind.count; ++i)
            if (given.count(kind.refused[i])) {
                error = std::string(kind.refused[i]) + " does not go with " + kind.kind;
                return false;
            }
    }
    // Each pair is an option and the one it needs: --dump-at without --replay fails with
    // "--dump-at goes with --replay".
    const char* const kNeeds[][2] = {
        {"--slots", "--join"}, {"--guests", "--host"}, {"--guest-slots", "--host"}, {"--dump-at", "--replay"}};
    for (const auto& need : kNeeds)
        if (given.count(need[0]) && !given.count(need[1])) {
            error = std::string(need[0]) + " goes with " + need[1];
            return false;
        }
    // Through a relay: a host draws its code there (its port means
    // nothing); a guest names a room by its code. Without --relay, a join's
    // text in capitals as a code is one (its relay: $GORVANTA_RELAY); any
    // other is a host's address.
    if (given.count("--relay")) {
        // A relay serves only a host or a guest, so --relay alone is refused.
        if (!given.count("--host") && !given.count("--join")) {
            error = "--relay goes with --host or --join";
            return false;
        }
        // portGiven is true only when --host took a port word, so a bare --host with --relay
        // passes.
        if (o.portGiven) {
            error = "--host takes no port with --relay: the relay gives the game an invite code";
            return false;
        }
        // With --relay the join's text must be an invite code; NormalizeCode fills o.code, and its
        // reason is kept after the prefix.
        if (given.count("--join") && !relay::NormalizeCode(o.join, o.code, error)) {
            error = "--join with --relay takes an invite code: " + error;
            return false;
        }
    } else if (given.count("--join") && relay::IsCode(o.join)) {
        o.code = o.join;
    }
    // A browser speaks no UDP: the page plays a network game through a
    // relay only, and has no $GORVANTA_RELAY.
    if (program == Program::Page && (given.count("--host") || given.count("--join")) && !given.count("--relay")) {
        error = std::string("a network game in the page goes through a relay: ") +
                (given.count("--host") ? "?host&relay=URL" : "?join=CODE&relay=URL") +
                ", with the relay's URL (ws://HOST:PORT or wss://...)";
        return false;
    }
    // The exclusion lists leave at most one of --replay, --join and --host given, so the order of
    // this chain does not change the result; with none of them given, the Kind stays Play.
    if (given.count("--replay")) {
        o.kind = LaunchOptions::Kind::Replay;
    } else if (given.count("--join")) {
        o.kind = LaunchOptions::Kind::Join;
    } else if (given.count("--host")) {
        o.kind = LaunchOptions::Kind::Host;
    }
    // Both can't reach here, since they were refused together above; with neither given, the
    // Record default stays.
    if (given.count("--record")) o.record = LaunchOptions::Record::File;
    if (given.count("--no-record")) o.record = LaunchOptions::Record::Off;
    return true;
}

// --relay's URL comes first. Without it and without a code (a host without --relay, or a join by
// address) the result is "", meaning ENet. With a code, a set, non-empty environment value comes
// before the machine's default; an empty environment value counts as unset.
std::string RelayUrl(const LaunchOptions& options, const char* env, const std::string& machineDefault) {
    if (!options.relay.empty()) return options.relay;
    if (options.code.empty()) return "";
    if (env && *env) return env;
    return machineDefault;
}

// Page options that take a value, each with its leading "--" cut off by the pointer offset:
// "--replay" gives "replay". In table order these are clock, replay, host, guests, guest-slots,
// join, relay and slots, and PageArguments turns them back into words in this order.
std::vector<std::string> PageParameters() {
    std::vector<std::string> names;
    for (const Option& o : kOptions)
        if ((o.programs & kPage) && o.value) names.push_back(o.name + 2);
    return names;
}

std::vector<std::string> OptionNames(Program program) {
    std::vector<std::string> names;
    for (const Option& o : kOptions)
        if (o.programs & BitOf(program)) names.push_back(o.name);
    return names;
}

// The page's lines are built from the table. Help, version, no-record and the playback and network
// options are left out of the first line, which for the page keeps --clock and --guest-slots:
// "usage: the page [--clock HH:MM:SS.CC] [--guest-slots N,M|none]". Then come the playback line
// and the two relay lines.
std::string UsageSummary(Program program) {
    if (program == Program::Window) return std::string("usage: ") + kWindowSynopsis;
    if (program == Program::Headless) return std::string("usage: ") + kHeadlessSynopsis;
    const std::string p = ProgramName(program);
    std::string game;
    for (const Option& o : kOptions) {
        const std::string name = o.name;
        if (!(o.programs & BitOf(program)) || name == "--help" || name == "--version" || name == "--no-record")
            continue;
        const bool otherKind = name == "--replay" || name == "--join" || name == "--host" || name == "--relay" ||
                               name == "--guests" || name == "--slots" || name == "--dump-at";
        if (otherKind) continue;
        game += " [" + name + (o.value ? std::string(" ") + o.value : std::string()) +
                (name == "--record" ? " | --no-record]" : "]");
    }
    std::string text = "usage: " + p + game + "\n";
    const bool headless = program == Program::Headless;
    text += "       " + p + " --replay FILE" + (headless ? " [--dump-dir DIR] [--dump-at round|turn|end]" : "") + "\n";
    if (program != Program::Page) {
        text += "       " + p + " --host [PORT] [--guests N] [options of a game]\n";
        text += "       " + p + " --join HOST[:PORT] [--slots N,M]" +
                (headless ? " [--script FILE] [--dump-dir DIR] [--max-ms N]" : "") + "\n";
        text += "       " + p + " --help | --version\n";
    } else {
        text += "       " + p + " --host --relay URL [--guests N] [--guest-slots N,M|none] [--clock HH:MM:SS.CC]\n";
        text += "       " + p + " --join CODE --relay URL [--slots N,M]\n";
    }
    return text;
}

// The page's text lists every option of every program. Each row is the name and its value
// (optional ones in brackets), padded to 32 columns when shorter, then a column of w, h and p
// letters with '-' for a program that does not take the option, then its help. --record, for
// example, is marked "wh-".
std::string UsageText(Program program) {
    if (program == Program::Window) return std::string("Usage: ") + kWindowSynopsis + kWindowHelp;
    if (program == Program::Headless) return std::string("Usage: ") + kHeadlessSynopsis + kHeadlessHelp;
    std::string text = UsageSummary(program) +
                       "\nOptions (each program takes those marked with its letter: w gorvanta,\nh gorvanta-headless, "
                       "p the page's address, as ?replay=URL&clock=HH:MM:SS.CC):\n";
    for (size_t i = 0; i < sizeof kOptions / sizeof *kOptions; ++i) {
        const Option& o = kOptions[i];
        std::string left = std::string("  ") + o.name;
        if (o.value) left += o.valueOptional ? std::string(" [") + o.value + "]" : std::string(" ") + o.value;
        if (left.size() < 32) left.resize(32, ' ');
        std::string marks;
        marks += (o.programs & kWindow) ? 'w' : '-';
        marks += (o.programs & kHeadless) ? 'h' : '-';
        marks += (o.programs & kPage) ? 'p' : '-';
        text += left + " " + marks + "  " + kOptionHelp[i] + "\n";
    }
    return text;
}

// Passes this program's display name to the shared version text.
std::string VersionText(Program program) { return ::VersionText(ProgramName(program)); }

// argv[0], the program's own name, is skipped. A usage error prints the name, the reason and the
// usage summary on standard error. --help is answered before --version, so giving both prints only
// the help.
int ReadCommandLine(Program program, int argc, char** argv, LaunchOptions& options) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    if (!ParseOptions(program, args, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", ProgramName(program), error.c_str(), UsageSummary(program).c_str());
        return host::kExitUsage;
    }
    if (options.help) {
        std::fputs(UsageText(program).c_str(), stdout);
        // fflush and ferror catch output that could not be written, for example to a closed pipe,
        // and turn it into the exit code for lost output instead of success.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? host::kExitGameEnded : host::kExitOutputLost;
    }
    if (options.version) {
        std::fputs(VersionText(program).c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? host::kExitGameEnded : host::kExitOutputLost;
    }
    // -1 is no exit code: it tells main() to start the game with options as filled.
    return -1;
}

}  // namespace launch
