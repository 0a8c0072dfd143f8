// The start-up backdrop through the headless runner: a pure function of the
// start time and the options.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "game/control_panel.h"
#include "core/random.h"
#include "game/round.h"
#include "game/startup.h"
#include "support.h"

namespace {

struct Backdrop {
    std::vector<uint8_t> screen, colours;
    nlohmann::json state;
};

Backdrop StartAt(const std::string& clock) {
    HeadlessRun run = RunHeadless("--clock " + clock, "dump backdrop\n");
    Backdrop b;
    b.screen = ReadFileBytes(run.dir + "/dump/backdrop.scr");
    b.colours = ReadFileBytes(run.dir + "/dump/backdrop.pal");
    std::ifstream json(run.dir + "/dump/backdrop.json");
    b.state = nlohmann::json::parse(json, nullptr, false);
    return b;
}

// Earth pixels of the battlefield's left strip, which the main menu leaves in view.
std::vector<bool> EarthOfLeftStrip(const std::vector<uint8_t>& screen) {
    std::vector<bool> earth;
    for (int y = 23; y <= 165; ++y)
        for (int x = 7; x <= 90; ++x) earth.push_back(screen[static_cast<size_t>(y * 320 + x)] == 26);
    return earth;
}

}  // namespace

TEST(Backdrop, SameClockSameBattlefieldOtherClockOtherLandscape) {
    Backdrop a = StartAt("09:15:42.17"), b = StartAt("09:15:42.17"), c = StartAt("17:03:11.58");
    ASSERT_EQ(a.screen.size(), 65536u);
    ASSERT_EQ(c.screen.size(), 65536u);
    EXPECT_EQ(a.screen, b.screen);
    EXPECT_EQ(a.colours, b.colours);
    EXPECT_NE(EarthOfLeftStrip(a.screen), EarthOfLeftStrip(c.screen));

    // The fade has arrived at the game palette: undamaged tank colours and an
    // earth that belongs to one of the four skies.
    ASSERT_EQ(a.colours.size(), 768u);
    const std::vector<uint8_t> red{63, 0, 0}, lightBlue{32, 32, 63};
    EXPECT_EQ(std::vector<uint8_t>(a.colours.begin() + 16 * 3, a.colours.begin() + 17 * 3), red);
    EXPECT_EQ(std::vector<uint8_t>(a.colours.begin() + 36 * 3, a.colours.begin() + 37 * 3), lightBlue);
    const std::set<std::vector<uint8_t>> earths{{30, 30, 0}, {0, 30, 0}, {30, 20, 0}, {20, 20, 0}};
    EXPECT_TRUE(earths.count(std::vector<uint8_t>(a.colours.begin() + 26 * 3, a.colours.begin() + 27 * 3)));

    // Five players by default, spread from the right edge to the left.
    ASSERT_TRUE(a.state.is_object());
    std::set<int> columns;
    for (size_t p = 0; p < 5; ++p) columns.insert(a.state["Players"][p]["TankX"].get<int>());
    EXPECT_EQ(columns, (std::set<int>{15, 85, 155, 225, 295}));
}

using BackdropSteps = GameTest;

// Seeded from the clock, the backdrop is the panel, then sky, landscape and
// tanks in that order; any other order or an extra draw deals another field.
TEST_F(BackdropSteps, ClockSeedThenPanelSkyLandscapeAndTanks) {
    for (const char* clock : {"09:15:42.17", "23:59:07.03"}) {
        Backdrop run = StartAt(clock);
        ASSERT_EQ(run.screen.size(), 65536u);
        ASSERT_TRUE(run.state.is_object());

        const int hh = std::stoi(std::string(clock, 2)), mm = std::stoi(std::string(clock + 3, 2));
        const int ss = std::stoi(std::string(clock + 6, 2)), cc = std::stoi(std::string(clock + 9, 2));
        ResetWholeGame(Host().heapSize);
        BuildTankImages();
        RandomSeed = static_cast<uint32_t>((ss * 256 + cc) << 16 | (hh * 256 + mm));
        DrawControlPanel();
        DrawSky();
        GenerateTerrain();
        ResetPlayersForGame();
        PlaceTanks();

        EXPECT_EQ(run.state["RandomSeed"].get<uint32_t>(), RandomSeed) << clock;
        for (size_t p = 0; p < 5; ++p) {
            EXPECT_EQ(run.state["Players"][p]["TankX"].get<int>(), PlayerTable[p].TankX) << clock << " " << p;
            EXPECT_EQ(run.state["Players"][p]["TankY"].get<int>(), PlayerTable[p].TankY) << clock << " " << p;
        }
        // The battlefield outside the main menu's box.
        int differing = 0;
        for (int y = 23; y <= 165; ++y)
            for (int x = 7; x <= 312; ++x) {
                const bool underMenu = x >= 95 && x <= 225 && y >= 38 && y <= 153;
                if (!underMenu && run.screen[static_cast<size_t>(y * 320 + x)] != Vram()[y * 320 + x]) ++differing;
            }
        EXPECT_EQ(differing, 0) << clock;
        EXPECT_TRUE(std::equal(GamePalette.rgb, GamePalette.rgb + 768, run.colours.begin())) << clock;
    }
}
