// The one grammar of every program's options: what each command line means,
// which program takes which option, which options go together, and the one
// reader of scripts and recordings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launch/options.h"
#include "launch/read_input.h"
#include "replay/codec.h"
#include "temp_dir.h"

namespace {

using launch::LaunchOptions;
using launch::Program;
using Kind = LaunchOptions::Kind;

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// What a command line means, in a few words, or "error: ..." when refused.
std::string Meaning(Program program, const std::string& line) {
    LaunchOptions o;
    std::string error;
    if (!launch::ParseOptions(program, Words(line), o, error)) return "error: " + error;
    std::string m;
    switch (o.kind) {
        case Kind::Play: m = "play"; break;
        case Kind::Replay: m = "replay " + o.replayPath; break;
        case Kind::Host: m = "host " + std::to_string(o.port) + " guests " + std::to_string(o.guests); break;
        case Kind::Join: m = "join " + o.join; break;
    }
    if (!o.slots.empty()) {
        m += " slots";
        for (uint8_t s : o.slots) m += " " + std::to_string(s);
    }
    if (o.record == LaunchOptions::Record::File) m += " record " + o.recordPath;
    if (o.record == LaunchOptions::Record::Off) m += " no-record";
    if (o.guestSlotsGiven) m += " guest-slots " + std::to_string(o.guestSlots);
    if (o.clockGiven) m += " clock " + std::to_string(o.clock);
    if (o.heapGiven) m += " heap " + std::to_string(o.heap);
    if (o.maxMsGiven) m += " max-ms " + std::to_string(o.maxMs);
    if (!o.script.empty()) m += " script " + o.script;
    if (!o.dir.empty()) m += " dir " + o.dir;
    if (!o.dumpDir.empty()) m += " dump-dir " + o.dumpDir;
    if (!o.soundLog.empty()) m += " sound-log " + o.soundLog;
    if (o.dumpAt == LaunchOptions::DumpAt::Round) m += " dump-at round";
    if (o.dumpAt == LaunchOptions::DumpAt::Turn) m += " dump-at turn";
    if (!o.relay.empty()) m += " relay " + o.relay;
    if (!o.code.empty()) m += " code " + o.code;
    if (o.help) m += " help";
    if (o.version) m += " version";
    return m;
}

}  // namespace

