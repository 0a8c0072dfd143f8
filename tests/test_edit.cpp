/*
 * Tests EditText, the one-line field editor, by scripting BIOS keys through the host idle hook.
 * Edit records where the cursor stood at each wait before feeding the next key, and fails if
 * EditText asks for more keys than given or leaves some unread. Each case then checks the returned
 * cancel flag and the final string. ExpectFieldShows then compares the whole of video memory
 * against a clean drawing of that string, so stray cursor or glyph pixels are caught.
 */
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "probe_font.h"
#include "support.h"
#include "ui/edit.h"
#include "ui/input.h"

namespace {

constexpr int16_t kX = 60, kY = 80;
// The screen pattern uses colours 100..112, so neither of these values can come from the pattern
// and be mistaken for text or cursor.
constexpr uint8_t kColour = 20, kBackground = 8;
// Keys as EditText reads them.
const host::BiosKey kBackspace{8, 0x0E, 0, 0}, kEnter{13, 0x1C, 0, 0}, kEsc{27, 0x01, 0, 0};
// Keys with a zero in the first field carry only the second value, so EditText must tell them
// apart by that second value alone.
const host::BiosKey kLeft{0, 0x4B, 0, 0}, kRight{0, 0x4D, 0, 0}, kHome{0, 0x47, 0, 0}, kEnd{0, 0x4F, 0, 0};
const host::BiosKey kDelete{0, 0x53, 0, 0}, kF1{0, 0x3B, 0, 0}, kTab{9, 0x0F, 0, 0};
// A plain character key: only the first field is set.
host::BiosKey Char(uint8_t c) { return host::BiosKey{c, 0, 0, 0}; }

class EditTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        SetGraphicsMode();
        // Fills every visible byte with a pattern, so anything EditText writes outside its box
        // differs from the clean redraw in ExpectFieldShows.
        for (uint32_t i = 0; i < 64000; ++i) Vram()[i] = static_cast<uint8_t>(100 + i % 13);
        // The field box reaches 4 pixels around the text start: columns 56..160, rows 76..92.
        FillBox(kX - 4, kY - 4, kX + 100, kY + 12, kBackground);
        SelectFont(ProbeFont().data());
        TextMode = 1;
    }

    // Feeds one key per wait and notes where the cursor stood at each wait.
    bool Edit(std::string& text, uint8_t maxLength, const std::vector<host::BiosKey>& keys) {
        size_t next = 0;
        cursors_.clear();
        // Runs at every key wait; the cursor is recorded before the key is pushed, so cursors_[i]
        // is what the screen showed before key i was read.
        Host().idleHook = [&] {
            cursors_.push_back(CursorSpan());
            if (next >= keys.size()) throw std::runtime_error("EditText wants more keys");
            Host().keys.Push(keys[next++]);
        };
        bool cancelled = EditText(kX, kY, text, maxLength, kColour, kBackground);
        // Every script ends with Enter or Esc; a leftover key means editing stopped too early.
        EXPECT_EQ(next, keys.size()) << "keys left unread";
        return cancelled;
    }

    // The columns of the cursor row in the text colour, relative to the field.
    std::pair<int, int> CursorSpan() {
        // Returns {-1, -1} when no pixel in the text colour lies on cursor row kY + 7; otherwise
        // the first and last such columns, e.g. {12, 15} for a cursor after three 4-wide
        // characters.
        int from = -1, to = -1;
        for (int x = kX - 4; x <= kX + 100; ++x)
            if (GetPixel(static_cast<int16_t>(x), kY + 7) == kColour) {
                if (from < 0) from = x - kX;
                to = x - kX;
            }
        return {from, to};
    }

    // The field must look exactly like the final text drawn on a clean field.
    void ExpectFieldShows(const std::string& text, const std::string& what) {
        // Copies all kVramSize bytes, including those past the visible 64000, before redrawing the
        // field on top of them.
        std::vector<uint8_t> got(Vram(), Vram() + host::kVramSize);
        FillBox(kX - 4, kY - 4, kX + 100, kY + 12, kBackground);
        TextColour = kColour;
        DrawText(kX, kY, text);
        EXPECT_TRUE(std::memcmp(got.data(), Vram(), host::kVramSize) == 0) << what << ": leftovers on the screen";
        EXPECT_EQ(ReadProbeText(kX, kY, kColour, 1), text) << what;
    }

    std::vector<std::pair<int, int>> cursors_;
};

struct EditCase {
    const char* name;
    std::string start;
    uint8_t maxLength;
    std::vector<host::BiosKey> keys;
    std::string result;
    bool cancelled;
};

