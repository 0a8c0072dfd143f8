/*
 * Drives the main menu through the MenuTest fixture. Each test queues keys, clicks and screen
 * checks, then runs MainMenu with PlayMenu and compares the number it returns. The helper methods
 * reduce the counter boxes, the menu frame and the exit sequence to single calls. Two end-to-end
 * tests run the whole program headlessly from a key script and check its exit code and output. The
 * last test installs ExitWatch as the host and follows the colour table and text output while
 * GameMain ends.
 */
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

#include "game/main_menu.h"
#include "game/startup.h"
#include "menu_support.h"

namespace {

// Compared byte for byte with the program's whole standard output. ExitWatch also compares each
// text against it, counting it only after the mode switch.
const char* const kFarewell = "Thanks for playing Gorvanta!\n";

class MainMenuTest : public MenuTest {
protected:
    // True when the players counter box shows n formatted by NumberToText as two characters.
    // EveryTextStandsInItsPlace checks the same box directly.
    bool PlayersShow(int n) { return Shows(209, 64, 219, 72, 7, 211, 65, NumberToText(n, 2), 81, 2); }
    bool RoundsShow(int n) {
        // From 100 on, the rounds box shows a fixed two-character sign instead of digits, one
        // pixel further left than digits start.
        if (n >= 100) return Shows(209, 79, 219, 87, 7, 210, 80, "\xf8\xf8", 81, 2);
        return Shows(209, 79, 219, 87, 7, 211, 80, NumberToText(n, 2), 81, 2);
    }
    bool MenuOpen() { return RaisedFrameAt(95, 38, 225, 153); }
    // Queues the exit key and the yes answer to its question, so the next PlayMenu returns instead
    // of waiting for more input.
    void Leave() {
        Key('x');
        Key('y');
    }
    // Everything a test wants pressed or checked must be queued before this call. The result is
    // narrowed to 8 bits for comparison with small literals.
    uint8_t PlayMenu() {
        uint8_t result = 0;
        Play([&] { result = static_cast<uint8_t>(MainMenu()); });
        return result;
    }
};

TEST_F(MainMenuTest, EveryTextStandsInItsPlace) {
    GameOptions.PlayerCount = 5;
    GameOptions.RoundCount = 7;
    Check([&] {
        EXPECT_TRUE(ShowsOnly(96, 39, 224, 51, 7, {{100, 43, "\xc4\xcd Gorvanta \xcd\xc4", 97, 2, LargeFont}}))
            << "title";
        // The version line is drawn in colour 0, mode 2: nothing but rows 0..6 of it.
        int ink = 0;
        // Scans the strip below the title. Background pixels are 7, and any other pixel must have
        // the colour equal to its row offset, so ink at y 55 must be colour 3.
        for (int y = 52; y <= 61; ++y)
            for (int x = 96; x <= 224; ++x) {
                // Vram holds 320 bytes per row, so pixel (100, 52) is byte 16740.
                const uint8_t c = Vram()[y * 320 + x];
                if (c != 7) {
                    ++ink;
                    EXPECT_EQ(c, y - 52) << x << "," << y;
                }
            }
        EXPECT_GT(ink, 0) << "version line";
        const struct {
            int16_t x, y;
            char glyph;
        } arrows[] = {{103, 65, '\x1b'}, {191, 65, '\x1a'}, {102, 80, '\x19'}, {191, 80, '\x18'}};
        for (auto a : arrows) {
            // The glyph position picks the button. An x under 150 selects the left column at 100,
            // otherwise 188. A y under 75 selects the players row at 63, otherwise the rounds row
            // at 78.
            const int16_t bx = a.x < 150 ? 100 : 188, by = a.y < 75 ? 63 : 78;
            EXPECT_TRUE(RaisedFrameAt(bx, by, bx + 12, by + 10));
            EXPECT_TRUE(ShowsOnly(static_cast<int16_t>(bx + 1), static_cast<int16_t>(by + 1),
                                  static_cast<int16_t>(bx + 11), static_cast<int16_t>(by + 9), 7,
                                  {{a.x, a.y, std::string(1, a.glyph), 0, 2, LargeFont}}))
                << "arrow " << static_cast<int>(a.glyph);
        }
        EXPECT_TRUE(SunkenFrameAt(115, 63, 185, 73));
        EXPECT_TRUE(SunkenFrameAt(115, 78, 185, 88));
        EXPECT_TRUE(SunkenFrameAt(208, 62, 220, 73));
        EXPECT_TRUE(SunkenFrameAt(208, 78, 220, 88));
        EXPECT_TRUE(ShowsOnly(116, 64, 184, 72, 7, {{136, 65, "Players", 81, 2}}));
        EXPECT_TRUE(ShowsOnly(116, 79, 184, 87, 7, {{138, 80, "Rounds", 81, 2}}));
        // Counts are two characters wide: a blank, then the digit.
        EXPECT_TRUE(ShowsOnly(209, 63, 219, 72, 7, {{215, 65, "5", 81, 2}}));
        EXPECT_TRUE(ShowsOnly(209, 79, 219, 87, 7, {{215, 80, "7", 81, 2}}));
        const struct {
            int16_t x, y;
            const char* label;
            // Index in the label of the hot-key letter handed to HotLabel. It is 1 for Exit to
            // DOS, matching the 'x' key.
            size_t hot;
        } buttons[] = {
            {146, 95, "Options", 0}, {152, 110, "Info", 0}, {140, 125, "Start game", 0}, {138, 140, "Exit to DOS", 1}};
        for (auto b : buttons) {
            // Each button frame starts two pixels above its text and is 10 high. For example, Info
            // at y 110 has a frame from 108 to 118.
            const int16_t y1 = static_cast<int16_t>(b.y - 2);
            EXPECT_TRUE(RaisedFrameAt(100, y1, 220, y1 + 10));
            EXPECT_TRUE(ShowsOnly(101, static_cast<int16_t>(y1 + 1), 219, static_cast<int16_t>(y1 + 9), 7,
                                  HotLabel(b.x, b.y, b.label, b.hot)))
                << b.label;
        }
    });
    Leave();
    EXPECT_EQ(PlayMenu(), 8);
}

// Chooses how a case nudges a counter: an arrow key, or a click on the left or right arrow button.
enum class Press { LeftKey, RightKey, LeftClick, RightClick };

TEST_F(MainMenuTest, PlayersStepInsideTwoToTen) {
    struct {
        uint8_t start;
        Press press;
        int expected;
    } cases[] = {
        {10, Press::RightKey, 10},
        {10, Press::RightClick, 10},
        {2, Press::LeftKey, 2},
        {2, Press::LeftClick, 2},
        {5, Press::RightKey, 6},
        {5, Press::LeftClick, 4},
        {9, Press::RightClick, 10},
        // Counts from a configuration file outside the range step from the nearest limit.
        {200, Press::LeftKey, 9},
        {200, Press::RightKey, 10},
        {0, Press::LeftKey, 2},
    };
    // Each case sets the count, queues its checks, leaves through the exit question and runs the
    // menu. The 200 case shows an out-of-range count is first taken as 10, so Left gives 9.
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " press " + std::to_string(static_cast<int>(c.press)));
        GameOptions.PlayerCount = c.start;
        Check([&] { EXPECT_TRUE(PlayersShow(c.start)); });
        switch (c.press) {
            case Press::LeftKey: Key(keys::Left); break;
            case Press::RightKey: Key(keys::Right); break;
            // The click points fall inside the players row's arrow buttons: x 106 lies in
            // 100..112, x 194 in 188..200, and y 68 in 63..73.
            case Press::LeftClick: Click(106, 68); break;
            case Press::RightClick: Click(194, 68); break;
        }
        Check([&] {
            EXPECT_EQ(GameOptions.PlayerCount, c.expected);
            EXPECT_TRUE(PlayersShow(c.expected));
        });
        Leave();
        EXPECT_EQ(PlayMenu(), 8);
    }
}

