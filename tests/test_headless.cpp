// The headless runner: its script language, virtual time, dumps and exit
// codes, in-process where the host alone shows it and end to end otherwise.
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/state.h"
#include "support.h"
#include "ui/input.h"
#include "ui/sound.h"

namespace {

// Fixture for in-process tests against the shared host. Load asserts that the script parses; as a
// gtest assertion in a void helper, a failure returns from Load alone and the calling test goes on
// running.
class Headless : public GameTest {
protected:
    void Load(const std::string& text) {
        std::string error;
        ASSERT_TRUE(Host().LoadScript(text, error)) << error;
    }
    // Where this test's dumps go.
    std::string DumpDir() {
        // The host only learns the dump directory here, so a test has to call DumpDir before any
        // dump line runs or Dump is called.
        Host().dumpDir = dumpDir_.path();
        return dumpDir_.path();
    }
    TempDir dumpDir_{"gorvanta-dump"};
};

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(path);
    // Parsing with exceptions off gives a discarded value for a missing or malformed file instead
    // of throwing. The is_object check in DumpFilesHaveTheirSizesAndEveryField is what catches
    // that case.
    return nlohmann::json::parse(in, nullptr, false);
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// 1,000,000 / 70.086 is about 14268.2 µs, rounded up to 14269. Timing tests use it as slack,
// because a delivery lands on the first retrace at or after its due time.
constexpr int64_t kRetraceUs = 14269;  // 1 / 70.086 s, rounded up

}  // namespace

TEST_F(Headless, ScriptErrorsNameTheirLine) {
    const struct {
        const char* script;
        int line;
    } cases[] = {
        {"key A\nfrobnicate\n", 2},
        {"# a comment\n\nkey Entr\n", 3},
        {"key\n", 1},
        {"key ab\n", 1},
        {"key shift+\n", 1},
        {"key ctrl+A\n", 1},
        {"key F11\n", 1},
        {"key \x01\n", 1},          // a control character is no printable key
        {"key \xff\n", 1},          // not UTF-8
        {"key \xe2\x82\xac\n", 1},  // the euro sign: not in the code page
        {"type\n", 1},
        {"now A\n", 1},
        {"now key\n", 1},
        {"mouse 10\n", 1},
        {"mouse 10 x\n", 1},
        {"click 1 2 3\n", 1},
        {"hold 1 2\n", 1},
        {"hold 1 2 -5\n", 1},
        {"wait\n", 1},
        {"wait -1\n", 1},
        {"wait 1.5\n", 1},
        {"dump\n", 1},
        {"dump a b\n", 1},
        {"dump ../a\n", 1},
        {"break now\n", 1},
        {"Key A\n", 1},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Host().LoadScript(c.script, error)) << c.script;
        // rfind starting at position 0 can only match at the very start, so this is a starts-with
        // check.
        EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ":", 0), 0u) << c.script << " -> " << error;
    }
}

