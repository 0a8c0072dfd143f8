/*
 * Exercises the dialog layer: bevelled frames, hot zones and their keys, the loop that waits on a
 * range of zones for a key or a mouse click, repeating buttons, hot-key labels, dialog boxes saved
 * on the heap, and the message and yes/no boxes built from them. The fixture swaps in a host whose
 * mouse-read hook lets a test press, drag or release while the game sits in its own wait loop, and
 * an idle hook that runs one scripted step per idle pass. Most checks snapshot the patterned
 * screen first and compare against it afterwards, so any stray or unrestored pixel shows.
 */
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/round.h"
#include "menu_support.h"
#include "probe_font.h"
#include "shop/buy.h"
#include "shop/repair.h"
#include "shop/shop_menu.h"
#include "shop/statistics.h"
#include "support.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/input.h"

namespace {

// Lets a test move the mouse while the game only reads it (a held button).
class ProbeHost : public host::HeadlessHost {
public:
    // Runs on every mouse read, so a test can release or move a held button after a chosen amount
    // of virtual time without the game returning to the test.
    std::function<void()> pollHook;
    // Bounded at a million reads so a loop that keeps reading the mouse throws instead of hanging
    // the suite.
    uint64_t polls = 0;
    void DoPollMouse() override {
        if (++polls > 1000000) throw std::runtime_error("the mouse is read forever");
        if (pollHook) pollHook();
    }
};

class DialogTest : public GameTest {
protected:
    // The probe host must be installed before the game is reset, so every host call made during
    // setup and the tests already goes through it; the probe pointer stays valid because host_
    // owns the object.
    void SetUp() override {
        GameTest::SetUp();
        auto probe = std::make_unique<ProbeHost>();
        probe_ = probe.get();
        host_ = std::move(probe);
        host::Install(host_.get());
        ResetWholeGame(Host().heapSize);
        InitPointer();
        SetGraphicsMode();
        // Colours 100 to 112 repeat across the screen; frames, fills and text below use 0, 8, 15
        // and others outside that range, so a wrongly written or unrestored pixel differs from the
        // snapshot.
        for (uint32_t i = 0; i < 64000; ++i) Vram()[i] = static_cast<uint8_t>(100 + i % 13);
        // Out of the way of every zone below unless a test moves it.
        Host().mouse.x = 300;
        Host().mouse.y = 180;
    }
    // The last two key fields are left zero; only the ASCII and scan codes are varied by these
    // tests.
    void Push(uint8_t ascii, uint8_t scan = 0) { Host().keys.Push(host::BiosKey{ascii, scan, 0, 0}); }
    // Runs the idle hook as a script: step n runs at the n-th idle point.
    void Script(std::vector<std::function<void()>> steps) {
        steps_ = std::move(steps);
        idles_ = 0;
        Host().idleHook = [this] {
            if (idles_ < steps_.size()) steps_[idles_]();
            ++idles_;
            // A loop that never returns would hang the suite.
            if (idles_ > 2000) throw std::runtime_error("the dialog loop did not return");
        };
    }
    void MouseAt(int16_t x, int16_t y, uint8_t buttons) {
        Host().mouse.x = x;
        Host().mouse.y = y;
        Host().mouse.buttons = buttons;
    }
    std::vector<uint8_t> Screen() { return std::vector<uint8_t>(Vram(), Vram() + host::kVramSize); }
    bool SameScreen(const std::vector<uint8_t>& s) { return std::memcmp(s.data(), Vram(), host::kVramSize) == 0; }
    // The four corners and edge middles of a bevelled frame.
    void ExpectFrame(int x1, int y1, int x2, int y2, bool raised, const std::string& what) {
        const uint8_t light = raised ? 15 : 0, dark = raised ? 0 : 15;
        const int16_t mx = static_cast<int16_t>((x1 + x2) / 2), my = static_cast<int16_t>((y1 + y2) / 2);
        auto px = [](int x, int y) { return GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)); };
        EXPECT_EQ(px(x1, y1), light) << what << " top-left";
        EXPECT_EQ(px(x1, my), light) << what << " left edge";
        EXPECT_EQ(px(mx, y1), light) << what << " top edge";
        EXPECT_EQ(px(x2, y1), dark) << what << " top-right";
        EXPECT_EQ(px(x2, my), dark) << what << " right edge";
        EXPECT_EQ(px(mx, y2), dark) << what << " bottom edge";
        EXPECT_EQ(px(x1, y2), dark) << what << " bottom-left";
        EXPECT_EQ(px(x2, y2), dark) << what << " bottom-right";
    }

    // A script that fails to parse fails the test with the parser's message.
    void RunScript(const std::string& text) {
        std::string error;
        ASSERT_TRUE(Host().LoadScript(text, error)) << error;
    }

    ProbeHost* probe_ = nullptr;
    std::vector<std::function<void()>> steps_;
    size_t idles_ = 0;
};

