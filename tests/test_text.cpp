/*
 * Checks the text layer. This covers the layout of both font blocks, which codes each font inks,
 * and glyph shapes the game relies on. It also checks DrawText's one-colour and row-shaded modes,
 * the wrap of drawing in 64 KiB video memory, and NumberToText and TextToNumber. GlyphOf reads a
 * font block directly: a 2-byte header of width and height, then for each code one advance byte
 * followed by width times height ink bytes. The mirror helpers, Cp and InkBox build expected
 * shapes and measure drawn ink. Drawing tests fill a known background, draw, and then compare
 * pixels one by one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

using Text = GameTest;

namespace {

// One glyph of a font block as rows of booleans.
struct Glyph {
    // Width, height and advance come from the font block; ink holds h rows of w flags.
    int w = 0, h = 0, advance = 0;
    std::vector<std::vector<bool>> ink;
    bool At(int row, int col) const { return ink[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
    bool Empty() const {
        for (const auto& row : ink)
            for (bool b : row)
                if (b) return false;
        // A glyph with no set flag, used to tell which codes the font really draws.
        return true;
    }
};

Glyph GlyphOf(const uint8_t* font, int code) {
    Glyph g;
    g.w = font[0];
    g.h = font[1];
    // Each record is w*h + 1 bytes. For the 4 by 7 small font that is 29 bytes, so code 65 starts
    // at 2 + 65 * 29 = 1887.
    const uint8_t* rec = font + 2 + code * (g.w * g.h + 1);
    g.advance = rec[0];
    for (int r = 0; r < g.h; ++r) {
        std::vector<bool> row;
        for (int k = 0; k < g.w; ++k) row.push_back(rec[1 + r * g.w + k] != 0);
        g.ink.push_back(row);
    }
    return g;
}

// The glyph's rows 0..6 turned upside down, then moved dx columns.
Glyph MirroredUpsideDown(const Glyph& g, int dx) {
    Glyph m = g;
    for (int r = 0; r < g.h; ++r)
        for (int k = 0; k < g.w; ++k) {
            // Column k takes its ink from source column k - dx. With dx = -1 it reads k + 1, so
            // the shape moves one column left, and columns read from outside the glyph become
            // empty.
            const int from = k - dx;
            // Only rows 0..6 are flipped (row r takes row 6 - r); row 7 of an 8-row glyph is
            // cleared.
            m.ink[static_cast<size_t>(r)][static_cast<size_t>(k)] =
                r < 7 && from >= 0 && from < g.w && g.At(6 - r, from);
        }
    return m;
}

Glyph MirroredSideways(const Glyph& g) {
    Glyph m = g;
    for (int r = 0; r < g.h; ++r)
        for (int k = 0; k < g.w; ++k) m.ink[static_cast<size_t>(r)][static_cast<size_t>(k)] = g.At(r, g.w - 1 - k);
    return m;
}

// Builds a string from raw byte codes. Code 0 stays in the string as an embedded byte, as the
// currency tests need.
std::string Cp(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s.push_back(static_cast<char>(c));
    return s;
}

// The bounding box of every pixel that is not the background colour.
struct Box {
    // The extreme start values let a box with x1 still at INT_MAX mean that no ink was found.
    int x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;
};
// Scans the inclusive rectangle fx1..fx2 by fy1..fy2 for pixels other than background and widens
// the box to cover each one.
Box InkBox(uint8_t background, int fx1, int fy1, int fx2, int fy2) {
    Box b;
    for (int y = fy1; y <= fy2; ++y)
        for (int x = fx1; x <= fx2; ++x)
            if (GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) != background) {
                b.x1 = std::min(b.x1, x);
                b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x);
                b.y2 = std::max(b.y2, y);
            }
    return b;
}

// Codes the small font must draw: the printable characters the game's texts
// use, the German letters, the signs, and the font's own codes.
std::set<int> SmallFontCodes() {
    // Printable '!'..'z', the listed extra codes, codes 0 and 26..28, and the codes 1..12.
    std::set<int> codes;
    for (int c = '!'; c <= 'z'; ++c) codes.insert(c);
    for (int c : {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1, 0xF8, 0xFD, 0, 26, 27, 28}) codes.insert(c);
    for (int c = 1; c <= 12; ++c) codes.insert(c);
    return codes;
}

}  // namespace

TEST_F(Text, WidthCountsCharacters) {
    SelectFont(SmallFont);
    // The width is 4 per small glyph and 8 per large one, whatever the characters: "Okay" gives 16
    // and 32.
    EXPECT_EQ(TextWidth("Okay"), 16);
    EXPECT_EQ(TextWidth(""), 0);
    EXPECT_EQ(FontHeight(), 7);
    SelectFont(LargeFont);
    EXPECT_EQ(TextWidth("Okay"), 32);
    EXPECT_EQ(TextWidth(""), 0);
    EXPECT_EQ(FontHeight(), 8);
}

TEST_F(Text, FontBlocksHaveTheirLayout) {
    EXPECT_EQ(LargeFont[0], 8);
    EXPECT_EQ(LargeFont[1], 8);
    EXPECT_EQ(SmallFont[0], 4);
    EXPECT_EQ(SmallFont[1], 7);
    for (int c = 0; c < 256; ++c) {
        // Every code's advance equals the font's width, so the width is the advance times the
        // length of the text.
        EXPECT_EQ(GlyphOf(LargeFont, c).advance, 8) << c;
        EXPECT_EQ(GlyphOf(SmallFont, c).advance, 4) << c;
    }
}

TEST_F(Text, NumberToTextExamples) {
    struct Case {
        int32_t value;
        uint8_t width;
        const char* text;
    };
    // The number is right-aligned in a field of width characters, which pads but never truncates:
    // 123 at width 2 stays "123". The minus sign counts toward the width, and INT32_MIN prints in
    // full.
    const Case cases[] = {
        {7, 3, "  7"},
        {-12, 1, "-12"},
        {0, 0, "0"},
        {5, 2, " 5"},
        {123, 2, "123"},
        {-7, 3, " -7"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MAX, 12, "  2147483647"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberToText(c.value, c.width), c.text) << c.value << " width " << int(c.width);
}

TEST_F(Text, TextToNumberExamples) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Leading spaces are skipped, but a tab is not. Any trailing character, even a space, gives 0.
    // A sign comes before '$', and '$' starts case-free hexadecimal. Lone signs or '$' give 0, and
    // values outside int32 give 0 instead of wrapping.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {" ", 0},
        {"5 ", 0},
        {"12", 12},
        {" 12", 12},
        {"   12", 12},
        {"$10", 16},
        {"$ff", 255},
        {"$Ab", 171},
        {"+7", 7},
        {"-5", -5},
        {"-$10", -16},
        {"1a", 0},
        {"$1g", 0},
        {"1 2", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"$7FFFFFFF", INT32_MAX},
        {"$80000000", 0},
        {"-$80000000", INT32_MIN},
        {"+", 0},
        {"-", 0},
        {"$", 0},
        {"+$", 0},
        {"$+5", 0},
        {"+-5", 0},
        {"5-", 0},
        {"\t5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(Text, ModeTwoShadesEachGlyphRow) {
    SelectFont(SmallFont);
    TextMode = 2;
    TextColour = 81;
    // a diaeresis reaches row 0, g row 6: every row has ink.
    const std::string text = Cp({0x84}) + "gHELLO";
    FillBox(0, 0, 319, 199, 0);
    DrawText(40, 30, text);
    std::vector<int> perRow(7, 0);
    // The scan reaches two pixels around the text, so stray ink above, below or beside it is
    // caught by the row limits.
    for (int y = 28; y < 40; ++y)
        for (int x = 38; x < 40 + 4 * static_cast<int>(text.size()) + 2; ++x) {
            const uint8_t c = GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
            if (c == 0) continue;
            ASSERT_GE(y, 30);
            ASSERT_LE(y, 36);
            // Mode 2 colours each pixel TextColour plus its row in the glyph: row 3 is 84.
            EXPECT_EQ(c, 81 + (y - 30)) << x << "," << y;
            ++perRow[static_cast<size_t>(y - 30)];
        }
    for (int r = 0; r < 7; ++r) EXPECT_GT(perRow[static_cast<size_t>(r)], 0) << "row " << r;
}

TEST_F(Text, ModeTwoColoursWrapAround) {
    SelectFont(LargeFont);
    TextMode = 2;
    TextColour = 254;
    FillBox(0, 0, 20, 20, 9);
    DrawText(2, 2, Cp({219}));  // the full block
    // Shades wrap modulo 256. From 254, row 1 is 255, row 2 is 0 and row 7 (y 9) is 261 - 256 = 5.
    // Column 10 lies past the 8-wide glyph at x 2 and keeps background 9.
    EXPECT_EQ(GetPixel(2, 2), 254);
    EXPECT_EQ(GetPixel(9, 3), 255);
    EXPECT_EQ(GetPixel(5, 4), 0);
    EXPECT_EQ(GetPixel(5, 9), 5);
    EXPECT_EQ(GetPixel(10, 5), 9);
}

TEST_F(Text, ModeOneUsesOneColour) {
    SelectFont(LargeFont);
    TextMode = 1;
    TextColour = 27;
    FillBox(0, 0, 319, 199, 0);
    DrawText(100, 100, "Gorvanta");
    std::set<uint8_t> colours;
    for (int y = 100; y < 108; ++y)
        for (int x = 100; x < 164; ++x) colours.insert(GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)));
    // Mode 1 leaves only the background and the single TextColour inside the text's box.
    EXPECT_EQ(colours, (std::set<uint8_t>{0, 27}));
}

TEST_F(Text, BackgroundBetweenStrokesStays) {
    for (const uint8_t* font : {SmallFont, LargeFont}) {
        std::fill(Vram(), Vram() + 65536, 3);
        FillBox(10, 10, 200, 30, 8);
        SelectFont(font);
        TextMode = 1;
        TextColour = 81;
        const std::string text = "Okay, 100%";
        DrawText(20, 15, text);
        const int w = font[0], h = font[1];
        int inked = 0;
        // Counts the ink flags of every glyph; one DrawText must set exactly that many pixels, so
        // blank glyph cells must leave the 8-coloured box untouched.
        for (uint8_t c : Bytes(text)) {
            const Glyph g = GlyphOf(font, c);
            for (int r = 0; r < h; ++r)
                for (int k = 0; k < w; ++k) inked += g.At(r, k);
        }
        int seen = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint8_t c = GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
                const bool inBox = x >= 10 && x <= 200 && y >= 10 && y <= 30;
                const bool inText = x >= 20 && x < 20 + w * static_cast<int>(text.size()) && y >= 15 && y < 15 + h;
                if (c == 81) {
                    EXPECT_TRUE(inText) << x << "," << y;
                    ++seen;
                } else {
                    // Pixels outside the text keep their colour: 8 inside the filled box and 3
                    // elsewhere.
                    EXPECT_EQ(c, inBox ? 8 : 3) << x << "," << y;
                }
            }
        EXPECT_EQ(seen, inked);
        EXPECT_GT(seen, 0);
    }
}

TEST_F(Text, TextPastTheEndOfVideoMemoryWrapsToItsStart) {
    // Video memory is 65,536 bytes, and offsets wrap: text drawn from row 204
    // (offset 65,280 + x) or at a negative row reaches past the end and comes
    // back at offset 0. Every glyph pixel lands at its wrapped offset, in the
    // shaded colour of its row, and nothing else changes.
    struct Case {
        const uint8_t* font;
        int16_t x, y;
    };
    const Case cases[] = {
        {SmallFont, 300, 204}, {LargeFont, 290, 203}, {SmallFont, 316, 204}, {LargeFont, 0, -3}, {LargeFont, 250, 204}};
    const std::string text = "Ok%" + Cp({219, 0x84});
    for (const Case& c : cases) {
        std::fill(Vram(), Vram() + 65536, 3);
        SelectFont(c.font);
        TextMode = 2;
        TextColour = 252;
        std::vector<uint8_t> expected(Vram(), Vram() + 65536);
        int x = c.x;
        for (uint8_t code : Bytes(text)) {
            const Glyph g = GlyphOf(c.font, code);
            for (int r = 0; r < g.h; ++r)
                for (int k = 0; k < std::min(g.w, g.advance); ++k)
                    if (g.At(r, k))
                        expected[static_cast<uint16_t>((c.y + r) * 320 + x + k)] = static_cast<uint8_t>(252 + r);
            x += g.advance;
        }
        DrawText(c.x, c.y, text);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Vram())) << c.x << "," << c.y;
    }
}

TEST_F(Text, EmptyTextDrawsNothing) {
    FillBox(0, 0, 319, 199, 5);
    SelectFont(LargeFont);
    DrawText(10, 10, "");
    SelectFont(SmallFont);
    DrawText(10, 10, " ");
    // Neither the empty text nor a single space leaves any non-background pixel, so the box stays
    // at its INT_MAX start.
    EXPECT_EQ(InkBox(5, 0, 0, 319, 199).x1, INT_MAX);
}

TEST_F(Text, SmallFontDrawsExactlyItsCharacters) {
    const std::set<int> wanted = SmallFontCodes();
    for (int c = 0; c < 256; ++c) {
        // Every wanted code must have ink and every other code none, so the font holds no stray
        // glyphs.
        if (wanted.count(c))
            EXPECT_FALSE(GlyphOf(SmallFont, c).Empty()) << "code " << c << " has no glyph";
        else
            EXPECT_TRUE(GlyphOf(SmallFont, c).Empty()) << "code " << c << " should be empty";
    }
}

TEST_F(Text, SmallFontCoversTheGamesTexts) {
    // Characters of the texts the Parts quote, including the CP437 letters.
    const std::string texts =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:!?()-+/'%"
        "Do you really want DOS ?Gravity in m/s\xFD (0-99)L\x94sch\x84\x81\x8E\x99\x9A\xE1\xF8";
    // Spaces are skipped because the space glyph is meant to be empty.
    for (uint8_t c : Bytes(texts)) {
        if (c == ' ') continue;
        EXPECT_FALSE(GlyphOf(SmallFont, c).Empty()) << "code " << int(c);
    }
}

TEST_F(Text, LargeFontCoversTheCodePage) {
    for (int c = 0; c < 256; ++c) {
        // Only codes 0, 32 and 255 are blank in the large font; every other code of the 256 has
        // ink.
        const bool empty = c == 0 || c == 32 || c == 255;
        EXPECT_EQ(GlyphOf(LargeFont, c).Empty(), empty) << "code " << c;
    }
}

TEST_F(Text, GlyphsOfAFontDiffer) {
    // Two codes that look the same would make a text ambiguous. The small
    // font's codes 1..12 are an alphabet of their own (the version line).
    for (const uint8_t* font : {SmallFont, LargeFont}) {
        std::set<std::vector<std::vector<bool>>> shapes;
        for (int c = 0; c < 256; ++c) {
            const Glyph g = GlyphOf(font, c);
            // Empty glyphs are skipped because they all look alike, and small codes 1..12 are
            // exempt from the uniqueness rule.
            if (g.Empty() || (font == SmallFont && c >= 1 && c <= 12)) continue;
            // Inserting the whole ink grid into a set fails on a repeat, which reports the later
            // code.
            EXPECT_TRUE(shapes.insert(g.ink).second) << "code " << c << " repeats an earlier glyph";
        }
    }
}

TEST_F(Text, SmallLettersAndDigitsLeaveTheFourthColumnBlank) {
    std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    letters += Cp({0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1});
    for (uint8_t c : Bytes(letters)) {
        const Glyph g = GlyphOf(SmallFont, c);
        // Column 3 of a 4-wide glyph is the gap that separates neighbouring letters and digits.
        for (int r = 0; r < 7; ++r) EXPECT_FALSE(g.At(r, 3)) << "code " << int(c) << " row " << r;
    }
}

TEST_F(Text, SmallDescendersReachTheLastRow) {
    for (uint8_t c : Bytes("gjpqy,;_")) {
        const Glyph g = GlyphOf(SmallFont, c);
        bool last = false;
        // Row 6 is below the baseline; these glyphs must put ink in it.
        for (int k = 0; k < 4; ++k) last = last || g.At(6, k);
        EXPECT_TRUE(last) << c;
    }
    // Capitals and digits stand on the baseline and leave the last row free.
    for (uint8_t c : Bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        const Glyph g = GlyphOf(SmallFont, c);
        for (int k = 0; k < 4; ++k) EXPECT_FALSE(g.At(6, k)) << c;
    }
}

TEST_F(Text, SmallCurrencySignHasAStrokeThroughIt) {
    const Glyph g = GlyphOf(SmallFont, 0);
    // Finds the first and last inked rows of glyph 0, the currency sign.
    int top = 7, bottom = -1;
    for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 4; ++k)
            if (g.At(r, k)) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
            }
    bool stroke = false;
    for (int k = 0; k < 4; ++k) {
        bool whole = true;
        // A stroke is a column inked in every row from the top ink to the bottom ink; at least one
        // such column must exist, and the sign must span 5 rows or more.
        for (int r = top; r <= bottom; ++r) whole = whole && g.At(r, k);
        stroke = stroke || whole;
    }
    EXPECT_TRUE(stroke);
    EXPECT_GE(bottom - top, 4);
}

TEST_F(Text, WindArrowsJoinTheirShaft) {
    SelectFont(SmallFont);
    TextMode = 1;
    TextColour = 81;
    struct Case {
        std::string text;
        bool left;
    };
    // Code 27 starts a left-pointing arrow, and 26 ends a right-pointing one. Code 28 repeats the
    // shaft, so longer arrows stay joined.
    const Case cases[] = {{Cp({27, 28}), true}, {Cp({28, 26}), false}, {Cp({28, 28, 26}), false}};
    for (const Case& c : cases) {
        FillBox(0, 0, 60, 20, 8);
        DrawText(10, 5, c.text);
        const int width = 4 * static_cast<int>(c.text.size());
        // One shaft row runs through every column of the text.
        int fullRows = 0;
        for (int r = 0; r < 7; ++r) {
            bool full = true;
            for (int x = 10; x < 10 + width; ++x)
                full = full && GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(5 + r)) == 81;
            fullRows += full;
        }
        // Exactly one row is inked across all columns of the text, which shows that the shafts of
        // neighbouring glyphs meet.
        EXPECT_EQ(fullRows, 1) << int(c.text[0]);
        // The head, the ink beside the shaft, lies at the end the arrow points to.
        const Box b = InkBox(8, 0, 0, 60, 20);
        int headLeft = INT_MAX, headRight = INT_MIN;
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                if (GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) == 81 && y != 5 + 3) {
                    headLeft = std::min(headLeft, x);
                    headRight = std::max(headRight, x);
                }
        // A left arrow's head lies wholly in the left half of the text, and a right arrow's head
        // starts in the right half.
        if (c.left)
            EXPECT_LT(headRight, 10 + width / 2);
        else
            EXPECT_GE(headLeft, 10 + width / 2);
    }
}

TEST_F(Text, TwoDegreeSignsReadAsEndless) {
    // The main menu writes 248 twice for endless rounds: the two rings touch.
    SelectFont(SmallFont);
    TextMode = 1;
    TextColour = 81;
    DrawText(10, 10, Cp({248, 248}));
    std::set<std::pair<int, int>> ink, seen;
    for (int y = 10; y < 17; ++y)
        for (int x = 10; x < 18; ++x)
            if (GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) == 81) ink.insert({x, y});
    ASSERT_FALSE(ink.empty());
    // The flood fill starts from one ink pixel and visits 8-connected neighbours. If it reaches
    // every ink pixel, the two glyphs form one joined shape.
    std::vector<std::pair<int, int>> todo{*ink.begin()};
    while (!todo.empty()) {
        auto p = todo.back();
        todo.pop_back();
        if (!ink.count(p) || !seen.insert(p).second) continue;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) todo.push_back({p.first + dx, p.second + dy});
    }
    EXPECT_EQ(seen.size(), ink.size()) << "the two rings do not join";
}

TEST_F(Text, LargeIconsAreMirrorPairs) {
    // Up icons are the down icons turned upside down (rows 0..6) and moved one
    // column left, as their buttons lie one pixel further left.
    const std::pair<int, int> upDown[] = {{170, 169}, {173, 178}, {176, 177}};
    for (auto [up, down] : upDown) {
        EXPECT_FALSE(GlyphOf(LargeFont, up).Empty()) << up;
        EXPECT_FALSE(GlyphOf(LargeFont, down).Empty()) << down;
        // Each up icon equals its down icon flipped over rows 0..6 and moved one column left (dx =
        // -1).
        EXPECT_EQ(GlyphOf(LargeFont, up).ink, MirroredUpsideDown(GlyphOf(LargeFont, down), -1).ink) << up;
    }
    EXPECT_EQ(GlyphOf(LargeFont, 175).ink, MirroredSideways(GlyphOf(LargeFont, 174)).ink);
    EXPECT_EQ(GlyphOf(LargeFont, '>').ink, MirroredSideways(GlyphOf(LargeFont, '<')).ink);
    // Code 31 is code 30 flipped in place, and code 25 is code 24 flipped and moved one column
    // right.
    EXPECT_EQ(GlyphOf(LargeFont, 31).ink, MirroredUpsideDown(GlyphOf(LargeFont, 30), 0).ink);
    EXPECT_EQ(GlyphOf(LargeFont, 25).ink, MirroredUpsideDown(GlyphOf(LargeFont, 24), 1).ink);
    // The double chevrons hold more ink than the single ones.
    auto count = [](const Glyph& g) {
        int n = 0;
        for (const auto& row : g.ink)
            for (bool b : row) n += b;
        return n;
    };
    // Of each pair, the double chevron must hold more ink flags than the single one.
    EXPECT_GT(count(GlyphOf(LargeFont, 177)), count(GlyphOf(LargeFont, 178)));
    EXPECT_GT(count(GlyphOf(LargeFont, 176)), count(GlyphOf(LargeFont, 173)));
}

TEST_F(Text, LargeIconsSitInTheMiddleOfTheirButtons) {
    // Buttons and glyph places of the control panel, the main menu
    // and the player setup. Inside a button's frame the
    // margins left and right, and above and below, differ by at most a pixel.
    struct Case {
        int x1, y1, x2, y2, gx, gy, code;
    };
    // Each case gives the button frame x1,y1..x2,y2, the place the glyph is drawn and the code.
    // The first button spans 5..16, so its inside is 6..15.
    const Case cases[] = {
        {5, 184, 16, 194, 7, 186, 174},      {18, 184, 29, 194, 19, 186, '<'},    {49, 184, 60, 194, 52, 186, '>'},
        {62, 184, 73, 194, 64, 186, 175},    {79, 184, 90, 194, 81, 186, 169},    {92, 184, 103, 194, 94, 186, 177},
        {105, 184, 116, 194, 107, 186, 178}, {136, 184, 147, 194, 139, 186, 173}, {149, 184, 160, 194, 152, 186, 176},
        {162, 184, 173, 194, 165, 186, 170}, {179, 184, 190, 194, 181, 186, 31},  {258, 184, 269, 194, 260, 186, 30},
        {100, 63, 112, 73, 103, 65, 27},     {188, 63, 200, 73, 191, 65, 26},     {100, 78, 112, 88, 102, 80, 25},
        {188, 78, 200, 88, 191, 80, 24},     {39, 102, 50, 112, 41, 104, 25},     {128, 102, 139, 112, 130, 104, 24},
        {39, 63, 50, 73, 41, 65, 31},        {128, 63, 139, 73, 130, 65, 30},
    };
    SelectFont(LargeFont);
    TextMode = 2;
    TextColour = 73;
    for (const Case& c : cases) {
        FillBox(0, 0, 319, 199, 7);
        DrawText(static_cast<int16_t>(c.gx), static_cast<int16_t>(c.gy), Cp({c.code}));
        // Ink is measured only inside the frame. Comparing it with the ink of the whole screen
        // catches any pixel drawn outside the button.
        const Box b = InkBox(7, c.x1 + 1, c.y1 + 1, c.x2 - 1, c.y2 - 1);
        ASSERT_NE(b.x1, INT_MAX) << c.code;
        const Box all = InkBox(7, 0, 0, 319, 199);
        EXPECT_TRUE(all.x1 == b.x1 && all.y1 == b.y1 && all.x2 == b.x2 && all.y2 == b.y2)
            << "glyph " << c.code << " spills over its button";
        const int left = b.x1 - (c.x1 + 1), right = (c.x2 - 1) - b.x2;
        const int top = b.y1 - (c.y1 + 1), bottom = (c.y2 - 1) - b.y2;
        // The left and right margins may differ by one pixel, and so may the top and bottom
        // margins; each margin must be at least 1, so no ink touches the frame.
        EXPECT_LE(std::abs(left - right), 1) << "glyph " << c.code << " at " << c.gx;
        EXPECT_LE(std::abs(top - bottom), 1) << "glyph " << c.code << " at " << c.gy;
        EXPECT_GE(std::min({left, right, top, bottom}), 1) << "glyph " << c.code << " touches its frame";
    }
}

TEST_F(Text, MainMenuTitleLinesMeetTheLetters) {
    // "─═ Gorvanta ═─": the lines stand in the middle of the capitals' height.
    const Glyph single = GlyphOf(LargeFont, 196), dbl = GlyphOf(LargeFont, 205), g = GlyphOf(LargeFont, 'G');
    int capTop = 8, capBottom = -1;
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            if (g.At(r, k)) {
                capTop = std::min(capTop, r);
                capBottom = std::max(capBottom, r);
            }
    std::vector<int> singleRows, doubleRows;
    for (int r = 0; r < 8; ++r) {
        // Line rows are found as rows inked at both column 0 and column 7, so the line runs across
        // the whole glyph and meets its neighbours.
        if (single.At(r, 0) && single.At(r, 7)) singleRows.push_back(r);
        if (dbl.At(r, 0) && dbl.At(r, 7)) doubleRows.push_back(r);
    }
    ASSERT_EQ(singleRows.size(), 1u);
    ASSERT_EQ(doubleRows.size(), 2u);
    // The single line's row must be the midpoint of the capital's first and last inked rows, and
    // the two double-line rows must lie symmetrically around that midpoint.
    EXPECT_EQ(2 * singleRows[0], capTop + capBottom);
    EXPECT_EQ(doubleRows[0] + doubleRows[1], capTop + capBottom);
}
