// The headless runner under hostile input: paths that are no files, waits
// that add up past any run, raw bytes in scripts, output that cannot be
// written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "headless/script.h"
#include "support.h"

namespace {

std::string ScriptError(const std::string& text) {
    std::vector<host::ScriptLine> lines;
    std::string error;
    if (host::ParseScript(text, lines, error)) return "(no error)";
    return error;
}

// Runs the program through the shell in a fresh directory, with the
// redirections in args and `before` run there first; the exit code and
// standard error.
struct ShellRun {
    int exitCode = -1;
    std::string err;
};
ShellRun RunShell(const std::string& args, const std::string& before = "") {
    char templ[] = "/tmp/gorvanta-hostile-XXXXXX";
    const char* dir = mkdtemp(templ);
    ShellRun run;
    if (!dir) return run;
    const std::string errPath = std::string(dir) + "/err";
    const std::string cmd =
        std::string("cd '") + dir + "' && " + before + "'" + GORVANTA_HEADLESS + "' " + args + " 2>'" + errPath + "'";
    const int status = std::system(cmd.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> err = ReadFileBytes(errPath);
    run.err.assign(err.begin(), err.end());
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    return run;
}

}  // namespace

// A script or recording path that names a directory (or anything read()
// refuses) is a bad path like any other: one line, exit code 2, not an
// uncaught exception and an abort.
TEST(HeadlessHostile, PathsThatAreNotFilesAreUsageErrors) {
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--script /tmp", "gorvanta-headless: cannot read script /tmp: it is a directory\n"},
        {"--script /proc/self", "gorvanta-headless: cannot read script /proc/self: it is a directory\n"},
        {"--script /nonexistent/x",
         "gorvanta-headless: cannot read script /nonexistent/x: No such file or directory\n"},
        {"--replay /tmp", "gorvanta-headless: cannot read recording /tmp: it is a directory\n"},
        {"--replay /nonexistent/x",
         "gorvanta-headless: cannot read recording /nonexistent/x: No such file or directory\n"},
        // A device or a FIFO could be endless or wait for a writer forever:
        // standard input is the way to pipe a script in.
        {"--replay /dev/zero", "gorvanta-headless: cannot read recording /dev/zero: it is a device\n"},
        {"--replay fifo", "gorvanta-headless: cannot read recording fifo: it is a FIFO\n"},
        {"--script /dev/zero", "gorvanta-headless: cannot read script /dev/zero: it is not a regular file\n"},
        {"--script fifo", "gorvanta-headless: cannot read script fifo: it is not a regular file\n"},
    };
    for (const auto& c : cases) {
        const ShellRun run = RunShell(c.args + " >/dev/null", "mkfifo fifo && ");
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_EQ(run.err, c.message) << c.args;
    }
}

// Every option is used or refused: one that a kind of run would ignore is a
// usage error, before anything is read or joined.
TEST(HeadlessHostile, OptionsARunWouldIgnoreAreRefused) {
    const struct {
        std::string args;
        std::string refused;
    } cases[] = {
        {"--replay r.gvr --clock 12:00:00.00", "--clock does not go with --replay"},
        {"--replay r.gvr --dir .", "--dir does not go with --replay"},
        {"--replay r.gvr --script s", "--script does not go with --replay"},
        {"--replay r.gvr --heap 1000", "--heap does not go with --replay"},
        {"--replay r.gvr --sound-log s.txt", "--sound-log does not go with --replay"},
        {"--replay r.gvr --max-ms 10", "--max-ms does not go with --replay"},
        {"--replay r.gvr --record x.gvr", "--record does not go with --replay"},
        {"--replay r.gvr --host 0", "--host does not go with --replay"},
        {"--replay r.gvr --guests 1", "--guests does not go with --replay"},
        {"--replay r.gvr --join 127.0.0.1:7170", "--join does not go with --replay"},
        {"--replay r.gvr --slots 2", "--slots does not go with --replay"},
        {"--join 127.0.0.1:7170 --clock 12:00:00.00", "--clock does not go with --join"},
        {"--join 127.0.0.1:7170 --dir .", "--dir does not go with --join"},
        {"--join 127.0.0.1:7170 --heap 1000", "--heap does not go with --join"},
        {"--join 127.0.0.1:7170 --sound-log s.txt", "--sound-log does not go with --join"},
        {"--join 127.0.0.1:7170 --guest-slots 2", "--guest-slots does not go with --join"},
        {"--join 127.0.0.1:7170 --dump-at turn", "--dump-at does not go with --join"},
        {"--join 127.0.0.1:7170 --host 0", "--host does not go with --join"},
        {"--join 127.0.0.1:7170 --guests 1", "--guests does not go with --join"},
        {"--join 127.0.0.1:7170 --max-ms soon", "--max-ms takes milliseconds"},
    };
    for (const auto& c : cases) {
        const ShellRun run = RunShell(c.args + " >/dev/null");
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "gorvanta-headless: " + c.refused) << c.args;
        EXPECT_NE(run.err.find("\nusage: gorvanta-headless"), std::string::npos) << c.args;
    }
}