TEST_F(MainMenuTest, RoundsReachTheEndlessSignAndComeBack) {
    // Up and Down change the rounds, while Left and Right change the players.
    GameOptions.RoundCount = 99;
    Key(keys::Up);
    Check([&] {
        EXPECT_EQ(GameOptions.RoundCount, 100);
        EXPECT_TRUE(RoundsShow(100));
    });
    Key(keys::Up);
    Check([&] { EXPECT_EQ(GameOptions.RoundCount, 100); });
    Key(keys::Down);
    Check([&] {
        EXPECT_EQ(GameOptions.RoundCount, 99);
        EXPECT_TRUE(RoundsShow(99));
    });
    Leave();
    EXPECT_EQ(PlayMenu(), 8);

    // At a count of 1, both Down and a left click leave the count at 1. A right click at y 83,
    // inside the rounds row, then gives 2.
    GameOptions.RoundCount = 1;
    Check([&] { EXPECT_TRUE(RoundsShow(1)); });
    Key(keys::Down);
    Click(106, 83);
    Check([&] {
        EXPECT_EQ(GameOptions.RoundCount, 1);
        EXPECT_TRUE(RoundsShow(1));
    });
    Click(194, 83);
    Check([&] { EXPECT_EQ(GameOptions.RoundCount, 2); });
    Leave();
    EXPECT_EQ(PlayMenu(), 8);
}