TEST_F(DialogTest, FramesTouchOnlyTheBorder) {
    for (uint8_t raised : {uint8_t{0}, uint8_t{1}}) {
        // SetUp runs again so each case starts from the freshly patterned screen.
        SetUp();
        auto before = Screen();
        DrawFrame3D(10, 20, 30, 26, raised);
        ExpectFrame(10, 20, 30, 26, raised != 0, raised ? "raised" : "sunken");
        // Scans one pixel beyond the frame on every side: everything but the frame's one-pixel
        // outline must be left as it was, inside and out.
        for (int y = 19; y <= 27; ++y)
            for (int x = 9; x <= 31; ++x) {
                bool border = (x == 10 || x == 30) && y >= 20 && y <= 26;
                border = border || ((y == 20 || y == 26) && x >= 10 && x <= 30);
                if (!border) {
                    EXPECT_EQ(Vram()[y * 320 + x], before[static_cast<size_t>(y * 320 + x)]) << x << "," << y;
                }
            }
    }
}

TEST_F(DialogTest, RegisterZoneStoresAndDraws) {
    // The expectations show the key is kept to its first six characters, style 3 draws a raised
    // frame and style 0 a sunken one, and a zone with all-zero coordinates draws nothing.
    RegisterZone(40, 50, 60, 90, 72, "Pos1Ende", 3);
    const HotZone& z = ZoneTable[40];
    EXPECT_EQ(z.x1, 50);
    EXPECT_EQ(z.y1, 60);
    EXPECT_EQ(z.x2, 90);
    EXPECT_EQ(z.y2, 72);
    EXPECT_EQ(std::string(z.key, z.keyLength), "Pos1En");
    EXPECT_EQ(z.style, 3);
    ExpectFrame(50, 60, 90, 72, true, "style 3");
    RegisterZone(41, 100, 60, 120, 72, "A", 0);
    ExpectFrame(100, 60, 120, 72, false, "style 0");
    auto before = Screen();
    RegisterZone(42, 0, 0, 0, 0, "Q", 1);
    EXPECT_TRUE(SameScreen(before)) << "a key-only zone is not drawn";
}

// Transfer Credits chooses its recipient with the Specials menu's player
// buttons, still registered under the dialog: its loop runs from its own
// buttons up to the last player's. The menu's other buttons lie above that
// range even with ten players, so their keys choose nothing in the dialog
// (R is the dialog's own Credits button).
class TransferOverTheMenu : public MenuTest {};

TEST_F(TransferOverTheMenu, OnlyThePlayerButtonsOfTheMenuAnswer) {
    // With ten players the tenth player's button answers to '0'; the letters pressed first belong
    // to the menu's other buttons and must leave the recipient at player 0.
    GameOptions.PlayerCount = 10;
    CurrentPlayer = 0;
    Key('T');
    for (char c : std::string("BTAEN")) Key(c);
    Check([] { EXPECT_EQ(TransferRecipient, 0); });
    Key('0');  // the tenth player's button
    Check([] { EXPECT_EQ(TransferRecipient, 9); });
    Key(keys::Esc);  // the dialog's Cancel
    Key(keys::Esc);  // the menu's Cancel
    // Starts at EndGame so the check proves SpecialsMenu itself returned Continue.
    TurnOutcome outcome = TurnOutcome::EndGame;
    Play([&] { outcome = SpecialsMenu(CurrentPlayer); });
    EXPECT_EQ(outcome, TurnOutcome::Continue);
    EXPECT_EQ(PlayerTable[0].Credits, PlayerTable[9].Credits) << "nothing was transferred";
}

