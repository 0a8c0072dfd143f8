/*
 * Draws small modal boxes sized to their text. MessageBox shows the text and waits for Okay;
 * AskYesNo shows a question with a Yes half and a No half and reports whether Yes was chosen. Both
 * start in OpenBox, which saves the screen and draws a 35-pixel-high box with a sunken strip for
 * the text, and both put the screen back with CloseDialogBox.
 */
#include "ui/boxes.h"

#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

// Saves the screen under the box, then draws the box and its title bar.
// Returns the saved block.
uint8_t* OpenBox(int16_t x, int16_t y, int16_t w) {
    // The height is fixed at 35; only the width follows the text.
    const int16_t x2 = static_cast<int16_t>(x + w), y2 = static_cast<int16_t>(y + 35);
    // Kept as it was: docs/quirks.md, "Every message box calls itself Mainmenu".
    uint8_t* saved = OpenDialogBox("Mainmenu", x, y, x2, y2, kPanelColour);
    DrawFrame3D(static_cast<int16_t>(x + 5), static_cast<int16_t>(y + 5), static_cast<int16_t>(x2 - 5),
                static_cast<int16_t>(y + 15), 0);
    return saved;
}

void DrawTitle(int16_t x, int16_t y, int16_t w, const std::string& text) {
    TextMode = 2;
    TextColour = kTitleColour;
    // The text is centred on the box's middle and sits inside the strip y+5..y+15.
    DrawText(CentredOn(static_cast<int16_t>(x + w / 2), text), static_cast<int16_t>(y + 7), text);
}

// 4 pixels per character plus 10 on each side: 20 characters give 100.
int16_t BoxWidth(const std::string& text) { return static_cast<int16_t>(4 * static_cast<int16_t>(text.size()) + 20); }

}  // namespace

void MessageBox(int16_t x, int16_t y, const std::string& text) {
    const int16_t w = BoxWidth(text);
    uint8_t* saved = OpenBox(x, y, w);
    DrawTitle(x, y, w, text);
    TextColour = kLabelColour;
    // "Okay" is 4 characters, 16 pixels wide, so starting 8 left of the middle centres it.
    DrawText(static_cast<int16_t>(x + w / 2 - 8), static_cast<int16_t>(y + 22), "Okay");
    // Kept as it was: docs/quirks.md, "Not every dialog closes on Esc".
    RegisterZone(kMessageOkay, static_cast<int16_t>(x + 5), static_cast<int16_t>(y + 20),
                 static_cast<int16_t>(x + w - 5), static_cast<int16_t>(y + 30), kKeyEnter, 1);
    DialogLoop(kMessageOkay, kMessageOkay);
    CloseDialogBox(x, y, saved);
}

bool AskYesNo(int16_t x, int16_t y, const std::string& text) {
    const int16_t w = BoxWidth(text);
    // h is half the width and q a quarter: w = 112 gives h = 56 and q = 28, so Yes starts at x+22
    // and No at x+80.
    const int16_t h = static_cast<int16_t>(w / 2), q = static_cast<int16_t>(h / 2);
    uint8_t* saved = OpenBox(x, y, w);
    SelectFont(SmallFont);
    DrawTitle(x, y, w, text);
    const int16_t yesX = static_cast<int16_t>(x + q - 6), noX = static_cast<int16_t>(x + (w + h) / 2 - 4);
    const int16_t labelY = static_cast<int16_t>(y + 22);
    TextColour = kLabelColour;
    // The labels are drawn with a blank first; the key letter is then drawn over the blank in the
    // key colour, as DrawHotLabel does.
    DrawText(yesX, labelY, " es");
    DrawText(noX, labelY, " o");
    TextColour = kKeyColour;
    DrawText(yesX, labelY, "Y");
    DrawText(noX, labelY, "N");
    // Yes covers the left half of the bottom row and No the right half, each inset 5 pixels.
    RegisterZone(kAnswerYes, static_cast<int16_t>(x + 5), static_cast<int16_t>(y + 20), static_cast<int16_t>(x + h - 5),
                 static_cast<int16_t>(y + 30), "Y", 1);
    RegisterZone(kAnswerNo, static_cast<int16_t>(x + w - h + 5), static_cast<int16_t>(y + 20),
                 static_cast<int16_t>(x + w - 5), static_cast<int16_t>(y + 30), "N", 1);
    uint8_t r;
    do {
        // The range 254..255 holds just these two ids, so the loop ends on the first answer.
        r = DialogLoop(kAnswerYes, kAnswerNo);
    } while (r != kAnswerYes && r != kAnswerNo);
    CloseDialogBox(x, y, saved);
    return r == kAnswerYes;
}
