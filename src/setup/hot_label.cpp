/*
 * Draws the hot letter in colour 0 at its measured offset, then the label with that letter
 * blanked; an out-of-range hot draws it whole.
 */
#include "setup/hot_label.h"

#include "ui/text.h"

void DrawHotLabel(int16_t x, int16_t y, const std::string& label, int hot) {
    TextMode = 2;
    std::string gap = label;
    const size_t at = static_cast<size_t>(hot);
    if (hot >= 0 && at < gap.size()) {
        TextColour = 0;
        DrawText(static_cast<int16_t>(x + TextWidth(label.substr(0, at))), y, label.substr(at, 1));
        gap[at] = ' ';
    }
    TextColour = 81;
    DrawText(x, y, gap);
}
