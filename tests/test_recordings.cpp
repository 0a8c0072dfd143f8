// Whole runs recorded by the headless runner and played back by it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "replay/player.h"
#include "replay/recorder.h"
#include "replay/recording_file.h"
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
        std::vector<uint8_t> flipped = bytes;
        flipped[flipped.size() - 3] ^= 0x40;
        std::ofstream bad(rec.dir + "/flipped.gvr", std::ios::binary);
        bad.write(reinterpret_cast<const char*>(flipped.data()), static_cast<std::streamsize>(flipped.size()));
        std::ofstream text(rec.dir + "/text.gvr");
        text << "key Enter\n";
    }
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--replay flipped.gvr", "recording corrupted: checksum of the chunk at byte"},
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

namespace {

// Keeps the file as a kill would leave it at each tail: the bytes written
// for good, then the tail; with the answers recorded by then.
struct TailSink : WritesSink {
    void WriteTail(const std::string& bytes) override {
        std::string file;
        for (const std::string& w : writes) file += w;
        snapshots.push_back({file + bytes, recorder ? recorder->Answers() : 0});
    }
    const replay::Recorder* recorder = nullptr;
    std::vector<std::pair<std::string, uint64_t>> snapshots;
};

// The offsets where the chunks of a recording start, and its end.
std::vector<size_t> ChunkStarts(const std::string& bytes) {
    replay::Header h;
    std::string error, body;
    long at = replay::ParseHeader(bytes, h, error);
    std::vector<size_t> starts;
    while (at > 0 && static_cast<size_t>(at) < bytes.size()) {
        starts.push_back(static_cast<size_t>(at));
        const long n = replay::ParseChunk(bytes, static_cast<size_t>(at), body, error);
        if (n <= 0) break;
        at += n;
    }
    starts.push_back(bytes.size());
    return starts;
}

void WriteText(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

// While a game runs, its file holds everything recorded up to the last
// tail (written every two seconds of real time, here a clock of the
// test's): a kill at any moment leaves a recording that plays to there.
// The finished file's bytes are the same as without any tail.
TEST(Recordings, ATailKeepsAKilledGamePlayableAndChangesNoFinishedByte) {
    const char* const was = std::getenv("SOURCE_DATE_EPOCH");
    const std::string wasValue = was ? was : "";
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1577836800", 1), 0);
    TailSink tailed;
    WritesSink plain;
    replay::Recorder withTails(tailed), without(plain);
    tailed.recorder = &withTails;
    int64_t now = 0;
    withTails.realMs = [&now] { return now += 3; };
    without.tailEveryMs = 0;
    const InProcessRecording a = RecordInProcess(kTwoRounds + kQuit, withTails, tailed);
    const InProcessRecording b = RecordInProcess(kTwoRounds + kQuit, without, plain);
    if (was)
        setenv("SOURCE_DATE_EPOCH", wasValue.c_str(), 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.writes, b.writes) << "a tail changed the finished recording";
    ASSERT_GT(tailed.snapshots.size(), 10u);
    for (size_t i = 0; i < tailed.snapshots.size(); ++i) {
        replay::Recording r;
        std::string error;
        ASSERT_TRUE(replay::ParseRecording(tailed.snapshots[i].first, r, error)) << i << ": " << error;
        EXPECT_EQ(r.cutAt, -1) << i;
        EXPECT_EQ(r.answers, tailed.snapshots[i].second) << i << ": the tail holds every answer so far";
    }
    // One of them, played: it ends where the kill came.
    const TempDir dir("gorvanta-tail");
    WriteText(dir.path() + "/killed.gvr", tailed.snapshots[tailed.snapshots.size() / 2].first);
    const Result r = RunIn(dir.path(), "--replay killed.gvr");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("replay OK: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(the recording ends before the program did)"), std::string::npos) << r.out;
}

// A file whose last chunk is incomplete (a kill in the middle of a write,
// a full disk) plays up to its last whole chunk and says where it was cut;
// one that ends between two chunks plays to there without a word.
TEST(Recordings, ACutRecordingPlaysUpToItsLastWholeChunk) {
    HeadlessRun rec = RunHeadless("--record game.gvr", kTwoRounds + kQuit);
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    const std::vector<uint8_t> raw = ReadFileBytes(rec.dir + "/game.gvr");
    const std::string bytes(raw.begin(), raw.end());
    const std::vector<size_t> starts = ChunkStarts(bytes);
    ASSERT_GT(starts.size(), 6u);
    const size_t last = starts[starts.size() - 2];
    struct Case {
        const char* what;
        size_t size;      // bytes kept
        long long cutAt;  // -1: no word of a cut
    } cases[] = {
        {"in the last chunk", bytes.size() - 3, static_cast<long long>(last)},
        {"in the last chunk's length", last + 1, static_cast<long long>(last)},
        {"in the third chunk", starts[2] + 6, static_cast<long long>(starts[2])},
        {"in the first chunk", starts[0] + 2, static_cast<long long>(starts[0])},
        {"between two chunks", starts[3], -1},
    };
    for (const Case& c : cases) {
        WriteText(rec.dir + "/cut.gvr", bytes.substr(0, c.size));
        const Result r = RunIn(rec.dir, "--replay cut.gvr --dump-dir dump");
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_NE(r.out.find("(the recording ends before the program did)"), std::string::npos) << c.what << r.out;
        if (c.cutAt < 0) {
            EXPECT_EQ(r.err, "") << c.what;
        } else {
            EXPECT_EQ(r.err, "gorvanta-headless: cut.gvr: " + replay::DescribeCut(c.cutAt) + "\n") << c.what;
            EXPECT_NE(r.err.find("cut short at byte " + std::to_string(c.cutAt)), std::string::npos) << c.what;
        }
    }
}

namespace {

// The largest resident size of a command run in a child, in kilobytes.
long PeakKilobytesOf(const std::string& command) {
    const TempDir dir("gorvanta-rss");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int status = std::system(command.c_str());
        struct rusage use {};
        getrusage(RUSAGE_CHILDREN, &use);
        std::ofstream(dir.path() + "/rss") << use.ru_maxrss;
        _exit(WIFEXITED(status) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(dir.path() + "/rss");
    long kb = -1;
    in >> kb;
    return kb;
}

}  // namespace

// A recording of 100 MB is checked and played in the memory a small one
// takes: it is read a chunk at a time, never whole.
TEST(Recordings, AHundredMegabyteRecordingPlaysInBoundedMemory) {
    const TempDir dir("gorvanta-big");
    // Settings-file answers of 255 bytes each, in chunks of 1 MB.
    std::string body;
    const std::string config = std::string("\x07\x80\x02", 3) + std::string(255, '\x01');
    while (body.size() + config.size() <= (1u << 20)) body += config;
    const std::string chunk = replay::EncodeChunk(body);
    replay::Header h;
    h.hasClock = true;
    const std::string header = replay::EncodeHeader(h);
    {
        std::ofstream big(dir.path() + "/big.gvr", std::ios::binary);
        big << header;
        for (int i = 0; i < 101; ++i) big << chunk;
        std::ofstream(dir.path() + "/small.gvr", std::ios::binary) << header << chunk;
    }
    struct stat st {};
    ASSERT_EQ(stat((dir.path() + "/big.gvr").c_str(), &st), 0);
    ASSERT_GT(st.st_size, 100 << 20);

    // The headless runner checks the whole file before the game starts; the
    // game then asks for the time where the file has settings: exit 1.
    // AddressSanitizer keeps freed memory aside (256 MB) before it uses it
    // again: that is the sanitizer's, not the program's, so it is turned off.
    const std::string run =
        "ASAN_OPTIONS=quarantine_size_mb=0:${ASAN_OPTIONS:-} '" GORVANTA_HEADLESS "' --replay '" + dir.path() + "/";
    const long small = PeakKilobytesOf(run + "small.gvr' --dump-dir '" + dir.path() + "' >/dev/null 2>&1");
    const long large = PeakKilobytesOf(run + "big.gvr' --dump-dir '" + dir.path() + "' >/dev/null 2>&1");
    ASSERT_GT(small, 0);
    EXPECT_LT(large, small + 32 * 1024) << "a 100 MB recording took " << large << " KB, a 1 MB one " << small;

    // Every answer of it, read as a playback reads them.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        struct rusage before {
        }, after{};
        getrusage(RUSAGE_SELF, &before);
        replay::RecordingFile file;
        std::string error;
        if (!file.Open(dir.path() + "/big.gvr", error)) _exit(2);
        replay::Decoder decoder;
        replay::Answer a;
        uint64_t answers = 0;
        for (;;) {
            const replay::Decoder::Result r = decoder.Next(a, error);
            if (r == replay::Decoder::Result::Bad) _exit(3);
            if (r == replay::Decoder::Result::Answer) {
                ++answers;
                continue;
            }
            if (!file.FeedNext(decoder)) break;
        }
        getrusage(RUSAGE_SELF, &after);
        if (answers != file.Info().answers || answers < 100u * 4000u) _exit(4);
#if defined(__SANITIZE_ADDRESS__)
        // Freed memory waits in the sanitizer's quarantine, set at the
        // start of this process: the resident size is the sanitizer's here
        // (the runner's above is measured without it).
        _exit(0);
#else
        _exit(after.ru_maxrss - before.ru_maxrss < 32 * 1024 ? 0 : 5);
#endif
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the reading child died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not opened, 3: bad, 4: answers lost, 5: memory grew by 32 MB or more";
}

namespace {

// Plays with player in this process, to its end.
void PlayInProcess(replay::Player& player, uint32_t heapSize) {
    InProcessHost h;
    h.heapSize = heapSize;
    h.stream = &player;
    host::Install(&h);
    ResetWholeGame(h.heapSize);
    try {
        GameMain();
    } catch (const RunEnded&) {
    }
    host::Install(nullptr);
    host::SetBreakHandler(nullptr);
}

}  // namespace

// A playback goes on for at most so much of the game's time, whatever the
// file holds (a few bytes of repeats could make weeks): past it, it stops
// and says so.
TEST(Recordings, APlaybackStopsAtItsLongestGameTime) {
    WritesSink sink;
    replay::Recorder recorder(sink);
    const InProcessRecording rec = RecordInProcess(kTwoRounds + kQuit, recorder, sink);
    ASSERT_EQ(rec.exitCode, 0);
    ASSERT_GT(rec.virtualMs, 3000);
    std::string bytes;
    for (const std::string& w : rec.writes) bytes += w;
    replay::Recording recording;
    std::string error;
    ASSERT_TRUE(replay::ParseRecording(bytes, recording, error)) << error;
    const struct {
        uint64_t maxGameUs;
        bool ok;
        const char* says;
    } cases[] = {
        {replay::kMaxPlaybackHours * 3600u * 1000000u, true, "replay OK"},
        {uint64_t(rec.virtualMs) * 2000u, true, "replay OK"},
        {2000000u, false, "playback stopped: the recording goes on past 2 seconds of the game's time"},
    };
    for (const auto& c : cases) {
        const TempDir dir("gorvanta-longest");
        const ScopedChdir inDir(dir.path());
        ASSERT_TRUE(inDir.ok());
        replay::Decoder decoder;
        decoder.Feed(recording.body);
        replay::Outcome outcome;
        replay::Player player(decoder, nullptr, [&outcome](const replay::Outcome& o) { outcome = o; });
        player.maxGameUs = c.maxGameUs;
        PlayInProcess(player, recording.header.heapSize);
        EXPECT_EQ(outcome.ok, c.ok) << c.maxGameUs;
        EXPECT_EQ(replay::Describe(outcome).rfind(c.says, 0), 0u) << replay::Describe(outcome);
    }
}
