/*
 * Tests the keyboard and pointer layer against the host stub: how each BIOS key becomes the text
 * shown for it, how typed-ahead keys are dropped, how extended keys split into 0 and a scan code,
 * and how the pointer arrow is drawn and then restored from saved pixels, with one retrace wait
 * per call. The fixture calls InitPointer after the base setup, so each test starts with a pointer
 * ready.
 */
#include <cstring>
#include <string>
#include <vector>

#include "support.h"
#include "ui/dialog.h"
#include "ui/input.h"

namespace {

constexpr uint8_t kShift = 0x02;  // left Shift
constexpr uint8_t kAlt = 0x08;

class InputTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        InitPointer();
    }
    void Push(uint8_t ascii, uint8_t scan, uint8_t flags17 = 0, uint8_t flags18 = 0) {
        Host().keys.Push(host::BiosKey{ascii, scan, flags17, flags18});
    }
    void FillPattern() {
        // Gives each pixel a value that shifts along a row and from row to row, so a restore to
        // the wrong offset shows: pixel 321 gets (2247 + 1) mod 256 = 200.
        for (uint32_t i = 0; i < host::kVramSize; ++i) Vram()[i] = static_cast<uint8_t>(i * 7u + i / 320u);
    }
};

struct KeyCase {
    const char* name;
    host::BiosKey key;
    std::string text;
};

TEST_F(InputTest, KeyTexts) {
    const std::string up(1, '\x18'), down(1, '\x19'), right(1, '\x1A'), left(1, '\x1B');
    // Letters and the three umlauts come out in capitals, an arrow repeats once more for Shift and
    // twice more for Alt with Shift winning when both are held, F10 reads F0, and an unknown
    // extended key gives one zero byte.
    const std::vector<KeyCase> cases = {
        {"a", {'a', 0x1E, 0, 0}, "A"},
        {"A with Shift", {'A', 0x1E, kShift, 0}, "A"},
        {"z", {'z', 0x2C, 0, 0}, "Z"},
        {"1", {'1', 0x02, 0, 0}, "1"},
        {"backquote stays", {'`', 0x29, 0, 0}, "`"},
        {"brace stays", {'{', 0x1A, kShift, 0}, "{"},
        {"a umlaut", {0x84, 0x28, 0, 0}, "\x8E"},
        {"o umlaut", {0x94, 0x27, 0, 0}, "\x99"},
        {"u umlaut", {0x81, 0x1A, 0, 0}, "\x9A"},
        {"capital A umlaut", {0x8E, 0x28, kShift, 0}, "\x8E"},
        {"sharp s", {0xE1, 0x0C, 0, 0}, "\xE1"},
        {"Enter", {13, 0x1C, 0, 0}, kKeyEnter},
        {"Esc", {27, 0x01, 0, 0}, kKeyEsc},
        {"Tab", {9, 0x0F, 0, 0}, "Tab\x1A"},
        {"Shift+Tab", {0, 0x0F, kShift, 0}, "Tab\x1B"},
        {"Backspace", {8, 0x0E, 0, 0}, "L\x94sch"},
        {"F1", {0, 0x3B, 0, 0}, "F1"},
        {"F5", {0, 0x3F, 0, 0}, "F5"},
        {"F9", {0, 0x43, 0, 0}, "F9"},
        {"F10", {0, 0x44, 0, 0}, "F0"},
        {"Up", {0, 0x48, 0, 0}, up},
        {"Shift+Up", {0, 0x48, kShift, 0}, up + up},
        {"right Shift+Up", {0, 0x48, 0x01, 0}, up + up},
        {"Alt+Up", {0, 0x48, kAlt, 0}, up + up + up},
        {"left Alt+Up by the second byte", {0, 0x48, 0, 0x02}, up + up + up},
        {"Shift and Alt: Shift counts", {0, 0x48, kShift | kAlt, 0}, up + up},
        {"Down", {0, 0x50, 0, 0}, down},
        {"Alt+Down", {0, 0x50, kAlt, 0}, down + down + down},
        {"Right", {0, 0x4D, 0, 0}, right},
        {"Shift+Right", {0, 0x4D, kShift, 0}, right + right},
        {"Left", {0, 0x4B, 0, 0}, left},
        {"Alt+Left", {0, 0x4B, kAlt, 0}, left + left + left},
        {"Page Up", {0, 0x49, 0, 0}, "Bild" + up},
        {"Page Down", {0, 0x51, 0, 0}, "Bild" + down},
        {"Home", {0, 0x47, 0, 0}, "Pos1"},
        {"End", {0, 0x4F, 0, 0}, "Ende"},
        {"Insert", {0, 0x52, 0, 0}, "Einfg"},
        {"Delete", {0, 0x53, 0, 0}, "Entf"},
        {"unknown extended key", {0, 0x85, 0, 0}, std::string(1, '\0')},
        {"Shift+Page Up has no arrows added", {0, 0x49, kShift, 0}, "Bild" + up},
    };
    // Each case must be consumed by one read; an extended key left half-read would keep
    // KeyAvailable true.
    for (const KeyCase& c : cases) {
        Host().keys.Push(c.key);
        EXPECT_EQ(ReadKeyText(), c.text) << c.name;
        EXPECT_FALSE(KeyAvailable()) << c.name << ": the scan code must not stay pending";
    }
}

TEST_F(InputTest, ModifiersComeFromTheKeyJustRead) {
    Push(0, 0x48, kAlt);
    EXPECT_EQ(ReadKeyText(), "\x18\x18\x18");
    Push(0, 0x48, 0);
    EXPECT_EQ(ReadKeyText(), "\x18");
}