struct KeyChoice {
    const char* name;
    uint8_t ascii, scan;
    uint8_t expected;
};

TEST_F(DialogTest, KeysChooseTheirZones) {
    // Letters match in either case; Enter, Esc and F1 reach their zones through the key names; 'b'
    // matches zones 15 and 17 and the higher id wins; zone 19 answers nothing because it lies
    // outside 11..18, and key-only zone 18 still answers 'q'.
    const std::vector<KeyChoice> cases = {
        {"a", 'a', 0x1E, 11},
        {"A", 'A', 0x1E, 11},
        {"Enter", 13, 0x1C, 12},
        {"Esc", 27, 0x01, 13},
        {"F1", 0, 0x3B, 14},
        {"same key: highest id", 'b', 0x30, 17},
        {"key-only zone", 'q', 0x10, 18},
    };
    for (const KeyChoice& c : cases) {
        RegisterZone(11, 10, 10, 40, 20, "A", 1);
        RegisterZone(12, 50, 10, 80, 20, kKeyEnter, 1);
        RegisterZone(13, 90, 10, 120, 20, kKeyEsc, 1);
        RegisterZone(14, 130, 10, 160, 20, "F1", 1);
        RegisterZone(15, 10, 30, 40, 40, "B", 1);
        RegisterZone(17, 50, 30, 80, 40, "B", 1);
        RegisterZone(18, 0, 0, 0, 0, "Q", 1);
        RegisterZone(19, 90, 30, 120, 40, "B", 1);  // out of range
        const uint8_t ascii = c.ascii, scan = c.scan;
        Script({[=] { Push(ascii, scan); }});
        EXPECT_EQ(DialogLoop(11, 18), c.expected) << c.name;
        // One idle pass means the key was read and matched before the loop waited again.
        EXPECT_EQ(idles_, 1u) << c.name << ": a key chooses at once";
    }
}

// While a loop waits, DialogKeysNow lists the keys of the zones in its range in id order, leaving
// out zone 13 whose key is a NUL byte and zone 16 outside the range; it is empty before and after.
TEST_F(DialogTest, DialogKeysNowNamesTheKeysOfTheZonesWaitedOn) {
    RegisterZone(11, 10, 10, 40, 20, "A", 1);
    RegisterZone(12, 50, 10, 80, 20, kKeyEnter, 1);
    RegisterZone(13, 0, 0, 0, 0, std::string(1, '\0'), 1);  // a key no key press makes
    RegisterZone(14, 90, 10, 120, 20, kKeyEsc, 1);
    RegisterZone(15, 130, 10, 160, 20, "Bild\x19", 1);
    RegisterZone(16, 10, 30, 40, 40, "B", 1);  // out of the range waited on
    EXPECT_TRUE(DialogKeysNow().empty()) << "no loop waits yet";
    std::vector<std::string> seen;
    Script({[&] {
        seen = DialogKeysNow();
        Push(27, 1);
    }});
    EXPECT_EQ(DialogLoop(11, 15), 14);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", kKeyEnter, kKeyEsc, "Bild\x19"}));
    EXPECT_TRUE(DialogKeysNow().empty()) << "the loop has returned";
}

TEST_F(DialogTest, UnmatchedKeyIsConsumedAndTheLoopWaits) {
    RegisterZone(5, 10, 10, 40, 20, kKeyEsc, 1);
    // The unmatched 'x' is read and dropped, an empty pass follows, then Esc chooses zone 5; three
    // passes and an empty key buffer show the 'x' neither chose nor lingered.
    Script({[=] { Push('x', 0x2D); }, [] {}, [=] { Push(27, 1); }});
    EXPECT_EQ(DialogLoop(5, 5), 5);
    EXPECT_EQ(idles_, 3u);
    EXPECT_FALSE(KeyAvailable());
}

// The pointer sits at (300, 180) from SetUp; it is drawn there while the loop waits and erased on
// return, leaving the screen as before.
TEST_F(DialogTest, ReturnsWithThePointerOffTheScreen) {
    RegisterZone(5, 10, 10, 40, 20, kKeyEsc, 1);
    auto before = Screen();
    bool pointerSeen = false;
    Script({[&] {
        pointerSeen = GetPixel(300, 180) == PointerImage[4];
        Push(27, 1);
    }});
    EXPECT_EQ(DialogLoop(5, 5), 5);
    EXPECT_TRUE(pointerSeen) << "the pointer is drawn while the loop waits";
    EXPECT_FALSE(PointerDrawn());
    EXPECT_TRUE(SameScreen(before));
}

