// Host keyboard events turned into what the BIOS keeps: a character and a
// scan code, with the Shift and Alt state of the moment.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/host.h"

namespace host {

// The PC scan code (set 1) of a physical key; 0 for keys the PC lacks.
uint8_t PcScanCode(SDL_Scancode sc);

// The BIOS shift-state bytes for SDL's modifier state.
void BiosFlags(uint16_t mod, BiosKey& key);

enum class KeyRoute {
    Key,   // key is complete: into the buffer
    Text,  // wait for the character from SDL_TEXTINPUT
    None,  // nothing for the game
};

// What a key press gives before any text arrives: the keys that type no
// character (Enter, Esc, Tab, Backspace, the cursor block, F1..F10), Ctrl and
// Alt with a letter or digit, and keypad keys while Num Lock is off.
KeyRoute KeyFromKeydown(const SDL_Keysym& keysym, BiosKey& key);

}  // namespace host
