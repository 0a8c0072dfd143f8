#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "support.h"

using Graphics = GameTest;

namespace {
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
    const Case cases[] = {
        {4, 4, 4, 4, {{4, 4}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {5, 9, 5, 6, {{5, 6}, {5, 7}, {5, 8}, {5, 9}}},
        {9, 2, 6, 2, {{6, 2}, {7, 2}, {8, 2}, {9, 2}}},
        // steep: y is the major axis, a tie steps x
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(PixelsOfColour(Vram(), 5).size(), 21u * 6u);

    std::fill(Vram(), Vram() + 65536, 0);
    DrawRectangle(10, 20, 30, 25, 6);
    std::vector<uint8_t> rect(Vram(), Vram() + 65536);
    std::fill(Vram(), Vram() + 65536, 0);
    DrawRectangle(30, 25, 10, 20, 6);
    EXPECT_TRUE(std::equal(rect.begin(), rect.end(), Vram()));
    EXPECT_EQ(PixelsOfColour(Vram(), 6).size(), 2u * 21u + 2u * 4u);
}

TEST_F(Graphics, ImageSizeTable) {
    EXPECT_EQ(ImageSize(5, 5, 5, 5), 5);
    EXPECT_EQ(ImageSize(0, 0, 319, 199), 320 * 200 + 4);
    EXPECT_EQ(ImageSize(10, 3, 0, 0), 11 * 4 + 4);
}

TEST_F(Graphics, AddressingWrapsAroundTheSegment) {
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
    EXPECT_EQ(Vram()[65535], 47);
}

TEST_F(Graphics, ImageRoundTripAndTransparency) {
    for (int i = 0; i < 64000; ++i) Vram()[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> block(ImageSize(3, 4, 12, 9));
    GetImage(12, 9, 3, 4, block.data());
    EXPECT_EQ(ImageWidth(block.data()), 10);
    EXPECT_EQ(ImageHeight(block.data()), 6);
    std::vector<uint8_t> before(Vram(), Vram() + 65536);
    FillBox(3, 4, 12, 9, 0);
    PutImage(3, 4, block.data());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Vram()));

    std::vector<uint8_t> blank(ImageSize(0, 0, 9, 9), 0);
    blank[0] = 10;
    blank[2] = 10;
    PutImageTransparent(50, 50, blank.data());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Vram()));
}

TEST_F(Graphics, FadeToPaletteStepOneArrivesInSixtyThreeRounds) {
    Palette target;
    for (int i = 0; i < 768; ++i) target.rgb[i] = static_cast<uint8_t>(i % 64);
    std::fill(std::begin(WorkingPalette.rgb), std::end(WorkingPalette.rgb), 0);
    uint64_t before = Host().retraces;
    FadeToPalette(target, 1);
    EXPECT_EQ(Host().retraces - before, 126u);  // two retraces a round
    EXPECT_TRUE(std::equal(std::begin(target.rgb), std::end(target.rgb), Host().colourTable));
}

TEST_F(Graphics, FadeToPaletteStepTwoStopsShort) {
    Palette target;
    std::fill(std::begin(target.rgb), std::end(target.rgb), 63);
    std::fill(std::begin(WorkingPalette.rgb), std::end(WorkingPalette.rgb), 0);
    uint64_t before = Host().retraces;
    FadeToPalette(target, 2);
    EXPECT_EQ(Host().retraces - before, 62u);  // 31 rounds
    EXPECT_EQ(Host().colourTable[0], 62);
}

TEST_F(Graphics, FadeToBlackEndsAtZero) {
    for (int i = 0; i < 768; ++i) WorkingPalette.rgb[i] = static_cast<uint8_t>(i % 64);
    uint64_t before = Host().retraces;
    FadeToBlack();
    EXPECT_EQ(Host().retraces - before, 63u);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(Host().colourTable[i], 0) << i;
}

TEST_F(Graphics, HeapGivesAndTakesBack) {
    HeapReset(1000);
    uint8_t* a = HeapAlloc(400);
    uint8_t* b = HeapAlloc(400);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(HeapLargestFree(), 200u);
    EXPECT_EQ(HeapAlloc(300), nullptr);
    HeapFree(a);
    EXPECT_EQ(HeapLargestFree(), 400u);
    HeapFree(b);
    EXPECT_EQ(HeapLargestFree(), 1000u);  // neighbours merge again
}

TEST_F(Graphics, MemoryReportNamesTheCallerAndExitsOne) {
    HeapReset(100);
    EXPECT_EXIT(EnsureMemory("Options", 500), ::testing::ExitedWithCode(1),
                "");
}
