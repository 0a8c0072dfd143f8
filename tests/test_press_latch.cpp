// The mouse buttons as the game sees them: every press and release the host
// heard of is seen, however quickly they came, and a press seen stands long
// enough for a dialog's pass to read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/press_latch.h"

using host::PressLatch;

namespace {

struct Step {
    const char* heard;  // button states heard before the look: '1' left held, '0' none, '3' both
    uint64_t tick;      // the retrace tick of the look
};

std::string LooksFor(const std::vector<Step>& steps) {
    PressLatch latch;
    std::string seen;
    for (const Step& s : steps) {
        for (const char* c = s.heard; *c; ++c) latch.Set(static_cast<uint8_t>(*c - '0'));
        seen += static_cast<char>('0' + latch.Look(s.tick));
    }
    return seen;
}

// A dialog's pass: the pointer's x and y at one tick, a wait for the
// retrace, the buttons at the next tick.
std::vector<Step> Passes(const char* heardFirst, int passes, uint64_t from = 10) {
    std::vector<Step> steps;
    for (int i = 0; i < passes; ++i) {
        const uint64_t t = from + 2 * static_cast<uint64_t>(i);
        steps.push_back({i == 0 ? heardFirst : "", t});
        steps.push_back({"", t});
        steps.push_back({"", t + 1});
    }
    return steps;
}

}  // namespace

TEST(PressLatch, EveryPressAndReleaseIsSeen) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* seen;
    };
    const Case cases[] = {
        {"nothing heard", {{"", 10}, {"", 11}, {"", 12}}, "000"},
        {"a press held over looks", {{"1", 10}, {"", 11}, {"", 12}, {"0", 13}, {"", 14}}, "11100"},
        {"a click between two looks", {{"10", 10}, {"", 12}, {"", 14}}, "100"},
        {"a click's release waits while the press stands", {{"10", 10}, {"", 10}, {"", 11}, {"", 12}}, "1110"},
        {"a double click between two looks", {{"1010", 10}, {"", 12}, {"", 14}, {"", 16}, {"", 18}}, "10100"},
        {"the changes wait for a look, however long", {{"1010", 10}, {"", 50}, {"", 90}, {"", 91}, {"", 200}}, "10110"},
        {"a release and a new press of a held button", {{"1", 10}, {"01", 12}, {"", 14}, {"0", 16}}, "1010"},
        {"the right button pressed while the left is held", {{"1", 10}, {"30", 12}, {"", 14}, {"", 16}}, "1300"},
        {"repeated states are one", {{"1111", 10}, {"00", 12}, {"", 14}}, "100"},
        {"the first press is seen at once", {{"10", 0}, {"", 0}, {"", 1}, {"", 2}}, "1110"},
    };
    for (const Case& c : cases) EXPECT_EQ(LooksFor(c.steps), c.seen) << c.what;
}

TEST(PressLatch, ADialogPassSeesATapAtItsButtonsReadAndItsReleaseAtTheNext) {
    // Pass 1 reads x, y (the tap is seen), waits, reads the buttons: pressed.
    // Pass 2: x, y, wait, buttons: released. Pass 3 the same.
    EXPECT_EQ(LooksFor(Passes("10", 3)), "111000000");
    // A double tap: two presses, each read by a pass's buttons.
    const std::string two = LooksFor(Passes("1010", 4));
    EXPECT_EQ(two, "111000111000");
}

TEST(PressLatch, ALongBurstKeepsItsFirstChangesAndEndsInTheStateLastHeard) {
    PressLatch latch;
    // Forty clicks between two looks, then the button held.
    for (int i = 0; i < 40; ++i) {
        latch.Set(1);
        latch.Set(0);
    }
    latch.Set(1);
    EXPECT_LE(latch.Queued(), PressLatch::kDepth);
    std::string seen;
    for (uint64_t t = 0; t < 2 * (PressLatch::kDepth + 2); t += 2) seen += static_cast<char>('0' + latch.Look(t));
    EXPECT_EQ(seen, "101010101010101111");
    // Released at the end instead: the last state queued is a release.
    PressLatch released;
    for (int i = 0; i < 40; ++i) {
        released.Set(1);
        released.Set(0);
    }
    std::string after;
    for (uint64_t t = 0; released.Queued() > 0; t += 2) after += static_cast<char>('0' + released.Look(t));
    EXPECT_EQ(after.back(), '0');
    EXPECT_EQ(after.size() % 2, 0u);
}