TEST_F(Headless, BadScriptOrCommandLineExitsTwoAndWritesNothing) {
    HeadlessRun bad = RunHeadless("--sound-log sound.txt", "dump first\nkey A\nkey Entr\n");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("line 3"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
    EXPECT_FALSE(FileExists(bad.dir + "/dump/first.scr"));
    EXPECT_FALSE(FileExists(bad.dir + "/sound.txt"));

    // Each bad option on its own must exit 2 with a message on standard error and nothing on
    // standard output. The clock must have hundredths and hours below 24, and the heap must be a
    // non-negative number.
    for (const char* args : {"--bogus 1", "--clock 24:00:00.00", "--clock 12:00:00", "--heap lots", "--heap -1",
                             "--max-ms", "--dir /nonexistent/gorvanta", "--dump-dir /nonexistent/gorvanta"}) {
        HeadlessRun run = RunHeadless(args, "");
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_EQ(run.out, "") << args;
        EXPECT_NE(run.err, "") << args;
        EXPECT_FALSE(FileExists(run.dir + "/dump/end.scr")) << args;
    }
}

// Each key name becomes exactly one BIOS pair at the next idle point. In the table, shift sets
// 0x01 in flags17, alt sets 0x08, and both together give 0x09. The umlauts map to code page bytes
// with scan 0, and flags18 stays 0 in every case.
TEST_F(Headless, KeysArriveAsBiosPairs) {
    const struct {
        const char* key;
        uint8_t ascii, scan, flags17;
    } cases[] = {
        {"a", 'a', 0x1E, 0},         {"A", 'A', 0x1E, 0},          {"z", 'z', 0x2C, 0},
        {"1", '1', 0x02, 0},         {"0", '0', 0x0B, 0},          {"!", '!', 0x02, 0},
        {"+", '+', 0x0D, 0},         {"#", '#', 0x04, 0},          {"/", '/', 0x35, 0},
        {" ", ' ', 0x39, 0},         {"\xc3\xa4", 0x84, 0, 0},  // ä
        {"\xc3\x84", 0x8E, 0, 0},                               // Ä
        {"\xc3\xb6", 0x94, 0, 0},                               // ö
        {"\xc3\x9f", 0xE1, 0, 0},                               // ß
        {"Enter", 13, 0x1C, 0},      {"Esc", 27, 0x01, 0},         {"Tab", 9, 0x0F, 0},
        {"Backspace", 8, 0x0E, 0},   {"Up", 0, 0x48, 0},           {"Down", 0, 0x50, 0},
        {"Left", 0, 0x4B, 0},        {"Right", 0, 0x4D, 0},        {"Home", 0, 0x47, 0},
        {"End", 0, 0x4F, 0},         {"PgUp", 0, 0x49, 0},         {"PgDn", 0, 0x51, 0},
        {"Ins", 0, 0x52, 0},         {"Del", 0, 0x53, 0},          {"F1", 0, 0x3B, 0},
        {"F9", 0, 0x43, 0},          {"F10", 0, 0x44, 0},          {"shift+Tab", 0, 0x0F, 0x01},
        {"shift+Up", 0, 0x48, 0x01}, {"alt+Down", 0, 0x50, 0x08},  {"shift+alt+Right", 0, 0x4D, 0x09},
        {"alt+x", 'x', 0x2D, 0x08},  {"shift++", '+', 0x0D, 0x01},
    };
    for (const auto& c : cases) {
        // A key line waits for an empty buffer (see KeyWaitsForAnEmptyBuffer), so the buffer is
        // cleared here. That way the previous case's key neither blocks this one nor gets counted
        // with it.
        Host().keys.Clear();
        Load(std::string("key ") + c.key);
        Host().IdlePoint();
        ASSERT_EQ(Host().keys.Count(), 1) << c.key;
        host::BiosKey k = Host().keys.Pop();
        EXPECT_EQ(k.ascii, c.ascii) << c.key;
        EXPECT_EQ(k.scan, c.scan) << c.key;
        EXPECT_EQ(k.flags17, c.flags17) << c.key;
        EXPECT_EQ(k.flags18, 0) << c.key;
    }
}

TEST_F(Headless, TypeGivesOneKeyPerCharacter) {
    // The text is 8 bytes but 7 characters (L, ö, s, c, h, space, 2). It yields one key per idle
    // point, and ö arrives as 0x94.
    Load("type L\xc3\xb6sch 2\n");
    std::string typed;
    for (int i = 0; i < 7; ++i) {
        Host().IdlePoint();
        ASSERT_EQ(Host().keys.Count(), 1) << i;
        typed += static_cast<char>(Host().keys.Pop().ascii);
    }
    EXPECT_EQ(typed, "L\x94sch 2");
}

TEST_F(Headless, KeyWaitsForAnEmptyBuffer) {
    // The pending x holds back the script's A at the first idle point. A only arrives at the next
    // idle point after x has been popped.
    Host().PushKey(host::BiosKey{'x', 0x2D, 0, 0});
    Load("key A\n");
    Host().IdlePoint();
    ASSERT_EQ(Host().keys.Count(), 1);
    EXPECT_EQ(Host().keys.Pop().ascii, 'x');
    Host().IdlePoint();
    ASSERT_EQ(Host().keys.Count(), 1);
    EXPECT_EQ(Host().keys.Pop().ascii, 'A');
}

TEST_F(Headless, OneInputLinePerIdlePointAfterTheDumpsBeforeIt) {
    const std::string dir = DumpDir();
    // At one idle point the dumps before the first input line run, then that one input line runs,
    // then processing stops. So a, b and mouse 10 20 happen now, and dump c waits for the next
    // idle point.
    Load("dump a\ndump b\nmouse 10 20\ndump c\nmouse 30 40\n");
    Host().IdlePoint();
    EXPECT_TRUE(FileExists(dir + "/a.json"));
    EXPECT_TRUE(FileExists(dir + "/b.json"));
    EXPECT_FALSE(FileExists(dir + "/c.json"));
    EXPECT_EQ(Host().mouse.x, 10);
    EXPECT_EQ(Host().mouse.y, 20);
    Host().IdlePoint();
    EXPECT_TRUE(FileExists(dir + "/c.json"));
    EXPECT_EQ(Host().mouse.x, 30);
    EXPECT_EQ(Host().mouse.y, 40);
}

TEST_F(Headless, MouseStaysInsideTheDriversRange) {
    // Positions are clamped to the range set here. 999 and -5 become 309 and 0; -20 and 500 become
    // 0 and 189.
    MouseSetRange(0, 0, 309, 189);
    Load("mouse 999 -5\nmouse -20 500\n");
    Host().IdlePoint();
    EXPECT_EQ(Host().mouse.x, 309);
    EXPECT_EQ(Host().mouse.y, 0);
    Host().IdlePoint();
    EXPECT_EQ(Host().mouse.x, 0);
    EXPECT_EQ(Host().mouse.y, 189);
}

TEST_F(Headless, ClickReleasesOneRetraceLaterHoldAfterItsTime) {
    // Starting exactly on a retrace guarantees that Wait(5) ends before the next one, so the
    // click's release can only come from that retrace.
    Host().WaitRetrace();
    Load("click 50 60\nhold 70 80 100\n");
    Host().IdlePoint();
    EXPECT_EQ(Host().mouse.x, 50);
    EXPECT_EQ(Host().mouse.y, 60);
    EXPECT_EQ(Host().mouse.buttons, 1);
    Host().Wait(5);
    EXPECT_EQ(Host().mouse.buttons, 1) << "released before the next retrace";
    Host().WaitRetrace();
    EXPECT_EQ(Host().mouse.buttons, 0);

    Host().IdlePoint();
    EXPECT_EQ(Host().mouse.x, 70);
    EXPECT_EQ(Host().mouse.buttons, 1);
    // A hold releases exactly at its time: pressed after 99 ms, released once the 100th has
    // passed.
    Host().Wait(99);
    EXPECT_EQ(Host().mouse.buttons, 1);
    Host().Wait(1);
    EXPECT_EQ(Host().mouse.buttons, 0);
}

TEST_F(Headless, NowKeyArrivesAtTheNextRetrace) {
    Host().WaitRetrace();
    // These lines run without an idle point and are delivered at the next retrace. The first
    // Wait(10) stays short of the 14.269 ms period, the second crosses it, and A and B come
    // together. C comes at the first retrace at least 100 ms later.
    Load("now key A\nnow key B\nwait 100\nnow key C\n");
    Host().IdlePoint();
    EXPECT_TRUE(Host().keys.Empty()) << "not at an idle point";
    Host().Wait(10);
    EXPECT_TRUE(Host().keys.Empty()) << "before the retrace";
    Host().Wait(10);  // the game was busy: the retrace passed all the same
    ASSERT_EQ(Host().keys.Count(), 2);
    EXPECT_EQ(Host().keys.Pop().ascii, 'A');
    EXPECT_EQ(Host().keys.Pop().ascii, 'B');
    // The wait before C is measured from the retrace that delivered A and B.
    const int64_t after = Host().virtualUs;
    while (Host().keys.Empty()) Host().WaitRetrace();
    EXPECT_GE(Host().virtualUs - after, 100000);
    EXPECT_LT(Host().virtualUs - after, 100000 + kRetraceUs);
}

TEST_F(Headless, KeyboardBufferHoldsFifteenKeys) {
    std::string script;
    // All 20 keys fall due at the same retrace; afterwards only 15 are in the buffer.
    for (int i = 0; i < 20; ++i) script += "now key " + std::string(1, static_cast<char>('a' + i)) + "\n";
    Load(script);
    Host().WaitRetrace();
    EXPECT_EQ(Host().keys.Count(), 15);
}

TEST_F(Headless, WaitHoldsBackTheNextLine) {
    Host().WaitRetrace();
    const int64_t start = Host().virtualUs;
    Load("wait 100\nwait 50\nkey A\n");
    // Waits run one after another, 100 + 50 = 150 ms, before key A. The loop alternates idle
    // points and retraces so that virtual time moves forward between checks.
    while (Host().keys.Empty()) {
        Host().IdlePoint();
        if (Host().keys.Empty()) Host().WaitRetrace();
    }
    EXPECT_GE(Host().virtualUs - start, 150000);
    EXPECT_LT(Host().virtualUs - start, 150000 + kRetraceUs);
}

TEST_F(Headless, ReadKeyWaitsInVirtualTime) {
    // ReadKey advances virtual time by itself until the script delivers Q, so no outer loop is
    // needed here.
    Load("wait 500\nkey Q\n");
    const int64_t start = Host().virtualUs;
    EXPECT_EQ(Host().ReadKey().ascii, 'Q');
    EXPECT_GE(Host().virtualUs - start, 500000);
    EXPECT_LT(Host().virtualUs - start, 500000 + kRetraceUs);
}

TEST_F(Headless, IdleHookTakesOverWhenTheScriptHasRunOut) {
    int hooks = 0;
    Host().idleHook = [&] { ++hooks; };
    Load("key A\n");
    // The first idle point still has key A to deliver, so the hook does not run. Once the lines
    // are used up and the buffer is cleared, the next idle point calls the hook.
    Host().IdlePoint();
    EXPECT_EQ(hooks, 0);
    Host().keys.Clear();
    Host().IdlePoint();
    EXPECT_EQ(hooks, 1);
}

TEST_F(Headless, TimeOfDayFollowsVirtualTime) {
    // The clock start counts hundredths since midnight: ((23·60+59)·60+59)·100+99 = 8,639,999,
    // which is 23:59:59.99. Wait(10) adds 10 ms, one hundredth, and the time wraps to 00:00:00.00.
    Host().clockStart = ((23u * 60u + 59u) * 60u + 59u) * 100u + 99u;
    host::TimeOfDay t = Host().Now();
    EXPECT_EQ(t.hours, 23);
    EXPECT_EQ(t.hundredths, 99);
    Host().Wait(10);
    t = Host().Now();
    EXPECT_EQ(t.hours, 0);
    EXPECT_EQ(t.minutes, 0);
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.hundredths, 0);
}

