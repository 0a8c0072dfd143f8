// Every kind of file the programs write, against hostile names and races:
// links at the final and at a temporary name, FIFOs, folders, devices,
// foreign files of near names, two writers at once, a kill at any moment
// and a full disk. Each kind is one of the ways a file is written: whole
// (the settings file, window.ini, dumps), as it goes over a given name
// (--record FILE, a sound log), or under a fresh name (the window's
// recordings, screenshots).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/config_file.h"
#include "host/safe_file.h"
#include "replay/recorder.h"
#include "temp_dir.h"

namespace {

// What a write did: written, or refused with the reason; the name it took.
struct Wrote {
    bool ok = false;
    std::string why, name;
};

struct Kind {
    const char* what;
    bool replaces;  // writes over what the name holds; else takes another name
    bool streams;   // under its final name from its first bytes on
    std::function<Wrote(const std::string& dir, const std::string& final, const std::string& bytes)> write;
};

// A fresh name's candidates: final, then final-2, final-3.
std::function<std::string(int)> NamesFrom(const std::string& final) {
    return [final](int n) { return n == 1 ? final : n <= 3 ? final + "-" + std::to_string(n) : std::string(); };
}

// The recording sinks report on standard error: the reason is its text.
Wrote ThroughSink(replay::FileSink& sink, const std::string& bytes) {
    testing::internal::CaptureStderr();
    const size_t half = bytes.size() / 2;
    sink.Write(bytes.substr(0, half));
    sink.WriteTail("a tail that the next write replaces");
    sink.Write(bytes.substr(half));
    sink.Close();
    Wrote w;
    w.why = testing::internal::GetCapturedStderr();
    w.ok = !sink.Failed();
    const std::string path = sink.Path();
    w.name = path.substr(path.rfind('/') + 1);
    return w;
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"settings file", true, false,
         [](const std::string& dir, const std::string& final, const std::string& bytes) {
             Wrote w;
             w.ok = host::WriteConfigFile((dir + "/" + final).c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
             w.why = w.ok ? "" : "refused";
             w.name = final;
             return w;
         }},
        {"whole file", true, false,
         [](const std::string& dir, const std::string& final, const std::string& bytes) {
             Wrote w;
             w.ok = host::WriteFileWhole(dir + "/" + final, bytes.data(), bytes.size(), w.why);
             w.name = final;
             return w;
         }},
        {"file written as it goes", true, true,
         [](const std::string& dir, const std::string& final, const std::string& bytes) {
             Wrote w;
             const int fd = host::CreateFileToExtend(dir + "/" + final, bytes.substr(0, 3), w.why);
             w.ok = fd >= 0 && host::WriteAllTo(fd, bytes.data() + 3, bytes.size() - 3);
             if (fd >= 0 && !w.ok) w.why = std::strerror(errno);
             if (fd >= 0) close(fd);
             w.name = final;
             return w;
         }},
        {"--record FILE", true, true,
         [](const std::string& dir, const std::string& final, const std::string& bytes) {
             replay::FileSink sink(dir + "/" + final);
             return ThroughSink(sink, bytes);
         }},
        {"the window's recording", false, true,
         [](const std::string& dir, const std::string& final, const std::string& bytes) {
             replay::FileSink sink(dir, NamesFrom(final));
             return ThroughSink(sink, bytes);
         }},
        {"screenshot", false, false,
         [](const std::string& dir, const std::string& final, const std::string& bytes) {
             Wrote w;
             const int fd = host::CreateNewFile(dir, NamesFrom(final), bytes, w.name, w.why);
             w.ok = fd >= 0;
             if (fd >= 0) close(fd);
             return w;
         }},
    };
    return kinds;
}

const std::string kBytes = "the new bytes, whole: 0123456789 abcdefghijklmnopqrstuvwxyz";
const std::string kOld = "what was there before";

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs body in a child that SIGALRM ends after ten seconds, so that a write
// that waits (on a FIFO) fails the test instead of hanging it. The result
// comes back through a file.
Wrote InChild(const std::string& resultFile, const std::function<Wrote()>& body, bool& blocked) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        const Wrote w = body();
        Put(resultFile, std::string(w.ok ? "1" : "0") + w.name + "\n" + w.why);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    blocked = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    const std::string r = Read(resultFile);
    unlink(resultFile.c_str());
    Wrote w;
    if (r.empty()) return w;
    w.ok = r[0] == '1';
    const size_t nl = r.find('\n');
    w.name = r.substr(1, nl - 1);
    w.why = nl == std::string::npos ? "" : r.substr(nl + 1);
    return w;
}

constexpr char kFinal[] = "GAME.OUT";
constexpr char kTemp[] = "GAME.OUT.tmp.0123456789abcdef";  // a name a writer's temporary file could have

}  // namespace

