// A browser's keyboard events turned into what the BIOS keeps: a character
// and a scan code, with the Shift and Alt state of the moment. Plain C++, so
// that the mapping is tested outside a browser too.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace host {

// Which modifier keys are down (tracked by the page from key presses and
// releases, since a KeyboardEvent does not say which side is held).
enum WebModifier : unsigned {
    kWebShiftLeft = 1u << 0,
    kWebShiftRight = 1u << 1,
    kWebCtrlLeft = 1u << 2,
    kWebCtrlRight = 1u << 3,
    kWebAltLeft = 1u << 4,
    kWebAltRight = 1u << 5,
    kWebAltGraph = 1u << 6,  // AltGr, which types characters on many layouts
};

// The PC scan code (set 1) of a key by its KeyboardEvent.code ("KeyA",
// "Digit1", "Numpad7", ...); 0 for keys the PC keyboard lacks.
uint8_t PcScanCodeOfCode(const std::string& code);

// The BIOS shift-state bytes for the modifiers held.
void WebBiosFlags(unsigned modifiers, BiosKey& key);

// One key press (KeyboardEvent.code and .key, modifiers held) as the BIOS
// key it gives; false when it gives the game nothing (a lone modifier, a dead
// key, a character code page 437 lacks).
bool WebKeyToBios(const std::string& code, const std::string& key, unsigned modifiers, BiosKey& out);

}  // namespace host