// The press comes at the first idle and is held for 60 ms of virtual time; while held the zone
// shows sunken (0 at top-left, 15 at bottom-right), and a single idle pass shows the loop follows
// the press to its release before choosing.
TEST_F(DialogTest, ClickChoosesOnRelease) {
    RegisterZone(7, 100, 100, 140, 112, "K", 1);
    RegisterZone(8, 0, 0, 0, 0, kKeyEsc, 1);
    int64_t pressedAt = -1;
    bool sawPressedIn = false;
    Script({[&] {
        MouseAt(120, 105, 1);
        pressedAt = Host().virtualUs;
    }});
    probe_->pollHook = [&] {
        // Before the scripted press, and once released, the hook does nothing.
        if (pressedAt < 0 || Host().mouse.buttons == 0) return;
        if (GetPixel(100, 100) == 0 && GetPixel(140, 112) == 15) sawPressedIn = true;
        if (Host().virtualUs - pressedAt >= 60000) Host().mouse.buttons = 0;
    };
    EXPECT_EQ(DialogLoop(7, 8), 7);
    EXPECT_TRUE(sawPressedIn) << "a held button is drawn sunken";
    EXPECT_EQ(idles_, 1u) << "the press is followed through to the release";
    ExpectFrame(100, 100, 140, 112, true, "after the click");
    EXPECT_FALSE(PointerDrawn());
}

TEST_F(DialogTest, ScriptedClickChooses) {
    RegisterZone(7, 100, 100, 140, 112, "K", 1);
    RegisterZone(8, 0, 0, 0, 0, kKeyEsc, 1);
    // (101, 111) lies inside zone 7's rectangle (100..140 by 100..112).
    RunScript("click 101 111\n");
    EXPECT_EQ(DialogLoop(7, 8), 7);
}

// The press starts inside zone 7, moves to x 141, one past its right edge, after 50 ms and is
// released after 100 ms: nothing is chosen, the frame is raised again, and Esc on the second pass
// chooses zone 8.
TEST_F(DialogTest, PressDraggedOffChoosesNothing) {
    RegisterZone(7, 100, 100, 140, 112, "K", 1);
    RegisterZone(8, 0, 0, 0, 0, kKeyEsc, 1);
    int64_t pressedAt = -1;
    Script({[&] {
                MouseAt(120, 105, 1);
                pressedAt = Host().virtualUs;
            },
            [&] { Push(27, 1); }});
    probe_->pollHook = [&] {
        if (pressedAt < 0) return;
        const int64_t held = Host().virtualUs - pressedAt;
        if (held >= 100000)
            Host().mouse.buttons = 0;
        else if (held >= 50000)
            Host().mouse.x = 141;
    };
    EXPECT_EQ(DialogLoop(7, 8), 8);
    ExpectFrame(100, 100, 140, 112, true, "abandoned press");
    EXPECT_FALSE(RepeatFlag);
}

TEST_F(DialogTest, PressOutsideEveryZoneOrOnAKeyOnlyZoneDoesNothing) {
    RegisterZone(7, 100, 100, 140, 112, "K", 1);
    RegisterZone(8, 0, 0, 0, 0, kKeyEsc, 1);
    auto before = Screen();
    // (0, 0) is the key-only zone's all-zero rectangle and (160, 100) is outside zone 7; six
    // passes and an unchanged screen show no press was taken as a choice or drawn.
    Script({[&] { MouseAt(0, 0, 1); }, [] {}, [&] { MouseAt(160, 100, 1); }, [] {}, [&] { MouseAt(160, 100, 0); },
            [&] { Push(27, 1); }});
    EXPECT_EQ(DialogLoop(7, 8), 8);
    EXPECT_EQ(idles_, 6u);
    EXPECT_TRUE(SameScreen(before));
}