TEST(LaunchOptions, OneGrammarForEveryProgram) {
    const Program W = Program::Window, H = Program::Headless, P = Program::Page;
    const struct {
        Program program;
        const char* line;
        const char* meaning;
    } cases[] = {
        // A game of this machine.
        {W, "", "play"},
        {H, "", "play"},
        {W, "--record a.gvr", "play record a.gvr"},
        {W, "--no-record", "play no-record"},
        {H, "--no-record", "error: --no-record is not an option of gorvanta-headless"},
        {H, "--clock 07:08:09.10 --heap 1000 --max-ms 5", "play clock 2568910 heap 1000 max-ms 5"},
        {H, "--clock 23:59:59.99", "play clock 8639999"},
        {H, "--heap 16777216", "play heap 16777216"},
        {H, "--max-ms 1000000000000", "play max-ms 1000000000000"},
        {H, "--script - --dir d --dump-dir e --sound-log s", "play script - dir d dump-dir e sound-log s"},
        // The last of an option counts.
        {H, "--heap 5 --heap 7", "play heap 7"},
        // Playback.
        {W, "--replay g.gvr", "replay g.gvr"},
        // A recording given alone (opened from the desktop) is played back.
        {W, "g.gvr", "replay g.gvr"},
        {W, "g.gvr h.gvr", "error: one recording at a time"},
        {W, "--replay g.gvr h.gvr", "error: one recording at a time"},
        {W, "--replay g.gvr --replay h.gvr", "error: one recording at a time"},
        {W, "g.gvr --record x.gvr", "error: --record does not go with --replay"},
        {H, "g.gvr", "error: unknown option g.gvr"},
        {H, "--replay - --dump-at turn --dump-dir d", "replay - dump-dir d dump-at turn"},
        {H, "--replay g.gvr --dump-at round", "replay g.gvr dump-at round"},
        {P, "--replay https://example.org/g.gvr", "replay https://example.org/g.gvr"},
        {P, "--clock 12:00:00.00", "play clock 4320000"},
        {P, "--replay g.gvr --clock 12:00:00.00", "error: --clock does not go with --replay"},
        // Hosting: the port may be left out, in every program alike.
        {W, "--host", "host 7170 guests 0"},
        {H, "--host", "host 7170 guests 0"},
        {H, "--host 0 --guests 9", "host 0 guests 9"},
        {W, "--host --guests 2", "host 7170 guests 2"},
        {W, "--guests 2 --host 65535", "host 65535 guests 2"},
        {H, "--host 0 --record x.gvr", "host 0 guests 0 record x.gvr"},
        // The slots a host's guests may claim (bit n: slot n); none: only watching.
        {W, "--host --guest-slots 2,10", "host 7170 guests 0 guest-slots 1028"},
        {H, "--host 0 --guest-slots none", "host 0 guests 0 guest-slots 0"},
        {H, "--host 0 --guest-slots 11", "error: --guest-slots: slot 11 is out of range 1..10"},
        {W, "--guest-slots 2", "error: --guest-slots goes with --host"},
        {H, "--join a --guest-slots 2", "error: --guest-slots does not go with --join"},
        // Joining.
        {W, "--join example.org", "join example.org"},
        {H, "--join 127.0.0.1:7170 --slots 2,10 --script s --max-ms 9",
         "join 127.0.0.1:7170 slots 2 10 max-ms 9 script s"},
        {H, "--join 127.0.0.1:7170 --dump-dir d", "join 127.0.0.1:7170 dump-dir d"},
        // A guest keeps the host's stream only in a file named.
        {W, "--join a --record x.gvr", "join a record x.gvr"},
        {H, "--join a --record x.gvr", "join a record x.gvr"},
        // Through a relay: a host takes no port, a guest names the game by
        // its invite code (as typed: spaces, dashes and small letters are
        // fine). Without --relay, a code in capitals is one (its relay comes
        // later, from $GORVANTA_RELAY), anything else is a host's name.
        {W, "--host --relay ws://relay.example:7180", "host 7170 guests 0 relay ws://relay.example:7180"},
        {H, "--host --relay wss://relay.example/g --guests 2 --record x.gvr",
         "host 7170 guests 2 record x.gvr relay wss://relay.example/g"},
        {H, "--relay ws://r --host --guest-slots 2", "host 7170 guests 0 guest-slots 4 relay ws://r"},
        {W, "--join k7p-q2m --relay ws://r", "join k7p-q2m relay ws://r code K7PQ2M"},
        {H, "--join K7PQ2M --relay ws://r --slots 2", "join K7PQ2M slots 2 relay ws://r code K7PQ2M"},
        {H, "--join K7PQ2M", "join K7PQ2M code K7PQ2M"},
        {W, "--join server", "join server"},
        {W, "--join k7pq2m", "join k7pq2m"},
        {H, "--join K7PQ2M:7170", "join K7PQ2M:7170"},
        {H, "--host 0 --relay ws://r",
         "error: --host takes no port with --relay: the relay gives the game an invite code"},
        {W, "--join K7PQ2O --relay ws://r",
         "error: --join with --relay takes an invite code: an invite code has no 0, O, 1, I or L"},
        {H, "--join ab:7170 --relay ws://r",
         "error: --join with --relay takes an invite code: an invite code is made of the letters and digits 2 to 9"},
        {H, "--join K7PQ2 --relay ws://r",
         "error: --join with --relay takes an invite code: an invite code has 6 characters"},
        {W, "--relay ws://r", "error: --relay goes with --host or --join"},
        {H, "--host --relay http://r", "error: --relay takes the relay's URL, ws://HOST[:PORT] or wss://..."},
        {H, "--host --relay", "error: missing URL for --relay"},
        {W, "--replay g.gvr --relay ws://r", "error: --relay does not go with --replay"},
        {P, "--relay ws://r", "error: --relay goes with --host or --join"},
        // Questions.
        {W, "--help", "play help"},
        {W, "-h", "play help"},
        {H, "-h", "play help"},
        {H, "--version", "play version"},
        // Unknown options, options of another program, missing values.
        {W, "--bogus", "error: unknown option --bogus"},
        {H, "-x", "error: unknown option -x"},
        {W, "--script s", "error: --script is not an option of gorvanta"},
        {W, "--clock 12:00:00.00", "error: --clock is not an option of gorvanta"},
        {P, "--script s.txt", "error: --script is not an option of the page"},
        {P, "--host 5 --relay ws://r:1",
         "error: --host takes no port with --relay: the relay gives the game an invite code"},
        {P, "--record a.gvr", "error: --record is not an option of the page"},
        {W, "--replay", "error: missing FILE for --replay"},
        {H, "--script", "error: missing FILE for --script"},
        {H, "--dump-at", "error: missing round|turn|end for --dump-at"},
        // Values out of range.
        {H, "--clock 24:00:00.00", "error: --clock takes HH:MM:SS.CC, not '24:00:00.00'"},
        {H, "--clock noon", "error: --clock takes HH:MM:SS.CC, not 'noon'"},
        {H, "--heap 16777217", "error: --heap takes 0 to 16777216 bytes"},
        {H, "--heap -1", "error: --heap takes 0 to 16777216 bytes"},
        {H, "--max-ms 1000000000001", "error: --max-ms takes milliseconds"},
        {H, "--max-ms soon", "error: --max-ms takes milliseconds"},
        {W, "--host 65536", "error: --host takes a port number 0..65535 (0: any free port)"},
        {H, "--host x1", "error: --host takes a port number 0..65535 (0: any free port)"},
        {H, "--host 0 --guests 10", "error: --guests takes 0..9"},
        {W, "--join a --slots 0", "error: slot 0 is out of range 1..10"},
        {H, "--join a --slots 2,2", "error: slot 2 given twice"},
        {H, "--replay g.gvr --dump-at lunch", "error: --dump-at takes round, turn or end"},
        // What does not go together.
        {W, "--record a.gvr --no-record", "error: --record and --no-record exclude each other"},
        {W, "--replay g.gvr --no-record", "error: --no-record does not go with --replay"},
        {W, "--replay g.gvr --host", "error: --host does not go with --replay"},
        {H, "--replay g.gvr --join a", "error: --join does not go with --replay"},
        {H, "--replay g.gvr --script s", "error: --script does not go with --replay"},
        {H, "--join a --host 0", "error: --host does not go with --join"},
        {H, "--join a --clock 12:00:00.00", "error: --clock does not go with --join"},
        {H, "--join a --dump-at turn", "error: --dump-at does not go with --join"},
        {W, "--slots 2", "error: --slots goes with --join"},
        {H, "--guests 2", "error: --guests goes with --host"},
        {H, "--dump-at turn", "error: --dump-at goes with --replay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Meaning(c.program, c.line), c.meaning) << launch::ProgramName(c.program) << " " << c.line;
}

// The relay a game goes through: --relay first; a code joined without it
// takes $GORVANTA_RELAY, then the machine's own (the window's settings);
// a game over ENet has none, whatever the environment says.
TEST(LaunchOptions, TheRelaysURLComesFromTheOptionThenTheEnvironmentThenTheMachine) {
    const struct {
        const char* line;
        const char* env;
        const char* machine;
        const char* url;
    } cases[] = {
        {"--join K7PQ2M --relay ws://given", "ws://env", "ws://machine", "ws://given"},
        {"--host --relay ws://given", "ws://env", "ws://machine", "ws://given"},
        {"--join K7PQ2M", "ws://env", "ws://machine", "ws://env"},
        {"--join K7PQ2M", nullptr, "ws://machine", "ws://machine"},
        {"--join K7PQ2M", "", "ws://machine", "ws://machine"},
        {"--join K7PQ2M", nullptr, "", ""},
        {"--join 127.0.0.1:7170", "ws://env", "ws://machine", ""},
        {"--host", "ws://env", "ws://machine", ""},
    };
    for (const auto& c : cases) {
        LaunchOptions o;
        std::string error;
        ASSERT_TRUE(launch::ParseOptions(Program::Headless, Words(c.line), o, error)) << c.line << ": " << error;
        EXPECT_EQ(launch::RelayUrl(o, c.env, c.machine), c.url) << c.line;
    }
}

// The page's address gives the same options: ?replay=URL&clock=... are
// --replay and --clock, and what the page does not take is not read.
TEST(LaunchOptions, ThePageParametersAreTheSameOptions) {
    EXPECT_EQ(launch::PageParameters(),
              (std::vector<std::string>{"clock", "replay", "host", "guests", "guest-slots", "join", "relay", "slots"}));
    const struct {
        std::map<std::string, std::string> address;
        std::vector<std::string> args;
    } cases[] = {
        {{{"clock", "01:02:03.04"}, {"dir", "/tmp"}}, {"--clock", "01:02:03.04"}},
        {{{"replay", "games/a.gvr"}, {"record", "x"}}, {"--replay", "games/a.gvr"}},
        {{{"replay", "games/a.gvr"}, {"clock", "01:02:03.04"}}, {"--clock", "01:02:03.04", "--replay", "games/a.gvr"}},
        // ?host has no value: the option alone.
        {{{"host", ""}, {"relay", "ws://r:1"}, {"guests", "1"}}, {"--host", "--guests", "1", "--relay", "ws://r:1"}},
        {{{"join", "K7PQ2M"}, {"relay", "ws://r:1"}, {"slots", "2"}},
         {"--join", "K7PQ2M", "--relay", "ws://r:1", "--slots", "2"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto args = launch::PageArguments([&c](const char* name, std::string& value) {
            const auto it = c.address.find(name);
            if (it == c.address.end()) return false;
            value = it->second;
            return true;
        });
        EXPECT_EQ(args, c.args);
    }
}

// The page plays a network game through a relay only: what its address
// asks is read as the same options would be, and what it cannot do is
// refused with a line that says how to ask.
TEST(LaunchOptions, ThePageHostsAndJoinsThroughARelayOnly) {
    const struct {
        std::vector<std::string> args;
        const char* error;  // nullptr: taken
        Kind kind;
        const char* code;
    } cases[] = {
        {{"--host", "--relay", "ws://127.0.0.1:7180"}, nullptr, Kind::Host, ""},
        {{"--host", "--guests", "2", "--relay", "wss://r.example/g"}, nullptr, Kind::Host, ""},
        {{"--join", "k7p-q2m", "--relay", "ws://127.0.0.1:7180", "--slots", "2"}, nullptr, Kind::Join, "K7PQ2M"},
        {{"--join", "K7PQ2M", "--relay", "ws://127.0.0.1:7180"}, nullptr, Kind::Join, "K7PQ2M"},
        {{"--host"}, "a network game in the page goes through a relay: ?host&relay=URL", Kind::Play, ""},
        {{"--join", "K7PQ2M"}, "a network game in the page goes through a relay: ?join=CODE&relay=URL", Kind::Play, ""},
        {{"--join", "127.0.0.1:7170", "--relay", "ws://r:1"},
         "--join with --relay takes an invite code",
         Kind::Play,
         ""},
        {{"--host", "7170", "--relay", "ws://r:1"}, "--host takes no port with --relay", Kind::Play, ""},
        {{"--relay", "ws://r:1"}, "--relay goes with --host or --join", Kind::Play, ""},
        {{"--relay", "http://r"}, "--relay takes the relay's URL", Kind::Play, ""},
        {{"--slots"}, "missing N,M for --slots", Kind::Play, ""},
        {{"--join", "K7PQ2M", "--relay", "ws://r:1", "--clock", "12:00:00.00"},
         "--clock does not go with --join",
         Kind::Play,
         ""},
    };
    for (const auto& c : cases) {
        launch::LaunchOptions o;
        std::string error;
        const bool ok = launch::ParseOptions(Program::Page, c.args, o, error);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        if (!c.error) {
            EXPECT_TRUE(ok) << line << error;
            EXPECT_EQ(o.kind, c.kind) << line;
            EXPECT_EQ(o.code, c.code) << line;
        } else {
            EXPECT_FALSE(ok) << line;
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << line << ": " << error;
        }
    }
}

// Each program's usage text begins "Usage: PROGRAM " and shows every option
// the program takes, as an entry of its own ("  -h, --help" for the two
// names of the question), and no option the program refuses; each
// program's questions are answered on standard output with exit code 0.
TEST(LaunchOptions, HelpNamesEveryOptionAndVersionNamesTheLogic) {
    for (Program program : {Program::Window, Program::Headless}) {
        const std::string text = launch::UsageText(program);
        const std::string name = launch::ProgramName(program);
        EXPECT_EQ(text.rfind("Usage: " + name + " ", 0), 0u) << name;
        const std::vector<std::string> taken = launch::OptionNames(program);
        for (const std::string& option : taken) {
            const std::string entry =
                option == "-h" || option == "--help" ? "\n  -h, --help " : "      " + option + " ";
            EXPECT_NE(text.find(entry), std::string::npos) << name << " " << option;
        }
        for (const std::string& option :
             launch::OptionNames(Program::Window == program ? Program::Headless : Program::Window)) {
            bool isTaken = false;
            for (const std::string& t : taken) isTaken = isTaken || t == option;
            if (!isTaken) {
                EXPECT_EQ(text.find(" " + option + " "), std::string::npos) << name << " " << option;
            }
        }
    }
    const std::string text = launch::UsageText(Program::Headless);

    const std::string out = std::string(GORVANTA_HEADLESS) + " --help >help.txt 2>err.txt";
    TempDir dir;
    const std::string here = "cd '" + dir.path() + "' && ";
    int status = std::system((here + out).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream help(dir.path() + "/help.txt");
    std::stringstream printed;
    printed << help.rdbuf();
    EXPECT_EQ(printed.str(), text);
    status = std::system((here + GORVANTA_HEADLESS + " --version >version.txt 2>err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream version(dir.path() + "/version.txt");
    std::string line;
    std::getline(version, line);
    EXPECT_EQ(line.substr(0, 18), "gorvanta-headless ");
    std::getline(version, line);
    EXPECT_EQ(line, "recordings: format " + std::to_string(replay::kFormatVersion) + ", game logic " +
                        std::to_string(replay::kLogicVersion));
}

// Scripts and recordings are read one way: a regular file whole, or
// standard input; a directory, a FIFO or a file too large is refused with
// the reason.
TEST(LaunchOptions, TheOneReaderTakesRegularFilesOnly) {
    TempDir dir;
    const std::string file = dir.path() + "/a.txt", fifo = dir.path() + "/fifo", missing = dir.path() + "/none";
    std::ofstream(file) << "key a\nkey b\n";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        size_t max;
        bool ok;
        const char* result;  // the bytes, or the reason
    } cases[] = {
        {file, 100, true, "key a\nkey b\n"},
        {file, 12, true, "key a\nkey b\n"},
        {file, 11, false, "more than 11 bytes"},
        {dir.path(), 100, false, "it is a directory"},
        {fifo, 100, false, "it is not a regular file"},
        {missing, 100, false, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string bytes, why;
        EXPECT_EQ(launch::ReadInput(c.path, c.max, bytes, why), c.ok) << c.path;
        EXPECT_EQ(c.ok ? bytes : why, c.result) << c.path;
    }
}
