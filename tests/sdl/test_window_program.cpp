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
#include <vector>

#include "../temp_dir.h"
#include "window/recordings.h"

namespace {

// Reads the file in binary mode, so the bytes come back unchanged; a file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sorted, recording names fall oldest first, because their YYYYMMDD-HHMMSS part sorts by plain
// string order. The tests rely on that for front() and back(). A missing directory, or a plain
// file in its place, gives an empty list.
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

// Writes one byte, so the file is never empty; a file that is already there is overwritten.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class WindowProgram : public ::testing::Test {
protected:
    // dir_ is empty when the temporary directory could not be made, and every path below is built
    // on it.
    void SetUp() override { ASSERT_NE(dir_, ""); }
    // A game left running by a failed assertion is killed and reaped here. Break and Finish set
    // pid_ to -1 once they reap the game, so this step is skipped after a normal end.
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the game with its standard output and error in files.
    void Start(const std::vector<std::string>& args, const std::string& dataHome) {
        // A waiter must never see the last run's output as this run's.
        unlink((dir_ + "/stdout").c_str());
        unlink((dir_ + "/stderr").c_str());
        // Only the child runs the block below: it sets up its environment, files and arguments,
        // then replaces itself with the game.
        pid_ = fork();
        if (pid_ == 0) {
            // The working directory is the test's directory, so relative names such as mine.gvr
            // and junk.gvr land inside it.
            if (chdir(dir_.c_str()) != 0) _exit(127);
            // Each call chooses the data home. By default, recordings go to
            // dataHome/gorvanta/recordings.
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
            setenv("GORVANTA_CLOCK", "10:20:30.40", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // No OpenGL probe: its drivers leak behind the leak checker.
            setenv("SDL_RENDER_DRIVER", "software", 1);
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
            setenv("LSAN_OPTIONS", "suppressions=" GORVANTA_LSAN_SUPPRESSIONS, 1);
            // Standard input is /dev/null, so the game never reads the test runner's input. Both
            // output files are truncated afresh on each start.
            int in = open("/dev/null", O_RDONLY);
            int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            // execv does not search PATH, so the program must be given by its full path.
            std::vector<char*> argv{const_cast<char*>(GORVANTA_GAME_PROGRAM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when exec fails. _exit keeps the child from running the parent's exit
            // handlers or returning into the test framework.
            _exit(127);
        }
        // A failed fork leaves pid_ at -1.
        ASSERT_GT(pid_, 0);
    }

    // Waits (up to 30 s) for path to hold some bytes.
    bool WaitForFile(const std::string& path) {
        // 300 polls of 100 ms make the 30 seconds.
        for (int i = 0; i < 300; ++i) {
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Ctrl-Break, then the exit code (-1: did not end within 30 s).
    int Break() {
        kill(pid_, SIGINT);
        return Finish();
    }
    // Polls waitpid without blocking, so a game that hangs costs at most 30 s. On -1, pid_ stays
    // set, so TearDown still kills the game. A signal death reads as 128 + the signal, the way a
    // shell reports it.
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

    // Replays a recording with the headless program and returns "<exit code> <its output>", for
    // example "0 Thanks for playing Gorvanta!\n...". The paths are single-quoted for the shell.
    std::string Headless(const std::string& recording) {
        const std::string cmd = std::string(GORVANTA_HEADLESS_PROGRAM) + " --replay '" + recording + "' --dump-dir '" +
                                dir_ + "' > '" + dir_ + "/headless' 2>&1";
        const int rc = std::system(cmd.c_str());
        return std::to_string(WEXITSTATUS(rc)) + " " + ReadAll(dir_ + "/headless");
    }

    // tempDir_ must be declared before dir_: members are built in declaration order, and dir_ is
    // initialised from tempDir_.path().
    const TempDir tempDir_{"gorvanta-program"};
    const std::string dir_ = tempDir_.path();
    pid_t pid_ = -1;
};

}  // namespace

// Only gorvanta-YYYYMMDD-HHMMSS.gvr counts, optionally with -N before .gvr. The accepted and
// rejected cases show that N has one to three digits and no leading zero, and that the name is
// case-sensitive.
TEST(RecordingNames, OnlyTheWindowsOwnNamesCount) {
    EXPECT_TRUE(host::IsRecordingName("gorvanta-20261217-161818.gvr"));
    EXPECT_TRUE(host::IsRecordingName("gorvanta-20261217-161818-2.gvr"));
    EXPECT_TRUE(host::IsRecordingName("gorvanta-20261217-161818-999.gvr"));
    for (const char* other :
         {"gorvanta-20261217-161818.png", "gorvanta-2026121-161818.gvr", "gorvanta-20261217_161818.gvr", "my-game.gvr",
          "gorvanta-20261217-161818-.gvr", "gorvanta-20261217-161818-02.gvr", "gorvanta-20261217-161818-1000.gvr",
          "gorvanta-20261217-161818.gvr.tmp", "Gorvanta-20261217-161818.gvr"})
        EXPECT_FALSE(host::IsRecordingName(other)) << other;
}

TEST_F(WindowProgram, EveryGameIsRecordedAndTheNewestFiftyKept) {
    const std::string rec = dir_ + "/data/gorvanta/recordings";
    ASSERT_EQ(std::system(("mkdir -p '" + rec + "'").c_str()), 0);
    // 60 older recordings (two in one second), and files that are not ours.
    for (int i = 0; i < 59; ++i) {
        char name[64];
        // i / 28 picks the month and i % 28 the day. Indexes 0–27 give 1–28 January, 28–55 give
        // 1–28 February, and 56–58 give 1–3 March.
        std::snprintf(name, sizeof name, "gorvanta-2025%02d%02d-120000.gvr", 1 + i / 28, 1 + i % 28);
        Touch(rec + "/" + name);
    }
    // The sixtieth old recording shares 1 March 12:00:00 with another and carries the -2 suffix.
    Touch(rec + "/gorvanta-20250301-120000-2.gvr");
    // These names fail IsRecordingName, so pruning must leave them alone.
    for (const char* other : {"keep.gvr", "gorvanta-20200101-000000.png", "gorvanta-old.gvr"}) Touch(rec + "/" + other);

    Start({}, dir_ + "/data");
    // The new recording: gorvanta-YYYYMMDD-HHMMSS.gvr of today.
    std::string fresh;
    // The fresh recording is the only valid name outside the 2025 set: "gorvanta-2025" is 13
    // characters.
    for (int i = 0; i < 300 && fresh.empty(); ++i) {
        for (const std::string& n : List(rec))
            if (host::IsRecordingName(n) && n.compare(0, 13, "gorvanta-2025") != 0) fresh = n;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(fresh.empty());
    // The file can be listed before anything is written to it, so the test waits for bytes before
    // ending the game.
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
    // rfind(…, 0) == 0 is a starts-with test: exit code 0, then the replay's output.
    EXPECT_EQ(replay.rfind("0 Thanks for playing Gorvanta!\nreplay OK: 0 rounds", 0), 0u) << replay;
}

TEST_F(WindowProgram, RecordToAGivenFileOrNotAtAll) {
    // The relative name resolves against the working directory Start set, so the recording lands
    // in dir_ and not under data.
    Start({"--record", "mine.gvr"}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/mine.gvr"));
    EXPECT_EQ(Break(), 0);
    EXPECT_TRUE(List(dir_ + "/data").empty()) << "nothing in the default place";
    EXPECT_EQ(Headless(dir_ + "/mine.gvr").substr(0, 2), "0 ");

    // With no file to wait for, a fixed two seconds of play stands in for a game.
    Start({"--no-record"}, dir_ + "/data");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Break(), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
    EXPECT_TRUE(List(dir_ + "/data").empty());
}

TEST_F(WindowProgram, ARecordingThatCannotBeWrittenCostsOneLine) {
    // A file where the data directory should be.
    Touch(dir_ + "/data");
    Start({}, dir_ + "/data");
    // Start left stderr empty, so waiting for bytes means waiting for the error line. The extra
    // second gives any further lines time to appear.
    ASSERT_TRUE(WaitForFile(dir_ + "/stderr"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Break(), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
    std::string err = ReadAll(dir_ + "/stderr");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // The missing directories make the given file unwritable, and the one error line must name it.
    Start({"--record", dir_ + "/no/such/dir/x.gvr"}, dir_ + "/data");
    ASSERT_TRUE(WaitForFile(dir_ + "/stderr"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Break(), 0);
    EXPECT_EQ(ReadAll(dir_ + "/stdout"), "Thanks for playing Gorvanta!\n");
    err = ReadAll(dir_ + "/stderr");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("x.gvr"), std::string::npos) << err;
}

// Each case must end the program on its own, with no SIGINT sent, with code 2. It must also print
// one message that starts with "gorvanta: " and write nothing to standard output. junk.gvr is a
// one-byte file that is not a recording.
TEST_F(WindowProgram, BadRecordingsAndOptionsEndWithOneLineAndCodeTwo) {
    Touch(dir_ + "/junk.gvr");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--replay", "junk.gvr"}, "junk.gvr"},
        {{"--replay", "missing.gvr"}, "cannot read"},
        {{"--replay"}, "missing file"},
        {{"--bogus"}, "unknown option"},
        {{"--record", "a.gvr", "--no-record"}, "exclude"},
        {{"--replay", "junk.gvr", "--no-record"}, "does not go"},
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
