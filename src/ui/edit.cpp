/*
 * Edits one line of text in place on screen. The cursor is an underline beneath the character at
 * p, or one blank wide after the text. EditText tells the host a text field is active, reads keys
 * with GetKey and redraws only what changed: typing at the end draws a single character, while
 * changes in the middle blank the whole text and redraw it. Field bundles the position, the
 * caller's string by reference and the background colour for the helpers.
 */
#include "ui/edit.h"

#include "host/host.h"

#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

namespace {

struct Field {
    int16_t x, y;
    // Refers to the caller's string, so the helpers always measure the current text.
    std::string& text;
    uint8_t background;
};

// The pixel width of the first n characters.
int16_t Width(const std::string& text, size_t n) { return TextWidth(text.substr(0, n)); }

// The underline under character p + 1, or one blank wide after the text.
void CursorLine(const Field& f, size_t p, uint8_t colour) {
    int16_t from, to;
    if (p < f.text.size()) {
        // For text "ab" with p = 1, the line runs from x + width("a") to x + width("ab") - 1.
        from = static_cast<int16_t>(f.x + Width(f.text, p));
        to = static_cast<int16_t>(f.x + Width(f.text, p + 1) - 1);
    } else {
        from = static_cast<int16_t>(f.x + TextWidth(f.text));
        to = static_cast<int16_t>(from + TextWidth(" ") - 1);
    }
    // The underline sits one font height below y, under the glyphs.
    const int16_t row = static_cast<int16_t>(f.y + FontHeight());
    DrawLine(from, row, to, row, colour);
}

void EraseCursor(const Field& f, size_t p) { CursorLine(f, p, f.background); }

// Blanks the text and the cursor row below it.
void ClearText(const Field& f) {
    // Only the current width is cleared, so this must run before the text changes; for an insert
    // the new text is drawn over the cleared area.
    FillBox(f.x, f.y, static_cast<int16_t>(f.x + TextWidth(f.text)), static_cast<int16_t>(f.y + FontHeight()),
            f.background);
}

}  // namespace

bool EditText(int16_t x, int16_t y, std::string& text, uint8_t maxLength, uint8_t colour, uint8_t background) {
    const Field f{x, y, text, background};
    host::Current().TextField(true);
    TextColour = colour;
    DrawText(x, y, text);
    // The cursor starts after the last character.
    size_t p = text.size();
    bool cancelled = false;
    uint8_t k = 0;
    do {
        // The cursor is drawn in the text colour each pass and erased in the background colour
        // before p changes.
        CursorLine(f, p, TextColour);
        k = GetKey();
        // 8 deletes the character before the cursor; at p = 0 nothing happens.
        if (k == 8) {
            if (p > 0) {
                if (p == text.size()) {
                    // At the end, only the last character's box is blanked, with no full redraw.
                    FillBox(static_cast<int16_t>(x + Width(text, text.size() - 1)), y,
                            static_cast<int16_t>(x + TextWidth(text)), static_cast<int16_t>(y + FontHeight()),
                            background);
                    EraseCursor(f, p);
                    text.erase(text.size() - 1);
                } else {
                    EraseCursor(f, p);
                    ClearText(f);
                    text.erase(p - 1, 1);
                    DrawText(x, y, text);
                }
                --p;
            }
        } else if (k >= 32) {
            // Characters beyond maxLength are dropped without notice.
            if (text.size() < maxLength) {
                const char c = static_cast<char>(k);
                if (p == text.size()) {
                    DrawText(static_cast<int16_t>(x + TextWidth(text)), y, std::string(1, c));
                    text.push_back(c);
                } else {
                    ClearText(f);
                    text.insert(p, 1, c);
                    DrawText(x, y, text);
                }
                // This erases the underline at the old p, where the new character now stands,
                // before moving right.
                EraseCursor(f, p);
                ++p;
            }
        } else if (k == 27) {
            cancelled = true;
        } else if (k == 0) {
            switch (GetKey()) {
                // Moves the cursor one place left, stopping at 0.
                case 0x4B:
                    if (p > 0) {
                        EraseCursor(f, p);
                        --p;
                    }
                    break;
                // Moves the cursor one place right, stopping after the last character.
                case 0x4D:
                    if (p < text.size()) {
                        EraseCursor(f, p);
                        ++p;
                    }
                    break;
                // Deletes the character under the cursor; the cursor stays at p.
                case 0x53:
                    if (p < text.size()) {
                        ClearText(f);
                        text.erase(p, 1);
                        DrawText(x, y, text);
                    }
                    break;
                // Jumps to the end of the text.
                case 0x4F:
                    EraseCursor(f, p);
                    p = text.size();
                    break;
                // Jumps to the start of the text.
                case 0x47:
                    EraseCursor(f, p);
                    p = 0;
                    break;
                default: break;
            }
        }
    } while (k != 13 && !cancelled);
    // Only the underline is removed; the text stays drawn.
    EraseCursor(f, p);
    host::Current().TextField(false);
    return cancelled;
}