TEST_F(Headless, SoundLogHasOneLinePerCallAtItsVirtualTime) {
    const std::string path = DumpDir() + "/sound.txt";
    // Each sound call is logged as its virtual milliseconds, then its name and arguments. Wait is
    // itself logged at 0 and advances time, so Silence and the second Tone are stamped 30.
    Host().soundLog = std::fopen(path.c_str(), "w");
    ASSERT_NE(Host().soundLog, nullptr);
    Tone(440);
    Wait(30);
    Silence();
    Tone(10);
    std::fclose(Host().soundLog);
    Host().soundLog = nullptr;
    EXPECT_EQ(ReadText(path), "0 Tone 440\n0 Wait 30\n30 Silence\n30 Tone 10\n");
}

TEST_F(Headless, PictureIsTheFrameBufferThroughTheColourTable) {
    // i/320 is added so that neighbouring rows differ. The colour table is filled with 6-bit
    // values from 0 to 63.
    for (uint32_t i = 0; i < host::kVramSize; ++i) Vram()[i] = static_cast<uint8_t>(i * 7 + i / 320);
    for (int i = 0; i < host::kPaletteBytes; ++i) Host().colourTable[i] = static_cast<uint8_t>(i % 64);
    // The name is stored as code page bytes and must come back in the JSON as UTF-8.
    PlayerTable[2].Name.Set("L\x94sch");
    const std::string base = DumpDir() + "/p";
    Host().Dump("p");
    EXPECT_EQ(ReadFileBytes(base + ".scr"), std::vector<uint8_t>(Vram(), Vram() + host::kVramSize));
    EXPECT_EQ(ReadFileBytes(base + ".pal"),
              std::vector<uint8_t>(Host().colourTable, Host().colourTable + host::kPaletteBytes));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, (base + ".png").c_str()), 0);
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 200u);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(320 * 200 * 3);
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
    // Only the first 64,000 bytes of video memory, 320 × 200, are pixels. Each 6-bit value is
    // widened by copying its top bits into the low ones: 63 gives 252|3 = 255 and 32 gives 128|2 =
    // 130.
    for (int i = 0; i < 64000; ++i)
        for (int c = 0; c < 3; ++c) {
            const uint8_t six = Host().colourTable[Vram()[i] * 3 + c];
            ASSERT_EQ(rgb[static_cast<size_t>(i * 3 + c)], (six << 2) | (six >> 4)) << "pixel " << i;
        }
    EXPECT_EQ(ReadJson(base + ".json")["Players"][2]["Name"], "L\xc3\xb6sch");
}

