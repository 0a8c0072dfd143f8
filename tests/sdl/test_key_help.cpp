// The key help says what the screen of the moment does, and the window's
// messages stand where they hide the least of the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"
#include "window/overlay.h"
#include "window/window_state.h"

namespace {

// The label the game's dialogs register for their Enter key; any dialog that registers it gets the
// " Enter      OK" line (player setup, a message box).
const std::string kEnter("\x11\xD9", 2);

// True when any help line contains part.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The whole help, a line each, for failure messages.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// says lists fragments that must appear in the help for this screen, never fragments that must
// not; finishedHint is passed on to HelpLines as it stands.
struct HelpCase {
    const char* name;
    bool playback;
    host::GameScreen screen;
    std::string finishedHint;
    std::vector<std::string> says;
    std::vector<std::string> never;
};

// A screen of the given kind with nothing else set, for screens that register no dialog keys.
host::GameScreen Screen(host::GameScreen::Kind kind) {
    host::GameScreen s;
    s.kind = kind;
    return s;
}

}  // namespace

TEST(KeyHelp, SaysOnlyWhatTheScreenOfTheMomentDoes) {
    // The keys as the game's own screens register them.
    const std::vector<std::string> menu = {"\x1b", "\x1a", "\x19", "\x18", "O", "I", "S", "X"};
    const std::vector<std::string> setup = {"A", "\x19", "\x18", "Bild\x19", "Bild\x18", kEnter, "Esc"};
    const std::vector<std::string> panel = {"\x1b\x1b", "\x1b",     "\x1a", "\x1a\x1a", "Pos1",     "\x19\x19", "\x19",
                                            "\x18",     "\x18\x18", "Ende", "Bild\x19", "Bild\x18", kEnter,     "S"};
    const std::vector<std::string> shop = {"A", "B", "C", "D", "E", "F", "G", "K", "Esc"};
    // Letter keys come out sorted and runs of consecutive letters are joined: O I S X gives "I O S
    // X", Y N gives "N Y", and A to G with K gives "A-G K".
    const std::vector<HelpCase> cases = {
        {"main menu",
         false,
         host::ScreenOfDialog(menu),
         "",
         {"This screen:", "\x1b \x1a \x18 \x19", "I O S X", "marked letter", "click"},
         {"Esc", " Enter      OK", "Your turn"}},
        {"player setup",
         false,
         host::ScreenOfDialog(setup),
         "",
         {" Enter      OK", " Esc        cancel", "PgDn PgUp", " A "},
         {"Your turn"}},
        {"a message box", false, host::ScreenOfDialog({kEnter}), "", {" Enter      OK"}, {"Esc", "arrow", "letter"}},
        {"a question", false, host::ScreenOfDialog({"Y", "N"}), "", {"N Y"}, {"Esc", " Enter      OK"}},
        {"buying weapons", false, host::ScreenOfDialog(shop), "", {"A-G K", " Esc        cancel"}, {" Enter      OK"}},
        {"a human's turn",
         false,
         host::ScreenOfDialog(panel),
         "",
         {"Your turn:", "angle", "power", "fire", "Specials"},
         {"Esc", "This screen"}},
        {"the computers' turns", false, Screen(host::GameScreen::Computers), "", {"Esc", "stop them"}, {"Your turn"}},
        {"a shot's flight", false, Screen(host::GameScreen::Other), "", {"takes no keys"}, {"Esc", "Your turn"}},
        {"a playback",
         true,
         host::ScreenOfDialog(panel),
         "",
         {"Space", "Tab held", "Esc        end the playback", "F11 held   run 16x"},
         {"Your turn", "8x", "Ctrl-Break"}},
        {"a playback's end",
         true,
         host::GameScreen(),
         "Esc closes the window",
         {"Esc closes the window"},
         {"Space", "Tab held"}},
    };
    for (const HelpCase& c : cases) {
        // The lines come from the playback flag, the screen and the finished hint only, so each
        // case is checked on its own.
        const std::vector<std::string> lines = host::HelpLines(c.playback, c.screen, c.finishedHint);
        for (const std::string& part : c.says)
            EXPECT_TRUE(Has(lines, part)) << c.name << " lacks " << part << "\n" << Joined(lines);
        for (const std::string& part : c.never)
            EXPECT_FALSE(Has(lines, part)) << c.name << " says " << part << "\n" << Joined(lines);
        // Every line fits the box a 640 x 480 window shows at full size.
        for (const std::string& l : lines) EXPECT_LE(l.size(), 36u) << c.name << ": " << l;
    }
}

