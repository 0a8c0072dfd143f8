// Bevelled frames, hot zones and the one dialog loop every screen runs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HotZone {
    uint16_t x1, y1, x2, y2;  // inclusive; all 0 = not drawn, key only
    char key[7];              // at most 6 characters, then a 0
    uint8_t keyLength;
    uint8_t style;  // bit 0: raised; 2 or more: repeats while held
};

extern HotZone ZoneTable[256];
extern bool RepeatFlag;

void DrawFrame3D(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t raised);
void RegisterZone(uint8_t id, int16_t x1, int16_t y1, int16_t x2, int16_t y2, const std::string& key, uint8_t style);
// Waits until a zone first..last is chosen by key or mouse; returns its id,
// with the pointer off the screen. The host's IdlePoint is called once per
// pass, after the pointer is drawn and before the keyboard is read; while a
// button is held on a zone the loop only reads the mouse, pass after pass.
uint8_t DialogLoop(uint8_t first, uint8_t last);

// The key texts of the zones the dialog loop waits on now, in zone order;
// none while no dialog loop waits. For a host's key help: the game never
// reads it.
std::vector<std::string> DialogKeysNow();

// A dialog's box: the screen under (x1, y1)-(x2, y2) is saved in a heap block
// taken under the dialog's own label (the memory check names it), the box is
// filled and framed raised. CloseDialogBox puts the screen back and frees
// the block.
uint8_t* OpenDialogBox(const std::string& label, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t fill);
void CloseDialogBox(int16_t x1, int16_t y1, uint8_t* saved);

// A dialog's title: a sunken frame (x1, y1)-(x2, y2) and the title in the
// small font, mode 2, in the title colour, at (x, y1 + 2).
void DrawDialogTitle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x, const std::string& title);

// A button label in mode 2: the label in colour 81 with a blank where its
// hot-key letter stands (hot: 0-based place, -1 for none), the letter alone
// in colour 0. The text colour is left at 81.
void DrawHotLabel(int16_t x, int16_t y, const std::string& label, int hot);

// Key texts of the keys the dialogs use.
extern const std::string kKeyEnter;  // characters 17 and 217
extern const std::string kKeyEsc;    // "Esc"