// Waits add up to at most what --max-ms can mean (10^12 ms); a script past
// that is refused at the line that passes it, before anything runs, so no
// sum of virtual time can overflow.
TEST(HeadlessHostile, WaitsThatAddUpPastAnyRunAreRefused) {
    std::string script;
    for (int i = 0; i < 465; ++i) script += "wait 2147483647\n";  // 998,579,895,855 ms
    EXPECT_EQ(ScriptError(script + "wait 1420104145\nkey a\n"), "(no error)") << "exactly 10^12 ms";
    EXPECT_EQ(ScriptError(script + "wait 1420104146\nkey a\n"),
              "line 466: the waits add up to more than 1000000000000 ms");
    EXPECT_EQ(ScriptError(script + "hold 1 1 2147483647\nwait 2147483647\n"),
              "line 467: the waits add up to more than 1000000000000 ms");

    HeadlessRun run = RunHeadless("--max-ms 100", script + "wait 2147483647\nkey a\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "gorvanta-headless: script line 466: the waits add up to more than 1000000000000 ms\n");
    EXPECT_EQ(run.out, "");
}

// Messages quote at most 80 characters of a line, with anything that is not
// printable escaped; a byte-order mark is no part of the first line; a text
// that cannot be typed names its character by count, not by byte.
TEST(HeadlessHostile, ErrorsQuoteLittleAndPlainly) {
    const std::string longKey = "key \xFF\xFE" + std::string(200, 'x');
    const struct {
        std::string script;
        std::string error;
    } cases[] = {
        {longKey, "line 1: unknown key '\\xFF\\xFE" + std::string(78, 'x') + "...'"},
        {"bogus \x01\x1B[31m\\", "line 1: unknown line 'bogus \\x01\\x1B[31m\\x5C'"},
        {"key \xC3\xA4\xC3", "line 1: unknown key '\xC3\xA4\\xC3'"},
        {std::string(81, 'z'), "line 1: unknown line '" + std::string(80, 'z') + "...'"},
        {std::string(80, 'z'), "line 1: unknown line '" + std::string(80, 'z') + "'"},
        {"\xEF\xBB\xBFkey a\nbogus", "line 2: unknown line 'bogus'"},
        {"\xEF\xBB\xBF"
         "bogus",
         "line 1: unknown line 'bogus'"},
        {"key a\n\xEF\xBB\xBFkey a", "line 2: unknown line '\\xEF\\xBB\\xBFkey a'"},
        {"bogus\xE2\x80\x8B\xE2\x80\xAE!", "line 1: unknown line 'bogus\\xE2\\x80\\x8B\\xE2\\x80\\xAE!'"},
        {"type a\xC3\xA4"
         "b\x01",
         "line 1: cannot type character 4 of the text"},
        {"type \xE2\x82\xAC", "line 1: cannot type character 1 of the text"},
        {"type \xC3\xA4\xC3\xA4\xC3\xA4\xFF", "line 1: cannot type character 4 of the text"},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptError(c.script), c.error) << c.script;

    std::vector<host::ScriptLine> lines;
    std::string error;
    ASSERT_TRUE(host::ParseScript("\xEF\xBB\xBFkey a\n", lines, error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].key.ascii, 'a');
}

// Long lines and long scripts take time in proportion to their length: a
// 300,000-prefix key and a text of 300,000 characters parse (the figure is
// in the benchmarks).
TEST(HeadlessHostile, LongLinesParse) {
    std::string prefixes;
    for (int i = 0; i < 300000; ++i) prefixes += i % 2 ? "alt+" : "shift+";
    std::vector<host::ScriptLine> lines;
    std::string error;
    ASSERT_TRUE(host::ParseScript("key " + prefixes + "F1\n", lines, error)) << error.substr(0, 100);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].key.scan, 0x3B);
    EXPECT_EQ(lines[0].key.flags17, host::kShiftFlag | host::kAltFlag);
    ASSERT_TRUE(host::ParseScript("type " + std::string(300000, 'q') + "\n", lines, error));
    EXPECT_EQ(lines.size(), 300000u);
}

