// ResetWholeGame: after a whole run of the program in this process, one call
// puts back everything the game keeps, so that the next run deals and plays
// exactly the same game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "battlefield/sky.h"
#include "core/random.h"
#include "core/state.h"
#include "core/state_fields.h"
#include "game/startup.h"
#include "replay/checksum.h"
#include "support.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

namespace {

std::string Hex(const void* data, size_t size) {
    static const char* const kDigits = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// The fields of the state's one list (core/state_fields.h) as texts: a
// record or a field outside one by its name, a table's records as
// "Players[3]"; records field by field, so that padding means nothing.
struct StateKeeps {
    std::map<std::string, std::string> keeps;
    std::string table, key;
    int index = 0;
    bool inRecord = false;

    std::string& Text(const char* name) {
        if (inRecord) return keeps[key] += std::string(" ") + name + "=";
        key = name;
        return keeps[key];
    }
    template <typename T>
    void Field(const char* name, T& value) {
        Text(name) += std::to_string(value);
    }
    template <typename T, size_t N>
    void Field(const char* name, T (&values)[N]) {
        std::string& text = Text(name);
        for (T& v : values) text += std::to_string(v) + ",";
    }
    template <size_t N>
    void Field(const char* name, PString<N>& name_) {
        Text(name) += Hex(&name_, sizeof name_);
    }
    void Open(const char* name) {
        key = name ? name : table + "[" + std::to_string(index++) + "]";
        keeps[key];
        inRecord = true;
    }
    void Close() { inRecord = false; }
    void OpenTable(const char* name) {
        table = name;
        index = 0;
    }
    void CloseTable() {}
};

// Everything the game keeps that a test can see, by name.
std::map<std::string, std::string> GameKeeps() {
    std::map<std::string, std::string> k;
    StateKeeps state;
    VisitGameState(state);
    k.insert(state.keeps.begin(), state.keeps.end());
    for (int i = 0; i < 256; ++i) {
        const HotZone& z = ZoneTable[i];
        std::ostringstream s;
        s << z.x1 << ',' << z.y1 << ',' << z.x2 << ',' << z.y2 << ' ' << Hex(z.key, sizeof z.key) << ' '
          << int{z.keyLength} << ' ' << int{z.style};
        k["ZoneTable[" + std::to_string(i) + "]"] = s.str();
    }
    k["RepeatFlag"] = std::to_string(RepeatFlag);
    k["MouseBackground"] = MouseBackground ? "set" : "none";
    k["text"] = std::string(CurrentFont == SmallFont   ? "small"
                            : CurrentFont == LargeFont ? "large"
                                                       : "other") +
                " colour " + std::to_string(TextColour) + " mode " + std::to_string(TextMode);
    k["GamePalette"] = Hex(GamePalette.rgb, sizeof GamePalette.rgb);
    k["WorkingPalette"] = Hex(WorkingPalette.rgb, sizeof WorkingPalette.rgb);
    k["BreakHandler"] = host::GetBreakHandler() ? "set" : "none";
    return k;
}

// What the game keeps before the first test touches it: as the program starts.
std::map<std::string, std::string> g_atStart;

class AtStart : public ::testing::Environment {
public:
    void SetUp() override { g_atStart = GameKeeps(); }
};
::testing::Environment* const kAtStart = ::testing::AddGlobalTestEnvironment(new AtStart);

// A run of the whole program that ends by unwinding back to the test, its
// text kept.
class RunHost : public UnwindingHost {
public:
    void TextOut(const std::string& text) override { out += text; }
    std::string out;
};

struct RunResult {
    int code = -1;
    std::string out;
    uint32_t checksum = 0;
    std::vector<uint8_t> screen;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The recorded game that visits every dialog (settings saved, names typed,
// the shop, a repair, a transfer), from start-up to Ctrl-Break, in a
// directory of its own: it starts without a settings file and saves one.
RunResult RunDialogsGame(RunHost& h) {
    RunResult r;
    const TempDir dir("gorvanta-reset");
    const ScopedChdir inDir(dir.path());
    if (!inDir.ok()) return r;
    std::string error;
    if (!h.LoadScript(ReadText(GORVANTA_REPLAYS "/dialogs.script"), error)) {
        ADD_FAILURE() << error;
        return r;
    }
    h.clockStart = ((19u * 60u + 28u) * 60u + 37u) * 100u + 91u;  // the script's clock, 19:28:37.91
    h.dumpDir = dir.path();
    host::Install(&h);
    try {
        GameMain();
    } catch (const RunEnded& e) {
        r.code = e.code;
    }
    host::Install(nullptr);
    r.out = h.out;
    r.checksum = replay::StateChecksum(h);
    r.screen.assign(h.vram, h.vram + host::kVramSize);
    return r;
}

}  // namespace

TEST(ResetWholeGame, AfterAWholeRunTheNextPlaysTheSameGame) {
    ASSERT_FALSE(g_atStart.empty());
    RunHost first;
    ResetWholeGame(first.heapSize);
    const RunResult a = RunDialogsGame(first);
    ASSERT_EQ(a.code, 0) << "the script ends with Ctrl-Break";
    ASSERT_EQ(a.out, "Thanks for playing Gorvanta!\n");

    // The run has left its marks on what the game keeps.
    std::map<std::string, std::string> dirty = GameKeeps();
    for (const char* name :
         {"GameOptions", "Players[0]", "Players[1]", "TransferAmount", "RandomSeed", "ZoneTable[255]", "ZoneTable[199]",
          "MouseBackground", "text", "GamePalette", "WorkingPalette"})
        EXPECT_NE(dirty[name], g_atStart[name]) << name << " was not changed by the run";

    RunHost second;
    ResetWholeGame(second.heapSize);
    const std::map<std::string, std::string> reset = GameKeeps();
    for (const auto& item : g_atStart) EXPECT_EQ(reset.at(item.first), item.second) << item.first;
    host::Install(&second);
    EXPECT_EQ(HeapLargestFree(), second.heapSize) << "a fresh heap";
    EXPECT_FALSE(PointerDrawn());
    host::Install(nullptr);

    const RunResult b = RunDialogsGame(second);
    EXPECT_EQ(b.code, 0);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.checksum, a.checksum);
    EXPECT_TRUE(b.screen == a.screen) << "the screens differ";
    EXPECT_EQ(second.virtualUs, first.virtualUs) << "the runs took different times";
}