TEST_F(InputTest, TypedAheadKeysAreDropped) {
    // Ten keys wait, yet one read returns the first and empties the buffer.
    for (char c = 'a'; c < 'a' + 10; ++c) Push(static_cast<uint8_t>(c), 0x10);
    EXPECT_TRUE(KeyAvailable());
    EXPECT_EQ(ReadKeyText(), "A");
    EXPECT_FALSE(KeyAvailable());
    // The buffer works on afterwards.
    Push('q', 0x10);
    EXPECT_EQ(ReadKeyText(), "Q");
}

TEST_F(InputTest, ExtendedKeyReadsAsZeroThenScanCode) {
    Push(0, 0x4B);
    Push('x', 0x2D);
    // The extended key comes back as 0 first, and its scan code is held for the next GetKey.
    EXPECT_EQ(GetKey(), 0);
    Host().keys.Clear();  // the scan code is the game's, not the buffer's
    EXPECT_TRUE(KeyAvailable());
    // The 'x' was cleared from the buffer, so only the held scan code is left to read.
    EXPECT_EQ(GetKey(), 0x4B);
    EXPECT_FALSE(KeyAvailable());
}

TEST_F(InputTest, GetKeyWaitsForAKey) {
    int idles = 0;
    Host().idleHook = [&] {
        // The key arrives during the third idle call; idles ending at 3 shows GetKey idles once
        // per poll and returns as soon as a key waits.
        if (++idles == 3) Push('k', 0x25);
    };
    EXPECT_FALSE(KeyAvailable());
    EXPECT_EQ(GetKey(), 'k');
    EXPECT_EQ(idles, 3);
}

TEST_F(InputTest, FlushKeyboardDropsWaitingKeys) {
    Push('a', 0x1E);
    Push('b', 0x30);
    FlushKeyboard();
    EXPECT_FALSE(KeyAvailable());
}

TEST_F(InputTest, KeyUpCaseChangesOnlyLettersAndUmlauts) {
    // All 256 codes are checked: a to z drop by 32, the three lower-case umlauts map to their
    // capitals, and every other code is returned unchanged.
    for (int c = 0; c < 256; ++c) {
        uint8_t expected = static_cast<uint8_t>(c);
        if (c >= 'a' && c <= 'z') expected = static_cast<uint8_t>(c - 32);
        if (c == 0x84) expected = 0x8E;
        if (c == 0x94) expected = 0x99;
        if (c == 0x81) expected = 0x9A;
        EXPECT_EQ(KeyUpCase(static_cast<uint8_t>(c)), expected) << c;
    }
}

TEST_F(InputTest, PointerDrawsTheArrowAndRestoresTheScreen) {
    struct Spot {
        int16_t x, y;
    };
    for (Spot s : {Spot{100, 50}, Spot{0, 0}, Spot{309, 189}}) {
        FillPattern();
        std::vector<uint8_t> before(Vram(), Vram() + host::kVramSize);
        Host().mouse.x = s.x;
        Host().mouse.y = s.y;
        UpdatePointer();
        EXPECT_TRUE(PointerDrawn());
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c) {
                // The image has a 4-byte prefix, then 12 rows of 12 pixels; a zero pixel is
                // transparent and must show the pattern beneath.
                uint8_t px = PointerImage[4 + r * 12 + c];
                uint32_t off = static_cast<uint32_t>((s.y + r) * 320 + s.x + c);
                EXPECT_EQ(Vram()[off], px ? px : before[off]) << s.x << "," << s.y << " row " << r << " col " << c;
            }
        // Resting and moving: the saved block never takes in the arrow itself.
        UpdatePointer();
        UpdatePointer();
        // Moves 5 pixels left when x is over 5, otherwise right, so the spot at x 0 moves to 5.
        Host().mouse.x = static_cast<int16_t>(s.x > 5 ? s.x - 5 : s.x + 5);
        UpdatePointer();
        HidePointer();
        EXPECT_FALSE(PointerDrawn());
        // The whole screen must match the pattern, proving every redraw restored exactly what lay
        // under the arrow.
        EXPECT_TRUE(std::memcmp(before.data(), Vram(), host::kVramSize) == 0) << s.x << "," << s.y;
    }
}

TEST_F(InputTest, EachPointerCallWaitsForOneRetrace) {
    Host().mouse.x = 10;
    Host().mouse.y = 10;
    uint64_t r0 = Host().retraces;
    UpdatePointer();
    // Each draw, redraw or hide adds exactly one to the retrace counter.
    EXPECT_EQ(Host().retraces, r0 + 1);
    UpdatePointer();
    EXPECT_EQ(Host().retraces, r0 + 2);
    HidePointer();
    EXPECT_EQ(Host().retraces, r0 + 3);
    // Hiding a pointer that is not drawn changes nothing but still waits.
    FillPattern();
    std::vector<uint8_t> before(Vram(), Vram() + host::kVramSize);
    HidePointer();
    EXPECT_EQ(Host().retraces, r0 + 4);
    EXPECT_TRUE(std::memcmp(before.data(), Vram(), host::kVramSize) == 0);
}

TEST_F(InputTest, InitPointerReportsWhenTheHeapIsFull) {
    // EXPECT_EXIT runs the block in a child process; the input state the fixture set up is reset
    // so InitPointer runs again, now against a heap reset with 100, and must exit with code 1,
    // whatever it prints.
    EXPECT_EXIT(
        {
            ResetInputState();
            HeapReset(100);
            InitPointer();
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
