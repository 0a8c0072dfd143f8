/*
 * Tests for the player setup dialog, driven through MenuTest. Each test queues key presses,
 * clicks, holds and screen checks, then PlaySetup runs GetPlayer under Play and returns its
 * result, which is true when the dialog ends with Esc or Cancel and false when it ends with Enter
 * or Okay. The helpers look for the slot title, the player kind and the name at fixed boxes, with
 * the title and kind centred on x 89. GameOptions.PlayerCount and PlayerTable are read and checked
 * directly around each run.
 */
#include "menu_support.h"
#include "setup/player_setup.h"

namespace {

class PlayerSetup : public MenuTest {
protected:
    bool TitleShows(int slot) {
        const std::string title = "Player " + std::to_string(slot + 1);
        // The text is centred by starting 2 pixels left of 89 per character, so "Player 3", at 8
        // characters, starts at x 73.
        return Shows(53, 64, 125, 72, 8, static_cast<int16_t>(89 - 2 * static_cast<int>(title.size())), 65, title, 89,
                     2);
    }
    bool KindShows(const std::string& kind) {
        return Shows(53, 103, 125, 111, 8, static_cast<int16_t>(89 - 2 * static_cast<int>(kind.size())), 104, kind, 81,
                     2);
    }
    bool NameShows(int slot, const std::string& name) {
        return Shows(72, 84, 138, 92, 6, 74, 85, name, BaseTankColour(slot), 1);
    }
    bool PlaySetup() {
        bool cancelled = false;
        Play([&] { cancelled = GetPlayer(); });
        return cancelled;
    }
};

TEST_F(PlayerSetup, EveryButtonShowsItsFace) {
    Check([&] {
        const struct {
            int16_t x1, y1, x2, y2, gx, gy;
            char glyph;
        } arrows[] = {{39, 102, 50, 112, 41, 104, '\x19'},
                      {128, 102, 139, 112, 130, 104, '\x18'},
                      {39, 63, 50, 73, 41, 65, '\x1f'},
                      {128, 63, 139, 73, 130, 65, '\x1e'}};
        for (auto a : arrows) {
            SCOPED_TRACE(static_cast<int>(a.glyph));
            EXPECT_TRUE(RaisedFrameAt(a.x1, a.y1, a.x2, a.y2));
            EXPECT_TRUE(ShowsOnly(static_cast<int16_t>(a.x1 + 1), static_cast<int16_t>(a.y1 + 1),
                                  static_cast<int16_t>(a.x2 - 1), static_cast<int16_t>(a.y2 - 1), 8,
                                  {{a.gx, a.gy, std::string(1, a.glyph), 0, 2, LargeFont}}));
        }
        EXPECT_TRUE(RaisedFrameAt(39, 83, 67, 93));
        EXPECT_TRUE(ShowsOnly(40, 84, 66, 92, 8, HotLabel(46, 85, "Name", 1)));
        EXPECT_TRUE(RaisedFrameAt(39, 127, 84, 137));
        EXPECT_TRUE(ShowsOnly(40, 128, 83, 136, 8, {{54, 129, "Okay", 81, 2}}));
        EXPECT_TRUE(RaisedFrameAt(94, 127, 139, 137));
        EXPECT_TRUE(ShowsOnly(95, 128, 138, 136, 8, {{106, 129, "Cancel", 81, 2}}));
        EXPECT_TRUE(SunkenFrameAt(52, 63, 126, 73));
        EXPECT_TRUE(SunkenFrameAt(71, 83, 139, 93));
        EXPECT_TRUE(SunkenFrameAt(52, 102, 126, 112));
    });
    Key(keys::Esc);
    EXPECT_TRUE(PlaySetup());
}

// Each row gives a player count, more PageUp presses than there are slots, and the slot expected
// at the top. Counts of 0 and 200 still end at slot 1 and slot 9, and PageDown first shows that
// slot 0 does not go lower.
TEST_F(PlayerSetup, SlotsStopAtBothEnds) {
    struct {
        uint8_t playerCount;
        int ups;
        int lastSlot;
    } cases[] = {{2, 2, 1}, {10, 12, 9}, {0, 3, 1}, {200, 12, 9}};
    for (auto c : cases) {
        SCOPED_TRACE(static_cast<int>(c.playerCount));
        GameOptions.PlayerCount = c.playerCount;
        Key(keys::PageDown);
        Check([&] {
            EXPECT_TRUE(TitleShows(0));
            EXPECT_TRUE(NameShows(0, PlayerTable[0].Name.Str()));
        });
        for (int i = 0; i < c.ups; ++i) Key(keys::PageUp);
        Check([&] {
            EXPECT_TRUE(TitleShows(c.lastSlot));
            EXPECT_TRUE(NameShows(c.lastSlot, PlayerTable[c.lastSlot].Name.Str()));
        });
        Key(keys::Enter);
        EXPECT_FALSE(PlaySetup());
    }
}

TEST_F(PlayerSetup, ArrowButtonsStepSlotsAndKinds) {
    GameOptions.PlayerCount = 3;
    Click(133, 68);  // next slot
    Click(133, 68);
    // Two nexts and one previous leave slot 1 showing.
    Click(44, 68);  // previous slot
    Check([&] { EXPECT_TRUE(TitleShows(1)); });
    Click(133, 107);  // next kind, for slot 1
    Check([&] {
        EXPECT_EQ(PlayerTable[1].Kind, KindBrainless);
        EXPECT_EQ(PlayerTable[0].Kind, KindHuman);
        EXPECT_TRUE(KindShows("Mr. Brainless"));
    });
    // From Brainless, the first previous click reaches Human and the second stops there.
    Click(44, 107);
    Click(44, 107);
    Check([&] {
        EXPECT_EQ(PlayerTable[1].Kind, KindHuman);
        EXPECT_TRUE(KindShows("Player"));
    });
    Click(61, 132);  // Okay
    EXPECT_FALSE(PlaySetup());
}

TEST_F(PlayerSetup, KindsStopAtBothEnds) {
    Key(keys::Down);
    Check([&] {
        EXPECT_EQ(PlayerTable[0].Kind, KindHuman);
        EXPECT_TRUE(KindShows("Player"));
    });
    // Six Ups from the first kind are enough to stop at the last one.
    for (int i = 0; i < 6; ++i) Key(keys::Up);
    Check([&] {
        EXPECT_EQ(PlayerTable[0].Kind, KindRandom);
        EXPECT_TRUE(KindShows("Dr. Random"));
    });
    Key(keys::Esc);
    EXPECT_TRUE(PlaySetup());
    EXPECT_EQ(PlayerTable[0].Kind, KindRandom) << "Cancel undoes nothing";
}

TEST_F(PlayerSetup, HoldingTheUpArrowRunsThroughTheKinds) {
    // Holding the up arrow for 1000 ms repeats the step enough times to reach the last kind.
    Hold(133, 107, 1000);
    Check([&] {
        EXPECT_EQ(PlayerTable[0].Kind, KindRandom);
        EXPECT_TRUE(KindShows("Dr. Random"));
    });
    Key(keys::Enter);
    EXPECT_FALSE(PlaySetup());
}

TEST_F(PlayerSetup, RenameThenCancelKeepsTheNewName) {
    const auto before = Screen();
    // 'a' is the hot letter of the Name label, at index 1 of HotLabel, so this key opens the name
    // field. Fifteen backspaces clear any name.
    Key('a');
    Backspaces(15);
    Type("Zed Q");
    Key(keys::Enter);
    Check([&] { EXPECT_TRUE(NameShows(0, "Zed Q")); });
    Key(keys::Esc);
    EXPECT_TRUE(PlaySetup());
    EXPECT_EQ(PlayerTable[0].Name.Str(), "Zed Q");
    // Leaving the dialog restores the screen exactly as it was before.
    EXPECT_EQ(Screen(), before);

    // These checks and the Enter below belong to a second run of the dialog, which shows the kept
    // name.
    Check([&] {
        EXPECT_TRUE(TitleShows(0));
        EXPECT_TRUE(NameShows(0, "Zed Q"));
    });
    Key(keys::Enter);
    EXPECT_FALSE(PlaySetup());
}

TEST_F(PlayerSetup, EscInTheNameFieldKeepsTheOldName) {
    GameOptions.PlayerCount = 2;
    const std::string old = PlayerTable[1].Name.Str();
    Key(keys::PageUp);
    Key('A');
    Backspaces(2);
    Type("xx");
    // Esc here leaves only the name field: the name reverts and the dialog itself stays open.
    Key(keys::Esc);
    Check([&] {
        EXPECT_EQ(PlayerTable[1].Name.Str(), old);
        EXPECT_TRUE(NameShows(1, old));
        EXPECT_TRUE(RaisedFrameAt(34, 58, 144, 142)) << "the dialog stays open";
    });
    Key(keys::Enter);
    EXPECT_FALSE(PlaySetup());
    EXPECT_EQ(PlayerTable[1].Name.Str(), old);
}

TEST_F(PlayerSetup, NamesHoldFifteenCharacters) {
    Key('a');
    Backspaces(15);
    // Sixteen letters are typed, and the sixteenth is dropped.
    Type("ABCDEFGHIJKLMNOP");
    Key(keys::Enter);
    Check([&] { EXPECT_TRUE(NameShows(0, "ABCDEFGHIJKLMNO")); });
    Key(keys::Enter);
    EXPECT_FALSE(PlaySetup());
    EXPECT_EQ(PlayerTable[0].Name.Str(), "ABCDEFGHIJKLMNO");

    Key('a');
    Backspaces(15);
    Key(keys::Enter);
    Key(keys::Enter);
    EXPECT_FALSE(PlaySetup());
    EXPECT_EQ(PlayerTable[0].Name.Str(), "") << "an empty name is allowed";
}

}  // namespace
