// Whole runs recorded by the headless runner and played back by it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game/startup.h"
#include "replay/codec.h"
#include "replay/recorder.h"
#include "support.h"

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Result RunIn(const std::string& dir, const std::string& args) {
    Result r;
    const std::string errPath = dir + "/replay-stderr.txt";
    const std::string cmd = "cd '" + dir + "' && '" GORVANTA_HEADLESS "' " + args + " 2>'" + errPath + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> err = ReadFileBytes(errPath);
    r.err.assign(err.begin(), err.end());
    return r;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

std::string Repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line + "\n";
    return s;
}

// Two computer players, two rounds; then the gravity changed and saved.
const std::string kTwoRounds = Repeat("key Left", 3) + Repeat("key Down", 18) +
                               Lines({"key S", "key Up", "key PgUp", "key Up", "key Enter", "key Enter", "key Enter",
                                      "key O", "key G", "type 33", "key Enter", "key S", "key Enter", "key Enter"});
const std::string kQuit = "key X\nkey Y\n";

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The dumps' JSON without the host's own clock, which a playback does not
// repeat where the game blocked in a key read.
std::string JsonWithoutClock(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::string s(bytes.begin(), bytes.end());
    const size_t at = s.find("\"VirtualMs\"");
    return at == std::string::npos ? s : s.substr(0, at);
}

void ExpectSameEnd(const std::string& a, const std::string& b) {
    for (const char* ext : {".scr", ".pal", ".png"})
        EXPECT_EQ(ReadFileBytes(a + "/end" + ext), ReadFileBytes(b + "/end" + ext)) << ext;
    EXPECT_EQ(JsonWithoutClock(a + "/end.json"), JsonWithoutClock(b + "/end.json"));
    EXPECT_FALSE(ReadFileBytes(a + "/end.scr").empty());
}

// The recording as answers, to be changed and written again.
struct Parts {
    replay::Header header;
    std::vector<replay::Answer> answers;
    std::vector<std::string> configs;
    std::vector<bool> present;
};

Parts Split(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    replay::Recording rec;
    std::string error;
    Parts p;
    EXPECT_TRUE(replay::ParseRecording(std::string(bytes.begin(), bytes.end()), rec, error)) << error;
    p.header = rec.header;
    replay::Decoder d;
    d.Feed(rec.body);
    replay::Answer a;
    while (d.Next(a, error) == replay::Decoder::Result::Answer) {
        if (a.kind == replay::AnswerKind::Config) {
            a.value = static_cast<uint32_t>(p.configs.size());
            p.configs.push_back(d.ConfigBytes(static_cast<uint32_t>(p.configs.size())));
            p.present.push_back(d.ConfigPresent(a.value));
        }
        p.answers.push_back(a);
    }
    return p;
}

void Join(const Parts& p, const std::string& path) {
    replay::Encoder e;
    for (const replay::Answer& a : p.answers) {
        if (a.kind == replay::AnswerKind::Config) {
            const std::string& c = p.configs[a.value];
            e.AddConfig(p.present[a.value] ? static_cast<int>(c.size()) : -1,
                        reinterpret_cast<const uint8_t*>(c.data()));
        } else {
            e.Add(a);
        }
    }
    e.Flush();
    std::ofstream out(path, std::ios::binary);
    out << replay::EncodeHeader(p.header) << replay::EncodeChunk(e.Take());
}

// Keeps every write of a recording apart: the header, then one per chunk.
struct WritesSink : replay::Sink {
    void Write(const std::string& bytes) override { writes.push_back(bytes); }
    std::vector<std::string> writes;
};

// A machine that now and then takes far longer over a wait for the retrace
// than the retrace lasts, as a busy or paused machine does.
class SlowMachineRecorder : public replay::Recorder {
public:
    using Recorder::Recorder;
    int stallEvery = 0;  // retraces between two stalls; 0: never
    int stallsLeft = 0;

protected:
    void MachinePass(host::Host& h, host::PassKind kind, uint16_t ms) override {
        Recorder::MachinePass(h, kind, ms);
        if (kind != host::PassKind::WaitRetrace || stallEvery == 0 || stallsLeft == 0) return;
        if (++retraces_ % stallEvery != 0) return;
        --stallsLeft;
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * flushEveryMs / 2));
    }

private:
    int retraces_ = 0;
};

struct RunEnded {
    int code;
};

class InProcessHost : public host::HeadlessHost {
public:
    void TextOut(const std::string&) override {}
    [[noreturn]] void EndProcess(int code) override { throw RunEnded{code}; }
};

