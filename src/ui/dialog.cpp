/*
 * Holds the zone table every dialog shares and the loop that waits on it. A dialog registers zones
 * by id with bounds, key text and style, and RegisterZone draws each zone that has bounds.
 * DialogLoop then polls keyboard and mouse until a zone in the asked range is chosen by its key
 * text or by a press resolved in HandlePress. Zones stay in ZoneTable after a dialog closes until
 * another dialog reuses their ids. RepeatFlag carries a held repeating button from one press to
 * the next.
 */
#include "ui/dialog.h"

#include <cstring>

#include "host/host.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

// Indexed directly by the 8-bit id, so every id has a slot.
HotZone ZoneTable[256];
// Set when a repeating zone is chosen by a press and cleared on a miss or release; while it is
// set, the next press on a repeating zone ends at once.
bool RepeatFlag = false;

const std::string kKeyEnter("\x11\xD9", 2);
const std::string kKeyEsc("Esc");

namespace {

// The bounds are unsigned and summed in 32 bits, so the sum is zero only when all four are zero.
bool Undrawn(const HotZone& z) { return static_cast<uint32_t>(z.x1) + z.y1 + z.x2 + z.y2 == 0; }

// The zones hold their bounds as unsigned numbers and are compared that way.
bool PointerInside(const HotZone& z) {
    // The cast makes a negative coordinate very large, which places it outside every zone.
    uint16_t x = static_cast<uint16_t>(MouseX());
    uint16_t y = static_cast<uint16_t>(MouseY());
    return x >= z.x1 && x <= z.x2 && y >= z.y1 && y <= z.y2;
}

void DrawZoneFrame(const HotZone& z, uint8_t raised) {
    DrawFrame3D(static_cast<int16_t>(z.x1), static_cast<int16_t>(z.y1), static_cast<int16_t>(z.x2),
                static_cast<int16_t>(z.y2), raised);
}

// Time of day in hundredths, so that the hold timer compares exact values.
uint32_t ClockHundredths() { return host::HundredthsOf(host::Current().Now()); }

// A mouse press on zone id, held until it is released, dragged off, or (for a
// repeating zone) held long enough. True when the press chooses the zone.
bool HandlePress(uint8_t id) {
    const HotZone& z = ZoneTable[id];
    const uint8_t raised = z.style & 1u;
    const bool repeating = z.style >= 2;
    HidePointer();
    // The zone is drawn with the opposite bevel while held, to show it pressed.
    DrawZoneFrame(z, static_cast<uint8_t>(1u - raised));
    const uint32_t t0 = ClockHundredths();
    for (;;) {
        UpdatePointer();
        // Releasing the button or dragging off ends the hold.
        if (MouseButtons() == 0 || !PointerInside(z)) break;
        // Kept as it was: docs/quirks.md, "The hold timer reads the time of day".
        if (repeating && (ClockHundredths() > t0 + 20u || RepeatFlag)) break;
    }
    HidePointer();
    DrawZoneFrame(z, raised);
    // Only a hold that ends with the pointer still inside chooses the zone; dragging off returns
    // false.
    if (PointerInside(z)) {
        RepeatFlag = repeating;
        return true;
    }
    RepeatFlag = false;
    return false;
}

}  // namespace

void DrawFrame3D(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t raised) {
    // Raised frames are light (15) at the top and left and dark (0) at the bottom and right;
    // sunken frames are the reverse.
    const uint8_t light = raised ? 15 : 0;
    const uint8_t dark = raised ? 0 : 15;
    DrawLine(x1, y2, x1, y1, light);
    DrawLine(x1, y1, x2, y1, light);
    DrawLine(x2, y1, x2, y2, dark);
    DrawLine(x2, y2, x1, y2, dark);
}

void DrawDialogTitle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x, const std::string& title) {
    DrawFrame3D(x1, y1, x2, y2, 0);
    SelectFont(SmallFont);
    TextMode = 2;
    TextColour = kTitleColour;
    DrawText(x, static_cast<int16_t>(y1 + 2), title);
}

uint8_t* OpenDialogBox(const std::string& label, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t fill) {
    // ImageSize adds a 4-byte header to w*h. EnsureMemory ends the program when no free block is
    // that large, so HeapAlloc below finds one.
    const uint16_t size = ImageSize(x1, y1, x2, y2);
    EnsureMemory(label, size);
    uint8_t* saved = HeapAlloc(size);
    GetImage(x1, y1, x2, y2, saved);
    FillBox(x1, y1, x2, y2, fill);
    DrawFrame3D(x1, y1, x2, y2, 1);
    return saved;
}

