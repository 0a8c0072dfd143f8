#include "game/startup.h"
#include "menu_support.h"
#include "setup/info.h"

namespace {

using InfoTest = MenuTest;

TEST_F(InfoTest, CreditsStandRightAlignedInsideTheirGroups) {
    const auto before = Screen();
    const int16_t textY[4] = {78, 100, 122, 145};
    Check([&] {
        EXPECT_TRUE(RaisedFrameAt(30, 31, 290, 159));
        for (int i = 0; i < 4; ++i) {
            const std::string credit = Descramble(ScrambledTexts[i]);
            EXPECT_LE(credit.size(), 29u) << "credit " << i << " must fit its group";
            EXPECT_TRUE(Shows(36, textY[i], 154, static_cast<int16_t>(textY[i] + 6), 8,
                              static_cast<int16_t>(153 - 4 * static_cast<int>(credit.size())), textY[i], credit, 81,
                              2))
                << credit;
        }
    });
    Key(keys::Esc);  // only Okay closes it
    Check([&] { EXPECT_TRUE(RaisedFrameAt(30, 31, 290, 159)); });
    Click(220, 149);
    Play(InfoDialog);
    EXPECT_EQ(Screen(), before) << "nothing of the dialog is left on the screen";
}

}  // namespace