TEST_F(DialogTest, ZonesOutsideTheRangeAreNotClickable) {
    RegisterZone(7, 100, 100, 140, 112, "K", 1);
    RegisterZone(8, 0, 0, 0, 0, kKeyEsc, 1);
    Script({[&] { MouseAt(120, 105, 1); }, [&] { MouseAt(120, 105, 0); }, [&] { Push(27, 1); }});
    // The range 8..8 leaves zone 7 out, so pressing and releasing over it chooses nothing and Esc
    // ends the loop.
    EXPECT_EQ(DialogLoop(8, 8), 8);
}

TEST_F(DialogTest, HeldRepeatingButtonRunsOnUntilReleased) {
    // Style 3 makes the zone repeat while held; key 0x18 is left as it stands.
    RegisterZone(10, 100, 100, 120, 110, "\x18", 3);
    RegisterZone(11, 0, 0, 0, 0, kKeyEsc, 1);
    bool held = true;
    int64_t pressed = -1;
    // The button is pressed again at every idle, so it stays down for the whole first call.
    Host().idleHook = [&] {
        if (pressed < 0) pressed = Host().virtualUs;
        MouseAt(110, 105, 1);
    };
    EXPECT_EQ(DialogLoop(10, 11), 10);
    const int64_t first = Host().virtualUs - pressed;
    // The first choice waits the repeat delay, between 0.2 s and 0.3 s after the press.
    EXPECT_GT(first, 200000) << "the first repeat comes after 0.2 s";
    EXPECT_LT(first, 300000);
    Host().idleHook = [&] {
        if (held)
            MouseAt(110, 105, 1);
        else {
            MouseAt(110, 105, 0);
            Push(27, 1);
        }
    };
    EXPECT_TRUE(RepeatFlag);
    for (int i = 0; i < 6; ++i) {
        uint64_t r0 = Host().retraces;
        // Once repeating, each call returns after exactly five retraces while the button is held.
        EXPECT_EQ(DialogLoop(10, 11), 10);
        EXPECT_EQ(Host().retraces - r0, 5u) << "one choice per pass while held";
    }
    held = false;
    // On release Esc is pushed; the loop then chooses zone 11, clears RepeatFlag and redraws the
    // arrow raised.
    EXPECT_EQ(DialogLoop(10, 11), 11);
    EXPECT_FALSE(RepeatFlag);
    ExpectFrame(100, 100, 120, 110, true, "released arrow");
}

TEST_F(DialogTest, ScriptedHoldOfOneSecond) {
    RegisterZone(10, 100, 100, 120, 110, "\x18", 3);
    RegisterZone(11, 0, 0, 0, 0, kKeyEsc, 1);
    // The script holds (110, 105) for 1000 ms; Esc is pushed at every idle, yet the held repeat
    // keeps returning zone 10 until the release.
    RunScript("hold 110 105 1000\n");
    Host().idleHook = [&] { Push(27, 1); };
    std::vector<int64_t> choices;
    uint8_t id;
    while ((id = DialogLoop(10, 11)) == 10) {
        choices.push_back(Host().virtualUs);
        ASSERT_LT(choices.size(), 100u);
    }
    EXPECT_EQ(id, 11);
    ASSERT_GE(choices.size(), 2u);
    EXPECT_GT(choices.front(), 200000);
    EXPECT_LT(choices.front(), 300000);
    for (size_t i = 1; i < choices.size(); ++i) {
        // Five retraces a choice, some 71 ms.
        EXPECT_NEAR(static_cast<double>(choices[i] - choices[i - 1]), 5e6 / 70.086, 20.0) << i;
    }
    // The last choice falls within one repeat interval, some 72 ms, either side of the release at
    // 1 s.
    EXPECT_LE(choices.back(), 1000000 + 72000) << "no choice long after the release";
    EXPECT_GT(choices.back(), 1000000 - 72000) << "choices run on until the release";
}