TEST_F(Headless, DumpFilesHaveTheirSizesAndEveryField) {
    // A script that just runs out exits with 3. The .scr file holds all 65,536 bytes of video
    // memory, and the .pal file holds 256 × 3 = 768 bytes.
    HeadlessRun run = RunHeadless("", "dump x\n");
    EXPECT_EQ(run.exitCode, 3);
    const std::string base = run.dir + "/dump/x";
    EXPECT_EQ(ReadFileBytes(base + ".scr").size(), 65536u);
    EXPECT_EQ(ReadFileBytes(base + ".pal").size(), 768u);
    std::vector<uint8_t> png = ReadFileBytes(base + ".png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png_sig_cmp(png.data(), 0, 8), 0);
    // In a PNG, the 8-byte signature is followed by the IHDR length and type, so bytes 16–19 and
    // 20–23 are the big-endian width and height.
    EXPECT_EQ((png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19], 320);
    EXPECT_EQ((png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23], 200);

    nlohmann::json j = ReadJson(base + ".json");
    ASSERT_TRUE(j.is_object());
    for (const char* f : {"TimeOfDay", "SlopeFactor", "UpperBorder", "LowerBorder", "PlayerCount", "RoundCount",
                          "Gravity", "CrumblePercent", "ReboundPercent", "MaximalWind", "Speed", "Sound"})
        EXPECT_TRUE(j["GameOptions"][f].is_number_integer()) << f;
    // The size checks refuse extra fields. There are 12 options; each player has the 12 integers
    // plus Name and Ammo, making 14; the top level has 10 integers plus GameOptions, Players,
    // TurnOrder and AimMemory, also 14.
    EXPECT_EQ(j["GameOptions"].size(), 12u);
    ASSERT_EQ(j["Players"].size(), 10u);
    for (const nlohmann::json& p : j["Players"]) {
        EXPECT_TRUE(p["Name"].is_string());
        for (const char* f : {"Kind", "Weapon", "Power", "TankX", "TankY", "Angle", "DrawnAngle", "Credits", "Earnings",
                              "Damage", "Shield", "Destroyed"})
            EXPECT_TRUE(p[f].is_number_integer()) << f;
        EXPECT_EQ(p["Ammo"].size(), 10u);
        EXPECT_EQ(p.size(), 14u);
    }
    for (const char* f : {"Wind", "ReboundRound", "DestroyedCount", "CurrentPlayer", "RoundIndex", "TransferAmount",
                          "TransferRecipient", "RandomSeed", "VirtualMs", "Retraces"})
        EXPECT_TRUE(j[f].is_number_integer()) << f;
    EXPECT_EQ(j["TurnOrder"].size(), 10u);
    ASSERT_EQ(j["AimMemory"].size(), 10u);
    for (const nlohmann::json& a : j["AimMemory"])
        for (const char* f : {"AimTarget", "LastImpactX", "EffectiveKind"}) EXPECT_TRUE(a[f].is_number_integer()) << f;
    EXPECT_EQ(j.size(), 14u);
}

TEST_F(Headless, ScriptRunningOutEndsWithDumpEndAndCodeThree) {
    // Running out of script is silent on both streams. It still writes a dump named end, with all
    // four files.
    HeadlessRun run = RunHeadless("", "# nothing to say\n");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");  // a run without --record records nothing and says nothing about it
    for (const char* ext : {".scr", ".pal", ".png", ".json"})
        EXPECT_TRUE(FileExists(run.dir + "/dump/end" + ext)) << ext;
}

TEST_F(Headless, WaitPassesVirtualTimeEndToEnd) {
    HeadlessRun run = RunHeadless("", "dump a\nwait 2000\ndump b\n");
    ASSERT_EQ(run.exitCode, 3);
    int64_t a = ReadJson(run.dir + "/dump/a.json")["VirtualMs"];
    int64_t b = ReadJson(run.dir + "/dump/b.json")["VirtualMs"];
    // The 100 ms of slack covers retrace rounding of the wait and whatever the game runs between
    // the two dumps.
    EXPECT_GE(b - a, 2000);
    EXPECT_LT(b - a, 2000 + 100);
}

TEST_F(Headless, MaxMsEndsTheRunWithCodeFour) {
    // A wait beyond the limit ends the run with 4, while a wait within the limit lets the script
    // run out normally with 3.
    HeadlessRun run = RunHeadless("--max-ms 3000", "wait 100000\n");
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, "");
    HeadlessRun enough = RunHeadless("--max-ms 100000", "wait 3000\n");
    EXPECT_EQ(enough.exitCode, 3);
}

TEST_F(Headless, SameClockSameRunOtherClockOtherSeed) {
    const std::string script = "dump a\n";
    // The clock fixes the start of virtual time. The same clock must give byte-identical dumps,
    // and one hundredth more must give a different RandomSeed.
    HeadlessRun one = RunHeadless("--clock 07:08:09.10", script);
    HeadlessRun two = RunHeadless("--clock 07:08:09.10", script);
    HeadlessRun other = RunHeadless("--clock 07:08:09.11", script);
    for (const char* ext : {".scr", ".pal", ".png", ".json"}) {
        std::vector<uint8_t> a = ReadFileBytes(one.dir + "/dump/a" + ext);
        EXPECT_FALSE(a.empty()) << ext;
        EXPECT_EQ(a, ReadFileBytes(two.dir + "/dump/a" + ext)) << ext;
    }
    EXPECT_NE(ReadJson(one.dir + "/dump/a.json")["RandomSeed"], ReadJson(other.dir + "/dump/a.json")["RandomSeed"]);
}
