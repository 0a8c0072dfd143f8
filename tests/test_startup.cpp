// Start-up and the ways out of the program: Ctrl-Break, the memory report,
// and hostile configuration files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "game/startup.h"
#include "core/state.h"
#include "host/host.h"
#include "ui/input.h"
#include "support.h"

namespace {

const char* const kFarewell = "Thanks for playing Gorvanta!\n";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

TEST(Startup, CtrlBreakSaysFarewellOnceAndExitsZero) {
    // At the first retrace of start-up, while waiting for input, and a few
    // seconds into the run.
    for (const char* script : {"break\n", "dump waiting\nbreak\n", "wait 3000\nbreak\n"}) {
        // Each script is run in a fresh headless run; Ctrl-Break must end it with code 0, print
        // only the farewell, and leave no end dump.
        HeadlessRun run = RunHeadless("", script);
        EXPECT_EQ(run.exitCode, 0) << script;
        EXPECT_EQ(run.out, kFarewell) << script;
        EXPECT_FALSE(Exists(run.dir + "/dump/end.json")) << script;
        if (std::strstr(script, "dump waiting")) {
            // The waiting dump is taken before the break, so the break does not remove dumps made
            // earlier in the run.
            EXPECT_TRUE(Exists(run.dir + "/dump/waiting.json"));
        }
    }
}

namespace {

// Stands for whatever Ctrl-Break did before the game started.
void PreviousBreakHandler() { _exit(9); }

// Checks at the moment of exit what the way out left behind.
class ExitCheck : public host::HeadlessHost {
public:
    explicit ExitCheck(bool fades) : fades_(fades) {}
    // Counts switches from mode 13h into text mode 3 and records whether every byte of the colour
    // table was zero at that moment, which shows whether a fade to black ran first.
    void SetVideoMode(int mode) override {
        if (mode == 3 && videoMode == 0x13) {
            ++textModes_;
            blackAtTextMode_ =
                std::all_of(colourTable, colourTable + sizeof colourTable, [](uint8_t c) { return c == 0; });
        }
        HeadlessHost::SetVideoMode(mode);
    }
    void TextOut(const std::string& text) override { out_ += text; }
    // Replaces the normal exit: the child leaves with 0 only if the exit code was 0, text mode was
    // entered exactly once, the output was exactly the farewell, the fade matched what was
    // expected, and the earlier break handler is back in place. Anything else leaves with 1.
    void BeforeExit(int code) override {
        const bool ok = code == 0 && textModes_ == 1 && out_ == kFarewell && blackAtTextMode_ == fades_ &&
                        host::GetBreakHandler() == PreviousBreakHandler;
        _exit(ok ? 0 : 1);
    }

private:
    bool fades_;
    int textModes_ = 0;
    bool blackAtTextMode_ = false;
    std::string out_;
};

// Runs the whole program in a child with a handler already in place; `leave`
// is called at each wait for input once the menu is up.
int ExitStatus(bool fades, const std::function<void(ExitCheck&, int)>& leave) {
    const TempDir dir("gorvanta-exit");
    if (dir.path().empty()) return -1;
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(2);
        // Static storage keeps the host object alive for the whole child run, since the idle hook
        // and the installed host refer to it.
        static ExitCheck check(fades);
        host::Install(&check);
        ResetWholeGame(check.heapSize);
        // This handler is installed before GameMain so the game has one to save and restore; if it
        // were ever called, the child would exit with 9 and the check would fail.
        host::SetBreakHandler(PreviousBreakHandler);
        int idle = 0;
        // Runs at each wait for input. While keys are pending it does nothing; otherwise it calls
        // leave with a count starting at 0. A run that has not exited after five such calls is
        // stopped with code 3.
        check.idleHook = [&] {
            if (!check.keys.Empty()) return;
            if (idle > 4) _exit(3);
            leave(check, idle++);
        };
        GameMain();
    }
    int status = 0;
    // Returns -1 when the wait fails or the child was ended by a signal, so only a real exit code
    // reaches the expectation.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(Startup, BothWaysOutPutTheOldBreakHandlerBack) {
    // "Exit to DOS": fade, text mode, farewell.
    EXPECT_EQ(ExitStatus(true,
                         [](ExitCheck& c, int idle) {
                             // The first wait receives 'x' and every later wait 'y'.
                             c.keys.Push(host::BiosKey{static_cast<uint8_t>(idle == 0 ? 'x' : 'y'), 0, 0, 0});
                         }),
              0);
    // Ctrl-Break in the menu: text mode at once, with the menu's colours still on.
    EXPECT_EQ(ExitStatus(false, [](ExitCheck&, int) { host::BreakPressed(); }), 0);
}

// Each heap size runs out at a different allocation. The pointer background needs 148 bytes and
// each tank 52, so 355 = 148 + 3 × 52 + 51 fits three tanks and leaves 51 bytes when tank 3 is
// asked for.
TEST(Startup, MemoryReportNamesWhatCouldNotBeHad) {
    const struct {
        const char* heap;
        const char* location;
        int existing;
    } cases[] = {
        {"0", "MouseBackground", 0},
        {"100", "MouseBackground", 100},
        {"148", "Tank 0", 0},   // the pointer fits, no tank does
        {"355", "Tank 3", 51},  // 148 + 3 tanks of 52 + 51
    };
    for (const auto& c : cases) {
        HeadlessRun run = RunHeadless(std::string("--heap ") + c.heap, "");
        const int required = std::strcmp(c.location, "MouseBackground") == 0 ? 148 : 52;
        EXPECT_EQ(run.exitCode, 1) << c.heap;
        EXPECT_EQ(run.out, std::string("Memory Allocation failed!\n") + "Location:        " + c.location + "\n" +
                               "Required Memory: " + std::to_string(required) + " Bytes\n" +
                               "Existing Memory: " + std::to_string(c.existing) + " Bytes\n" + "\n")
            << c.heap;
        // A failed allocation ends the run before any state dump is written.
        EXPECT_TRUE(std::filesystem::is_empty(run.dir + "/dump")) << c.heap;
    }
}

namespace {

// Runs each case in a directory of its own, as start-up reads the file from
// the current directory.
class Configuration : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ASSERT_NE(dir_.path(), "");
        // The directory change is undone by destroying this object, so it must live for the whole
        // test.
        inDir_ = std::make_unique<ScopedChdir>(dir_.path());
        ASSERT_TRUE(inDir_->ok());
    }
    void TearDown() override {
        // The working directory is put back first, before the base fixture tears down and before
        // the temporary directory is removed with the fixture.
        inDir_.reset();
        GameTest::TearDown();
    }
    void WriteFile(const std::string& bytes) {
        std::ofstream out(dir_.path() + "/GORVANTA.CFG", std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // The first 17 bytes of the options block are the whole file layout, so comparing them as a
    // string checks every field at once.
    std::string Options() const { return std::string(reinterpret_cast<const char*>(&GameOptions), 17); }

    TempDir dir_{"gorvanta-cfg"};
    std::unique_ptr<ScopedChdir> inDir_;
};

std::string DefaultBytes() {
    GameOptionsBlock o = DefaultOptions();
    return std::string(reinterpret_cast<const char*>(&o), 17);
}

const std::string kSeventeen("\x02\x05\x28\x00\x8c\x00\x0a\x63\x0f\x00\x46\x00\x14\x00\x04\xc8\x00", 17);

}  // namespace

TEST_F(Configuration, MissingOrUnreadableFileKeepsTheDefaults) {
    ReadConfiguration();
    EXPECT_EQ(Options(), DefaultBytes());
    // A directory with the file's name can be opened but not read, which exercises the
    // read-failure path rather than the missing-file one.
    ASSERT_EQ(mkdir((dir_.path() + "/GORVANTA.CFG").c_str(), 0755), 0);  // opens, but nothing can be read
    ReadConfiguration();
    EXPECT_EQ(Options(), DefaultBytes());
}

TEST_F(Configuration, FileReplacesAsManyLeadingBytesAsItHolds) {
    const struct {
        const char* what;
        std::string file;
        std::string options;
    } cases[] = {
        {"empty", "", DefaultBytes()},
        {"exactly 17 bytes", kSeventeen, kSeventeen},
        {"1000 bytes", kSeventeen + std::string(1000 - 17, '\x55'), kSeventeen},
        {"17 bytes of FFh", std::string(17, '\xff'), std::string(17, '\xff')},
    };
    for (const auto& c : cases) {
        // Options are reset before each case, so a short file's untouched bytes must come out as
        // the defaults and not as the previous case's values.
        GameOptions = DefaultOptions();
        WriteFile(c.file);
        ReadConfiguration();
        EXPECT_EQ(Options(), c.options) << c.what;
    }
}

TEST_F(Configuration, FiveBytesSetTimeSlopeUpperBorderAndHalfTheLowerBorder) {
    // The five bytes land at offsets 0 to 4: the time of day, the slope, the 16-bit upper border
    // stored low byte first (0x0020 = 32), and only the low byte of the lower border.
    WriteFile(std::string("\x02\x07\x20\x00\xff", 5));
    ReadConfiguration();
    EXPECT_EQ(GameOptions.TimeOfDay, 2);
    EXPECT_EQ(GameOptions.SlopeFactor, 7);
    EXPECT_EQ(GameOptions.UpperBorder, 32);
    EXPECT_EQ(GameOptions.LowerBorder, 0x00FF);  // the default 150 has a high byte of 0
    const GameOptionsBlock d = DefaultOptions();
    EXPECT_EQ(GameOptions.PlayerCount, d.PlayerCount);
    EXPECT_EQ(GameOptions.RoundCount, d.RoundCount);
    EXPECT_EQ(GameOptions.Gravity, d.Gravity);
    EXPECT_EQ(GameOptions.CrumblePercent, d.CrumblePercent);
    EXPECT_EQ(GameOptions.ReboundPercent, d.ReboundPercent);
    EXPECT_EQ(GameOptions.MaximalWind, d.MaximalWind);
    EXPECT_EQ(GameOptions.Speed, d.Speed);
    EXPECT_EQ(GameOptions.Sound, d.Sound);
}

TEST_F(Configuration, AllOnesStayInsideTheGamesLimits) {
    WriteFile(std::string(17, '\xff'));
    ReadConfiguration();
    EXPECT_EQ(GameOptions.PlayerCount, 255);  // read as it stands, used in range
    // The stored count stays 255, and only its use is clamped to ten players; a time of day of 255
    // is likewise used as 4, the random choice.
    EXPECT_EQ(PlayerCountInRange(), 10);
    EXPECT_EQ(TimeOfDayInRange(), 4);
}

TEST(Startup, AllOnesConfigurationRunsAndWaits) {
    const std::map<std::string, std::string> files = {{"GORVANTA.CFG", std::string(17, '\xff')}};
    HeadlessRun waiting = RunHeadless("", "", files);
    // Given no input at all, the run waits until it is stopped with code 3 and prints nothing, so
    // the all-ones options neither crash start-up nor end the program.
    EXPECT_EQ(waiting.exitCode, 3);
    EXPECT_EQ(waiting.out, "");
    std::ifstream in(waiting.dir + "/dump/end.json");
    // Parsing with exceptions turned off yields a discarded value instead of throwing, so a
    // missing or broken dump fails the expectation below rather than aborting the test.
    nlohmann::json end = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(end["GameOptions"]["PlayerCount"], 255) << "the file is not rewritten";

    HeadlessRun broken = RunHeadless("", "wait 1000\nbreak\n", files);
    EXPECT_EQ(broken.exitCode, 0);
    EXPECT_EQ(broken.out, kFarewell);
}