TEST_F(MainMenuTest, HotKeysWorkInEitherCase) {
    // Options and Info close on Enter and the player setup on Esc, so each pass returns to the
    // menu before the next letter.
    for (char o : {'o', 'O'}) {
        Key(o);
        Check([&] { EXPECT_TRUE(RaisedFrameAt(10, 37, 310, 162)) << "Options"; });
        Key(keys::Enter);
    }
    for (char i : {'i', 'I'}) {
        Key(i);
        Check([&] { EXPECT_TRUE(RaisedFrameAt(30, 31, 290, 159)) << "Info"; });
        Key(keys::Enter);
    }
    for (char s : {'s', 'S'}) {
        Key(s);
        Check([&] { EXPECT_TRUE(RaisedFrameAt(34, 58, 144, 142)) << "player setup"; });
        Key(keys::Esc);
        Check([&] { EXPECT_TRUE(MenuOpen()); });
    }
    // Lower-case 'x' is answered with 'n' and upper-case 'X' with 'Y', covering both cases of the
    // exit key and of its answers.
    Key('x');
    Check([&] { EXPECT_TRUE(QuestionOpen(35, 126, "Do you really want DOS ?")); });
    Key('n');
    Check([&] { EXPECT_TRUE(MenuOpen()) << "no keeps the menu open"; });
    Key('X');
    Key('Y');
    EXPECT_EQ(PlayMenu(), 8);
}

TEST_F(MainMenuTest, EnterAndEscDoNothing) {
    // Snapshots the whole screen to show that Enter and Esc change no pixel. 5 players and 20
    // rounds are the counts this test expects without setting any.
    std::vector<uint8_t> menu;
    Check([&] { menu = Screen(); });
    Key(keys::Enter);
    Key(keys::Esc);
    Check([&] {
        EXPECT_EQ(Screen(), menu);
        EXPECT_EQ(GameOptions.PlayerCount, 5);
        EXPECT_EQ(GameOptions.RoundCount, 20);
    });
    Leave();
    EXPECT_EQ(PlayMenu(), 8);
}

TEST_F(MainMenuTest, TheWaitingDialogsKeysAreThoseOfTheScreenShown) {
    // What a host's key help reads: the menu's, the setup's and the
    // question's keys while each waits, nothing once the menu has returned.
    const std::vector<std::string> menuKeys = {"\x1b", "\x1a", "\x19", "\x18", "O", "I", "S", "X"};
    // The menu's keys are listed in drawing order: the four arrow glyphs, then the initials of the
    // four buttons.
    Check([&] { EXPECT_EQ(DialogKeysNow(), menuKeys); });
    Key('s');
    Check([&] {
        const std::vector<std::string> k = DialogKeysNow();
        EXPECT_NE(std::find(k.begin(), k.end(), kKeyEsc), k.end());
        EXPECT_NE(std::find(k.begin(), k.end(), kKeyEnter), k.end());
        EXPECT_EQ(std::find(k.begin(), k.end(), "X"), k.end()) << "the menu's keys wait no more";
    });
    Key(keys::Esc);
    Check([&] { EXPECT_EQ(DialogKeysNow(), menuKeys); });
    Key('x');
    Check([&] { EXPECT_EQ(DialogKeysNow(), (std::vector<std::string>{"Y", "N"})); });
    Key('y');
    EXPECT_EQ(PlayMenu(), 8);
    EXPECT_TRUE(DialogKeysNow().empty());
}

