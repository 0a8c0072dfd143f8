// Mouse and keyboard: the mouse driver's calls, the pointer the game draws
// itself, and the BIOS keyboard with its key texts.
#pragma once

#include "data/images.h"

#include <cstdint>
#include <string>

// Mouse driver.
void MouseInit();
int16_t MouseX();
int16_t MouseY();
uint8_t MouseButtons();
void MouseSetPosition(int16_t x, int16_t y);
void MouseSetRange(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// The game-drawn pointer.
extern uint8_t* MouseBackground;  // 148 bytes from the heap
void InitPointer();
// Redraws the pointer at the mouse position, right after the start of a retrace.
void UpdatePointer();
// Takes the pointer off the screen (after a retrace).
void HidePointer();
bool PointerDrawn();

// BIOS keyboard.
bool KeyAvailable();
uint8_t GetKey();
uint8_t KeyUpCase(uint8_t c);
std::string ReadKeyText();
void FlushKeyboard();

// Forgets the pointer buffer, the pointer, a pending scan code and the repeat
// flag: for a fresh game on a fresh heap (tests).
void ResetInputState();
