// The settings file under hostile conditions: things that are not regular
// files, symbolic links, stale and leftover temporary files, a second game
// saving in the same directory, files the system does not let this user write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/config_file.h"
#include "support.h"

namespace {

constexpr uid_t kNobody = 65534;

const std::vector<uint8_t> kOld = {3, 2, 40, 0, 140, 0, 4, 9, 12, 0, 10, 0, 20, 0, 5, 30, 0};
const std::vector<uint8_t> kNew = {4, 1, 50, 0, 150, 0, 5, 20, 10, 0, 50, 0, 50, 0, 10, 10, 1};

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/gorvanta-cfgfile-XXXXXX";
        const char* dir = mkdtemp(templ);
        ASSERT_NE(dir, nullptr);
        dir_ = dir;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool Save(const std::string& name, const std::vector<uint8_t>& bytes) const {
        return host::WriteConfigFile(Path(name).c_str(), bytes.data(), static_cast<int>(bytes.size()));
    }
    // Everything in a directory of the test, sorted.
    std::vector<std::string> Names(const std::string& sub = "") const {
        std::vector<std::string> names;
        if (DIR* d = opendir(sub.empty() ? dir_.c_str() : Path(sub).c_str())) {
            while (const dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool IsLink(const std::string& name) const {
        struct stat st {};
        return lstat(Path(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    std::string dir_;
};

// Runs body in a child that ends by SIGALRM after `seconds`: a call that
// blocks fails the test instead of hanging it. The child's exit code is body's.
int InChild(int seconds, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(static_cast<unsigned>(seconds));
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Only a regular file is read: a FIFO blocked the start for ever, a device
// gave endless bytes. Anything else is no file at all.
TEST_F(ConfigFile, OnlyARegularFileIsRead) {
    Write("real.cfg", kOld);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real.cfg", Path("link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", Path("zero").c_str()), 0);
    ASSERT_EQ(symlink("fifo", Path("fifo-link").c_str()), 0);
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"real.cfg", 17}, {"link", 17}, {"fifo", -1}, {"fifo-link", -1}, {"dir", -1}, {"zero", -1}, {"missing", -1},
    };
    for (const auto& c : cases) {
        const int code = InChild(10, [&] {
            uint8_t bytes[17] = {};
            const int n = host::ReadConfigFile(Path(c.name).c_str(), bytes, 17);
            if (n != c.result) return 1;
            return n == 17 && std::vector<uint8_t>(bytes, bytes + 17) != kOld ? 2 : 0;
        });
        EXPECT_EQ(code, 0) << c.name << (code == 128 + SIGALRM ? ": the read blocked" : ": wrong result");
    }
}

// Both programs start with a FIFO for the settings file: the defaults, and
// the main menu waits for input as ever.
TEST(ConfigFileStart, AFifoForTheSettingsDoesNotBlockTheStart) {
    nlohmann::json options[2];
    for (int fifo = 0; fifo < 2; ++fifo) {
        char templ[] = "/tmp/gorvanta-fifo-XXXXXX";
        const char* dir = mkdtemp(templ);
        ASSERT_NE(dir, nullptr);
        if (fifo) {
            ASSERT_EQ(mkfifo((std::string(dir) + "/GORVANTA.CFG").c_str(), 0644), 0);
        }
        const std::string cmd = std::string("timeout -s KILL 60 '") + GORVANTA_HEADLESS + "' --dir '" + dir +
                                "' --dump-dir '" + dir + "' >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3) << "137: start-up blocked on the FIFO";
        std::ifstream in(std::string(dir) + "/end.json");
        const nlohmann::json end = nlohmann::json::parse(in, nullptr, false);
        if (end.is_object()) options[fifo] = end["GameOptions"];
        std::filesystem::remove_all(dir);
    }
    EXPECT_FALSE(options[0].is_null());
    EXPECT_EQ(options[1], options[0]) << "a FIFO is no file: the defaults";
}

// A symbolic link stays a link: the file it leads to gets the new settings,
// by the same atomic replacement, in its own directory.
TEST_F(ConfigFile, SavingWritesThroughASymbolicLink) {
    ASSERT_EQ(mkdir(Path("store").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("store/deep").c_str(), 0755), 0);
    const struct {
        const char* what;
        std::string linkTo;     // what GORVANTA.CFG points at
        std::string extraLink;  // a second link in the chain, when not empty
        std::string target;     // the file that must get the bytes
    } cases[] = {
        {"relative", "store/real.cfg", "", "store/real.cfg"},
        {"absolute", Path("store/abs.cfg"), "", "store/abs.cfg"},
        {"chain", "store/hop", "deep/end.cfg", "store/deep/end.cfg"},
        {"dangling", "store/new.cfg", "", "store/new.cfg"},
    };
    for (const auto& c : cases) {
        unlink(Path("GORVANTA.CFG").c_str());
        ASSERT_EQ(symlink(c.linkTo.c_str(), Path("GORVANTA.CFG").c_str()), 0);
        if (!c.extraLink.empty()) {
            ASSERT_EQ(symlink(c.extraLink.c_str(), Path("store/hop").c_str()), 0);
        }
        if (std::string(c.what) != "dangling") Write(c.target, kOld);
        if (std::string(c.what) == "relative") {
            ASSERT_EQ(chmod(Path(c.target).c_str(), 0640), 0);
        }
        ASSERT_TRUE(Save("GORVANTA.CFG", kNew)) << c.what;
        EXPECT_TRUE(IsLink("GORVANTA.CFG")) << c.what << ": the link was replaced";
        EXPECT_EQ(ReadFileBytes(Path(c.target)), kNew) << c.what;
        EXPECT_EQ(ReadFileBytes(Path("GORVANTA.CFG")), kNew) << c.what;
        if (std::string(c.what) == "relative") {
            struct stat st {};
            ASSERT_EQ(stat(Path(c.target).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u) << "the target keeps its permissions";
        }
    }
    EXPECT_EQ(Names(), std::vector<std::string>({"GORVANTA.CFG", "store"})) << "no temporary file left";
    EXPECT_EQ(Names("store"), std::vector<std::string>({"abs.cfg", "deep", "hop", "new.cfg", "real.cfg"}));
    EXPECT_EQ(Names("store/deep"), std::vector<std::string>({"end.cfg"}));

    // A loop of links leads nowhere: nothing is written.
    unlink(Path("GORVANTA.CFG").c_str());
    ASSERT_EQ(symlink("loop", Path("GORVANTA.CFG").c_str()), 0);
    ASSERT_EQ(symlink("GORVANTA.CFG", Path("loop").c_str()), 0);
    EXPECT_FALSE(Save("GORVANTA.CFG", kNew));
    EXPECT_TRUE(IsLink("GORVANTA.CFG"));
    EXPECT_TRUE(IsLink("loop"));
}

// A temporary file of an older save's name that is a symbolic link (planted
// or stale) is never written through: the file it points at stays.
TEST_F(ConfigFile, ATemporaryNameThatIsALinkIsNeverWrittenThrough) {
    Write("victim", kOld);
    Write("GORVANTA.CFG", kOld);
    for (const char* name : {"GORVANTA.CFG.tmp", "GORVANTA.CFG.tmp.AAAAAA", "GORVANTA.CFG.tmp.zzzzzz",
                             "GORVANTA.CFG.tmp.0123456789abcdef"})
        ASSERT_EQ(symlink("victim", Path(name).c_str()), 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Save("GORVANTA.CFG", kNew));
    EXPECT_EQ(ReadFileBytes(Path("victim")), kOld);
    EXPECT_EQ(ReadFileBytes(Path("GORVANTA.CFG")), kNew);
    EXPECT_FALSE(IsLink("GORVANTA.CFG"));
}

// Temporary files of a killed save go at the next save; a save still in
// progress (its file locked) keeps its file, and names that are not exactly
// a save's temporary file (NAME.tmp. and 16 lowercase hexadecimal digits)
// stay: a user's notes of a near name among them.
TEST_F(ConfigFile, LeftoversOfAKilledSaveAreRemovedAtTheNextSave) {
    Write("GORVANTA.CFG", kOld);
    const std::vector<std::string> leftovers = {"GORVANTA.CFG.tmp.0123456789abcdef",
                                                "GORVANTA.CFG.tmp.ffffffffffffffff"};
    const std::vector<std::string> others = {"GORVANTA.CFG.tmp",
                                             "GORVANTA.CFG.tmp.abc",
                                             "GORVANTA.CFG.tmp.abcdefg",
                                             "GORVANTA.CFG.tmp.ab-cde",
                                             "OTHER.CFG.tmp.abcdef",
                                             "GORVANTA.CFG.bak",
                                             "GORVANTA.CFG.tmp.Notes1",
                                             "GORVANTA.CFG.tmp.a1B2c3",
                                             "GORVANTA.CFG.tmp.0123456789ABCDEF",
                                             "GORVANTA.CFG.tmp.0123456789abcde",
                                             "GORVANTA.CFG.tmp.0123456789abcdef0",
                                             "OTHER.CFG.tmp.0123456789abcdef"};
    for (const std::string& name : leftovers) Write(name, {1, 2});
    for (const std::string& name : others) Write(name, {1, 2});
    const std::string inWork = "GORVANTA.CFG.tmp.00000000feedbeef";
    Write(inWork, {1, 2});
    const int busy = open(Path(inWork).c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);

    ASSERT_TRUE(Save("GORVANTA.CFG", kNew));
    std::vector<std::string> want = others;
    want.push_back("GORVANTA.CFG");
    want.push_back(inWork);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(), want);
    close(busy);
    ASSERT_TRUE(Save("GORVANTA.CFG", kNew));
    want.erase(std::find(want.begin(), want.end(), inWork));
    EXPECT_EQ(Names(), want) << "once its lock is gone, it is a leftover too";
    EXPECT_EQ(ReadFileBytes(Path("GORVANTA.CFG")), kNew);
}

// A save killed at any moment leaves the old file or the new one, never a
// short one, and its temporary file goes at the next save.
TEST_F(ConfigFile, AKillAtAnyMomentLeavesAWholeFile) {
    Write("GORVANTA.CFG", kOld);
    for (int i = 0; i < 40; ++i) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) Save("GORVANTA.CFG", (i + 1) % 2 ? kNew : kOld);
        }
        usleep(static_cast<useconds_t>(200 + 300 * i));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::vector<uint8_t> now = ReadFileBytes(Path("GORVANTA.CFG"));
        ASSERT_TRUE(now == kOld || now == kNew) << "after kill " << i << ": " << now.size() << " bytes";
    }
    ASSERT_TRUE(Save("GORVANTA.CFG", kNew));
    EXPECT_EQ(Names(), std::vector<std::string>({"GORVANTA.CFG"}));
}

// Two games saving in the same directory while a third reads: every save
// succeeds and every read sees a whole file.
TEST_F(ConfigFile, TwoGamesSavingAtOnceNeverLoseTheFile) {
    Write("GORVANTA.CFG", kOld);
    constexpr int kSaves = 150;
    std::vector<pid_t> writers;
    std::fflush(nullptr);
    for (int w = 0; w < 2; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            for (int i = 0; i < kSaves; ++i) failed += Save("GORVANTA.CFG", w ? kNew : kOld) ? 0 : 1;
            _exit(failed == 0 ? 0 : 1);
        }
        writers.push_back(child);
    }
    int bad = 0;
    std::vector<int> statuses(writers.size(), -1);
    for (size_t running = writers.size(); running > 0;) {
        uint8_t bytes[32] = {};
        const int n = host::ReadConfigFile(Path("GORVANTA.CFG").c_str(), bytes, 32);
        const std::vector<uint8_t> got(bytes, bytes + std::max(n, 0));
        if (got != kOld && got != kNew) ++bad;
        for (size_t w = 0; w < writers.size(); ++w) {
            int status = 0;
            if (statuses[w] < 0 && waitpid(writers[w], &status, WNOHANG) == writers[w]) {
                statuses[w] = status;
                --running;
            }
        }
    }
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save reported an error";
    EXPECT_EQ(bad, 0) << "reads of a short or missing file";
    EXPECT_EQ(Names(), std::vector<std::string>({"GORVANTA.CFG"}));
}

// Whether the file may be written is the system's answer, not the owner's
// write bit: root may replace a read-only file of its own; an ordinary user
// may not replace another's file that only its owner may write, even in a
// directory of its own; it may replace one that everybody may write.
TEST_F(ConfigFile, WritableIsWhatTheSystemSays) {
    if (geteuid() != 0) GTEST_SKIP() << "needs two accounts: run as root";
    ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
    const struct {
        const char* what;
        mode_t mode;
        bool asNobody;
        bool saves;
    } cases[] = {
        {"root, its own read-only file", 0444, false, true},
        {"nobody, root's file 0644", 0644, true, false},
        {"nobody, root's file 0646", 0646, true, true},
        {"nobody, root's file 0444", 0444, true, false},
    };
    for (const auto& c : cases) {
        unlink(Path("GORVANTA.CFG").c_str());
        Write("GORVANTA.CFG", kOld);
        ASSERT_EQ(chmod(Path("GORVANTA.CFG").c_str(), c.mode), 0);
        const int code = InChild(30, [&] {
            if (c.asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 3;
            return Save("GORVANTA.CFG", kNew) ? 0 : 1;
        });
        EXPECT_EQ(code, c.saves ? 0 : 1) << c.what;
        EXPECT_EQ(ReadFileBytes(Path("GORVANTA.CFG")), c.saves ? kNew : kOld) << c.what;
        struct stat st {};
        ASSERT_EQ(stat(Path("GORVANTA.CFG").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.what;
        EXPECT_EQ(Names(), std::vector<std::string>({"GORVANTA.CFG"})) << c.what;
    }
}

// What is not a regular file is not replaced by one.
// A file the save creates has the permissions the process's umask gives a
// new file; the umask itself is left as it was.
TEST_F(ConfigFile, ANewFileGetsThePermissionsOfTheUmask) {
    const std::vector<uint8_t> kBytes = {1, 2, 3};
    const mode_t before = umask(022);
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}}) {
        unlink(Path("GORVANTA.CFG").c_str());
        umask(mask);
        ASSERT_TRUE(Save("GORVANTA.CFG", kBytes));
        EXPECT_EQ(umask(mask), mask) << "the save changed the umask";
        struct stat st {};
        ASSERT_EQ(stat(Path("GORVANTA.CFG").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << std::oct << "umask " << mask;
    }
    umask(before);
}

TEST_F(ConfigFile, SomethingElseThanAFileIsNotReplaced) {
    ASSERT_EQ(mkfifo(Path("GORVANTA.CFG").c_str(), 0644), 0);
    EXPECT_FALSE(Save("GORVANTA.CFG", kNew));
    struct stat st {};
    ASSERT_EQ(lstat(Path("GORVANTA.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(unlink(Path("GORVANTA.CFG").c_str()), 0);
    ASSERT_EQ(mkdir(Path("GORVANTA.CFG").c_str(), 0755), 0);
    EXPECT_FALSE(Save("GORVANTA.CFG", kNew));
    EXPECT_EQ(Names(), std::vector<std::string>({"GORVANTA.CFG"}));
}
