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

// Writes the picture as an 8-bit RGB PNG of 320 x 200; false on failure.
bool WriteFramePng(const std::string& path, const uint8_t* vram, const uint8_t* colourTable);

// Writes w x h pixels of 0xAARRGGBB as an 8-bit RGB PNG; false on failure.
bool WriteArgbPng(const std::string& path, const uint32_t* pixels, int w, int h);

// "gorvanta-YYYYMMDD-HHMMSS.png" for the local time now, with "-2", "-3"...
// before the extension when such a file is already there.
std::string ScreenshotName();

}  // namespace host