void CloseDialogBox(int16_t x1, int16_t y1, uint8_t* saved) {
    // The image lands at the given corner; the top-left corner passed to OpenDialogBox puts it
    // back where it was taken.
    PutImage(x1, y1, saved);
    HeapFree(saved);
}

void DrawHotLabel(int16_t x, int16_t y, const std::string& label, int hot) {
    TextMode = 2;
    std::string gap = label;
    const size_t at = static_cast<size_t>(hot);
    // Testing hot first keeps -1, which casts to a huge size_t, out of the index.
    if (hot >= 0 && at < gap.size()) {
        TextColour = kKeyColour;
        // The letter is placed after the width of the label before it: "Balance" with hot 1 draws
        // "a" at x + width("B").
        DrawText(static_cast<int16_t>(x + TextWidth(label.substr(0, at))), y, label.substr(at, 1));
        // The blank keeps the label pass from drawing the letter again in the label colour.
        gap[at] = ' ';
    }
    TextColour = kLabelColour;
    DrawText(x, y, gap);
}

void RegisterZone(uint8_t id, int16_t x1, int16_t y1, int16_t x2, int16_t y2, const std::string& key, uint8_t style) {
    HotZone& z = ZoneTable[id];
    z.x1 = static_cast<uint16_t>(x1);
    z.y1 = static_cast<uint16_t>(y1);
    z.x2 = static_cast<uint16_t>(x2);
    z.y2 = static_cast<uint16_t>(y2);
    // Key texts are cut to 6 characters; the memset leaves the 7th byte 0.
    const size_t n = key.size() < 6 ? key.size() : 6;
    std::memset(z.key, 0, sizeof z.key);
    std::memcpy(z.key, key.data(), n);
    z.keyLength = static_cast<uint8_t>(n);
    z.style = style;
    // Key-only zones, with all bounds 0, get no frame.
    if (!Undrawn(z)) DrawFrame3D(x1, y1, x2, y2, style & 1u);
}

namespace {
// The zones the dialog loop waits on, for DialogKeysNow.
bool g_loopWaits = false;
uint8_t g_loopFirst = 0, g_loopLast = 0;
}  // namespace

std::vector<std::string> DialogKeysNow() {
    std::vector<std::string> keys;
    if (!g_loopWaits) return keys;
    for (int i = g_loopFirst; i <= g_loopLast; ++i) {
        const HotZone& z = ZoneTable[i];
        // Zones with an empty key are left out.
        if (z.keyLength > 0 && z.key[0] != '\0') keys.emplace_back(z.key, z.keyLength);
    }
    return keys;
}

uint8_t DialogLoop(uint8_t first, uint8_t last) {
    // 0 stands for nothing chosen yet, so zone 0 can never be returned.
    uint8_t chosen = 0;
    g_loopWaits = true;
    g_loopFirst = first;
    g_loopLast = last;
    for (;;) {
        UpdatePointer();
        host::Current().IdlePoint();
        if (KeyAvailable()) {
            const std::string k = ReadKeyText();
            // Kept as it was: docs/quirks.md, "The highest zone wins".
            // Every zone is compared, so the highest identifier of equal keys wins.
            for (int i = first; i <= last; ++i) {
                const HotZone& z = ZoneTable[i];
                if (z.keyLength == k.size() && std::memcmp(z.key, k.data(), k.size()) == 0)
                    chosen = static_cast<uint8_t>(i);
            }
        }
        if (MouseButtons() != 0) {
            for (int i = first; i <= last; ++i) {
                const HotZone& z = ZoneTable[i];
                // HandlePress blocks while the button is held, and each zone under the pointer in
                // the range is pressed in turn.
                if (!Undrawn(z) && PointerInside(z) && HandlePress(static_cast<uint8_t>(i)))
                    chosen = static_cast<uint8_t>(i);
            }
        }
        // Releasing the buttons clears RepeatFlag, so the next press on a repeating zone waits for
        // the full hold.
        if (MouseButtons() == 0) RepeatFlag = false;
        if (chosen != 0) {
            g_loopWaits = false;
            HidePointer();
            return chosen;
        }
    }
}