TEST_F(DialogTest, ShortClickOnRepeatingButtonFiresOnce) {
    RegisterZone(10, 100, 100, 120, 110, "\x18", 3);
    RegisterZone(11, 0, 0, 0, 0, kKeyEsc, 1);
    int64_t pressedAt = -1;
    Script({[&] {
        MouseAt(110, 105, 1);
        pressedAt = Host().virtualUs;
    }});
    probe_->pollHook = [&] {
        // Release after 40 ms, well before the 0.2 s repeat delay, so the click counts once and
        // RepeatFlag stays clear.
        if (pressedAt >= 0 && Host().virtualUs - pressedAt >= 40000) Host().mouse.buttons = 0;
    };
    EXPECT_EQ(DialogLoop(10, 11), 10);
    EXPECT_LT(Host().virtualUs - pressedAt, 200000);
    EXPECT_FALSE(RepeatFlag);
    Script({[&] { Push(27, 1); }});
    EXPECT_EQ(DialogLoop(10, 11), 11);
}

TEST_F(DialogTest, HotLabelLeavesABlankForItsLetter) {
    // The label in colour 81 with a blank at the hot key, the letter alone in
    // colour 0 over the blank, both in mode 2.
    struct Case {
        std::string label;
        int hot;
    };
    // "Cancel" has no hot letter and "Okay" asks for index 4, one past its end; in both the label
    // is drawn without a gap and no letter is drawn over it.
    const std::vector<Case> cases = {
        {"Options", 0}, {"Exit to DOS", 1}, {"Name", 1}, {"Save Options", 5}, {"Cancel", -1}, {"Okay", 4},
    };
    SelectFont(SmallFont);
    for (const Case& c : cases) {
        SetUp();
        SelectFont(SmallFont);
        FillBox(20, 20, 120, 40, 8);
        auto background = Screen();
        // Mode 1 and colour 33 are set first so the checks prove DrawHotLabel sets mode 2 and
        // colour 81 itself and leaves them so.
        TextMode = 1;
        TextColour = 33;
        DrawHotLabel(30, 25, c.label, c.hot);
        auto drawn = Screen();
        EXPECT_EQ(TextMode, 2) << c.label;
        EXPECT_EQ(TextColour, 81) << c.label;

        // Rebuilds the expected picture on the saved background: the label with a blank at the hot
        // letter, then that letter alone in colour 0 in its four-pixel cell.
        std::memcpy(Vram(), background.data(), host::kVramSize);
        std::string gap = c.label;
        if (c.hot >= 0 && static_cast<size_t>(c.hot) < gap.size()) gap[static_cast<size_t>(c.hot)] = ' ';
        DrawText(30, 25, gap);
        if (gap != c.label) {
            TextColour = 0;
            DrawText(static_cast<int16_t>(30 + 4 * c.hot), 25, c.label.substr(static_cast<size_t>(c.hot), 1));
            int letterInk = 0;
            for (int16_t y = 25; y < 32; ++y)
                for (int16_t x = 0; x < 4; ++x)
                    letterInk += GetPixel(static_cast<int16_t>(30 + 4 * c.hot + x), y) == y - 25;
            EXPECT_GT(letterInk, 0) << c.label << ": the hot key is drawn from colour 0 on";
        }
        EXPECT_TRUE(std::memcmp(drawn.data(), Vram(), host::kVramSize) == 0) << c.label;
    }
}

TEST_F(DialogTest, DialogBoxSavesFillsFramesAndPutsBack) {
    auto before = Screen();
    const uint32_t heapFree = HeapLargestFree();
    uint8_t* saved = OpenDialogBox("Info", 40, 30, 140, 90, 8);
    ASSERT_NE(saved, nullptr);
    // The box takes exactly ImageSize of its region from the heap; the saved image is 101 by 61
    // because both corners are inclusive (140-40+1, 90-30+1).
    EXPECT_EQ(HeapLargestFree(), heapFree - ImageSize(40, 30, 140, 90));
    EXPECT_EQ(ImageWidth(saved), 101);
    EXPECT_EQ(ImageHeight(saved), 61);
    ExpectFrame(40, 30, 140, 90, true, "box");
    for (int16_t y = 31; y < 90; ++y)
        for (int16_t x = 41; x < 140; ++x) ASSERT_EQ(GetPixel(x, y), 8) << x << "," << y;
    EXPECT_EQ(GetPixel(39, 60), before[60 * 320 + 39]);
    EXPECT_EQ(GetPixel(141, 60), before[60 * 320 + 141]);
    EXPECT_EQ(GetPixel(90, 91), before[91 * 320 + 90]);
    // Drawing inside the open box shows CloseDialogBox restores the saved pixels rather than only
    // erasing its own frame.
    FillBox(50, 50, 60, 60, 3);
    CloseDialogBox(40, 30, saved);
    EXPECT_TRUE(SameScreen(before));
    EXPECT_EQ(HeapLargestFree(), heapFree);
}