TEST_F(EditTest, Keys) {
    std::string fifteen;
    std::vector<host::BiosKey> sixteenKeys;
    const uint8_t codes[16] = {'a', 0x84, ' ', 'Z', '0', 0xFF, 0x80, '~', 0xE1, '!', 'q', 0x94, 0x20, 'x', 0xDB, 'y'};
    for (uint8_t c : codes) sixteenKeys.push_back(Char(c));
    // The first fifteen codes are the expected text; the sixteenth key, 'y', must be refused
    // because maxLength is 15.
    fifteen.assign(reinterpret_cast<const char*>(codes), 15);
    sixteenKeys.push_back(kEnter);

    const std::vector<EditCase> cases = {
        {"full field refuses, Backspace, Home, Delete",
         "150",
         3,
         {Char('7'), kBackspace, kHome, kDelete, kEnter},
         "5",
         false},
        {"a removed character makes room", "150", 3, {Char('7'), kBackspace, Char('7'), kEnter}, "157", false},
        {"Backspace at the start does nothing", "abc", 10, {kHome, kBackspace, kEnter}, "abc", false},
        {"Delete at the end does nothing", "abc", 10, {kDelete, kEnter}, "abc", false},
        {"Left stops at the start", "abc", 10, {kHome, kLeft, Char('x'), kEnter}, "xabc", false},
        {"Right stops at the end", "abc", 10, {kRight, Char('y'), kEnter}, "abcy", false},
        {"Home then End", "abc", 10, {kHome, kEnd, Char('z'), kEnter}, "abcz", false},
        {"insert in the middle", "abc", 10, {kHome, kRight, Char('q'), Char('r'), kEnter}, "aqrbc", false},
        {"Backspace in the middle", "abc", 10, {kLeft, kBackspace, kEnter}, "ac", false},
        {"Delete in the middle", "abcd", 10, {kLeft, kLeft, kLeft, kDelete, kDelete, kEnter}, "ad", false},
        {"Delete of the last character", "abcd", 10, {kLeft, kDelete, Char('e'), kEnter}, "abce", false},
        {"Backspace empties the field", "ab", 10, {kBackspace, kBackspace, kBackspace, kEnter}, "", false},
        {"other keys are ignored", "ab", 10, {kF1, kTab, Char(1), kEnter}, "ab", false},
        {"Esc keeps the change and cancels", "150", 5, {Char('0'), kEsc}, "1500", true},
        {"Esc in the middle", "150", 5, {kHome, kEsc}, "150", true},
        {"Enter in the middle", "150", 5, {kLeft, kEnter}, "150", false},
        {"fifteen of every kind, the sixteenth refused", "", 15, sixteenKeys, fifteen, false},
    };
    for (const EditCase& c : cases) {
        // Re-running SetUp restores the pattern, the field and the font for each case.
        SetUp();
        std::string text = c.start;
        EXPECT_EQ(Edit(text, c.maxLength, c.keys), c.cancelled) << c.name;
        EXPECT_EQ(text, c.result) << c.name;
        ExpectFieldShows(c.result, c.name);
        // EditText leaves TextColour set to the colour it was given.
        EXPECT_EQ(TextColour, kColour) << c.name;
    }
}

TEST_F(EditTest, CursorFollowsTheKeys) {
    std::string text = "abc";
    // Seven keys give seven waits and so seven recorded cursor spans.
    Edit(text, 10, {kLeft, kHome, kRight, Char('x'), kEnd, kBackspace, kEnter});
    const std::vector<std::pair<int, int>> expected = {
        {12, 15},  // after the text, one blank wide
        {8, 11},   // under c
        {0, 3},    // under a
        {4, 7},    // under b
        {8, 11},   // under b, now the third character of axbc
        {16, 19},  // after axbc
        {12, 15},  // after axb
    };
    EXPECT_EQ(cursors_, expected);
    EXPECT_EQ(text, "axb");
    ExpectFieldShows("axb", "after the cursor moved about");
}

TEST_F(EditTest, DrawsInTheCurrentModeAndColour) {
    TextMode = 2;
    std::string text = "ab";
    // Every wait gets another Enter, so the first wait ends editing.
    Host().idleHook = [&] { Host().keys.Push(kEnter); };
    EXPECT_FALSE(EditText(kX, kY, text, 5, 40, kBackground));
    EXPECT_EQ(ReadProbeText(kX, kY, 40, 2), "ab");
    EXPECT_EQ(TextColour, 40);
}

}  // namespace
