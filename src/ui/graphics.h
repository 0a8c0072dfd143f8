// The drawing layer: the 320 x 200 screen in 256 colours, addressed as 65,536
// bytes with wrap-around, the colour table and its fades, image blocks, and
// the memory check over the game's fixed-size heap. Nothing here clips.
#pragma once

#include <cstdint>
#include <string>

#include "data/palette.h"
#include "host/host.h"

// A PixelImage is a byte block: width (LE16), height (LE16), then the pixels
// row by row. These read its header.
uint16_t ImageWidth(const uint8_t* image);
uint16_t ImageHeight(const uint8_t* image);

void SetGraphicsMode();
void SetTextMode();

// (y * 320 + x) modulo 65,536, on unsigned arithmetic so it wraps cleanly.
// Kept as it was: docs/quirks.md, "Numbers and wrap-around".
inline uint16_t VramOffset(int16_t x, int16_t y) {
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(y)) * 320u + static_cast<uint16_t>(x));
}

// Inline: the game reads and sets single pixels tens of millions of times a
// game (flights, the falling earth, the landscape).
inline void PutPixel(int16_t x, int16_t y, uint8_t colour) {
    host::Host& h = host::Current();
    h.vram[VramOffset(x, y)] = colour;
    h.dirty = true;
}
inline uint8_t GetPixel(int16_t x, int16_t y) { return host::Current().vram[VramOffset(x, y)]; }
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
// Visits the pixels of the line from (x1, y1) to (x2, y2) in drawing order,
// stepping the minor coordinate on ties, so that it ends exactly on (x2, y2).
// DrawLine sets these pixels (axis-parallel lines in either order).
template <class Plot>
void WalkLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Plot plot) {
    const int dx = x2 > x1 ? x2 - x1 : x1 - x2, dy = y2 > y1 ? y2 - y1 : y1 - y2;
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    int x = x1, y = y1;
    const bool flat = dy <= dx;
    const int major = flat ? dx : dy, minor = flat ? dy : dx;
    int e = 2 * minor - major;
    for (int i = 0; i <= major; ++i) {
        plot(static_cast<int16_t>(x), static_cast<int16_t>(y));
        if (e >= 0) {
            if (flat)
                y += sy;
            else
                x += sx;
            e -= 2 * major;
        }
        e += 2 * minor;
        if (flat)
            x += sx;
        else
            y += sy;
    }
}

void DrawRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
uint16_t ImageSize(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void GetImage(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* image);
void PutImage(int16_t x, int16_t y, const uint8_t* image);
void PutImageTransparent(int16_t x, int16_t y, const uint8_t* image);

void WaitRetrace();
void LoadPalette(const Palette& palette);
void ReadPalette(Palette& palette);
void FadeToBlack();
void FadeToPalette(const Palette& target, uint8_t step);

// The buffer in which fades are computed.
extern Palette WorkingPalette;

// The memory check: returns if the heap can still give one block of size
// bytes, otherwise shows the memory report in text mode and ends the program
// with exit code 1. It allocates nothing.
void EnsureMemory(const std::string& location, uint16_t size);

// The game's heap: a fixed number of bytes (the host's heapSize) from which
// dialogs take the blocks they save the screen in.
uint8_t* HeapAlloc(uint16_t size);
void HeapFree(uint8_t* block);
uint32_t HeapLargestFree();
// Empties the heap and gives it a new size (start-up; tests).
void HeapReset(uint32_t size);
