/*
 * Checks the information dialog by playing it and reading video memory: its raised outer frame,
 * the title and release lines, four captioned groups whose credit texts are right-aligned, and the
 * Okay button. Each test sets its checks with Check, then drives input and calls Play(InfoDialog);
 * the first test also proves that Esc leaves the dialog open and that closing it puts the screen
 * back.
 */
#include "data/credits.h"
#include "game/startup.h"
#include "menu_support.h"
#include "setup/info.h"

namespace {

using InfoTest = MenuTest;

TEST_F(InfoTest, CreditsStandRightAlignedInsideTheirGroups) {
    const auto before = Screen();
    // Text rows of the four groups; each credit is searched in a band from its row to six rows
    // below, between x 36 and 154.
    const int16_t textY[4] = {78, 100, 122, 145};
    Check([&] {
        EXPECT_TRUE(RaisedFrameAt(30, 31, 290, 159));
        for (int i = 0; i < 4; ++i) {
            const std::string credit = Descramble(ScrambledTexts[i]);
            EXPECT_LE(credit.size(), 29u) << "credit " << i << " must fit its group";
            // The expected left edge is 153 minus 4 per character, so every credit ends at the
            // same place: a 10-character credit starts at 113, and the 29-character limit keeps
            // the start at 37, inside the band.
            EXPECT_TRUE(Shows(36, textY[i], 154, static_cast<int16_t>(textY[i] + 6), 8,
                              static_cast<int16_t>(153 - 4 * static_cast<int>(credit.size())), textY[i], credit, 81, 2))
                << credit;
        }
    });
    Key(keys::Esc);  // only Okay closes it
    Check([&] { EXPECT_TRUE(RaisedFrameAt(30, 31, 290, 159)); });
    // This point lies inside the Okay frame, which spans x 165 to 285 and y 144 to 154.
    Click(220, 149);
    Play(InfoDialog);
    EXPECT_EQ(Screen(), before) << "nothing of the dialog is left on the screen";
}

TEST_F(InfoTest, TitleDatesAndGroupsStandInTheirPlaces) {
    Check([&] {
        EXPECT_TRUE(SunkenFrameAt(35, 36, 285, 46));
        EXPECT_TRUE(ShowsOnly(36, 37, 284, 45, 8, {{128, 38, "Gorvanta", 73, 2, LargeFont}}));
        EXPECT_TRUE(ShowsOnly(31, 47, 289, 69, 8, {{138, 51, "Release 1.1", 97, 2}, {140, 59, "09.07.1995", 97, 2}}));
        const struct {
            const char* caption;
            int16_t top, bottom, gapEnd, captionY;
        } groups[] = {{"Programming", 74, 86, 82, 71},
                      {"English Assistance", 96, 109, 110, 93},
                      {"Beta-Testing", 118, 132, 86, 115},
                      {"Greetings to", 141, 154, 86, 138}};
        for (auto g : groups) {
            SCOPED_TRACE(g.caption);
            // The caption stands in a gap of the top edge, from x 37 to gapEnd.
            EXPECT_TRUE(ShowsOnly(37, g.captionY, g.gapEnd, static_cast<int16_t>(g.captionY + 6), 8,
                                  {{38, g.captionY, g.caption, 89, 2}}));
            // The edge is colour 0 just outside the caption gap: for Programming the gap ends at
            // 82, so x 83 must be edge again.
            for (int x : {35, 36, g.gapEnd + 1, 155}) EXPECT_EQ(Vram()[g.top * 320 + x], 0) << x;
            for (int x : {35, 95, 155}) EXPECT_EQ(Vram()[g.bottom * 320 + x], 0) << x;
            for (int y = g.top; y <= g.bottom; ++y) {
                EXPECT_EQ(Vram()[y * 320 + 35], 0);
                EXPECT_EQ(Vram()[y * 320 + 155], 0);
            }
        }
        EXPECT_TRUE(RaisedFrameAt(165, 144, 285, 154));
        EXPECT_TRUE(ShowsOnly(166, 145, 284, 153, 8, {{217, 146, "Okay", 81, 2}}));
    });
    Key(keys::Enter);
    Play(InfoDialog);
}

}  // namespace
