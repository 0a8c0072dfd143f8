/*
 * Tests the low-level screen, palette and heap routines against exact results. These include line
 * and box drawing, 16-bit wrapping of video offsets, image get and put with transparency, palette
 * fades counted in retraces, and the heap allocator with its failure report. Video memory is
 * checked through PixelsOfColour, which reads only the 64000 visible bytes, or by comparing all
 * 65536 bytes with std::equal.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "support.h"

using Graphics = GameTest;

namespace {
// Maps each visible byte index to (column, row) with 320 columns per row; the 1536 bytes past the
// screen are never looked at.
std::set<std::pair<int, int>> PixelsOfColour(const uint8_t* vram, uint8_t colour) {
    std::set<std::pair<int, int>> out;
    for (int i = 0; i < 64000; ++i)
        if (vram[i] == colour) out.insert({i % 320, i / 320});
    return out;
}
}  // namespace

TEST_F(Graphics, LineExamples) {
    struct Case {
        int16_t x1, y1, x2, y2;
        std::set<std::pair<int, int>> pixels;
    };
    // Both endpoints are always drawn. In {0, 0, 2, 1} the tie on the second pixel already steps
    // y, giving (1, 1); drawn the other way round, the same tie gives (1, 0).
    const Case cases[] = {
        {4, 4, 4, 4, {{4, 4}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {5, 9, 5, 6, {{5, 6}, {5, 7}, {5, 8}, {5, 9}}},
        {9, 2, 6, 2, {{6, 2}, {7, 2}, {8, 2}, {9, 2}}},
        // steep: y is the major axis, a tie steps x
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        // A tie steps the minor coordinate at once, so the two directions of
        // one line differ.
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},
        {10, 0, 9, 2, {{10, 0}, {9, 1}, {9, 2}}},
        {9, 2, 10, 0, {{9, 2}, {10, 1}, {10, 0}}},
        // Negative steps on both axes.
        {6, 7, 0, 4, {{6, 7}, {5, 6}, {4, 6}, {3, 5}, {2, 5}, {1, 4}, {0, 4}}},
    };
    for (const Case& c : cases) {
        // Clears the whole 64 KiB segment, so a pixel left by an earlier case cannot leak into
        // this one.
        std::fill(Vram(), Vram() + 65536, 0);
        DrawLine(c.x1, c.y1, c.x2, c.y2, 7);
        EXPECT_EQ(PixelsOfColour(Vram(), 7), c.pixels) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    }
}

TEST_F(Graphics, LineEndsOnItsSecondPoint) {
    DrawLine(10, 10, 40, 23, 9);
    EXPECT_EQ(GetPixel(40, 23), 9);
    EXPECT_EQ(GetPixel(10, 10), 9);
}

TEST_F(Graphics, BoxAndRectangleIgnoreCornerOrder) {
    FillBox(10, 20, 30, 25, 5);
    std::vector<uint8_t> first(Vram(), Vram() + 65536);
    std::fill(Vram(), Vram() + 65536, 0);
    FillBox(30, 25, 10, 20, 5);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), Vram()));
    // Corners are inclusive: 21 columns (10..30) by 6 rows (20..25) is 126 pixels.
    EXPECT_EQ(PixelsOfColour(Vram(), 5).size(), 21u * 6u);

    std::fill(Vram(), Vram() + 65536, 0);
    DrawRectangle(10, 20, 30, 25, 6);
    std::vector<uint8_t> rect(Vram(), Vram() + 65536);
    std::fill(Vram(), Vram() + 65536, 0);
    DrawRectangle(30, 25, 10, 20, 6);
    EXPECT_TRUE(std::equal(rect.begin(), rect.end(), Vram()));
    // The outline is two full rows of 21 plus the two side columns over the 4 rows between them:
    // 50 pixels.
    EXPECT_EQ(PixelsOfColour(Vram(), 6).size(), 2u * 21u + 2u * 4u);
}

// Size is a 4-byte header plus width times height, with corners in either order: one pixel gives 1
// + 4 = 5, and the full screen gives 64000 + 4.
TEST_F(Graphics, ImageSizeTable) {
    EXPECT_EQ(ImageSize(5, 5, 5, 5), 5);
    EXPECT_EQ(ImageSize(0, 0, 319, 199), 320 * 200 + 4);
    EXPECT_EQ(ImageSize(10, 3, 0, 0), 11 * 4 + 4);
}

TEST_F(Graphics, AddressingWrapsAroundTheSegment) {
    // The offset is y * 320 + x, so column 320 of row 5 is 1920 + 320 = 2240, the first byte of
    // row 6.
    PutPixel(320, 5, 44);
    EXPECT_EQ(Vram()[6 * 320 + 0], 44);
    EXPECT_EQ(GetPixel(0, 6), 44);
    PutPixel(0, 200, 45);
    EXPECT_EQ(Vram()[64000], 45);  // kept, never shown
    EXPECT_EQ(GetPixel(0, 200), 45);
    // Past the end of the segment the offset wraps to its start.
    PutPixel(0, 205, 46);  // 205 * 320 = 65600 -> 64
    EXPECT_EQ(Vram()[64], 46);
    PutPixel(-1, 0, 47);
    // -1 as a 16-bit offset is 65535.
    EXPECT_EQ(Vram()[65535], 47);
}

TEST_F(Graphics, ImageRoundTripAndTransparency) {
    // i * 7 wraps modulo 256, giving varied colours across the block.
    for (int i = 0; i < 64000; ++i) Vram()[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> block(ImageSize(3, 4, 12, 9));
    // The corners are passed in reverse, yet the header reports 10 columns (3..12) by 6 rows
    // (4..9).
    GetImage(12, 9, 3, 4, block.data());
    EXPECT_EQ(ImageWidth(block.data()), 10);
    EXPECT_EQ(ImageHeight(block.data()), 6);
    std::vector<uint8_t> before(Vram(), Vram() + 65536);
    FillBox(3, 4, 12, 9, 0);
    PutImage(3, 4, block.data());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Vram()));

    // Only the bytes at 0 and 2 of the header are set, to 10; every pixel is 0, so a transparent
    // put must leave the screen untouched.
    std::vector<uint8_t> blank(ImageSize(0, 0, 9, 9), 0);
    blank[0] = 10;
    blank[2] = 10;
    PutImageTransparent(50, 50, blank.data());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Vram()));
}

TEST_F(Graphics, ImagesPastTheEndOfVideoMemoryWrapToItsStart) {
    // Blocks whose rows run past offset 65,535 (from row 204, or from a
    // negative row) read and write the wrapped offsets, row by row; blocks
    // that fit are copied the same way.
    struct Case {
        int16_t x1, y1, x2, y2;
    };
    const Case cases[] = {
        {300, 200, 330, 206}, {250, 204, 270, 204}, {0, -2, 9, 3}, {310, 150, 319, 199}, {5, 5, 5, 5}};
    for (const Case& c : cases) {
        for (int i = 0; i < 65536; ++i) Vram()[i] = static_cast<uint8_t>(i * 13 + 1);
        const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        // Computes the expected offset the same way the routines do: y * 320 + x truncated to 16
        // bits.
        auto at = [&](int col, int row) { return static_cast<uint16_t>((c.y1 + row) * 320 + c.x1 + col); };
        std::vector<uint8_t> block(ImageSize(c.x1, c.y1, c.x2, c.y2));
        GetImage(c.x2, c.y2, c.x1, c.y1, block.data());
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                ASSERT_EQ(block[static_cast<size_t>(4 + row * w + col)], Vram()[at(col, row)]) << c.x1 << "," << c.y1;
        // Put back elsewhere: opaque, then transparent over a plain field
        // (every fifth pixel of the block blank).
        for (size_t i = 4; i < block.size(); ++i) block[i] = i % 5 ? static_cast<uint8_t>(i + 3) : 0;
        std::fill(Vram(), Vram() + 65536, 7);
        PutImage(c.x1, c.y1, block.data());
        std::vector<uint8_t> opaque(65536, 7), transparent(65536, 9);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const uint8_t px = block[static_cast<size_t>(4 + row * w + col)];
                opaque[at(col, row)] = px;
                if (px) transparent[at(col, row)] = px;
            }
        EXPECT_TRUE(std::equal(opaque.begin(), opaque.end(), Vram())) << c.x1 << "," << c.y1;
        std::fill(Vram(), Vram() + 65536, 9);
        PutImageTransparent(c.x1, c.y1, block.data());
        EXPECT_TRUE(std::equal(transparent.begin(), transparent.end(), Vram())) << c.x1 << "," << c.y1;
    }
}

TEST_F(Graphics, FadeToPaletteStepOneArrivesInSixtyThreeRounds) {
    Palette target;
    for (int i = 0; i < 768; ++i) target.rgb[i] = static_cast<uint8_t>(i % 64);
    std::fill(std::begin(WorkingPalette.rgb), std::end(WorkingPalette.rgb), 0);
    uint64_t before = Host().retraces;
    FadeToPalette(target, 1);
    // 63 rounds of step 1 take a 0..63 component all the way, at two retraces per round.
    EXPECT_EQ(Host().retraces - before, 126u);  // two retraces a round
    EXPECT_TRUE(std::equal(std::begin(target.rgb), std::end(target.rgb), Host().colourTable));
}

TEST_F(Graphics, FadeToPaletteStepTwoStopsShort) {
    Palette target;
    std::fill(std::begin(target.rgb), std::end(target.rgb), 63);
    std::fill(std::begin(WorkingPalette.rgb), std::end(WorkingPalette.rgb), 0);
    uint64_t before = Host().retraces;
    FadeToPalette(target, 2);
    // 63 div 2 is 31 rounds; 31 steps of 2 reach 62, one short of 63.
    EXPECT_EQ(Host().retraces - before, 62u);  // 31 rounds
    EXPECT_EQ(Host().colourTable[0], 62);
}

TEST_F(Graphics, FadeToPaletteMovesEachComponentByTheStep) {
    // Component i fades from start[i] toward goal[i]; 63 div step rounds.
    struct Case {
        uint8_t step, start, goal, end;
    };
    const Case cases[] = {
        {5, 63, 0, 3},                                    // 12 rounds down, ends 3 short
        {5, 0, 63, 60},                                   // and up
        {5, 10, 0, 0},                                    // 10 -> 5, then 5 is within the step and snaps
        {5, 6, 0, 0},                                     // 6 -> 1 -> 0
        {5, 30, 33, 33},                                  // within the step: straight to the goal
        {5, 40, 40, 40}, {7, 0, 63, 63},                  // 9 rounds of 7
        {63, 0, 63, 63},                                  // one round
        {63, 50, 0, 0},  {2, 0, 63, 62},  {2, 63, 0, 1},  // 31 rounds down: one short
        {31, 63, 0, 1},                                   // 63 -> 32 -> 1: 32 is one more than the step
        {31, 0, 32, 32}, {64, 20, 0, 20},                 // 63 div 64 is no round at all
    };
    for (const Case& c : cases) {
        Palette target;
        std::fill(std::begin(target.rgb), std::end(target.rgb), c.goal);
        std::fill(std::begin(WorkingPalette.rgb), std::end(WorkingPalette.rgb), c.start);
        std::fill(std::begin(Host().colourTable), std::end(Host().colourTable), 99);
        const uint64_t before = Host().retraces;
        FadeToPalette(target, c.step);
        // Step 64 gives 0 rounds, so the colour table keeps its 99 fill because no palette is ever
        // loaded.
        const uint64_t rounds = 63u / c.step;
        EXPECT_EQ(Host().retraces - before, 2u * rounds) << int(c.step) << ": " << int(c.start) << "->" << int(c.goal);
        EXPECT_EQ(WorkingPalette.rgb[100], c.end) << int(c.step) << ": " << int(c.start) << "->" << int(c.goal);
        EXPECT_EQ(Host().colourTable[767], rounds ? c.end : 99) << int(c.step) << ": loaded after every round";
    }
}

TEST_F(Graphics, FadeToBlackEndsAtZero) {
    for (int i = 0; i < 768; ++i) WorkingPalette.rgb[i] = static_cast<uint8_t>(i % 64);
    uint64_t before = Host().retraces;
    FadeToBlack();
    // One retrace per round here, over 63 rounds, ending with every entry at 0.
    EXPECT_EQ(Host().retraces - before, 63u);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(Host().colourTable[i], 0) << i;
}

TEST_F(Graphics, HeapGivesAndTakesBack) {
    HeapReset(1000);
    uint8_t* a = HeapAlloc(400);
    uint8_t* b = HeapAlloc(400);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 1000 - 400 - 400 leaves 200 at the end, so a request for 300 must fail.
    EXPECT_EQ(HeapLargestFree(), 200u);
    EXPECT_EQ(HeapAlloc(300), nullptr);
    HeapFree(a);
    // The freed 400 cannot join the trailing 200 because b still lies between them.
    EXPECT_EQ(HeapLargestFree(), 400u);
    HeapFree(b);
    EXPECT_EQ(HeapLargestFree(), 1000u);  // neighbours merge again
}

namespace {
// Shows the text-mode screen on standard error, where a death test reads it.
class ReportHost : public host::HeadlessHost {
public:
    // Writes the text-mode output to standard error, where EXPECT_EXIT matches it against the
    // expected message.
    void TextOut(const std::string& text) override { std::fputs(text.c_str(), stderr); }
};
}  // namespace

TEST_F(Graphics, MemoryReportNamesTheCallerAndExitsOne) {
    // Runs in a child process: with 100 bytes in the heap, asking for 500 must print the report
    // and exit with code 1.
    EXPECT_EXIT(
        {
            ReportHost report;
            host::Install(&report);
            HeapReset(100);
            EnsureMemory("Options", 500);
        },
        ::testing::ExitedWithCode(1),
        "Memory Allocation failed!\nLocation:        Options\nRequired Memory: 500 Bytes\n"
        "Existing Memory: 100 Bytes\n\n");
}

TEST_F(Graphics, MemoryCheckAsksForOneBlockAndAllocatesNothing) {
    HeapReset(1000);
    uint8_t* a = HeapAlloc(300);
    uint8_t* b = HeapAlloc(300);
    uint8_t* c = HeapAlloc(300);
    ASSERT_TRUE(a && b && c);
    HeapFree(a);
    HeapFree(c);
    // 700 bytes are free, but in blocks of 300 and 400.
    EnsureMemory("Info", 400);
    EnsureMemory("Info", 400);
    // Two calls for 400 still leave the 400 block whole, so EnsureMemory only checks and never
    // keeps an allocation.
    EXPECT_EQ(HeapLargestFree(), 400u);
    // 401 fails although 700 bytes are free in total; the report gives the largest block, 400, as
    // the existing memory.
    EXPECT_EXIT(
        {
            ReportHost report;
            host::Install(&report);
            EnsureMemory("Buy Weapons", 401);
        },
        ::testing::ExitedWithCode(1),
        "Location:        Buy Weapons\nRequired Memory: 401 Bytes\nExisting Memory: 400 Bytes\n");
}