namespace {
// Shows the text-mode screen on standard error, where a death test reads it.
class ReportHost : public host::HeadlessHost {
public:
    // Text-mode output goes to standard error, where EXPECT_EXIT matches it.
    void TextOut(const std::string& text) override { std::fputs(text.c_str(), stderr); }
};
}  // namespace

TEST_F(DialogTest, DialogBoxNamesItselfInTheMemoryReport) {
    // A 100 by 10 box needs 1004 bytes, more than the 1000-byte heap, so the game exits with code
    // 1 and the report names the box's title as the location.
    EXPECT_EXIT(
        {
            ReportHost report;
            host::Install(&report);
            HeapReset(1000);
            OpenDialogBox("Transfer Credits", 0, 0, 99, 9, 8);
        },
        ::testing::ExitedWithCode(1), "Location:        Transfer Credits\nRequired Memory: 1004 Bytes\n");
}

// The boxes.

TEST_F(DialogTest, MessageBoxDrawsItsBoxAndRestoresTheScreen) {
    // The probe font's glyphs can be read back from the screen by ReadProbeText.
    SelectFont(ProbeFont().data());
    auto before = Screen();
    const uint32_t heapFree = HeapLargestFree();
    bool checked = false;
    // The first pass checks the layout and pushes Esc, the second pushes 'o'; only Enter on the
    // third pass closes the box, so three passes prove the other keys leave it open.
    Script({[&] {
                ExpectFrame(25, 30, 101, 65, true, "box");
                ExpectFrame(30, 35, 96, 45, false, "title bar");
                ExpectFrame(30, 50, 96, 60, true, "Okay button");
                for (int16_t x : {int16_t{24}, int16_t{102}})
                    EXPECT_EQ(GetPixel(x, 40), before[static_cast<size_t>(40 * 320 + x)])
                        << "outside the box at x " << x;
                for (int16_t y : {int16_t{29}, int16_t{66}})
                    EXPECT_EQ(GetPixel(60, y), before[static_cast<size_t>(y * 320 + 60)])
                        << "outside the box at y " << y;
                EXPECT_EQ(GetPixel(27, 47), 8);
                EXPECT_EQ(ReadProbeText(35, 37, 89, 2), "Options saved.");
                EXPECT_EQ(ReadProbeText(55, 52, 81, 2), "Okay");
                EXPECT_EQ(std::string(ZoneTable[kMessageOkay].key, ZoneTable[kMessageOkay].keyLength), kKeyEnter);
                checked = true;
                Push(27, 1);
            },
            [&] { Push('o', 0x18); }, [&] { Push(13, 0x1C); }});
    MessageBox(25, 30, "Options saved.");
    EXPECT_TRUE(checked);
    EXPECT_EQ(idles_, 3u) << "Esc and other keys leave the box open";
    EXPECT_TRUE(SameScreen(before));
    EXPECT_EQ(HeapLargestFree(), heapFree);
    EXPECT_EQ(TextMode, 2);
    EXPECT_EQ(TextColour, 81);
}

TEST_F(DialogTest, MessageBoxClosesOnAClickOnOkay) {
    auto before = Screen();
    // (60, 55) lies inside the Okay button (30..96 by 50..60); the idle hook throws if the box
    // ever waits, so the click alone must close it.
    RunScript("click 60 55\n");
    Host().idleHook = [] { throw std::runtime_error("the box stayed open"); };
    MessageBox(25, 30, "Options saved.");
    EXPECT_TRUE(SameScreen(before));
}