// The controls keep a screen of their own, and the help opened with the Help key is built from it:
// a yes/no question shows "N Y" and no Esc.
TEST(KeyHelp, TheHostsHelpFollowsTheScreen) {
    host::WindowControls c;
    c.screen = host::ScreenOfDialog({"Y", "N"});
    const auto now = host::SteadyClock::now();
    c.KeyDown(host::WindowKey::Help, false, now);
    const std::vector<host::WindowControls::Box> boxes = c.Overlay(now);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Has(boxes[0].lines, "N Y"));
    EXPECT_FALSE(Has(boxes[0].lines, "Esc"));
}

// Lines break at blanks, and a word longer than the width is cut at the width: "abcdefghijkl mn"
// at 5 gives "abcde", "fghij", then "kl mn", which fits exactly. Empty text still gives one empty
// line.
TEST(WrapText, CutsAtBlanksAndLongWordsWhereItMust) {
    struct Case {
        std::string text;
        size_t width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"short", 10, {"short"}},
        {"", 10, {""}},
        {"one two three four", 9, {"one two", "three", "four"}},
        {"exactly nine", 12, {"exactly nine"}},
        {"abcdefghijkl mn", 5, {"abcde", "fghij", "kl mn"}},
    };
    for (const Case& c : cases) EXPECT_EQ(host::WrapText(c.text, c.width), c.lines) << c.text;
}

namespace {

// A frame: rows [busyFrom, busyTo) alternate colours along the row, the
// rest is one colour.
std::vector<uint8_t> Frame(const std::vector<std::pair<int, int>>& busy) {
    // Every pixel starts as colour 3; in each busy row colours 0 and 1 alternate with x, so
    // neighbouring pixels differ as much as they can.
    std::vector<uint8_t> f(host::kScreenWidth * host::kScreenHeight, 3);
    for (const auto& b : busy)
        for (int y = b.first; y < b.second; ++y)
            for (int x = 0; x < host::kScreenWidth; ++x)
                f[static_cast<size_t>(y * host::kScreenWidth + x)] = static_cast<uint8_t>(x % 2);
    return f;
}

}  // namespace

