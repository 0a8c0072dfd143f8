// The VGA picture as true colour: the shown 64,000 bytes of video memory
// through the 6-bit colour table, and the same as a PNG file.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace host {

// A 6-bit DAC component widened to 8 bits so that 0 stays 0 and 63 becomes 255.
inline uint8_t Widen6(uint8_t c) {
    c &= 0x3F;
    return static_cast<uint8_t>((c << 2) | (c >> 4));
}

// 0xFFRRGGBB for every colour index.
void ColourLookup(const uint8_t* colourTable, uint32_t out[256]);

// 320 x 200 pixels, 0xFFRRGGBB.
void FrameToArgb(const uint8_t* vram, const uint8_t* colourTable, uint32_t* out);

// The picture as an 8-bit RGB PNG of 320 x 200, in png; false on failure.
bool FramePng(const uint8_t* vram, const uint8_t* colourTable, std::string& png);

// w x h pixels of 0xAARRGGBB as an 8-bit RGB PNG, in png; false on failure.
bool ArgbPng(const uint32_t* pixels, int w, int h, std::string& png);

// Writes png as a new file in the current folder:
// "gorvanta-YYYYMMDD-HHMMSS.png" for the local time now, with "-2", "-3"...
// before the extension when that name is taken, never replacing a file.
// Its name, or "" with the reason.
std::string SaveScreenshot(const std::string& png, std::string& why);

}  // namespace host