// Each hostile thing at the file's names, for each kind of file: what is
// written where, what stays, what is refused and why.
TEST(WrittenFiles, HostileNamesForEveryKind) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> plant;
        // Kinds that replace: written (else refused with this reason), and
        // the file that then holds the bytes.
        const char* refusedWith;
        const char* holder;
        // Every kind: names that must keep what they held, and names that
        // must be gone afterwards.
        std::vector<std::string> untouched, gone;
    };
    const Case cases[] = {
        {"nothing there", [](const std::string&) {}, nullptr, kFinal, {}, {}},
        {"a file of the same name",
         [](const std::string& dir) { Put(dir + "/" + kFinal, kOld); },
         nullptr,
         kFinal,
         {},
         {}},
        {"a link to another file",
         [](const std::string& dir) {
             Put(dir + "/victim", kOld);
             symlink("victim", (dir + "/" + kFinal).c_str());
         },
         nullptr,
         "victim",
         {},
         {}},
        {"a link that leads nowhere",
         [](const std::string& dir) { symlink("made", (dir + "/" + kFinal).c_str()); },
         nullptr,
         "made",
         {},
         {}},
        {"a FIFO",
         [](const std::string& dir) { mkfifo((dir + "/" + kFinal).c_str(), 0644); },
         "it is a FIFO",
         nullptr,
         {},
         {}},
        {"a link to a FIFO",
         [](const std::string& dir) {
             mkfifo((dir + "/pipe").c_str(), 0644);
             symlink("pipe", (dir + "/" + kFinal).c_str());
         },
         "it is a FIFO",
         nullptr,
         {},
         {}},
        {"a folder",
         [](const std::string& dir) { mkdir((dir + "/" + kFinal).c_str(), 0755); },
         "it is a directory",
         nullptr,
         {},
         {}},
        {"a link to a device",
         [](const std::string& dir) { symlink("/dev/null", (dir + "/" + kFinal).c_str()); },
         "it is a device",
         nullptr,
         {},
         {}},
        {"a link at a temporary name",
         [](const std::string& dir) {
             Put(dir + "/victim", kOld);
             symlink("victim", (dir + "/" + kTemp).c_str());
         },
         nullptr,
         kFinal,
         {"victim"},
         {}},
        {"foreign files of near names",
         [](const std::string& dir) {
             for (const char* n :
                  {"GAME.OUT.tmp.Notes1", "GAME.OUT.tmp.0123456789ABCDEF", "GAME.OUT.tmp.0123456789abcdef0",
                   "GAME.OUT.tmp.", "GAME.OUT.tmp", "OTHER.tmp.0123456789abcdef", "GAME.OUT.bak"})
                 Put(dir + "/" + n, kOld);
         },
         nullptr,
         kFinal,
         {"GAME.OUT.tmp.Notes1", "GAME.OUT.tmp.0123456789ABCDEF", "GAME.OUT.tmp.0123456789abcdef0", "GAME.OUT.tmp.",
          "GAME.OUT.tmp", "OTHER.tmp.0123456789abcdef", "GAME.OUT.bak"},
         {}},
        {"a killed writer's leftover",
         [](const std::string& dir) { Put(dir + "/" + kTemp, kOld); },
         nullptr,
         kFinal,
         {},
         {kTemp}},
    };
    for (const Kind& kind : Kinds()) {
        for (const Case& c : cases) {
            const TempDir temp("gorvanta-written");
            const std::string dir = temp.path() + "/d";
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            c.plant(dir);
            const std::vector<std::string> before = Names(dir);
            bool blocked = false;
            const Wrote w = InChild(
                temp.path() + "/result", [&] { return kind.write(dir, kFinal, kBytes); }, blocked);
            const std::string label = std::string(kind.what) + ", " + c.what;
            ASSERT_FALSE(blocked) << label << ": the write waited";
            for (const std::string& n : c.untouched) EXPECT_EQ(Read(dir + "/" + n), kOld) << label << ": " << n;
            for (const std::string& n : c.gone)
                EXPECT_FALSE(access((dir + "/" + n).c_str(), F_OK) == 0) << label << ": " << n;
            std::vector<std::string> after = Names(dir);
            if (kind.replaces) {
                if (c.refusedWith) {
                    EXPECT_FALSE(w.ok) << label;
                    if (std::string(kind.what) != "settings file") {
                        EXPECT_NE(w.why.find(c.refusedWith), std::string::npos) << label << ": " << w.why;
                    }
                    EXPECT_EQ(after, before) << label << ": nothing made, nothing removed";
                    continue;
                }
                ASSERT_TRUE(w.ok) << label << ": " << w.why;
                EXPECT_EQ(Read(dir + "/" + c.holder), kBytes) << label;
                if (std::string(c.holder) != kFinal) {
                    EXPECT_TRUE(IsLink(dir + "/" + kFinal)) << label << ": the link stays";
                }
            } else {
                // A fresh name never replaces anything: what was there stays,
                // the bytes go under the first name nothing had.
                ASSERT_TRUE(w.ok) << label << ": " << w.why;
                const bool taken = std::find(before.begin(), before.end(), kFinal) != before.end();
                EXPECT_EQ(w.name, taken ? std::string(kFinal) + "-2" : std::string(kFinal)) << label;
                EXPECT_EQ(Read(dir + "/" + w.name), kBytes) << label;
                if (std::string(c.what) == "a file of the same name" ||
                    std::string(c.what) == "a link to another file") {
                    EXPECT_EQ(Read(dir + "/" + kFinal), kOld) << label;
                }
                EXPECT_FALSE(access((dir + "/made").c_str(), F_OK) == 0) << label << ": written through a link";
                if (std::string(c.what) == "a link to another file") {
                    EXPECT_EQ(Read(dir + "/victim"), kOld) << label;
                }
            }
            // No temporary file stays behind.
            for (const std::string& n : after)
                EXPECT_FALSE(host::IsTemporaryNameOf(n, kFinal) && n != kTemp) << label << ": " << n;
        }
    }
}