// Colours 0 black, 1 white, 3 dark grey, 100 and up a sky's gradient in
// steps of one.
std::vector<uint8_t> Colours() {
    // Three bytes per colour: index 1 is bytes 3 to 5, index 3 bytes 9 to 11. Sky colour i has red
    // (i - 100) / 3 and blue (i - 100) / 4, so 103 is red 1, blue 0 and 104 red 1, blue 1:
    // neighbours differ by at most one step.
    std::vector<uint8_t> c(host::kPaletteBytes, 0);
    for (int k = 0; k < 3; ++k) {
        c[static_cast<size_t>(3 + k)] = 63;
        c[static_cast<size_t>(9 + k)] = 20;
    }
    for (int i = 100; i < 256; ++i) {
        c[static_cast<size_t>(i * 3)] = static_cast<uint8_t>((i - 100) / 3);
        c[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>((i - 100) / 4);
    }
    return c;
}

// LeastHiddenRow gives the top row for a box so many rows high and pixels wide, skipping rows
// already taken. Busy rows 0 to 17 make row 18 their edge, so the box starts at 19; in the second
// case rows 100 to 129 fit a 30-row box exactly before busy row 130.
TEST(LeastHidden, ABoxGoesWhereThePictureIsPlainest) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> busy;
        int rows;
        std::vector<std::pair<int, int>> taken;
        int want;
    };
    // The first plain row under a busy one is an edge too.
    const std::vector<Case> cases = {
        {"below a busy top bar and its edge", {{0, 18}, {170, 200}}, 20, {}, 19},
        {"in a plain gap just high enough", {{0, 99}, {130, 200}}, 30, {}, 100},
        {"the gap too small: the highest of the least busy places", {{0, 100}, {110, 200}}, 30, {}, 80},
        {"all plain: the top", {}, 40, {}, 0},
        {"all plain, the top taken by another box", {}, 40, {{0, 50}}, 50},
        {"a box the whole frame high", {{0, 18}}, 200, {}, 0},
    };
    const std::vector<uint8_t> colours = Colours();
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = Frame(c.busy);
        std::vector<bool> taken(host::kScreenHeight, false);
        for (const auto& t : c.taken)
            for (int y = t.first; y < t.second; ++y) taken[static_cast<size_t>(y)] = true;
        // The 200 is the box's width in pixels; the later checks change only it.
        EXPECT_EQ(host::LeastHiddenRow(frame.data(), colours.data(), c.rows, 200, taken), c.want) << c.name;
    }
    // Only the columns under the box count.
    std::vector<uint8_t> frame = Frame({});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 40; ++x)
            frame[static_cast<size_t>(y * host::kScreenWidth + x)] = static_cast<uint8_t>(x % 2);
    // With a 200-pixel box the busy columns 0 to 39 fall outside it and the top counts as plain; a
    // 320-pixel box covers them, so it goes below busy row 99 and its edge row 100, to 101.
    EXPECT_EQ(host::LeastHiddenRow(frame.data(), colours.data(), 30, 200, {}), 0) << "busy only beside the box";
    EXPECT_EQ(host::LeastHiddenRow(frame.data(), colours.data(), 30, 320, {}), 101) << "busy under the box's edge";
    // A sky's gradient changes colour at every row, in steps too small to
    // hide anything: the box goes into it, under the bar's edge.
    frame = Frame({{0, 19}, {120, 200}});
    for (int y = 19; y < 120; ++y)
        for (int x = 0; x < host::kScreenWidth; ++x)
            frame[static_cast<size_t>(y * host::kScreenWidth + x)] = static_cast<uint8_t>(100 + y);
    // Rows 0 to 18 are the bar and row 19 its edge; the 40-row box fills rows 20 to 59, all sky,
    // which ends at row 119.
    EXPECT_EQ(host::LeastHiddenRow(frame.data(), colours.data(), 40, 200, {}), 20) << "in the sky";
}

// In a playback every box, the fast-run one, a message and the end's two, is placed where it hides
// the least; the end's first box lists its title, its detail lines and the hint last.
TEST(LeastHidden, ThePlaybacksBoxesAreThePicturesToPlace) {
    host::WindowControls c;
    c.playback = true;
    const auto now = host::SteadyClock::now();
    c.KeyDown(host::WindowKey::Fast, false, now);
    c.ShowMessage("gorvanta-1.png", now);
    std::vector<host::WindowControls::Box> boxes = c.Overlay(now);
    c.KeyUp(host::WindowKey::Fast);
    c.Finished("replay OK", "Esc closes the window", {"2 rounds, 30 answers, checksum 0000ABCD"});
    const std::vector<host::WindowControls::Box> end = c.Overlay(now);
    boxes.insert(boxes.end(), end.begin(), end.end());
    ASSERT_EQ(boxes.size(), 4u);
    for (const host::WindowControls::Box& b : boxes) EXPECT_EQ(b.place, host::WindowControls::Box::Least) << b.lines[0];
    EXPECT_EQ(end[0].lines, (std::vector<std::string>{"replay OK", "2 rounds, 30 answers, checksum 0000ABCD",
                                                      "Esc closes the window"}));
    // Drawn at the row chosen for it, whatever the picture's size.
    for (int h : {480, 960}) {
        // Keeps 4:3, so the pictures are 640 x 480 and 1280 x 960.
        const int w = h * 4 / 3;
        std::vector<uint32_t> px(static_cast<size_t>(w * h), 0);
        host::WindowControls::Box b = end[0];
        // Row 100 of the 200-row frame is half way down, so the box's first drawn row is h / 2:
        // 240 and 480.
        b.frameRow = 100;
        host::DrawOverlay(px.data(), w, w, h, {b});
        int top = h;
        for (int y = 0; y < h && top == h; ++y)
            for (int x = 0; x < w; ++x)
                if (px[static_cast<size_t>(y * w + x)] != 0) {
                    top = y;
                    break;
                }
        EXPECT_EQ(top, h / 2) << h;
    }
}