TEST_F(MainMenuTest, StartGameAfterTheSetupIsConfirmed) {
    // Taken before the menu draws, to show that returning restores exactly this screen.
    const auto before = Screen();
    GameOptions.PlayerCount = 4;
    std::vector<uint8_t> menu;
    Check([&] { menu = Screen(); });
    Key('s');
    Key(keys::Esc);  // cancelled: the menu stays as it was
    Check([&] {
        EXPECT_TRUE(MenuOpen());
        EXPECT_TRUE(PlayersShow(4));
        EXPECT_EQ(Screen(), menu);
    });
    // The point (160, 128) lies inside the Start game frame, which runs from y 123 to 133. Enter
    // then confirms the setup dialog it opens, and the menu returns 7.
    Click(160, 128);
    Key(keys::Enter);
    EXPECT_EQ(PlayMenu(), 7);
    EXPECT_EQ(Screen(), before) << "the menu puts the screen back";
    EXPECT_EQ(GameOptions.PlayerCount, 4);
}

TEST_F(MainMenuTest, ExitByClickAndAnswer) {
    Click(160, 143);
    Check([&] { EXPECT_TRUE(QuestionOpen(35, 126, "Do you really want DOS ?")); });
    // Esc and Enter are queued to show the question ignores them; only the 'y' that follows ends
    // the menu.
    Key(keys::Esc);  // only yes or no answer
    Key(keys::Enter);
    Key('y');
    EXPECT_EQ(PlayMenu(), 8);
}

TEST(MainMenuEndToEnd, ExitToDosSaysFarewellOnceAndExitsZero) {
    // Choosing exit gives exit code 0 and nothing on output but the farewell.
    HeadlessRun run = RunHeadless("", "key x\nkey y\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kFarewell);
}

TEST(MainMenuEndToEnd, NoToTheQuestionKeepsThePlayerInTheMenu) {
    HeadlessRun run = RunHeadless("", "key x\nkey n\n");
    EXPECT_EQ(run.exitCode, 3) << "the menu waits for more input";
    EXPECT_EQ(run.out, "");
}

// Watches the way out of the program: the screen must be black when text mode
// comes, and the farewell must follow it once. The run ends by unwinding back
// to the test, as a host that cannot exit ends it.
class ExitWatch : public UnwindingHost {
public:
    void SetVideoMode(int mode) override {
        // Only the switch from 0x13 to 3 is judged. Every entry of the colour table must be zero
        // at that moment, and a single nonzero entry clears blackAtTextMode.
        if (mode == 3 && videoMode == 0x13) {
            blackAtTextMode = true;
            for (uint8_t c : colourTable)
                if (c != 0) blackAtTextMode = false;
            textModeSeen = true;
        }
        // The base class still performs the switch, so videoMode keeps following the program.
        HeadlessHost::SetVideoMode(mode);
    }
    void TextOut(const std::string& text) override {
        // A farewell printed before the switch counts in others, and a second one raises farewells
        // past 1. Either case fails the test.
        if (text == kFarewell && textModeSeen)
            ++farewells;
        else
            ++others;
    }
    // sawMenuColours is set by the test's idle hook once any colour table entry is nonzero before
    // the exit keys are given.
    bool blackAtTextMode = false, textModeSeen = false, sawMenuColours = false;
    int farewells = 0, others = 0;
};

class LeavingTheGame : public GameTest {};

TEST_F(LeavingTheGame, FadesToBlackBeforeTextMode) {
    const TempDir dir("gorvanta-exit");
    const ScopedChdir inDir(dir.path());  // no settings file
    ASSERT_TRUE(inDir.ok());
    ExitWatch watch;
    host::Install(&watch);
    // The reset happens after the watch is installed, using its heap size, so GameMain runs
    // against this host.
    ResetWholeGame(watch.heapSize);
    int keysGiven = 0;
    // Acts only when the key queue is empty, giving 'x' and then 'y'. A third empty idle means the
    // menu kept running, so it throws instead of hanging.
    watch.idleHook = [&] {
        if (!watch.keys.Empty()) return;
        for (uint8_t c : watch.colourTable)
            if (c != 0) watch.sawMenuColours = true;
        if (keysGiven == 0) watch.keys.Push(keys::Char('x'));
        if (keysGiven == 1) watch.keys.Push(keys::Char('y'));
        if (keysGiven >= 2) throw std::runtime_error("the menu did not end the program");
        ++keysGiven;
    };
    int code = -1;
    // The exit path does not return from GameMain. It unwinds with RunEnded, whose code is checked
    // against 0.
    try {
        GameMain();
    } catch (const RunEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(watch.sawMenuColours);
    EXPECT_TRUE(watch.blackAtTextMode);
    EXPECT_EQ(watch.farewells, 1);
    EXPECT_EQ(watch.others, 0);
    // Clears the break handler so none is left pointing into this test's host after it ends.
    host::SetBreakHandler(nullptr);
}

}  // namespace