struct InProcessRecording {
    int exitCode = -1;
    std::vector<std::string> writes;
    int64_t virtualMs = 0;
};

// Plays the script in this process, in a directory of its own, recorded by
// recorder (which writes to sink).
InProcessRecording RecordInProcess(const std::string& script, replay::Recorder& recorder, WritesSink& sink) {
    InProcessRecording r;
    const TempDir dir("gorvanta-rec");
    const ScopedChdir inDir(dir.path());
    if (!inDir.ok()) {
        ADD_FAILURE() << "cannot enter " << dir.path();
        return r;
    }
    InProcessHost h;
    std::string error;
    if (!h.LoadScript(script, error)) {
        ADD_FAILURE() << error;
        return r;
    }
    h.clockStart = ((9u * 60u + 15u) * 60u + 42u) * 100u + 17u;
    h.dumpDir = dir.path();
    h.stream = &recorder;
    host::Install(&h);
    ResetWholeGame(h.heapSize);
    try {
        GameMain();
    } catch (const RunEnded& e) {
        r.exitCode = e.code;
    }
    host::Install(nullptr);
    host::SetBreakHandler(nullptr);
    r.writes = sink.writes;
    r.virtualMs = h.VirtualMs();
    return r;
}

}  // namespace

TEST(Recordings, TheSameGameGivesTheSameBytesHoweverSlowTheMachine) {
    // Chunks are cut by the game's time: a stall of the machine moves none.
    // The recording time is pinned as tests/replays/record.sh pins it.
    const char* const was = std::getenv("SOURCE_DATE_EPOCH");
    const std::string wasValue = was ? was : "";
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1577836800", 1), 0);
    WritesSink steadySink, stallingSink;
    SlowMachineRecorder steady(steadySink), stalling(stallingSink);
    steady.flushEveryMs = stalling.flushEveryMs = 100;
    stalling.stallEvery = 150;
    stalling.stallsLeft = 3;
    const InProcessRecording a = RecordInProcess(kTwoRounds + kQuit, steady, steadySink);
    const InProcessRecording b = RecordInProcess(kTwoRounds + kQuit, stalling, stallingSink);
    if (was)
        setenv("SOURCE_DATE_EPOCH", wasValue.c_str(), 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(a.exitCode, 0);
    ASSERT_EQ(b.exitCode, 0);
    EXPECT_EQ(stalling.stallsLeft, 0) << "the run was over before the machine stalled";
    EXPECT_EQ(a.virtualMs, b.virtualMs);
    EXPECT_EQ(a.writes, b.writes);
    // Cut between the marks too, not only at the two rounds and the end.
    EXPECT_GT(a.writes.size(), 20u);
}

TEST(Recordings, AChunkIsWrittenAtTheRetraceThatEndsASecondOfTheGamesWaits) {
    // A retrace stands for 1/70.086 s: 70 of them make 998.8 ms, 71 a second.
    struct Step {
        host::PassKind kind;
        uint16_t ms;
        int times;
    };
    const auto retraces = [](int n) { return Step{host::PassKind::WaitRetrace, 0, n}; };
    const auto wait = [](uint16_t ms, int n) { return Step{host::PassKind::Wait, ms, n}; };
    struct Case {
        const char* name;
        int flushEveryMs;
        std::vector<Step> steps;
        size_t chunks;
    } cases[] = {
        {"70 retraces", 1000, {retraces(70)}, 0},
        {"71 retraces", 1000, {retraces(71)}, 1},
        {"10 seconds of retraces", 1000, {retraces(710)}, 10},
        {"waits count their milliseconds", 1000, {wait(250, 3), retraces(18)}, 1},
        {"waits short of a second", 1000, {wait(250, 3), retraces(17)}, 0},
        {"a chunk comes only at a retrace", 1000, {wait(2000, 3)}, 0},
        {"every retrace", 0, {retraces(5)}, 5},
        {"key flushes and idle points take no time",
         1000,
         {retraces(70), Step{host::PassKind::FlushKeys, 0, 50}, Step{host::PassKind::IdlePoint, 0, 50}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HeadlessHost h;
        h.idleHook = [] {};  // no script: nothing to type
        WritesSink sink;
        replay::Recorder recorder(sink);
        recorder.flushEveryMs = c.flushEveryMs;
        for (const Step& s : c.steps)
            for (int i = 0; i < s.times; ++i) {
                recorder.KeyWaiting(h);  // something to write
                recorder.Pass(h, s.kind, s.ms);
            }
        // The header goes with the first chunk.
        EXPECT_EQ(sink.writes.size(), c.chunks == 0 ? 0 : c.chunks + 1);
    }

    // Once the game has read the time of day, the header is whole and goes
    // out at the next retrace, with what came so far; the count starts anew.
    host::HeadlessHost h;
    WritesSink sink;
    replay::Recorder recorder(sink);
    recorder.flushEveryMs = 1000;
    recorder.Now(h);
    recorder.Pass(h, host::PassKind::Wait, 500);
    EXPECT_TRUE(sink.writes.empty());
    recorder.Pass(h, host::PassKind::WaitRetrace, 0);
    EXPECT_EQ(sink.writes.size(), 2u);
    for (int i = 0; i < 70; ++i) {
        recorder.KeyWaiting(h);
        recorder.Pass(h, host::PassKind::WaitRetrace, 0);
    }
    EXPECT_EQ(sink.writes.size(), 2u);
}

TEST(Recordings, APlaybackEndsWhereTheRecordedRunEnded) {
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
        bool farewell;
    } cases[] = {
        {"exit to DOS", kTwoRounds + kQuit, 0, true},
        {"the script runs out", kTwoRounds, 3, false},
        {"Ctrl-Break during a dialog", kTwoRounds + "key O\nbreak\n", 0, true},
        {"Ctrl-Break during a game",
         Repeat("key Left", 3) + "key S\nkey Up\nkey PgUp\nkey Up\nkey Enter\nwait 1500\nbreak\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRun rec = RunHeadless("--clock 09:15:42.17 --record game.gvr", c.script);
        ASSERT_EQ(rec.exitCode, c.exitCode) << rec.err;
        EXPECT_EQ(rec.out.find("Thanks for playing") != std::string::npos, c.farewell);
        ASSERT_EQ(0, system(("mkdir -p '" + rec.dir + "/play'").c_str()));
        Result play = RunIn(rec.dir + "/play", "--replay ../game.gvr");
        EXPECT_EQ(play.exitCode, 0) << play.out << play.err;
        EXPECT_NE(play.out.find("replay OK: "), std::string::npos) << play.out;
        EXPECT_EQ(play.out.find("Thanks for playing") != std::string::npos, c.farewell);
        // A player's options were saved while recording; a playback writes no file.
        EXPECT_FALSE(Exists(rec.dir + "/play/GORVANTA.CFG"));
        // The state at the end is checked by the recorded checksum; where the
        // recorded run wrote its end dump too, the dumps agree.
        if (c.exitCode == 3) ExpectSameEnd(rec.dir + "/dump", rec.dir + "/play");
    }
}

TEST(Recordings, TheResultLineCountsRoundsAndAnswers) {
    HeadlessRun rec = RunHeadless("--clock 09:15:42.17 --record game.gvr", kTwoRounds + kQuit);
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    Result play = RunIn(rec.dir, "--replay game.gvr --dump-dir dump");
    ASSERT_EQ(play.exitCode, 0) << play.err;
    const Parts p = Split(rec.dir + "/game.gvr");
    char expected[80];
    std::snprintf(expected, sizeof expected, "replay OK: 2 rounds, %zu answers, checksum ", p.answers.size());
    EXPECT_NE(play.out.find(expected), std::string::npos) << play.out;
    EXPECT_EQ(p.answers.back().kind, replay::AnswerKind::End);
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08X\n", p.answers.back().value);
    EXPECT_NE(play.out.find(sum), std::string::npos) << play.out;
}

TEST(Recordings, DumpsAtEveryRoundOrTurn) {
    HeadlessRun rec = RunHeadless("--clock 09:15:42.17 --record game.gvr", kTwoRounds + kQuit);
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    ASSERT_EQ(0, system(("mkdir -p '" + rec.dir + "/rounds' '" + rec.dir + "/turns'").c_str()));
    ASSERT_EQ(RunIn(rec.dir, "--replay game.gvr --dump-dir rounds --dump-at round").exitCode, 0);
    ASSERT_EQ(RunIn(rec.dir, "--replay game.gvr --dump-dir turns --dump-at turn").exitCode, 0);
    for (const char* f : {"r01t000.scr", "r02t000.json", "end.png"}) {
        EXPECT_TRUE(Exists(rec.dir + "/rounds/" + f)) << f;
        EXPECT_TRUE(Exists(rec.dir + "/turns/" + f)) << f;
    }
    EXPECT_FALSE(Exists(rec.dir + "/rounds/r01t001.scr"));
    EXPECT_TRUE(Exists(rec.dir + "/turns/r01t001.scr"));
    EXPECT_TRUE(Exists(rec.dir + "/turns/r01t002.pal"));
    EXPECT_FALSE(Exists(rec.dir + "/turns/r03t000.scr"));
    // A round's first dump shows the round's field, faded in.
    EXPECT_EQ(ReadFileBytes(rec.dir + "/rounds/r02t000.scr"), ReadFileBytes(rec.dir + "/turns/r02t000.scr"));
}

TEST(Recordings, APlaybackThatDepartsSaysWhereAndExitsOne) {
    HeadlessRun rec = RunHeadless("--clock 09:15:42.17 --record game.gvr", kTwoRounds + kQuit);
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    const Parts good = Split(rec.dir + "/game.gvr");

    Parts badRound = good;
    int rounds = 0;
    for (replay::Answer& a : badRound.answers)
        if (a.kind == replay::AnswerKind::Round && ++rounds == 2) a.value ^= 0x00010000u;
    Join(badRound, rec.dir + "/round.gvr");
    Result r = RunIn(rec.dir, "--replay round.gvr --dump-dir dump");
    EXPECT_EQ(r.exitCode, 1);
    char line[120];
    std::snprintf(line, sizeof line, "replay diverged at round 2 start: checksum expected %08X got ", [&] {
        int n = 0;
        for (const replay::Answer& a : badRound.answers)
            if (a.kind == replay::AnswerKind::Round && ++n == 2) return a.value;
        return 0u;
    }());
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_TRUE(Exists(rec.dir + "/dump/end.scr"));

    // One key answer fewer: the game asks for something else than what comes.
    Parts lostKey = good;
    for (size_t i = 0; i < lostKey.answers.size(); ++i)
        if (lostKey.answers[i].kind == replay::AnswerKind::Key) {
            lostKey.answers.erase(lostKey.answers.begin() + static_cast<long>(i));
            break;
        }
    Join(lostKey, rec.dir + "/key.gvr");
    r = RunIn(rec.dir, "--replay key.gvr --dump-dir dump");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("replay diverged before the first round: the game asks for "), std::string::npos) << r.out;

    // The end's checksum.
    Parts badEnd = good;
    badEnd.answers.back().value ^= 1u;
    Join(badEnd, rec.dir + "/end.gvr");
    r = RunIn(rec.dir, "--replay end.gvr --dump-dir dump");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("replay diverged at the end: checksum expected"), std::string::npos) << r.out;
}

TEST(Recordings, BadFilesAndBadCommandLinesExitTwoWithOneLine) {
    HeadlessRun rec = RunHeadless("--record game.gvr", kQuit);
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    std::vector<uint8_t> bytes = ReadFileBytes(rec.dir + "/game.gvr");
    {
        std::ofstream cut(rec.dir + "/cut.gvr", std::ios::binary);
        cut.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() - 3));
        std::ofstream text(rec.dir + "/text.gvr");
        text << "key Enter\n";
    }
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--replay cut.gvr", "truncated"},
        {"--replay text.gvr", "not a Gorvanta recording"},
        {"--replay missing.gvr", "cannot read recording missing.gvr"},
        {"--replay .", "cannot read recording ."},
        {"--replay game.gvr --script x", "--script does not go with --replay"},
        {"--replay game.gvr --dump-at lunch", "--dump-at takes round, turn or end"},
        {"--dump-at turn", "--dump-at goes with --replay"},
    };
    for (const Case& c : cases) {
        Result r = RunIn(rec.dir, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST(Recordings, ARecordingThatCannotBeWrittenLeavesTheRunAlone) {
    HeadlessRun plain = RunHeadless("--clock 09:15:42.17", kTwoRounds);
    HeadlessRun rec = RunHeadless("--clock 09:15:42.17 --record /nonexistent-dir/game.gvr", kTwoRounds);
    EXPECT_EQ(plain.exitCode, 3);
    EXPECT_EQ(rec.exitCode, plain.exitCode);
    EXPECT_EQ(rec.out, plain.out);
    EXPECT_NE(rec.err.find("cannot create the recording /nonexistent-dir/game.gvr"), std::string::npos) << rec.err;
    EXPECT_EQ(std::count(rec.err.begin(), rec.err.end(), '\n'), 1) << rec.err;
    ExpectSameEnd(plain.dir + "/dump", rec.dir + "/dump");
}