// Output that cannot be written (a full disk) fails the run with code 5 and
// says what was lost, instead of exit code 0.
TEST(HeadlessHostile, OutputThatCannotBeWrittenFailsTheRun) {
    const std::string shots = "key S\nkey Enter\nkey Enter\nkey Enter\nkey Enter\nkey Enter\nkey Enter\n";
    // A device is no file of the run's: refused before the run, as every
    // written file refuses one.
    HeadlessRun log = RunHeadless("--sound-log /dev/full", shots);
    EXPECT_EQ(log.exitCode, 2);
    EXPECT_EQ(log.err, "gorvanta-headless: cannot write sound log /dev/full: it is a device\n");

    HeadlessRun fine = RunHeadless("--sound-log sound.txt", shots);
    EXPECT_EQ(fine.exitCode, 3) << "the run is long enough to write the log";
    EXPECT_GT(ReadFileBytes(fine.dir + "/sound.txt").size(), 100u);

    const ShellRun out = RunShell("--script - </dev/null >/dev/full");
    EXPECT_EQ(out.exitCode, 3) << "nothing was written, nothing was lost";
    EXPECT_EQ(out.err, "");
    char templ[] = "/tmp/gorvanta-break-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    {
        std::ofstream s(std::string(templ) + "/script");
        s << "break\n";
    }
    const ShellRun farewell = RunShell(std::string("--script ") + templ + "/script >/dev/full");
    EXPECT_EQ(farewell.exitCode, 5);
    EXPECT_EQ(farewell.err, "gorvanta-headless: cannot write standard output: No space left on device\n");
    std::system((std::string("rm -rf ") + templ).c_str());
}

// A standard output whose reader is gone (a closed pipe): the run ends with
// exit code 5 and says what was lost, never killed by SIGPIPE.
TEST(HeadlessHostile, AClosedPipeForStandardOutputIsExitCodeFive) {
    const TempDir dir("gorvanta-pipe");
    ASSERT_NE(dir.path(), "");
    HeadlessRun rec = RunHeadless("--record game.gvr", "key X\nkey Y\n");
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    std::ofstream(dir.path() + "/quit.script") << "key X\nkey Y\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"the farewell", {"--script", dir.path() + "/quit.script", "--dump-dir", dir.path()}},
        {"a replay's verdict", {"--replay", rec.dir + "/game.gvr", "--dump-dir", dir.path()}},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGPIPE, SIG_DFL);
            dup2(fds[1], 1);
            const int err = open((dir.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(GORVANTA_HEADLESS)};
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_FALSE(WIFSIGNALED(status)) << c.what << ": killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 5) << c.what;
        const std::vector<uint8_t> err = ReadFileBytes(dir.path() + "/err");
        EXPECT_EQ(std::string(err.begin(), err.end()), "gorvanta-headless: cannot write standard output: Broken pipe\n")
            << c.what;
    }
}
