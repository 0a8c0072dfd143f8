// The windowed program's recordings: every game kept under XDG_DATA_HOME,
// the newest fifty, --record and --no-record, a recording that cannot be
// written, and playbacks of bad files. The program runs on SDL's offscreen
// driver; SIGINT (Ctrl-Break) ends it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../temp_dir.h"
#include "replay/codec.h"
#include "replay/recorder.h"
#include "window/recordings.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> List(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Sets a file's modification time (seconds since 1970).
void SetTime(const std::string& path, std::time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(dir_, ""); }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the game with its standard output and error in files; env
    // sets further variables (an empty value unsets one).
    void Start(const std::vector<std::string>& args, const std::string& dataHome,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        // A waiter must never see the last run's output as this run's.
        unlink((dir_ + "/stdout").c_str());
        unlink((dir_ + "/stderr").c_str());
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
            setenv("GORVANTA_CLOCK", "10:20:30.40", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // No OpenGL probe: its drivers leak behind the leak checker.
            setenv("SDL_RENDER_DRIVER", "software", 1);
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
            setenv("LSAN_OPTIONS", "suppressions=" GORVANTA_LSAN_SUPPRESSIONS, 1);
            for (const auto& [name, value] : env) {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            int in = open("/dev/null", O_RDONLY);
            int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (closedStdout_) {
                // A pipe whose reader is gone; SIGPIPE as a shell leaves it.
                int fds[2];
                if (pipe(fds) != 0) _exit(127);
                close(fds[0]);
                out = fds[1];
                signal(SIGPIPE, SIG_DFL);
            }
            int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(GORVANTA_GAME_PROGRAM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    // Waits (up to 30 s) for path to hold some bytes.
    bool WaitForFile(const std::string& path) {
        for (int i = 0; i < 300; ++i) {
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Waits (up to 30 s) until the program catches SIGINT, so that a
    // Ctrl-Break sent next is the game's and not the default end.
    bool WaitForSigintCaught() {
        for (int i = 0; i < 300; ++i) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Ctrl-Break, then the exit code (-1: did not end within 30 s).
    int Break() {
        kill(pid_, SIGINT);
        return Finish();
    }
    int Finish() {
        for (int i = 0; i < 300; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    std::string Headless(const std::string& recording) {
        const std::string cmd = std::string(GORVANTA_HEADLESS_PROGRAM) + " --replay '" + recording + "' --dump-dir '" +
                                dir_ + "' > '" + dir_ + "/headless' 2>&1";
        const int rc = std::system(cmd.c_str());
        return std::to_string(WEXITSTATUS(rc)) + " " + ReadAll(dir_ + "/headless");
    }

    const TempDir tempDir_{"gorvanta-program"};
    const std::string dir_ = tempDir_.path();
    pid_t pid_ = -1;
    bool closedStdout_ = false;
};

}  // namespace

TEST(RecordingNames, OnlyTheWindowsOwnNamesCount) {
    EXPECT_TRUE(host::IsRecordingName("gorvanta-20261217-161818.gvr"));
    EXPECT_TRUE(host::IsRecordingName("gorvanta-20261217-161818-2.gvr"));
    EXPECT_TRUE(host::IsRecordingName("gorvanta-20261217-161818-999.gvr"));
    EXPECT_TRUE(host::IsRecordingName("gorvanta-20240229-235960.gvr")) << "a leap day and a leap second";
    for (const char* other :
         {"gorvanta-20261217-161818.png", "gorvanta-2026121-161818.gvr", "gorvanta-20261217_161818.gvr", "my-game.gvr",
          "gorvanta-20261217-161818-.gvr", "gorvanta-20261217-161818-02.gvr", "gorvanta-20261217-161818-1000.gvr",
          "gorvanta-20261217-161818.gvr.tmp", "Gorvanta-20261217-161818.gvr",
          // Names the window cannot have written: impossible dates and times,
          // a "-1" it never adds.
          "gorvanta-00000000-000000.gvr", "gorvanta-99999999-999999.gvr", "gorvanta-20250230-120000.gvr",
          "gorvanta-20230229-120000.gvr", "gorvanta-20251301-120000.gvr", "gorvanta-20250101-240000.gvr",
          "gorvanta-20250101-126000.gvr", "gorvanta-19691231-235959.gvr", "gorvanta-20261217-161818-1.gvr"})
        EXPECT_FALSE(host::IsRecordingName(other)) << other;
}

// Pruning goes by the files' own times and touches nothing but the window's
// own recordings: foreign names, links and folders stay and count for
// nothing, empty recordings and killed starts' temporary files go, and the
// newest stays whatever its name says (a change of time zone westward
// gives the newest file the older name).
TEST(RecordingNames, PruningTakesOnlyTheOldestOfTheWindowsOwn) {
    const TempDir temp("gorvanta-prune");
    const std::string dir = temp.path();
    const std::time_t day = 86400, start = 1735732800;
    struct Planted {
        const char* name;
        std::time_t time;
        bool stays;
    } planted[] = {
        // Its own, oldest first by their times: three go to keep two.
        {"gorvanta-20250101-120000.gvr", start, false},
        {"gorvanta-20250102-120000.gvr", start + day, false},
        {"gorvanta-20250102-120000-2.gvr", start + day + 1, false},
        {"gorvanta-20250104-120000.gvr", start + 3 * day, true},
        // The newest file, named an hour before the one above.
        {"gorvanta-20250104-110000.gvr", start + 3 * day + 3600, true},
        // Names it never writes, however old.
        {"gorvanta-00000000-000000.gvr", start - 9 * day, true},
        {"gorvanta-99999999-999999.gvr", start - 9 * day, true},
        {"gorvanta-20250230-120000.gvr", start - 9 * day, true},
        {"gorvanta-20250101-120000-1.gvr", start - 9 * day, true},
        {"gorvanta-20250101-120000.gvr.tmp.Notes1", start - 9 * day, true},
        {"my-game.gvr", start - 9 * day, true},
    };
    for (const Planted& p : planted) {
        Touch(dir + "/" + p.name);
        SetTime(dir + "/" + p.name, p.time);
    }
    // A link and a folder of its own naming; an empty recording; what a
    // killed start left.
    Touch(dir + "/target");
    ASSERT_EQ(symlink("target", (dir + "/gorvanta-20240101-120000.gvr").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/gorvanta-20240102-120000.gvr").c_str(), 0755), 0);
    std::ofstream(dir + "/gorvanta-20240103-120000.gvr").close();
    Touch(dir + "/gorvanta-20250101-120000.gvr.tmp.0123456789abcdef");

    EXPECT_EQ(host::PruneRecordings(dir, 2), 4) << "three old ones and the empty one";
    const std::vector<std::string> left = List(dir);
    for (const Planted& p : planted)
        EXPECT_EQ(std::find(left.begin(), left.end(), p.name) != left.end(), p.stays) << p.name;
    for (const char* kept : {"gorvanta-20240101-120000.gvr", "gorvanta-20240102-120000.gvr", "target"})
        EXPECT_NE(std::find(left.begin(), left.end(), kept), left.end()) << kept;
    for (const char* gone : {"gorvanta-20240103-120000.gvr", "gorvanta-20250101-120000.gvr.tmp.0123456789abcdef"})
        EXPECT_EQ(std::find(left.begin(), left.end(), gone), left.end()) << gone;

    // Asked to keep none, it still keeps the newest.
    EXPECT_EQ(host::PruneRecordings(dir, 0), 1);
    const std::vector<std::string> last = List(dir);
    EXPECT_NE(std::find(last.begin(), last.end(), "gorvanta-20250104-110000.gvr"), last.end());
    EXPECT_EQ(std::find(last.begin(), last.end(), "gorvanta-20250104-120000.gvr"), last.end());
}

// Two windows started in the same second (here twelve processes with the
// same clock) each get a recording of their own, under its own name.
TEST(RecordingNames, WindowsStartedInOneSecondGetAFileEach) {
    const TempDir temp("gorvanta-same-second");
    const std::string dir = temp.path();
    const std::time_t now = 1766000000;
    constexpr int kWindows = 12;
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int w = 0; w < kWindows; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            replay::FileSink sink(dir, [now](int n) { return host::StampedName(".gvr", now, n); });
            sink.Write("window " + std::to_string(w));
            sink.Close();
            _exit(sink.Failed() ? 1 : 0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> names = List(dir);
    ASSERT_EQ(names.size(), static_cast<size_t>(kWindows));
    std::vector<std::string> contents;
    for (const std::string& n : names) {
        EXPECT_TRUE(host::IsRecordingName(n)) << n;
        contents.push_back(ReadAll(dir + "/" + n));
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(std::unique(contents.begin(), contents.end()), contents.end()) << "two windows wrote one file";
    EXPECT_NE(std::find(names.begin(), names.end(), host::StampedName(".gvr", now, 1)), names.end());
}

TEST_F(WindowProgram, EveryGameIsRecordedAndTheNewestFiftyKept) {
    const std::string rec = dir_ + "/data/gorvanta/recordings";
    ASSERT_EQ(std::system(("mkdir -p '" + rec + "'").c_str()), 0);
    // 60 older recordings (two in one second), and files that are not ours.
    // Their files' times in the order of their names: the order pruning goes by.
    for (int i = 0; i < 59; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "gorvanta-2025%02d%02d-120000.gvr", 1 + i / 28, 1 + i % 28);
        Touch(rec + "/" + name);
        SetTime(rec + "/" + name, 1735732800 + i * 86400);
    }
    Touch(rec + "/gorvanta-20250301-120000-2.gvr");
    SetTime(rec + "/gorvanta-20250301-120000-2.gvr", 1735732800 + 59 * 86400);
    for (const char* other : {"keep.gvr", "gorvanta-20200101-000000.png", "gorvanta-old.gvr"}) Touch(rec + "/" + other);

    Start({}, dir_ + "/data");
    // The new recording: gorvanta-YYYYMMDD-HHMMSS.gvr of today.
    std::string fresh;
    for (int i = 0; i < 300 && fresh.empty(); ++i) {
        for (const std::string& n : List(rec))
            if (host::IsRecordingName(n) && n.compare(0, 13, "gorvanta-2025") != 0) fresh = n;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(fresh.empty());
    ASSERT_TRUE(WaitForFile(rec + "/" + fresh));
    EXPECT_EQ(Break(), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
    EXPECT_EQ(ReadAll(dir_ + "/stderr"), "");

    std::vector<std::string> left = List(rec);
    std::vector<std::string> ours;
    for (const std::string& n : left)
        if (host::IsRecordingName(n)) ours.push_back(n);
    ASSERT_EQ(ours.size(), 50u);
    // Sixty old and one new: the oldest eleven went.
    EXPECT_EQ(ours.front(), "gorvanta-20250112-120000.gvr");
    EXPECT_NE(std::find(ours.begin(), ours.end(), "gorvanta-20250301-120000-2.gvr"), ours.end());
    EXPECT_EQ(ours.back(), fresh);
    for (const char* other : {"keep.gvr", "gorvanta-20200101-000000.png", "gorvanta-old.gvr"})
        EXPECT_NE(std::find(left.begin(), left.end(), other), left.end()) << other;

    // The window's recording replays headless to the same end.
    const std::string replay = Headless(rec + "/" + fresh);
    EXPECT_EQ(replay.rfind("0 Thanks for playing Gorvanta!\nreplay OK: 0 rounds", 0), 0u) << replay;
}

TEST_F(WindowProgram, RecordToAGivenFileOrNotAtAll) {
    Start({"--record", "mine.gvr"}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/mine.gvr"));
    EXPECT_EQ(Break(), 0);
    EXPECT_TRUE(List(dir_ + "/data").empty()) << "nothing in the default place";
    EXPECT_EQ(Headless(dir_ + "/mine.gvr").substr(0, 2), "0 ");

    Start({"--no-record"}, dir_ + "/data");
    ASSERT_TRUE(WaitForSigintCaught());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Break(), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
    EXPECT_TRUE(List(dir_ + "/data").empty());
}

TEST_F(WindowProgram, ARecordingThatCannotBeWrittenCostsOneLine) {
    // A file where the data directory should be.
    Touch(dir_ + "/data");
    Start({}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/stderr"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Break(), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
    std::string err = ReadAll(dir_ + "/stderr");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    Start({"--record", dir_ + "/no/such/dir/x.gvr"}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/stderr"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Break(), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
    err = ReadAll(dir_ + "/stderr");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("x.gvr"), std::string::npos) << err;
}

TEST_F(WindowProgram, BadRecordingsAndOptionsEndWithOneLineAndCodeTwo) {
    Touch(dir_ + "/junk.gvr");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--replay", "junk.gvr"}, "junk.gvr"},
        {{"--replay", "missing.gvr"}, "cannot read recording missing.gvr: No such file or directory"},
        {{"--replay", "fifo"}, "cannot read recording fifo: it is a FIFO"},
        {{"--replay", "."}, "cannot read recording .: it is a directory"},
        {{"--replay"}, "missing FILE for --replay"},
        {{"--bogus"}, "unknown option"},
        {{"--record", "a.gvr", "--no-record"}, "exclude"},
        {{"--replay", "junk.gvr", "--no-record"}, "does not go"},
        {{"junk.gvr"}, "junk.gvr"},  // a recording given alone is played back
        {{"missing.gvr"}, "cannot read"},
        {{"junk.gvr", "other.gvr"}, "one recording at a time"},
        {{"--replay", "junk.gvr", "other.gvr"}, "one recording at a time"},
        {{"--record", "a.gvr", "junk.gvr"}, "does not go"},
    };
    for (const Case& c : cases) {
        Start(c.args, dir_ + "/data");
        EXPECT_EQ(Finish(), 2) << c.says;
        const std::string err = ReadAll(dir_ + "/stderr");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("gorvanta: "), 0u) << err;
        EXPECT_EQ(ReadAll(dir_ + "/stdout"), "");
    }
}

// A recording given alone, as a file manager opens it (gorvanta FILE.gvr),
// plays back as --replay does: nothing is recorded meanwhile.
TEST_F(WindowProgram, ARecordingGivenAlonePlaysBack) {
    Start({"--record", "mine.gvr"}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/mine.gvr"));
    ASSERT_EQ(Break(), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mine.gvr"}, std::vector<std::string>{dir_ + "/mine.gvr"}}) {
        Start(args, dir_ + "/data");
        ASSERT_TRUE(WaitForSigintCaught()) << args[0];
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(Break(), 0) << args[0];
        // The playback's verdict, on standard error as in the headless runner.
        EXPECT_EQ(ReadAll(dir_ + "/stderr").rfind("gorvanta: replay OK: ", 0), 0u) << args[0];
        EXPECT_TRUE(List(dir_ + "/data").empty()) << args[0] << ": a playback records nothing";
    }
}

// The game's settings file comes from the configuration folder, beside
// window.ini; one in the current directory is not read. A recording's header
// keeps what the game read at start-up.
TEST_F(WindowProgram, TheSettingsFileComesFromTheConfigurationFolder) {
    const char bytes[17] = {3, 1, 0, 2, 5, 0, 1, 1, 0, 7, 9, 0, 0, 1, 2, 3, 4};
    const std::string mine(bytes, sizeof bytes);
    std::ofstream(dir_ + "/GORVANTA.CFG", std::ios::binary) << std::string(17, '\x01');
    const struct {
        const char* folder;  // where mine is put ("": nowhere)
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"/config/gorvanta", {}},
        {"/home/.config/gorvanta", {{"XDG_CONFIG_HOME", ""}, {"HOME", dir_ + "/home"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const std::string folder = c.folder;
        if (!folder.empty()) {
            ASSERT_EQ(std::system(("mkdir -p '" + dir_ + folder + "'").c_str()), 0);
            std::ofstream(dir_ + folder + "/GORVANTA.CFG", std::ios::binary) << mine;
        }
        std::remove((dir_ + "/settings.gvr").c_str());
        Start({"--record", "settings.gvr"}, dir_ + "/data", c.env);
        ASSERT_TRUE(WaitForFile(dir_ + "/settings.gvr")) << folder;
        EXPECT_EQ(Break(), 0) << folder;
        replay::Recording recording;
        std::string error;
        ASSERT_TRUE(replay::ParseRecording(ReadAll(dir_ + "/settings.gvr"), recording, error)) << error;
        if (folder.empty()) {
            EXPECT_EQ(recording.header.configSize, -1) << "the current directory's file was read";
        } else {
            EXPECT_EQ(recording.header.configSize, 17) << folder;
            EXPECT_EQ(recording.header.config, mine) << folder;
            ASSERT_EQ(std::remove((dir_ + folder + "/GORVANTA.CFG").c_str()), 0);
        }
    }
}

// A window killed twelve seconds into its menus leaves a recording that
// plays, written within the last ten seconds before the kill; --record onto
// a FIFO is refused with the reason while the game goes on, never waited on.
TEST_F(WindowProgram, AKilledWindowLeavesItsLastSecondsAndAFifoIsRefused) {
    Start({"--record", "killed.gvr"}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/killed.gvr"));
    std::this_thread::sleep_for(std::chrono::seconds(12));
    kill(pid_, SIGKILL);
    EXPECT_EQ(Finish(), 128 + SIGKILL);
    const std::time_t killedAt = std::time(nullptr);
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/killed.gvr").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, killedAt - 10) << "the last write came more than ten seconds before the kill";
    const std::string replay = Headless(dir_ + "/killed.gvr");
    EXPECT_EQ(replay.rfind("0 replay OK: 0 rounds, ", 0), 0u) << replay;
    EXPECT_NE(replay.find("(the recording ends before the program did)"), std::string::npos) << replay;
    EXPECT_EQ(replay.find(" 0 answers"), std::string::npos) << "nothing but the header: " << replay;

    ASSERT_EQ(mkfifo((dir_ + "/pipe.gvr").c_str(), 0644), 0);
    Start({"--record", "pipe.gvr"}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/stderr"));
    EXPECT_EQ(Break(), 0) << "the window waited on the FIFO";
    const std::string err = ReadAll(dir_ + "/stderr");
    EXPECT_NE(err.find("cannot create the recording pipe.gvr: it is a FIFO"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
}

// The farewell into a closed pipe: exit code 5 with the reason, not death
// by SIGPIPE.
TEST_F(WindowProgram, AClosedPipeForStandardOutputIsExitCodeFive) {
    closedStdout_ = true;
    Start({"--no-record"}, dir_ + "/data");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Break(), 5);
    EXPECT_EQ(ReadAll(dir_ + "/stderr"),
              "gorvanta: the farewell could not be written to standard output: Broken pipe\n");
}
