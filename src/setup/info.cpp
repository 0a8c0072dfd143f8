#include "setup/info.h"

#include <string>

#include "data/credits.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

// The dialog's one button, in the zone table.
enum InfoZone : uint8_t { kInfoOkay = 255 };

struct CreditGroup {
    const char* caption;
    int16_t x1, y1, x2, y2;  // the frame
    int16_t gapEnd;          // the caption's gap in the top edge runs from x 37
    int16_t captionY;
    int16_t textY;
};

constexpr size_t kCreditChars = 29;

const CreditGroup kGroups[4] = {
    {"Programming", 35, 74, 155, 86, 82, 71, 78},
    {"English Assistance", 35, 96, 155, 109, 110, 93, 100},
    {"Beta-Testing", 35, 118, 155, 132, 86, 115, 122},
    {"Greetings to", 35, 141, 155, 154, 86, 138, 145},
};

}  // namespace

void InfoDialog() {
    uint8_t* saved = OpenDialogBox("Info", 30, 31, 290, 159, kPanelColour);
    DrawFrame3D(35, 36, 285, 46, 0);

    SelectFont(LargeFont);
    TextMode = 2;
    TextColour = kIconColour;
    const std::string title = "Gorvanta";
    DrawText(static_cast<int16_t>(160 - 4 * static_cast<int>(title.size())), 38, title);
    SelectFont(SmallFont);
    TextColour = kGameNameColour;
    DrawText(138, 51, "Release 1.1");
    DrawText(140, 59, "09.07.1995");

    for (const CreditGroup& g : kGroups) DrawRectangle(g.x1, g.y1, g.x2, g.y2, 0);
    for (const CreditGroup& g : kGroups) DrawLine(37, g.y1, g.gapEnd, g.y1, 8);
    TextColour = kTitleColour;
    for (const CreditGroup& g : kGroups) DrawText(38, g.captionY, g.caption);

    TextColour = kLabelColour;
    for (int i = 0; i < 4; ++i) {
        // Longer texts would run out of their group and past the box.
        const std::string credit = Descramble(ScrambledTexts[i]).substr(0, kCreditChars);
        DrawText(static_cast<int16_t>(153 - 4 * static_cast<int>(credit.size())), kGroups[i].textY, credit);
    }
    DrawText(217, 146, "Okay");
    // Kept as it was: docs/quirks.md, "Not every dialog closes on Esc".
    RegisterZone(kInfoOkay, 165, 144, 285, 154, kKeyEnter, 1);

    while (DialogLoop(kInfoOkay, kInfoOkay) != kInfoOkay) {
    }
    CloseDialogBox(30, 31, saved);
}