TEST_F(DialogTest, AskYesNoButtonsForTwentyFourCharacters) {
    const std::string text = "Do you really want this?";
    ASSERT_EQ(text.size(), 24u);
    auto before = Screen();
    Script({[&] {
        // The 24 characters take 96 pixels of the small font, drawn from x 50 in the title bar,
        // and the box reaches x 156.
        ExpectFrame(40, 60, 156, 95, true, "box");
        ExpectFrame(45, 65, 151, 75, false, "title bar");
        ExpectFrame(45, 80, 93, 90, true, "Yes");
        ExpectFrame(103, 80, 151, 90, true, "No");
        const HotZone &yes = ZoneTable[kAnswerYes], &no = ZoneTable[kAnswerNo];
        EXPECT_EQ(yes.x1, 45);
        EXPECT_EQ(yes.y1, 80);
        EXPECT_EQ(yes.x2, 93);
        EXPECT_EQ(yes.y2, 90);
        EXPECT_EQ(no.x1, 103);
        EXPECT_EQ(no.y1, 80);
        EXPECT_EQ(no.x2, 151);
        EXPECT_EQ(no.y2, 90);
        EXPECT_EQ(std::string(yes.key, yes.keyLength), "Y");
        EXPECT_EQ(std::string(no.key, no.keyLength), "N");
        int titleInk = 0, hotKeyInk = 0;
        for (int16_t yy = 67; yy < 74; ++yy) {
            for (int16_t xx = 50; xx < 146; ++xx) titleInk += GetPixel(xx, yy) == 89 + (yy - 67);
            for (int16_t xx = 63; xx < 67; ++xx) hotKeyInk += GetPixel(xx, static_cast<int16_t>(yy + 15)) == yy - 67;
        }
        EXPECT_GT(titleInk, 0) << "the title is drawn";
        EXPECT_GT(hotKeyInk, 0) << "the Y is drawn from colour 0 on";
        // The labels: a blank where the hot key goes, the key in colour 0.
        auto shown = Screen();
        TextMode = 2;
        TextColour = 81;
        // " es" is 12 pixels from 63, centred on 69, the middle of Yes (45..93); " o" is 8 pixels
        // from 123, centred on 127, the middle of No (103..151).
        DrawText(63, 82, " es");
        DrawText(123, 82, " o");
        TextColour = 0;
        DrawText(63, 82, "Y");
        DrawText(123, 82, "N");
        TextColour = 89;
        DrawText(50, 67, text);
        EXPECT_TRUE(SameScreen(shown));
        Push('y', 0x15);
    }});
    // The box restores the screen on closing and leaves the small font selected.
    EXPECT_TRUE(AskYesNo(40, 60, text));
    EXPECT_TRUE(SameScreen(before));
    EXPECT_EQ(CurrentFont, SmallFont);
}

struct Answer {
    const char* name;
    // Pushed one per idle pass, in order.
    std::vector<host::BiosKey> keys;  // one a pass
    int16_t clickX;                   // 0: no click
    bool yes;
};

TEST_F(DialogTest, AskYesNoAnswers) {
    const std::vector<Answer> cases = {
        {"y", {{'y', 0x15, 0, 0}}, 0, true},
        {"Y", {{'Y', 0x15, 0x02, 0}}, 0, true},
        {"n", {{'n', 0x31, 0, 0}}, 0, false},
        {"Esc and Enter are ignored", {{27, 1, 0, 0}, {13, 0x1C, 0, 0}, {'n', 0x31, 0, 0}}, 0, false},
        {"Esc, then y", {{27, 1, 0, 0}, {'y', 0x15, 0, 0}}, 0, true},
        {"click on Yes", {}, 70, true},
        {"click on No", {}, 130, false},
    };
    for (const Answer& c : cases) {
        SetUp();
        auto before = Screen();
        size_t pass = 0;
        // Clicks are at y 85, inside both buttons' rows 80..90; x 70 lies in Yes and x 130 in No.
        if (c.clickX != 0) RunScript("click " + std::to_string(c.clickX) + " 85\n");
        Host().idleHook = [&] {
            if (pass < c.keys.size()) Host().keys.Push(c.keys[pass]);
            if (++pass > 100) throw std::runtime_error("the box did not close");
        };
        EXPECT_EQ(AskYesNo(40, 60, "Do you really want this?"), c.yes) << c.name;
        // A key answer closes the box on the pass that pushes the last key, so the pass count
        // equals the number of keys.
        if (c.clickX == 0) {
            EXPECT_EQ(pass, c.keys.size()) << c.name;
        }
        EXPECT_TRUE(SameScreen(before)) << c.name;
    }
}

}  // namespace
