// Helpers for the tests of the menus, the setup dialogs and the shop: a
// fixture that drives a dialog from a list of steps (keys, clicks, checks)
// run at its idle points, and readers of what a dialog shows.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "battlefield/sky.h"
#include "support.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/text.h"

namespace keys {
inline host::BiosKey Char(char c) { return host::BiosKey{static_cast<uint8_t>(c), 0, 0, 0}; }
inline host::BiosKey Ext(uint8_t scan) { return host::BiosKey{0, scan, 0, 0}; }
const host::BiosKey Enter{13, 0x1C, 0, 0};
const host::BiosKey Esc{27, 0x01, 0, 0};
const host::BiosKey Backspace{8, 0x0E, 0, 0};
const host::BiosKey Up = Ext(0x48);
const host::BiosKey Down = Ext(0x50);
const host::BiosKey Left = Ext(0x4B);
const host::BiosKey Right = Ext(0x4D);
const host::BiosKey PageUp = Ext(0x49);
const host::BiosKey PageDown = Ext(0x51);
const host::BiosKey F11 = Ext(0x85);  // an extended key without a key text
}  // namespace keys

// Thrown from the idle hook when a dialog waits for more than the steps give.
struct ScriptRanOut {};

class MenuTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        SetGraphicsMode();
        for (uint32_t i = 0; i < 64000; ++i) Vram()[i] = static_cast<uint8_t>(100 + i % 13);
        // Below every dialog, so the pointer covers nothing they draw.
        Host().mouse.x = 300;
        Host().mouse.y = 185;
        SelectFont(SmallFont);
    }
    void TearDown() override {
        inDir_.reset();
        GameTest::TearDown();
    }

    // --- steps, run one per idle point while the keyboard buffer is empty ---
    using Step = std::function<void()>;
    std::vector<Step> steps_;
    size_t next_ = 0;

    void Key(const host::BiosKey& k) {
        steps_.push_back([this, k] { Host().keys.Push(k); });
    }
    void Key(char c) { Key(keys::Char(c)); }
    void Type(const std::string& text) {
        for (char c : text) Key(c);
    }
    void Backspaces(int n) {
        for (int i = 0; i < n; ++i) Key(keys::Backspace);
    }
    // Runs check with the pointer off the screen (the next pass draws it again).
    void Check(Step check) {
        steps_.push_back([check] {
            HidePointer();
            check();
        });
    }
    // Mouse actions go through the host's own script, which releases the
    // button on virtual time as a real hand would.
    void Click(int16_t x, int16_t y) { MouseScript("click " + std::to_string(x) + " " + std::to_string(y)); }
    void Hold(int16_t x, int16_t y, int ms) {
        MouseScript("hold " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(ms));
    }
    void MouseScript(const std::string& line) {
        steps_.push_back([this, line] {
            std::string error;
            ASSERT_TRUE(Host().LoadScript(line + "\n", error)) << error;
        });
    }

    // Runs body (which opens a dialog) with the steps given so far; the
    // dialog must return exactly when the last step has run.
    void Play(const std::function<void()>& body) {
        next_ = 0;
        Host().idleHook = [this] {
            if (!Host().keys.Empty() || Host().mouse.buttons != 0) return;
            if (next_ >= steps_.size()) throw ScriptRanOut{};
            // Out of the way of what the dialogs draw, between mouse actions.
            Host().mouse.x = 300;
            Host().mouse.y = 185;
            steps_[next_++]();
        };
        try {
            body();
        } catch (const ScriptRanOut&) {
            ADD_FAILURE() << "the dialog still waits after all " << steps_.size() << " steps";
        }
        Host().idleHook = nullptr;
        EXPECT_EQ(next_, steps_.size()) << "the dialog returned before all steps ran";
        EXPECT_TRUE(Host().keys.Empty()) << "a key was left unread";
        steps_.clear();
    }

    // --- reading the screen ---
    // One text in a rectangle that ShowsOnly compares.
    struct Ink {
        int16_t x, y;
        std::string text;
        uint8_t colour, mode;
        const uint8_t* font = SmallFont;
    };
    // A button label: a blank where the hot-key letter (0-based place hot)
    // stands, the letter alone in colour 0; both in mode 2.
    static std::vector<Ink> HotLabel(int16_t x, int16_t y, const std::string& label, size_t hot) {
        std::string gap = label;
        gap[hot] = ' ';
        return {{x, y, gap, 81, 2},
                {static_cast<int16_t>(x + 4 * static_cast<int>(hot)), y, label.substr(hot, 1), 0, 2}};
    }
    // True when (x1, y1)-(x2, y2) shows nothing but the inks on a background bg.
    bool ShowsOnly(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t bg, const std::vector<Ink>& inks) {
        const std::vector<uint8_t> screen(Vram(), Vram() + host::kVramSize);
        const uint8_t* font = CurrentFont;
        const uint8_t oldColour = TextColour, oldMode = TextMode;
        FillBox(x1, y1, x2, y2, bg);
        for (const Ink& ink : inks) {
            SelectFont(ink.font);
            TextColour = ink.colour;
            TextMode = ink.mode;
            DrawText(ink.x, ink.y, ink.text);
        }
        bool same = true;
        for (int yy = y1; yy <= y2; ++yy)
            for (int xx = x1; xx <= x2; ++xx)
                if (Vram()[yy * 320 + xx] != screen[static_cast<size_t>(yy * 320 + xx)]) same = false;
        std::memcpy(Vram(), screen.data(), screen.size());
        SelectFont(font);
        TextColour = oldColour;
        TextMode = oldMode;
        return same;
    }
    // True when the rectangle (x1, y1)-(x2, y2) shows nothing but text at
    // (x, y) in colour and mode on a background bg.
    bool Shows(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t bg, int16_t x, int16_t y,
               const std::string& text, uint8_t colour, uint8_t mode) {
        return ShowsOnly(x1, y1, x2, y2, bg, {{x, y, text, colour, mode}});
    }
    // The text a message box or yes/no question at (x, y) shows in its title
    // bar, when it is text.
    bool BoxSays(int16_t x, int16_t y, const std::string& text) {
        const int16_t w = static_cast<int16_t>(4 * text.size() + 20);
        return Shows(static_cast<int16_t>(x + 6), static_cast<int16_t>(y + 6), static_cast<int16_t>(x + w - 6),
                     static_cast<int16_t>(y + 14), 8, static_cast<int16_t>(x + 10), static_cast<int16_t>(y + 7), text,
                     89, 2);
    }
    // A message box at (x, y) with text is open: its button spans the box.
    bool MessageOpen(int16_t x, int16_t y, const std::string& text) {
        const HotZone& z = ZoneTable[kMessageOkay];
        const int w = static_cast<int>(4 * text.size() + 20);
        return z.x1 == x + 5 && z.y1 == y + 20 && z.x2 == x + w - 5 && BoxSays(x, y, text);
    }
    // A yes/no question at (x, y) with text is open.
    bool QuestionOpen(int16_t x, int16_t y, const std::string& text) {
        const HotZone& z = ZoneTable[kAnswerYes];
        return z.x1 == x + 5 && z.y1 == y + 20 && BoxSays(x, y, text);
    }
    // The top-left corner pixel of a raised frame is light, the bottom-right dark.
    bool RaisedFrameAt(int x1, int y1, int x2, int y2) {
        return Vram()[y1 * 320 + x1] == 15 && Vram()[y2 * 320 + x2] == 0 && Vram()[y1 * 320 + x2] == 0;
    }
    bool SunkenFrameAt(int x1, int y1, int x2, int y2) {
        return Vram()[y1 * 320 + x1] == 0 && Vram()[y2 * 320 + x2] == 15 && Vram()[y1 * 320 + x2] == 15;
    }
    std::vector<uint8_t> Screen() { return std::vector<uint8_t>(Vram(), Vram() + host::kVramSize); }

    // --- the current directory: a fresh one for the file tests ---
    std::string EnterTempDir() {
        inDir_.reset();  // back where the test started before the next one
        tempDirs_.emplace_back("gorvanta-menus");
        const std::string& dir = tempDirs_.back().path();
        EXPECT_NE(dir, "");
        inDir_ = std::make_unique<ScopedChdir>(dir);
        EXPECT_TRUE(inDir_->ok());
        return dir;
    }
    std::vector<TempDir> tempDirs_;  // after inDir_ goes, so each is left before it is removed
    std::unique_ptr<ScopedChdir> inDir_;
};