// Two programs writing the same file at once: every write succeeds, and
// the file is always one of them whole (or, under fresh names, each has
// its own whole file).
TEST(WrittenFiles, TwoWritersAtOnce) {
    for (const Kind& kind : Kinds()) {
        const TempDir temp("gorvanta-written");
        const std::string dir = temp.path();
        const std::string mine[2] = {kBytes + " first writer", kBytes + " second writer, a little longer"};
        const int rounds = kind.replaces ? 60 : 1;
        std::vector<pid_t> children;
        std::fflush(nullptr);
        for (int w = 0; w < 2; ++w) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int failed = 0;
                for (int i = 0; i < rounds; ++i) failed += kind.write(dir, kFinal, mine[w]).ok ? 0 : 1;
                _exit(failed);
            }
            children.push_back(child);
        }
        int bad = 0;
        while (kind.replaces && !kind.streams && waitpid(children[0], nullptr, WNOHANG) == 0) {
            const std::string now = Read(dir + "/" + kFinal);
            if (!now.empty() && now != mine[0] && now != mine[1]) ++bad;
        }
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind.what << ": a write failed";
        }
        EXPECT_EQ(bad, 0) << kind.what << ": a read saw a part of a file";
        std::vector<std::string> got;
        for (const std::string& n : Names(dir)) got.push_back(Read(dir + "/" + n));
        std::sort(got.begin(), got.end());
        if (kind.replaces) {
            ASSERT_EQ(got.size(), 1u) << kind.what;
            EXPECT_TRUE(got[0] == mine[0] || got[0] == mine[1]) << kind.what;
        } else {
            EXPECT_EQ(got, std::vector<std::string>({mine[0], mine[1]})) << kind.what << ": one name for two files";
        }
    }
}

// A writer killed at a random moment leaves the old file or the new one
// (a file written as it goes: the old one or the new one's beginning); the
// next write clears what it left.
TEST(WrittenFiles, AKillAtARandomMoment) {
    std::mt19937 random(27);
    for (const Kind& kind : Kinds()) {
        if (!kind.replaces) continue;  // a fresh name each time: see the recordings' own test
        const TempDir temp("gorvanta-written");
        const std::string dir = temp.path();
        Put(dir + "/" + kFinal, kOld);
        for (int i = 0; i < 25; ++i) {
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;) kind.write(dir, kFinal, kBytes);
            }
            usleep(static_cast<useconds_t>(100 + random() % 3000));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const std::string now = Read(dir + "/" + kFinal);
            const bool begun = kind.streams && now.compare(0, 3, kBytes, 0, 3) == 0;
            ASSERT_TRUE(now == kOld || now == kBytes || begun) << kind.what << ": " << now.size() << " bytes";
        }
        ASSERT_TRUE(kind.write(dir, kFinal, kBytes).ok) << kind.what;
        EXPECT_EQ(Names(dir), std::vector<std::string>({kFinal})) << kind.what << ": leftovers stay";
    }
}

// A full disk (a file size limit here): the write fails with the reason,
// the old file stays as it was and no part of the new one is left; a file
// written as it goes keeps what reached the disk (a recording with nothing
// but its start goes).
TEST(WrittenFiles, AFullDisk) {
    for (const Kind& kind : Kinds()) {
        const TempDir temp("gorvanta-written");
        const std::string dir = temp.path() + "/d";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        if (kind.replaces) Put(dir + "/" + kFinal, kOld);
        const std::string big(200000, 'x');
        bool blocked = false;
        const Wrote w = InChild(
            temp.path() + "/result",
            [&] {
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit = {100000, 100000};
                setrlimit(RLIMIT_FSIZE, &limit);
                return kind.write(dir, kFinal, big);
            },
            blocked);
        EXPECT_FALSE(blocked) << kind.what;
        EXPECT_FALSE(w.ok) << kind.what;
        if (std::string(kind.what) != "settings file") {
            EXPECT_NE(w.why.find("too large"), std::string::npos) << kind.what << ": " << w.why;
        }
        const std::vector<std::string> names = Names(dir);
        if (kind.streams) {
            EXPECT_LE(names.size(), 1u) << kind.what;
            for (const std::string& n : names)
                EXPECT_EQ(big.compare(0, Read(dir + "/" + n).size(), Read(dir + "/" + n)), 0) << kind.what;
            continue;
        }
        EXPECT_EQ(names, kind.replaces ? std::vector<std::string>({kFinal}) : std::vector<std::string>()) << kind.what;
        if (kind.replaces) {
            EXPECT_EQ(Read(dir + "/" + kFinal), kOld) << kind.what;
        }
    }
}
